// The progress line: frames done, frames per second, and the time left when
// the total is known.
#include <gtest/gtest.h>

#include "command/report/progress.h"

namespace {

TEST(ProgressLine, SaysTheRateAndTheTimeLeftWhenTheTotalIsKnown) {
  EXPECT_EQ(FormatProgress(100, 4000, 2.0), "frame 100 of 4000, 50 fps, 1:18 left");
  EXPECT_EQ(FormatProgress(4000, 4000, 80.0), "frame 4000 of 4000, 50 fps, 0:00 left");
  EXPECT_EQ(FormatProgress(1200, std::nullopt, 4.0), "frame 1200, 300 fps");
  EXPECT_EQ(FormatProgress(0, 10, 0.0), "frame 0 of 10, 0 fps");
}

}  // namespace
