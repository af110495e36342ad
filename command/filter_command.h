// `cadenzo [options] INPUT OUTPUT`: opens the input, plans the run, measures
// the clip's first frames where the plan asks, runs the planned runner with
// the statistics, the report and the progress line, says what the records
// told, and puts the outputs in place only when everything succeeded.
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

#include "command/options.h"
#include "command/pipeline/filter_stream.h"
#include "command/report/frame_record.h"
#include "command/report/run_summary.h"
#include "command/video/video_stream.h"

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
