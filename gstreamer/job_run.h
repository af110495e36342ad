// A run of the filter in a job: the cadenzo command in a process of its own,
// started from its path with an argument vector (no shell), for a second
// run while this process's filter is taken. The frames go to the job's
// standard input as Y4M, the kept frames come back on its standard output,
// and the record of each frame on its channel, as the command's jobs send
// them.
#pragma once

#include <memory>
#include <string>

#include "gstreamer/filter_run.h"

// Throws an output error when the job cannot start.
std::unique_ptr<FilterRun> StartJobRun(const Y4mHeader& header, const RunSettings& settings, RunCalls calls,
                                       const std::string& command);

// The Y4M header line (newline included) of the frames handed to a job:
// the header's size, rate, aspect, colour space and range, with its
// interlace as it is.
std::string JobInputHeader(const Y4mHeader& header);
