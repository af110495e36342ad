#include "selection/cadence.h"

#include "kernels/field_fit.h"

int32_t SavePosition(int32_t saveIndex, int32_t n) {
  const int32_t p = saveIndex % n;
  return p < 0 ? p + n : p;
}

bool CadenceKeeps(int32_t rate, int32_t p, int32_t phase) {
  if (rate == 24) return p != phase;
  return p == (phase + 1) % 5 || p == (phase + 3) % 5;
}

bool PatternKeeps(int32_t rate, int32_t saveIndex) {
  switch (rate) {
    case 15: return SavePosition(saveIndex, 2) == 0;
    case 10: return SavePosition(saveIndex, 3) == 0;
    case 20: return SavePosition(saveIndex, 3) != 2;
    default: return true;
  }
}

std::array<int32_t, 5> CadenceCosts(const CadenceWindow& scores) {
  // Frame k of the window adds, by its distance (k - M) mod 5 from the phase:
  // 0 its prevFit, 1 and 2 its selfFit, 3 both, 4 its prevFit.
  std::array<int32_t, 5> costs{};
  for (int32_t phase = 0; phase < 5; ++phase) {
    for (int32_t k = CADENCE_WINDOW_FIRST; k <= CADENCE_WINDOW_LAST; ++k) {
      if (phase == 4 && k == -2) continue;  // phase 4 takes nothing from frame -2
      const int32_t score = scores[k - CADENCE_WINDOW_FIRST];
      const int32_t selfFit = SelfFitOf(score);
      const int32_t prevFit = PrevFitOf(score);
      switch (((k - phase) % 5 + 5) % 5) {
        case 0: costs[phase] += prevFit; break;
        case 1:
        case 2: costs[phase] += selfFit; break;
        case 3: costs[phase] += selfFit + prevFit; break;
        default: costs[phase] += prevFit; break;
      }
    }
  }
  // Phase 4 counts half of frame 2's two counts once more.
  costs[4] += (SelfFitOf(scores[4]) + PrevFitOf(scores[4])) >> 1;
  return costs;
}

int32_t ChooseCadencePhase(const CadenceWindow& scores) {
  const std::array<int32_t, 5> costs = CadenceCosts(scores);
  int32_t phase = 0;
  int32_t best = costs[0];
  for (int32_t m = 1; m < 5; ++m) {
    if (costs[m] < best) {
      phase = m;
      best = costs[m];
    }
  }
  return phase;
}
