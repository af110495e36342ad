// Media files out: the film encoded at 24000/1001 and marked progressive,
// with the input's sound copied packet for packet and in sync, in every
// container the command writes.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 192, kHeight = 128;

struct Container {
  const char* extension;
  bool takesSubRip;  // else the subtitles are left out, with a note
};
void PrintTo(const Container& container, std::ostream* out) { *out << container.extension; }

class MediaOutput : public testing::TestWithParam<Container> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ScratchFolder;
    const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 40, true, 0);
    // The first frame two frames after 0, as x264's often are.
    WriteInterlacedH264(*folder_ / "tff.mkv", {kWidth, kHeight, AV_PIX_FMT_YUV420P, clip.video}, 2, true);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static ScratchFolder* folder_;
};
ScratchFolder* MediaOutput::folder_ = nullptr;

// Fifty frames of 30000/1001 video in, forty of 24000/1001 out over the same
// time; the sound's packets all copied with their timestamps, so that the
// sound starts where it did against the video and ends with it.
TEST_P(MediaOutput, FilmAtTwentyFourWithTheSoundCopiedInSync) {
  const fs::path in = *folder_ / "tff.mkv";
  const fs::path out = *folder_ / (std::string("out") + GetParam().extension);
  const CommandRun run = RunCadenzo({"--preset", "ultrafast", in.string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<StreamSummary> before = SummarizeStreams(in), after = SummarizeStreams(out);
  ASSERT_EQ(after.size(), GetParam().takesSubRip ? 3u : 2u);
  const StreamSummary* videoIn = FindStream(before, AVMEDIA_TYPE_VIDEO);
  const StreamSummary* soundIn = FindStream(before, AVMEDIA_TYPE_AUDIO);
  const StreamSummary *video = FindStream(after, AVMEDIA_TYPE_VIDEO), *sound = FindStream(after, AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(videoIn && soundIn && video && sound);

  EXPECT_EQ(video->codec, "h264");
  EXPECT_EQ(video->packets, 40);
  EXPECT_EQ(av_cmp_q(video->frameRate, {24000, 1001}), 0) << video->frameRate.num << "/" << video->frameRate.den;
  EXPECT_EQ(video->pixelFormat, AV_PIX_FMT_YUV420P);
  // The colour description as the input has it, progressive.
  EXPECT_EQ(videoIn->primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(video->primaries, AVCOL_PRI_BT709);
  EXPECT_EQ(video->transfer, AVCOL_TRC_BT709);
  EXPECT_EQ(video->matrix, AVCOL_SPC_BT709);
  EXPECT_EQ(video->range, AVCOL_RANGE_MPEG);
  // NUT keeps no field order of its own.
  if (std::string(GetParam().extension) != ".nut") {
    EXPECT_EQ(video->fieldOrder, AV_FIELD_PROGRESSIVE);
  }
  // The same span of time: forty frames of 1001/24000 s from the first one's time.
  EXPECT_NEAR(video->firstTime, videoIn->firstTime, 0.002);
  EXPECT_NEAR(video->endTime - video->firstTime, 40 * 1001.0 / 24000, 0.002);
  EXPECT_NEAR(video->endTime, videoIn->endTime, 0.002);

  EXPECT_EQ(sound->codec, soundIn->codec);
  EXPECT_EQ(sound->packets, soundIn->packets);
  EXPECT_EQ(sound->dataCrc, soundIn->dataCrc);
  EXPECT_NEAR(sound->firstTime - video->firstTime, soundIn->firstTime - videoIn->firstTime, 0.002);
  EXPECT_NEAR(sound->endTime - video->endTime, soundIn->endTime - videoIn->endTime, 0.002);

  const StreamSummary* subtitlesIn = FindStream(before, AVMEDIA_TYPE_SUBTITLE);
  const StreamSummary* subtitles = FindStream(after, AVMEDIA_TYPE_SUBTITLE);
  ASSERT_TRUE(subtitlesIn);
  if (GetParam().takesSubRip) {
    ASSERT_TRUE(subtitles);
    EXPECT_EQ(subtitles->packets, 2);
    EXPECT_EQ(subtitles->dataCrc, subtitlesIn->dataCrc);
    EXPECT_NEAR(subtitles->firstTime - video->firstTime, subtitlesIn->firstTime - videoIn->firstTime, 0.002);
  } else {
    EXPECT_NE(run.err.find("subtitle stream 2 (subrip) left out"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, MediaOutput,
                         testing::Values(Container{".mkv", true}, Container{".mp4", false}, Container{".mov", false},
                                         Container{".nut", false}),
                         [](const testing::TestParamInfo<Container>& test) {
                           return std::string(test.param.extension + 1);
                         });

// Program streams joined end to end (VOB files, a capture whose clock was
// reset): the sound's timestamps start again, and are moved to follow on,
// so that it stays with the video, whose timestamps are its frames'.
TEST(MediaOutputTimestamps, JoinedProgramStreamsKeepTheSoundWithTheVideo) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 16, true, 0);
  WriteMpeg2(folder / "part.mpg", {kWidth, kHeight, AV_PIX_FMT_YUV420P, clip.video},
             std::vector<ShownAs>(clip.video.size(), {true, false, false}), true);
  const std::string part = ReadFile(folder / "part.mpg");
  WriteFile(folder / "joined.mpg", part + part);
  const CommandRun run = RunCadenzo({"--preset", "ultrafast", (folder / "joined.mpg").string(),
                                     (folder / "out.mkv").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("the timestamps of the input's copied streams started again (1 time)"), std::string::npos)
      << run.err;
  const std::vector<StreamSummary> before = SummarizeStreams(folder / "part.mpg");
  const std::vector<StreamSummary> after = SummarizeStreams(folder / "out.mkv");
  const StreamSummary* videoIn = FindStream(before, AVMEDIA_TYPE_VIDEO);
  const StreamSummary* soundIn = FindStream(before, AVMEDIA_TYPE_AUDIO);
  const StreamSummary *video = FindStream(after, AVMEDIA_TYPE_VIDEO), *sound = FindStream(after, AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(videoIn && soundIn && video && sound);
  EXPECT_EQ(video->packets, 32);
  EXPECT_EQ(sound->packets, 2 * soundIn->packets);
  // A program stream starts a little after 0; the output starts at 0, the
  // sound where it was against the video.
  EXPECT_GT(std::min(videoIn->firstTime, soundIn->firstTime), 0.1);
  EXPECT_NEAR(std::min(video->firstTime, sound->firstTime), 0.0, 0.002);
  EXPECT_NEAR(sound->firstTime - video->firstTime, soundIn->firstTime - videoIn->firstTime, 0.002);
  // Twice the part's length, the sound ending where it ends against the video.
  EXPECT_NEAR(video->endTime - video->firstTime, 2 * (videoIn->endTime - videoIn->firstTime), 0.002);
  EXPECT_NEAR(sound->endTime - video->endTime, soundIn->endTime - videoIn->endTime, 0.05);
}

TEST(MediaOutputOptions, NoAudioLeavesTheSoundAndSubtitlesOut) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 8, true, 0);
  WriteInterlacedH264(folder / "in.mkv", {kWidth, kHeight, AV_PIX_FMT_YUV420P, clip.video}, 0, true);
  const CommandRun run =
      RunCadenzo({"--no-audio", "--crf", "30", "--preset", "veryfast", (folder / "in.mkv").string(),
                  (folder / "out.mkv").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<StreamSummary> streams = SummarizeStreams(folder / "out.mkv");
  ASSERT_EQ(streams.size(), 1u);  // no sound, no subtitles
  EXPECT_EQ(streams[0].type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(streams[0].packets, 8);
}

// From Y4M: the aspect and the full range kept, progressive at the scaled
// rate; FFV1 gives the frames of the Y4M output back exactly.
TEST(MediaOutputOptions, AspectRangeAndRateFromAY4mInput) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 8, true, 0);
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W192 H128 F30000:1001 It A10:11 XCOLORRANGE=FULL", clip.video));
  for (const char* codec : {"x264", "ffv1"}) {
    SCOPED_TRACE(codec);
    const CommandRun run = RunCadenzo({"--codec", codec, (folder / "in.y4m").string(), (folder / "out.mkv").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<StreamSummary> streams = SummarizeStreams(folder / "out.mkv");
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].packets, 8);
    EXPECT_EQ(av_cmp_q(streams[0].sampleAspect, {10, 11}), 0);
    EXPECT_EQ(streams[0].range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(av_cmp_q(streams[0].frameRate, {24000, 1001}), 0);
    EXPECT_EQ(streams[0].fieldOrder, AV_FIELD_PROGRESSIVE);
  }
  const CommandRun y4m = RunCadenzo({(folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(y4m.status, 0) << y4m.err;
  EXPECT_EQ(DecodeVideo(folder / "out.mkv").frames, ReadY4m(folder / "out.y4m", clip.frameBytes).frames);
}

}  // namespace
