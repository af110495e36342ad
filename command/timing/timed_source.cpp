#include "command/timing/timed_source.h"

#include <algorithm>

#include "command/timing/output_clock.h"

namespace {

// A jump ahead by more than this many frames is said; by ten seconds or more
// the timestamps started again (as the copied streams take it).
constexpr int64_t kJumpFrames = 3;
constexpr int64_t kRestartSeconds = 10;

}  // namespace

TimedSource::TimedSource(VideoSource& source)
    : source_(source), frameTicks_(std::max<int64_t>(1, FrameTicks(source.Header().rate, 0))) {}

bool TimedSource::ReadFrame(std::span<uint8_t> frame) {
  if (!source_.ReadFrame(frame)) return false;
  Record(source_.LastFrameTime());
  ++framesRead_;
  return true;
}

void TimedSource::Record(std::optional<int64_t> streamTime) {
  std::lock_guard lock(mutex_);
  int64_t time = 0;
  if (framesRead_ > 0) {
    time = lastTime_ + frameTicks_;
    if (streamTime && origin_) {
      const int64_t given = *streamTime - *origin_;
      const int64_t step = given - lastTime_;
      const char* what = nullptr;
      if (step >= kRestartSeconds * TIME_TICKS) {
        // The clock started again far on: the frames from here follow it.
        what = "start again";
        origin_ = *streamTime - time;
      } else if (step > 0) {
        if (step > kJumpFrames * frameTicks_) what = "jump ahead";
        time = given;
        broken_ = false;
      } else if (!broken_) {
        // Back or the same: a frame after the one before, until the
        // stream's clock passes it again (a stamp out of place), or for good
        // (a clock started again further back).
        what = step < 0 ? "go back" : "repeat";
        broken_ = true;
      }
      if (what != nullptr && irregular_.count++ == 0) {
        irregular_.frame = framesRead_;
        irregular_.what = what;
      }
    }
  }
  if (!origin_ && streamTime) origin_ = *streamTime - time;
  lastTime_ = time;
  times_.push_back(time);
}

std::optional<int64_t> TimedSource::TimeOf(int64_t frame) const {
  std::lock_guard lock(mutex_);
  if (frame < timesFirst_ || frame >= timesFirst_ + static_cast<int64_t>(times_.size())) return std::nullopt;
  return times_[static_cast<size_t>(frame - timesFirst_)];
}

void TimedSource::ForgetBefore(int64_t frame) {
  std::lock_guard lock(mutex_);
  while (timesFirst_ < frame && !times_.empty()) {
    times_.pop_front();
    ++timesFirst_;
  }
}

TimedSource::Irregular TimedSource::Irregularities() const {
  std::lock_guard lock(mutex_);
  return irregular_;
}
