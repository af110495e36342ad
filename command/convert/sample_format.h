// The filter's samples and the code values of a Y4M stream.
//
// Video range at 8 bits maps luma 16..235 to 0 (black) .. 4096 (white) and
// chroma 16..240 to -2048..2048; deeper samples scale the code values by
// 2^(depth - 8). Full range maps 0..2^depth - 1 to 0..4096, and chroma about
// 2^(depth - 1) by the same factor. Codes outside the nominal range keep
// going past the ends, so every code of 8 to 12 bits has a sample of its own
// and comes back from it exactly.
#pragma once

#include <cstdint>
#include <vector>

struct SampleFormat {
  int32_t depth;  // 8 to 12
  bool fullRange;
};

// The definitions: rounding half away from zero, and back with clamping to
// the codes of the depth.
int16_t LumaSample(int32_t code, SampleFormat format);
int16_t ChromaSample(int32_t code, SampleFormat format);
int32_t LumaCode(int16_t sample, SampleFormat format);
int32_t ChromaCode(int16_t sample, SampleFormat format);

// The codes that cover 4096 samples, and the code of sample 0.
struct CodeScale {
  int32_t span;
  int32_t zero;
};
CodeScale LumaScale(SampleFormat format);
CodeScale ChromaScale(SampleFormat format);

// The same maps as tables, for whole frames.
struct SampleTables {
  std::vector<int16_t> lumaSample;    // by code
  std::vector<int16_t> chromaSample;  // by code
  std::vector<uint16_t> lumaCode;     // by sample + 32768
  std::vector<uint16_t> chromaCode;   // by sample + 32768
};
SampleTables MakeSampleTables(SampleFormat format);
