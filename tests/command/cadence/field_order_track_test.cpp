// The field order a group's fields show, and the order followed from group
// to group: a splice, a cut whose fields show the other order, a stretch
// that shows nothing.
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

}  // namespace
