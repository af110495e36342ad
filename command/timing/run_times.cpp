/*
 * Kept queues each time the clock gives, and Done takes them off the front, so both must see the
 * records in the same order, Kept first.
 */
#include "command/timing/run_times.h"

RunTimes::RunTimes(OutputClock clock, TimecodesWriter* timecodes, VideoSink* sink)
    : clock_(std::move(clock)), timecodes_(timecodes), sink_(sink) {}

void RunTimes::Kept(const FrameRecord& record) {
  const OutputClock::Timed timed = clock_.Next(record);
  if (sink_ != nullptr) sink_->TimeNextFrame(timed.time, timed.duration);
  if (timecodes_ != nullptr) timecodes_->Add(timed.time);
  pending_.push_back(timed.time);
}

void RunTimes::Done(FrameRecord& record) {
  (record.filmTimed ? filmFrames_ : record.interlaced ? interlaced_ : videoFrames_) += 1;
  if (record.orphan && record.kept) ++orphans_;
  if (!record.kept || pending_.empty()) return;
  record.time = pending_.front();
  pending_.pop_front();
  // A record with fieldFrames was written as two frames, so it takes a second time from the queue,
  // if one is there.
  if (!record.fieldFrames || pending_.empty()) return;
  record.secondTime = pending_.front();
  pending_.pop_front();
}

void RunTimes::Whole(FrameRecord& record) {
  TellFramesWritten(record, [this](const FrameRecord& written) { Kept(written); });
  Done(record);
}
