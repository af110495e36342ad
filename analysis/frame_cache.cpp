/*
 * Defines the analysis state the callbacks share; clearing it resets flags alone and leaves old
 * scores in place.
 */
#include "analysis/frame_cache.h"

int32_t maxFrames = 0;
int32_t fieldOrderState = 1;
uint8_t* FrameFlags = nullptr;
int32_t* FrameScores = nullptr;

void ClearFrameFlags() {
  if (FrameFlags != nullptr && maxFrames > 0) {
    for (int32_t i = 0; i < maxFrames; ++i) FrameFlags[i] = 0;
  }
}
