// The clip start's measuring passes run at once, in processes of their own
// forked from this one: the filter holds one instance's state a process,
// and the frames the start holds are shared with the children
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

// Passes measured ahead of being asked for: each lane of `lanes` in a child
// of its own, its passes one after another (the frame buffers of one taken
// by the next, not fresh pages), all lanes at once. Counts gives a setting's
// counts: measured here (so the buffers it takes go on to the run), or the
// counts a child sends for it first, where one measures it. A child that fails or dies makes
// Counts throw the run's error (one line); the counts a child sends are
// those `measure` gives in this process. The children still measuring when
// this goes are stopped and reaped. Forks: only where the process may (not
// inside a host application), and before any thread that may hold a lock
// the measure takes.
class StartPasses {
 public:
  // Whether a pass measured here may end at once, its counts come from a
  // child meanwhile: asked between the pass's steps.
  using GiveUp = std::function<bool()>;
  // A pass's counts; any where it gave up.
  using Measure = std::function<std::vector<FrameCounts>(const PassSetting&, const GiveUp&)>;
  // The lanes of `held` are started too, but measure nothing until LetGo
  // (or until one of their passes is asked for): where they are not let go
  // of, they cost a fork and no more.
  StartPasses(Measure measure, const std::vector<std::vector<PassSetting>>& lanes,
              const std::vector<std::vector<PassSetting>>& held = {});
  ~StartPasses();
  StartPasses(const StartPasses&) = delete;
  StartPasses& operator=(const StartPasses&) = delete;

  std::vector<FrameCounts> Counts(const PassSetting& setting);
  // The held lanes measure from now. Forks nothing: may be called while
  // other threads run.
  void LetGo();

 private:
  struct Lane {
    std::vector<PassSetting> settings;
    size_t answered = 0;         // the settings whose counts came
    pid_t pid = -1;
    int fd = -1;                 // the reading end of its answers
    int go = -1;                 // held: the writing end that lets it go
    std::vector<uint8_t> bytes;  // read, not yet taken as answers
  };
  struct Done {
    PassSetting setting;
    std::vector<FrameCounts> counts;
  };
  const Done* Find(const PassSetting& setting) const;
  bool Pending(const PassSetting& setting) const;
  void Start(const std::vector<PassSetting>& settings, bool held);
  // Takes what the children answer within `milliseconds` (-1: until one
  // answers or ends).
  void AwaitAnswers(int milliseconds);
  void TakeAnswers(Lane& lane);
  void Finish(size_t lane);

  Measure measure_;
  std::vector<Lane> running_;
  std::vector<Done> done_;
};
