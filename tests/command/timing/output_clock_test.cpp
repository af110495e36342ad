// The ticks between output frames at a constant rate: without drift over a
// long run, and without overflow for rates whose terms reach INT32_MAX.
#include <gtest/gtest.h>

#include <cstdint>

#include "command/timing/output_clock.h"
#include "command/video/video_stream.h"

namespace {

TEST(FrameTicks, AddUpToTheRatesTimeWithoutDriftOrOverflow) {
  struct Case {
    Fraction rate;
    int64_t frames;
    int64_t ticks;  // the time of frame `frames`: round(frames * TIME_TICKS * den / num)
  };
  for (const Case& c : {Case{{30000, 1001}, 30000, 1001 * TIME_TICKS},
                        Case{{24000, 1001}, 24001, 120125005},  // 24001 * 5005 = 120125005
                        Case{{25, 1}, 1000, 40 * TIME_TICKS},
                        // 1.2e10 * (1 - 1 / 2147483647) = 11999999994.41..
                        Case{{2147483647, 2147483646}, 100000, 11999999994},
                        // a frame of 2147483646 / 7 = 306783378 seconds
                        Case{{7, 2147483646}, 1, 306783378 * TIME_TICKS}}) {
    int64_t sum = 0;
    for (int64_t k = 0; k < c.frames; ++k) sum += FrameTicks(c.rate, k);
    EXPECT_EQ(sum, c.ticks) << c.rate.num << "/" << c.rate.den;
  }
  // Far into a clip at a rate whose terms are near the limit, each frame is
  // still a second long less a fraction of a tick.
  EXPECT_EQ(FrameTicks({2147483647, 2147483646}, 2000000000), TIME_TICKS);
}

}  // namespace
