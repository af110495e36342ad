#include "command/timing/output_clock.h"

#include <algorithm>

#include "command/video/video_stream.h"

namespace {

// round(index * TIME_TICKS * den / num), half up, for times that are never
// negative. The whole rate periods in `index` are taken apart from the rest,
// and the rest's ticks again into whole multiples of num and what remains,
// so that no product outgrows 64 bits for terms up to INT32_MAX (32-bit
// builds have no wider integer).
int64_t TimeOfFrame(Fraction rate, int64_t index) {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  const uint64_t num = static_cast<uint64_t>(rate.num), den = static_cast<uint64_t>(rate.den);
  const uint64_t periods = static_cast<uint64_t>(index) / num;
  const uint64_t restTicks = static_cast<uint64_t>(index) % num * TIME_TICKS;
  const uint64_t whole = restTicks / num, part = restTicks % num;
  return static_cast<int64_t>(periods * TIME_TICKS * den + whole * den + (2 * part * den + num) / (2 * num));
}

}  // namespace

int64_t FrameTicks(Fraction rate, int64_t index) { return TimeOfFrame(rate, index + 1) - TimeOfFrame(rate, index); }

OutputClock OutputClock::Constant(Fraction rate, OutputIndex index) {
  OutputClock clock;
  clock.constant_ = rate;
  clock.index_ = std::move(index);
  return clock;
}

OutputClock OutputClock::Variable(Fraction inputRate, InputTimes inputTimes) {
  OutputClock clock;
  clock.inputRate_ = inputRate;
  clock.inputTimes_ = std::move(inputTimes);
  return clock;
}

OutputClock::Timed OutputClock::Next(const FrameRecord& record) {
  Timed timed{};
  if (constant_) {
    const int64_t index = index_ ? index_(record) : kept_;
    timed = {TimeOfFrame(*constant_, index), FrameTicks(*constant_, index)};
  } else {
    const std::optional<int64_t> given = inputTimes_ ? inputTimes_(record.frame) : std::nullopt;
    const int64_t frameTime = given ? *given : TimeOfFrame(inputRate_, record.frame);
    // A quarter of an input frame, and a film frame: five quarters.
    const int64_t quarter = FrameTicks(inputRate_, record.frame) / 4;
    timed.time = frameTime + record.timeQuarters * quarter;
    // A frame of interlaced video written for each field: a field.
    timed.duration = record.filmTimed ? 5 * quarter : record.fieldFrames ? 2 * quarter : 4 * quarter;
  }
  // Never before 0 (a picture whose first field lies before the clip), and
  // always after the frame before.
  timed.time = std::max({timed.time, int64_t{0}, last_ + 1});
  last_ = timed.time;
  ++kept_;
  return timed;
}
