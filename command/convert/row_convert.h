// One row between a Y4M frame's code values and the filter's pixels, in both
// directions: the kernels behind FrameConverter.
//
// The scalar reference reads the sample tables, which are the definition.
// The vector variants compute the same maps in fixed point:
//
//   sample = (n * high + ((n * low) >> 16) + 256) >> 9,  n = min(code, maxCode) - zero
//
// where high * 65536 + low is 2^37 / span rounded, and
//
//   code = clamp(((sample * span + 2048 + (sample < 0 ? -1 : 0)) >> 12) + zero, 0, maxCode)
//
// (>> rounds down). The first is exact because a code's sample never lies
// half-way between two integers, so an error below 1 / (2 * span) over every
// code cannot move it past one; the second is the rounding half away from
// zero written with a shift. The checker holds every variant to the
// reference for every code of every depth.
#pragma once

#include <cstdint>

#include "abi/records.h"
#include "kernels/cpu_tier.h"

// How a row's chroma samples sit against its pixels.
enum class RowChroma {
  NONE,   // mono: no chroma planes; the pixels' chroma is 0
  PAIRS,  // 4:2:0 and 4:2:2: one chroma sample for each pair of pixels
  FULL,   // 4:4:4: one for each pixel
};

// A code-to-sample map in fixed point.
struct SampleSteps {
  int16_t zero;  // the code of sample 0
  int16_t high;
  int16_t low;
};

// A sample-to-code map.
struct CodeSteps {
  int16_t span;  // the codes that cover 4096 samples
  int16_t zero;
};

struct RowPlan {
  int32_t width;           // pixels
  RowChroma chroma;
  int32_t bytesPerCode;    // 1, or 2 for 16-bit little-endian words
  int32_t maxCode;         // the depth's largest code
  // The maps as tables, for the reference.
  const int16_t* lumaSample;    // by code, maxCode + 1 entries
  const int16_t* chromaSample;
  const uint16_t* lumaCode;     // by sample + 32768
  const uint16_t* chromaCode;
  // The same maps as arithmetic, for the vector variants.
  SampleSteps lumaSteps;
  SampleSteps chromaSteps;
  CodeSteps lumaCodeSteps;
  CodeSteps chromaCodeSteps;
};

// The fixed-point form of the maps between the codes of `maxCode + 1` levels
// and the samples, `span` codes to 4096 samples and `zero` the code of 0.
SampleSteps SampleStepsFor(int32_t span, int32_t zero);

// Widens one row: plan.width pixels from as many luma codes and their chroma
// codes ((width + 1) / 2 of each for PAIRS, width for FULL; cb and cr unused
// for NONE). Codes above maxCode, possible only in 16-bit words, are held to
// maxCode.
using WidenRowFn = void (*)(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out,
                            const RowPlan& plan);
// Narrows one row: plan.width luma codes, and when cb is not null the row's
// chroma codes (as many as widening reads), each PAIRS sample from the even
// pixel of its pair.
using NarrowRowFn = void (*)(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan);

// The references.
void WidenRowScalar(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan);
void NarrowRowScalar(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan);

// The row kernels of one tier, as the filter's kernels have their table:
// InitRowConvertTable puts the references in both slots, then the vector
// init of the processor's family overwrites the slots that each tier up to
// `tier` (a KernelTier, at most the processor's) improves.
struct RowConvertTable {
  WidenRowFn widen;
  NarrowRowFn narrow;

  bool operator==(const RowConvertTable&) const = default;
};

inline constexpr RowConvertTable ROW_CONVERT_REFERENCE = {WidenRowScalar, NarrowRowScalar};

void InitRowConvertTable(RowConvertTable& table, int tier);
