// Statistics for every frame of a media file whose timestamps start again
// (two captures joined with cat): its duration says half the frames, and
// each frame past that is still measured.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(MediaStats, EveryFrameIsMeasuredWhereTheTimestampsStartAgain) {
  ScratchFolder folder;
  const std::string part = ReadFile(fs::path(CADENZO_MEDIA_STREAMS) / "mpeg2_hard.ts");
  const fs::path joined = folder / "joined.ts", stats = folder / "stats.csv";
  WriteFile(joined, part + part);
  const CommandRun run = RunCadenzo({"-q", "--stats", stats.string(), joined.string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream rows(ReadFile(stats));
  std::string row;
  std::getline(rows, row);  // the header
  int32_t frames = 0, unmeasured = 0;
  while (std::getline(rows, row)) {
    ++frames;
    // frame,selfFit,prevFit,measured,...: every frame is measured at 24.
    if (row.find(",,") == row.find(',')) ++unmeasured;
  }
  EXPECT_EQ(frames, 50);
  EXPECT_EQ(unmeasured, 0);
}

}  // namespace
