// What a job tells the run that started it, besides its output: the record
// of every frame of its stretch and the cadence phase of every group that
// starts there, in a binary file between two processes of the same build.
#pragma once

#include <cstdint>
#include <vector>

#include "command/report/frame_record.h"

struct JobResult {
  std::vector<FrameRecord> records;
  std::vector<int8_t> phases;
};

// Throws an output error.
void WriteJobResult(int fd, const JobResult& result);
// From the start of the file; throws an input error when it is cut short.
JobResult ReadJobResult(int fd);
