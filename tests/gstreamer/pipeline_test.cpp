// The element in gst-launch-1.0 pipelines with the built plug-in: media
// files decoded by GStreamer's elements and filtered give the frames the
// command gives on the same files, and sound muxed back stays in sync.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gstreamer/run_cases.h"
#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 96;

// gst-launch-1.0 with the built plug-in and the built command; the exit
// status, or -1 when the program is not there.
int Launch(const std::string& pipeline) {
#if defined(__SANITIZE_ADDRESS__)
  // A plug-in built with the sanitizers loads only into a program built
  // with them, which gst-launch-1.0 is not.
  return -2;
#endif
  const std::string command = "gst-launch-1.0";
  const pid_t child = fork();
  if (child == 0) {
    setenv("GST_PLUGIN_PATH", CADENZO_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", CADENZO_PLUGIN_DIR "/registry.bin", 1);
    setenv("CADENZO_COMMAND", CADENZO_COMMAND_PATH, 1);
    std::vector<std::string> words = {command, "-q"};
    size_t start = 0;
    while (start < pipeline.size()) {
      const size_t space = pipeline.find(' ', start);
      const std::string word = pipeline.substr(start, space - start);
      if (!word.empty()) words.push_back(word);
      if (space == std::string::npos) break;
      start = space + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A telecined clip with an edit in it, as planar 8-bit 4:2:0 frames.
RawVideo Telecined() {
  RawVideo video;
  video.width = kWidth;
  video.height = kHeight;
  video.frames = MakeTelecinedClip(kWidth, kHeight, 40, true, 0).video;
  const std::vector<std::vector<uint8_t>> second = MakeTelecinedClip(kWidth, kHeight, 32, true, 3).video;
  video.frames.insert(video.frames.end(), second.begin(), second.end());
  return video;
}

size_t FrameBytes() { return size_t{kWidth} * kHeight * 3 / 2; }

class Ffv1Pipeline : public testing::TestWithParam<RunCase> {};

TEST_P(Ffv1Pipeline, GivesTheCommandsFrames) {
  ScratchFolder folder;
  WriteFfv1(folder / "in.mkv", Telecined(), {30000, 1001});
  const RunCase c = GetParam();
  const std::string settings = "rate=" + std::to_string(c.rate) + " cadence=" + c.cadence;
  const int status = Launch("filesrc location=" + (folder / "in.mkv").string() + " ! matroskademux ! avdec_ffv1 ! cadenzo " +
                            settings + " ! y4menc ! filesink location=" + (folder / "element.y4m").string());
  if (status < 0) GTEST_SKIP() << (status == -1 ? "gst-launch-1.0 is not installed" : "a sanitizer build");
  ASSERT_EQ(status, 0);
  const CommandRun run = RunCadenzo({"-q", "--rate", std::to_string(c.rate), "--cadence", c.cadence,
                                     (folder / "in.mkv").string(), (folder / "command.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Y4mContent element = ReadY4m(folder / "element.y4m", FrameBytes());
  const Y4mContent command = ReadY4m(folder / "command.y4m", FrameBytes());
  ASSERT_EQ(element.frames.size(), command.frames.size());
  for (size_t n = 0; n < element.frames.size(); ++n) ASSERT_EQ(element.frames[n], command.frames[n]) << "frame " << n;
}

INSTANTIATE_TEST_SUITE_P(Rates, Ffv1Pipeline, testing::ValuesIn(kRunCases), RunCaseName);

TEST(SoftTelecine, ADvdsPicturesThatRepeatAFieldGiveTheCommandsFilm) {
  // MPEG-2 with soft pulldown (pictures flagged to repeat a field, decoded
  // as pictures lasting three fields), as on film DVDs.
  const fs::path vob = fs::path(CADENZO_SOURCE_DIR) / "tests/command/media/streams/mpeg2_pulldown.vob";
  ScratchFolder folder;
  const int status = Launch("filesrc location=" + vob.string() + " ! mpegpsdemux ! mpegvideoparse ! avdec_mpeg2video ! " +
                            "cadenzo ! y4menc ! filesink location=" + (folder / "element.y4m").string());
  if (status < 0) GTEST_SKIP() << (status == -1 ? "gst-launch-1.0 is not installed" : "a sanitizer build");
  ASSERT_EQ(status, 0);
  const CommandRun run = RunCadenzo({"-q", vob.string(), (folder / "command.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t frameBytes = 96 * 64 * 3 / 2;
  const Y4mContent element = ReadY4m(folder / "element.y4m", frameBytes);
  const Y4mContent command = ReadY4m(folder / "command.y4m", frameBytes);
  ASSERT_EQ(element.frames.size(), 20u);
  EXPECT_EQ(element.frames, command.frames);
}

TEST(SoundPipeline, TheFilmAndItsSoundMuxedBackInSync) {
  ScratchFolder folder;
  // A capture's first frame is not at 0.
  WriteInterlacedH264(folder / "in.mkv", Telecined(), 3, true);
  const std::string in = (folder / "in.mkv").string(), out = (folder / "out.mkv").string();
  const int status = Launch("filesrc location=" + in + " ! matroskademux name=d d.video_0 ! queue ! h264parse ! " +
                            "avdec_h264 ! cadenzo ! avenc_ffv1 ! queue ! matroskamux name=m ! filesink location=" +
                            out + " d.audio_0 ! queue ! aacparse ! queue ! m.");
  if (status < 0) GTEST_SKIP() << (status == -1 ? "gst-launch-1.0 is not installed" : "a sanitizer build");
  ASSERT_EQ(status, 0);
  const std::vector<StreamSummary> before = SummarizeStreams(in), after = SummarizeStreams(out);
  const auto find = [](const std::vector<StreamSummary>& streams, AVMediaType type) {
    for (const StreamSummary& s : streams) {
      if (s.type == type) return s;
    }
    ADD_FAILURE() << "no stream of type " << type;
    return StreamSummary{};
  };
  const StreamSummary videoIn = find(before, AVMEDIA_TYPE_VIDEO), soundIn = find(before, AVMEDIA_TYPE_AUDIO);
  const StreamSummary videoOut = find(after, AVMEDIA_TYPE_VIDEO), soundOut = find(after, AVMEDIA_TYPE_AUDIO);
  // The frames the command keeps, the same sound packets.
  const CommandRun run = RunCadenzo({"-q", in, (folder / "command.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(static_cast<size_t>(videoOut.packets), ReadY4m(folder / "command.y4m", FrameBytes()).frames.size());
  EXPECT_LT(videoOut.packets, videoIn.packets);
  EXPECT_EQ(soundOut.packets, soundIn.packets);
  EXPECT_EQ(soundOut.dataCrc, soundIn.dataCrc);
  // The video starts where it started against the sound, within a field,
  // and lasts as long as it did.
  const double field = 1001.0 / 60000.0;
  EXPECT_NEAR(videoOut.firstTime - soundOut.firstTime, videoIn.firstTime - soundIn.firstTime, field + 1e-3);
  EXPECT_NEAR(videoOut.endTime - soundOut.firstTime, videoIn.endTime - soundIn.firstTime, 2e-3);
}

}  // namespace
