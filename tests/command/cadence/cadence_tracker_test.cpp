// The tracker fed frame by frame, as a stream feeds it: the decisions it
// gives against those of the whole clip's counts, from the clip's start and
// from a stretch further on, the window it holds, and the fields it reads at
// each order.
#include <gtest/gtest.h>

#include <vector>

#include "command/cadence/cadence_tracker.h"

namespace {

// Frame f of film with phase `phase` (the redundant frame's position), as
// the filter's counts and the field measure show it at the top field first:
// the filter's counts by the frame's place in the cadence, and, of 1000
// samples a field, 300 moving except in the fields 3:2 shows twice (the top
// field of the frame after the redundant one, the bottom field of the frame
// two after that).
struct Frame {
  FrameAnalysis analysis;
  FieldChange change;
};
Frame FilmFrame(int64_t f, int32_t phase) {
  const int64_t d = ((f - phase) % 5 + 5) % 5;
  Frame frame{};
  frame.analysis.analysed = true;
  frame.analysis.selfFit = d == 1 || d == 2 ? 3 : (d == 3 ? 0 : 250);
  frame.analysis.prevFit = d == 1 || d == 2 ? 250 : (d == 3 ? 1 : 2);
  frame.change = {true, d == 1 ? 0 : 300, d == 3 ? 0 : 300, 1000};
  return frame;
}

// A clip of `frameCount` frames whose phase changes at two edits, one of
// them inside a group.
std::vector<Frame> Clip(int64_t frameCount) {
  std::vector<Frame> clip;
  for (int64_t f = 0; f < frameCount; ++f) clip.push_back(FilmFrame(f, f < 90 ? 1 : (f < 142 ? 4 : 2)));
  return clip;
}

// Every group's decision from the whole clip's counts at once.
std::vector<GroupDecision> WholeClipDecisions(const std::vector<Frame>& clip) {
  std::vector<FrameCounts> counts;
  for (const Frame& f : clip) counts.push_back(CountsOfFrame(f.analysis, f.change, true));
  const int64_t n = static_cast<int64_t>(counts.size());
  std::vector<GroupDecision> decisions;
  for (int64_t g = 0; g * GROUP_FRAMES < n; ++g) decisions.push_back(DecideGroup({counts, 0, n}, g));
  return decisions;
}

TEST(CadenceTracker, FedFrameByFrameDecidesEveryGroupAsTheWholeClipDoes) {
  // Clips that end on a group's edge and inside one, decided from the clip's
  // start and from a stretch starting at group 25 (as a job does).
  for (const int64_t frameCount : {int64_t{200}, int64_t{203}}) {
    const std::vector<Frame> clip = Clip(frameCount);
    const std::vector<GroupDecision> whole = WholeClipDecisions(clip);
    for (const int64_t firstGroup : {int64_t{0}, int64_t{25}}) {
      CadenceTracker tracker(true, firstGroup);
      int64_t phaseChanges = 0;
      for (int64_t g = firstGroup; g * GROUP_FRAMES < frameCount; ++g) {
        // Only the frames the decision needs, as a stream has them.
        while (tracker.NextFrame() < CadenceTracker::FramesNeeded(g, frameCount)) {
          const Frame& f = clip[static_cast<size_t>(tracker.NextFrame())];
          tracker.Add(f.analysis, f.change);
        }
        const GroupDecision d = tracker.Decide(g, frameCount);
        const std::string where = std::to_string(frameCount) + " frames from group " + std::to_string(firstGroup) +
                                  ", group " + std::to_string(g);
        EXPECT_EQ(d.phase, whole[static_cast<size_t>(g)].phase) << where;
        EXPECT_EQ(d.FollowsCadence(), whole[static_cast<size_t>(g)].FollowsCadence()) << where;
        EXPECT_EQ(d.HasCadence(), whole[static_cast<size_t>(g)].HasCadence()) << where;
        if (g > firstGroup && d.phase != whole[static_cast<size_t>(g - 1)].phase) ++phaseChanges;
        // It holds the window of one decision, not the clip.
        EXPECT_LE(tracker.Counts().size(), static_cast<size_t>(TRACK_LAST_FRAME - TRACK_FIRST_FRAME + 1)) << where;
      }
      EXPECT_EQ(phaseChanges, firstGroup == 0 ? 2 : 1) << frameCount;
    }
  }
}

TEST(CadenceTracker, GivesEachGroupsPhaseVerdictsAndKeeps) {
  const std::vector<Frame> clip = Clip(200);
  CadenceTracker tracker(true);
  for (const Frame& f : clip) tracker.Add(f.analysis, f.change);
  // Group 10 (frames 50-54) lies in phase 1 and away from the edits: the
  // redundant frame 51 is dropped at 24, frames 52 and 53 are striped.
  const GroupDecision d = tracker.Decide(10, 200);
  EXPECT_EQ(d.phase, 1);
  EXPECT_TRUE(d.FollowsCadence());
  for (int32_t p = 0; p < GROUP_FRAMES; ++p) {
    EXPECT_EQ(d.Keeps(24, 50 + p, 200), p != 1) << p;
    EXPECT_EQ(d.Keeps(12, 50 + p, 200), p == 2 || p == 4) << p;
    EXPECT_EQ(d.CadenceStripedAt(p), p == 2 || p == 3) << p;
  }
  // A forced phase follows its own cadence.
  const GroupDecision forced = ForcedDecision(3);
  EXPECT_TRUE(forced.FollowsCadence());
  EXPECT_FALSE(forced.Keeps(24, 53, 200));
  EXPECT_TRUE(forced.CadenceStripedAt(0));
}

TEST(CadenceTracker, ReadsTheLaterFieldAsTheMeasuredOne) {
  const FrameAnalysis analysis{true, false, 0, 17, 23};
  const FieldChange change{true, 5, 9, 100};
  const FrameCounts top = CountsOfFrame(analysis, change, true);
  const FrameCounts bottom = CountsOfFrame(analysis, change, false);
  EXPECT_EQ(top.selfFit, 17);
  EXPECT_EQ(top.prevFit, 23);
  EXPECT_EQ(top.measuredMoved, 9);  // the odd rows: the bottom field, the later one
  EXPECT_EQ(top.otherMoved, 5);
  EXPECT_EQ(bottom.measuredMoved, 5);
  EXPECT_EQ(bottom.otherMoved, 9);
  EXPECT_EQ(top.fieldSamples, 100);
  // Fields not compared (the clip's first frame) count as not measured.
  const FrameCounts first = CountsOfFrame(analysis, FieldChange{}, true);
  EXPECT_EQ(first.measuredMoved, -1);
  EXPECT_EQ(first.otherMoved, -1);
}

}  // namespace
