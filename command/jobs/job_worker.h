// A job that another cadenzo started: it takes the run's settings on its
// channel, then filters the stretches handed to it there, one after
// another, until the channel closes; each stretch's output and records go
// into the files handed over with it, and its answer back on the channel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "command/pipeline/filter_stream.h"
#include "command/video/video_stream.h"

// Where a job finds its channel to the run.
inline constexpr int JOB_CHANNEL = 3;

// Opens INPUT at `path` as the run opens it and hands its frames to `read`.
using JobInputOpener = std::function<void(const std::string& path, const std::function<void(VideoSource&)>& read)>;

// The frame buffers a job's stretch at `rate` in `mode` makes
// (PrepareStreamBuffers).
int32_t JobFrameBuffers(int32_t rate, CadenceMode mode);

// False when no settings came on `channel`: the command was not started by
// a run. Failures of a stretch are answered to the run, not thrown.
bool RunJobWorker(int channel, const JobInputOpener& openInput);
