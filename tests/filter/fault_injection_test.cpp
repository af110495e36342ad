// Callbacks given what the editor should never give, or at the edges of what
// it may: every callback still returns its value, nothing is read or written
// outside the arrays or the buffers' room.
#include <gtest/gtest.h>

#include <climits>

#include "editor/editor.h"
#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "rebuild/pass_context.h"
#include "tests/support/clip_fixtures.h"

namespace {

constexpr int32_t kWidth = 40, kHeight = 34;

class Faults : public testing::TestWithParam<int> {
 protected:
  Faults() : film(GenerateFilm(kWidth, kHeight, 6)), clip(ClipOf(Telecine(film, kWidth, kHeight, true, 1), kWidth, kHeight)) {}
  // Each parameter is a pair of check boxes: weave, stripe doubling, dot by dot, both.
  void SetMode(Editor& editor) const {
    editor.SetCheckBox(0, (GetParam() & 1) != 0);
    editor.SetCheckBox(1, (GetParam() & 2) != 0);
  }
  std::vector<Picture> film;
  ClipSource clip;
};

TEST_P(Faults, SlidersAtTheirExtremes) {
  for (int32_t threshold : {INT32_MIN, -32768, -33, 32735, 32736, INT32_MAX}) {
    for (int32_t range : {INT32_MIN, -1, 0, 1000, INT32_MAX}) {
      Editor editor(GetFilterTable(), clip, {.maxFrames = 12, .checked = true});
      SetMode(editor);
      editor.SetSlider(0, threshold);
      editor.SetSlider(1, range);
      for (int32_t n = 0; n < clip.FrameCount(); ++n) {
        ASSERT_EQ(editor.Process(n, PROC_FLAG_FIELD_ORDER), 1);
        const int32_t answer = editor.IsSaveFrame(n, n, 24);
        ASSERT_TRUE(answer == 0 || answer == 1);
      }
      ASSERT_TRUE(editor.Violations().empty()) << editor.Violations()[0];
    }
  }
}

TEST_P(Faults, OneFrameEditorAndFramesFarOutside) {
  Editor editor(GetFilterTable(), clip, {.maxFrames = 1, .checked = true});
  SetMode(editor);
  const std::vector<uint8_t> before(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags);
  for (int32_t frame : {0, 1, 2, 7, -1, -6, INT32_MAX, INT32_MIN, 1 << 30}) {
    for (int32_t flags : {0, PROC_FLAG_FIELD_ORDER, PROC_FLAG_INVERT_STRIPE, -1}) {
      ASSERT_EQ(editor.Process(frame, flags), 1) << frame;
    }
    for (int32_t saveIndex : {0, 4, -1, INT32_MAX, INT32_MIN}) {
      for (int32_t rate : {24, 12, 20, 15, 10}) {
        const int32_t answer = editor.IsSaveFrame(saveIndex, frame, rate);
        ASSERT_TRUE(answer == 0 || answer == 1) << saveIndex << " " << frame << " " << rate;
      }
    }
  }
  // Frames before 0 are never cached: their entries keep the zero fill.
  EXPECT_EQ(std::vector<uint8_t>(FrameFlags - FRAME_LEAD_ENTRIES, FrameFlags), before);
  EXPECT_TRUE(editor.Violations().empty()) << editor.Violations()[0];
}

TEST_P(Faults, SaveLoopAtEveryRateOnAOneFrameClip) {
  ClipSource single(kWidth, kHeight, {film[0]});
  // The frame as the editor shows it in this mode: the film frame itself
  // when the fields are woven; a comb-removal kernel also smooths what
  // alternates from row to row in its texture.
  Picture expected;
  {
    Editor shown(GetFilterTable(), single, {.maxFrames = 1});
    SetMode(shown);
    shown.Process(0, PROC_FLAG_FIELD_ORDER);
    expected = shown.Output();
  }
  if (GetParam() == 0) {
    EXPECT_TRUE(SamePicture(expected, film[0]));
  }
  for (int32_t rate : {30, 24, 20, 15, 12, 10}) {
    Editor editor(GetFilterTable(), single, {.maxFrames = 1, .checked = true});
    SetMode(editor);
    int32_t kept = 0;
    editor.Save(rate, PROC_FLAG_FIELD_ORDER, 1, [&](int32_t) {
      ++kept;
      EXPECT_TRUE(SamePicture(editor.Output(), expected)) << rate;
    });
    EXPECT_LE(kept, 1);
    EXPECT_TRUE(editor.Violations().empty()) << editor.Violations()[0];
  }
}

std::string ModeName(const testing::TestParamInfo<int>& info) {
  static const char* const names[] = {"Weave", "StripeDoubling", "DotDeinterlace", "BothBoxes"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryMode, Faults, testing::Values(0, 1, 2, 3), ModeName);

}  // namespace
