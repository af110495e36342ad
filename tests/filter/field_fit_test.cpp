// The field-fit measure's geometry and the lane examples that pin its formula.
#include <gtest/gtest.h>

#include "analysis/measure_field_fit.h"
#include "analysis/frame_cache.h"
#include "tests/support/pass_context_scope.h"
#include "tests/support/sample_frames.h"

namespace {

struct PlanCase {
  int32_t width, height, range, fieldOrder;
  int32_t margin, groups, firstRow, rows;
};

TEST(FieldFitPlan, MarginGroupsAndCentreRows) {
  const PlanCase cases[] = {
      // 720 x 480, Range 16: columns 16..703 in 516 groups, centre rows 17..459 or 18..460.
      {720, 480, 16, 1, 16, 516, 17, 222},
      {720, 480, 16, 0, 16, 516, 18, 222},
      // Range 17: the margin is odd, the centre rows keep their parity.
      {720, 480, 17, 1, 17, 515, 17, 221},
      {720, 480, 17, 0, 17, 515, 18, 221},
      // Too small for the margin test: m = min(w, h) / 2 - 16, never below 0.
      {40, 40, 16, 1, 4, 24, 5, 14},
      {30, 200, 16, 1, 0, 23, 1, 98},
      // Range 0 measures from the first row of the field.
      {32, 32, 0, 1, 0, 24, 1, 14},
      {32, 32, 0, 0, 0, 24, 2, 14},
      // A negative range reads as 0.
      {32, 32, -5, 1, 0, 24, 1, 14},
      // Height 4 or less measures no row.
      {100, 4, 16, 1, 0, 75, 1, 0},
  };
  for (const PlanCase& c : cases) {
    const FieldFitPlan plan = PlanFieldFit(c.width, c.height, 64, c.range, c.fieldOrder);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " range " << c.range << " order "
                                    << c.fieldOrder);
    EXPECT_EQ(plan.margin, c.margin);
    EXPECT_EQ(plan.groups, c.groups);
    EXPECT_EQ(plan.firstRow, c.firstRow);
    EXPECT_EQ(plan.rows, c.rows);
    EXPECT_EQ(plan.k, 96);
  }
}

TEST(FieldFitPlan, ThresholdLaneHeldToSixteenBits) {
  EXPECT_EQ(PlanFieldFit(64, 64, 64, 16, 1).k, 96);
  EXPECT_EQ(PlanFieldFit(64, 64, -32, 16, 1).k, 0);
  EXPECT_EQ(PlanFieldFit(64, 64, 32735, 16, 1).k, 32767);
  EXPECT_EQ(PlanFieldFit(64, 64, 40000, 16, 1).k, 32767);
  EXPECT_EQ(PlanFieldFit(64, 64, -40000, 16, 1).k, -32768);
}

TEST(FieldFitScore, PackClampsEachCountTo4095) {
  EXPECT_EQ(PackFieldFit({5, 7}), 5 | (7 << 12));
  EXPECT_EQ(PackFieldFit({4095, 4096}), 4095 | (4095 << 12));
  EXPECT_EQ(PackFieldFit({100000, 0}), 4095);
  // Two counts that both reach 4095 compare equal: not striped.
  EXPECT_FALSE(ScoreIsStriped(PackFieldFit({5000, 9000})));
  EXPECT_TRUE(ScoreIsStriped(PackFieldFit({3, 4})));
  EXPECT_FALSE(ScoreIsStriped(0));
}

// A frame of one centre row (height 5, fieldOrder 1: rows 0..2 read), three
// samples wide, so every lane can be set by hand.
class FieldFitOneRow : public testing::Test {
 protected:
  FieldFitOneRow() : cur(4, 5), prev(4, 5), context(4 + 8) {}
  int32_t Measure() {
    return MeasureFieldFit(reinterpret_cast<const YcPixel*>(cur.Origin()),
                           reinterpret_cast<const YcPixel*>(prev.Origin()), 4, 5, 64, 16, 1);
  }
  SampleFrame cur, prev;
  PassContextScope context;
};

TEST_F(FieldFitOneRow, MovingSampleThatFitsThePreviousField) {
  // c = 800, q = 0, u = d = 0: a = 0, t = 800 / 4 - 96 = 104. A miss for
  // selfFit (800 > 104), a hit for prevFit (0 <= 104), in every lane.
  for (int x = 0; x < 12; ++x) cur.Row(1)[x] = 800;
  const int32_t score = Measure();
  EXPECT_EQ(SelfFitOf(score), 0);
  EXPECT_EQ(PrevFitOf(score), 12);
  EXPECT_TRUE(ScoreIsStriped(score));
}

TEST_F(FieldFitOneRow, StillSamplesCountInNeither) {
  // The previous frame is the same picture: t = -K everywhere, every lane misses.
  for (int row = 0; row < 5; ++row) {
    for (int x = 0; x < 12; ++x) cur.Row(row)[x] = prev.Row(row)[x] = static_cast<int16_t>(x * 700 - row * 300);
  }
  EXPECT_EQ(Measure(), 0);
}

TEST_F(FieldFitOneRow, OnlyTheMeasuredRowsAreRead) {
  // Rows 0..2 of cur and row 1 of prev are read; whatever lies elsewhere,
  // the room around the frame and the samples past the last group included,
  // leaves the score alone.
  for (int x = 0; x < 12; ++x) {
    cur.Row(1)[x] = static_cast<int16_t>(400 + 50 * x);
    prev.Row(1)[x] = static_cast<int16_t>(-300 * (x % 3));
    cur.Row(0)[x] = static_cast<int16_t>(20 * x);
    cur.Row(2)[x] = static_cast<int16_t>(-15 * x);
  }
  const int32_t expected = Measure();
  for (int row : {-2, -1, 3, 4, 5}) {
    for (int x = -3; x < 18; ++x) cur.Row(row)[x] = prev.Row(row)[x] = 32767;
  }
  for (int row : {0, 2}) {
    for (int x = 0; x < 18; ++x) prev.Row(row)[x] = -32768;
  }
  for (int row = 0; row < 3; ++row) {
    for (int x = 12; x < 18; ++x) cur.Row(row)[x] = prev.Row(row)[x] = -32768;
  }
  EXPECT_EQ(Measure(), expected);
}

}  // namespace
