// What the command finds out about the content from its first frames: the
// field order from the fields shown twice, and the threshold from the frame
// size, raised where the counts reach their cap and a higher one shows the
// cadence plainer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command/cadence/content.h"

namespace {

TEST(FieldOrder, FoundFromTheFieldsShownTwiceWhereNothingMoves) {
  // The first frames of a still noisy film, the top field first: the top
  // field repeats at frames 1, 6, 11, .. and the bottom one two frames later.
  // Read at the other order, no phase has both its repeats where they are.
  std::vector<FrameCounts> topView;
  std::vector<FrameCounts> bottomView;
  for (int64_t f = 0; f < PREFLIGHT_FRAMES; ++f) {
    const int32_t top = f % 5 == 1 ? 0 : 450;
    const int32_t bottom = f % 5 == 3 ? 0 : 450;
    topView.push_back({0, 0, bottom, top, 1000});
    bottomView.push_back({0, 0, top, bottom, 1000});
  }
  for (const bool topFirst : {true, false}) {
    const MeasuredFieldOrder order = topFirst ? ChooseFieldOrder(topView, bottomView, false)
                                              : ChooseFieldOrder(bottomView, topView, true);
    EXPECT_TRUE(order.measured);
    EXPECT_EQ(order.topFieldFirst, topFirst);
  }
  // Without the field measure the counts alone cannot tell: the header holds.
  const std::vector<FrameCounts> blind(PREFLIGHT_FRAMES, FrameCounts{});
  EXPECT_FALSE(ChooseFieldOrder(blind, blind, false).measured);
  EXPECT_FALSE(ChooseFieldOrder(blind, blind, false).topFieldFirst);
}

TEST(FieldOrder, TheCadenceOverrulesTheStreamOnlyWherePlainlyPlainer) {
  // Confidences as clips of the accuracy bench give them.
  struct Case {
    double top, bottom;
    std::optional<bool> stream;
    bool topFirst, measured;
  };
  const Case cases[] = {
      {0.79, 0.01, std::nullopt, true, true},  // film that moves, no order stated
      {0.07, 0.79, true, false, true},         // film that moves, a stream that says otherwise
      {0.87, 0.21, false, true, true},         // a header that lies
      {0.25, 0.44, false, false, true},        // coded film, the stream agreeing
      {0.58, 0.33, std::nullopt, true, true},  // plainer by half again: decides where nothing is stated
      {0.33, 0.58, true, true, false},         // a still coded shot read at both orders: the stream's
      {0.60, 0.64, false, false, false},       // a tie: the stream's
      {0.00, 0.00, std::nullopt, true, false}, // nothing moves, nothing stated: top first
  };
  for (const Case& c : cases) {
    const MeasuredFieldOrder order = FieldOrderFromConfidence(c.top, c.bottom, c.stream);
    EXPECT_EQ(order.topFieldFirst, c.topFirst) << c.top << " / " << c.bottom;
    EXPECT_EQ(order.measured, c.measured) << c.top << " / " << c.bottom;
  }
}

TEST(Threshold, FromTheFrameSize) {
  EXPECT_EQ(ThresholdForSize(720, 480, 16), 64);
  EXPECT_EQ(ThresholdForSize(720, 576, 16), 64);
  EXPECT_EQ(ThresholdForSize(1920, 1080, 16), 128);
  EXPECT_EQ(ThresholdForSize(3840, 2160, 16), 256);
  EXPECT_EQ(MeasuredLanes(720, 480, 16), 4 * 516 * 222);
  std::vector<FrameCounts> counts(16, FrameCounts{100, 200});
  EXPECT_FALSE(CountsSaturate(counts));
  counts[0] = {4095, 4095};
  counts[1] = {4000, 12};
  EXPECT_FALSE(CountsSaturate(counts));  // two in sixteen
  counts[2] = {4095, 4095};
  EXPECT_TRUE(CountsSaturate(counts));
}

// The first frames' counts: a 3:2 cadence of `phase` in the measured
// verdicts (striped at its two positions), progressive video's (striped
// here and there), or every count at the cap; with the field measure showing
// the cadence's repeats (`fields`) or moving alike in every field.
std::vector<FrameCounts> FirstFrames(const char* kind, int32_t phase, bool fields) {
  std::vector<FrameCounts> counts;
  for (int32_t f = 0; f < PREFLIGHT_FRAMES; ++f) {
    const int32_t p = f % GROUP_FRAMES;
    FrameCounts c{3000, 1000};
    if (std::string(kind) == "film" && CadenceStriped(phase, p)) c = {1000, 3000};
    if (std::string(kind) == "video" && f % 7 == 3) c = {1000, 3000};
    if (std::string(kind) == "capped") c = {COUNT_CAP, COUNT_CAP};
    // Under `phase` the other field of position phase + 1 and the measured
    // field of position phase + 3 are the ones shown twice.
    const bool otherStill = fields && p == (phase + 1) % 5, measuredStill = fields && p == (phase + 3) % 5;
    c.measuredMoved = f == 0 ? -1 : measuredStill ? 0 : 600;
    c.otherMoved = f == 0 ? -1 : otherStill ? 0 : 600;
    c.fieldSamples = 1000;
    counts.push_back(c);
  }
  return counts;
}

TEST(Threshold, VerdictsShowTheCadenceOfFilmOnly) {
  for (const bool plainly : {false, true}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      EXPECT_EQ(VerdictsShowCadence(FirstFrames("film", phase, false), plainly), 1.0) << phase;
    }
    EXPECT_LT(VerdictsShowCadence(FirstFrames("video", 0, false), plainly), VERDICTS_PLAIN);
    EXPECT_EQ(VerdictsShowCadence(FirstFrames("capped", 0, false), plainly), 0.0);
    // Every frame striped fits every cadence's striped frames, and shows none.
    EXPECT_EQ(VerdictsShowCadence(std::vector<FrameCounts>(PREFLIGHT_FRAMES, FrameCounts{1000, 3000}), plainly), 0.0);
  }
  // Striped, but not plainly: the filter's own verdicts follow it, a stretch
  // the tracked run sees no cadence in does not.
  std::vector<FrameCounts> close = FirstFrames("film", 1, false);
  for (FrameCounts& c : close) c = c.prevFit > c.selfFit ? FrameCounts{2000, 3000} : FrameCounts{3000, 2000};
  EXPECT_EQ(VerdictsShowCadence(close, false), 1.0);
  EXPECT_EQ(VerdictsShowCadence(close, true), 0.0);
}

// The ladder climbs from counts at the cap to the first rung whose verdicts
// show the cadence plainly, on through rungs that show it less plainly
// (striped, not plainly: the tracked run needs it plain); it stops where
// the first frames are video (no cadence higher up either) and where the
// size's rung shows it as plainly already. Where the run follows the field
// measure and that shows the cadence plainly, it does not climb at all.
TEST(Threshold, ClimbsOnlyWhereTheCadenceGetsPlainer) {
  const std::vector<FrameCounts> capped = FirstFrames("capped", 2, false);
  const std::vector<FrameCounts> film = FirstFrames("film", 2, false);
  std::vector<FrameCounts> close = film;
  for (FrameCounts& c : close) c = c.prevFit > c.selfFit ? FrameCounts{2000, 3000} : FrameCounts{3000, 2000};
  struct Case {
    const char* name;
    const std::vector<FrameCounts>& lower;
    std::vector<FrameCounts> higher;
    bool fieldsFollowed;
    Climb climb;
  };
  const Case cases[] = {
      {"grainy film", capped, film, true, Climb::TAKE},
      {"grainy film, filter", capped, film, false, Climb::TAKE},
      {"grainy film, not plainly yet", capped, close, true, Climb::ON},
      {"grainy film, not plainly yet, filter", capped, close, false, Climb::TAKE},
      {"grainy video", capped, FirstFrames("video", 2, false), true, Climb::STOP},
      {"still capped", capped, capped, true, Climb::STOP},
      {"plain already", film, film, true, Climb::STOP},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClimbTo(c.lower, c.higher, c.fieldsFollowed), c.climb) << c.name;
  }
  EXPECT_TRUE(FieldsShowCadence(FirstFrames("capped", 2, true)));
  EXPECT_FALSE(FieldsShowCadence(capped));
  EXPECT_FALSE(FieldsShowCadence(FirstFrames("video", 2, false)));
}

}  // namespace
