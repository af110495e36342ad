/*
 * Lays a frame of 16-bit samples, three to a pixel, into guarded memory that spans exactly from
 * the first sample of the top row's room to the last of the bottom row's. Offsets count from row
 * 0, sample 0, so those of the room above or before are negative. The gaps between neighbouring
 * rows' rooms lie inside the allocation, where no guard page faults, so ArmCanary has to mark them
 * before the buffer is used and CheckCanary compares them afterwards.
 */
#include "editor/room_buffer.h"

#include <algorithm>
#include <cstring>

// An odd height gets one more row below, which makes the total even: height 5 gives 2 + 5 + 3 =
// 10.
Room SourceRoom(int32_t height) { return {2, 2 + (height & 1), 3, 6}; }
Room EditRoom(int32_t height) { return {0, height & 1, 0, 3}; }
Room ScratchRoom(int32_t height) { return {4, 4 + (height & 1), 12, 13}; }

RoomBuffer::RoomBuffer(int32_t width, int32_t height, int32_t pitchPixels, Room room)
    : pitchSamples_(ptrdiff_t{3} * pitchPixels), width_(width), height_(height), room_(room) {
  const ptrdiff_t first = -room.rowsAbove * pitchSamples_ - room.samplesBefore;
  // One past the last sample. With width 4, height 2, pitch 8 and SourceRoom, first is -51 and
  // last is 3 * 24 + 12 + 6 = 90, so 141 samples.
  const ptrdiff_t last = (height - 1 + room.rowsBelow) * pitchSamples_ + ptrdiff_t{3} * width +
                         room.samplesAfter;
  const ptrdiff_t samples = std::max<ptrdiff_t>(last - first, 1);
  memory_ = GuardedMemory(static_cast<size_t>(samples) * sizeof(int16_t));
  origin_ = reinterpret_cast<YcBuffer*>(reinterpret_cast<int16_t*>(memory_.data()) - first);
}

bool RoomBuffer::HasShape(int32_t width, int32_t height, int32_t pitchPixels, const Room& room) const {
  // A default-constructed buffer matches no shape, not even an all-zero one.
  return origin_ != nullptr && width_ == width && height_ == height && pitchSamples_ == ptrdiff_t{3} * pitchPixels &&
         room_.rowsAbove == room.rowsAbove && room_.rowsBelow == room.rowsBelow &&
         room_.samplesBefore == room.samplesBefore && room_.samplesAfter == room.samplesAfter;
}

void RoomBuffer::Load(std::span<const YcPixel> picture) {
  for (int32_t row = 0; row < height_; ++row) {
    std::memcpy(Samples(row), &picture[static_cast<size_t>(row) * width_], sizeof(YcPixel) * width_);
  }
  RepeatEdges();
}

void RoomBuffer::RepeatEdges() {
  const int32_t samplesPerRow = 3 * width_;
  for (int32_t row = -room_.rowsAbove; row < height_ + room_.rowsBelow; ++row) {
    int16_t* dst = Samples(row);
    // Copied before the sides are extended, so that the corners repeat the frame's corner pixels.
    if (row < 0 || row >= height_) std::memcpy(dst, Samples(std::clamp(row, 0, height_ - 1)), sizeof(YcPixel) * width_);
    // Keeps each component in its place: samples -1, -2 and -3 take samples 2, 1 and 0, then the
    // pattern repeats.
    for (int32_t s = 1; s <= room_.samplesBefore; ++s) dst[-s] = dst[(3 - s % 3) % 3];
    for (int32_t s = 0; s < room_.samplesAfter; ++s) dst[samplesPerRow + s] = dst[samplesPerRow - 3 + s % 3];
  }
}

void RoomBuffer::Store(std::span<YcPixel> picture) const {
  for (int32_t row = 0; row < height_; ++row) {
    std::memcpy(&picture[static_cast<size_t>(row) * width_], Samples(row), sizeof(YcPixel) * width_);
  }
}

void RoomBuffer::FillRoom(uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t row = -room_.rowsAbove; row < height_ + room_.rowsBelow; ++row) {
    int16_t* dst = Samples(row);
    for (int32_t s = -room_.samplesBefore; s < 3 * width_ + room_.samplesAfter; ++s) {
      state = state * 1664525u + 1013904223u;
      dst[s] = static_cast<int16_t>(state >> 16);
    }
  }
}

void RoomBuffer::FillRowsOutside(uint32_t seed) {
  uint32_t state = seed * 2246822519u + 3;
  for (int32_t row = -room_.rowsAbove; row < height_ + room_.rowsBelow; ++row) {
    if (row == 0) row = height_;
    // The jump past the frame bypasses the loop's own test; without this, a room with no rows
    // below would be written past its end.
    if (row >= height_ + room_.rowsBelow) break;
    int16_t* dst = Samples(row);
    for (int32_t s = 0; s < 3 * width_; ++s) {
      state = state * 1664525u + 1013904223u;
      dst[s] = static_cast<int16_t>(state >> 16);
    }
  }
}

namespace {
int16_t CanaryAt(ptrdiff_t offset) {
  // Varies with the offset, so that most samples copied from one gap to another are noticed too.
  return static_cast<int16_t>(0x5A5A ^ static_cast<uint16_t>(offset * 40503));
}
}  // namespace

// Calls fn(first, end) for every stretch of samples (offsets from row 0,
// sample 0) that lies between the rooms of two neighbouring rows.
template <typename Fn>
void RoomBuffer::ForEachGap(Fn fn) const {
  // The bottom row is left out, as the allocation ends with its room.
  for (int32_t row = -room_.rowsAbove; row < height_ - 1 + room_.rowsBelow; ++row) {
    const ptrdiff_t gapStart = row * pitchSamples_ + ptrdiff_t{3} * width_ + room_.samplesAfter;
    const ptrdiff_t gapEnd = (row + 1) * pitchSamples_ - room_.samplesBefore;
    if (gapEnd > gapStart) fn(gapStart, gapEnd);
  }
}

void RoomBuffer::ArmCanary() {
  int16_t* base = reinterpret_cast<int16_t*>(origin_);
  ForEachGap([&](ptrdiff_t first, ptrdiff_t end) {
    for (ptrdiff_t o = first; o < end; ++o) base[o] = CanaryAt(o);
  });
}

std::string RoomBuffer::CheckCanary(const char* name) const {
  const int16_t* base = reinterpret_cast<const int16_t*>(origin_);
  std::string found;
  ForEachGap([&](ptrdiff_t first, ptrdiff_t end) {
    for (ptrdiff_t o = first; o < end && found.empty(); ++o) {
      if (base[o] != CanaryAt(o)) {
        // The shift keeps the dividend from being negative, so the division rounds down: with
        // pitch 24, 2 rows above and 3 samples before, offset -5 gives 46 / 24 - 2 = row -1,
        // sample 19.
        const ptrdiff_t row = (o + room_.samplesBefore + room_.rowsAbove * pitchSamples_) / pitchSamples_ -
                              room_.rowsAbove;
        found = std::string(name) + ": written outside its room at row " + std::to_string(row) +
                ", sample " + std::to_string(o - row * pitchSamples_);
      }
    }
  });
  return found;
}
