// The run planned before it runs: from the options and a first look at the
// input and OUTPUT, which runner filters the clip (one pipeline, parallel
// jobs, or the copy of a file that is film already), what the clip start
// measures, the stretches the jobs take and whether their frames pass
// through the run or are written in place, and what is refused. Pure: the
// look is gathered beforehand, and planning reads no frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "command/jobs/segment.h"
#include "command/options.h"
#include "command/pipeline/filter_stream.h"
#include "command/video/frame_format.h"

// What is known of the input and OUTPUT before a frame is read.
struct InputLook {
  bool y4m = true;          // read by the Y4M reader; else a media file
  bool readAsFilm = false;  // soft telecine throughout, read as its film frames
  // The frames of a Y4M file (not a pipe) that holds plain frames only:
  // each job can read its own stretch from it.
  std::optional<int64_t> plainFrames;
  size_t frameBytes = 0;
  Interlace interlace = Interlace::UNSTATED;  // the field order the header (or stream) gives
  bool encodedOutput = false;                 // OUTPUT is a media file
  // OUTPUT is a file that jobs can write their frames into, each in its
  // place: a regular file (or a new one) or /dev/null.
  bool outputTakesPlaces = false;
  bool fileSizeLimited = false;    // a limit on the size of files written
  bool outputTaken = false;        // a caller takes the output frames in place of OUTPUT
  bool forcesKeepOrDrop = false;   // the overrides force frames kept or dropped
  int32_t defaultJobs = 1;         // DefaultJobs() here
  int32_t processors = 1;          // Processors() here
  double loadAverage = 0;          // the system's over the last minute
};

enum class Runner { ONE_PIPELINE, PARALLEL_JOBS, FILM_COPY };

struct RunPlan {
  Runner runner = Runner::ONE_PIPELINE;
  // The filter's settings, the field order the user's or the header's;
  // the clip start may choose the order and the threshold (no overrides yet).
  FilterSettings settings;
  bool headerGivesOrder = false;
  bool measureOrder = false;      // the clip start measures the field order
  bool measureThreshold = false;  // and chooses the threshold
  // The clip start's passes measured at once, in processes of their own,
  // where the run goes to parallel jobs: as many as the jobs, never more
  // than the processors that others leave idle (a child clears fresh pages
  // for its frames, which on a busy machine costs more than the passes it
  // would spare). A run of one pipeline measures them one after another.
  int32_t startPassesAtOnce = 1;
  Segment segment;                // the frames written: all, or --seek/--frames
  int32_t jobs = 1;
  // The jobs that will have a stretch (with jobs): as many as there are
  // stretches, at most `jobs`; started before the clip start.
  int32_t jobsAtOnce = 0;
  int32_t stretchFrames = 0;      // a job's stretch
  // The stretches pass through the run (read here and handed on, or written
  // by the jobs into files of their own and copied out in order), rather
  // than each job reading its own and writing it in its place in OUTPUT.
  bool throughRun = true;
  bool noteOnePipeline = false;   // --jobs N asked for jobs a media file does not take
};

// Refuses what the options alone cannot do together: throws a usage error.
void RefuseBeforeInput(const CommandOptions& options);

// Plans the run; throws a usage error for what the input does not take.
RunPlan PlanRun(const CommandOptions& options, const InputLook& look);
