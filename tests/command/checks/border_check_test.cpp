// A border the filter narrows is said in a note, and the note tells the
// truth: the output is the one of the border it names.
#include <gtest/gtest.h>

#include "tests/support/command_fixtures.h"

namespace {

TEST(Border, ANarrowedBorderIsNotedAndMeasuredAsTheNoteSays) {
  ScratchFolder folder;
  // 720x480 frames: a border of 225 or more leaves fewer than 32 rows, and
  // the filter measures with 480 / 2 - 16 = 224.
  const TelecinedClip clip = MakeTelecinedClip(720, 480, 8, true, 1);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W720 H480 F30000:1001 It C420jpeg", clip.video));
  const auto run = [&](const std::string& range, const std::string& out) {
    return RunCadenzo({"--range", range, "--stats", (folder / (out + ".csv")).string(), (folder / "in.y4m").string(),
                       (folder / (out + ".y4m")).string()});
  };
  const CommandRun narrowed = run("239", "narrowed");
  ASSERT_EQ(narrowed.status, 0) << narrowed.err;
  EXPECT_EQ(narrowed.err.substr(0, narrowed.err.find('\n') + 1),
            "cadenzo: note: --range 239 leaves fewer than 32 rows or columns of a 720x480 frame inside the border; "
            "the filter measures with a border of 224\n");
  const CommandRun named = run("224", "named");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err.find("note"), std::string::npos) << named.err;
  EXPECT_EQ(ReadFile(folder / "narrowed.csv"), ReadFile(folder / "named.csv"));
  EXPECT_EQ(ReadFile(folder / "narrowed.y4m"), ReadFile(folder / "named.y4m"));
  // A border the filter takes as given measures otherwise.
  ASSERT_EQ(run("200", "other").status, 0);
  EXPECT_NE(ReadFile(folder / "other.csv"), ReadFile(folder / "named.csv"));
}

}  // namespace
