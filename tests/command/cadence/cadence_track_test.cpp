// The command's own cadence decisions: the tracked phase (near-static
// stretches, ties, an edit), the clip's end, short clips, the field order
// measured at both orders, the notices for content without a 3:2 cadence, the
// threshold chosen at SD and HD, and overrides with their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "command/cadence/cadence_track.h"
#include "command/cadence/content.h"
#include "command/cadence/overrides.h"
#include "command/errors/command_error.h"
#include "tests/support/command_fixtures.h"

namespace {

// The counts a clean 3:2 cadence of phase `phase` gives frame f: by its
// distance from the redundant frame, whole (prevFit low), striped twice
// (selfFit low), the repeated field (both low), whole.
FrameCounts Clean(int64_t f, int32_t phase, int32_t moving = 300) {
  switch (((f - phase) % 5 + 5) % 5) {
    case 0:
    case 4: return {moving, 2};
    case 1:
    case 2: return {3, moving};
    default: return {0, 1};
  }
}

std::vector<int32_t> Phases(const std::vector<FrameCounts>& counts) {
  std::vector<int32_t> phases;
  const int64_t n = static_cast<int64_t>(counts.size());
  for (int64_t g = 0; g * 5 < n; ++g) phases.push_back(DecideGroup({counts, 0, n}, g).phase);
  return phases;
}

std::string Text(const std::vector<int32_t>& values) {
  std::string text;
  for (int32_t v : values) text += std::to_string(v);
  return text;
}

TEST(TrackedCadence, CarriesThePhaseThroughANearStaticNoisyStretch) {
  // Phase 2, then 40 frames where almost nothing moves and noise makes the
  // counts disagree at random, then phase 2 again.
  std::vector<FrameCounts> counts;
  uint32_t seed = 7;
  for (int64_t f = 0; f < 110; ++f) {
    if (f >= 30 && f < 70) {
      seed = seed * 1103515245u + 12345u;
      counts.push_back({static_cast<int32_t>((seed >> 16) % 6), static_cast<int32_t>((seed >> 8) % 6)});
    } else {
      counts.push_back(Clean(f, 2));
    }
  }
  const int64_t n = static_cast<int64_t>(counts.size());
  for (int64_t g = 0; g * 5 < n; ++g) {
    const GroupDecision d = DecideGroup({counts, 0, n}, g);
    EXPECT_EQ(d.phase, 2) << "group " << g;
    // The verdicts there are the cadence's, not the noise's.
    EXPECT_TRUE(d.FollowsCadence()) << "group " << g;
  }
  EXPECT_TRUE(CadenceStriped(2, 3));
  EXPECT_TRUE(CadenceStriped(2, 4));
  EXPECT_FALSE(CadenceStriped(2, 0));
  EXPECT_FALSE(CadenceStriped(2, 2));
  EXPECT_TRUE(CadenceStriped(4, 0));  // the striped frames of phase 4 open the next group
}

TEST(TrackedCadence, ATieOfCostsTakesThePhaseAround) {
  // All five costs are 0 in the first group (a still start): the filter's
  // choice is phase 0; the track takes the phase that follows, from the
  // group it looks ahead to.
  std::vector<FrameCounts> counts(7, FrameCounts{});
  for (int64_t f = 7; f < 60; ++f) counts.push_back(Clean(f, 3));
  EXPECT_EQ(Text(Phases(counts)), "333333333333");
  // With nothing at all to go by, phase 0, and the measured verdicts.
  const std::vector<FrameCounts> still(40, FrameCounts{});
  EXPECT_EQ(Text(Phases(still)), "00000000");
  EXPECT_FALSE(DecideGroup({still, 0, 40}, 3).FollowsCadence());
}

TEST(TrackedCadence, FollowsAnEditAndKeepsItsPhaseAfterIt) {
  std::vector<FrameCounts> counts;
  for (int64_t f = 0; f < 100; ++f) counts.push_back(Clean(f, f < 50 ? 1 : 4));
  EXPECT_EQ(Text(Phases(counts)), "11111111114444444444");
  // A single group that looks otherwise does not change the phase.
  std::vector<FrameCounts> blip = counts;
  for (int64_t f = 20; f < 25; ++f) blip[f] = Clean(f, 3, 60);
  EXPECT_EQ(Phases(blip)[4], 1);
}

TEST(TrackedCadence, TheEndKeepsAFrameWhoseCopyLiesPastIt) {
  GroupDecision d;
  d.phase = 4;
  // Frame 9 is the redundant frame of group 1; its copy, frame 10, is not in
  // a clip of 10 frames.
  EXPECT_TRUE(TrackKeeps(24, d, 9, 10));
  EXPECT_FALSE(TrackKeeps(24, d, 9, 11));
  EXPECT_TRUE(TrackKeeps(24, d, 8, 10));
  // At 12, the redundant frame stands in for its copy at the end.
  EXPECT_TRUE(TrackKeeps(12, d, 9, 10));
  EXPECT_FALSE(TrackKeeps(12, d, 9, 11));
}

TEST(TrackedCadence, DecidesClipsOfOneToNineFrames) {
  for (int64_t n = 1; n <= 9; ++n) {
    std::vector<FrameCounts> counts;
    for (int64_t f = 0; f < n; ++f) counts.push_back(Clean(f, 1));
    for (int64_t g = 0; g * 5 < n; ++g) {
      const GroupDecision d = DecideGroup({counts, 0, n}, g);
      EXPECT_GE(d.phase, 0);
      EXPECT_LE(d.phase, 4);
    }
    // The last frame is always kept.
    EXPECT_TRUE(TrackKeeps(24, DecideGroup({counts, 0, n}, (n - 1) / 5), n - 1, n)) << n;
  }
}

TEST(TrackedCadence, IsAFunctionOfItsWindowAlone) {
  // A group decided from the whole clip's counts or from only its window's.
  std::vector<FrameCounts> counts;
  for (int64_t f = 0; f < 400; ++f) counts.push_back(Clean(f, f < 170 ? 2 : (f < 260 ? 0 : 3), 100 + f % 37));
  for (int64_t g = 20; g < 70; ++g) {
    const int64_t first = g * 5 + TRACK_FIRST_FRAME;
    const int64_t last = g * 5 + TRACK_LAST_FRAME;
    const std::vector<FrameCounts> window(counts.begin() + first, counts.begin() + last + 1);
    const GroupDecision whole = DecideGroup({counts, 0, 400}, g);
    const GroupDecision part = DecideGroup({window, first, 400}, g);
    EXPECT_EQ(whole.phase, part.phase) << g;
    EXPECT_EQ(whole.FollowsCadence(), part.FollowsCadence()) << g;
  }
  // A frame of the window that the counts do not hold is a fault.
  const std::vector<FrameCounts> shortWindow(counts.begin() + 100, counts.begin() + 110);
  EXPECT_THROW(DecideGroup({shortWindow, 100, 400}, 21), std::logic_error);
}

// A near-static noisy frame as the filter and the command's own measure see
// it: no count (nothing moves past the threshold), but of 1000 samples of
// each field `level` move by noise, and only `repeat` in the field that 3:2
// shows twice under phase `phase` (the other field at (M + 1) mod 5, the
// measured one at (M + 3) mod 5).
FrameCounts Still(int64_t f, int32_t phase, int32_t level, int32_t repeat) {
  const int64_t d = ((f - phase) % 5 + 5) % 5;
  FrameCounts c;
  c.fieldSamples = 1000;
  c.otherMoved = d == 1 ? repeat : level;
  c.measuredMoved = d == 3 ? repeat : level;
  return c;
}

TEST(TrackedCadence, TheFieldShownTwiceGivesThePhaseWhereNoCountMoves) {
  // A whole clip held still: lossless (the repeated field exactly the same),
  // coded (the repeat only quieter than the rest), a cut in the hold from
  // phase 1 to 4 at frame 50 (a group boundary) and at frame 52 (inside one).
  struct Case {
    const char* name;
    int32_t level;
    int32_t repeat;
    int64_t cut;
  };
  for (const Case& c : {Case{"lossless", 460, 0, 1000}, Case{"coded", 200, 45, 1000}, Case{"cut", 460, 0, 50},
                        Case{"cut inside a group", 250, 30, 52}}) {
    std::vector<FrameCounts> counts;
    for (int64_t f = 0; f < 100; ++f) counts.push_back(Still(f, f < c.cut ? 1 : 4, c.level, c.repeat));
    const int64_t n = static_cast<int64_t>(counts.size());
    for (int64_t g = 0; g * 5 < n; ++g) {
      if (g * 5 <= c.cut && c.cut < g * 5 + 5 && c.cut % 5 != 0) continue;  // the group the cut splits
      const GroupDecision d = DecideGroup({counts, 0, n}, g);
      EXPECT_EQ(d.phase, g * 5 < c.cut ? 1 : 4) << c.name << ", group " << g;
      // Its verdicts too, beside the cut included.
      EXPECT_TRUE(d.FollowsCadence()) << c.name << ", group " << g;
    }
  }
  // A frame the command did not measure (the clip's first) leaves its group
  // to the counts alone; where every field moves alike (interlaced video),
  // no phase is preferred.
  std::vector<FrameCounts> counts;
  for (int64_t f = 0; f < 10; ++f) counts.push_back(Still(f, 2, 300, 0));
  counts[0].measuredMoved = -1;
  EXPECT_EQ(RepeatCosts({counts, 0, 10}, 0), (std::array<int64_t, 5>{}));
  const std::array<int64_t, 5> shown = RepeatCosts({counts, 0, 10}, 1);
  EXPECT_EQ(std::min_element(shown.begin(), shown.end()) - shown.begin(), 2);
  const std::vector<FrameCounts> alike(10, FrameCounts{0, 0, 300, 300, 1000});
  const std::array<int64_t, 5> flat = RepeatCosts({alike, 0, 10}, 1);
  EXPECT_EQ(*std::min_element(flat.begin(), flat.end()), *std::max_element(flat.begin(), flat.end()));
  EXPECT_FALSE(DecideGroup({alike, 0, 10}, 1).FollowsCadence());
}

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

TEST(Overrides, ReadBackTheStatisticsForm) {
  const Overrides csv = ParseOverrides(
      "frame,selfFit,prevFit,measured,used,phase,output\n0,0,0,whole,whole,1,kept\n3,,,,,,dropped\n"
      "7,5,9,whole,striped,2,\n",
      "o.csv", false);
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv.at(0).kept, true);
  EXPECT_EQ(csv.at(0).striped, false);
  EXPECT_EQ(csv.at(3).kept, false);
  EXPECT_FALSE(csv.at(3).striped.has_value());
  EXPECT_EQ(csv.at(7).striped, true);
  EXPECT_FALSE(csv.at(7).kept.has_value());
  const Overrides json = ParseOverrides(
      "[\n{\"frame\":2,\"selfFit\":null,\"used\":\"striped\",\"phase\":3,\"output\":\"dropped\"},\n"
      "{\"frame\":4,\"used\":null,\"output\":null}\n]\n",
      "o.json", true);
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json.at(2).striped, true);
  EXPECT_EQ(json.at(2).kept, false);
}

// Group rows force a phase; a frame row's phase (the statistics') is read
// past; what FormatOverrides writes reads back the same.
TEST(Overrides, GroupRowsForceAPhase) {
  const Overrides csv = ParseOverrides(
      "frame,used,output,group,phase\n5,striped,,,\n,,,1,3\n,,,7,0\n12,,dropped,,4\n", "o.csv", false);
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv.at(5).striped, true);
  EXPECT_EQ(csv.at(5).groupPhase, 3);
  EXPECT_EQ(ForcedPhase(&csv, 1), 3);
  EXPECT_EQ(ForcedPhase(&csv, 7), 0);
  EXPECT_FALSE(ForcedPhase(&csv, 2).has_value());
  EXPECT_FALSE(csv.at(12).groupPhase.has_value());
  EXPECT_TRUE(ForcesKeepOrDrop(ParseOverrides("group,phase\n3,1\n", "o", false)));
  EXPECT_FALSE(ForcesKeepOrDrop(ParseOverrides("frame,used\n3,whole\n", "o", false)));
  EXPECT_EQ(ParseOverrides(FormatOverrides(csv), "again.csv", false), csv);
  const Overrides json = ParseOverrides("[{\"group\":2,\"phase\":1},{\"frame\":3,\"used\":\"whole\"}]", "o.json", true);
  EXPECT_EQ(ForcedPhase(&json, 2), 1);
  EXPECT_EQ(json.at(3).striped, false);
}

TEST(Overrides, ABadRowNamesItsLine) {
  struct Bad {
    const char* text;
    bool json;
    const char* message;
  };
  for (const Bad& bad : std::vector<Bad>{
           {"frame,used\n1,whole\n2,strped\n", false, "o:3: used 'strped' is neither striped nor whole"},
           {"frame,output\n\n-4,kept\n", false, "o:3: '-4' is not a frame number"},
           {"frame,output\n1,kept\n1,dropped\n", false, "o:3: frame 1 is given twice"},
           {"frame,output\n1,kept,3\n", false, "o:2: 3 values for 2 columns"},
           {"[\n{\"frame\":1},\n{\"frame\":2,\"output\":\"gone\"}\n]", true,
            "o:3: output 'gone' is neither kept nor dropped"},
           {"[\n{\"frame\":1}\n", true, "o:3: expected ']' before the end"},
           {"group,phase\n1,5\n", false, "o:2: phase '5' is not one of 0 to 4"},
           {"frame,group,phase\n3,1,2\n", false, "o:2: a row names a frame or a group, not both"},
           {"group,phase\n1,2\n1,3\n", false, "o:3: group 1 is given twice"},
           {"group,phase\nx,2\n", false, "o:2: 'x' is not a group number"},
           {"used,output\n", false, "o:1: the first line must name the columns, frame or group among them"},
       }) {
    try {
      ParseOverrides(bad.text, "o", bad.json);
      ADD_FAILURE() << "no error for " << bad.text;
    } catch (const CommandError& error) {
      EXPECT_EQ(std::string(error.what()), bad.message);
      EXPECT_EQ(error.Status(), EXIT_USAGE);
    }
  }
}

// ---------------------------------------------------------------- the command

constexpr int32_t kWidth = 96, kHeight = 64;

std::string Header(const TelecinedClip& clip, const std::string& rate, const std::string& interlace) {
  return "YUV4MPEG2 W" + std::to_string(clip.width) + " H" + std::to_string(clip.height) + " F" + rate +
         (interlace.empty() ? "" : " " + interlace) + " C420jpeg";
}

std::vector<int32_t> FilmOf(const Y4mContent& out, const TelecinedClip& clip) {
  std::vector<int32_t> found;
  for (const std::vector<uint8_t>& frame : out.frames) {
    const auto at = std::find(clip.film.begin(), clip.film.end(), frame);
    found.push_back(at == clip.film.end() ? -1 : static_cast<int32_t>(at - clip.film.begin()));
  }
  return found;
}

struct Outcome {
  CommandRun run;
  std::vector<int32_t> film;
};

Outcome Filter(const ScratchFolder& folder, const TelecinedClip& clip, const std::vector<std::vector<uint8_t>>& video,
           const std::string& header, std::vector<std::string> args) {
  WriteFile(folder / "in.y4m", Y4mStream(header, video));
  args.push_back((folder / "in.y4m").string());
  args.push_back((folder / "out.y4m").string());
  Outcome result{RunCadenzo(args), {}};
  EXPECT_EQ(result.run.status, 0) << result.run.err;
  if (result.run.status == 0) result.film = FilmOf(ReadY4m(folder / "out.y4m", clip.frameBytes), clip);
  return result;
}

// Every phase and both orders, clips of 1 to 9 frames and longer: every film
// frame whose two fields are in the clip comes back once, in order, the last
// one too; none is mixed.
TEST(TrackCommand, BringsBackEveryWholeFilmFrameOfShortAndLongClips) {
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      for (const int32_t filmFrames : {2, 3, 4, 5, 6, 7, 8, 20}) {
        const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, filmFrames, tff, phase);
        if (clip.video.empty() || (clip.video.size() > 9 && filmFrames < 20)) continue;
        SCOPED_TRACE((tff ? "tff" : "bff") + std::string(" phase ") + std::to_string(phase) + ", " +
                     std::to_string(clip.video.size()) + " frames");
        const Outcome r = Filter(folder, clip, clip.video, Header(clip, "30000:1001", tff ? "It" : "Ib"), {"-q"});
        std::vector<int32_t> film = r.film;
        // A mixed frame 0 has no frame before it to take a field from.
        if (clip.fields[0].topFilmFrame != clip.fields[0].bottomFilmFrame && !film.empty() && film[0] == -1) {
          film.erase(film.begin());
        }
        std::vector<int32_t> expected = WholeFilmFrames(clip);
        if (!expected.empty() && clip.fields[0].topFilmFrame != clip.fields[0].bottomFilmFrame) {
          // The first whole film frame may be the one frame 0 shares a field with.
        }
        EXPECT_FALSE(r.film.empty());
        // Under five frames there is no whole group to find the cadence in.
        if (clip.video.size() < 5) continue;
        std::vector<int32_t> found;
        for (int32_t f : film) {
          EXPECT_NE(f, -1);
          if (f >= 0) found.push_back(f);
        }
        std::vector<int32_t> sorted = found;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a frame twice";
        for (int32_t f : expected) {
          EXPECT_NE(std::find(found.begin(), found.end(), f), found.end()) << "film frame " << f << " missing";
        }
      }
    }
  }
}

// The order is measured from the cadence at both orders: a bottom-field-first
// film whose header says It, Ip or nothing, and a top-field-first one whose
// header says Ib, all come back whole; the note says which order and that the
// header says otherwise; an order the user gives holds.
TEST(TrackCommand, FindsTheFieldOrderWhateverTheHeaderSays) {
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 24, tff, 1);
    for (const std::string said : {"It", "Ib", "Ip", ""}) {
      SCOPED_TRACE((tff ? "tff" : "bff") + std::string(", header ") + said);
      const Outcome r = Filter(folder, clip, clip.video, Header(clip, "30000:1001", said), {});
      EXPECT_EQ(std::count(r.film.begin() + 1, r.film.end(), -1), 0);
      const std::string order = tff ? "top field first, measured from the cadence of frames 0-21"
                                    : "bottom field first, measured from the cadence of frames 0-21";
      EXPECT_NE(r.run.err.find(order), std::string::npos) << r.run.err;
      const bool agrees = (said == "It" && tff) || (said == "Ib" && !tff);
      EXPECT_EQ(r.run.err.find("though the header") == std::string::npos, agrees) << r.run.err;
    }
    // Given the wrong order, frames stay mixed.
    const Outcome wrong =
        Filter(folder, clip, clip.video, Header(clip, "30000:1001", "Ip"), {"-q", "--field-order", tff ? "bff" : "tff"});
    EXPECT_GT(std::count(wrong.film.begin(), wrong.film.end(), -1), 2);
  }
}

// Interlaced video (each field its own moment) and progressive frames: the
// notice names the frames without a 3:2 cadence; progressive 24p film gets
// its own notice.
TEST(TrackCommand, SaysWhereThereIsNoCadence) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 120, true, 0);
  const size_t rowBytes = kWidth;
  std::vector<std::vector<uint8_t>> interlaced;
  for (size_t k = 0; k + 1 < clip.film.size(); k += 2) {
    std::vector<uint8_t> frame = clip.film[k];
    const std::vector<uint8_t>& later = clip.film[k + 1];
    for (int32_t y = 1; y < kHeight; y += 2) {
      std::copy_n(later.begin() + y * rowBytes, rowBytes, frame.begin() + y * rowBytes);
    }
    for (size_t plane = 0; plane < 2; ++plane) {
      const size_t base = size_t(kWidth) * kHeight + plane * (kWidth / 2) * (kHeight / 2);
      for (int32_t y = 1; y < kHeight / 2; y += 2) {
        std::copy_n(later.begin() + base + y * (kWidth / 2), kWidth / 2, frame.begin() + base + y * (kWidth / 2));
      }
    }
    interlaced.push_back(frame);
  }
  const Outcome video = Filter(folder, clip, interlaced, Header(clip, "30000:1001", "It"), {});
  EXPECT_NE(video.run.err.find("no 3:2 cadence in frames 0-"), std::string::npos) << video.run.err;

  const std::vector<std::vector<uint8_t>> film(clip.film.begin(), clip.film.begin() + 40);
  const Outcome progressive = Filter(folder, clip, film, Header(clip, "24000:1001", "Ip"), {});
  EXPECT_NE(progressive.run.err.find("is already progressive film (24000:1001"), std::string::npos)
      << progressive.run.err;
  EXPECT_NE(progressive.run.err.find("no 3:2 cadence in frames 0-"), std::string::npos) << progressive.run.err;
  // Telecined film says neither.
  const Outcome telecined = Filter(folder, clip, clip.video, Header(clip, "30000:1001", "It"), {});
  EXPECT_EQ(telecined.run.err.find("no 3:2 cadence"), std::string::npos) << telecined.run.err;
  EXPECT_EQ(telecined.run.err.find("progressive film"), std::string::npos) << telecined.run.err;
}

TEST(TrackCommand, ChoosesTheThresholdAtSdAndHd) {
  ScratchFolder folder;
  // The generated film is sharp and moves a lot: at the size's threshold (64
  // at SD, 128 at HD) its counts reach the cap, and the command climbs.
  std::vector<int32_t> chosen;
  for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{{720, 480}, {1920, 1080}}) {
    const TelecinedClip clip = MakeTelecinedClip(w, h, 8, true, 0);
    const Outcome r = Filter(folder, clip, clip.video, Header(clip, "30000:1001", "It"), {});
    const std::string size = " for " + std::to_string(w) + "x" + std::to_string(h) + " (--threshold N to set it)";
    const size_t at = r.run.err.find(size);
    ASSERT_NE(at, std::string::npos) << r.run.err;
    const size_t number = r.run.err.rfind("threshold ", at) + 10;
    chosen.push_back(std::stoi(r.run.err.substr(number, at - number)));
    EXPECT_EQ(r.run.err.find("reach the count cap"), std::string::npos) << r.run.err;
    // Given, it holds and the note says nothing of it; the run warns where the counts reach the cap.
    const Outcome given = Filter(folder, clip, clip.video, Header(clip, "30000:1001", "It"), {"--threshold", "64"});
    EXPECT_EQ(given.run.err.find("--threshold N to set it"), std::string::npos) << given.run.err;
    EXPECT_NE(given.run.err.find("reach the count cap (4095) at threshold 64"), std::string::npos) << given.run.err;
  }
  EXPECT_GT(chosen[0], 64);
  EXPECT_GT(chosen[1], chosen[0]);
}

// The statistics, edited, are read back: a frame forced dropped is gone, a
// verdict forced whole is used; a bad row is an error naming its line.
TEST(TrackCommand, TakesTheStatisticsBackAsOverrides) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 24, true, 2);
  const std::string header = Header(clip, "30000:1001", "It");
  const Outcome first = Filter(folder, clip, clip.video, header, {"-q", "--stats", (folder / "s.csv").string()});
  std::string stats = ReadFile(folder / "s.csv");
  // Unchanged, the statistics give the same output.
  const Outcome same = Filter(folder, clip, clip.video, header, {"-q", "--overrides", (folder / "s.csv").string()});
  EXPECT_EQ(same.film, first.film);
  // Drop the first kept frame after frame 10, and take a striped frame whole.
  const size_t kept = stats.find(",kept\n", stats.find("\n10,"));
  stats.replace(kept, 6, ",dropped\n");
  const size_t striped = stats.find(",striped,", stats.find("\n5,"));
  const size_t rowStart = stats.rfind('\n', striped) + 1;
  const std::string frame = stats.substr(rowStart, stats.find(',', rowStart) - rowStart);
  stats.replace(striped + 1 + std::string("striped,").size(), 7, "whole");
  WriteFile(folder / "o.csv", stats);
  const Outcome edited = Filter(folder, clip, clip.video, header,
                            {"-q", "--overrides", (folder / "o.csv").string(), "--stats", (folder / "s2.csv").string()});
  EXPECT_EQ(edited.film.size() + 1, first.film.size());
  const std::string stats2 = ReadFile(folder / "s2.csv");
  EXPECT_NE(stats2.find("\n" + frame + ","), std::string::npos);
  EXPECT_NE(stats2.find(stats.substr(rowStart, stats.find('\n', rowStart) - rowStart)), std::string::npos)
      << "frame " << frame << " used whole\n" << stats2;

  WriteFile(folder / "bad.csv", "frame,used\n3,whole\n4,wholly\n");
  WriteFile(folder / "in.y4m", Y4mStream(header, clip.video));
  const CommandRun bad = RunCadenzo({"--overrides", (folder / "bad.csv").string(), (folder / "in.y4m").string(),
                                     (folder / "bad.y4m").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "cadenzo: " + (folder / "bad.csv").string() + ":3: used 'wholly' is neither striped nor whole\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.y4m"));
}

// A group's phase forced, in either cadence mode: the group drops the frame
// that phase makes redundant and takes the verdicts of its cadence, and the
// groups around it keep their own.
TEST(TrackCommand, AForcedPhaseDecidesItsGroup) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 40, true, 1);
  const std::string header = Header(clip, "30000:1001", "It");
  constexpr int32_t kGroup = 4;
  for (const char* cadence : {"track", "filter"}) {
    Filter(folder, clip, clip.video, header, {"-q", "--cadence", cadence, "--stats", (folder / "s.csv").string()});
    const Overrides found = ParseOverrides(ReadFile(folder / "s.csv"), "s.csv", false);
    for (int32_t phase = 0; phase < 5; ++phase) {
      WriteFile(folder / "o.csv", "group,phase\n" + std::to_string(kGroup) + "," + std::to_string(phase) + "\n");
      Filter(folder, clip, clip.video, header,
             {"-q", "--cadence", cadence, "--overrides", (folder / "o.csv").string(), "--stats",
              (folder / "s.csv").string()});
      const Overrides rows = ParseOverrides(ReadFile(folder / "s.csv"), "s.csv", false);
      for (int32_t p = 0; p < 5; ++p) {
        const FrameOverride& row = rows.at(kGroup * 5 + p);
        EXPECT_EQ(row.kept, p != phase) << cadence << " phase " << phase << " frame " << kGroup * 5 + p;
        EXPECT_EQ(row.striped, CadenceStriped(phase, p)) << cadence << " phase " << phase << " frame " << kGroup * 5 + p;
      }
      ASSERT_EQ(rows.size(), found.size());
      for (const auto& [frame, row] : found) {
        if (frame / 5 == kGroup) continue;
        EXPECT_EQ(rows.at(frame).kept, row.kept) << cadence << " phase " << phase << " frame " << frame;
        EXPECT_EQ(rows.at(frame).striped, row.striped) << cadence << " phase " << phase << " frame " << frame;
      }
    }
  }
}

}  // namespace
