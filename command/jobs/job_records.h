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

// A job that filters a stream as it comes (the run's --job-records) sends
// the record of each input frame on its channel once the frame is done.
// Throws an output error when the channel is gone.
void SendFrameRecord(int channel, const FrameRecord& record);
// False when the job has closed the channel (it has ended).
bool ReceiveFrameRecord(int channel, FrameRecord& record);
