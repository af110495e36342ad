// Damage in a media input is said: a warning naming the frames the decoder
// concealed, or what is missing from a file cut short, with the output
// written as it is; --strict makes the damage an error with nothing written.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 192, kHeight = 128;

RawVideo Video(int32_t filmFrames) {
  return {kWidth, kHeight, AV_PIX_FMT_YUV420P, MakeTelecinedClip(kWidth, kHeight, filmFrames, true, 0).video};
}

// Overwrites `bytes` bytes in the middle of the file with noise.
void AddNoise(const fs::path& path, size_t bytes) {
  std::string content = ReadFile(path);
  uint32_t state = 12345;
  for (size_t at = content.size() / 2; at < content.size() / 2 + bytes && at < content.size(); ++at) {
    state = state * 1103515245 + 12345;
    content[at] = static_cast<char>(state >> 24);
  }
  WriteFile(path, content);
}

struct Damaged {
  const char* name;
  const char* input;
  void (*make)(const fs::path&);
  std::string warning;  // what one warning says, after "cadenzo: warning: IN: "
};

void PrintTo(const Damaged& damaged, std::ostream* out) { *out << damaged.name; }

class MediaDamage : public testing::TestWithParam<Damaged> {};

TEST_P(MediaDamage, IsSaidAndStrictMakesItAnError) {
  const Damaged& damaged = GetParam();
  ScratchFolder folder;
  const fs::path in = folder / damaged.input, out = folder / "out.y4m";
  damaged.make(in);
  const CommandRun warned = RunCadenzo({"-q", in.string(), out.string()});
  EXPECT_EQ(warned.status, 0) << warned.err;
  const std::string warning = "cadenzo: warning: " + in.string() + ": " + damaged.warning;
  EXPECT_NE(("\n" + warned.err).find("\n" + warning), std::string::npos) << warned.err;
  EXPECT_TRUE(fs::exists(out));
  fs::remove(out);

  const CommandRun strict = RunCadenzo({"-q", "--strict", "--stats", (folder / "s.csv").string(), in.string(),
                                        out.string()});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err.find('\n'), strict.err.size() - 1) << "one line: " << strict.err;
  EXPECT_NE(strict.err.find("(--strict)"), std::string::npos) << strict.err;
  EXPECT_EQ(folder.Files(), std::vector<std::string>{damaged.input});
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaDamage,
    testing::Values(
        // 20 kB of noise inside an MPEG-2 program stream: the decoder
        // conceals what it cannot read.
        Damaged{"NoiseInsideMpeg2", "noisy.mpg",
                [](const fs::path& p) {
                  const RawVideo video = Video(48);
                  std::vector<ShownAs> shown(video.frames.size(), ShownAs{true, false, false});
                  WriteMpeg2(p, video, shown);
                  AddNoise(p, 20000);
                },
                "frame"},
        // A Matroska file cut at 60% of its bytes: 3 s of video stated.
        Damaged{"MatroskaCutShort", "cut.mkv",
                [](const fs::path& p) {
                  WriteInterlacedH264(p, Video(72), 0, true);
                  const std::string whole = ReadFile(p);
                  WriteFile(p, whole.substr(0, whole.size() * 6 / 10));
                },
                "the file ends at "}),
    [](const testing::TestParamInfo<Damaged>& test) { return std::string(test.param.name); });

// The frames of "frames 3, 7-9 came from ..." (or "frame 3 came ...").
std::vector<int64_t> FramesSaid(const std::string& err) {
  const size_t start = err.find(": frame");
  const size_t end = err.find(" came from ", start);
  std::vector<int64_t> frames;
  if (start == std::string::npos || end == std::string::npos) return frames;
  std::string list = err.substr(start, end - start);
  list = list.substr(list.find(' ', 2) + 1);
  EXPECT_EQ(list.find("more"), std::string::npos) << "every frame named: " << list;
  std::istringstream runs(list);
  for (std::string run; std::getline(runs, run, ',');) {
    const size_t dash = run.find('-');
    const int64_t first = std::stoll(run.substr(0, dash));
    const int64_t last = dash == std::string::npos ? first : std::stoll(run.substr(dash + 1));
    for (int64_t frame = first; frame <= last; ++frame) frames.push_back(frame);
  }
  return frames;
}

// The statistics mark the frames the warning names, and no other; the
// overrides reader takes a statistics file with the column as it is.
TEST(MediaDamage, TheStatisticsMarkTheDamagedFrames) {
  ScratchFolder folder;
  const fs::path in = folder / "noisy.mpg";
  const RawVideo video = Video(48);
  WriteMpeg2(in, video, std::vector<ShownAs>(video.frames.size(), ShownAs{true, false, false}));
  AddNoise(in, 20000);
  const CommandRun run = RunCadenzo({"-q", "--stats", (folder / "s.csv").string(), in.string(),
                                     (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<int64_t> said = FramesSaid(run.err);
  ASSERT_FALSE(said.empty()) << run.err;
  std::istringstream lines(ReadFile(folder / "s.csv"));
  std::string line;
  std::getline(lines, line);
  EXPECT_TRUE(line.ends_with(",damaged")) << line;
  std::vector<int64_t> marked;
  size_t rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    const std::string last = line.substr(line.rfind(',') + 1);
    EXPECT_TRUE(last.empty() || last == "damaged") << line;
    if (last == "damaged") marked.push_back(std::stoll(line.substr(0, line.find(','))));
  }
  EXPECT_EQ(marked, said);
  EXPECT_GT(rows, marked.size());

  const CommandRun json = RunCadenzo({"-q", "--stats", (folder / "s.json").string(), in.string(),
                                      (folder / "out.y4m").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string text = ReadFile(folder / "s.json");
  size_t count = 0;
  for (size_t at = text.find("\"damaged\":true"); at != std::string::npos; at = text.find("\"damaged\":true", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, said.size());

  const CommandRun overridden = RunCadenzo({"-q", "--overrides", (folder / "s.csv").string(), in.string(),
                                            (folder / "again.y4m").string()});
  EXPECT_EQ(overridden.status, 0) << overridden.err;
}

}  // namespace
