// The command's own cadence decisions (--cadence track): the phase of each
// five-frame group, tracked as the best path over the groups' phases with a
// bounded penalty for a change; the verdicts that the tracked cadence implies
// where it is stable and confident; and the clip's end, where no frame is
// dropped whose other copy lies past the last frame.
//
// Each decision is a pure function of the filter's counts over a fixed window
// of frames around the group (TRACK_GROUPS_BACK groups back, TRACK_GROUPS_AHEAD
// ahead, each with the filter's nine-frame window), so a stream needs only a
// fixed look-ahead, memory stays bounded, and a run cut into stretches decides
// every group alike when each stretch is given the counts of that window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "module/command_door.h"

// The window of groups a group's phase is tracked over.
inline constexpr int32_t TRACK_GROUPS_BACK = 12;
inline constexpr int32_t TRACK_GROUPS_AHEAD = 1;
// The cost of a change of phase between two groups, in counts: bounded, so
// that an edit is followed; large beside the noise of near-static groups.
inline constexpr int64_t PHASE_CHANGE_PENALTY = 256;
// A group's cadence is confident when, over it and its neighbours, the
// tracked phase costs at most CONFIDENT_NUM / CONFIDENT_DEN of the best other
// phase, plus CONFIDENT_SLACK counts a group (so that near-static groups,
// where every cost is near 0, follow the cadence around them).
inline constexpr int64_t CONFIDENT_NUM = 3;
inline constexpr int64_t CONFIDENT_DEN = 5;
inline constexpr int64_t CONFIDENT_SLACK = 64;
// The verdicts follow the cadence only where some group of the window shows
// the tracked phase by itself: cheapest, by at least EVIDENCE_GAP counts
// before the second cheapest. A stretch where nothing moves anywhere has no
// cadence to follow.
inline constexpr int64_t EVIDENCE_GAP = 256;

// The frames whose counts group g's decision reads, from its first frame:
// the filter's window (-2 .. 6) of every group from g - BACK to g + AHEAD.
inline constexpr int32_t TRACK_FIRST_FRAME = -GROUP_FRAMES * TRACK_GROUPS_BACK - 2;
inline constexpr int32_t TRACK_LAST_FRAME = GROUP_FRAMES * TRACK_GROUPS_AHEAD + 6;

struct FrameCounts {
  int32_t selfFit = 0;
  int32_t prevFit = 0;
  // The command's own measure of the frame against the one before: of
  // `fieldSamples` luma samples of each field, how many moved in the measured
  // field and in the other one; -1 where it was not measured. The field
  // shown twice by 3:2 pulldown moves by noise only.
  int32_t measuredMoved = -1;
  int32_t otherMoved = -1;
  int32_t fieldSamples = 0;
  // The same, of the samples that moved far (-1: not measured).
  int32_t measuredMovedFar = -1;
  int32_t otherMovedFar = -1;
};

// The counts of frames `first` .. `first + counts.size() - 1` of a clip of
// `frameCount` frames; frames before 0 and from frameCount on count 0, as the
// filter reads them. A frame inside the clip that the span does not hold is
// a fault of the caller.
struct CountsWindow {
  std::span<const FrameCounts> counts;
  int64_t first = 0;
  int64_t frameCount = 0;
  FrameCounts At(int64_t frame) const;
};

// The samples that moved in the two fields phase `phase` shows twice among a
// group's five frames: the other field of its frame (phase + 1) mod 5 and
// the measured field of its frame (phase + 3) mod 5.
int64_t RepeatedFieldsMoved(const std::array<FrameCounts, GROUP_FRAMES>& frames, int32_t phase);

// The filter's five costs of group g (its own table, over frames 5g-2..5g+6).
std::array<int64_t, 5> TrackGroupCosts(const CountsWindow& window, int64_t group);

// The cost of each phase of group g from the command's own measure: under
// phase M the other field of frame 5g + (M + 1) mod 5 and the measured field
// of frame 5g + (M + 3) mod 5 are the ones shown twice, so the share of their
// samples that moved, against the mean share of the group's ten fields (at
// least 1 / REPEAT_LEVEL_FLOOR), times REPEAT_WEIGHT / 2: a phase whose two
// fields move as much as the rest costs REPEAT_WEIGHT. All 0 where a frame of
// the group was not measured, or nothing moved.
std::array<int64_t, 5> RepeatCosts(const CountsWindow& window, int64_t group);
inline constexpr int64_t REPEAT_WEIGHT = 1024;
inline constexpr int64_t REPEAT_LEVEL_FLOOR = 32;

// Whether the fields of group g show phase `phase` plainly: the fields it
// shows twice moved at most an eighth as much as the group's fields do on
// the mean (a cost of at most PLAIN_REPEAT_MOST on the scale of RepeatCosts),
// and those of every other phase at least half the mean more
// (PLAIN_REPEAT_GAP), counting the samples that moved beyond noise or those
// that moved far (where coding noise hides the repeats of sharp detail). The
// frames of the group that were not measured (the clip's first) are left
// out, so that the first group can show its phase too.
bool RepeatsShowPhase(const CountsWindow& window, int64_t group, int32_t phase);
inline constexpr int64_t PLAIN_REPEAT_MOST = REPEAT_WEIGHT / 8;
inline constexpr int64_t PLAIN_REPEAT_GAP = REPEAT_WEIGHT / 2;
// The phase whose repeated fields group g shows plainly, if one does (at most
// one can: the gap keeps every other phase out). The tracked path takes it
// for the group: every other phase costs at least PLAIN_PHASE_MARGIN more.
std::optional<int32_t> PlainPhase(const CountsWindow& window, int64_t group);
inline constexpr int64_t PLAIN_PHASE_MARGIN = 4 * PHASE_CHANGE_PENALTY;

struct GroupDecision {
  int32_t phase = 0;       // 0..4: the position of the redundant frame
  bool stable = false;     // the group and its neighbours have that phase
  bool confident = false;  // the phase is clearly cheaper than any other
  bool still = false;      // nothing moves: every phase costs near 0
  bool evident = false;    // a group of the window shows the phase by itself
  bool clear = false;      // the group itself shows the phase, clearly
  // The fields the phase shows twice plainly stand still in the group while
  // the others move (RepeatsShowPhase): the cadence is plain to the field
  // measure, however high the filter's counts (film where everything moves).
  bool repeatsPlain = false;
  // Where the verdicts follow the cadence: stable, confident and evident, or
  // clear on its own (beside an edit, where the neighbours' phase differs),
  // or shown plainly by the repeated fields.
  bool FollowsCadence() const { return (stable && confident && evident) || clear || repeatsPlain; }
  // A 3:2 cadence is seen (or nothing moves).
  bool HasCadence() const { return confident || still || repeatsPlain; }
  // The verdict the cadence gives position p (0..4) of the group, and
  // whether frame `frame` of the group is kept at `rate` (24 or 12) in a clip
  // of frameCount frames: CadenceStriped and TrackKeeps at this phase.
  bool CadenceStripedAt(int32_t p) const;
  bool Keeps(int32_t rate, int64_t frame, int64_t frameCount) const;
};

// The decision for group g of a clip of window.frameCount frames; the window
// must hold frames 5g + TRACK_FIRST_FRAME .. 5g + TRACK_LAST_FRAME that lie in
// the clip.
GroupDecision DecideGroup(const CountsWindow& window, int64_t group);

// The verdict the cadence of phase `phase` implies at position p of a group:
// striped at the two positions after the redundant frame.
bool CadenceStriped(int32_t phase, int32_t p);

// Whether frame `frame` is kept at `rate` (24 or 12) under `decision`, in a
// clip of frameCount frames: the redundant frame is dropped, unless its only
// other copy (the frame after it, rebuilt) lies past the end.
bool TrackKeeps(int32_t rate, const GroupDecision& decision, int64_t frame, int64_t frameCount);
