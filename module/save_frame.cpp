// FilterIsSaveFrame: keep or drop each frame while the editor writes the
// video at a reduced rate.
#include <cstdint>

#include "analysis/analyze_frame.h"
#include "analysis/frame_cache.h"
#include "module/callbacks.h"
#include "selection/cadence.h"

namespace {

// The phase of the group that holds `frame` at position p (p may be moved to
// 0 near frame 0; the moved value is written back).
int32_t GroupPhase(FilterInstance* instance, EditHandle edit, int32_t frame, int32_t& p) {
  if (int64_t{frame} - p < 0) p = 0;
  const int64_t groupStart = int64_t{frame} - p;
  // Frames are measured in increasing order, from frame 0 at the earliest;
  // frames before 0 read as 0.
  CadenceWindow scores{};
  for (int32_t k = CADENCE_WINDOW_FIRST; k <= CADENCE_WINDOW_LAST; ++k) {
    const int64_t n = groupStart + k;
    scores[k - CADENCE_WINDOW_FIRST] = (n < 0 || n > INT32_MAX) ? 0 : FrameScore(instance, edit, static_cast<int32_t>(n));
  }
  return ChooseCadencePhase(scores);
}

}  // namespace

int32_t FilterIsSaveFrame(FilterInstance* instance, EditHandle edit, int32_t saveIndex, int32_t frame,
                          int32_t rate) {
  if (!RateFollowsCadence(rate)) return PatternKeeps(rate, saveIndex) ? 1 : 0;
  if (!FrameArraysPresent()) return 1;
  int32_t p = SavePosition(saveIndex, GROUP_FRAMES);
  const int32_t phase = GroupPhase(instance, edit, frame, p);
  return CadenceKeeps(rate, p, phase) ? 1 : 0;
}
