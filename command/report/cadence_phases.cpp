/*
 * Collects the phase of each group in phases_, in group order. FrameDone takes a group as soon as
 * its window is done, Finish takes those left at the end, and NextGroup, derived from the length
 * of the list, tells both where to go on.
 */
#include "command/report/cadence_phases.h"

#include <algorithm>
#include <climits>

#include "module/command_door.h"

void CadencePhases::TakeGroup(int32_t group, int32_t frameCount) {
  const GroupCadence cadence = ViewGroupCadence(group, frameCount);
  phases_.push_back(static_cast<int8_t>(cadence.complete ? cadence.phase : -1));
}

void CadencePhases::FrameDone(int32_t frame) {
  // A group's window ends CADENCE_WINDOW_LAST frames past its first.
  const int32_t first = frame - CADENCE_WINDOW_LAST;
  // Only the next group in order is taken; one missed here is left to Finish.
  if (first >= 0 && first % GROUP_FRAMES == 0 && first / GROUP_FRAMES == NextGroup() &&
      (!endGroup_ || NextGroup() < *endGroup_)) {
    TakeGroup(first / GROUP_FRAMES, INT32_MAX);
  }
}

void CadencePhases::Finish(int32_t frameCount) {
  // Rounds up: 11 frames make 3 groups, the last one short.
  int64_t groups = (int64_t{frameCount} + GROUP_FRAMES - 1) / GROUP_FRAMES;
  if (endGroup_) groups = std::min<int64_t>(groups, *endGroup_);
  while (NextGroup() < groups) TakeGroup(NextGroup(), frameCount);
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
    // On a tie the lower phase stays.
    if (GroupsWith(phase) > 0 && (!best || GroupsWith(phase) > GroupsWith(*best))) best = phase;
  }
  return best;
}

std::vector<int64_t> CadencePhases::Breaks() const {
  std::vector<int64_t> breaks;
  int8_t last = -1;
  for (size_t g = 0; g < phases_.size(); ++g) {
    // An unmeasured group is no break and leaves last as it was: phases 2, -1, 3 from group 0 give
    // one break, at frame 10.
    if (phases_[g] < 0) continue;
    if (last >= 0 && phases_[g] != last) breaks.push_back((int64_t{firstGroup_} + static_cast<int64_t>(g)) * GROUP_FRAMES);
    last = phases_[g];
  }
  return breaks;
}
