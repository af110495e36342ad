// Sample buffers for kernel tests: a frame with generous margins on every
// side, so variants can be run on identical copies and compared whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SampleFrame {
  // width x height pixels with `marginRows` rows and `marginSamples` samples
  // around the frame; pitch is width + 8 pixels, as the editor gives it.
  SampleFrame(int32_t width, int32_t height, int32_t marginRows = 8, int32_t marginSamples = 24);
  // A copy has its origin in its own storage.
  SampleFrame(const SampleFrame& other);
  SampleFrame& operator=(const SampleFrame& other);
  int16_t* Row(int32_t row) { return origin + row * pitch; }
  const int16_t* Row(int32_t row) const { return origin + row * pitch; }
  int16_t* Origin() { return origin; }
  bool operator==(const SampleFrame& other) const { return storage == other.storage; }

  int32_t width, height;
  ptrdiff_t pitch;  // in samples
  std::vector<int16_t> storage;
  int16_t* origin;
};

// Samples for the checkers: uniformly random, or only the extremes and
// their neighbours (-32768, -32767, -1, 0, 1, 32766, 32767), from a seed.
enum class Content { RANDOM, EXTREME, SMALL };
void Fill(SampleFrame& frame, Content content, uint32_t seed);
