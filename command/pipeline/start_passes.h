// The clip start's measuring passes run at once, each in a process of its
// own forked from this one: the filter holds one instance's state a
// process, and the frames the start holds are shared with the children
// copy-on-write, not copied.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "command/cadence/cadence_track.h"

// What one pass measures at: the threshold, the field order's flags, and
// whether it ends as soon as its counts saturate.
struct PassSetting {
  int32_t threshold = 0;
  int32_t flags = 0;
  bool stopOnceSaturated = false;
  bool operator==(const PassSetting&) const = default;
};

// Passes measured ahead of being asked for, at most `atOnce` children at a
// time, taken in the order `likely` lists them (the likeliest first): Counts
// gives a setting's counts, starting its pass first where it was not yet,
// and waits for it. A child that fails or dies makes Counts throw the run's
// error (one line); the counts a child sends are those `measure` gives in
// this process. The children still measuring when this goes are stopped
// and reaped. Forks: only where the process may (not inside a host
// application), and before any thread that holds a lock the measure takes.
class StartPasses {
 public:
  using Measure = std::function<std::vector<FrameCounts>(const PassSetting&)>;
  StartPasses(Measure measure, std::vector<PassSetting> likely, int32_t atOnce);
  ~StartPasses();
  StartPasses(const StartPasses&) = delete;
  StartPasses& operator=(const StartPasses&) = delete;

  std::vector<FrameCounts> Counts(const PassSetting& setting);

 private:
  struct Child {
    PassSetting setting;
    pid_t pid = -1;
    int fd = -1;                 // the reading end of its answer
    std::vector<uint8_t> answer;
  };
  struct Done {
    PassSetting setting;
    std::vector<FrameCounts> counts;
  };
  const Done* Find(const PassSetting& setting) const;
  bool Started(const PassSetting& setting) const;
  void Start(const PassSetting& setting);
  void StartLikely();
  void AwaitOne();
  void Finish(size_t child);

  Measure measure_;
  std::vector<PassSetting> likely_;
  size_t atOnce_;
  std::vector<Child> running_;
  std::vector<Done> done_;
};
