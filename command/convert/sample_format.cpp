/*
 * Defines the maps between codes and samples in exact integer arithmetic and spreads them into
 * tables. A format is reduced to a span and a zero code, which both directions share, so that they
 * stay inverses of each other. The tables are filled by calling the single-value functions, so the
 * two forms cannot disagree.
 */
#include "command/convert/sample_format.h"

#include <algorithm>

namespace {

// n / d rounded half away from zero, d > 0.
int64_t RoundedQuotient(int64_t n, int64_t d) {
  // Integer division drops the fraction, so a negative n is negated first to round like its
  // positive twin: 3 / 2 gives 2 and -3 / 2 gives -2.
  return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d));
}

// The shift needs a depth of at least 8; 10 bits give 4, so video-range black moves from 16 to 64.
int64_t Scale(SampleFormat format) { return int64_t{1} << (format.depth - 8); }
int64_t MaxCode(SampleFormat format) { return (int64_t{1} << format.depth) - 1; }

// The span of codes that covers 4096 samples, and the code of sample 0.
int64_t LumaSpan(SampleFormat f) { return f.fullRange ? MaxCode(f) : 219 * Scale(f); }
int64_t LumaZero(SampleFormat f) { return f.fullRange ? 0 : 16 * Scale(f); }
int64_t ChromaSpan(SampleFormat f) { return f.fullRange ? MaxCode(f) : 224 * Scale(f); }
int64_t ChromaZero(SampleFormat f) { return 128 * Scale(f); }

// For 8-bit video luma, code 126 gives 110 * 4096 / 219, rounded to 2057; ToCode turns that into
// 110 + 16 = 126 again.
int16_t ToSample(int32_t code, int64_t zero, int64_t span) {
  return static_cast<int16_t>(RoundedQuotient((code - zero) * 4096, span));
}

int32_t ToCode(int16_t sample, int64_t zero, int64_t span, int64_t maxCode) {
  // The clamp comes after zero is added, because the limits apply to codes: sample 32767 in 8-bit
  // video luma gives 1752 + 16 = 1768, held to 255.
  return static_cast<int32_t>(std::clamp<int64_t>(RoundedQuotient(int64_t{sample} * span, 4096) + zero, 0, maxCode));
}

}  // namespace

int16_t LumaSample(int32_t code, SampleFormat f) { return ToSample(code, LumaZero(f), LumaSpan(f)); }
int16_t ChromaSample(int32_t code, SampleFormat f) { return ToSample(code, ChromaZero(f), ChromaSpan(f)); }
int32_t LumaCode(int16_t sample, SampleFormat f) { return ToCode(sample, LumaZero(f), LumaSpan(f), MaxCode(f)); }
int32_t ChromaCode(int16_t sample, SampleFormat f) {
  return ToCode(sample, ChromaZero(f), ChromaSpan(f), MaxCode(f));
}

CodeScale LumaScale(SampleFormat f) { return {static_cast<int32_t>(LumaSpan(f)), static_cast<int32_t>(LumaZero(f))}; }
CodeScale ChromaScale(SampleFormat f) {
  return {static_cast<int32_t>(ChromaSpan(f)), static_cast<int32_t>(ChromaZero(f))};
}

SampleTables MakeSampleTables(SampleFormat format) {
  SampleTables tables;
  const int32_t codes = static_cast<int32_t>(MaxCode(format)) + 1;
  tables.lumaSample.resize(codes);
  tables.chromaSample.resize(codes);
  for (int32_t code = 0; code < codes; ++code) {
    tables.lumaSample[code] = LumaSample(code, format);
    tables.chromaSample[code] = ChromaSample(code, format);
  }
  // One entry for each 16-bit value means that a lookup needs no range check, whatever sample the
  // filter returns.
  tables.lumaCode.resize(65536);
  tables.chromaCode.resize(65536);
  // The counter is wider than a sample so that it can pass 32767 and end the loop.
  for (int32_t sample = -32768; sample <= 32767; ++sample) {
    tables.lumaCode[sample + 32768] = static_cast<uint16_t>(LumaCode(static_cast<int16_t>(sample), format));
    tables.chromaCode[sample + 32768] = static_cast<uint16_t>(ChromaCode(static_cast<int16_t>(sample), format));
  }
  return tables;
}
