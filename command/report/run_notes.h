// The notes and warnings a run writes on standard error besides its
// progress: what the clip's first frames told, the stretches without a 3:2
// cadence or at the count cap, a frame cut short, jobs not used. Each says
// which input it speaks of, by the name given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command/report/content_stretches.h"
#include "command/video/frame_format.h"
#include "command/y4m/y4m_reader.h"

// What the clip's first frames told (as the clip start measured them).
struct FirstFramesTold {
  bool orderAuto = false;      // the order was to be measured
  bool orderMeasured = false;  // it was, from the cadence
  bool topFieldFirst = true;   // the order taken
  double confidenceTop = 0;
  double confidenceBottom = 0;
  bool thresholdAuto = false;  // the threshold was chosen
  int32_t threshold = 0;
  int32_t framesMeasured = 0;
};

// The input as the notes speak of it.
struct NotedInput {
  std::string name;
  const char* orderGivenBy;  // "header", or "stream" for a media file
  Y4mHeader header;
  std::string orderSaid;     // what that says of the order; empty: the header's I tag
};

// The order taken and why, the threshold chosen; the notice for a clip that
// is progressive film already (unless `rate` keeps every frame).
void SayFirstFrames(std::FILE* messages, const NotedInput& input, const FirstFramesTold& told, int32_t rate);

// What higher thresholds were measured to make of the first stretch whose
// verdicts the count cap decided (the frames from the first it decided,
// read again).
struct CapAdvice {
  bool measured = false;  // else the input could not be read again (a pipe)
  std::optional<int32_t> tellsApart;  // the lowest threshold that shows their 3:2 cadence
  bool noneTellsApart = false;        // every one measured still reaches the cap
};

// The stretches without a cadence (and what became of them); and those
// whose verdicts the count cap decided at `threshold`, where `advice` found
// that it changed them: a higher threshold shows a cadence there, none
// tells their fields apart, or none could be measured. Where a higher one
// tells the fields apart and shows no cadence, the cap hid nothing, and
// nothing is said.
void SayContent(std::FILE* messages, const std::string& name, const ContentStretches& content, int32_t threshold,
                const CapAdvice& advice);

// Where the field order followed through the clip changes (unless
// `quiet`), and the warning, once, where the fields show the other order
// than the one forced.
void SayFieldOrder(std::FILE* messages, const std::string& name, const ContentStretches& content, bool quiet);

// The warning for a media input whose timestamps are broken: `what` they do
// first at `frame`, and at how many places in all.
void SayIrregularTimes(std::FILE* messages, const std::string& name, const std::string& what, int64_t frame,
                       int64_t count);

// The warning for a Y4M input that ends in the middle of a frame, salvaged.
void SayCutShort(std::FILE* messages, const std::string& name, const Y4mReader::CutShort& cut, size_t frameBytes);

// The note that --jobs N asked for jobs where a media file is filtered in
// one pipeline.
void SayJobsInOnePipeline(std::FILE* messages, int32_t jobs);
