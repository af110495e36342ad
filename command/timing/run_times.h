// The times of a run's kept frames, as their records come in order: each
// timed by the run's clock, told to the output (a media file carries them),
// written to the timecodes file, and set in the record for the statistics.
// Also counts the input frames of each kind (film or video) at a variable
// rate, and the pictures of one field kept, for the summary.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "command/report/frame_record.h"
#include "command/timing/output_clock.h"
#include "command/timing/timecodes.h"
#include "command/video/video_stream.h"

class RunTimes {
 public:
  // `timecodes` may be null (no file), `sink` too (nothing to tell).
  RunTimes(OutputClock clock, TimecodesWriter* timecodes, VideoSink* sink);

  // A kept frame's record before the frame goes to the output.
  void Kept(const FrameRecord& record);
  // Every frame's record once it is done (after Kept for a kept one): a kept
  // frame gets its time.
  void Done(FrameRecord& record);
  // A record that comes whole (from a job): both at once.
  void Whole(FrameRecord& record);

  int64_t FilmFrames() const { return filmFrames_; }
  int64_t VideoFrames() const { return videoFrames_; }
  int64_t Orphans() const { return orphans_; }
  int64_t InterlacedFrames() const { return interlaced_; }

 private:
  OutputClock clock_;
  TimecodesWriter* timecodes_;
  VideoSink* sink_;
  std::deque<int64_t> pending_;  // kept frames timed, their records not yet done
  int64_t filmFrames_ = 0;
  int64_t videoFrames_ = 0;
  int64_t orphans_ = 0;
  int64_t interlaced_ = 0;
};
