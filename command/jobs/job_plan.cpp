#include "command/jobs/job_plan.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "module/command_door.h"

int32_t DefaultJobs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t processors = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    processors = CPU_COUNT(&set);
  } else {
    processors = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
  }
  return std::clamp(processors / 2, 1, 16);
}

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

int32_t StretchFrameCount(size_t frameBytes, std::optional<int64_t> clipFrames, int32_t jobs, int32_t leadFrames,
                          bool throughRun) {
  int64_t frames = STRETCH_MOST_FRAMES;
  if (throughRun) {
    frames = std::min<int64_t>(frames, STRETCH_INPUT_BYTES / static_cast<int64_t>(std::max<size_t>(frameBytes, 1)));
  }
  const int32_t least = LeastStretchFrames(leadFrames, !clipFrames);
  // A clip that fits in a stretch for each job gets just that: one round,
  // in even stretches, as many as there are jobs where each is at least the
  // least (else fewer, each longer), so that the jobs end together.
  if (clipFrames) {
    const int64_t stretches = std::clamp<int64_t>(*clipFrames / least, 1, std::max(jobs, 1));
    const int64_t share = (*clipFrames + stretches - 1) / stretches;
    frames = std::min(frames, share + (GROUP_FRAMES - share % GROUP_FRAMES) % GROUP_FRAMES);
  }
  frames = std::max<int64_t>(frames - frames % GROUP_FRAMES, least);
  return static_cast<int32_t>(frames);
}
