// A job's settings cross its channel whole: every field of the filter's
// settings, unset values unset, both paths; anything else on the channel is
// no job's settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include "command/jobs/job_process.h"
#include "command/jobs/job_settings.h"

namespace {

struct Channel {
  int ends[2];
  Channel() { MakeChannel(ends); }
  ~Channel() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
};

TEST(JobSettings, CrossTheChannelWhole) {
  JobSettings sent;
  sent.filter.rate = 12;
  sent.filter.cadence = CadenceMode::TRACK;
  sent.filter.topFieldFirst = false;
  sent.filter.invertStripe = true;
  sent.filter.threshold = 300;
  sent.filter.dotDeinterlace = true;
  sent.overridesPath = "edited stats.csv";
  sent.input = "/clips/ä clip.y4m";
  sent.maxFrames = 123456;
  sent.parent = 4321;
  const Channel channel;
  ASSERT_TRUE(SendJobSettings(channel.ends[0], sent));
  JobSettings got;
  got.filter.range = 5;  // unset in what was sent
  ASSERT_TRUE(ReceiveJobSettings(channel.ends[1], got));
  EXPECT_EQ(got.filter.rate, 12);
  EXPECT_EQ(got.filter.cadence, CadenceMode::TRACK);
  EXPECT_FALSE(got.filter.topFieldFirst);
  EXPECT_TRUE(got.filter.invertStripe);
  EXPECT_FALSE(got.filter.stripeDoubling);
  EXPECT_TRUE(got.filter.dotDeinterlace);
  EXPECT_EQ(got.filter.threshold, 300);
  EXPECT_EQ(got.filter.range, std::nullopt);
  EXPECT_EQ(got.overridesPath, sent.overridesPath);
  EXPECT_EQ(got.input, sent.input);
  EXPECT_EQ(got.maxFrames, 123456);
  EXPECT_EQ(got.parent, 4321);
}

// The frames' size comes first where it is sent at all, and is taken only
// where it is there: the settings after it, or alone, arrive as ever.
TEST(JobSettings, TheFramesSizeGoesBeforeTheSettingsWhereItIsSent) {
  const Channel channel;
  JobSettings sent;
  sent.maxFrames = 77;
  ASSERT_TRUE(SendJobFrames(channel.ends[0], JobFrames{1920, 1080, 3110400, 12, CadenceMode::FILTER, 16}));
  ASSERT_TRUE(SendJobSettings(channel.ends[0], sent));
  JobFrames frames;
  ASSERT_TRUE(ReceiveJobFrames(channel.ends[1], frames));
  EXPECT_EQ(frames.width, 1920);
  EXPECT_EQ(frames.height, 1080);
  EXPECT_EQ(frames.planeBytes, 3110400);
  EXPECT_EQ(frames.rate, 12);
  EXPECT_EQ(frames.cadence, CadenceMode::FILTER);
  EXPECT_EQ(frames.buffers, 16);
  // The settings are no frames' size, and stay on the channel.
  EXPECT_FALSE(ReceiveJobFrames(channel.ends[1], frames));
  JobSettings got;
  ASSERT_TRUE(ReceiveJobSettings(channel.ends[1], got));
  EXPECT_EQ(got.maxFrames, 77);
}

TEST(JobSettings, AStretchRequestIsNoSettings) {
  Channel channel;
  const int none[STRETCH_FILES] = {-1, -1, -1};
  ASSERT_TRUE(SendStretch(channel.ends[0], StretchRequest{0, 10, -1, -1}, none));
  JobSettings got;
  EXPECT_FALSE(ReceiveJobSettings(channel.ends[1], got));
  close(channel.ends[0]);
  channel.ends[0] = -1;
  EXPECT_FALSE(ReceiveJobSettings(channel.ends[1], got));
}

}  // namespace
