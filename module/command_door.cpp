/*
 * Answers from scores already in the cache and measures nothing itself. ViewGroupCadence gathers
 * its window through ViewFrameAnalysis, then passes it to the cadence functions that the save
 * question also uses.
 */
#include "module/command_door.h"

#include <climits>

#include "analysis/frame_cache.h"
#include "kernels/field_fit.h"

FrameAnalysis ViewFrameAnalysis(int32_t frame) {
  // The cache test comes first because it guards the index into FrameFlags.
  if (!FrameIsCached(frame) || (FrameFlags[frame] & FLAG_ANALYSED) == 0) return {false, false, 0, 0, 0};
  const int32_t score = FrameScores[frame];
  return {true, (FrameFlags[frame] & FLAG_STRIPED) != 0, score, SelfFitOf(score), PrevFitOf(score)};
}

bool AnalysisCachePresent() { return FrameArraysPresent(); }

GroupCadence ViewGroupCadence(int32_t group, int32_t frameCount) {
  // Widened before multiplying, since a large group times GROUP_FRAMES can pass 32 bits.
  const int64_t start = int64_t{group} * GROUP_FRAMES;
  CadenceWindow scores{};
  bool complete = true;
  for (int32_t k = CADENCE_WINDOW_FIRST; k <= CADENCE_WINDOW_LAST; ++k) {
    const int64_t n = start + k;
    // Skipped frames keep their zero score and leave `complete` alone: group 0 skips frames -2 and
    // -1.
    if (n < 0 || n > INT32_MAX) continue;
    const FrameAnalysis analysis = ViewFrameAnalysis(static_cast<int32_t>(n));
    if (!analysis.analysed && n < frameCount) complete = false;
    scores[k - CADENCE_WINDOW_FIRST] = analysis.score;
  }
  return {complete, ChooseCadencePhase(scores), CadenceCosts(scores)};
}

int32_t SelfFitOfScore(int32_t score) { return SelfFitOf(score); }
int32_t PrevFitOfScore(int32_t score) { return PrevFitOf(score); }

int32_t MeasuredBorder(int32_t width, int32_t height, int32_t range) {
  return PlanFieldFit(width, height, SLIDER_DEFAULTS[SLIDER_THRESHOLD], range, 1).margin;
}
