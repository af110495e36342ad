// The summary line: output frames per second and the speed against real
// time, the input's duration over the time the run took.
#include <gtest/gtest.h>

#include "command/report/run_summary.h"

namespace {

TEST(Summary, GivesOutputFramesPerSecondAndSpeedAgainstRealTime) {
  RunSummary summary;
  summary.framesIn = 1200;  // 40.04 s of video at 30000/1001
  summary.framesOut = 960;
  summary.inputRate = {30000, 1001};
  summary.outputRate = {24000, 1001};
  summary.phase = 2;
  summary.groupsWithPhase = 230;
  summary.groupsMeasured = 240;
  summary.seconds = 2.0;
  EXPECT_EQ(SummaryLine(summary),
            "1200 frames in, 960 out at 24000/1001 fps; cadence phase 2 in 230 of 240 groups; 2.00 s, 480 frames out "
            "per second, speed 20.0x");
  // At 10 frames per second, a third of the frames come out, at the same speed.
  summary.framesOut = 400;
  summary.outputRate = {10000, 1001};
  summary.phase.reset();
  summary.seconds = 4.0;
  EXPECT_EQ(SummaryLine(summary), "1200 frames in, 400 out at 10000/1001 fps; 4.00 s, 100 frames out per second, speed 10.0x");
}

}  // namespace
