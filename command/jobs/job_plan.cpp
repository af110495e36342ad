#include "command/jobs/job_plan.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "module/command_door.h"

int32_t Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return std::max(1, static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

int32_t DefaultJobs() { return std::clamp(Processors() / 2, 1, 16); }

std::optional<int64_t> FramesKeptBefore(int32_t frame, int32_t rate) {
  if (RateFollowsCadence(rate)) {
    if (frame % GROUP_FRAMES != 0) return std::nullopt;
    return int64_t{frame} / GROUP_FRAMES * (rate == 24 ? 4 : 2);
  }
  // The fixed patterns repeat every 6 frames (by 2 and by 3).
  constexpr int32_t kCycle = 6;
  int64_t kept = 0;
  for (int32_t n = 0; n < kCycle; ++n) kept += PatternKeeps(rate, n) ? 1 : 0;
  kept *= frame / kCycle;
  for (int32_t n = frame - frame % kCycle; n < frame; ++n) kept += PatternKeeps(rate, n) ? 1 : 0;
  return kept;
}

int32_t LeadFrames(int32_t rate, CadenceMode cadence) {
  // The same for every stretch that starts on a group's edge far enough
  // into the clip that none of it is cut off at frame 0.
  constexpr int32_t kFirst = 200000 * GROUP_FRAMES;
  return kFirst - StretchInput(kFirst, kFirst + GROUP_FRAMES, rate, cadence).inputFirst;
}

int32_t LeastStretchFrames(int32_t leadFrames, bool fed) {
  const int64_t times = fed ? STRETCH_FED_LEAD_TIMES : STRETCH_LEAD_TIMES;
  const int64_t least = std::max<int64_t>(STRETCH_LEAST_FRAMES, times * std::max(leadFrames, 0));
  return static_cast<int32_t>(least + (GROUP_FRAMES - least % GROUP_FRAMES) % GROUP_FRAMES);
}

namespace {

// A clip of known length in even stretches, so that the jobs end together:
// whole rounds of one stretch for every job, as few rounds as keep each
// within `most` (give or take a group), each stretch at least `least`; a
// clip too short for a stretch for every job goes to fewer, each longer.
int64_t EvenShare(int64_t clipFrames, int32_t jobs, int64_t most, int32_t least) {
  const int64_t byLeast = std::max<int64_t>(clipFrames / least, 1);
  int64_t stretches = byLeast;
  if (byLeast >= jobs) {
    const int64_t rounds = (clipFrames + int64_t{jobs} * most - 1) / (int64_t{jobs} * most);
    stretches = int64_t{jobs} * std::clamp<int64_t>(rounds, 1, byLeast / jobs);
  }
  const int64_t share = (clipFrames + stretches - 1) / stretches;
  return share + (GROUP_FRAMES - share % GROUP_FRAMES) % GROUP_FRAMES;
}

}  // namespace

int32_t StretchFrameCount(size_t frameBytes, std::optional<int64_t> clipFrames, int32_t jobs, int32_t leadFrames,
                          bool throughRun) {
  int64_t frames = STRETCH_MOST_FRAMES;
  if (throughRun) {
    frames = std::min<int64_t>(frames, STRETCH_INPUT_BYTES / static_cast<int64_t>(std::max<size_t>(frameBytes, 1)));
  }
  const int32_t least = LeastStretchFrames(leadFrames, !clipFrames);
  if (clipFrames) frames = EvenShare(*clipFrames, std::max(jobs, 1), frames, least);
  frames = std::max<int64_t>(frames - frames % GROUP_FRAMES, least);
  return static_cast<int32_t>(frames);
}
