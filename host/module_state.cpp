/*
 * Defines the shared state and its starting values; clearing leaves old scores, which
 * ViewFrameAnalysis ignores without FLAG_ANALYSED.
 */
#include "host/module_state.h"

int32_t vramWidth = 0;
int32_t pixelSize = 6;
int32_t maxFrames = 0;
int32_t fieldOrderState = 1;
uint8_t* FrameFlags = nullptr;
int32_t* FrameScores = nullptr;

void ClearFrameFlags() {
  if (FrameFlags != nullptr && maxFrames > 0) {
    for (int32_t i = 0; i < maxFrames; ++i) FrameFlags[i] = 0;
  }
}
