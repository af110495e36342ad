// The per-dot mode through the editor stand-in in test mode: which frames
// FilterProc fetches, that it hands RemoveCombDots the previous frame only
// for a striped frame, that the mode wins over stripe doubling, and that no
// buffer is touched outside its room.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "editor/editor.h"
#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "rebuild/pass_context.h"
#include "kernels/comb_dots.h"
#include "rebuild/remove_comb_dots.h"
#include "tests/support/clip_fixtures.h"

namespace {

using Call = ServiceCall;
Call Fetch(int32_t frame, int32_t offset) { return {Call::GET_SOURCE_FRAME, frame, offset}; }

// Top field first or not, and the frame height (odd and even).
class DotMode : public testing::TestWithParam<std::tuple<bool, int32_t>> {
 protected:
  static constexpr int32_t kWidth = 45;
  DotMode()
      : film(GenerateFilm(kWidth, Height(), 8, 4)),
        video(Telecine(film, kWidth, Height(), TopFieldFirst(), 0)),
        clip(ClipOf(video, kWidth, Height())) {}
  ~DotMode() override {
    EXPECT_TRUE(editor.Violations().empty()) << (editor.Violations().empty() ? "" : editor.Violations()[0]);
  }
  bool TopFieldFirst() const { return std::get<0>(GetParam()); }
  int32_t Height() const { return std::get<1>(GetParam()); }
  int32_t Flags() const { return TopFieldFirst() ? PROC_FLAG_FIELD_ORDER : 0; }

  // RemoveCombDots on fresh buffers loaded as the editor loads them, with
  // the geometry that FilterInit took from the editor.
  Picture Expected(int32_t frame, bool striped) {
    const int32_t h = Height();
    RoomBuffer cur(kWidth, h, editor.VramWidth(), SourceRoom(h));
    RoomBuffer prev(kWidth, h, editor.VramWidth(), SourceRoom(h));
    RoomBuffer scratch(kWidth, h, editor.VramWidth(), ScratchRoom(h));
    RoomBuffer out(kWidth, h, editor.VramWidth(), EditRoom(h));
    cur.Load(clip.Picture(clip.NearestFrame(frame)));
    prev.Load(clip.Picture(clip.NearestFrame(frame - 1)));
    scratch.FillRoom(99);
    out.FillRoom(98);
    RemoveCombDots(out.Origin(), cur.Origin(), striped ? prev.Origin() : cur.Origin(), scratch.Origin(), kWidth, h,
                   Flags());
    Picture picture(static_cast<size_t>(kWidth) * h);
    out.Store(picture);
    return picture;
  }

  std::vector<Picture> film;
  std::vector<TelecinedFrame> video;
  ClipSource clip;
  // Garbage in the edit and scratch buffers before every call.
  Editor editor{GetFilterTable(), clip, {.maxFrames = 16, .checked = true, .garbageSeed = 5}};
};

// Striped or not, the previous frame is fetched before the current one, and
// the output is RemoveCombDots with the previous frame as the partner only
// when the frame is striped.
TEST_P(DotMode, FetchesPreviousThenCurrentAndPassesThePartnerByVerdict) {
  editor.SetCheckBox(1, true);
  bool sawStriped = false, sawWhole = false;
  for (int32_t n = 0; n < 10; ++n) {
    editor.ClearCalls();
    editor.Process(n, Flags());
    // The analysis first (both frames and the frame size), then the kernel's two.
    EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(n, -1), Fetch(n, 0), {Call::GET_FRAME_SIZE}, Fetch(n, -1),
                                                 Fetch(n, 0)}))
        << "frame " << n;
    const bool striped = (FrameFlags[n] & FLAG_STRIPED) != 0;
    (striped ? sawStriped : sawWhole) = true;
    EXPECT_TRUE(SamePicture(editor.Output(), Expected(n, striped))) << "frame " << n << " striped " << striped;
  }
  EXPECT_TRUE(sawStriped && sawWhole);
}

// With both check boxes on only the per-dot kernel runs: the same fetches
// and the same output as with the second box alone.
TEST_P(DotMode, WinsOverStripeDoubling) {
  editor.SetCheckBox(0, true);
  editor.SetCheckBox(1, true);
  for (int32_t n : {1, 2, 3}) {
    editor.Process(n, Flags());
    editor.ClearCalls();
    editor.Process(n, Flags());  // analysed already: only the mode's fetches
    EXPECT_EQ(editor.Calls(), (std::vector<Call>{Fetch(n, -1), Fetch(n, 0)})) << "frame " << n;
    const bool striped = (FrameFlags[n] & FLAG_STRIPED) != 0;
    EXPECT_TRUE(SamePicture(editor.Output(), Expected(n, striped))) << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(FieldOrdersAndHeights, DotMode,
                         testing::Combine(testing::Bool(), testing::Values(30, 31)),
                         [](const testing::TestParamInfo<std::tuple<bool, int32_t>>& test) {
                           return std::string(std::get<0>(test.param) ? "Tff" : "Bff") +
                                  std::to_string(std::get<1>(test.param));
                         });

}  // namespace
