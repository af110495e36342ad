// The command line parsed from the table of options: each option's value
// lands in its field, named values in any case, the actions end the parse,
// and the options checked together are refused with the line a user sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/errors/command_error.h"
#include "command/options.h"
#include "command/video_formats.h"

namespace {

CommandOptions Parsed(std::vector<std::string> args) {
  args.insert(args.end(), {"in.y4m", "out.mkv"});
  const ParsedCommand parsed = ParseCommandLine(args);
  EXPECT_EQ(parsed.action, CommandAction::RUN);
  return parsed.options;
}

// An accepted list comes back as "(taken)", which equals no expected message, so a missing refusal
// fails the comparison. The usage exit status is checked here for every refusal.
std::string Refusal(const std::vector<std::string>& args) {
  try {
    ParseCommandLine(args);
  } catch (const CommandError& error) {
    EXPECT_EQ(error.Status(), EXIT_USAGE);
    return error.what();
  }
  return "(taken)";
}

TEST(Options, EachOptionSetsItsField) {
  if (!MEDIA_FILES) GTEST_SKIP() << "the encoding options are for media output, which this build does not write";
  // Mixes the accepted spellings: a value as the next argument or joined by an equals sign, and
  // named values in upper or mixed case. Paths must keep their case, so s.JSON is stored as typed
  // although its ending is accepted.
  const CommandOptions o =
      Parsed({"--rate", "12", "--cadence", "FILTER", "--field-order", "Bff", "--invert-stripe", "--threshold=90",
              "--range", "8", "--stripe-doubling", "--dot-deinterlace", "--stats", "s.JSON", "--overrides", "o.csv",
              "--report", "r.svg", "--salvage", "--jobs", "3", "--stretch-frames", "45", "--seek", "7", "--frames",
              "20", "--crf", "30", "--preset", "SLOW", "--no-audio", "-q"});
  EXPECT_EQ(o.filter.rate, 12);
  EXPECT_EQ(o.filter.cadence, CadenceMode::FILTER);
  EXPECT_EQ(o.fieldOrder, FieldOrderChoice::BOTTOM_FIRST);
  EXPECT_TRUE(o.filter.invertStripe && o.filter.stripeDoubling && o.filter.dotDeinterlace);
  EXPECT_EQ(o.filter.threshold, 90);
  EXPECT_EQ(o.filter.range, 8);
  EXPECT_EQ(o.statsPath, "s.JSON");
  EXPECT_EQ(o.overridesPath, "o.csv");
  EXPECT_EQ(o.reportPath, "r.svg");
  EXPECT_TRUE(o.salvage && o.quiet && o.encode.noAudio);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.stretchFrames, 45);
  EXPECT_EQ(o.seek, 7);
  EXPECT_EQ(o.frames, 20);
  EXPECT_EQ(o.encode.crf, 30);
  EXPECT_EQ(o.encode.preset, "slow");
  // No --codec was given, so this is the default, and the one --preset is allowed with.
  EXPECT_EQ(o.encode.codec, "x264");
  EXPECT_EQ(o.input, "in.y4m");
  EXPECT_EQ(o.output, "out.mkv");
}

TEST(Options, DefaultsAreTheCommandsOwn) {
  if (!MEDIA_FILES) GTEST_SKIP() << "the encoding options are for media output, which this build does not write";
  const CommandOptions o = Parsed({});
  EXPECT_EQ(o.filter.rate, 24);
  EXPECT_EQ(o.filter.cadence, CadenceMode::TRACK);
  EXPECT_EQ(o.fieldOrder, FieldOrderChoice::AUTO);
  // One check for five fields: a single nonzero value among them fails it.
  EXPECT_FALSE(o.filter.threshold || o.filter.range || o.jobs || o.stretchFrames || o.frames);
  EXPECT_EQ(Parsed({"--codec", "FFV1"}).encode.codec, "ffv1");
  EXPECT_EQ(Parsed({"--field-order", "tff"}).fieldOrder, FieldOrderChoice::TOP_FIRST);
}

TEST(Options, ActionsEndTheParseBeforeTheOperands) {
  EXPECT_EQ(ParseCommandLine({"--help"}).action, CommandAction::HELP);
  // Nothing after -h is reported, neither --speed nor the lack of operands.
  EXPECT_EQ(ParseCommandLine({"-h", "--speed"}).action, CommandAction::HELP);
  EXPECT_EQ(ParseCommandLine({"--version"}).action, CommandAction::VERSION);
  EXPECT_EQ(ParseCommandLine({"--job-worker"}).action, CommandAction::JOB);
}

TEST(Options, RefusalsSayWhatIsWrong) {
  // Messages are compared whole, so rewording one means changing its row. 33 stretch frames leave
  // 3 over after six groups of 5, while the 45 used above is nine whole groups. --st is refused
  // although longer options begin with it: names are not completed. Seek 2147483000 plus 2000
  // frames makes 2147485000, past the 32-bit maximum of 2147483647, though each number fits alone.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--rate", "25", "a", "b"}, "--rate 25 is not one of 30, 24, 20, 15, 12, 10 or vfr"},
      {{"--field-order", "top", "a", "b"}, "--field-order must be auto, tff or bff, not 'top'"},
      {{"--cadence", "x", "a", "b"}, "--cadence must be track or filter, not 'x'"},
      {{"--codec", "vp9", "a", "b.mkv"}, "--codec must be x264 or ffv1, not 'vp9'"},
      {{"--preset", "quick", "a", "b.mkv"},
       "--preset must be one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, "
       "placebo, not 'quick'"},
      {{"--jobs", "0", "a", "b"}, "--jobs 0 is out of range (1 to 64)"},
      {{"--threshold", "9x", "a", "b"}, "--threshold: '9x' is not a whole number"},
      {{"--stretch-frames", "33", "a", "b"}, "--stretch-frames 33 is not a multiple of 5 (whole groups)"},
      {{"--stats", "s.txt", "a", "b"}, "--stats: 's.txt' must end in .csv or .json"},
      {{"--report", "r.png", "a", "b"}, "--report: 'r.png' must end in .svg"},
      {{"a", "b", "--rate"}, "--rate needs a value"},
      {{"--quiet=1", "a", "b"}, "--quiet takes no value"},
      {{"--st", "x", "a", "b"}, "unknown option --st (cadenzo --help lists them)"},
      {{"-x", "a", "b"}, "unknown option -x (cadenzo --help lists them)"},
      {{}, "missing INPUT and OUTPUT (cadenzo --help shows how)"},
      {{"a"}, "missing OUTPUT (cadenzo --help shows how)"},
      {{"a", "b", "c"}, "too many arguments: 'c'"},
      {{"--seek", "2147483000", "--frames", "2000", "a", "b"},
       "--seek 2147483000 --frames 2000 goes past the last frame number the command counts to"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.args), c.message) << c.args.front();
  if (!MEDIA_FILES) return;  // the encoding options and the kinds' list: video_formats_test
  // Here the combination is refused, not the value: --crf with a .y4m output, then a listed preset
  // with a codec other than x264.
  EXPECT_EQ(Refusal({"--crf", "20", "a", "b.y4m"}), "--crf is for .mkv, .mp4, .mov and .nut output");
  EXPECT_EQ(Refusal({"--codec", "ffv1", "--preset", "fast", "a", "b.mkv"}), "--preset is for --codec x264");
  EXPECT_EQ(Refusal({"a", "b.avi"}),
            "OUTPUT 'b.avi': cadenzo writes .y4m, .mkv, .mp4, .mov and .nut files (- for Y4M on standard output)");
}

TEST(Options, HelpListsEveryOptionAUserMayGive) {
  const std::string help = UsageText();
  // Each piece is matched with its spaces and line breaks, so moving the column where descriptions
  // start fails the test. The --cadence line must end right after its values, and the --threshold
  // text must wrap at the same word.
  for (const char* listed : {"  --rate N|vfr        output frames per second", "  --timecodes FILE    the output's times", "  --cadence track|filter\n",
                             "  -q, --quiet         nothing on standard error", "  --stretch-frames N  input frames",
                             "  --threshold N       motion threshold, 0 to 32735 (default: chosen from\n"
                             "                      the frame size"}) {
    EXPECT_NE(help.find(listed), std::string::npos) << listed;
  }
  // The parser accepts --job-worker, but the help must not show it.
  EXPECT_EQ(help.find("job-worker"), std::string::npos);
  // Any opening brace counts as an unfilled placeholder, so the help text cannot use one
  // literally.
  EXPECT_EQ(help.find('{'), std::string::npos) << "a value left unfilled";
}

}  // namespace
