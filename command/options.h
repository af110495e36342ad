// The command line of `cadenzo [options] INPUT OUTPUT`: what the user asked
// for, parsed from the table of options that --help is written from too.
// These are the user's choices only; what a run decides from them and from
// the input (the field order and threshold in force, jobs, stretches) is the
// run plan's (command/run_plan.h), and a job's is sent to it on its channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/pipeline/filter_stream.h"

// AUTO: measured from the cadence, the header as the tie-break.
enum class FieldOrderChoice { AUTO, TOP_FIRST, BOTTOM_FIRST };

// The filter's settings as the user gives them; unset values are chosen by
// the filter or, for the threshold, from the clip's first frames.
struct FilterOptions {
  int32_t rate = 24;
  bool variableRate = false;  // --rate vfr (rate 24 for every window)
  std::optional<int32_t> interlaced;  // --interlaced 60|30: frames a second of interlaced video at vfr (unset: 60)
  CadenceMode cadence = CadenceMode::TRACK;
  bool invertStripe = false;
  std::optional<int32_t> threshold;
  std::optional<int32_t> range;
  bool stripeDoubling = false;
  bool dotDeinterlace = false;
};

// The filter's settings the options give, before the run chooses the field
// order, the threshold and the overrides in force.
FilterSettings FilterSettingsFrom(const FilterOptions& options);

// How a media OUTPUT (.mkv, .mp4, .mov, .nut) is written.
struct EncodeOptions {
  std::string codec = "x264";  // x264, or ffv1 (lossless)
  int32_t crf = 18;            // x264's quality, 0 (lossless) to 51
  std::string preset = "medium";
  bool noAudio = false;  // leave the input's sound and subtitles out
};

struct CommandOptions {
  std::string input;   // a path, or "-" for standard input
  std::string output;  // a path, or "-" for standard output
  FieldOrderChoice fieldOrder = FieldOrderChoice::AUTO;
  FilterOptions filter;
  std::string overridesPath;  // empty: none
  std::string statsPath;   // empty: none
  std::string reportPath;  // empty: none
  std::string timecodesPath;  // empty: none
  bool quiet = false;
  bool salvage = false;  // a frame cut short ends the input with a warning
  bool strict = false;   // damage in a media input is an error, nothing written
  // Jobs: unset, as many as are fastest here (DefaultJobs); 1 is one pipeline.
  std::optional<int32_t> jobs;
  // Frames a job takes at a time (unset: StretchFrameCount).
  std::optional<int32_t> stretchFrames;
  // A segment: input frames seek .. seek + frames - 1 as part of the whole clip.
  int32_t seek = 0;
  std::optional<int32_t> frames;
  EncodeOptions encode;
  std::optional<int32_t> port;  // cadenzo review's (--port); unset: a free one
  // A job that filters a stream as it comes, for a plug-in in another
  // program (hidden --job-records PID): the record of each frame goes to
  // descriptor 3 once it is done, and the job ends with process PID.
  int64_t jobRecordsParent = 0;
};

// JOB: a job that another cadenzo started, which takes its settings and its
// stretches on its channel (descriptor 3).
enum class CommandAction { RUN, HELP, VERSION, JOB };

struct ParsedCommand {
  CommandAction action = CommandAction::RUN;
  CommandOptions options;
};

// Parses the arguments after the program name; throws a usage error.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();
