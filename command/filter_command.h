// `cadenzo [options] INPUT OUTPUT`: opens the input and the outputs, runs the
// filtering loop with the statistics, the report and the progress line, and
// puts the outputs in place only when everything succeeded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command/options.h"
#include "command/pipeline/filter_stream.h"
#include "command/report/frame_record.h"
#include "command/video/video_stream.h"
#include "command/y4m/y4m_format.h"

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
  int64_t orphans = 0;           // pictures of one field at a cut, rebuilt from it
  std::vector<int64_t> breaks;   // where the phase changes: each group's first frame
};

// The summary at the end of a run: the frames in and out, the output rate,
// the phase (tracked, with its breaks), the time, output frames per second and the speed against real
// time (the input's duration over the time taken), as "speed 20.0x".
std::string SummaryLine(const RunSummary& summary);

// What a caller that looks at a run rather than writes it (the review page)
// takes from it: the output frames go to `sink` in place of OUTPUT (which is
// opened and left empty: /dev/null), in one pipeline; `frameDone` gets every
// frame's record; `settingsChosen` the settings once the clip's first frames
// chose them (their overrides are the run's own, gone with it); `phases`
// the phase of every group at the end.
struct RunTap {
  VideoSink* sink = nullptr;
  std::function<void(const FrameRecord&)> frameDone;
  std::function<void(const FilterSettings&)> settingsChosen;
  std::vector<int8_t>* phases = nullptr;
};

// Notes and the progress line go to `messages` (unless quiet); the summary
// line too, when `summaryLine` is set. Throws a CommandError.
RunSummary RunFilterCommand(const CommandOptions& options, std::FILE* messages, bool summaryLine = true,
                            const RunTap* tap = nullptr);
