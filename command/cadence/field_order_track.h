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
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>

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

class FieldOrderTrack {
 public:
  // `clipTopFieldFirst`: the order of the clip (from its first frames, the
  // stream's flags or the user); `follow`: whether groups take the order
  // their content shows, or all keep the clip's.
  FieldOrderTrack(bool clipTopFieldFirst, bool follow) : clip_(clipTopFieldFirst), follow_(follow) {}
  // What group g shows (OrderShown of its frames); groups come in order.
  void AddGroup(int64_t group, std::optional<bool> shown);
  // The order of group g, once the ORDER_LOOK_AHEAD groups after it are
  // added where the clip has them (g within ORDER_LOOK_BACK of the last
  // group added).
  bool TopFieldFirst(int64_t group) const;
  // What group g's own fields show (g among those TopFieldFirst answers for).
  std::optional<bool> Shown(int64_t group) const;

 private:
  // Whether the order group g shows counts: the group before does not show
  // the other one, or the group after shows it too.
  bool Counts(int64_t group, bool shown) const;

  bool clip_;
  bool follow_;
  std::deque<std::pair<int64_t, std::optional<bool>>> shown_;
};
