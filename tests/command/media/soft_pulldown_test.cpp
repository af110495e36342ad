// Soft pulldown read the same way in every container and codec: film of 20
// frames at 24000/1001 whose pictures repeat fields by flags (MPEG-2 from
// mpeg2enc, H.264 from x264 --pulldown 32), in .vob, .ts, .mkv and .mp4 with
// sound. Each comes out as its 20 film frames, bit for bit the pictures
// coded, at 24000/1001, and a media output keeps the sound in sync.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kFilmFrames = 20;
constexpr double kFilmFrameSeconds = 1001.0 / 24000;

const fs::path kStreams = CADENZO_MEDIA_STREAMS;

class SoftPulldown : public testing::TestWithParam<const char*> {};

TEST_P(SoftPulldown, GivesTheFilmFramesAtTheFilmRate) {
  ScratchFolder folder;
  const fs::path in = kStreams / GetParam(), out = folder / "film.y4m";
  const CommandRun run = RunCadenzo({"-q", in.string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const RawVideo pictures = DecodeVideo(in);
  ASSERT_EQ(pictures.frames.size(), size_t{kFilmFrames});
  const Y4mContent film = ReadY4m(out, pictures.frames[0].size());
  EXPECT_NE(film.header.find(" F24000:1001 "), std::string::npos) << film.header;
  ASSERT_EQ(film.frames.size(), size_t{kFilmFrames});
  for (int32_t n = 0; n < kFilmFrames; ++n) EXPECT_EQ(film.frames[n], pictures.frames[n]) << "film frame " << n;
}

TEST_P(SoftPulldown, KeepsTheSoundInSync) {
  ScratchFolder folder;
  const fs::path in = kStreams / GetParam(), out = folder / "film.mkv";
  const CommandRun run = RunCadenzo({"-q", "--preset", "ultrafast", in.string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto find = [](const std::vector<StreamSummary>& streams, AVMediaType type) {
    for (const StreamSummary& stream : streams) {
      if (stream.type == type) return stream;
    }
    ADD_FAILURE() << "no stream of type " << type;
    return StreamSummary{};
  };
  const std::vector<StreamSummary> before = SummarizeStreams(in), after = SummarizeStreams(out);
  const StreamSummary video = find(after, AVMEDIA_TYPE_VIDEO), sound = find(after, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(video.packets, kFilmFrames);
  EXPECT_EQ(av_cmp_q(video.frameRate, {24000, 1001}), 0) << video.frameRate.num << "/" << video.frameRate.den;
  // The video starts where it started beside the sound, and lasts as long
  // as the film (the sound was made as long).
  const double startBefore = find(before, AVMEDIA_TYPE_VIDEO).firstTime - find(before, AVMEDIA_TYPE_AUDIO).firstTime;
  EXPECT_NEAR(video.firstTime - sound.firstTime, startBefore, 0.002);
  EXPECT_NEAR(video.endTime - video.firstTime, kFilmFrames * kFilmFrameSeconds, 0.002);
  EXPECT_NEAR(video.endTime - video.firstTime, sound.endTime - sound.firstTime, kFilmFrameSeconds);
}

INSTANTIATE_TEST_SUITE_P(Containers, SoftPulldown,
                         testing::Values("mpeg2_pulldown.vob", "mpeg2_pulldown.ts", "mpeg2_pulldown.mkv",
                                         "mpeg2_pulldown.mp4", "h264_pulldown.mkv", "h264_pulldown.mp4",
                                         "h264_pulldown.ts"),
                         [](const testing::TestParamInfo<const char*>& test) {
                           std::string name = test.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
