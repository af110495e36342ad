// A part of the clip filtered as part of the whole run: its frames, its
// statistics and its cadence phases are those the whole run gives for them.
// A segment of the command line (--seek, --frames) and a job's stretch are
// both filtered this way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "command/pipeline/filter_stream.h"
#include "command/report/cadence_phases.h"
#include "command/report/frame_record.h"
#include "command/video/video_stream.h"

struct Segment {
  int32_t first = 0;           // the first input frame written
  std::optional<int32_t> end;  // one past the last (unset: to the end)
  // The input starts at this frame already (a stretch's frames handed to a
  // job); unset: the input is the clip, skipped to what the segment needs.
  std::optional<int32_t> inputFirst;
  std::optional<int32_t> maxFrames;  // the filter's arrays (unset: from the input)
  bool writeHeader = true;           // false: the frames only, for a place in a shared output
  std::optional<int32_t> inputQueueFrames;  // unset: the pipeline's own
};

// The group that starts at `frame` or the first one after it.
int32_t GroupAtOrAfter(int32_t frame);

// The cadence phases a segment pictures: the groups that start in it.
CadencePhases PhasesOf(const Segment& segment);

// Filters the segment from `reader` into `writer`, each frame's record to
// `recordDone` in order (a kept frame's to `frameKept` first, before the
// frame goes to be written) and each group's phase into `phases`. Throws an
// input or output error.
StreamResult FilterSegment(const FilterSettings& settings, const Segment& segment, VideoSource& reader,
                           VideoSink& writer, CadencePhases& phases,
                           const std::function<void(const FrameRecord&)>& recordDone,
                           const std::function<void(const FrameRecord&)>& frameKept = {});
