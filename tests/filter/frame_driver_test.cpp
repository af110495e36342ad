// FilterProc and the lifecycle, through the editor stand-in in test mode:
// which frames are fetched in which order, which fields the weave takes, when
// the cache is cleared, and what a failed allocation leaves.
#include <gtest/gtest.h>

#include <vector>

#include "editor/editor.h"
#include "rebuild/copy_rows.h"
#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "rebuild/pass_context.h"
#include "platform/page_allocator.h"
#include "tests/support/clip_fixtures.h"
#include "tests/support/sample_frames.h"

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
using Call = ServiceCall;
// In these logs the size query appears only where a frame is measured, which makes it the mark of
// a measurement.
const Call kSize{Call::GET_FRAME_SIZE};
// Offset -1 asks for the frame before `frame`, offset 0 for the frame itself.
Call Fetch(int32_t frame, int32_t offset) { return {Call::GET_SOURCE_FRAME, frame, offset}; }

// A telecined clip: with its own field order, frames 2 and 3 of every five
// are striped, the others whole.
class FrameDriver : public testing::TestWithParam<bool> {
 protected:
  // Members are built in declaration order, film, video, clip, editor, each from the one before;
  // reordering them would use one before it exists.
  FrameDriver()
      : film(GenerateFilm(kWidth, kHeight, 8)),
        video(Telecine(film, kWidth, kHeight, TopFieldFirst(), 0)),
        clip(ClipOf(video, kWidth, kHeight)) {}
  // Runs while the editor is still alive. The message is evaluated only on failure, so an empty
  // list is never indexed.
  ~FrameDriver() override { EXPECT_TRUE(editor.Violations().empty()) << editor.Violations()[0]; }

  bool TopFieldFirst() const { return GetParam(); }
  int32_t Flags() const { return TopFieldFirst() ? PROC_FLAG_FIELD_ORDER : 0; }
  const Picture& Frame(int32_t n) const { return video[n].picture; }

  // Rows of `even` where the row is even and of `odd` where it is odd.
  static Picture Weave(const Picture& even, const Picture& odd) {
    // Starts as a full copy of `even`; the loop then replaces rows 1, 3, up to 47.
    Picture woven(even);
    for (int32_t y = 1; y < kHeight; y += 2) {
      std::copy_n(odd.begin() + y * kWidth, kWidth, woven.begin() + y * kWidth);
    }
    return woven;
  }

  std::vector<Picture> film;
  std::vector<TelecinedFrame> video;
  ClipSource clip;
  Editor editor{GetFilterTable(), clip, {.maxFrames = 16, .checked = true, .garbageSeed = 7}};
};

TEST_P(FrameDriver, WholeFrameIsCopiedFromTheCurrentFrameAlone) {
  editor.Process(1, Flags());
  EXPECT_EQ(FrameFlags[1], FLAG_ANALYSED);
  // The log was not cleared, so it opens with the query made while the editor was constructed.
  // Three measuring calls follow, then the single fetch of the rebuild.
  EXPECT_EQ(editor.Calls(), (std::vector<Call>{{Call::QUERY_SYSTEM_INFO}, Fetch(1, -1), Fetch(1, 0), kSize,
                                               Fetch(1, 0)}));
  EXPECT_TRUE(SamePicture(editor.Output(), Frame(1)));
}

TEST_P(FrameDriver, StripedFrameTakesItsMeasuredFieldFromThePreviousFrame) {
  editor.ClearCalls();
  editor.Process(2, Flags());
  EXPECT_EQ(FrameFlags[2], FLAG_ANALYSED | FLAG_STRIPED);
  // The same three measuring calls, but the rebuild now fetches both frames because it weaves one
  // field from each.
  EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(2, -1), Fetch(2, 0), kSize, Fetch(2, -1), Fetch(2, 0)}));
  // Top field first measures the odd rows, bottom field first the even rows.
  const Picture expected = TopFieldFirst() ? Weave(Frame(2), Frame(1)) : Weave(Frame(1), Frame(2));
  EXPECT_TRUE(SamePicture(editor.Output(), expected));
  // Frame 2 still carries one field of film frame 1; the other field, taken from frame 1,
  // completes that film picture.
  EXPECT_EQ(FindFilmFrame(film, editor.Output()), 1);
}

TEST_P(FrameDriver, AnalysedFrameIsNotMeasuredAgain) {
  editor.Process(2, Flags());
  const int32_t score = FrameScores[2];
  editor.ClearCalls();
  editor.Process(2, Flags());
  // Only the rebuild's two fetches remain: the striped bit comes from the cache.
  EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(2, -1), Fetch(2, 0)}));
  EXPECT_EQ(FrameScores[2], score);
}

TEST_P(FrameDriver, InversionSwapsTheTreatmentButKeepsTheMeasuredBit) {
  editor.Process(2, Flags() | PROC_FLAG_INVERT_STRIPE);
  // The cache keeps what was measured, not what was done with it, so switching the inversion needs
  // no new measurement.
  EXPECT_EQ(FrameFlags[2], FLAG_ANALYSED | FLAG_STRIPED);
  EXPECT_TRUE(SamePicture(editor.Output(), Frame(2)));

  editor.ClearCalls();
  editor.Process(1, Flags() | PROC_FLAG_INVERT_STRIPE);
  EXPECT_EQ(FrameFlags[1], FLAG_ANALYSED);
  // Frame 1 is whole, yet inverted it takes the weaving path and needs its previous frame a second
  // time.
  EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(1, -1), Fetch(1, 0), kSize, Fetch(1, -1), Fetch(1, 0)}));
  const Picture expected = TopFieldFirst() ? Weave(Frame(1), Frame(0)) : Weave(Frame(0), Frame(1));
  EXPECT_TRUE(SamePicture(editor.Output(), expected));
}

TEST_P(FrameDriver, FrameZeroUsesWhatTheEditorGivesAsItsPreviousFrame) {
  editor.ClearCalls();
  editor.Process(0, Flags() | PROC_FLAG_INVERT_STRIPE);
  // The editor answers offset -1 at frame 0 with frame 0 itself: a frame with
  // no motion against itself is whole, so the inverted weave is frame 0 again.
  EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(0, -1), Fetch(0, 0), kSize, Fetch(0, -1), Fetch(0, 0)}));
  EXPECT_EQ(FrameScores[0], 0);
  EXPECT_TRUE(SamePicture(editor.Output(), Frame(0)));
}

INSTANTIATE_TEST_SUITE_P(BothFieldOrders, FrameDriver, testing::Bool(),
                         [](const auto& test) { return test.param ? "TopFieldFirst" : "BottomFieldFirst"; });

// The cache entries outside frames 0..maxFrames-1 and every score.
struct CacheEnds {
  std::vector<uint8_t> flags;
  // Covers the frames as well as the ends, unlike flags.
  std::vector<int32_t> scores;
  static CacheEnds Read() {
    CacheEnds ends;
    for (int32_t i = -FRAME_LEAD_ENTRIES; i < 0; ++i) ends.flags.push_back(FrameFlags[i]);
    for (int32_t i = maxFrames; i < maxFrames + FRAME_TAIL_ENTRIES; ++i) ends.flags.push_back(FrameFlags[i]);
    // Uses the current global maxFrames, so a snapshot fits only the editor in force when it was
    // read.
    for (int32_t i = -FRAME_LEAD_ENTRIES; i < maxFrames + FRAME_TAIL_ENTRIES; ++i) ends.scores.push_back(FrameScores[i]);
    return ends;
  }
  bool operator==(const CacheEnds&) const = default;
};

class FrameCache : public testing::Test {
 protected:
  // The editor member is constructed before this body runs, so the arrays exist when the marks are
  // written. The snapshot comes last and thus includes the marks and the scores of frames 0 to 3.
  FrameCache()
      : film(GenerateFilm(kWidth, kHeight, 6)),
        clip(ClipOf(Telecine(film, kWidth, kHeight, true, 0), kWidth, kHeight)) {
    // Mark the ends so that a clear that reaches them shows.
    for (int32_t i = -FRAME_LEAD_ENTRIES; i < 0; ++i) FrameFlags[i] = 0x10;
    for (int32_t i = maxFrames; i < maxFrames + FRAME_TAIL_ENTRIES; ++i) FrameFlags[i] = 0x30;
    for (int32_t i = 0; i < 4; ++i) editor.Process(i, PROC_FLAG_FIELD_ORDER);
    ends = CacheEnds::Read();
  }
  int32_t AnalysedFrames() const {
    int32_t count = 0;
    for (int32_t i = 0; i < maxFrames; ++i) count += (FrameFlags[i] & FLAG_ANALYSED) != 0;
    return count;
  }
  std::vector<Picture> film;
  ClipSource clip;
  Editor editor{GetFilterTable(), clip, {.maxFrames = 8, .checked = true}};
  CacheEnds ends;
};

TEST_F(FrameCache, UpdateClearsEveryFrameButNotTheEnds) {
  ASSERT_EQ(AnalysedFrames(), 4);
  editor.SetSlider(0, 80);
  EXPECT_EQ(AnalysedFrames(), 0);
  // The snapshot includes every score, so the clear may reset flags but must leave the scores as
  // they are.
  EXPECT_EQ(CacheEnds::Read(), ends);
}

TEST_F(FrameCache, FieldOrderChangeClearsOnceAndMeasuresAgain) {
  editor.ClearCalls();
  editor.Process(1, 0);
  // The changed bit drops the four cached frames, then frame 1 alone is analysed again.
  EXPECT_EQ(AnalysedFrames(), 1);
  EXPECT_EQ(editor.Calls().front(), Fetch(1, -1));  // measured again
  // Only flags are compared: frame 1 was measured on the other field, so its score may differ.
  EXPECT_EQ(CacheEnds::Read().flags, ends.flags);
  editor.Process(2, 0);
  EXPECT_EQ(AnalysedFrames(), 2);  // the same bit twice clears nothing
  editor.Process(3, PROC_FLAG_FIELD_ORDER);
  // Going back to the first order is a change too: frames 1 and 2 are dropped and only frame 3
  // counts.
  EXPECT_EQ(AnalysedFrames(), 1);
}

TEST_F(FrameCache, FirstCallWithoutTheFieldOrderBitClears) {
  Editor fresh(GetFilterTable(), clip, {.maxFrames = 8});
  // The state already stands for a set bit, so the next two calls clear nothing; frame 2 without
  // the bit drops both and is then the only one analysed.
  EXPECT_EQ(fieldOrderState, 1);
  fresh.Process(0, PROC_FLAG_FIELD_ORDER);
  fresh.Process(1, PROC_FLAG_FIELD_ORDER);
  fresh.Process(2, 0);
  EXPECT_EQ(fieldOrderState, 0);
  EXPECT_EQ(AnalysedFrames(), 1);
}

TEST_F(FrameCache, FramesOutsideTheEditorsRangeAreMeasuredButNeverCached) {
  const std::vector<uint8_t> flagsBefore(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags + maxFrames + FRAME_TAIL_ENTRIES);
  // With maxFrames 8 the valid frames are 0 to 7. Frames -1 and 8 do have entries in the room
  // around them, but Process must not mark those either.
  for (int32_t frame : {-1, -7, 8, 13, 1000000}) {
    editor.ClearCalls();
    editor.Process(frame, PROC_FLAG_FIELD_ORDER);
    EXPECT_EQ(editor.Calls().at(0), Fetch(frame, -1)) << frame;
    // The size query in third place shows that the frame was measured although nothing is stored.
    EXPECT_EQ(editor.Calls().at(2), kSize) << frame;
  }
  const std::vector<uint8_t> flagsAfter(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags + maxFrames + FRAME_TAIL_ENTRIES);
  EXPECT_EQ(flagsAfter, flagsBefore);
  // Adds the scores, which the flag vectors above do not cover.
  EXPECT_EQ(CacheEnds::Read(), ends);
}

TEST(FailedAllocation, FramesPassThroughAndAreAllKept) {
  const std::vector<Picture> film = GenerateFilm(kWidth, kHeight, 6);
  const std::vector<TelecinedFrame> video = Telecine(film, kWidth, kHeight, true, 0);
  ClipSource clip = ClipOf(video, kWidth, kHeight);
  // The first of the two allocations fails, or the second after the first.
  for (int successes : {0, 1}) {
    // Has to precede the Editor, whose construction makes the allocations. With 1 the first array
    // is obtained and the second is not, and both pointers must still end up null.
    FailPageAllocationAfter(successes);
    Editor editor(GetFilterTable(), clip, {.maxFrames = 8, .checked = true});
    EXPECT_EQ(FrameFlags, nullptr);
    EXPECT_EQ(FrameScores, nullptr);
    for (int32_t frame = 0; frame < clip.FrameCount(); ++frame) {
      editor.ClearCalls();
      EXPECT_EQ(editor.Process(frame, PROC_FLAG_FIELD_ORDER), 1);
      // Without a cache nothing is measured: the current frame is fetched once and shown
      // unchanged.
      EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(frame, 0)}));
      EXPECT_TRUE(SamePicture(editor.Output(), video[frame].picture));
      // At 24 and 12 the cadence would normally drop frames; here each answer is 1.
      for (int32_t rate : {24, 12}) EXPECT_EQ(editor.IsSaveFrame(frame, frame, rate), 1);
    }
    // Moving a slider triggers the update that clears the cache, which must cope with null arrays.
    editor.SetSlider(0, 10);
    EXPECT_TRUE(editor.Violations().empty());
  }
}

}  // namespace
