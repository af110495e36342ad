// A source whose frames' times are kept as they are read: the stream's own
// timestamps (a media file's), made to increase where a broken capture's go
// back, repeat or start again, from the clip's first frame on. The times
// are read on the filter's thread while the frames are read on another.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "command/video/video_stream.h"

class TimedSource final : public VideoSource {
 public:
  explicit TimedSource(VideoSource& source);

  const Y4mHeader& Header() const override { return source_.Header(); }
  const PlaneLayout& Layout() const override { return source_.Layout(); }
  const std::string& Name() const override { return source_.Name(); }
  std::optional<int64_t> FrameCountBound() const override { return source_.FrameCountBound(); }
  std::optional<int64_t> FrameCountEstimate() const override { return source_.FrameCountEstimate(); }
  bool ReadFrame(std::span<uint8_t> frame) override;
  int64_t FramesRead() const override { return framesRead_; }

  // Frame n's time in TIME_TICKS from frame 0's, once it is read and until
  // it is let go; unset otherwise.
  std::optional<int64_t> TimeOf(int64_t frame) const;
  // Lets go of the times of the frames before `frame`.
  void ForgetBefore(int64_t frame);

  // Where the stream's timestamps were broken: the first frame at which they
  // went back or repeated (each frame then taken a frame after the one
  // before, until the stream's time passes it again), or jumped ahead by
  // more than a few frames (kept; where they started again, ten seconds or
  // more on, a frame after the one before); and how often.
  struct Irregular {
    int64_t frame = -1;
    std::string what;  // "go back", "repeat", "jump ahead", "start again"
    int64_t count = 0;
  };
  Irregular Irregularities() const;

 private:
  void Record(std::optional<int64_t> streamTime);

  VideoSource& source_;
  int64_t frameTicks_;  // a frame of the stream's rate
  int64_t framesRead_ = 0;
  std::optional<int64_t> origin_;  // frame 0's stream time
  int64_t lastTime_ = 0;
  bool broken_ = false;  // the stream's times are behind the frames' since the last break
  mutable std::mutex mutex_;
  std::deque<int64_t> times_;
  int64_t timesFirst_ = 0;
  Irregular irregular_;
};
