// Every mode of FilterProc on every small frame size, through the editor in
// test mode: nothing is written outside the room the editor promises (the
// canaries between rooms) or read past a buffer's end (the guard pages).
#include <gtest/gtest.h>

#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/clip_fixtures.h"

namespace {

TEST(RoomCheck, EveryModeEverySmallSizeBothOrdersStripedOrNot) {
  uint32_t seed = 1;
  for (int32_t height = 1; height <= 20; ++height) {
    for (int32_t width = 1; width <= 67; ++width) {
      std::vector<std::vector<YcPixel>> frames;
      for (int i = 0; i < 3; ++i) frames.push_back(RandomPicture(width, height, seed++));
      ClipSource clip(width, height, frames);
      Editor editor(GetFilterTable(), clip, {.maxFrames = 4, .checked = true, .garbageSeed = seed});
      for (int mode = 0; mode < 4; ++mode) {
        editor.SetCheckBox(0, (mode & 1) != 0);
        editor.SetCheckBox(1, (mode & 2) != 0);
        for (int32_t order : {PROC_FLAG_FIELD_ORDER, 0}) {
          // The inversion makes each frame take the other treatment.
          for (int32_t invert : {0, PROC_FLAG_INVERT_STRIPE}) {
            for (int32_t frame = 0; frame < 3; ++frame) editor.Process(frame, order | invert);
          }
        }
        editor.Save(24, PROC_FLAG_FIELD_ORDER, 3, [](int32_t) {});
        ASSERT_TRUE(editor.Violations().empty())
            << width << "x" << height << " mode " << mode << ": " << editor.Violations()[0];
      }
    }
  }
}

}  // namespace
