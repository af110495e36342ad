// Progressive frames in groups of video: which frames show one moment in both
// fields (from the filter's counts and the field measure), and end to end,
// a grainy 30p insert between two films, every frame of it out whole at 24,
// 30 and vfr.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "command/cadence/progressive_frames.h"
#include "tests/support/command_fixtures.h"

namespace {

// {selfFit, prevFit, measuredMoved, otherMoved, fieldSamples[, measuredMovedFar, otherMovedFar]}:
// the measured field is the later one, the other the first.
constexpr FrameCounts kGrain{250, 262, 800, 790, 1000};  // grain alone: the counts a toss, both fields moving
constexpr FrameCounts kFirstStill{240, 255, 800, 90, 1000};  // film: the first field shown twice
constexpr FrameCounts kSecondStill{250, 240, 60, 790, 1000};  // film: the later field shown twice
constexpr FrameCounts kWoven{40, 400, 800, 800, 1000};  // plainly striped
constexpr FrameCounts kUnmeasured{250, 262, -1, -1, 0};

FrameCounts SecondStillOf(FrameCounts c) { return {c.selfFit, c.prevFit, c.otherMoved / 10, c.otherMoved, 1000}; }

// Frame 1 of three frames: the one before, the one asked about, the one after.
bool OneMomentAmid(FrameCounts before, FrameCounts own, FrameCounts after) {
  const std::vector<FrameCounts> frames{before, own, after};
  return OneMoment(CountsWindow{frames, 0, 3}, 1);
}

TEST(ProgressiveFrames, OneMomentFromTheFieldsAndTheCounts) {
  struct Case {
    const char* what;
    FrameCounts before, own, after;
    bool oneMoment;
  };
  const FrameCounts secondStill = SecondStillOf(kGrain);
  const Case cases[] = {
      {"grain: the measured verdict a toss", kGrain, kGrain, kGrain, true},
      {"grain, one field moving less by coding noise", kGrain, {250, 262, 800, 600, 1000}, kGrain, true},
      {"grain of a small frame: the counts within a half", kGrain, {39, 60, 800, 790, 1000}, kGrain, true},
      {"film woven across two frames, little moving", kGrain, {8, 39, 800, 790, 1000}, kGrain, false},
      {"the field shown twice stirred by coding noise", kGrain, {26, 40, 1693, 1100, 10800}, kGrain, false},
      {"nothing moves at all", {0, 0, 0, 0, 1000}, {0, 0, 0, 0, 1000}, {0, 0, 0, 0, 1000}, true},
      {"plainly striped counts", kGrain, kWoven, kGrain, false},
      {"its own first field shown twice", kGrain, kFirstStill, kGrain, false},
      {"the frame before's first field shown twice", kFirstStill, kGrain, kGrain, false},
      {"the frame after's later field shown twice", kGrain, kGrain, secondStill, false},
      {"its own later field shown twice (a whole film frame)", kGrain, kSecondStill, kGrain, true},
      {"the first field still by the far samples only", kGrain, {250, 262, 800, 700, 1000, 38, 1}, kGrain, false},
      {"far samples too few to tell", kGrain, {250, 262, 800, 700, 1000, 1, 0}, kGrain, true},
      {"not measured", kGrain, kUnmeasured, kGrain, false},
      {"the neighbours not measured", kUnmeasured, kGrain, kUnmeasured, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OneMomentAmid(c.before, c.own, c.after), c.oneMoment) << c.what;
  }
  // The clip's first and last frames: nothing lies beyond them.
  const std::vector<FrameCounts> two{kGrain, kGrain};
  EXPECT_TRUE(OneMoment(CountsWindow{two, 0, 2}, 0));
  EXPECT_TRUE(OneMoment(CountsWindow{two, 0, 2}, 1));
  EXPECT_EQ(StillFieldOf(kFirstStill), StillField::FIRST);
  EXPECT_EQ(StillFieldOf(kSecondStill), StillField::SECOND);
  EXPECT_EQ(StillFieldOf({0, 0, 20, 0, 1000}), StillField::NONE);  // the other moved by noise only
}

TEST(ProgressiveFrames, VideoBesideFilmOnlyWhereNoFieldStandsNear) {
  const auto beside = [](std::vector<FrameCounts> frames) { return VideoBesideFilm(CountsWindow{frames, 0, 5}, 2); };
  EXPECT_TRUE(beside({kGrain, kGrain, kGrain, kGrain, kGrain}));
  // Film two frames away shows its field shown twice; under coding noise
  // that field moves half as much as the other (x264 over a hold).
  EXPECT_FALSE(beside({kFirstStill, kGrain, kGrain, kGrain, kGrain}));
  EXPECT_FALSE(beside({kGrain, kGrain, kGrain, kGrain, SecondStillOf(kGrain)}));
  EXPECT_FALSE(beside({{0, 0, 1700, 1100, 10800}, kGrain, kGrain, kGrain, kGrain}));
  // Film held still: the filter sees nothing move, the cadence holds.
  const FrameCounts hold{0, 0, 1030, 800, 1000};
  EXPECT_FALSE(beside({hold, hold, hold, hold, hold}));
  // Fields that do not move beyond noise.
  const FrameCounts calm{250, 262, 20, 25, 1000};
  EXPECT_FALSE(beside({calm, calm, calm, calm, calm}));
  EXPECT_FALSE(beside({kGrain, kGrain, kWoven, kGrain, kGrain}));
}

// A picture of the film with grain of its own in every frame (luma only),
// so that the filter's counts of each frame are made by the grain.
std::vector<uint8_t> WithGrain(std::vector<uint8_t> picture, int32_t lumaBytes, std::mt19937& random) {
  std::uniform_int_distribution<int32_t> grain(-40, 40);
  for (int32_t i = 0; i < lumaBytes; ++i) picture[i] = static_cast<uint8_t>(std::clamp(picture[i] + grain(random), 0, 255));
  return picture;
}

// Film, then a 30p insert that hardly moves under heavy grain, then film:
// every frame of it kept comes out as it is.
TEST(ProgressiveFrames, AGrainyInsertComesOutWholeAtEveryRate) {
  constexpr int32_t kWidth = 96, kHeight = 64;
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 120, true, 0);
  std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.begin() + 50);
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> insert;
  for (int32_t k = 0; k < 40; ++k) insert.push_back(WithGrain(clip.film[60 + k / 8], kWidth * kHeight, random));
  input.insert(input.end(), insert.begin(), insert.end());
  input.insert(input.end(), clip.video.begin() + 100, clip.video.begin() + 150);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", input));
  for (const std::string rate : {"30", "vfr", "24"}) {
    SCOPED_TRACE("--rate " + rate);
    const CommandRun run =
        RunCadenzo({"-q", "--rate", rate, (folder / "in.y4m").string(), (folder / "out.y4m").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<uint8_t>> out = ReadY4m(folder / "out.y4m", clip.frameBytes).frames;
    int32_t whole = 0;
    for (const std::vector<uint8_t>& frame : insert) whole += std::count(out.begin(), out.end(), frame) == 1 ? 1 : 0;
    // At 24 a frame in five is dropped; at vfr a frame of video that the
    // film's cadence takes for its redundant one beside each edit.
    EXPECT_GE(whole, rate == "24" ? 32 : rate == "vfr" ? 38 : 40);
  }
}

}  // namespace
