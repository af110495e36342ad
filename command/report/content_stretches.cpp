/*
 * Turns a run's records into lists of frame stretches in one pass, without keeping the records.
 * ContentStretches passes each record's conditions to its StretchFinders and the record itself to
 * SaturationFinder, which judges whole blocks and hands the result for each of their frames to a
 * StretchFinder of its own. A stretch is listed only once it ends, so Finish must follow the last
 * record, or a run that reaches the clip's end is lost.
 */
#include "command/report/content_stretches.h"

#include <algorithm>

#include "module/command_door.h"

namespace {

constexpr int64_t kSaturationBlock = 50;

}  // namespace

void StretchFinder::Add(int64_t frame, bool holds) {
  if (holds) {
    if (!open_) start_ = frame;
    open_ = true;
    end_ = frame;
  } else {
    Close();
  }
}

// Leaves nothing open, so a second call adds nothing; a run shorter than least_ is forgotten.
void StretchFinder::Close() {
  if (open_ && end_ - start_ + 1 >= least_) stretches_.push_back({start_, end_});
  open_ = false;
}

bool CapDecided(const FrameRecord& record) {
  return record.measured && std::min(record.selfFit, record.prevFit) >= 4095 && !record.followsCadence &&
         !record.overridden;
}

void SaturationFinder::Add(const FrameRecord& record) {
  if (CapDecided(record)) {
    if (capped_++ == 0) firstInBlock_ = record.frame;
  }
  if (++inBlock_ == kSaturationBlock) Flush(record.frame);
}

void SaturationFinder::Finish(int64_t lastFrame) {
  // The part block goes in before Close, since it may lengthen the stretch still open.
  if (inBlock_ > 0) Flush(lastFrame);
  stretches_.Close();
}

void SaturationFinder::Flush(int64_t last) {
  // Of 50 frames 13 are enough (52 >= 50) and 12 are not (48); a short last block is judged by its
  // own length.
  const bool many = capped_ * 4 >= inBlock_;
  if (many && firstDecided_ < 0) firstDecided_ = firstInBlock_;
  // Frame numbers are counted back from `last`, so records must come without gaps; neighbouring
  // blocks that pass join into one stretch.
  for (int64_t f = last - inBlock_ + 1; f <= last; ++f) stretches_.Add(f, many);
  capped_ = 0;
  inBlock_ = 0;
}

ContentStretches::ContentStretches(bool tracked, bool variableRate, bool topFieldFirst, bool orderFollowed)
    : tracked_(tracked),
      variableRate_(variableRate),
      noCadence_(2 * GROUP_FRAMES),
      topFieldFirst_(topFieldFirst),
      orderFollowed_(orderFollowed),
      lastOrder_(topFieldFirst),
      otherOrder_(3 * GROUP_FRAMES) {}

void ContentStretches::Add(const FrameRecord& record) {
  if (tracked_) noCadence_.Add(record.frame, variableRate_ ? !record.filmTimed : !record.hasCadence);
  saturation_.Add(record);
  if (tracked_) {
    // Taken at the group's first frame, so that a group counts once; the check of the phase keeps
    // the index inside the array.
    if (record.frame % GROUP_FRAMES == 0 && record.hasCadence && record.phase >= 0 && record.phase < 5) {
      ++cadenceGroups_[static_cast<size_t>(record.phase)];
    }
    if (record.topFieldFirst != lastOrder_) orderChanges_.emplace_back(record.frame, record.topFieldFirst);
    lastOrder_ = record.topFieldFirst;
    otherOrder_.Add(record.frame,
                    !orderFollowed_ && record.orderShown >= 0 && (record.orderShown == 1) != topFieldFirst_);
  }
  lastFrame_ = record.frame;
}

void ContentStretches::Finish() {
  noCadence_.Close();
  otherOrder_.Close();
  saturation_.Finish(lastFrame_);
}
