#include "command/cadence/variable_rate.h"

#include <algorithm>

#include "command/cadence/content.h"
#include "command/cadence/progressive_frames.h"
#include "module/command_door.h"

bool VariableRateKeeps(bool film, const GroupDecision& decision, int64_t frame, int64_t frameCount) {
  return !film || TrackKeeps(24, decision, frame, frameCount);
}

bool VideoAgainstCadence(const CountsWindow& window, int64_t group, int32_t phase) {
  for (const int32_t afterRedundant : {1, 2}) {
    const FrameCounts c = window.At(group * GROUP_FRAMES + (phase + afterRedundant) % GROUP_FRAMES);
    if (int64_t{c.selfFit} <= int64_t{WHOLE_FACTOR} * c.prevFit + WHOLE_MARGIN) return false;
  }
  return true;
}

bool TwoMoments(const FrameCounts& c) {
  if (c.selfFit >= COUNT_CAP && c.prevFit >= COUNT_CAP) return false;
  return c.prevFit > WHOLE_MARGIN && int64_t{c.prevFit} * TWO_MOMENTS_RATIO >= c.selfFit;
}

bool CountsDiffer(const FrameCounts& c) {
  return int64_t{std::max(c.selfFit, c.prevFit)} > int64_t{WHOLE_FACTOR} * std::min(c.selfFit, c.prevFit) + WHOLE_MARGIN;
}

namespace {

// Whether frame n's still field is 3:2's: it stood still by the samples that
// moved beyond noise, not only by those that moved far (a camera's stop,
// where grain still stirs it); or the frame two on shows the other field
// still (by the far moves too: coding noise stirs a repeated field), as 3:2
// shows its first field again in one frame and its second two frames on.
bool RepeatOf32(const CountsWindow& window, int64_t n, StillField still) {
  FrameCounts plain = window.At(n);
  plain.measuredMovedFar = plain.otherMovedFar = -1;
  if (StillFieldOf(plain) != StillField::NONE) return true;
  if (still == StillField::FIRST) return StillFieldOf(window.At(n + 2)) == StillField::SECOND;
  return StillFieldOf(window.At(n - 2)) == StillField::FIRST;
}

}  // namespace

bool InterlacedGroup(const CountsWindow& window, int64_t group) {
  int32_t twoMoments = 0, differ = 0;
  for (int64_t n = group * GROUP_FRAMES; n < (group + 1) * GROUP_FRAMES; ++n) {
    const FrameCounts c = window.At(n);
    twoMoments += TwoMoments(c) ? 1 : 0;
    differ += CountsDiffer(c) ? 1 : 0;
    const StillField still = StillFieldOf(c);
    if (still != StillField::NONE && RepeatOf32(window, n, still)) return false;
  }
  return twoMoments >= INTERLACED_FRAMES && differ >= INTERLACED_FRAMES;
}

bool WeaveWithFrameBefore(const FrameAnalysis& analysis) {
  return analysis.analysed && analysis.prevFit > analysis.selfFit;
}

bool RepeatsFirstField(const FrameCounts& counts) {
  return counts.otherMoved >= 0 && counts.fieldSamples > 0 &&
         int64_t{counts.otherMoved} * REPEAT_SHARE <= counts.fieldSamples;
}

int32_t FilmTimeQuarters(int32_t phase, int32_t p) {
  constexpr int32_t kQuarters[GROUP_FRAMES] = {1, -3, -2, -1, 0};
  const int32_t fromRedundant = ((p - phase) % GROUP_FRAMES + GROUP_FRAMES) % GROUP_FRAMES;
  return kQuarters[fromRedundant];
}

int64_t OutputIndex(int32_t rate, int64_t frame, int32_t phase) {
  const int64_t group = frame / GROUP_FRAMES;
  const int32_t p = static_cast<int32_t>(frame % GROUP_FRAMES);
  if (RateFollowsCadence(rate)) {
    int64_t index = group * (rate == 24 ? 4 : 2);
    for (int32_t before = 0; before < p; ++before) index += CadenceKeeps(rate, before, std::max(phase, 0)) ? 1 : 0;
    return index;
  }
  // The fixed patterns repeat every 6 frames (by 2 and by 3).
  constexpr int64_t kCycle = 6;
  int64_t perCycle = 0;
  for (int32_t n = 0; n < kCycle; ++n) perCycle += PatternKeeps(rate, n) ? 1 : 0;
  int64_t index = frame / kCycle * perCycle;
  for (int64_t n = frame - frame % kCycle; n < frame; ++n) index += PatternKeeps(rate, static_cast<int32_t>(n)) ? 1 : 0;
  return index;
}
