// The command's frame store holds only the frames the filter can still ask
// for: what it and the editor hold at once does not grow with the stream.
#include <gtest/gtest.h>

#include <cstdio>

#include "command/pipeline/filter_stream.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"
#include "tests/support/command_fixtures.h"

namespace {

struct Held {
  StreamResult result;
  int64_t records;
};

// Runs the loop in-process over a stream in memory, whose length the reader
// finds only at its end.
Held RunStream(const std::string& stream, int32_t rate) {
  std::FILE* in = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
  char* outBytes = nullptr;
  size_t outSize = 0;
  std::FILE* out = open_memstream(&outBytes, &outSize);
  Held held{};
  {
    Y4mReader reader(in, "memory");
    Y4mWriter writer(out, "memory");
    FilterSettings settings;
    settings.rate = rate;
    held.result = FilterStream(reader, writer, settings,
                               {.frameDone = [&](const FrameRecord&) { ++held.records; }, .streamDone = {}, .frameRun = {}});
  }
  std::fclose(in);
  std::fclose(out);
  std::free(outBytes);
  return held;
}

class FrameStoreBound : public testing::TestWithParam<int32_t> {};

TEST_P(FrameStoreBound, HoldsTheSameFewFramesForAShortAndALongStream) {
  const int32_t rate = GetParam();
  const TelecinedClip clip = MakeTelecinedClip(32, 16, 320, true, 0);  // 400 frames
  const std::string header = "YUV4MPEG2 W32 H16 F30000:1001 It C420jpeg";
  const std::vector<std::vector<uint8_t>> shortClip(clip.video.begin(), clip.video.begin() + 40);
  const Held few = RunStream(Y4mStream(header, shortClip), rate);
  const Held many = RunStream(Y4mStream(header, clip.video), rate);

  EXPECT_EQ(few.result.framesIn, 40);
  EXPECT_EQ(many.result.framesIn, 400);
  EXPECT_EQ(many.records, 400);
  const int64_t expectedOut = rate == 30 ? 400 : 400 * rate / 30;
  EXPECT_NEAR(static_cast<double>(many.result.framesOut), static_cast<double>(expectedOut), 1.0);

  // At 24 and 12 the save question measures frames g - 2 .. g + 6 of the
  // group, each against the one before: ten source frames; elsewhere two.
  const int32_t editorBound = (rate == 24 || rate == 12) ? 10 : 2;
  EXPECT_LE(many.result.peakEditorFrames, editorBound);
  EXPECT_EQ(many.result.peakEditorFrames, few.result.peakEditorFrames);
  // Read ahead: at most the look-ahead past the frame, the frame and the one before.
  EXPECT_LE(many.result.peakStoreFrames, LOOK_AHEAD_FRAMES + 2);
  EXPECT_EQ(many.result.peakStoreFrames, few.result.peakStoreFrames);
}

INSTANTIATE_TEST_SUITE_P(EveryRate, FrameStoreBound, testing::Values(30, 24, 20, 15, 12, 10));

TEST(FrameStoreBound, FirstFrameStillNeededFollowsTheSaveWindow) {
  // Frame 12 at 24: its group starts at 10, and frame 8's measurement reads frame 7.
  EXPECT_EQ(FirstFrameStillNeeded(12, 24), 7);
  EXPECT_EQ(FirstFrameStillNeeded(10, 12), 7);
  EXPECT_EQ(FirstFrameStillNeeded(12, 30), 11);
  EXPECT_EQ(FirstFrameStillNeeded(12, 15), 11);
}

}  // namespace
