// The per-frame analysis cache and the state it is valid for, from
// FilterInit to FilterExit.
//
// The editor calls the filter one callback at a time, so these are plain
// variables shared by the callbacks and the analysis.
#pragma once

#include <cstdint>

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
