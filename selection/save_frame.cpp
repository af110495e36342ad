// FilterIsSaveFrame: keep or drop each frame while the editor writes the
// video at a reduced rate.
#include <cstdint>

#include "analysis/analyze_frame.h"
#include "host/callbacks.h"
#include "host/module_state.h"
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
  for (int32_t k = -2; k <= 6; ++k) {
    const int64_t n = groupStart + k;
    scores[k + 2] = (n < 0 || n > INT32_MAX) ? 0 : FrameScore(instance, edit, static_cast<int32_t>(n));
  }
  return ChooseCadencePhase(scores);
}

}  // namespace

int32_t FilterIsSaveFrame(FilterInstance* instance, EditHandle edit, int32_t saveIndex, int32_t frame,
                          int32_t rate) {
  switch (rate) {
    case 24:
    case 12: {
      if (!FrameArraysPresent()) return 1;
      int32_t p = SavePosition(saveIndex, 5);
      const int32_t phase = GroupPhase(instance, edit, frame, p);
      if (rate == 24) return p == phase ? 0 : 1;
      return (p == (phase + 1) % 5 || p == (phase + 3) % 5) ? 1 : 0;
    }
    case 15: return SavePosition(saveIndex, 2) == 0 ? 1 : 0;
    case 10: return SavePosition(saveIndex, 3) == 0 ? 1 : 0;
    case 20: return SavePosition(saveIndex, 3) == 2 ? 0 : 1;
    default: return 1;
  }
}
