// What the edit buffer, the scratch buffer and the rows around the source
// frames held before a call never shows in the output: each mode, run twice
// with different garbage there, gives the same frames.
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/clip_fixtures.h"

namespace {

std::vector<Picture> RunWithGarbage(ClipSource& clip, int mode, int32_t flags, uint32_t garbageSeed) {
  Editor editor(GetFilterTable(), clip, {.maxFrames = 16, .checked = true, .garbageSeed = garbageSeed});
  editor.SetCheckBox(0, (mode & 1) != 0);
  editor.SetCheckBox(1, (mode & 2) != 0);
  std::vector<Picture> out;
  for (int32_t invert : {0, PROC_FLAG_INVERT_STRIPE}) {
    for (int32_t n = 0; n < clip.FrameCount(); ++n) {
      editor.Process(n, flags | invert);
      out.push_back(editor.Output());
    }
  }
  EXPECT_TRUE(editor.Violations().empty()) << editor.Violations()[0];
  return out;
}

TEST(StaleMemory, NeverShowsInAnyMode) {
  for (auto [width, height] : {std::pair{37, 21}, {64, 48}, {5, 3}, {1, 1}, {2, 7}}) {
    const std::vector<Picture> film = GenerateFilm(width, height, 6, 5);
    ClipSource clip = ClipOf(Telecine(film, width, height, true, 0), width, height);
    for (int mode = 0; mode < 4; ++mode) {
      for (int32_t flags : {PROC_FLAG_FIELD_ORDER, 0}) {
        const std::vector<Picture> first = RunWithGarbage(clip, mode, flags, 11);
        const std::vector<Picture> second = RunWithGarbage(clip, mode, flags, 977);
        ASSERT_EQ(first.size(), second.size());
        for (size_t i = 0; i < first.size(); ++i) {
          ASSERT_TRUE(SamePicture(first[i], second[i]))
              << width << "x" << height << " mode " << mode << " flags " << flags << " output " << i;
        }
      }
    }
  }
}

}  // namespace
