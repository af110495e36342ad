// The command line of `cadenzo [options] INPUT OUTPUT`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/pipeline/filter_stream.h"

// AUTO: measured from the cadence, the header as the tie-break.
enum class FieldOrderChoice { AUTO, TOP_FIRST, BOTTOM_FIRST };

// The command's defaults: the filter's settings, the cadence tracked.
inline FilterSettings TrackSettings() {
  FilterSettings settings;
  settings.cadence = CadenceMode::TRACK;
  return settings;
}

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
  FilterSettings filter = TrackSettings();  // its field order is decided once the header is read
  std::string overridesPath;  // empty: none
  std::string statsPath;   // empty: none
  std::string reportPath;  // empty: none
  bool quiet = false;
  bool salvage = false;  // a frame cut short ends the input with a warning
  // Jobs: unset, as many as are fastest here (DefaultJobs); 1 is one pipeline.
  std::optional<int32_t> jobs;
  // Frames a job takes at a time (unset: StretchFrameCount).
  std::optional<int32_t> stretchFrames;
  // A segment: input frames seek .. seek + frames - 1 as part of the whole clip.
  int32_t seek = 0;
  std::optional<int32_t> frames;
  // A job that another cadenzo started (hidden options): it filters the
  // stretches it is handed on descriptor 3, its settings chosen for it, the
  // filter's arrays sized as the whole run sizes them; each stretch's input
  // is INPUT, or a file handed over that starts at frame `jobInputFirst`.
  bool jobWorker = false;
  std::optional<int32_t> jobInputFirst;
  std::optional<int32_t> jobMaxFrames;
  bool writeHeader = true;  // false in a job that writes into a shared output
  int64_t jobParent = 0;  // the starting process: the job ends with it
  EncodeOptions encode;
};

enum class CommandAction { RUN, HELP, VERSION };

struct ParsedCommand {
  CommandAction action = CommandAction::RUN;
  CommandOptions options;
};

// Parses the arguments after the program name; throws a usage error.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();
