// The editor's buffer geometry, copied from its SystemInfo at FilterInit:
// every frame-level pass computes its row pitch from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/records.h"

extern int32_t vramWidth;  // row pitch of every YcBuffer, in pixels
extern int32_t pixelSize;  // bytes per pixel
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
