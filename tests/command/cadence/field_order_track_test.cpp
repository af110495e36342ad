// The field order a group's fields show, and the order followed from group
// to group: a splice, a cut whose fields show the other order, a stretch
// that shows nothing; where a cut lies in a group, and the order of each
// frame at a splice inside a group.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "command/cadence/field_order_track.h"

namespace {

// The field changes of group g of film whose first field is the top one
// (`top`) or the bottom one, phase 2: of 1000 samples a field, 400 move
// except in the two fields 3:2 repeats, the first field of the frame after
// the redundant one and the second field of the frame two after it.
std::vector<FieldChange> Group(bool top, int32_t repeat = 0) {
  std::vector<FieldChange> group;
  for (int32_t p = 0; p < 5; ++p) {
    FieldChange c{true, 400, 400, 1000, 300, 300};
    int32_t& first = top ? c.evenRows : c.oddRows;
    int32_t& second = top ? c.oddRows : c.evenRows;
    int32_t& firstFar = top ? c.evenRowsFar : c.oddRowsFar;
    int32_t& secondFar = top ? c.oddRowsFar : c.evenRowsFar;
    if (p == 3) first = firstFar = repeat;
    if (p == 0) second = secondFar = repeat;
    group.push_back(c);
  }
  return group;
}

TEST(FieldOrderShown, IsTheOrderWhoseRepeatedFieldsStandStill) {
  EXPECT_EQ(OrderShown(Group(true)), std::optional<bool>(true));
  EXPECT_EQ(OrderShown(Group(false)), std::optional<bool>(false));
  // A coded hold: the repeats only quieter than the rest.
  EXPECT_EQ(OrderShown(Group(false, 120)), std::optional<bool>(false));
  // Every field moving alike (video), nothing moving, a short group.
  EXPECT_EQ(OrderShown(Group(true, 400)), std::nullopt);
  EXPECT_EQ(OrderShown(std::vector<FieldChange>(5, FieldChange{true, 0, 0, 1000, 0, 0})), std::nullopt);
  std::vector<FieldChange> shortGroup = Group(true);
  shortGroup.pop_back();
  EXPECT_EQ(OrderShown(shortGroup), std::nullopt);
}

TEST(FieldOrderTrack, FollowsASpliceButNotACutsFields) {
  // What groups 0.. show: top first, a cut's group showing bottom first,
  // top first, then the splice (its last group still showing top), bottom
  // first from the splice's first group on, with a gap, then nothing for
  // longer than the look-back; then a splice back to top first, and a cut
  // at the clip's last group.
  const std::vector<int8_t> shown = {1, 1, 0, 1, 1, 1, 0, 0, -1, 0, 0, -1, -1, -1, -1, -1, -1, 0, 1, 1, 0};
  const std::vector<int8_t> want = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1};
  FieldOrderTrack followed(true, true);
  FieldOrderTrack fixed(true, false);
  // Each group is asked for once the group after it is added (the last
  // once the clip ends).
  for (size_t g = 0; g <= shown.size(); ++g) {
    if (g < shown.size()) {
      const std::optional<bool> s = shown[g] < 0 ? std::nullopt : std::optional<bool>(shown[g] == 1);
      followed.AddGroup(static_cast<int64_t>(g), s);
      fixed.AddGroup(static_cast<int64_t>(g), s);
      EXPECT_EQ(followed.Shown(static_cast<int64_t>(g)), s) << "group " << g;
    }
    if (g == 0) continue;
    const auto asked = static_cast<int64_t>(g - 1);
    EXPECT_EQ(followed.TopFieldFirst(asked), want[g - 1] == 1) << "group " << asked;
    EXPECT_TRUE(fixed.TopFieldFirst(asked)) << "group " << asked;
  }
  // A clip measured bottom first falls back to bottom first.
  FieldOrderTrack bottom(false, true);
  for (int64_t g = 0; g < 10; ++g) bottom.AddGroup(g, std::nullopt);
  EXPECT_FALSE(bottom.TopFieldFirst(9));
}

// The field changes of nine frames, a cut at frame `cut` (none where
// negative): the frames of a shot change a tenth of their samples far, the
// cut frame nearly all of them.
std::vector<FieldChange> Changes(int32_t cut) {
  std::vector<FieldChange> frames(9, FieldChange{true, 400, 400, 1000, 100, 100});
  if (cut >= 0) frames[static_cast<size_t>(cut)] = FieldChange{true, 990, 990, 1000, 950, 950};
  return frames;
}

TEST(FieldOrderLean, IsTheOrderWhoseRepeatedFieldsMovedSomewhatLess) {
  // Repeats at half the other fields' movement: no order shown, a lean.
  EXPECT_EQ(OrderShown(Group(false, 200)), std::nullopt);
  EXPECT_EQ(OrderLean(Group(false, 200)), std::optional<bool>(false));
  EXPECT_EQ(OrderLean(Group(true, 200)), std::optional<bool>(true));
  // Nearly as much as the rest, or a phase shown plainly (then OrderShown
  // says it), or a short group: none.
  EXPECT_EQ(OrderLean(Group(true, 320)), std::nullopt);
  EXPECT_EQ(OrderLean(Group(true)), std::nullopt);
  std::vector<FieldChange> shortGroup = Group(false, 200);
  shortGroup.pop_back();
  EXPECT_EQ(OrderLean(shortGroup), std::nullopt);
}

// What groups 0.. show and lean to (1 top first, 0 bottom first, -1
// nothing), and the order each takes.
TEST(FieldOrderTrack, FollowsAFaintLeanBesideAGroupOfTheSameShot) {
  const auto opt = [](int8_t v) { return v < 0 ? std::nullopt : std::optional<bool>(v == 1); };
  // Top first, a splice to bottom first shown for two groups, then a held
  // shot that only leans bottom first for longer than the look-back; one
  // group of it leaning the other way between two that lean bottom first;
  // then a splice to a held top-first shot that only leans, taken from its
  // second group (its first has a group leaning the other way beside it);
  // a group that leans with no group beside it showing or leaning anything.
  std::vector<int8_t> shown(32, -1);
  std::vector<int8_t> lean(32, -1);
  std::vector<int8_t> want(32, 1);
  for (size_t g = 0; g < 4; ++g) shown[g] = 1;
  for (size_t g = 4; g < 6; ++g) shown[g] = 0;
  for (size_t g = 6; g < 22; ++g) lean[g] = 0;
  lean[16] = 1;
  for (size_t g = 22; g < 28; ++g) lean[g] = 1;
  lean[30] = 0;
  for (size_t g = 4; g < 23; ++g) want[g] = 0;
  FieldOrderTrack track(true, true);
  FieldOrderTrack unfollowed(true, false);
  for (size_t g = 0; g <= shown.size(); ++g) {
    if (g < shown.size()) {
      track.AddGroup(static_cast<int64_t>(g), opt(shown[g]), opt(lean[g]));
      unfollowed.AddGroup(static_cast<int64_t>(g), opt(shown[g]), opt(lean[g]));
    }
    if (g == 0) continue;
    const auto asked = static_cast<int64_t>(g - 1);
    EXPECT_EQ(track.TopFieldFirst(asked), want[g - 1] == 1) << "group " << asked;
    EXPECT_TRUE(unfollowed.TopFieldFirst(asked)) << "group " << asked;
  }
  // Without the leans the held shot takes the clip's order once the groups
  // that showed bottom first are further back than the look-back.
  FieldOrderTrack shownOnly(true, true);
  for (int64_t g = 0; g < 12; ++g) shownOnly.AddGroup(g, opt(shown[static_cast<size_t>(g)]));
  EXPECT_TRUE(shownOnly.TopFieldFirst(10));
}

// A splice from top first into a shot that only leans bottom first, at an
// early cut in group 4 (whose own fields, the cut frame's against the other
// shot, show top first): the frames after the cut take the order they lean
// to where the group after leans so too, or, where they lean to nothing,
// the order the group after shows or leans to; the frame before the cut
// keeps the old order; where nothing after the cut shows or leans, the
// group keeps it.
TEST(FieldOrderTrack, ASpliceIntoAShotThatOnlyLeansTakesItsOrderAtTheCut) {
  struct Case {
    int32_t cut;
    std::optional<bool> leanAfter;
    std::optional<bool> shown5, lean5;  // group 5's
    std::vector<int8_t> want;           // frames 20-29 (1: top first)
  };
  const std::vector<Case> cases = {
      {1, false, std::nullopt, false, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, std::nullopt, std::nullopt, false, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, std::nullopt, false, std::nullopt, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, std::nullopt, std::nullopt, std::nullopt, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cut at " + std::to_string(c.cut));
    FieldOrderTrack track(true, true);
    for (int64_t g = 0; g < 5; ++g) track.AddGroup(g, true);
    track.AddGroup(5, c.shown5, c.lean5);
    track.AddCut(4, c.cut, std::nullopt, c.leanAfter);
    for (int64_t g = 6; g < 8; ++g) track.AddGroup(g, std::nullopt, false);
    std::vector<int8_t> got;
    for (int64_t n = 20; n < 30; ++n) got.push_back(track.FrameTopFieldFirst(n) ? 1 : 0);
    EXPECT_EQ(got, c.want);
    // The shot goes on at its order once its groups lean together.
    EXPECT_FALSE(track.FrameTopFieldFirst(30));
  }
}

TEST(CutInGroup, IsTheGroupsFrameThatFollowsACut) {
  // The group's first frame is element 2 of the nine.
  for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(CutInGroup(Changes(2 + p), 2), std::optional<int32_t>(p)) << p;
  // A cut before the group or after it, or none.
  EXPECT_EQ(CutInGroup(Changes(1), 2), std::nullopt);
  EXPECT_EQ(CutInGroup(Changes(7), 2), std::nullopt);
  EXPECT_EQ(CutInGroup(Changes(-1), 2), std::nullopt);
  // At the clip's start (no frames before the group); the clip's first
  // frame, with no frame before it, does not follow a cut.
  std::vector<FieldChange> start = Changes(3);
  start.erase(start.begin(), start.begin() + 2);
  EXPECT_EQ(CutInGroup(start, 0), std::optional<int32_t>(1));
  start[0] = FieldChange{};
  start[1] = FieldChange{};
  EXPECT_EQ(CutInGroup(start, 0), std::nullopt);
  // Everything moving far all over (nothing stands out): no cut.
  EXPECT_EQ(CutInGroup(std::vector<FieldChange>(9, FieldChange{true, 990, 990, 1000, 950, 950}), 2), std::nullopt);
}

// Top first up to a cut in group 4, bottom first after it (or, where
// `spliced` is false, top first after it too); what the frames after the
// cut show, and what group 4's own fields show.
struct CutCase {
  int32_t cut;
  bool spliced;
  std::optional<bool> shownAfter;
  std::optional<bool> groupShown;
  std::vector<int8_t> want;  // the orders of group 4's frames (1: top first)
};

TEST(FieldOrderTrack, GivesEachSideOfASpliceInsideAGroupItsShotsOrder) {
  const std::vector<CutCase> cases = {
      // A cut at the group's first frame: the whole group is the new shot's,
      // whatever the cut frame's fields made the group show.
      {0, true, false, true, {0, 0, 0, 0, 0}},
      {0, true, false, std::nullopt, {0, 0, 0, 0, 0}},
      // Early in the group: the group takes the new order, the frames before
      // the cut the group before's.
      {1, true, false, true, {1, 0, 0, 0, 0}},
      {2, true, false, std::nullopt, {1, 1, 0, 0, 0}},
      // Late in the group: the group keeps the old order, the frames after
      // the cut take the group after's.
      {3, true, std::nullopt, true, {1, 1, 1, 0, 0}},
      {4, true, true, true, {1, 1, 1, 1, 0}},
      // The frames after an early cut show and lean nothing: they take the
      // order the group after shows.
      {2, true, std::nullopt, std::nullopt, {1, 1, 0, 0, 0}},
      // A cut between shots of one order changes nothing.
      {1, false, true, std::nullopt, {1, 1, 1, 1, 1}},
      {3, false, true, false, {1, 1, 1, 1, 1}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE("cut at " + std::to_string(c.cut) + (c.spliced ? ", spliced" : ", one order"));
    FieldOrderTrack track(true, true);
    const auto shownOf = [&](int64_t g) {
      if (g == 4) return c.groupShown;
      return std::optional<bool>(g < 4 || !c.spliced);
    };
    for (int64_t g = 0; g < 8; ++g) {
      track.AddGroup(g, shownOf(g));
      if (g == 5) track.AddCut(4, c.cut, c.shownAfter, std::nullopt);
    }
    std::vector<int8_t> got;
    for (int64_t n = 20; n < 25; ++n) got.push_back(track.FrameTopFieldFirst(n) ? 1 : 0);
    EXPECT_EQ(got, c.want);
    // The groups around keep their shots' orders.
    for (int64_t n = 15; n < 20; ++n) EXPECT_TRUE(track.FrameTopFieldFirst(n)) << n;
    for (int64_t n = 25; n < 30; ++n) EXPECT_EQ(track.FrameTopFieldFirst(n), !c.spliced) << n;
  }
  // An order not followed: every frame the clip's.
  FieldOrderTrack fixed(true, false);
  for (int64_t g = 0; g < 8; ++g) fixed.AddGroup(g, g < 4);
  fixed.AddCut(4, 1, false, std::nullopt);
  for (int64_t n = 0; n < 40; ++n) EXPECT_TRUE(fixed.FrameTopFieldFirst(n)) << n;
}

}  // namespace
