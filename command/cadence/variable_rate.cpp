#include "command/cadence/variable_rate.h"

#include <algorithm>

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

bool InterlacedGroup(const CountsWindow& window, int64_t group) {
  int32_t interlaced = 0;
  for (int32_t p = 0; p < GROUP_FRAMES; ++p) {
    const FrameCounts c = window.At(group * GROUP_FRAMES + p);
    // A frame whose measured field fits the frame before's better than its
    // own other field: never a progressive frame's.
    if (c.prevFit > c.selfFit && c.prevFit > WHOLE_MARGIN) ++interlaced;
    // A field shown twice while the other moves is 3:2's (film beside an
    // edit), never interlaced video's.
    const bool still = c.fieldSamples > 0 && std::min(c.measuredMoved, c.otherMoved) >= 0 &&
                       int64_t{std::min(c.measuredMoved, c.otherMoved)} * REPEAT_SHARE <= c.fieldSamples &&
                       int64_t{std::max(c.measuredMoved, c.otherMoved)} * REPEAT_SHARE > c.fieldSamples;
    if (still) return false;
  }
  return interlaced >= INTERLACED_FRAMES;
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
