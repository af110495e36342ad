/*
 * Judges from per-frame counts whether a frame's two fields show one moment, or whether a field
 * stood still nearby as 3:2 leaves it. The filter's fit counts are weighed with the fields' moved
 * counts, where a negative count means not measured. StillFieldOf reads one frame; OneMoment,
 * FieldsChangeAlike and RepeatsLeanToPhase read neighbours or a group through the window, and
 * VideoBesideFilm combines them. No state is kept between calls.
 */
#include "command/cadence/progressive_frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "module/command_door.h"

namespace {

// Whether `still` stood while `moved` moved in more than one sample in
// `share` of `samples`.
bool StoodWhileMoved(int32_t still, int32_t moved, int32_t samples, int32_t share) {
  // With 3200 samples and a share of 32, 101 moved samples suffice (3232 > 3200) and 100 do not;
  // the still field may then have moved in at most 67 (201 <= 202).
  return still >= 0 && moved >= 0 && int64_t{moved} * share > samples &&
         int64_t{still} * STILL_DEN <= int64_t{moved} * STILL_NUM;
}

// Whether the one field stood while the other moved, by either measure.
bool Stood(const FrameCounts& c, bool first) {
  const int32_t n = c.fieldSamples;
  return first ? StoodWhileMoved(c.otherMoved, c.measuredMoved, n, MOVED_SHARE) ||
                     StoodWhileMoved(c.otherMovedFar, c.measuredMovedFar, n, FAR_MOVED_SHARE)
               : StoodWhileMoved(c.measuredMoved, c.otherMoved, n, MOVED_SHARE) ||
                     StoodWhileMoved(c.measuredMovedFar, c.otherMovedFar, n, FAR_MOVED_SHARE);
}

}  // namespace

StillField StillFieldOf(const FrameCounts& c) {
  // With no samples, a single moved one would pass the share test.
  if (c.fieldSamples <= 0) return StillField::NONE;
  // The near and far measures can point to different fields; the first field then wins.
  if (Stood(c, true)) return StillField::FIRST;
  return Stood(c, false) ? StillField::SECOND : StillField::NONE;
}

bool PlainlyStriped(const FrameCounts& c) {
  return int64_t{c.prevFit} > int64_t{STRIPE_FACTOR} * c.selfFit + STRIPE_MARGIN;
}

bool CountsATossOrWhole(const FrameCounts& c) {
  // The margin is scaled by TOSS_DEN like prevFit: a selfFit of 100 allows a prevFit up to 158.
  // PlainlyStriped starts only at 233, so counts between satisfy neither test.
  return int64_t{c.prevFit} * TOSS_DEN <= int64_t{c.selfFit} * TOSS_NUM + int64_t{TOSS_MARGIN} * TOSS_DEN;
}

bool OneMoment(const CountsWindow& window, int64_t frame) {
  const FrameCounts own = window.At(frame);
  // An unmeasured frame would otherwise read as having no still field and could pass.
  if (own.fieldSamples <= 0 || own.measuredMoved < 0 || own.otherMoved < 0) return false;
  // A still second field is let through here; VideoBesideFilm refuses it in its own loop.
  if (!CountsATossOrWhole(own) || StillFieldOf(own) == StillField::FIRST) return false;
  // The frame before and after: frame 0 has none before, and the clip's end
  // none after (both read as unmeasured).
  if (StillFieldOf(window.At(frame - 1)) == StillField::FIRST) return false;
  return StillFieldOf(window.At(frame + 1)) != StillField::SECOND;
}

bool FieldsChangeAlike(const CountsWindow& window, int64_t frame) {
  for (int64_t n = frame - FILM_REPEAT_REACH; n <= frame + FILM_REPEAT_REACH; ++n) {
    const FrameCounts c = window.At(n);
    const int32_t less = std::min(c.measuredMoved, c.otherMoved);
    const int32_t more = std::max(c.measuredMoved, c.otherMoved);
    // Taking the smaller count also refuses a frame where either field is unmeasured (negative).
    if (c.fieldSamples <= 0 || int64_t{less} * MOVED_SHARE <= c.fieldSamples) return false;
    const double spread = ALIKE_SPREAD * std::sqrt(2.0 * more);
    // Where the larger count is 800, the gap may be 100 (an eighth) plus a spread of 80, so the
    // smaller must be at least 620.
    if (more - less > static_cast<double>(more) * (ALIKE_DEN - ALIKE_NUM) / ALIKE_DEN + spread) return false;
  }
  return true;
}

bool CutBefore(const FrameCounts& c) {
  return c.fieldSamples > 0 && c.measuredMovedFar >= 0 && c.otherMovedFar >= 0 &&
         int64_t{c.measuredMovedFar} * 2 > c.fieldSamples && int64_t{c.otherMovedFar} * 2 > c.fieldSamples;
}

int32_t CutPlaceInGroup(const CountsWindow& window, int64_t group) {
  // Starts at 1 because a cut before the group's first frame leaves the group one shot.
  int32_t p = 1;
  while (p < GROUP_FRAMES && !CutBefore(window.At(group * GROUP_FRAMES + p))) ++p;
  return p;
}

bool RepeatsLeanToPhase(const CountsWindow& window, int64_t group, int32_t phase) {
  // Two shots in one group: the fields of the one do not tell the other's.
  if (CutPlaceInGroup(window, group) < GROUP_FRAMES) return false;
  std::array<FrameCounts, GROUP_FRAMES> frames;
  for (int32_t p = 0; p < GROUP_FRAMES; ++p) {
    frames[static_cast<size_t>(p)] = window.At(group * GROUP_FRAMES + p);
    const FrameCounts& c = frames[static_cast<size_t>(p)];
    if (c.fieldSamples <= 0 || c.measuredMoved < 0 || c.otherMoved < 0) return false;
  }
  int64_t least = std::numeric_limits<int64_t>::max();
  for (int32_t m = 0; m < GROUP_FRAMES; ++m) {
    if (m != phase) least = std::min(least, RepeatedFieldsMoved(frames, m));
  }
  const double spread = ALIKE_SPREAD * std::sqrt(2.0 * static_cast<double>(least));
  // If the least of the other phases is 800, this phase must stay below 700 - 80 = 620.
  return static_cast<double>(RepeatedFieldsMoved(frames, phase)) <
         static_cast<double>(least) * ALIKE_NUM / ALIKE_DEN - spread;
}

bool VideoBesideFilm(const CountsWindow& window, int64_t frame, int32_t phase) {
  if (!OneMoment(window, frame)) return false;
  const FrameCounts own = window.At(frame);
  if (std::max(own.selfFit, own.prevFit) <= MOVING_COUNT &&
      (!FieldsChangeAlike(window, frame) || RepeatsLeanToPhase(window, frame / GROUP_FRAMES, phase))) {
    return false;
  }
  const auto movedBeyondNoise = [&](int32_t moved) { return int64_t{moved} * MOVED_SHARE > own.fieldSamples; };
  if (!movedBeyondNoise(own.measuredMoved) || !movedBeyondNoise(own.otherMoved)) return false;
  for (int64_t n = frame - FILM_REPEAT_REACH; n <= frame + FILM_REPEAT_REACH; ++n) {
    // Unmeasured neighbours, as past the clip's end, give NONE and do not refuse the frame, unlike
    // in FieldsChangeAlike.
    if (StillFieldOf(window.At(n)) != StillField::NONE) return false;
  }
  return true;
}
