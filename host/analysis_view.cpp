/*
 * Reads the per-frame cache without measuring anything; the index check must come first, since it
 * also covers null arrays.
 */
#include "host/analysis_view.h"

#include "host/module_state.h"

FrameAnalysis ViewFrameAnalysis(int32_t frame) {
  if (!FrameIsCached(frame) || (FrameFlags[frame] & FLAG_ANALYSED) == 0) return {false, false, 0};
  return {true, (FrameFlags[frame] & FLAG_STRIPED) != 0, FrameScores[frame]};
}

bool AnalysisCachePresent() { return FrameArraysPresent(); }
