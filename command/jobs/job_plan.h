// How a parallel run is cut up: how many jobs, and the stretches of whole
// five-frame groups each job filters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "command/pipeline/filter_stream.h"

inline constexpr int32_t MAX_JOBS = 64;

// The jobs that are fastest on this machine: each job keeps about two of the
// processors it may run on busy (the filter's thread, and reading, widening
// and writing beside it), so half of them, at least one; on two processors
// that is one pipeline, never slower than itself.
int32_t DefaultJobs();
// The processors this process may run on.
int32_t Processors();

// The input frames of one stretch, from `first` to `end` - 1 of the clip.
struct Stretch {
  int32_t first;
  int32_t end;
};

// The frames a job reads and measures before its stretch, which the job
// before it filters: the tracked cadence's groups back, or the frames the
// filter's save question looks back at.
int32_t LeadFrames(int32_t rate, CadenceMode cadence);

// How many frames a stretch has: whole groups of five; at least
// STRETCH_LEAST_FRAMES, and at least STRETCH_LEAD_TIMES the `leadFrames` a
// job runs before its stretch (the frames it reads and measures there, that
// the job before it does too, stay a small part of its work: each costs
// about a third of a frame filtered), STRETCH_FED_LEAD_TIMES where the run
// reads the input and copies each stretch's frames, those before it too,
// for its job (the one reader bounds the run); where the
// stretches pass through the run (`throughRun`: standard input, standard
// output) about STRETCH_INPUT_BYTES of input, so that memory stays a few
// stretches whatever the clip's length, else at most STRETCH_MOST_FRAMES
// (each job reads its own frames and writes them in their places); and,
// when the clip's length is known, an even share of it: rounds of one
// stretch for every job, as few as keep each about that long, or one
// stretch for as many jobs as get the least each.
inline constexpr int64_t STRETCH_INPUT_BYTES = int64_t{128} << 20;
inline constexpr int32_t STRETCH_LEAST_FRAMES = 30;
inline constexpr int32_t STRETCH_LEAD_TIMES = 2;
inline constexpr int32_t STRETCH_FED_LEAD_TIMES = 4;
inline constexpr int32_t STRETCH_MOST_FRAMES = 3000;
int32_t StretchFrameCount(size_t frameBytes, std::optional<int64_t> clipFrames, int32_t jobs, int32_t leadFrames,
                          bool throughRun);
// The least a stretch has, as above (`fed`: the run copies its frames):
// fewer frames than two of these are filtered in one pipeline.
int32_t LeastStretchFrames(int32_t leadFrames, bool fed = false);

// How many of frames 0 .. frame - 1 the whole run keeps at `rate`: every
// group of five keeps four at 24 and two at 12, whatever its phase, and the
// other rates keep a fixed pattern; nullopt where that depends on a phase
// (a frame inside a group at 24 or 12). So a job knows where its frames go
// in the output before the jobs before it are done.
std::optional<int64_t> FramesKeptBefore(int32_t frame, int32_t rate);
