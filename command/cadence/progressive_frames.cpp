#include "command/cadence/progressive_frames.h"

#include <algorithm>

#include "module/command_door.h"

namespace {

// Whether `still` stood while `moved` moved beyond noise, of `samples`.
bool StoodWhileMoved(int32_t still, int32_t moved, int32_t samples, int32_t ratio) {
  return still >= 0 && moved >= 0 && int64_t{moved} * MOVED_SHARE > samples && int64_t{still} * ratio <= moved;
}

}  // namespace

StillField StillFieldOf(const FrameCounts& c, int32_t stillRatio) {
  if (c.fieldSamples <= 0) return StillField::NONE;
  const int32_t n = c.fieldSamples;
  if (StoodWhileMoved(c.otherMoved, c.measuredMoved, n, stillRatio) ||
      StoodWhileMoved(c.otherMovedFar, c.measuredMovedFar, n, stillRatio)) {
    return StillField::FIRST;
  }
  if (StoodWhileMoved(c.measuredMoved, c.otherMoved, n, stillRatio) ||
      StoodWhileMoved(c.measuredMovedFar, c.otherMovedFar, n, stillRatio)) {
    return StillField::SECOND;
  }
  return StillField::NONE;
}

bool PlainlyStriped(const FrameCounts& c) {
  return int64_t{c.prevFit} > int64_t{STRIPE_FACTOR} * c.selfFit + STRIPE_MARGIN;
}

bool OneMoment(const CountsWindow& window, int64_t frame) {
  const FrameCounts own = window.At(frame);
  if (own.fieldSamples <= 0 || own.measuredMoved < 0 || own.otherMoved < 0) return false;
  if (PlainlyStriped(own) || StillFieldOf(own) == StillField::FIRST) return false;
  // The frame before and after: frame 0 has none before, and the clip's end
  // none after (both read as unmeasured).
  if (StillFieldOf(window.At(frame - 1)) == StillField::FIRST) return false;
  return StillFieldOf(window.At(frame + 1)) != StillField::SECOND;
}

bool VideoBesideFilm(const CountsWindow& window, int64_t frame) {
  if (!OneMoment(window, frame)) return false;
  const FrameCounts own = window.At(frame);
  if (std::max(own.selfFit, own.prevFit) <= STRIPE_MARGIN) return false;
  const auto movedBeyondNoise = [&](int32_t moved) { return int64_t{moved} * MOVED_SHARE > own.fieldSamples; };
  if (!movedBeyondNoise(own.measuredMoved) || !movedBeyondNoise(own.otherMoved)) return false;
  for (int64_t n = frame - FILM_REPEAT_REACH; n <= frame + FILM_REPEAT_REACH; ++n) {
    if (StillFieldOf(window.At(n), NEAR_FILM_STILL_RATIO) != StillField::NONE) return false;
  }
  return true;
}

bool CountsOfNoise(const CountsWindow& window, int64_t group) {
  for (int32_t p = 0; p < GROUP_FRAMES; ++p) {
    const FrameCounts c = window.At(group * GROUP_FRAMES + p);
    if (PlainlyStriped(c)) return false;
  }
  return true;
}
