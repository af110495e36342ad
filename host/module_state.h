// The filter's module-level state, valid from FilterInit to FilterExit.
//
// The editor calls the filter one callback at a time, so these are plain
// variables shared by the callbacks, the analysis and the kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/records.h"

// Geometry, copied from the editor's SystemInfo.
extern int32_t vramWidth;  // row pitch of every YcBuffer, in pixels
extern int32_t pixelSize;  // bytes per pixel
extern int32_t maxFrames;  // the most frames the editor holds

// 1 or 0: whether PROC_FLAG_FIELD_ORDER was set in the latest FilterProc call
// (1 before the first). It picks the measured field.
extern int32_t fieldOrderState;

// Per-frame analysis cache, indexed by frame number. Valid indices run from
// -FRAME_LEAD_ENTRIES to maxFrames + FRAME_TAIL_ENTRIES - 1. Both are null when
// the allocation failed.
extern uint8_t* FrameFlags;
extern int32_t* FrameScores;

inline constexpr uint8_t FLAG_ANALYSED = 0x10;
inline constexpr uint8_t FLAG_STRIPED = 0x20;

// Five entries before frame 0; after the last frame, five plus one spare,
// because the save-frame window reaches six frames past it.
inline constexpr int32_t FRAME_LEAD_ENTRIES = 5;
inline constexpr int32_t FRAME_TAIL_ENTRIES = 6;

inline bool FrameArraysPresent() { return FrameFlags != nullptr && FrameScores != nullptr; }

// Whether `frame` has an entry of its own in the cache: frames 0 to
// maxFrames + 5. The entries before frame 0 keep their zero fill.
inline bool FrameIsCached(int64_t frame) {
  return FrameArraysPresent() && frame >= 0 && frame < int64_t{maxFrames} + FRAME_TAIL_ENTRIES;
}

// Sets the flags of frames 0 to maxFrames - 1 to 0, so that every frame is
// measured again at its next request. The entries at both ends stay.
void ClearFrameFlags();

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
