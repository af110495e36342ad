// How many frame buffers a job makes ahead beside the clip start's memory:
// together no more than the jobs' own buffers, and never fewer than none.
#include <gtest/gtest.h>

#include "command/pipeline/stream_buffers.h"
#include "editor/editor.h"

namespace {

TEST(BuffersBeside, LeaveEachJobItsShareOfWhatIsHeldBesideThem) {
  constexpr int32_t kWidth = 64, kHeight = 32;
  constexpr size_t kFrame = size_t{kWidth} * kHeight * sizeof(YcPixel);
  struct Case {
    size_t held;
    int32_t jobs;
    int32_t total;
    int32_t ahead;
  };
  for (const Case& c : {Case{0, 7, 26, 26},              // nothing beside them
                        Case{kFrame * 7, 7, 26, 25},     // a frame each
                        Case{kFrame * 7 + 1, 7, 26, 24}, // a little more: rounded up
                        Case{kFrame * 66, 7, 26, 16},    // the clip start's three passes
                        Case{kFrame * 66, 1, 26, 0},     // more than one job's own
                        Case{kFrame * 3, 0, 26, 23}}) {  // no jobs said: one
    EXPECT_EQ(BuffersBeside(c.held, c.jobs, kWidth, kHeight, c.total), c.ahead) << c.held << " bytes, " << c.jobs;
  }
}

}  // namespace
