// --salvage: an input that ends in the middle of a frame gives the frames
// before it, filtered exactly as a stream of those frames alone, one warning
// naming the frame and the bytes missing, and exit status 0.
#include <gtest/gtest.h>

#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;
const std::string kHeader = "YUV4MPEG2 W64 H48 F30000:1001 It C420jpeg";

struct CutCase {
  const char* name;
  int32_t goodFrames;  // whole frames before the cut
  size_t keptBytes;    // of the next frame's "FRAME\n" and planes
  const char* rate;
  bool throughPipe;
  std::string missing;  // how the warning gives the bytes missing
};

std::vector<CutCase> Cases() {
  // A frame is 64 * 48 * 3 / 2 = 4608 bytes after its 6-byte FRAME line.
  return {
      {"InThePlanesAt24", 37, 6 + 1000, "24", false, "3608 of 4608 bytes missing"},
      {"InThePlanesAt30", 37, 6 + 4607, "30", false, "1 of 4608 bytes missing"},
      {"InTheFrameLine", 23, 3, "24", false, "its FRAME line ends early, all 4608 bytes missing"},
      {"ThroughAPipe", 31, 6 + 17, "24", true, "4591 of 4608 bytes missing"},
      {"AtTheFirstFrame", 0, 6 + 100, "24", false, "4508 of 4608 bytes missing"},
  };
}

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class Salvage : public testing::TestWithParam<CutCase> {};

TEST_P(Salvage, FiltersTheFramesBeforeTheCutAndWarnsOnce) {
  const CutCase& c = GetParam();
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 36, true, 2);  // 45 frames
  ASSERT_EQ(clip.frameBytes, 4608u);
  ASSERT_GT(clip.video.size(), static_cast<size_t>(c.goodFrames));
  const std::vector<std::vector<uint8_t>> good(clip.video.begin(), clip.video.begin() + c.goodFrames);
  const std::string whole = Y4mStream(kHeader, clip.video);
  const std::string before = Y4mStream(kHeader, good);
  WriteFile(folder / "good.y4m", before);
  WriteFile(folder / "cut.y4m", whole.substr(0, before.size() + c.keptBytes));
  const std::string input = c.throughPipe ? "-" : (folder / "cut.y4m").string();
  const std::string name = c.throughPipe ? "standard input" : input;

  const CommandRun plain = RunCadenzo({"-q", "--rate", c.rate, input, (folder / "out.y4m").string()},
                                      c.throughPipe ? folder / "cut.y4m" : fs::path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_FALSE(fs::exists(folder / "out.y4m"));

  const CommandRun salvaged =
      RunCadenzo({"-q", "--salvage", "--rate", c.rate, "--stats", (folder / "stats.csv").string(), input,
                  (folder / "out.y4m").string()},
                 c.throughPipe ? folder / "cut.y4m" : fs::path());
  EXPECT_EQ(salvaged.status, 0) << salvaged.err;
  EXPECT_EQ(salvaged.err, "cadenzo: warning: " + name + ": frame " + std::to_string(c.goodFrames) + " is cut short (" +
                              c.missing + "); the " + std::to_string(c.goodFrames) + " frames before it are filtered\n");

  const CommandRun reference = RunCadenzo({"-q", "--rate", c.rate, "--stats", (folder / "good.csv").string(),
                                           (folder / "good.y4m").string(), (folder / "good-out.y4m").string()});
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(ReadFile(folder / "out.y4m"), ReadFile(folder / "good-out.y4m"));
  EXPECT_EQ(ReadFile(folder / "stats.csv"), ReadFile(folder / "good.csv"));
  if (c.goodFrames > 0) {
    EXPECT_GT(ReadFile(folder / "out.y4m").size(), 4608u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Salvage, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CutCase>& test) { return std::string(test.param.name); });

// An input that is whole gives no warning, and damage that is not a cut
// (a frame that does not start with FRAME) stays an error.
TEST(Salvage, AWholeInputIsUnchangedAndOtherDamageStaysAnError) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 8, true, 0);
  const std::string whole = Y4mStream(kHeader, clip.video);
  WriteFile(folder / "in.y4m", whole);
  const CommandRun run = RunCadenzo({"-q", "--salvage", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  std::string damaged = whole;
  damaged.replace(damaged.find("FRAME", damaged.size() / 2), 5, "FRAMX");
  WriteFile(folder / "damaged.y4m", damaged);
  const CommandRun bad =
      RunCadenzo({"-q", "--salvage", (folder / "damaged.y4m").string(), (folder / "bad.y4m").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("does not start with FRAME"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(folder / "bad.y4m"));
}

}  // namespace
