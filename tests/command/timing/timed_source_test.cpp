// A stream's own timestamps as the frames' times: from the first frame's,
// always increasing, each break said once with where it first came.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "command/timing/timed_source.h"

namespace {

// Frames of nothing, each with the stream time given.
class StampedSource final : public VideoSource {
 public:
  explicit StampedSource(std::vector<std::optional<int64_t>> stamps) : stamps_(std::move(stamps)) {
    header_.width = 2;
    header_.height = 2;
    // The rate sets the step for a frame whose stamp can't be used: 1001/30000 of a second, which
    // is kFrame.
    header_.rate = {30000, 1001};
  }
  const Y4mHeader& Header() const override { return header_; }
  const PlaneLayout& Layout() const override { return layout_; }
  const std::string& Name() const override { return name_; }
  std::optional<int64_t> FrameCountBound() const override { return std::nullopt; }
  bool ReadFrame(std::span<uint8_t>) override {
    // At the end neither the count nor the last stamp changes, so FramesRead stays at the number
    // of frames delivered.
    if (read_ >= stamps_.size()) return false;
    last_ = stamps_[read_++];
    return true;
  }
  int64_t FramesRead() const override { return static_cast<int64_t>(read_); }
  std::optional<int64_t> LastFrameTime() const override { return last_; }

 private:
  std::vector<std::optional<int64_t>> stamps_;
  size_t read_ = 0;
  std::optional<int64_t> last_;
  Y4mHeader header_;
  PlaneLayout layout_{};
  std::string name_ = "stamped";
};

// One frame at 30000/1001 with 120000 ticks a second: 120000 * 1001 / 30000 = 4004.
constexpr int64_t kFrame = 4004;

TEST(TimedSource, TimesFromTheStreamMadeToIncrease) {
  struct Case {
    const char* name;
    std::vector<std::optional<int64_t>> stamps;
    std::vector<int64_t> times;
    // Counted from 0; -1, with an empty `what` and a count of 0, where the stamps never break.
    int64_t firstBroken;
    const char* what;
    int64_t count;
  };
  // 90 frames in also leaves room to go back: the lowest stamp below, s - 5 * kFrame, is still
  // above 0.
  const int64_t s = 90 * kFrame;  // a stream that does not start at 0
  // In "back for good" the stamps stay behind the times already given, so each frame comes one
  // kFrame after the last, even where the stamp moves on by two (s - 4 to s - 2 gives 3 to 4), and
  // the whole run counts as one break. In "start again" the far stamp takes the next place, 2, and
  // later stamps count from there: two frames on gives 4.
  const std::vector<Case> cases = {
      {"regular", {s, s + kFrame, s + 2 * kFrame}, {0, kFrame, 2 * kFrame}, -1, "", 0},
      {"none given", {std::nullopt, std::nullopt, std::nullopt}, {0, kFrame, 2 * kFrame}, -1, "", 0},
      {"a gap of a frame or two is kept", {s, s + 3 * kFrame, s + 4 * kFrame}, {0, 3 * kFrame, 4 * kFrame}, -1, "",
       0},
      {"back for good", {s, s + kFrame, s - 5 * kFrame, s - 4 * kFrame, s - 2 * kFrame},
       {0, kFrame, 2 * kFrame, 3 * kFrame, 4 * kFrame}, 2, "go back", 1},
      {"a stamp repeated, the clock kept after it", {s, s + kFrame, s + kFrame, s + 3 * kFrame},
       {0, kFrame, 2 * kFrame, 3 * kFrame}, 2, "repeat", 1},
      {"jump ahead, kept", {s, s + kFrame, s + 9 * kFrame}, {0, kFrame, 9 * kFrame}, 2, "jump ahead", 1},
      {"start again far on", {s, s + kFrame, s + 3600 * 120000, s + 3600 * 120000 + 2 * kFrame},
       {0, kFrame, 2 * kFrame, 4 * kFrame}, 2, "start again", 1},
      {"broken twice, the first said", {s, s, s + 2 * kFrame, s + kFrame}, {0, kFrame, 2 * kFrame, 3 * kFrame}, 1,
       "repeat", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StampedSource stamped(c.stamps);
    TimedSource timed(stamped);
    std::vector<uint8_t> frame;
    while (timed.ReadFrame(frame)) {
    }
    std::vector<int64_t> times;
    // A missing time becomes -1, which no case expects, so it fails the comparison below instead
    // of throwing.
    for (int64_t n = 0; n < timed.FramesRead(); ++n) times.push_back(timed.TimeOf(n).value_or(-1));
    EXPECT_EQ(times, c.times);
    const TimedSource::Irregular irregular = timed.Irregularities();
    EXPECT_EQ(irregular.frame, c.firstBroken);
    EXPECT_EQ(irregular.what, c.what);
    EXPECT_EQ(irregular.count, c.count);
  }
  // Times let go of are gone; the rest stay.
  StampedSource stamped({s, s + kFrame, s + 2 * kFrame});
  TimedSource timed(stamped);
  std::vector<uint8_t> frame;
  while (timed.ReadFrame(frame)) {
  }
  // The argument is the first frame kept: 0 and 1 go, 2 stays.
  timed.ForgetBefore(2);
  EXPECT_FALSE(timed.TimeOf(1).has_value());
  EXPECT_EQ(timed.TimeOf(2), 2 * kFrame);
  // Only frames 0 to 2 were read, so 3 has no time, not a predicted one.
  EXPECT_FALSE(timed.TimeOf(3).has_value());
}

}  // namespace
