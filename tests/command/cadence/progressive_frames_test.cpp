// Progressive frames in groups of video: which frames show one moment in both
// fields (from the filter's counts and the field measure), and end to end,
// a 30p insert that hardly moves (grainy, or held) between two films, every
// frame of it out whole at 24, 30 and vfr, grainy 30p cut in inside a film
// group never woven at 24, and the frame after interlaced video rebuilt from
// its own fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "command/cadence/progressive_frames.h"
#include "tests/support/command_fixtures.h"
#include "tests/support/material_clip.h"

namespace {

// {selfFit, prevFit, measuredMoved, otherMoved, fieldSamples[, measuredMovedFar, otherMovedFar]}:
// the measured field is the later one, the other the first.
constexpr FrameCounts kGrain{250, 262, 800, 790, 1000};  // grain alone: the counts a toss, both fields moving
constexpr FrameCounts kFirstStill{240, 255, 800, 90, 1000};  // film: the first field shown twice
constexpr FrameCounts kSecondStill{250, 240, 60, 790, 1000};  // film: the later field shown twice
constexpr FrameCounts kWoven{40, 400, 800, 800, 1000};  // plainly striped
constexpr FrameCounts kUnmeasured{250, 262, -1, -1, 0};

// A cadence that calls frame 2 of a group striped (with frame 3).
constexpr int32_t kStripedAtTwo = 1;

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
  const auto beside = [](std::vector<FrameCounts> frames) { return VideoBesideFilm(CountsWindow{frames, 0, 5}, 2, kStripedAtTwo); };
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

TEST(ProgressiveFrames, FieldsChangeAlikeOnlyWhereNoFieldIsRepeatedNear) {
  // Held 30p: the counts 0, every field stirred alike by sensor noise.
  const FrameCounts held{0, 0, 5050, 4970, 10800};
  // Held film: its repeated field bit for bit still (lossless), or stirred
  // by coding noise to three quarters of the other (x264).
  const FrameCounts repeated{0, 0, 0, 5030, 10800};
  const FrameCounts coded{0, 0, 3800, 5030, 10800};
  struct Case {
    const char* what;
    std::vector<FrameCounts> frames;
    bool alike;
  };
  const Case cases[] = {
      {"a held 30p shot", {held, held, held, held, held}, true},
      {"a cut into it: both fields changed", {held, {4095, 1, 10490, 10450, 10800}, held, held, held}, true},
      {"held film, lossless, its repeat at the reach's edge", {held, held, held, held, repeated}, false},
      {"held film, lossless, the other field repeated", {{0, 0, 5030, 0, 10800}, held, held, held, held}, false},
      {"held film under coding noise", {held, held, coded, held, held}, false},
      {"fields that move by noise alone", {held, held, {0, 0, 200, 210, 10800}, held, held}, false},
      {"a frame not measured", {held, held, held, held, {0, 0, -1, -1, 0}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldsChangeAlike(CountsWindow{c.frames, 0, 5}, 2), c.alike) << c.what;
    // A frame the cadence calls striped in a held shot is video where its
    // fields change alike.
    EXPECT_EQ(VideoBesideFilm(CountsWindow{c.frames, 0, 5}, 2, kStripedAtTwo), c.alike) << c.what;
  }
  // The clip's end lies within the reach: the frames past it say no.
  const std::vector<FrameCounts> four{held, held, held, held};
  EXPECT_FALSE(FieldsChangeAlike(CountsWindow{four, 0, 4}, 2));
}

// Where the filter counts nothing, a group whose fields all change about
// alike is video only if the fields its cadence shows twice do not lean to
// that cadence: the counts of SD clips, a group each (frames 0 to 4, frame 2
// the cadence's first striped frame at phase 1).
TEST(ProgressiveFrames, HeldFilmUnderCodingNoiseKeepsItsCadence) {
  struct Case {
    const char* what;
    std::vector<FrameCounts> frames;
    bool video;
  };
  const Case cases[] = {
      {"film in a whip pan under x264: its repeats at 0.6 of the others",
       {{0, 0, 931, 962, 10800}, {0, 0, 948, 1051, 10800}, {0, 0, 392, 403, 10800}, {0, 0, 548, 520, 10800},
        {0, 0, 434, 514, 10800}},
       false},
      {"film barely moving under x264: its repeats at 0.75",
       {{0, 0, 971, 950, 10800}, {0, 0, 961, 986, 10800}, {0, 0, 773, 632, 10800}, {0, 0, 1640, 1627, 10800},
        {0, 0, 627, 705, 10800}},
       false},
      {"a held 30p shot cut in after film at the group's first frame",
       {{4095, 1, 10446, 10494, 10800, 8742, 8778}, {0, 0, 5053, 4972, 10800}, {0, 0, 4966, 5105, 10800},
        {0, 0, 5054, 5053, 10800}, {0, 0, 5046, 4982, 10800}},
       true},
  };
  for (const Case& c : cases) {
    const CountsWindow window{c.frames, 0, 5};
    // Every field near frame 2 changed about alike: that alone does not tell.
    EXPECT_TRUE(FieldsChangeAlike(window, 2)) << c.what;
    EXPECT_EQ(RepeatsLeanToPhase(window, 0, kStripedAtTwo), !c.video) << c.what;
    EXPECT_EQ(VideoBesideFilm(window, 2, kStripedAtTwo), c.video) << c.what;
    // The fields of another phase lean to nothing.
    EXPECT_FALSE(RepeatsLeanToPhase(window, 0, 3)) << c.what;
  }
  // A small frame's noise spreads its counts: repeats a fifth less are no
  // lean there.
  const std::vector<FrameCounts> small{
      {0, 0, 100, 100, 192}, {0, 0, 100, 100, 192}, {0, 0, 100, 80, 192}, {0, 0, 100, 100, 192}, {0, 0, 80, 100, 192}};
  EXPECT_FALSE(RepeatsLeanToPhase(CountsWindow{small, 0, 5}, 0, kStripedAtTwo));
  // A frame of the group not measured.
  std::vector<FrameCounts> unmeasured = cases[0].frames;
  unmeasured[4] = kUnmeasured;
  EXPECT_FALSE(RepeatsLeanToPhase(CountsWindow{unmeasured, 0, 5}, 0, kStripedAtTwo));
}

// A picture of the film with grain of its own in every frame (luma only, of
// up to `strength` steps either way).
std::vector<uint8_t> WithGrain(std::vector<uint8_t> picture, int32_t lumaBytes, int32_t strength,
                               std::mt19937& random) {
  std::uniform_int_distribution<int32_t> grain(-strength, strength);
  for (int32_t i = 0; i < lumaBytes; ++i) picture[i] = static_cast<uint8_t>(std::clamp(picture[i] + grain(random), 0, 255));
  return picture;
}

// Film, then a 30p insert that hardly moves, then film: every frame of it
// kept comes out as it is. Under heavy grain the filter's counts of each
// frame are made by the grain; a shot held under light sensor noise counts
// nothing for the filter (the film's cadence goes on into it), while its
// fields all change alike.
TEST(ProgressiveFrames, AnInsertThatHardlyMovesComesOutWholeAtEveryRate) {
  constexpr int32_t kWidth = 96, kHeight = 64;
  struct Case {
    const char* what;
    int32_t grain;
    int32_t framesAPicture;
  };
  const Case cases[] = {{"heavy grain, a new picture every 8 frames", 40, 8}, {"a held shot, light noise", 5, 40}};
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 120, true, 0);
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.begin() + 50);
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> insert;
    for (int32_t k = 0; k < 40; ++k) {
      insert.push_back(WithGrain(clip.film[60 + k / c.framesAPicture], kWidth * kHeight, c.grain, random));
    }
    input.insert(input.end(), insert.begin(), insert.end());
    input.insert(input.end(), clip.video.begin() + 100, clip.video.begin() + 150);
    WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", input));
    for (const std::string rate : {"30", "vfr", "24"}) {
      SCOPED_TRACE(std::string(c.what) + ", --rate " + rate);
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
}

// Film, grainy 30p video cut in inside a film group (its third frame), film
// again: at 24 no frame is woven from two moments, where the video's first
// frames lie in a group with film frames whose fields show the cadence's
// phase (the group's lean to its phase is no film held still there).
TEST(ProgressiveFrames, VideoCutInInsideAFilmGroupIsNeverWovenAt24) {
  using P = MaterialPart;
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    for (const int32_t phase : {0, 2, 4}) {
      SCOPED_TRACE(std::string(tff ? "tff" : "bff") + ", film phase " + std::to_string(phase));
      const MaterialClip clip(720, 480,
                              {{P::FILM, 62, 2, 2.0, phase, 3}, {P::VIDEO, 40, 4, 1.0, 0, 7}, {P::FILM, 60, 2, 2.0, 0, 9}},
                              tff);
      WriteFile(folder / "in.y4m", clip.Y4m());
      const CommandRun run = RunCadenzo({"-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(clip.WovenFromTwo(folder / "out.y4m"), 0);
    }
  }
}

// Film, 30p video, then film held still under light grain (each film frame
// its own grain), cut in inside a picture: at 24 and 30 the second film's
// first group, whose cadence the counts do not show, takes the verdicts of
// its fields' pictures, so that each of its pictures whose two fields are in
// the clip comes out whole.
TEST(ProgressiveFrames, HeldFilmCutInAfterVideoComesOutWholeAtConstantRates) {
  constexpr int32_t kWidth = 96, kHeight = 64;
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 150, true, 0);
  std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.begin() + 50);
  input.insert(input.end(), clip.film.begin() + 60, clip.film.begin() + 90);
  std::mt19937 random(11);
  std::vector<std::vector<uint8_t>> held;
  for (size_t k = 0; k < clip.film.size(); ++k) held.push_back(WithGrain(clip.film[100], kWidth * kHeight, 5, random));
  constexpr size_t kCutAt = 127, kEnd = 177;
  std::vector<int32_t> whole;  // the pictures with both fields in the clip
  for (size_t n = kCutAt; n < kEnd; ++n) {
    const int32_t top = clip.fields[n].topFilmFrame, bottom = clip.fields[n].bottomFilmFrame;
    std::vector<uint8_t> frame = held[static_cast<size_t>(top)];
    for (int32_t y = 1; y < kHeight; y += 2) {
      std::copy_n(held[static_cast<size_t>(bottom)].begin() + y * kWidth, kWidth, frame.begin() + y * kWidth);
    }
    for (int32_t y = 1; y < kHeight / 2; y += 2) {  // the chroma rows of the bottom field
      for (const size_t plane : {size_t{0}, size_t{1}}) {
        const size_t at = kWidth * kHeight + plane * (kWidth / 2) * (kHeight / 2) + y * (kWidth / 2);
        std::copy_n(held[static_cast<size_t>(bottom)].begin() + at, kWidth / 2, frame.begin() + at);
      }
    }
    input.push_back(frame);
    if (n > kCutAt && top != clip.fields[kCutAt].topFilmFrame && std::find(whole.begin(), whole.end(), top) == whole.end()) {
      whole.push_back(top);
    }
  }
  whole.pop_back();  // the last picture may lack its second field
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", input));
  for (const std::string rate : {"24", "30"}) {
    SCOPED_TRACE("--rate " + rate);
    const CommandRun run =
        RunCadenzo({"-q", "--rate", rate, (folder / "in.y4m").string(), (folder / "out.y4m").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<uint8_t>> out = ReadY4m(folder / "out.y4m", clip.frameBytes).frames;
    for (const int32_t picture : whole) {
      EXPECT_NE(std::find(out.begin(), out.end(), held[static_cast<size_t>(picture)]), out.end()) << "film frame " << picture;
    }
  }
}

// The output frame each input frame gave first, from the statistics' rows
// (-1 where it gave none); whether it follows a frame written twice.
struct RowsOut {
  std::vector<int32_t> firstOut;
  std::vector<bool> afterTwice;
};
RowsOut OutputsOf(const std::string& csv) {
  RowsOut rows;
  std::istringstream lines(csv);
  std::string row;
  std::getline(lines, row);
  int32_t out = 0;
  bool twiceBefore = false;
  while (std::getline(lines, row)) {
    const bool twice = row.find(",twice,") != std::string::npos;
    const bool kept = twice || row.find(",kept,") != std::string::npos;
    rows.firstOut.push_back(kept ? out : -1);
    rows.afterTwice.push_back(twiceBefore && !twice);
    out += twice ? 2 : kept ? 1 : 0;
    twiceBefore = twice;
  }
  return rows;
}

// Film, interlaced video, then film cut in inside a group of five (whose
// frames before the cut are interlaced video the group does not take for
// such): the frame after the last one written twice (a frame for each
// field) is rebuilt from its own fields, never with the later field of the
// frame before, which is out already.
TEST(ProgressiveFrames, TheFrameAfterInterlacedVideoNeverShowsItsLaterFieldAgain) {
  constexpr int32_t width = 256, height = 160;
  ScratchFolder folder;
  std::vector<std::vector<uint8_t>> input = MakeTelecinedClip(width, height, 40, true, 0).video;
  const InterlacedClip video = MakeInterlacedClip(width, height, 29);
  input.insert(input.end(), video.frames.begin(), video.frames.end());
  const std::vector<std::vector<uint8_t>> film = MakeTelecinedClip(width, height, 32, true, 0).video;
  input.insert(input.end(), film.begin(), film.end());
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W256 H160 F30000:1001 It C420jpeg", input));
  const CommandRun run = RunCadenzo({"-q", "--rate", "vfr", "--stats", (folder / "s.csv").string(),
                                     (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<uint8_t>> out = ReadY4m(folder / "out.y4m", input[0].size()).frames;
  const RowsOut rows = OutputsOf(ReadFile(folder / "s.csv"));
  int32_t checked = 0;
  for (size_t n = 1; n < rows.firstOut.size(); ++n) {
    if (!rows.afterTwice[n] || rows.firstOut[n] < 0) continue;
    ++checked;
    EXPECT_FALSE(SameField(out.at(static_cast<size_t>(rows.firstOut[n])), input[n - 1], 1, width)) << "frame " << n;
  }
  EXPECT_GE(checked, 1);
}

}  // namespace
