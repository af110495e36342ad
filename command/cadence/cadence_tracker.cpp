/*
 * Holds a sliding run of frames as three vectors kept in step: counts, raw field changes and the
 * filter's analyses, entry i of each belonging to frame first_ + i. Adding a frame appends to all
 * three, Retake rewrites an entry in place, and Decide drops from the front what lies before the
 * group's window, then hands the remaining counts to DecideGroup. A frame once dropped can be
 * neither retaken nor looked up.
 */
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
  Add(analysis, change, topFieldFirst_);
}

void CadenceTracker::Add(const FrameAnalysis& analysis, const FieldChange& change, bool topFieldFirst) {
  counts_.push_back(CountsOfFrame(analysis, change, topFieldFirst));
  changes_.push_back(change);
  analyses_.push_back(analysis);
}

void CadenceTracker::Add(const FrameCounts& counts) {
  counts_.push_back(counts);
  changes_.emplace_back();
  // selfFit fills the low 12 bits and prevFit sits above them, so a selfFit over 4095 would run
  // into prevFit: 5 and 3 pack to 5 + 3 * 4096 = 12293.
  analyses_.push_back(FrameAnalysis{true, false, counts.selfFit | (counts.prevFit << 12), counts.selfFit, counts.prevFit});
}

void CadenceTracker::Retake(int64_t frame, const FrameAnalysis& analysis, bool topFieldFirst) {
  if (frame < first_ || frame >= NextFrame()) return;
  const size_t i = static_cast<size_t>(frame - first_);
  // The stored change is kept by row parity, so a new order only picks which rows are the measured
  // field.
  counts_[i] = CountsOfFrame(analysis, changes_[i], topFieldFirst);
  analyses_[i] = analysis;
}

int64_t CadenceTracker::FramesNeeded(int64_t group, int64_t frameCount) {
  return std::min(frameCount, group * GROUP_FRAMES + TRACK_LAST_FRAME + 1);
}

GroupDecision CadenceTracker::Decide(int64_t group, int64_t frameCount) {
  const int64_t firstRead = group * GROUP_FRAMES + TRACK_FIRST_FRAME;
  if (firstRead > first_) {
    // Capped at what is held, so the erases stay in range; first_ moves by the same number, which
    // leaves NextFrame() as it was.
    const int64_t drop = std::min<int64_t>(firstRead - first_, static_cast<int64_t>(counts_.size()));
    counts_.erase(counts_.begin(), counts_.begin() + drop);
    changes_.erase(changes_.begin(), changes_.begin() + drop);
    analyses_.erase(analyses_.begin(), analyses_.begin() + drop);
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

std::optional<FrameAnalysis> CadenceTracker::AnalysisOf(int64_t frame) const {
  if (frame < first_ || frame >= NextFrame()) return std::nullopt;
  return analyses_[static_cast<size_t>(frame - first_)];
}
