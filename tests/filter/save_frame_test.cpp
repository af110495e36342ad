// The keep-or-drop answer: the fixed patterns, the cadence's costs and phase
// choice, and the window of frames that a group has analysed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "editor/editor.h"
#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "rebuild/pass_context.h"
#include "selection/cadence.h"
#include "tests/support/clip_fixtures.h"

namespace {

int32_t Score(int32_t selfFit, int32_t prevFit) { return selfFit | (prevFit << 12); }

TEST(Cadence, CostsFollowTheTableOfEachPhase) {
  // Random counts against the costs written out term by term.
  uint32_t state = 17;
  for (int trial = 0; trial < 200; ++trial) {
    CadenceWindow w;
    std::array<int32_t, 9> s{}, p{};
    for (int i = 0; i < 9; ++i) {
      state = state * 1664525u + 1013904223u;
      s[i] = (state >> 8) % 4096;
      p[i] = (state >> 20) % 4096;
      w[i] = Score(s[i], p[i]);
    }
    auto S = [&](int k) { return s[k + 2]; };
    auto P = [&](int k) { return p[k + 2]; };
    const int32_t h = (S(2) + P(2)) >> 1;
    const std::array<int32_t, 5> expected = {
        S(-2) + P(-2) + P(-1) + P(0) + S(1) + S(2) + S(3) + P(3) + P(4) + P(5) + S(6),
        S(-2) + S(-1) + P(-1) + P(0) + P(1) + S(2) + S(3) + S(4) + P(4) + P(5) + P(6),
        S(-2) + S(-1) + S(0) + P(0) + P(1) + P(2) + S(3) + S(4) + S(5) + P(5) + P(6),
        P(-2) + S(-1) + S(0) + S(1) + P(1) + P(2) + P(3) + S(4) + S(5) + S(6) + P(6),
        P(-1) + S(0) + S(1) + S(2) + P(2) + h + P(3) + P(4) + S(5) + S(6)};
    ASSERT_EQ(CadenceCosts(w), expected) << "trial " << trial;
  }
}

TEST(Cadence, PhaseTwoExample) {
  // Frames g+1, g+2, g+6 striped; g-2, g-1, g+3, g+4 whole; g and g+5 still.
  const CadenceWindow w = {Score(0, 60), Score(0, 60), 0,           Score(60, 0), Score(60, 0),
                           Score(0, 60), Score(0, 60), 0,           Score(60, 0)};
  EXPECT_EQ(CadenceCosts(w), (std::array<int32_t, 5>{420, 180, 0, 240, 390}));
  EXPECT_EQ(ChooseCadencePhase(w), 2);
}

TEST(Cadence, TiesGoToTheLowerPhase) {
  EXPECT_EQ(ChooseCadencePhase(CadenceWindow{}), 0);
  // Frame -2's selfFit counts in phases 0, 1 and 2: phases 3 and 4 tie at 0.
  CadenceWindow w{};
  w[0] = Score(5, 0);
  EXPECT_EQ(CadenceCosts(w), (std::array<int32_t, 5>{5, 5, 5, 0, 0}));
  EXPECT_EQ(ChooseCadencePhase(w), 3);
}

TEST(Cadence, PositionIsTheNonNegativeRemainder) {
  EXPECT_EQ(SavePosition(-1, 5), 4);
  EXPECT_EQ(SavePosition(-1, 3), 2);
  EXPECT_EQ(SavePosition(-1, 2), 1);
  EXPECT_EQ(SavePosition(-10, 5), 0);
  EXPECT_EQ(SavePosition(7, 5), 2);
  EXPECT_EQ(SavePosition(INT32_MIN, 5), 2);
}

// The editor with a small clip and every frame's score set by hand, so the
// cadence works on known counts and measures nothing itself.
class SaveFrame : public testing::Test {
 protected:
  SaveFrame()
      : clip(32, 8, std::vector<std::vector<YcPixel>>(12, std::vector<YcPixel>(32 * 8))),
        editor(GetFilterTable(), clip, {.maxFrames = 12, .checked = true}) {}
  void SetScores(const std::vector<int32_t>& scores) {
    for (size_t n = 0; n < scores.size(); ++n) {
      FrameScores[n] = scores[n];
      FrameFlags[n] = FLAG_ANALYSED;
    }
    editor.ClearCalls();
  }
  std::vector<int32_t> Answers(int32_t rate, int32_t firstIndex, int32_t count) {
    std::vector<int32_t> answers;
    for (int32_t i = firstIndex; i < firstIndex + count; ++i) answers.push_back(editor.IsSaveFrame(i, i, rate));
    return answers;
  }
  // Frames measured, in order, since the last ClearCalls.
  std::vector<int32_t> Measured() const {
    std::vector<int32_t> frames;
    for (const ServiceCall& call : editor.Calls()) {
      if (call.kind == ServiceCall::GET_SOURCE_FRAME && call.offset == -1) frames.push_back(call.frame);
    }
    return frames;
  }
  ClipSource clip;
  Editor editor;
};

TEST_F(SaveFrame, FixedPatternsAndRatesThatKeepEverything) {
  SetScores({});
  for (int32_t rate : {30, 25, 60, 0, -24, 23}) {
    EXPECT_EQ(Answers(rate, -1, 7), std::vector<int32_t>(7, 1)) << rate;
  }
  // saveIndex -1 is position 2 of three and 1 of two.
  EXPECT_EQ(Answers(20, -1, 7), (std::vector<int32_t>{0, 1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(Answers(15, -1, 7), (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(Answers(10, -1, 7), (std::vector<int32_t>{0, 1, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(editor.Calls().empty());
}

TEST_F(SaveFrame, FirstGroupAnalysesFramesZeroToSixAndReadsTheOnesBeforeAsZero) {
  // A still clip: every count is 0, phase 0 wins, position 0 is dropped.
  editor.ClearCalls();
  EXPECT_EQ(Answers(24, 0, 5), (std::vector<int32_t>{0, 1, 1, 1, 1}));
  EXPECT_EQ(Measured(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Answers(12, 0, 5), (std::vector<int32_t>{0, 1, 0, 1, 0}));
}

TEST_F(SaveFrame, PositionPastTheFrameStartsTheGroupAtTheFrame) {
  // saveIndex 3 with frame 1: p moves to 0 and the group starts at 1.
  editor.ClearCalls();
  EXPECT_EQ(editor.IsSaveFrame(3, 1, 24), 0);  // a still picture: phase 0, position 0 dropped
  EXPECT_EQ(Measured(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SaveFrame, PhaseTwoDropsPositionTwoAndKeepsThreeAndZeroAtTwelve) {
  // The phase-2 example with g = 5: frames 3..11.
  std::vector<int32_t> scores(12, 0);
  for (int32_t k : {1, 2, 6}) scores[5 + k] = Score(60, 0);
  for (int32_t k : {-2, -1, 3, 4}) scores[5 + k] = Score(0, 60);
  SetScores(scores);
  EXPECT_EQ(Answers(24, 5, 5), (std::vector<int32_t>{1, 1, 0, 1, 1}));
  EXPECT_EQ(Answers(12, 5, 5), (std::vector<int32_t>{1, 0, 0, 1, 0}));
  EXPECT_TRUE(Measured().empty());
}

TEST_F(SaveFrame, GroupAtTheLastFrameAnalysesSixFramesPastIt) {
  // maxFrames is 12: the window of frame 11 at position 0 reaches frame 17,
  // the spare entry after the five past the last frame.
  SetScores(std::vector<int32_t>(12, 0));
  FrameFlags[-1] = 0;
  const std::vector<uint8_t> before(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags + 12);
  EXPECT_EQ(editor.IsSaveFrame(10, 11, 24), 0);
  EXPECT_EQ(Measured(), (std::vector<int32_t>{12, 13, 14, 15, 16, 17}));
  for (int32_t n = 12; n <= 17; ++n) EXPECT_EQ(FrameFlags[n], FLAG_ANALYSED) << n;
  EXPECT_EQ(std::vector<uint8_t>(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags + 12), before);
  EXPECT_TRUE(editor.Violations().empty());
}

TEST_F(SaveFrame, FramesFarOutsideTheCacheAreMeasuredWithoutIt) {
  SetScores(std::vector<int32_t>(12, 0));
  const std::vector<uint8_t> before(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags + 12 + FRAME_TAIL_ENTRIES);
  for (auto [saveIndex, frame] : {std::pair{0, 1000}, {INT32_MAX, INT32_MAX}, {-7, -40}, {INT32_MIN, INT32_MIN}}) {
    const int32_t answer = editor.IsSaveFrame(saveIndex, frame, 24);
    EXPECT_TRUE(answer == 0 || answer == 1);
  }
  EXPECT_EQ(std::vector<uint8_t>(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags + 12 + FRAME_TAIL_ENTRIES), before);
}

}  // namespace
