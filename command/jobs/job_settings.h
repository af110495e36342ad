// What a job is told once, on its channel, before its first stretch: the
// run's settings as chosen for the whole clip, where its input is, and the
// run it ends with. A message between two processes of the same build.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "command/pipeline/filter_stream.h"

struct JobSettings {
  // The filter's settings in force (the field order and threshold as the
  // clip's first frames chose them); `overrides` is not sent: the job reads
  // `overridesPath` itself.
  FilterSettings filter;
  std::string overridesPath;  // empty: none
  // INPUT, which the job reads for each stretch itself; empty: every
  // stretch's frames are handed over with it.
  std::string input;
  int32_t maxFrames = 0;  // the filter's arrays, sized as the whole run sizes them
  pid_t parent = 0;       // the job ends with it
};

// What a job started before the run has its settings is told first: the
// size of the clip's frames and the rate and mode its stretches run at (the
// settings the clip start does not choose), so that it makes frame buffers
// while it waits for the rest, and how many.
struct JobFrames {
  int32_t width = 0;
  int32_t height = 0;
  int64_t planeBytes = 0;  // a frame's planes as the input holds them
  int32_t rate = 24;
  CadenceMode cadence = CadenceMode::TRACK;
  int32_t buffers = 0;
};

// False when the job has gone.
bool SendJobFrames(int channel, const JobFrames& frames);
// True, with `frames`, where the next message is a JobFrames (taken off the
// channel); false, leaving the message there, where it is anything else.
bool ReceiveJobFrames(int channel, JobFrames& frames);

// False when the job has gone.
bool SendJobSettings(int channel, const JobSettings& settings);
// False when the run has closed the channel, or what came is no job's
// settings.
bool ReceiveJobSettings(int channel, JobSettings& settings);
