/*
 * Turns the command line into a ParsedCommand and writes the --help text, both from one table of
 * option rows. ParseCommandLine gives getopt_long a table built from the rows, finds the row for
 * each answer and lets it change the ParseState. Unless an option such as --help ends the parse,
 * CheckTogether then takes the operands and tests the options against each other. Bad usage leaves
 * as a UsageError. getopt_long works on global variables, so two parses must not run at the same
 * time.
 */
#include "command/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstring>
#include <span>

#include "abi/export.h"
#include "command/errors/command_error.h"
#include "command/files/file_extension.h"
#include "command/jobs/job_plan.h"
#include "command/jobs/job_process.h"
#include "command/video_formats.h"
#include "module/command_door.h"

namespace {

// The parser's state: the options so far, and what is checked once they
// are all in.
struct ParseState {
  ParsedCommand parsed;
  std::string encodeGiven;  // an option for media output, if one was given
  // Ends the parsing loop and skips CheckTogether, so such an action needs no operands.
  bool done = false;        // an action that ends the parse (--help, --version)
};

using ApplyFn = void (*)(ParseState& state, const std::string& flag, const char* value);

// One option: its long name, its short one (0: none), the name of its value
// in --help (nullptr: it takes none), its --help text (lines after the
// first indented; {NAME} filled from HelpValues; nullptr: not in --help), and
// how it applies to the options.
struct OptionRow {
  const char* name;
  char shortName;
  // Also decides how the option is parsed: with a name here getopt_long demands a value, and with
  // nullptr it refuses one.
  const char* argument;
  const char* help;
  // A plain function pointer, so a row's lambda can capture nothing and works only on `state`.
  // `flag` is the full long name with its dashes, even where the user typed the short form or an
  // abbreviation; `value` is to be read only by rows that have an `argument`.
  ApplyFn apply;
};

// A named value of an option, as the user writes it (lowercase).
template <typename T>
struct Named {
  const char* name;
  T value;
};

std::string Lowercase(std::string text) {
  // The characters pass as unsigned char because std::tolower is undefined for negative values,
  // which the bytes of non-ASCII text may be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Takes a decimal number that fills the whole text, within `low` and `high`, both included. A
// leading space or plus sign is refused, as is "12x", where the parse stops before the end.
int32_t NumberOption(const std::string& option, const char* text, int32_t low, int32_t high) {
  const std::string_view value(text);
  // Read as 64 bits, so that 3000000000 is told that it is out of range, with the bounds, instead
  // of failing to fit before the test.
  int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
    throw UsageError(option + ": '" + text + "' is not a whole number");
  }
  if (number < low || number > high) {
    throw UsageError(option + " " + text + " is out of range (" + std::to_string(low) + " to " +
                     std::to_string(high) + ")");
  }
  return static_cast<int32_t>(number);
}

// "a or b", "a, b or c"; a longer list "one of a, b, ..., z".
template <typename T>
std::string Choices(std::span<const Named<T>> values) {
  std::string text = values.size() > 3 ? "one of " : "";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += values.size() <= 3 && i + 1 == values.size() ? " or " : ", ";
    text += values[i].name;
  }
  return text;
}

// Case is ignored in the user's text only, so a table's names have to be in lowercase or they can
// never match. The error lists the table's names in their order and quotes the text as it was
// typed.
template <typename T>
T NamedOption(const std::string& option, const char* text, std::span<const Named<T>> values) {
  const std::string name = Lowercase(text);
  for (const Named<T>& value : values) {
    if (name == value.name) return value.value;
  }
  throw UsageError(option + " must be " + Choices(values) + ", not '" + text + "'");
}

constexpr Named<FieldOrderChoice> kFieldOrders[] = {
    {"auto", FieldOrderChoice::AUTO}, {"tff", FieldOrderChoice::TOP_FIRST}, {"bff", FieldOrderChoice::BOTTOM_FIRST}};
// The order of the rows is the order in the error message: "track or filter".
constexpr Named<CadenceMode> kCadences[] = {{"track", CadenceMode::TRACK}, {"filter", CadenceMode::FILTER}};
constexpr Named<const char*> kCodecs[] = {{"x264", "x264"}, {"ffv1", "ffv1"}};
constexpr Named<const char*> kPresets[] = {
    {"ultrafast", "ultrafast"}, {"superfast", "superfast"}, {"veryfast", "veryfast"}, {"faster", "faster"},
    {"fast", "fast"},           {"medium", "medium"},       {"slow", "slow"},         {"slower", "slower"},
    {"veryslow", "veryslow"},   {"placebo", "placebo"}};

// `said` is the list of extensions in words, for the message only. It has to be changed together
// with `extensions`.
void RequireExtension(const std::string& option, const std::string& path,
                      std::initializer_list<std::string_view> extensions, const char* said) {
  if (!HasExtension(path, extensions)) throw UsageError(option + ": '" + path + "' must end in " + said);
}

// Every option, in the order --help lists them. A new option is a row here:
// its apply sets a field of CommandOptions (or of the parse's state), and
// whatever checks the options together goes into CheckTogether.
const OptionRow kOptionRows[] = {
    {"rate", 0, "N|vfr",
     "output frames per second: 30 (every frame, fields rebuilt),\n"
     "24 (the default: the redundant frame of every five dropped),\n"
     "20, 15, 12 or 10; vfr: each stretch at its own rate, film as\n"
     "at 24, video (no 3:2 cadence) every frame, each frame at its\n"
     "own time (a media OUTPUT carries the times; --timecodes\n"
     "writes them for any)",
     [](ParseState& s, const std::string& flag, const char* value) {
       FilterOptions& filter = s.parsed.options.filter;
       // Set for both kinds of value, so the last --rate wins: after "--rate vfr --rate 30" the
       // rate is constant again.
       filter.variableRate = Lowercase(value) == "vfr";
       if (filter.variableRate) {
         // Film stretches run at 24 in this mode. Setting it here also replaces the number that an
         // earlier --rate may have left.
         filter.rate = 24;
         return;
       }
       // The bounds are wide on purpose: 25 passes them and gets the message that lists the rates,
       // which helps more than a range would.
       const int32_t rate = NumberOption(flag, value, 0, 1000);
       if (std::find(std::begin(OUTPUT_RATES), std::end(OUTPUT_RATES), rate) == std::end(OUTPUT_RATES)) {
         throw UsageError(flag + " " + value + " is not one of 30, 24, 20, 15, 12, 10 or vfr");
       }
       filter.rate = rate;
     }},
    {"interlaced", 0, "60|30",
     "with --rate vfr, interlaced video (each field its own moment):\n"
     "60 (the default) a frame for every field, 30 a frame for\n"
     "every frame, from its first field",
     [](ParseState& s, const std::string& flag, const char* value) {
       const int32_t rate = NumberOption(flag, value, 0, 1000);
       if (rate != 60 && rate != 30) throw UsageError(flag + " " + value + " is not 60 or 30");
       // Stays unset when the option is not given. CheckTogether needs that difference to refuse
       // --interlaced at a constant rate, and FilterSettingsFrom puts in the default.
       s.parsed.options.filter.interlaced = rate;
     }},
    {"cadence", 0, "track|filter",
     "track (the default): the command follows the 3:2 cadence\n"
     "over a window of groups, takes the verdicts it implies where\n"
     "it is stable, and keeps the last frames whole at the end;\n"
     "filter: the filter's own decisions, as the editor gets them",
     [](ParseState& s, const std::string& flag, const char* value) {
       // The type is written out because the compiler cannot deduce it for a span from a plain
       // array.
       s.parsed.options.filter.cadence = NamedOption<CadenceMode>(flag, value, kCadences);
     }},
    {"field-order", 0, "auto|tff|bff",
     "top or bottom field first; auto (the default) measures the\n"
     "first frames' cadence at both orders, the header (It, Ib)\n"
     "deciding when the cadence does not tell",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.fieldOrder = NamedOption<FieldOrderChoice>(flag, value, kFieldOrders);
     }},
    {"invert-stripe", 0, nullptr,
     "swap the striped and whole verdicts when rebuilding frames\n"
     "(rarely of use; see below)",
     [](ParseState& s, const std::string&, const char*) { s.parsed.options.filter.invertStripe = true; }},
    {"threshold", 0, "N",
     "motion threshold, 0 to {THRESHOLD_MAX} (default: chosen from\n"
     "the frame size and the first frames, {THRESHOLD} for SD). A sample\n"
     "counts as moving when it changes by more than 4 x (N + 32) on\n"
     "the filter's scale (4096 = white), about (N + 32) / 4.7 steps\n"
     "of 8-bit luma: 20 at the default. Raise it when the counts\n"
     "reach their cap (4095: a warning says so, as on HD and noisy\n"
     "content); lower it when slow motion goes unseen",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.filter.threshold = NumberOption(flag, value, 0, THRESHOLD_MAX);
     }},
    {"range", 0, "N",
     "border left out of the measure, in pixels on every side,\n"
     "less than half the frame (default {RANGE}; see below):\n"
     "raise it past black borders, logos or noisy edges",
     [](ParseState& s, const std::string& flag, const char* value) {
       // The limit of half the frame depends on the input's size, which is not known while
       // parsing, so only the fixed upper bound is tested here.
       s.parsed.options.filter.range = NumberOption(flag, value, 0, RANGE_MAX);
     }},
    {"stripe-doubling", 0, nullptr, "rebuild striped parts by doubling lines",
     [](ParseState& s, const std::string&, const char*) { s.parsed.options.filter.stripeDoubling = true; }},
    {"dot-deinterlace", 0, nullptr,
     "remove combing dot by dot (takes precedence over\n"
     "--stripe-doubling)",
     [](ParseState& s, const std::string&, const char*) { s.parsed.options.filter.dotDeinterlace = true; }},
    {"stats", 0, "FILE",
     "per-frame statistics: frame, selfFit, prevFit, measured\n"
     "verdict, verdict used, cadence phase, kept or dropped, the\n"
     "kept frame's time in the output (ms); CSV or JSON by the\n"
     "file's extension (.csv, .json)",
     [](ParseState& s, const std::string& flag, const char* value) {
       // Setting the path before the test does no harm: a refused extension throws, and the whole
       // state goes with it.
       s.parsed.options.statsPath = value;
       RequireExtension(flag, value, {".csv", ".json"}, ".csv or .json");
     }},
    {"timecodes", 0, "FILE",
     "the output's times as a Matroska v2 timecodes file (a header\n"
     "line, then each frame's time in milliseconds, one a line, as\n"
     "mkvmerge reads them), at any rate and for any OUTPUT",
     [](ParseState& s, const std::string&, const char* value) { s.parsed.options.timecodesPath = value; }},
    {"overrides", 0, "FILE",
     "a statistics file (CSV or JSON), edited, or the file cadenzo\n"
     "review saves: each row's used (striped, whole) and output\n"
     "(kept, dropped) are forced for its frame, a group row's phase\n"
     "(0-4) for its group; empty values force nothing",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.overridesPath = value;
       RequireExtension(flag, value, {".csv", ".json"}, ".csv or .json");
     }},
    {"report", 0, "FILE.svg",
     "a picture of the cadence: the two counts of every frame,\n"
     "striped and dropped frames, the phase found",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.reportPath = value;
       RequireExtension(flag, value, {".svg"}, ".svg");
     }},
    {"salvage", 0, nullptr,
     "an input that ends in the middle of a frame: filter and\n"
     "write the frames before it, warn once, exit status 0\n"
     "(without it nothing is written and the status is 1)",
     [](ParseState& s, const std::string&, const char*) { s.parsed.options.salvage = true; }},
    {"strict", 0, nullptr,
     "damage in a media INPUT (pictures the decoder concealed,\n"
     "errors from FFmpeg's libraries, a file that ends before its\n"
     "stated duration) is an error: nothing is written, status 1\n"
     "(without it the output is written and a warning says where)",
     [](ParseState& s, const std::string&, const char*) { s.parsed.options.strict = true; }},
    {"jobs", 0, "N",
     "filter in N processes at once, each on a stretch of the\n"
     "clip; the output is the same bytes as --jobs 1 (default:\n"
     "for a .y4m file, {JOBS} here, half the processors; else 1)",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.jobs = NumberOption(flag, value, 1, MAX_JOBS);
     }},
    {"stretch-frames", 0, "N",
     "input frames each job takes at a time, a multiple of 5\n"
     "(default: about {STRETCH_MIB} MiB of input, {STRETCH_LEAST} to {STRETCH_MOST} frames)",
     [](ParseState& s, const std::string& flag, const char* value) {
       // The lower bound keeps out 0, which would pass the test for a multiple below. The largest
       // number taken is 1048575, the last multiple of 5 under 1 << 20.
       const int32_t frames = NumberOption(flag, value, GROUP_FRAMES, 1 << 20);
       if (frames % GROUP_FRAMES != 0) {
         throw UsageError(flag + " " + value + " is not a multiple of 5 (whole groups)");
       }
       s.parsed.options.stretchFrames = frames;
     }},
    {"seek", 0, "N",
     "start at input frame N (from 0): a segment of the whole\n"
     "run; it reads the frames around it that the filter needs",
     [](ParseState& s, const std::string& flag, const char* value) {
       // One less than the largest number, so that a segment of at least one frame still ends
       // within INT32_MAX.
       s.parsed.options.seek = NumberOption(flag, value, 0, INT32_MAX - 1);
     }},
    {"frames", 0, "M",
     "filter M input frames (default: to the end); the output\n"
     "and statistics are what the whole run gives for them",
     [](ParseState& s, const std::string& flag, const char* value) {
       // An empty segment is refused. Without the option `frames` stays unset, and the run goes to
       // the end of the input.
       s.parsed.options.frames = NumberOption(flag, value, 1, INT32_MAX);
     }},
    {"codec", 0, "x264|ffv1",
     "the video codec of a media OUTPUT (default x264; ffv1 is\n"
     "lossless)",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.encode.codec = NamedOption<const char*>(flag, value, kCodecs);
       s.encodeGiven = flag;
     }},
    {"crf", 0, "N", "x264's quality, 0 (lossless) to 51 (default 18)",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.encode.crf = NumberOption(flag, value, 0, 51);
       s.encodeGiven = flag;
     }},
    {"preset", 0, "NAME",
     "x264's speed: ultrafast, superfast, veryfast, faster, fast,\n"
     "medium (the default), slow, slower, veryslow, placebo",
     [](ParseState& s, const std::string& flag, const char* value) {
       s.parsed.options.encode.preset = NamedOption<const char*>(flag, value, kPresets);
       s.encodeGiven = flag;
     }},
    {"no-audio", 0, nullptr, "leave the input's sound and subtitles out of a media OUTPUT",
     [](ParseState& s, const std::string& flag, const char*) {
       s.parsed.options.encode.noAudio = true;
       s.encodeGiven = flag;
     }},
    {"port", 0, "N",
     "cadenzo review: the port its page is served on, on 127.0.0.1\n"
     "(default: a free one)",
     [](ParseState& s, const std::string& flag, const char* value) {
       // 0 is not accepted as a way to ask for a free port; leaving the option out does that.
       s.parsed.options.port = NumberOption(flag, value, 1, 65535);
     }},
    {"quiet", 'q', nullptr,
     "nothing on standard error but errors and warnings (no\n"
     "progress line, no notes, no summary)",
     [](ParseState& s, const std::string&, const char*) { s.parsed.options.quiet = true; }},
    {"help", 'h', nullptr, "this text",
     [](ParseState& s, const std::string&, const char*) {
       s.parsed.action = CommandAction::HELP;
       // Arguments after this one are not looked at, so "--help --bogus" still shows the help. A
       // mistake before it is reported first.
       s.done = true;
     }},
    {"version", 0, nullptr, "the filter's version",
     [](ParseState& s, const std::string&, const char*) {
       s.parsed.action = CommandAction::VERSION;
       s.done = true;
     }},
    // A job that a plug-in starts to filter a stream as it comes: the run
    // of standard input to standard output, each frame's record sent on
    // descriptor 3. Not for users, not in --help.
    {"job-records", 0, "PID", nullptr,
     [](ParseState& s, const std::string& flag, const char* value) {
       // A process id, so it has to be 1 or more.
       s.parsed.options.jobRecordsParent = NumberOption(flag, value, 1, INT32_MAX);
     }},
    // The one argument a run starts its jobs with: they take the rest on
    // their channel. Not for users, not in --help.
    {JOB_WORKER_ARGUMENT + 2, 0, nullptr, nullptr,
     [](ParseState& s, const std::string&, const char*) {
       // The row's name is JOB_WORKER_ARGUMENT without its first two characters, the dashes,
       // because getopt_long's table holds bare names. Ending the parse here spares a job the
       // demand for INPUT and OUTPUT.
       s.parsed.action = CommandAction::JOB;
       s.done = true;
     }},
};

// getopt_long's table and short options, from the rows: a long option
// answers with its row's index past the range of characters.
constexpr int kRowIds = 256;

struct GetoptTable {
  std::vector<option> longOptions;
  // The leading colon makes getopt_long answer ':' for a missing value and '?' for other errors,
  // which lets RefuseOption tell them apart.
  std::string shortOptions = ":";
  GetoptTable() {
    for (size_t i = 0; i < std::size(kOptionRows); ++i) {
      const OptionRow& row = kOptionRows[i];
      const int hasArgument = row.argument != nullptr ? required_argument : no_argument;
      // With a null flag pointer getopt_long returns the last field. The first row, --rate, gets
      // 256 and the next 257, while -q answers with its character, 113, so the two kinds never
      // meet.
      longOptions.push_back({row.name, hasArgument, nullptr, kRowIds + static_cast<int>(i)});
      // A colon after the letter says that the short option takes a value. The long and the short
      // form read this from the same field, so they cannot disagree.
      if (row.shortName != 0) shortOptions += std::string(1, row.shortName) + (row.argument != nullptr ? ":" : "");
    }
    // getopt_long has no length to go by and stops at this empty entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});
  }
};

// Finds the row for a long option by its index, 256 being the first, and for a short one by its
// letter, so -h and --help reach the same row. The error answers '?' and ':' match no row and give
// nullptr, which is why neither can serve as a short name.
const OptionRow* RowOf(int id) {
  if (id >= kRowIds && id < kRowIds + static_cast<int>(std::size(kOptionRows))) return &kOptionRows[id - kRowIds];
  for (const OptionRow& row : kOptionRows) {
    if (row.shortName != 0 && row.shortName == id) return &row;
  }
  return nullptr;
}

// The usage error for what getopt_long did not take: `given` is the
// argument it stopped at.
[[noreturn]] void RefuseOption(int id, const std::string& given) {
  // Cuts off a value, so that "--bogus=3" is reported as --bogus. Without '=' the whole argument
  // stays.
  const std::string name = given.substr(0, given.find('='));
  if (id == ':') throw UsageError(name + " needs a value");
  // For a long name it does not know, getopt_long leaves optopt at 0; for a known one used wrongly
  // it stores the row's id there, which is 256 or more.
  if (name.starts_with("--") && optopt == 0) {
    // getopt_long takes a unique abbreviation; an ambiguous one lands here too.
    throw UsageError("unknown option " + name + " (cadenzo --help lists them)");
  }
  // For a short option optopt holds the refused letter itself, so the message can name it even
  // when several letters were typed together.
  if (optopt != 0 && !name.starts_with("--")) {
    throw UsageError(std::string("unknown option -") + static_cast<char>(optopt) + " (cadenzo --help lists them)");
  }
  // What is left is a known long option with a value it does not take, such as --quiet=1.
  throw UsageError(name + " takes no value");
}

// What only the options together, and the operands, tell.
void CheckTogether(ParseState& state, std::vector<std::string> operands) {
  CommandOptions& o = state.parsed.options;
  // The operands are counted before the options are compared, so a missing OUTPUT is reported
  // ahead of a conflict between options.
  if (operands.size() < 2) {
    throw UsageError(operands.empty() ? "missing INPUT and OUTPUT (cadenzo --help shows how)"
                                      : "missing OUTPUT (cadenzo --help shows how)");
  }
  if (operands.size() > 2) throw UsageError("too many arguments: '" + operands[2] + "'");
  o.input = operands[0];
  o.output = operands[1];
  // Added as 64 bits, since both may be near the top of 32: --seek 2147483646 goes with --frames
  // 1, but with --frames 2 the sum is 2147483648 and is refused.
  if (o.frames && int64_t{o.seek} + *o.frames > INT32_MAX) {
    throw UsageError("--seek " + std::to_string(o.seek) + " --frames " + std::to_string(*o.frames) +
                     " goes past the last frame number the command counts to");
  }
  // Variable rate needs to know which stretches are film, and that comes from following the
  // cadence over many frames.
  if (o.filter.variableRate && o.filter.cadence == CadenceMode::FILTER) {
    throw UsageError("--rate vfr follows the tracked cadence; it does not go with --cadence filter");
  }
  if (o.filter.interlaced && !o.filter.variableRate) {
    throw UsageError("--interlaced goes with --rate vfr: at a constant rate every frame gives one frame or none");
  }
  const std::string& encodeGiven = state.encodeGiven;
  CheckOutputKind(o.output, encodeGiven, o.encode.codec);
  if (o.encode.codec == "ffv1" && (encodeGiven == "--crf" || encodeGiven == "--preset")) {
    throw UsageError(encodeGiven + " is for --codec x264");
  }
}

// The values --help fills in: defaults that live elsewhere.
std::string FillHelpValues(std::string text) {
  // The filter's own table gives the defaults of threshold and range, in that order, so the help
  // follows the filter when they change.
  const FilterTable* table = GetFilterTable();
  // Each name includes its closing brace, so {THRESHOLD} does not match inside {THRESHOLD_MAX} and
  // the order of the pairs does not matter. A new mark in a row's help text needs a pair here, or
  // it is printed as it stands.
  const std::pair<const char*, std::string> values[] = {
      {"{THRESHOLD_MAX}", std::to_string(THRESHOLD_MAX)},
      {"{THRESHOLD}", std::to_string(table->sliderDefaults[0])},
      {"{RANGE}", std::to_string(table->sliderDefaults[1])},
      {"{JOBS}", std::to_string(DefaultJobs())},
      {"{STRETCH_MIB}", std::to_string(STRETCH_INPUT_BYTES >> 20)},
      {"{STRETCH_LEAST}", std::to_string(STRETCH_LEAST_FRAMES)},
      {"{STRETCH_MOST}", std::to_string(STRETCH_MOST_FRAMES)},
  };
  for (const auto& [name, value] : values) {
    // The search goes on after the inserted value, so the value is not searched again and the loop
    // ends whatever it contains. A mark that occurs several times is filled each time.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, std::string_view(name).size(), value);
    }
  }
  return text;
}

// The options' part of --help: each option's name and value in a column of
// kHelpColumn, its text beside it (below it, for a longer name).
std::string OptionsHelp() {
  constexpr size_t kHelpColumn = 20;
  const std::string indent(2 + kHelpColumn, ' ');
  std::string text;
  for (const OptionRow& row : kOptionRows) {
    // Rows without help text, the ones meant for jobs, still parse but are not listed.
    if (row.help == nullptr) continue;
    std::string label = row.shortName != 0 ? std::string("-") + row.shortName + ", " : "";
    label += std::string("--") + row.name + (row.argument != nullptr ? std::string(" ") + row.argument : "");
    text += "  " + label;
    // At least two spaces have to stay between a label and its text. "--interlaced 60|30" has 18
    // characters and just fits; "--field-order auto|tff|bff" has 26, so its text starts on the
    // next line, at the same column.
    text += label.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - label.size(), ' ') : "\n" + indent;
    // Each line but the last is followed by the indent, which keeps the text in its column. The
    // last has no newline of its own in the row and gets one here, so a row's help text must not
    // end in one.
    for (const char* line = row.help;;) {
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) {
        text += std::string(line) + "\n";
        break;
      }
      text += std::string(line, end + 1) + indent;
      line = end + 1;
    }
  }
  // The marks are filled after the layout. They stand in the help texts and not in the labels, so
  // a long value cannot move the column.
  return FillHelpValues(text);
}

// One of these two openings is used, chosen by MEDIA_FILES in UsageText. Both end with a newline,
// on which the blank line before "Options:" depends.
constexpr char kMediaFilesIntro[] =
    "INPUT is a media file (any that FFmpeg's libraries open: .vob, .mpg, .ts, .mkv,\n"
    ".mp4 ...), a YUV4MPEG2 (.y4m) file, or - for standard input; OUTPUT is a .mkv,\n"
    ".mp4, .mov or .nut file (the sound copied), a .y4m file, or - for Y4M on\n"
    "standard output:\n"
    "\n"
    "  cadenzo film.vob film.mkv\n"
    "  ffmpeg -i film.vob -f yuv4mpegpipe - | cadenzo - film.y4m\n";
constexpr char kY4mOnlyIntro[] =
    "INPUT and OUTPUT are YUV4MPEG2 (.y4m) files, or - for standard input and output\n"
    "(this cadenzo was built without FFmpeg's libraries):\n"
    "\n"
    "  ffmpeg -i film.vob -f yuv4mpegpipe - | cadenzo - film.y4m\n";

// This text does not pass through FillHelpValues, so its numbers are kept by hand. The default of
// 64 appears with what follows from it, 4 x (64 + 32) = 384 and 384 / 18.7, about 20 steps; a new
// default in the filter would need all of them changed here.
constexpr char kUsageAfterOptions[] =
    "\n"
    "Threshold and range (in the editor the sliders しきい値 and 範囲):\n"
    "  The filter sees luma on a scale of 0 (black) to 4096 (white), so one step of\n"
    "  8-bit video (16 to 235) is about 18.7. It counts only samples that change\n"
    "  between two frames by 4 x (threshold + 32) or more: 384 at the default 64,\n"
    "  about 20 steps of 8-bit luma; each 5 more is about one step more. It goes\n"
    "  up to 32735, where threshold + 32 fills the filter's 16 bits, but from\n"
    "  about 1000 up no change counts and every frame is taken as whole. Raise it\n"
    "  for a noisy or grainy source, whose noise counts as motion and blurs the\n"
    "  verdicts; lower it for a dark or flat one whose counts stay near 0.\n"
    "  The range is the border, in pixels on every side, left out of the measure\n"
    "  (not out of the output): raise it past black bars, a noisy bottom edge or a\n"
    "  burnt-in time code. It must be less than half the frame's width and height;\n"
    "  where fewer than 32 rows or columns would be left inside it, the filter\n"
    "  measures with a narrower border, and a note says so.\n"
    "  --invert-stripe is rarely of use: it is for a source whose fields were\n"
    "  swapped, where the verdicts come out the wrong way round (combed frames at\n"
    "  --rate 30 where they ought to be whole); try --field-order first.\n"
    "\n"
    "Reading the statistics and the picture:\n"
    "  selfFit counts the moving samples where a frame's measured field (its later\n"
    "  one) fits its own other field; prevFit those where the previous frame's\n"
    "  measured field fits it. Neither is better by itself: the higher decides.\n"
    "  prevFit above selfFit marks the frame striped (its fields come from two\n"
    "  film frames), and it is rebuilt with the previous frame's field; equal\n"
    "  counts, 0 and 0 on a still picture among them, mean whole. A wide gap is a\n"
    "  sure verdict, close counts an unsure one. Counts stop at 4095: on a large\n"
    "  frame with much motion both can reach it and read as equal (whole); raise\n"
    "  --threshold to bring them down. Unmeasured frames (dropped ones at 20, 15\n"
    "  and 10) have empty counts.\n"
    "\n"
    "In the editor (Korvid, with the module cadenzo.kvx):\n"
    "  the sliders しきい値 (threshold) and 範囲 (range) are --threshold and\n"
    "  --range; the check boxes 横縞部分を二重化 (double the horizontally striped\n"
    "  parts) and ドット単位解除 (deinterlace dot by dot) are --stripe-doubling and\n"
    "  --dot-deinterlace. The output rate is the rate Korvid saves the video at;\n"
    "  the field order and the stripe inversion are flags Korvid hands the filter.\n"
    "  --stats, --report, --salvage, --jobs, --seek, --frames, the encoding\n"
    "  options (--codec, --crf, --preset, --no-audio), -q and CADENZO_MAX_TIER\n"
    "  have no counterpart there. To install, copy cadenzo.kvx into the folder\n"
    "  that holds Korvid.exe and restart Korvid: it shows\n"
    "  \"Cadenzo\" with two sliders (64, 16) and two check boxes. To build it, on\n"
    "  Debian or in WSL: apt-get install cmake ninja-build g++-mingw-w64-i686,\n"
    "  then cmake --workflow --preset win32; it lands in build/win32/cadenzo.kvx.\n"
    "\n"
    "Y4M: colour spaces 420jpeg, 420mpeg2, 420paldv, 420, 422, 444, mono at 8 bits, and\n"
    "420p, 422p, 444p, mono at 9 to 12 bits (C420p10 and the like); XCOLORRANGE=FULL is\n"
    "taken as full range. The output keeps the input's colour space, depth, size and\n"
    "aspect, its rate scaled to the output rate (30000:1001 at 24 gives 24000:1001),\n"
    "and is progressive. A failed run leaves no partial OUTPUT file.\n"
    "\n"
    "Media files (through FFmpeg's libraries): the first video stream, decoded on\n"
    "the decoder's threads, each frame as decoded (none added or dropped for a rate);\n"
    "8 to 12 bits at 4:2:0, 4:2:2, 4:4:4 and gray as they are, other formats\n"
    "converted; the field order from the stream. Pictures flagged to repeat a field\n"
    "(soft telecine, as on DVDs) are laid out as a player shows them, so that mixed\n"
    "soft and hard telecine is filtered as hard telecine; at --rate 24 a file that\n"
    "is soft telecine throughout is written as its film frames at 24000/1001, and a\n"
    "note says so. A media OUTPUT is progressive at the output rate, with the input's\n"
    "aspect, colour range and colour description, and the input's sound and\n"
    "subtitles copied in sync where the container takes them. A path is always a\n"
    "file, whatever its name.\n"
    "\n"
    "Limits: frames up to 8192 pixels a side and 8192x4320 (8K) pixels in all. Memory\n"
    "does not grow with the clip's length: about 3 GB at 7680x4320 4:2:0, 3.3 GB at\n"
    "the largest frames (8192x4320 4:4:4 at 12 bits).\n"
    "\n"
    "cadenzo review [options] INPUT analyses INPUT as a run with the same options\n"
    "would (writing nothing) and serves a page on 127.0.0.1 to look at the result\n"
    "and correct it; its address, with a token, is the first line on standard\n"
    "output (cadenzo review --help says more).\n"
    "\n"
    "cadenzo join OUTPUT PART... joins the outputs of segments (--seek, --frames) in\n"
    "order into OUTPUT; segments that cover a clip join to the bytes of one run.\n"
    "\n"
    "cadenzo demo [DIR] writes a generated telecined film clip, the film recovered\n"
    "from it, its statistics and its cadence picture into DIR (a new folder by\n"
    "default) and says how much of the film came back bit for bit.\n"
    "\n"
    "Environment: CADENZO_MAX_TIER=scalar|sse2|avx2 caps the instruction set the\n"
    "filter and the conversions use (by default the best the processor has); the\n"
    "output is the same at every tier.\n"
    "\n"
    "Exit status: 0 done, 1 an input or output failed, 2 a usage error, 128 + N\n"
    "stopped by signal N (130 for SIGINT, 143 for SIGTERM), after a line saying how\n"
    "many frames were done.\n";

}  // namespace

// Copies the options field by field, so a new filter option needs a line here as well as its row,
// or it is parsed without reaching these settings.
FilterSettings FilterSettingsFrom(const FilterOptions& options) {
  FilterSettings settings;
  settings.rate = options.rate;
  settings.variableRate = options.variableRate;
  // An option not given counts as 60, a frame for every field; only 30 turns this off.
  settings.frameEveryField = options.interlaced.value_or(60) == 60;
  settings.cadence = options.cadence;
  settings.invertStripe = options.invertStripe;
  settings.threshold = options.threshold;
  settings.range = options.range;
  settings.stripeDoubling = options.stripeDoubling;
  settings.dotDeinterlace = options.dotDeinterlace;
  return settings;
}

// `args` comes without the program's name. Options are applied in the order given, so a later one
// replaces an earlier one, and options may stand before, between or after the operands.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
  // Built at the first call and kept, since the rows do not change.
  static const GetoptTable table;
  // getopt_long takes the first entry for the program's name and starts reading after it.
  std::vector<std::string> copies = {"cadenzo"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // getopt_long wants pointers it may reorder, to characters that can be written. They point into
  // `copies`, which therefore must not grow or change until the parse is over; optarg points there
  // too.
  for (std::string& arg : copies) argv.push_back(arg.data());
  // The closing null that an argv has by convention. It is not counted in argc, and it is left off
  // when the operands are taken.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  ParseState state;
  optind = 0;  // start afresh: the parser keeps its place in globals
  // Keeps getopt_long from printing messages of its own; RefuseOption words them instead.
  opterr = 0;
  while (!state.done) {
    // A lone "-" is not an option to getopt_long and stays among the operands, where it stands for
    // standard input or output. After "--" everything is an operand, even a name that starts with
    // a dash.
    const int id = getopt_long(argc, argv.data(), table.shortOptions.c_str(), table.longOptions.data(), nullptr);
    if (id == -1) break;
    // optind is already past the argument just read, so the one before it is the one to name in an
    // error. The bounds keep the index inside argv.
    const std::string given = optind >= 1 && optind <= argc ? argv[optind - 1] : "";
    const OptionRow* row = RowOf(id);
    // RefuseOption does not return, so `row` is not null below.
    if (row == nullptr) RefuseOption(id, given);
    row->apply(state, std::string("--") + row->name, optarg);
  }
  // Comes before CheckTogether, which would refuse a bare --help for its missing operands.
  if (state.done) return state.parsed;
  // getopt_long moved the operands to the end, in their order.
  CheckTogether(state, std::vector<std::string>(argv.begin() + optind, argv.end() - 1));
  return state.parsed;
}

// Put together at each call, because OptionsHelp fills in values found at run time, such as the
// number of jobs on this machine.
std::string UsageText() {
  return "Usage: cadenzo [options] INPUT OUTPUT\n"
         "       cadenzo review [options] INPUT\n"
         "       cadenzo demo [DIR]\n"
         "       cadenzo join OUTPUT PART...\n"
         "\n"
         "Turns film carried in 30-frame interlaced video (3:2 pulldown) back into film.\n" +
         std::string(MEDIA_FILES ? kMediaFilesIntro : kY4mOnlyIntro) + "\nOptions:\n" + OptionsHelp() +
         kUsageAfterOptions;
}
