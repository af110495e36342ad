// The tracked phase of each group (near-static stretches, ties, an edit, the
// field shown twice), the clip's end, short clips, and a decision that is a
// function of its window alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/cadence/cadence_track.h"
#include "command/cadence/content.h"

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
  // Frames past the end count 0. One frame leaves every phase within the
  // slack of the others; so do two where they are the repeated field and the
  // whole frame after it (phase 2), or the second striped frame and the
  // repeated field (phase 3), which the neighbouring phase shows alike. There
  // the group is still: the measured verdicts, and no frame dropped. From
  // three frames on (and two of the other phases) every group takes the
  // clip's phase and its verdicts, and drops the frame at the phase's
  // position unless it is the last.
  for (int32_t phase = 0; phase < 5; ++phase) {
    for (int64_t n = 1; n <= 9; ++n) {
      SCOPED_TRACE("phase " + std::to_string(phase) + ", " + std::to_string(n) + " frames");
      std::vector<FrameCounts> counts;
      for (int64_t f = 0; f < n; ++f) counts.push_back(Clean(f, phase));
      const bool open = n == 1 || (n == 2 && (phase == 2 || phase == 3));
      for (int64_t g = 0; g * 5 < n; ++g) {
        const GroupDecision d = DecideGroup({counts, 0, n}, g);
        EXPECT_EQ(d.still, open) << "group " << g;
        EXPECT_NE(d.FollowsCadence(), open) << "group " << g;
        if (!open) {
          EXPECT_EQ(d.phase, phase) << "group " << g;
        }
        for (int64_t f = g * 5; f < std::min<int64_t>(n, g * 5 + 5); ++f) {
          const bool dropped = !open && f % 5 == phase && f + 1 < n;
          EXPECT_EQ(TrackKeeps(24, d, f, n), !dropped) << "frame " << f;
        }
      }
    }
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

// Film where everything moves, as the filter and the field measure see it:
// both counts at their cap in every frame, so the filter's costs cannot
// tell the phases apart; of 1000 samples a field, 900 move beyond noise and
// 800 far, except in the two fields 3:2 shows twice, which stand still
// (lossless: `repeat` 0) or move by coding noise only (`repeat` beyond noise,
// `repeatFar` far).
FrameCounts Everything(int64_t f, int32_t phase, int32_t repeat, int32_t repeatFar) {
  const int64_t d = ((f - phase) % 5 + 5) % 5;
  FrameCounts c{COUNT_CAP, COUNT_CAP};
  c.fieldSamples = 1000;
  c.otherMoved = d == 1 ? repeat : 900;
  c.measuredMoved = d == 3 ? repeat : 900;
  c.otherMovedFar = d == 1 ? repeatFar : 800;
  c.measuredMovedFar = d == 3 ? repeatFar : 800;
  return c;
}

TEST(TrackedCadence, FollowsTheCadenceTheRepeatedFieldsShowWhereEveryCountIsHigh) {
  struct Case {
    const char* name;
    int32_t repeat;
    int32_t repeatFar;
    bool plain;
  };
  for (const Case& c : {Case{"lossless", 0, 0, true}, Case{"coded", 600, 40, true},
                        Case{"repeats that move as the rest", 900, 800, false}}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      std::vector<FrameCounts> counts;
      for (int64_t f = 0; f < 60; ++f) counts.push_back(Everything(f, phase, c.repeat, c.repeatFar));
      counts[0].measuredMoved = counts[0].otherMoved = -1;  // the clip's first frame: no frame before it
      counts[0].measuredMovedFar = counts[0].otherMovedFar = -1;
      for (int64_t g = 0; g < 12; ++g) {
        const GroupDecision d = DecideGroup({counts, 0, 60}, g);
        const std::string where = std::string(c.name) + ", phase " + std::to_string(phase) + ", group " +
                                  std::to_string(g);
        if (c.plain) {
          EXPECT_EQ(d.phase, phase) << where;
        }
        // Its verdicts follow the cadence, and it is not taken for video.
        EXPECT_EQ(d.FollowsCadence(), c.plain) << where;
        EXPECT_EQ(d.HasCadence(), c.plain) << where;
      }
    }
  }
}

// Noise-free film creeping by whole samples (the clean clips' first shot
// before its cut, frames 125-159 as the filter and the field measure count
// them): film frames come in near pairs whose fields hardly move (7 to 19
// samples of 10800), so another phase's two fields move nearly as little as
// the two 3:2 shows twice, which move nowhere. The filter's counts lean to
// the next shot's phase a group early; the still repeats keep the shot's
// own up to the cut at frame 150.
TEST(TrackedCadence, NoiseFreeFilmCreepingKeepsItsPhaseUpToACut) {
  std::vector<FrameCounts> counts = {
      {0, 0, 156, 151, 10800, 0, 0},      {37, 0, 1301, 1305, 10800, 83, 52},      {0, 0, 136, 0, 10800, 0, 0},
      {0, 46, 1262, 152, 10800, 103, 0},  {0, 0, 0, 1284, 10800, 0, 80},           {0, 0, 165, 155, 10800, 0, 0},
      {40, 0, 1237, 1248, 10800, 113, 102}, {0, 0, 171, 0, 10800, 0, 0},           {0, 40, 1270, 157, 10800, 78, 0},
      {0, 0, 0, 1230, 10800, 0, 117},     {29, 0, 1342, 1340, 10800, 30, 75},      {0, 0, 14, 19, 10800, 0, 0},
      {0, 35, 1341, 0, 10800, 27, 0},     {0, 0, 13, 1344, 10800, 0, 29},          {0, 0, 0, 19, 10800, 0, 0},
      {49, 0, 1316, 1356, 10800, 34, 28}, {0, 0, 9, 7, 10800, 0, 0},               {0, 42, 1325, 0, 10800, 43, 0},
      {0, 0, 13, 1325, 10800, 0, 30},     {0, 0, 0, 12, 10800, 0, 0},              {40, 0, 1387, 1331, 10800, 55, 40},
      {0, 0, 12, 14, 10800, 0, 0},        {0, 27, 1370, 0, 10800, 75, 0},          {0, 0, 16, 1348, 10800, 0, 59},
      {0, 0, 0, 13, 10800, 0, 0},         {4095, 0, 10559, 10533, 10800, 9477, 9401}, {5, 1323, 2436, 0, 10800, 240, 0},
      {1, 347, 1546, 2437, 10800, 90, 222}, {0, 0, 0, 1565, 10800, 0, 86},         {1383, 5, 2419, 2446, 10800, 229, 244},
      {371, 3, 1608, 1631, 10800, 85, 81}, {6, 1408, 2410, 0, 10800, 237, 0},      {3, 282, 1535, 2442, 10800, 78, 234},
      {0, 0, 0, 1547, 10800, 0, 88},      {2285, 1, 2921, 2915, 10800, 323, 333},
  };
  const int64_t n = static_cast<int64_t>(counts.size());
  EXPECT_EQ(Text(Phases(counts)), "1111100");
  for (int64_t g = 2; g < 5; ++g) {
    EXPECT_EQ(PlainPhase({counts, 0, n}, g), 1) << "group " << g;
    EXPECT_TRUE(DecideGroup({counts, 0, n}, g).FollowsCadence()) << "group " << g;
  }
  // A repeat that moved at all is no still repeat: the group shows no phase
  // plainly (another phase's two fields moved nearly as little); nor does a
  // hold, where no field moves.
  std::vector<FrameCounts> stirred = counts;
  stirred[17].otherMoved = 3;
  EXPECT_EQ(PlainPhase({stirred, 0, n}, 3), std::nullopt);
  const std::vector<FrameCounts> hold(10, FrameCounts{0, 0, 0, 0, 10800, 0, 0});
  EXPECT_EQ(PlainPhase({hold, 0, 10}, 1), std::nullopt);
}

}  // namespace
