// The built command end to end on generated files: film back bit for bit at
// 24 frames per second, every frame at 30, every colour space and depth
// unchanged, pipes, the demo. (The field order: cadence_command_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "command/convert/frame_convert.h"
#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 96, kHeight = 64, kFilm = 24;

std::string Joined(const std::vector<int32_t>& values) {
  std::string text;
  for (int32_t v : values) text += std::to_string(v) + " ";
  return text;
}

std::string ClipHeader(const TelecinedClip& clip, const std::string& interlace) {
  return "YUV4MPEG2 W" + std::to_string(clip.width) + " H" + std::to_string(clip.height) + " F30000:1001" +
         (interlace.empty() ? "" : " " + interlace) + " A10:11 C420jpeg";
}

// The output is the film, every frame once and in order: from the first film
// frame whose two fields are in the clip, to the last or the one before it
// (where the last video frame sits at its group's dropped position). A mixed
// frame 0 has no previous frame to take a field from and is kept as it is.
void ExpectFilmInOrder(const std::vector<int32_t>& out, const TelecinedClip& clip) {
  SCOPED_TRACE("output film frames: " + Joined(out));
  std::vector<int32_t> film = out;
  const bool mixedZero = clip.fields[0].topFilmFrame != clip.fields[0].bottomFilmFrame;
  if (mixedZero) {
    ASSERT_FALSE(film.empty());
    EXPECT_EQ(film.front(), -1);
    film.erase(film.begin());
  }
  ASSERT_FALSE(film.empty());
  const std::vector<int32_t> whole = WholeFilmFrames(clip.fields);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(film.front(), whole.front());
  for (size_t i = 1; i < film.size(); ++i) EXPECT_EQ(film[i], film[i - 1] + 1) << "output " << i;
  EXPECT_GE(film.back(), whole.back() - 1);
  EXPECT_LE(film.back(), whole.back());
}

struct Pulldown {
  bool topFieldFirst;
  int32_t phase;
};

class PulldownCommand : public testing::TestWithParam<Pulldown> {
 protected:
  PulldownCommand() : clip(MakeTelecinedClip(kWidth, kHeight, kFilm, GetParam().topFieldFirst, GetParam().phase)) {
    WriteFile(folder / "in.y4m", Y4mStream(ClipHeader(clip, GetParam().topFieldFirst ? "It" : "Ib"), clip.video));
  }
  ScratchFolder folder;
  TelecinedClip clip;
};

TEST_P(PulldownCommand, TwentyFourFramesASecondGiveTheFilmBackBitForBit) {
  const CommandRun run = RunCadenzo({"--quiet", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const Y4mContent out = ReadY4m(folder / "out.y4m", clip.frameBytes);
  EXPECT_EQ(out.header, "YUV4MPEG2 W96 H64 F24000:1001 Ip A10:11 C420jpeg");
  ExpectFilmInOrder(FilmFramesOf(out, clip), clip);
  EXPECT_NEAR(static_cast<double>(out.frames.size()), clip.video.size() * 0.8, 1.0);
}

// At 30 every frame is kept, woven from the fields of one film frame: the
// film frame of its first field.
TEST_P(PulldownCommand, ThirtyFramesASecondKeepTheFrameCount) {
  const CommandRun run =
      RunCadenzo({"--rate", "30", "-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Y4mContent out = ReadY4m(folder / "out.y4m", clip.frameBytes);
  EXPECT_EQ(out.header, "YUV4MPEG2 W96 H64 F30000:1001 Ip A10:11 C420jpeg");
  ASSERT_EQ(out.frames.size(), clip.video.size());
  const std::vector<int32_t> film = FilmFramesOf(out, clip);
  for (size_t n = 1; n < film.size(); ++n) {
    const TelecinedFrame& f = clip.fields[n];
    EXPECT_EQ(film[n], GetParam().topFieldFirst ? f.topFilmFrame : f.bottomFilmFrame) << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, PulldownCommand,
                         testing::Values(Pulldown{true, 0}, Pulldown{false, 0}, Pulldown{true, 2},
                                         Pulldown{false, 3}),
                         [](const testing::TestParamInfo<Pulldown>& test) {
                           return std::string(test.param.topFieldFirst ? "Tff" : "Bff") + "Phase" +
                                  std::to_string(test.param.phase);
                         });

struct ColourSpace {
  const char* tag;
  int32_t depth;
  bool fullRange;
};

class ColourSpaceCommand : public testing::TestWithParam<ColourSpace> {};

// Three identical frames of random codes: nothing moves, no frame is
// striped, and every frame must come out exactly as it went in.
TEST_P(ColourSpaceCommand, StillFramesComeOutBitForBit) {
  ScratchFolder folder;
  const std::string header = std::string("YUV4MPEG2 W33 H22 F30000:1001 It A8:9 C") + GetParam().tag +
                             (GetParam().fullRange ? " XCOLORRANGE=FULL" : "");
  const PlaneLayout layout = PlaneLayoutOf(ParseY4mHeader(header));
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> code(0, (1 << GetParam().depth) - 1);
  std::vector<uint8_t> frame(layout.frameBytes);
  for (size_t i = 0; i < frame.size(); i += layout.bytesPerSample) {
    const int32_t value = code(random);
    frame[i] = static_cast<uint8_t>(value & 0xFF);
    if (layout.bytesPerSample == 2) frame[i + 1] = static_cast<uint8_t>(value >> 8);
  }
  const std::vector<std::vector<uint8_t>> frames(3, frame);
  WriteFile(folder / "in.y4m", Y4mStream(header, frames));
  const CommandRun run =
      RunCadenzo({"--rate", "30", "-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Y4mContent out = ReadY4m(folder / "out.y4m", layout.frameBytes);
  EXPECT_EQ(out.header, std::string("YUV4MPEG2 W33 H22 F30000:1001 Ip A8:9 C") + GetParam().tag +
                            (GetParam().fullRange ? " XCOLORRANGE=FULL" : ""));
  ASSERT_EQ(out.frames.size(), 3u);
  for (const std::vector<uint8_t>& got : out.frames) EXPECT_TRUE(got == frame);
}

INSTANTIATE_TEST_SUITE_P(
    Every, ColourSpaceCommand,
    testing::Values(ColourSpace{"420jpeg", 8, false}, ColourSpace{"420mpeg2", 8, false},
                    ColourSpace{"420paldv", 8, false}, ColourSpace{"420", 8, false}, ColourSpace{"422", 8, false},
                    ColourSpace{"444", 8, false}, ColourSpace{"mono", 8, false}, ColourSpace{"420p10", 10, false},
                    ColourSpace{"422p10", 10, false}, ColourSpace{"444p10", 10, false},
                    ColourSpace{"mono10", 10, false}, ColourSpace{"420p12", 12, false},
                    ColourSpace{"422p12", 12, false}, ColourSpace{"444p12", 12, false},
                    ColourSpace{"mono12", 12, false}, ColourSpace{"420jpeg", 8, true},
                    ColourSpace{"444p12", 12, true}),
    [](const testing::TestParamInfo<ColourSpace>& test) {
      return std::string(test.param.tag) + (test.param.fullRange ? "Full" : "");
    });

// Standard input to standard output gives the same bytes as files do.
TEST(Pipes, StandardInputAndOutputGiveTheSameBytesAsFiles) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, kFilm, true, 1);
  WriteFile(folder / "in.y4m", Y4mStream(ClipHeader(clip, "It"), clip.video));
  ASSERT_EQ(RunCadenzo({"-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()}).status, 0);
  const CommandRun piped = RunCadenzo({"-q", "-", "-"}, folder / "in.y4m");
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == ReadFile(folder / "out.y4m"));
  // /dev/null is written in place, not replaced.
  ASSERT_EQ(RunCadenzo({"-q", (folder / "in.y4m").string(), "/dev/null"}).status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Demo, WritesItsFilesAndRecoversEveryFilmFrame) {
  ScratchFolder folder;
  const CommandRun run = RunCadenzo({"demo", (folder / "demo").string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("32 of 32 film frames recovered bit for bit"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("frames in    40"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("frames out   32 at 24000/1001 fps"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("phase        "), std::string::npos) << run.out;
  for (const char* name : {"telecined.y4m", "film.y4m", "stats.csv", "cadence.svg"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / "demo" / name)) << name;
  }
}

}  // namespace
