/*
 * Builds, copies and fills sample buffers that hold a frame and its margins in one vector, with
 * the origin pointing inside it.
 */
#include "tests/support/sample_frames.h"

SampleFrame::SampleFrame(int32_t frameWidth, int32_t frameHeight, int32_t marginRows, int32_t marginSamples)
    : width(frameWidth), height(frameHeight), pitch(ptrdiff_t{3} * (frameWidth + 8)) {
  const ptrdiff_t rows = height + 2 * marginRows;
  // A 16x16 frame with default margins has pitch 72 and 32 rows, so 2352 samples with the origin
  // at 600.
  storage.assign(static_cast<size_t>(rows * pitch + 2 * marginSamples), 0);
  origin = storage.data() + marginRows * pitch + marginSamples;
}

SampleFrame::SampleFrame(const SampleFrame& other)
    : width(other.width),
      height(other.height),
      pitch(other.pitch),
      storage(other.storage),
      origin(storage.data() + (other.origin - other.storage.data())) {}

SampleFrame& SampleFrame::operator=(const SampleFrame& other) {
  const ptrdiff_t offset = other.origin - other.storage.data();
  width = other.width;
  height = other.height;
  pitch = other.pitch;
  storage = other.storage;
  origin = storage.data() + offset;
  return *this;
}

void Fill(SampleFrame& frame, Content content, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 12345;
  static const int16_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  // Margins are filled too, not just the frame.
  for (int16_t& s : frame.storage) {
    state = state * 1664525u + 1013904223u;
    // The generator's lowest bits repeat quickly, so they are dropped.
    const uint32_t r = state >> 8;
    switch (content) {
      case Content::RANDOM: s = static_cast<int16_t>(r); break;
      case Content::EXTREME: s = extremes[r % 7]; break;
      // Gives -600 to 600; the signed cast comes first because unsigned 0 - 600 would wrap.
      case Content::SMALL: s = static_cast<int16_t>(static_cast<int32_t>(r % 1201) - 600); break;
    }
  }
}
