// The pictures of a group's fields beside an edit: each kept once, from the
// frame that holds its last two fields or its one field, at its time; on
// steady 3:2 the cadence's own keeps; the repeated field found under coding
// noise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/cadence/cadence_tracker.h"
#include "command/cadence/field_pictures.h"

namespace {

// The pictures of a shot telecined 3:2 from `offset` film frames into the
// cycle, field by field in time order: 2, 3, 2, 3 fields a picture. A
// picture is numbered 1000 * shot + its frame.
std::vector<int32_t> Pulldown(int32_t shot, int32_t frames, int32_t offset) {
  std::vector<int32_t> fields;
  for (int32_t i = 0; i < frames; ++i) fields.insert(fields.end(), i % 2 == 0 ? 2 : 3, 1000 * shot + i);
  return std::vector<int32_t>(fields.begin() + 2 * offset, fields.end());
}

struct Look {
  double repeat;  // the share of a field shown again that moves (coding noise)
  double moved;   // and of a new picture's field
};

// The counts of each frame of a field sequence: each field against the one
// two before (moving `look.moved` of its samples, `look.repeat` where it is
// the same picture, nearly all and far at a cut), and the filter's counts
// high where the fields that pair show one picture.
std::vector<FrameCounts> CountsOf(const std::vector<int32_t>& fields, Look look) {
  constexpr int32_t kSamples = 1000;
  std::vector<FrameCounts> frames(fields.size() / 2);
  for (size_t n = 0; n < frames.size(); ++n) {
    FrameCounts& c = frames[n];
    const int32_t first = fields[2 * n];
    const int32_t second = fields[2 * n + 1];
    c.selfFit = first == second ? 600 : 0;
    if (n == 0) continue;
    const int32_t firstBefore = fields[2 * n - 2];
    const int32_t secondBefore = fields[2 * n - 1];
    c.prevFit = secondBefore == first ? 600 : 0;
    c.fieldSamples = kSamples;
    const auto moved = [&](int32_t now, int32_t before, bool far) {
      if (now / 1000 != before / 1000) return far ? 900 : 970;
      if (far) return 0;
      return static_cast<int32_t>((now == before ? look.repeat : look.moved) * kSamples);
    };
    c.otherMoved = moved(first, firstBefore, false);
    c.measuredMoved = moved(second, secondBefore, false);
    c.otherMovedFar = moved(first, firstBefore, true);
    c.measuredMovedFar = moved(second, secondBefore, true);
  }
  return frames;
}

std::string Text(const GroupPlan& plan) {
  std::string text;
  for (const FramePlan& frame : plan.frames) {
    text += "-WSFs"[static_cast<int>(frame.make)];
    text += std::to_string(frame.timeQuarters) + (frame.secondFieldToo ? "+ " : " ");
  }
  return text;
}

struct Case {
  std::string name;
  std::vector<int32_t> fields;
  int64_t group;
  // Each frame: - dropped, W whole, S striped, F first field, s second;
  // its quarters; + where its second field is a picture alone too.
  std::string plan;
  bool broken;
  bool clipEnd = false;
  bool film = true;  // two of the group's pictures show a field twice
};

// A cut: the first `kept` fields of shot 0, then shot 1 from its field `from`.
std::vector<int32_t> Cut(size_t kept, size_t from) {
  const std::vector<int32_t> a = Pulldown(0, 30, 0);
  const std::vector<int32_t> b = Pulldown(1, 30, 0);
  std::vector<int32_t> fields(a.begin(), a.begin() + static_cast<ptrdiff_t>(kept));
  fields.insert(fields.end(), b.begin() + static_cast<ptrdiff_t>(from), b.end());
  return fields;
}

// The first `count` fields of a shot telecined 3:2 (a clip that ends there).
std::vector<int32_t> FirstFields(size_t count) {
  const std::vector<int32_t> fields = Pulldown(0, 30, 0);
  return std::vector<int32_t>(fields.begin(), fields.begin() + static_cast<ptrdiff_t>(count));
}

class FieldPictures : public testing::TestWithParam<Case> {};

TEST_P(FieldPictures, KeepsEachPictureOnce) {
  const Case& c = GetParam();
  for (const Look look : {Look{0.0, 0.3}, Look{0.06, 0.3}}) {
    SCOPED_TRACE("repeated fields moving " + std::to_string(look.repeat));
    const std::vector<FrameCounts> frames = CountsOf(c.fields, look);
    const int64_t count = static_cast<int64_t>(frames.size());
    const GroupPlan plan = PlanGroupFields({frames, 0, count}, c.group, count);
    EXPECT_EQ(Text(plan), c.plan);
    EXPECT_EQ(plan.broken, c.broken);
    EXPECT_EQ(plan.clipEnd, c.clipEnd);
    EXPECT_EQ(plan.film, c.film);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, FieldPictures, testing::Values(
    // Steady 3:2: what 24 keeps, at the film's grid.
    Case{"steady", Pulldown(0, 40, 0), 4, "W0 -0 S-3 S-2 W-1 ", false},
    // The second shot starts at the third field of a picture: that field
    // alone, rebuilt from it, at the cut frame's own time.
    Case{"orphan_first_field", Cut(60, 4), 6, "F0 S-2 W-1 W0 -0 ", true},
    // The first shot ends on the first field of a picture of three, kept
    // from the frame of its first two so that the lone second field after
    // it has its frame; the second shot starts with a lone field too.
    Case{"orphan_second_field", Cut(46, 4), 4, "W0 W1 s2 F0 S-2 ", true},
    // The first shot ends on a picture of two fields that ends on a
    // frame's first field: that frame gives it, and its lone second field
    // after it as well.
    Case{"orphan_second_field_after_two", Cut(48, 4), 4, "W0 -0 S-3 S-2+ F0 ", true, false, false},
    // The clip ends so: its last picture has one field, the last frame's
    // second, as at a cut; a clip that ends a picture whole is steady.
    Case{"clip_end_one_field", FirstFields(48), 4, "W0 -0 S-3 S-2+ -0 ", true, true, false},
    Case{"clip_end_whole", FirstFields(50), 4, "W0 -0 S-3 S-2 W-1 ", false, true}),
    [](const testing::TestParamInfo<Case>& test) { return test.param.name; });
// clang-format on

// A clip that ends on a picture's third field, which coding noise stirs
// nearly as much as a new picture's: the picture ends whole, the last
// field no picture of its own (a lone field costs at the clip's end what it
// costs beside a cut).
TEST(FieldPictures, EndsWholeUnderCodingNoise) {
  const std::vector<FrameCounts> frames = CountsOf(FirstFields(50), Look{0.25, 0.3});
  const int64_t count = static_cast<int64_t>(frames.size());
  EXPECT_EQ(Text(PlanGroupFields({frames, 0, count}, 4, count)), "W0 -0 S-3 S-2 W-1 ");
}

// Where the filter sees no comb in any frame of the group (its counts
// nought, as on smooth motion or detail that coding noise blurs), the fields
// alone give the steady keeps, and the group says so; one frame whose counts
// tell is enough for it not to.
TEST(FieldPictures, SaysWhereTheCountsAreSilent) {
  std::vector<FrameCounts> frames = CountsOf(Pulldown(0, 40, 0), Look{0.06, 0.3});
  for (FrameCounts& c : frames) c.selfFit = c.prevFit = 0;
  const int64_t count = static_cast<int64_t>(frames.size());
  GroupPlan plan = PlanGroupFields({frames, 0, count}, 4, count);
  EXPECT_EQ(Text(plan), "W0 -0 S-3 S-2 W-1 ");
  EXPECT_TRUE(plan.countsSilent);
  frames[22].selfFit = SILENT_COUNTS + 1;
  plan = PlanGroupFields({frames, 0, count}, 4, count);
  EXPECT_FALSE(plan.countsSilent);
  EXPECT_TRUE(PlanGroupFields({frames, 0, count}, 5, count).countsSilent);
}

// A held shot under coding noise before a cut (the counts of an x264 clip,
// bottom field first, frames 130 to 156; the cut at 147): each picture
// before the cut has its repeated field stirred as much as the new fields
// around, which barely move, but for the one that stood beside its frame's
// other field (frame 144's first); both fields of frame 146 stand still.
// The pictures go on 3:2 up to the cut: 143's two fields and 144's first,
// 144's second and 145's first (145 woven with the frame before), 145's
// second and both of 146 (146 whole), none of them one field alone.
TEST(FieldPictures, KeepsAHeldShotsCadenceUpToACutUnderCodingNoise) {
  // clang-format off
  const std::vector<FrameCounts> frames{
      {0, 0, 1909, 2622, 10800, 0, 16}, {0, 0, 547, 633, 10800, 0, 0}, {0, 0, 2636, 2477, 10800, 0, 0},
      {0, 0, 2482, 2340, 10800, 0, 0}, {0, 166, 2968, 1769, 10800, 72, 1}, {0, 0, 2339, 3469, 10800, 1, 88},
      {0, 0, 860, 1130, 10800, 0, 0}, {0, 0, 2251, 2149, 10800, 0, 0}, {0, 0, 1486, 1431, 10800, 0, 0},
      {0, 11, 2009, 1014, 10800, 10, 0}, {0, 0, 2981, 3620, 10800, 0, 19}, {0, 0, 829, 848, 10800, 0, 0},
      {0, 0, 1133, 1023, 10800, 0, 0}, {0, 0, 1263, 1174, 10800, 0, 0}, {0, 22, 2241, 1196, 10800, 16, 0},
      {0, 0, 2627, 3304, 10800, 0, 20}, {0, 0, 590, 634, 10800, 0, 0},
      {4095, 6, 10780, 10776, 10800, 10629, 10636}, {720, 26, 5922, 5860, 10800, 402, 404},
      {2911, 31, 6957, 7048, 10800, 985, 990}, {27, 1806, 6358, 420, 10800, 746, 0},
      {69, 60, 4607, 6914, 10800, 195, 794}, {0, 0, 1991, 3183, 10800, 0, 157},
      {378, 41, 4896, 4969, 10800, 357, 352}, {1437, 45, 5522, 5694, 10800, 607, 610},
      {40, 2573, 6438, 2662, 10800, 946, 0}, {63, 56, 4549, 6740, 10800, 161, 943}};
  // clang-format on
  const GroupPlan plan = PlanGroupFields({frames, 130, 1000}, 29, 157);
  EXPECT_EQ(Text(plan), "S-2 W-1 W0 W0 -0 ");
  EXPECT_TRUE(plan.cut);
}

// A plan of steady 3:2 keeps the frames of one phase of the cadence and
// of no other; the same film a picture further into the cycle, of another.
TEST(FieldPictures, TellsAPlanAtAnotherPhaseThanTheCadence) {
  const auto samePhases = [](int32_t offset) {
    const std::vector<FrameCounts> frames = CountsOf(Pulldown(0, 40, offset), Look{0.06, 0.3});
    const int64_t count = static_cast<int64_t>(frames.size());
    const GroupPlan plan = PlanGroupFields({frames, 0, count}, 4, count);
    std::vector<int32_t> phases;
    for (int32_t phase = 0; phase < GROUP_FRAMES; ++phase) {
      if (!PlanKeepsOtherFrames(plan, ForcedDecision(phase), 4, count)) phases.push_back(phase);
    }
    return phases;
  };
  const std::vector<int32_t> first = samePhases(0);
  const std::vector<int32_t> later = samePhases(1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(first[0], later[0]);
}

// A hold without noise after a cut (the counts of a lossless clip, bottom
// field first, frames 135 to 169; the cut at 150): each picture is held
// over four film frames, ten fields, and only the frames that begin a new
// picture with their first field move (153, 158, 163, 168), both fields
// alike. The fields that moved among still ones begin the pictures, so the
// chain goes on 3:2 between them: the group after the cut keeps four frames
// of its five, one of each picture's film frames (158 dropped, 159 woven
// with the frame before), and is a hold; film in motion and a 30p shot are
// not.
TEST(FieldPictures, ReadsAHoldWithoutNoiseFromThePicturesThatMove) {
  // clang-format off
  const std::vector<FrameCounts> frames{
      {899, 41, 4785, 4805, 10800, 616, 581}, {313, 53, 3538, 3597, 10800, 353, 350}, {52, 341, 4086, 0, 10800, 457, 0},
      {61, 1028, 4626, 4134, 10800, 543, 469}, {0, 0, 0, 4617, 10800, 0, 549}, {297, 45, 3528, 3564, 10800, 350, 356},
      {3982, 45, 6795, 6816, 10800, 1084, 1143}, {49, 165, 2194, 0, 10800, 192, 0}, {47, 342, 3542, 2239, 10800, 361, 194},
      {0, 0, 0, 3600, 10800, 0, 329}, {906, 30, 4509, 4471, 10800, 526, 489}, {937, 40, 4622, 4525, 10800, 540, 526},
      {44, 582, 3565, 0, 10800, 404, 0}, {31, 135, 2052, 3526, 10800, 140, 376}, {0, 0, 0, 2041, 10800, 0, 140},
      {4095, 0, 10795, 10798, 10800, 10776, 10776}, {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0},
      {99, 0, 676, 673, 10800, 27, 21}, {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0},
      {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0}, {88, 1, 1005, 1043, 10800, 32, 32},
      {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0},
      {0, 0, 0, 0, 10800, 0, 0}, {101, 0, 704, 694, 10800, 25, 27}, {0, 0, 0, 0, 10800, 0, 0},
      {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0}, {0, 0, 0, 0, 10800, 0, 0},
      {95, 0, 682, 693, 10800, 27, 27}, {0, 0, 0, 0, 10800, 0, 0}};
  // clang-format on
  const GroupPlan plan = PlanGroupFields({frames, 135, 1000}, 31, 167);
  EXPECT_EQ(Text(plan), "S-2 W-1 W0 -0 S-3 ");
  EXPECT_TRUE(plan.heldStill);
  EXPECT_FALSE(PlanGroupFields({frames, 135, 1000}, 28, 167).heldStill);
  const std::vector<FrameCounts> shot(20, FrameCounts{900, 0, 5000, 5000, 10800, 600, 600});
  EXPECT_FALSE(PlanGroupFields({shot, 0, 20}, 2, 20).heldStill);
}

}  // namespace
