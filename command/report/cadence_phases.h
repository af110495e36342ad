// The cadence phase of every five-frame group, as the filter chooses it:
// from the scores of the nine frames g - 2 .. g + 6 in its analysis cache.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class CadencePhases {
 public:
  // The groups from `firstGroup` on, up to `endGroup` (unset: all).
  explicit CadencePhases(int32_t firstGroup = 0, std::optional<int32_t> endGroup = std::nullopt)
      : firstGroup_(firstGroup), endGroup_(endGroup) {}
  // After frame `frame` of the save is done; a group's phase is taken once
  // its last window frame is done.
  void FrameDone(int32_t frame);
  // After the last frame, `frameCount` in all: the groups whose window runs
  // past the end, with the frames past it as the filter measured them.
  void Finish(int32_t frameCount);

  // The next group's phase, as the command's own tracking chose it (-1 none).
  void Add(int8_t phase) { phases_.push_back(phase); }
  // The first frame of each group whose phase differs from the group's before.
  std::vector<int64_t> Breaks() const;

  // Phases found elsewhere (by a job), for the groups that follow.
  void AddPhases(const std::vector<int8_t>& phases) { phases_.insert(phases_.end(), phases.begin(), phases.end()); }
  int32_t FirstGroup() const { return firstGroup_; }

  // By group from FirstGroup(): the phase 0..4, or -1 where a frame of the window inside the
  // clip was never measured (dropped frames at 20, 15 and 10).
  const std::vector<int8_t>& Phases() const { return phases_; }
  // The phase most groups have, and how many have it.
  std::optional<int32_t> MainPhase() const;
  int32_t GroupsWith(int32_t phase) const;
  int32_t GroupsMeasured() const;

 private:
  void TakeGroup(int32_t group, int32_t frameCount);
  int32_t NextGroup() const { return firstGroup_ + static_cast<int32_t>(phases_.size()); }
  int32_t firstGroup_;
  std::optional<int32_t> endGroup_;
  std::vector<int8_t> phases_;
};
