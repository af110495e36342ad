#include "command/cadence/cadence_tracker.h"

#include <algorithm>

FrameCounts CountsOfFrame(const FrameAnalysis& analysis, const FieldChange& change, bool topFieldFirst) {
  FrameCounts c{analysis.selfFit, analysis.prevFit};
  if (change.known) {
    c.measuredMoved = topFieldFirst ? change.oddRows : change.evenRows;
    c.otherMoved = topFieldFirst ? change.evenRows : change.oddRows;
    c.fieldSamples = change.samples;
    c.measuredMovedFar = topFieldFirst ? change.oddRowsFar : change.evenRowsFar;
    c.otherMovedFar = topFieldFirst ? change.evenRowsFar : change.oddRowsFar;
  }
  return c;
}

CadenceTracker::CadenceTracker(bool topFieldFirst, int64_t firstGroup)
    : topFieldFirst_(topFieldFirst), first_(std::max<int64_t>(0, firstGroup * GROUP_FRAMES + TRACK_FIRST_FRAME)) {}

void CadenceTracker::Add(const FrameAnalysis& analysis, const FieldChange& change) {
  counts_.push_back(CountsOfFrame(analysis, change, topFieldFirst_));
}

int64_t CadenceTracker::FramesNeeded(int64_t group, int64_t frameCount) {
  return std::min(frameCount, group * GROUP_FRAMES + TRACK_LAST_FRAME + 1);
}

GroupDecision CadenceTracker::Decide(int64_t group, int64_t frameCount) {
  const int64_t firstRead = group * GROUP_FRAMES + TRACK_FIRST_FRAME;
  if (firstRead > first_) {
    const int64_t drop = std::min<int64_t>(firstRead - first_, static_cast<int64_t>(counts_.size()));
    counts_.erase(counts_.begin(), counts_.begin() + drop);
    first_ += drop;
  }
  return DecideGroup({counts_, first_, frameCount}, group);
}

GroupDecision ForcedDecision(int32_t phase) {
  GroupDecision decision;
  decision.phase = phase;
  decision.stable = decision.confident = decision.evident = decision.clear = true;
  return decision;
}
