// The tracked cadence fed frame by frame: each frame's counts from the
// filter's analysis cache and the command's own measure of its fields go in,
// in frame order, and each group's decision (its phase, and from it the
// verdicts and the keeps) comes out once the frames its window reads are in.
// The pipeline, the clip's first frames and anything else that runs the
// filter over a stream feed the same object, so every one of them sees the
// same counts and decides every group alike.
//
// A tracker holds only the counts of the window the next decision reads
// (about seventy frames), so memory stays bounded however long the stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "command/cadence/cadence_track.h"
#include "module/command_door.h"

// How the two fields of a frame changed from those of the frame before: of
// `samples` luma samples of each field, how many moved beyond noise, and how
// many moved far (beyond the noise of coding too, where sharp detail moves).
struct FieldChange {
  bool known = false;  // both frames were there to compare
  int32_t evenRows = 0;
  int32_t oddRows = 0;
  int32_t samples = 0;  // of each field
  int32_t evenRowsFar = 0;
  int32_t oddRowsFar = 0;
};

// The counts the tracked cadence reads of one frame: the filter's two and,
// where the fields were measured, their change, the measured field being the
// later one (the odd rows when the top field comes first).
FrameCounts CountsOfFrame(const FrameAnalysis& analysis, const FieldChange& change, bool topFieldFirst);

class CadenceTracker {
 public:
  // Decides groups from `firstGroup` on, in order, at the given field order.
  explicit CadenceTracker(bool topFieldFirst, int64_t firstGroup = 0);

  // The frame whose counts go in next: the first frame group `firstGroup`'s
  // window reads, then each one after it.
  int64_t NextFrame() const { return first_ + static_cast<int64_t>(counts_.size()); }
  // The counts of frame NextFrame(), at the tracker's field order or at the
  // order given (where the order is followed through the clip, the order
  // the filter measured the frame at).
  void Add(const FrameAnalysis& analysis, const FieldChange& change);
  void Add(const FrameAnalysis& analysis, const FieldChange& change, bool topFieldFirst);
  void Add(const FrameCounts& counts);
  // Takes a frame already in again, measured anew at another order.
  void Retake(int64_t frame, const FrameAnalysis& analysis, bool topFieldFirst);

  // One past the last frame group g's decision reads in a clip of
  // `frameCount` frames: every frame before it must be in before Decide.
  static int64_t FramesNeeded(int64_t group, int64_t frameCount);

  // The decision of group g in a clip of `frameCount` frames (a length past
  // every window while the end is not yet in sight). Groups are decided in
  // increasing order: the counts no later group reads are let go of.
  GroupDecision Decide(int64_t group, int64_t frameCount);

  // The filter's analysis of a frame held, as it was taken (the filter's
  // cache may have let go of it since: a change of order clears it).
  std::optional<FrameAnalysis> AnalysisOf(int64_t frame) const;

  // The counts held, of frames FirstFrame() .. NextFrame() - 1.
  std::span<const FrameCounts> Counts() const { return counts_; }
  int64_t FirstFrame() const { return first_; }

 private:
  bool topFieldFirst_;
  int64_t first_;
  std::vector<FrameCounts> counts_;
  std::vector<FieldChange> changes_;  // as they came, of the same frames
  std::vector<FrameAnalysis> analyses_;
};

// The decision of a group whose phase is forced (by the user): it follows
// that phase's cadence, its keeps and its verdicts, as a clear group would.
GroupDecision ForcedDecision(int32_t phase);
