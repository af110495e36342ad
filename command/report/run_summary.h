// The summary at the end of a run: the frames in and out, the output rate,
// the phase (tracked, with its breaks), the time, output frames per second
// and the speed against real time (the input's duration over the time
// taken), as "speed 20.0x".
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command/video/frame_format.h"

struct RunSummary {
  int64_t framesIn = 0;
  int64_t framesOut = 0;
  Fraction inputRate{0, 1};
  Fraction outputRate{0, 1};
  std::optional<int32_t> phase;  // the phase most groups have
  int32_t groupsWithPhase = 0;
  int32_t groupsMeasured = 0;
  double seconds = 0;
  int32_t peakEditorFrames = 0;
  int32_t peakStoreFrames = 0;
  bool tracked = false;          // the phase is the command's tracked one
  bool variableRate = false;     // --rate vfr: the input frames of film and of video
  int64_t filmFrames = 0;
  int64_t videoFrames = 0;
  int64_t interlacedFrames = 0;  // of interlaced video, each rebuilt from its fields
  int32_t interlacedRate = 30;   // their frames a second out: 60 a frame a field, 30 a frame a frame
  int64_t orphans = 0;           // pictures of one field at a cut, rebuilt from it
  std::vector<int64_t> breaks;   // where the phase changes: each group's first frame
};

std::string SummaryLine(const RunSummary& summary);
void SaySummary(std::FILE* messages, const RunSummary& summary);
