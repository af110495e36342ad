// The time of every kept frame in the output, in TIME_TICKS from its start.
// At a constant rate the kept frames follow each other a frame of that rate
// apart. At a variable rate each takes the time of the input frame it came
// from, moved by where its picture lies (a film frame on the film's grid);
// the times always increase, whatever the input's did.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "command/report/frame_record.h"
#include "command/video/frame_format.h"

// The ticks between frames `index` and `index + 1` at `rate`, without drift:
// frame k lies at round(k * TIME_TICKS / rate).
int64_t FrameTicks(Fraction rate, int64_t index);

class OutputClock {
 public:
  // The input's time of input frame n, in TIME_TICKS from the clip's first
  // frame; unset where the input gives none (then n frames of its rate).
  using InputTimes = std::function<std::optional<int64_t>(int64_t frame)>;

  // A kept frame's place in the output, from its record.
  using OutputIndex = std::function<int64_t(const FrameRecord& record)>;
  // A constant rate: the kept frames `rate` apart, each at the time of its
  // place (unset: one after the other, from 0).
  static OutputClock Constant(Fraction rate, OutputIndex index = {});
  // A variable rate over input frames of `inputRate`.
  static OutputClock Variable(Fraction inputRate, InputTimes inputTimes);

  struct Timed {
    int64_t time;
    int64_t duration;  // how long it shows: a frame of its stretch's rate
  };
  // Times the next kept frame, whose record is `record`.
  Timed Next(const FrameRecord& record);

 private:
  OutputClock() = default;
  std::optional<Fraction> constant_;
  Fraction inputRate_{0, 1};
  InputTimes inputTimes_;
  OutputIndex index_;
  int64_t kept_ = 0;
  int64_t last_ = -1;
};
