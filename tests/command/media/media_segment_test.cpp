// A segment of a media file (--seek, --frames) into a media file carries its
// own sound: the sound of its input frames' time, starting with its video.
#include <gtest/gtest.h>

#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

StreamSummary Find(const std::vector<StreamSummary>& streams, AVMediaType type) {
  for (const StreamSummary& stream : streams) {
    if (stream.type == type) return stream;
  }
  ADD_FAILURE() << "no stream of type " << type;
  return {};
}

TEST(MediaSegment, CarriesTheSoundOfItsOwnTimeInSync) {
  ScratchFolder folder;
  const fs::path in = fs::path(CADENZO_MEDIA_STREAMS) / "mpeg2_hard.ts", out = folder / "segment.mkv";
  const CommandRun run =
      RunCadenzo({"-q", "--preset", "ultrafast", "--seek", "10", "--frames", "10", in.string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<StreamSummary> streams = SummarizeStreams(out);
  const StreamSummary video = Find(streams, AVMEDIA_TYPE_VIDEO), sound = Find(streams, AVMEDIA_TYPE_AUDIO);
  // Ten input frames at 30000/1001; the sound's packets are 24 ms long, so
  // it starts and ends within a packet of the segment's time.
  const double seconds = 10 * 1001.0 / 30000, packet = 0.024;
  EXPECT_EQ(video.packets, 8);
  EXPECT_NEAR(video.endTime - video.firstTime, seconds, 0.002);
  EXPECT_NEAR(sound.firstTime, video.firstTime, packet);
  EXPECT_NEAR(sound.endTime - sound.firstTime, seconds, 2 * packet);
}

}  // namespace
