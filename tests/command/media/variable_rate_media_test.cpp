// --rate vfr into media files: each frame's timestamp is its time, exact in
// .mp4 (a time base of 1/120000), to the millisecond in .mkv, the sound
// copied in sync; a capture whose timestamps start again still gives times
// that increase, with one warning.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 192, kHeight = 128;

// The presentation times of the first video stream's packets, in seconds,
// in order, and the stream's time base.
struct VideoTimes {
  std::vector<double> seconds;
  AVRational timeBase{0, 1};
};
VideoTimes ReadVideoTimes(const fs::path& path) {
  AVFormatContext* format = nullptr;
  VideoTimes times;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return times;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  if (index >= 0) {
    times.timeBase = format->streams[index]->time_base;
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) times.seconds.push_back(static_cast<double>(packet->pts) * av_q2d(times.timeBase));
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  std::sort(times.seconds.begin(), times.seconds.end());
  return times;
}

std::vector<double> TimecodeSeconds(const fs::path& path) {
  std::istringstream lines(ReadFile(path));
  std::string line;
  std::getline(lines, line);
  std::vector<double> seconds;
  while (std::getline(lines, line)) seconds.push_back(std::stod(line) / 1000);
  return seconds;
}

// Film, 30p video, film: the frames' timestamps are the timecodes', from
// the first frame's (which keeps its place against the sound), and the
// video lasts as long as the sound.
TEST(VariableRateMedia, TimestampsAreTheFramesTimes) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 120, true, 0);
  std::vector<std::vector<uint8_t>> input(clip.video.begin(), clip.video.begin() + 50);
  input.insert(input.end(), clip.film.begin() + 50, clip.film.begin() + 80);
  input.insert(input.end(), clip.video.begin() + 102, clip.video.begin() + 142);
  WriteInterlacedH264(folder / "in.mkv", {kWidth, kHeight, AV_PIX_FMT_YUV420P, input}, 2, true);
  for (const char* extension : {".mp4", ".mkv", ".nut"}) {
    SCOPED_TRACE(extension);
    const fs::path out = folder / (std::string("out") + extension);
    const CommandRun run = RunCadenzo({"--rate", "vfr", "--codec", std::string(extension) == ".mp4" ? "x264" : "ffv1",
                                       "--timecodes", (folder / "tc.txt").string(), (folder / "in.mkv").string(),
                                       out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("video at 30 fps"), std::string::npos) << run.err;
    const std::vector<double> timecodes = TimecodeSeconds(folder / "tc.txt");
    const VideoTimes video = ReadVideoTimes(out);
    ASSERT_EQ(video.seconds.size(), timecodes.size());
    // Exact where the time base allows: 1/120000 in .mp4 and .nut.
    const bool exact = std::string(extension) != ".mkv";
    if (exact) {
      EXPECT_EQ(video.timeBase.den % 120000, 0) << video.timeBase.den;
    }
    for (size_t k = 0; k < timecodes.size(); ++k) {
      EXPECT_NEAR(video.seconds[k] - video.seconds[0], timecodes[k], exact ? 1e-6 : 0.0011) << "frame " << k;
    }
    const std::vector<StreamSummary> before = SummarizeStreams(folder / "in.mkv"), after = SummarizeStreams(out);
    const StreamSummary* soundIn = FindStream(before, AVMEDIA_TYPE_AUDIO);
    const StreamSummary* videoIn = FindStream(before, AVMEDIA_TYPE_VIDEO);
    const StreamSummary* sound = FindStream(after, AVMEDIA_TYPE_AUDIO);
    const StreamSummary* videoOut = FindStream(after, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(soundIn && videoIn && sound && videoOut);
    // The video ends where the input's did, within a frame, and the sound
    // with it as before.
    EXPECT_NEAR(videoOut->endTime, videoIn->endTime, 1001.0 / 30000);
    EXPECT_NEAR(sound->endTime - videoOut->endTime, soundIn->endTime - videoIn->endTime, 1001.0 / 24000);
  }
}

// Two program streams joined: the second's timestamps start again. The
// output's times go on from the frame before, the video lasts as long as
// both parts, and one warning names the frame.
TEST(VariableRateMedia, TimestampsThatStartAgainStillIncrease) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 16, true, 0);
  WriteMpeg2(folder / "part.mpg", {kWidth, kHeight, AV_PIX_FMT_YUV420P, clip.video},
             std::vector<ShownAs>(clip.video.size(), {true, false, false}), true);
  const std::string part = ReadFile(folder / "part.mpg");
  WriteFile(folder / "joined.mpg", part + part);
  const CommandRun run = RunCadenzo({"--rate", "vfr", "--codec", "ffv1", "--timecodes", (folder / "tc.txt").string(),
                                     (folder / "joined.mpg").string(), (folder / "out.nut").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string warning = "warning: " + (folder / "joined.mpg").string() + ": the stream's timestamps go back at "
                              "frame " + std::to_string(clip.video.size()) + " (1 place in all)";
  EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
  const std::vector<double> times = TimecodeSeconds(folder / "tc.txt");
  EXPECT_EQ(times.size(), 32u);
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end(), std::greater_equal<double>()), times.end());
  const std::vector<StreamSummary> after = SummarizeStreams(folder / "out.nut");
  const std::vector<StreamSummary> before = SummarizeStreams(folder / "part.mpg");
  const StreamSummary *video = FindStream(after, AVMEDIA_TYPE_VIDEO), *videoIn = FindStream(before, AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(video && videoIn);
  EXPECT_NEAR(video->endTime - video->firstTime, 2 * (videoIn->endTime - videoIn->firstTime), 0.002);
}

}  // namespace
