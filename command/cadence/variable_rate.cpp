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

// Whether a frame's still field stood by the samples that moved beyond
// noise, not only by those that moved far.
bool StillByNoise(const FrameCounts& c) {
  FrameCounts plain = c;
  plain.measuredMovedFar = plain.otherMovedFar = -1;
  return StillFieldOf(plain) != StillField::NONE;
}

// Whether a field that stood still did so as 3:2's field shown twice does:
// by noise, or moving far at most 1 / REPEAT_FAR_SHARE as much as the other.
bool StoodFirmly(const FrameCounts& c, StillField still) {
  if (StillByNoise(c)) return true;
  const bool first = still == StillField::FIRST;
  const int32_t stood = first ? c.otherMovedFar : c.measuredMovedFar;
  const int32_t moved = first ? c.measuredMovedFar : c.otherMovedFar;
  return stood >= 0 && int64_t{stood} * REPEAT_FAR_SHARE <= moved;
}

// Whether frame n's still field is 3:2's: it stood still by noise (a
// camera's stop leaves grain stirring it); or it and the other field still
// two frames on (3:2 shows its first field again in one frame and its
// second two frames on) both stood firmly, as coded film's do.
bool RepeatOf32(const CountsWindow& window, int64_t n, StillField still) {
  const FrameCounts own = window.At(n);
  if (StillByNoise(own)) return true;
  const bool first = still == StillField::FIRST;
  const FrameCounts partner = window.At(first ? n + 2 : n - 2);
  const StillField partnerStill = first ? StillField::SECOND : StillField::FIRST;
  return StillFieldOf(partner) == partnerStill && StoodFirmly(own, still) && StoodFirmly(partner, partnerStill);
}

// Whether frames first .. last - 1 all measure clearly whole.
bool AllWhole(const CountsWindow& window, int64_t first, int64_t last) {
  for (int64_t n = first; n < last; ++n) {
    const FrameCounts c = window.At(n);
    if (int64_t{c.selfFit} <= int64_t{WHOLE_FACTOR} * c.prevFit + WHOLE_MARGIN) return false;
  }
  return true;
}

// Whether frames from `cut` (which follows a cut) to end - 1 are progressive
// video: each frame's counts a toss or whole, as grain leaves them, and a
// whole 3:2 cycle from the cut on changing alike (FieldsChangeAlike), which
// film after a cut does not.
bool ProgressiveFrom(const CountsWindow& window, int64_t cut, int64_t end) {
  for (int64_t n = cut; n < end; ++n) {
    if (!CountsATossOrWhole(window.At(n))) return false;
  }
  return FieldsChangeAlike(window, cut + FILM_REPEAT_REACH);
}

// What a group's frames show of interlaced video: how many show two
// moments, differ plainly, are plainly striped; and whether one shows 3:2's
// repeat.
struct GroupSigns {
  int32_t twoMoments = 0, differ = 0, plainly = 0;
  bool repeatOf32 = false;
};

GroupSigns SignsOf(const CountsWindow& window, int64_t group) {
  GroupSigns signs;
  for (int64_t n = group * GROUP_FRAMES; n < (group + 1) * GROUP_FRAMES; ++n) {
    const FrameCounts c = window.At(n);
    signs.twoMoments += TwoMoments(c) ? 1 : 0;
    signs.differ += CountsDiffer(c) ? 1 : 0;
    signs.plainly += PlainlyStriped(c) ? 1 : 0;
    const StillField still = StillFieldOf(c);
    if (still != StillField::NONE && RepeatOf32(window, n, still)) signs.repeatOf32 = true;
  }
  return signs;
}

// Whether a group lies inside a stretch of interlaced video: the groups on
// both sides are, and it shows no 3:2 repeat, counts that differ plainly in
// INTERLACED_FRAMES frames and two moments in one (a camera that moved
// little between some fields).
bool InsideInterlaced(const CountsWindow& window, int64_t group) {
  const GroupSigns signs = SignsOf(window, group);
  return !signs.repeatOf32 && signs.differ >= INTERLACED_FRAMES && signs.twoMoments > 0 &&
         InterlacedGroup(window, group - 1) && InterlacedGroup(window, group + 1);
}

}  // namespace

bool InterlacedGroup(const CountsWindow& window, int64_t group) {
  const GroupSigns signs = SignsOf(window, group);
  return !signs.repeatOf32 && signs.differ >= INTERLACED_FRAMES &&
         (signs.twoMoments >= INTERLACED_FRAMES || signs.plainly > 0);
}

std::array<bool, GROUP_FRAMES> InterlacedFrames(const CountsWindow& window, int64_t group) {
  const int64_t first = group * GROUP_FRAMES, end = first + GROUP_FRAMES;
  const bool own = InterlacedGroup(window, group) || InsideInterlaced(window, group);
  const int64_t cut = first + CutPlaceInGroup(window, group);
  std::array<bool, GROUP_FRAMES> frames{};
  if (cut == end) {
    frames.fill(own);
    return frames;
  }
  // Each side of the cut goes with the stretch beside it, or with the
  // group's own verdict unless it shows progressive frames alone.
  const bool head = InterlacedGroup(window, group - 1) || (own && !AllWhole(window, first, cut));
  const bool tail =
      InterlacedGroup(window, group + 1) || (own && !AllWhole(window, cut, end) && !ProgressiveFrom(window, cut, end));
  for (int64_t n = first; n < end; ++n) frames[static_cast<size_t>(n - first)] = n < cut ? head : tail;
  return frames;
}

int32_t VideoCutInAt(const CountsWindow& window, int64_t group, bool cutInBefore) {
  const int64_t first = group * GROUP_FRAMES;
  const int32_t p = cutInBefore ? 0 : CutPlaceInGroup(window, group);
  if (p == GROUP_FRAMES) return -1;
  const bool video = FieldsChangeAlike(window, first + p + FILM_REPEAT_REACH) && !InterlacedGroup(window, group + 1);
  return video ? p : -1;
}

namespace {

// Whether a frame of the group after g, or of the first two after it (as
// far as the cadence reads ahead), follows a cut.
bool CutAhead(const CountsWindow& window, int64_t group) {
  for (int64_t n = (group + 1) * GROUP_FRAMES; n <= (group + 2) * GROUP_FRAMES + 1; ++n) {
    if (CutBefore(window.At(n))) return true;
  }
  return false;
}

}  // namespace

int32_t VideoBeforeCutOut(const CountsWindow& window, int64_t group) {
  const int64_t first = group * GROUP_FRAMES;
  // FieldsChangeAlike centred on a frame reads the five frames around it.
  if (!FieldsChangeAlike(window, first - 1 - FILM_REPEAT_REACH)) return 0;
  const int32_t p = CutPlaceInGroup(window, group);
  if (p == GROUP_FRAMES) return FieldsChangeAlike(window, first + FILM_REPEAT_REACH) && CutAhead(window, group) ? GROUP_FRAMES : 0;
  return FieldsChangeAlike(window, first + p - 1 - FILM_REPEAT_REACH) ? p : 0;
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
