// The field order followed through the clip, group by group: the order at
// which a group's repeated fields plainly show a 3:2 phase is the order its
// content has (the top field repeats first under top-field-first 3:2, the
// bottom one under bottom-field-first), read from the command's own field
// measure, which does not depend on the order the filter measures at. A
// group takes the order last shown within ORDER_LOOK_BACK groups up to it,
// else the clip's order, so that film spliced from top- and bottom-first
// sources is followed at each splice, and every group's order is a function
// of a bounded window (jobs and segments decide it alike). An order shown
// right after a group that shows the other counts only where the group after
// shows it too, so that the fields of a cut, which may show either, do not
// change it, while a splice takes the new order at its first group.
//
// A splice inside a group (a cut between two frames of it, the shots on its
// two sides at two orders) gives each side its shot's order: the group takes
// the order of the side with more of its frames (the frames after an early
// cut show the order of their shot, not the cut frame's fields), the frames
// of the other side that of the group before or after.
//
// Where a group shows no order plainly, a faint lean of its repeated fields
// (OrderLean) counts as the order shown where a group beside it of the same
// shot leans or shows the same way and neither the other: a held shot whose
// noise the coding smoothed leans to its order group after group, so that
// it is not read at the order of the shot before it, nor at the clip's once
// that one is ORDER_LOOK_BACK groups back.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "command/cadence/cadence_tracker.h"

// How many groups back a group looks for the order last shown (reading the
// group before the earliest too).
inline constexpr int32_t ORDER_LOOK_BACK = 4;
// How many groups past a group its order reads (the group after, which
// confirms an order shown right after the other).
inline constexpr int32_t ORDER_LOOK_AHEAD = 1;
// Where neither order shows a phase plainly, one whose best phase's repeat
// cost (RepeatCosts) is at most half the other's, and this much below it.
inline constexpr int64_t ORDER_LEAN_GAP = REPEAT_WEIGHT / 4;

// The order group's five field changes show (true: top field first), where
// exactly one order shows a phase plainly and no phase of the other has its
// repeated fields near still, or, where neither does, one's repeated fields
// clearly moved less; unset where the fields do not tell
// (nothing moves, every field moves alike, fewer than five frames).
std::optional<bool> OrderShown(std::span<const FieldChange> group);

// Where neither order shows a phase plainly, the order whose best phase's
// repeat cost is at most ORDER_FAINT_OWN / ORDER_FAINT_OTHER of the other's
// (and half ORDER_LEAN_GAP below it): a faint lean, which a coded hold shows
// group after group where its noise was smoothed away, and which counts
// only beside a group that leans or shows the same way (FieldOrderTrack).
std::optional<bool> OrderLean(std::span<const FieldChange> group);
inline constexpr int64_t ORDER_FAINT_OWN = 4;
inline constexpr int64_t ORDER_FAINT_OTHER = 5;

// The first frame of a group that follows a cut (0 .. GROUP_FRAMES - 1),
// from the field changes of `frames`, whose element `groupAt` is the
// group's first frame's: CUT_FRAMES_AROUND frames on each side of the group
// are read beside it, where the clip has them.
std::optional<int32_t> CutInGroup(std::span<const FieldChange> frames, int32_t groupAt);
inline constexpr int32_t CUT_FRAMES_AROUND = 2;

class FieldOrderTrack {
 public:
  // `clipTopFieldFirst`: the order of the clip (from its first frames, the
  // stream's flags or the user); `follow`: whether groups take the order
  // their content shows, or all keep the clip's.
  FieldOrderTrack(bool clipTopFieldFirst, bool follow) : clip_(clipTopFieldFirst), follow_(follow) {}
  // What group g shows (OrderShown of its frames) and the order it leans to
  // (OrderLean); groups come in order.
  void AddGroup(int64_t group, std::optional<bool> shown, std::optional<bool> lean = std::nullopt);
  // Where in group g (added) a cut lies (CutInGroup), and the order the
  // five frames after the cut frame show and lean to (OrderShown and
  // OrderLean of them), once the frames after the group that these read
  // are in: before the group after is asked for. A cut early in the group
  // leaves most of it to the shot after: the group shows and leans as that
  // shot's frames do, or, where they show and lean nothing, takes what the
  // group after shows or leans to.
  void AddCut(int64_t group, int32_t cut, std::optional<bool> shownAfter, std::optional<bool> leanAfter);
  // The order of group g, once the ORDER_LOOK_AHEAD groups after it are
  // added where the clip has them (g within ORDER_LOOK_BACK of the last
  // group added).
  bool TopFieldFirst(int64_t group) const;
  // The order of one frame: its group's, but on the smaller side of a
  // splice inside the group, where the frames before the cut take the order
  // of the group before (TopFieldFirst of it) and those after the cut that
  // of the group after (whose own answer needs the group after it added).
  bool FrameTopFieldFirst(int64_t frame) const;
  // What group g's own fields show (g among those TopFieldFirst answers for).
  std::optional<bool> Shown(int64_t group) const;

 private:
  // Whether the order group g shows counts: the group before does not show
  // the other one, or the group after shows it too.
  bool Counts(int64_t group, bool shown) const;
  std::optional<int32_t> CutOf(int64_t group) const;
  // Group g shows nothing but leans, as a group beside it of the same shot
  // leans or shows, and neither leans or shows the other way.
  bool LeansWithNeighbours(int64_t group) const;
  // A cut in the first half of a group, which leaves most of it to the
  // next shot.
  static bool EarlyCut(std::optional<int32_t> cut);

  struct Group {
    int64_t group;
    std::optional<bool> shown;
    std::optional<int32_t> cut;
    std::optional<bool> lean;
    // After an early cut whose frames show and lean nothing: what the
    // group after shows or leans to, which this group takes (and no other
    // group reads as this one's).
    std::optional<bool> nextShot;
  };
  const Group* Find(int64_t group) const;
  Group* Find(int64_t group);
  bool clip_;
  bool follow_;
  std::deque<Group> groups_;
};
