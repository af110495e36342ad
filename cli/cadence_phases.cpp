/*
 * Chooses a cadence phase for each group of five frames from the frames' analyses and tallies the
 * choices. FrameDone adds a group once its window has passed and Finish adds those left at the
 * end. Groups are appended without a check of their number, so frames must be reported in order
 * and once each.
 */
#include "cli/cadence_phases.h"

#include <algorithm>
#include <climits>

#include "host/analysis_view.h"
#include "selection/cadence.h"

void CadencePhases::TakeGroup(int32_t group, int32_t frameCount) {
  const int64_t start = int64_t{group} * 5;
  CadenceWindow scores{};
  bool complete = true;
  // Nine frames fill slots 0 to 8: group 2 starts at frame 10 and reads frames 8 to 16.
  for (int32_t k = -2; k <= 6; ++k) {
    const int64_t n = start + k;
    if (n < 0 || n > INT32_MAX) continue;  // frames before 0 read as 0
    const FrameAnalysis analysis = ViewFrameAnalysis(static_cast<int32_t>(n));
    // Frames past the end are measured at 24 and 12 only; elsewhere they count 0.
    if (!analysis.analysed && n < frameCount) complete = false;
    scores[k + 2] = analysis.score;
  }
  // A group with an unanalysed frame is kept as -1, so later groups still sit at their own index.
  phases_.push_back(static_cast<int8_t>(complete ? ChooseCadencePhase(scores) : -1));
}

void CadencePhases::FrameDone(int32_t frame) {
  // Group g's window ends at frame 5g + 6.
  if (frame >= 6 && (frame - 6) % 5 == 0) TakeGroup((frame - 6) / 5, INT32_MAX);
}

void CadencePhases::Finish(int32_t frameCount) {
  // Rounds up, so a partial last group counts: 12 frames make 3 groups.
  const int32_t groups = (frameCount + 4) / 5;
  while (static_cast<int32_t>(phases_.size()) < groups) TakeGroup(static_cast<int32_t>(phases_.size()), frameCount);
}

int32_t CadencePhases::GroupsWith(int32_t phase) const {
  return static_cast<int32_t>(std::count(phases_.begin(), phases_.end(), static_cast<int8_t>(phase)));
}

int32_t CadencePhases::GroupsMeasured() const {
  return static_cast<int32_t>(phases_.size()) - GroupsWith(-1);
}

std::optional<int32_t> CadencePhases::MainPhase() const {
  std::optional<int32_t> best;
  for (int32_t phase = 0; phase < 5; ++phase) {
    // The strict comparison keeps the lowest phase on a tie; with no measured group the result
    // stays empty.
    if (GroupsWith(phase) > 0 && (!best || GroupsWith(phase) > GroupsWith(*best))) best = phase;
  }
  return best;
}
