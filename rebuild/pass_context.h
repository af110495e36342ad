// What every frame-level pass reads besides its arguments, set at FilterInit:
// the editor's buffer geometry, copied from its SystemInfo, from which each
// pass computes its row pitch; and the table of the kernels in force, filled
// for the tier in force, through which each pass calls its kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/records.h"
#include "kernels/dsp.h"

extern int32_t vramWidth;  // row pitch of every YcBuffer, in pixels
extern int32_t pixelSize;  // bytes per pixel

// The kernels in force: the references until the first SelectKernels.
extern DspTable dsp;

// Fills `dsp` for `tier` (kernels/cpu_tier.h; at most the processor's).
// FilterInit calls it with ActiveKernelTier(), so a cap set before the filter
// starts holds for the whole run; a test that calls the passes directly
// calls it for the tier it means to run.
void SelectKernels(int tier);

// Row `row` of a YcBuffer.
inline YcPixel* RowOf(YcBuffer* buffer, int32_t row) {
  return buffer + static_cast<ptrdiff_t>(row) * vramWidth;
}
inline const YcPixel* RowOf(const YcBuffer* buffer, int32_t row) {
  return buffer + static_cast<ptrdiff_t>(row) * vramWidth;
}

// Sample pointers: row `row`, sample 0, of a YcBuffer.
inline int16_t* SamplesOf(YcBuffer* buffer, int32_t row) {
  return reinterpret_cast<int16_t*>(RowOf(buffer, row));
}
inline const int16_t* SamplesOf(const YcBuffer* buffer, int32_t row) {
  return reinterpret_cast<const int16_t*>(RowOf(buffer, row));
}

// Distance between rows, in samples.
inline ptrdiff_t RowPitchSamples() { return static_cast<ptrdiff_t>(vramWidth) * 3; }
