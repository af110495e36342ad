// What a run's records tell of its content, gathered as they come: the
// stretches with no 3:2 cadence, and the stretches where the count cap
// decided many frames' verdicts.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "command/report/frame_record.h"

// Frames [first, last].
using FrameStretch = std::pair<int64_t, int64_t>;

// Stretches of frames, as they are done: runs where a condition holds for
// at least `least` frames.
class StretchFinder {
 public:
  explicit StretchFinder(int64_t least) : least_(least) {}
  void Add(int64_t frame, bool holds);
  void Close();
  const std::vector<FrameStretch>& Stretches() const { return stretches_; }

 private:
  int64_t least_;
  bool open_ = false;
  int64_t start_ = 0;
  int64_t end_ = 0;
  std::vector<FrameStretch> stretches_;
};

// Whether the count cap decided the frame's verdict: both counts at the cap
// (read as equal, whole), and that measured verdict used (not the
// cadence's, nor the user's). Where the cadence's verdicts are used, or one
// count stays below the cap, the cap decides nothing.
bool CapDecided(const FrameRecord& record);

// Blocks of 50 frames in which the count cap decided the verdicts of a
// quarter of the frames or more.
class SaturationFinder {
 public:
  void Add(const FrameRecord& record);
  void Finish(int64_t lastFrame);
  const std::vector<FrameStretch>& Stretches() const { return stretches_.Stretches(); }
  // The first frame of the stretches whose verdict the cap decided; -1 none.
  int64_t FirstDecided() const { return firstDecided_; }

 private:
  void Flush(int64_t last);
  StretchFinder stretches_{1};
  int64_t capped_ = 0;
  int64_t inBlock_ = 0;
  int64_t firstInBlock_ = -1;
  int64_t firstDecided_ = -1;
};

// Both, over the records of a run in order. `tracked`: the records say
// where a cadence is seen (the tracked cadence's), and two groups or more
// without one make a stretch; at a variable rate, two groups or more not
// timed as film.
class ContentStretches {
 public:
  // `topFieldFirst`: the clip's order; `orderFollowed`: whether the run
  // follows the order the content shows (else it was forced, and groups
  // whose fields show the other are gathered).
  ContentStretches(bool tracked, bool variableRate, bool topFieldFirst = true, bool orderFollowed = false);
  bool VariableRate() const { return variableRate_; }
  void Add(const FrameRecord& record);
  // After the last record.
  void Finish();
  const std::vector<FrameStretch>& NoCadence() const { return noCadence_.Stretches(); }
  const std::vector<FrameStretch>& CapDecided() const { return saturation_.Stretches(); }
  int64_t FirstCapDecided() const { return saturation_.FirstDecided(); }
  // Where the order the frames were filtered at changes: (frame, top first).
  const std::vector<std::pair<int64_t, bool>>& OrderChanges() const { return orderChanges_; }
  // Stretches of three groups or more whose fields show the other order
  // than the one forced.
  const std::vector<FrameStretch>& OtherOrder() const { return otherOrder_.Stretches(); }
  bool TopFieldFirst() const { return topFieldFirst_; }
  // Tracked: the groups where a 3:2 cadence is seen, by the phase tracked
  // (so that the summary speaks of the groups the notes do).
  const std::array<int64_t, 5>& CadenceGroups() const { return cadenceGroups_; }

 private:
  bool tracked_;
  bool variableRate_;
  StretchFinder noCadence_;
  SaturationFinder saturation_;
  int64_t lastFrame_ = -1;
  bool topFieldFirst_;
  bool orderFollowed_;
  bool lastOrder_;
  std::vector<std::pair<int64_t, bool>> orderChanges_;
  StretchFinder otherOrder_;
  std::array<int64_t, 5> cadenceGroups_{};
};
