// Bad input, bad output and bad options: one clear line, exit status 1 for
// input or output and 2 for usage, and no OUTPUT (nor statistics or picture,
// nor a temporary file) left behind.
#include <gtest/gtest.h>

#include "command/options.h"
#include "command/video_formats.h"
#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

// The size follows from 4:2:0 sampling: 4 x 2 = 8 luma samples and two chroma planes of 2 x 1, 12
// bytes at 8 bits. The byte counts in the messages below ("5 of 12 bytes") rest on it, so another
// W, H or C here changes them too.
const std::string kHeader = "YUV4MPEG2 W4 H2 F30000:1001 It C420jpeg\n";  // frames of 12 bytes

// Each frame is filled with one value, 16 for the first, 17 for the next, so neighbouring frames
// differ. The command numbers frames from 0: after Frames(2) the next frame, the broken one, is
// called frame 2.
std::string Frames(int count) {
  std::string frames;
  for (int n = 0; n < count; ++n) frames += "FRAME\n" + std::string(12, static_cast<char>(16 + n));
  return frames;
}

// One row of the table. The test adds its own options before args, and fills in the paths in args
// and message alike.
struct BadCase {
  const char* name;
  std::string input;              // the bytes of IN
  std::vector<std::string> args;  // {IN}, {OUT}, {DIR} stand for paths in the test's folder
  // Compared with the whole last line, so it must be complete, and without the newline, which the
  // test adds.
  std::string message;            // what the line says, after "cadenzo: "
  int status;
};

// A row breaks one thing and keeps the rest valid, so that its message can come from that fault
// only. Limits are tried from just past them: 8192 x 4321 has both sides in range but 35397632
// pixels, over the 35389440 allowed. The --range rows do the same with the border: 240 is exactly
// half of 480 rows, and 50 is over half of 99 columns, where 49 still leaves one column.
std::vector<BadCase> Cases() {
  const std::vector<std::string> run = {"{IN}", "{OUT}"};
  // Whole frames for the rows whose fault lies in the arguments or the paths. The --range rows use
  // a larger header of their own with no frames after it, so their error has to come from the
  // header's size alone.
  const std::string good = kHeader + Frames(3);
  return {
      {"NotY4m", "RIFF\x24\x00\x00\x00WAVEfmt ", run, "{IN}: not a Y4M stream (it does not start with YUV4MPEG2)", 1},
      {"Empty", "", run, "{IN}: not a Y4M stream (it is empty)", 1},
      {"HeaderWithoutEnd", "YUV4MPEG2 W4 H2", run, "{IN}: the header line has no end", 1},
      {"HeaderTooLong", "YUV4MPEG2 W4 H2 " + std::string(5000, 'X'), run,
       "{IN}: the header line is longer than 4096 bytes", 1},
      {"WidthMissing", "YUV4MPEG2 H2 F30:1\n", run, "{IN}: the header has no W (width)", 1},
      {"HeightMissing", "YUV4MPEG2 W4 F30:1\n", run, "{IN}: the header has no H (height)", 1},
      {"WidthZero", "YUV4MPEG2 W0 H2\n", run, "{IN}: W (width) must be from 1 to 8192, not 0", 1},
      {"HeightNegative", "YUV4MPEG2 W4 H-2\n", run, "{IN}: H (height) must be from 1 to 8192, not -2", 1},
      {"WidthOverLimit", "YUV4MPEG2 W9000 H2\n", run, "{IN}: W (width) must be from 1 to 8192, not 9000", 1},
      {"WidthNotANumber", "YUV4MPEG2 W4x H2\n", run, "{IN}: bad W (width) '4x': not a number", 1},
      // Past 8K: each side within 8192, the frame over 8192 x 4320 pixels.
      {"FrameOverLimit", "YUV4MPEG2 W8192 H4321\n", run,
       "{IN}: frames of 8192x4321 are too large (at most 35389440 pixels, as 8192x4320)", 1},
      {"UprightFrameOverLimit", "YUV4MPEG2 W4321 H8192\n", run,
       "{IN}: frames of 4321x8192 are too large (at most 35389440 pixels, as 8192x4320)", 1},
      {"ColourSpace", "YUV4MPEG2 W4 H2 C411\n", run,
       "{IN}: unsupported colour space C411; supported: 420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and mono at 8 "
       "bits; 420p9 to 420p12, 422p9 to 422p12, 444p9 to 444p12 and mono9 to mono12",
       1},
      {"SixteenBits", "YUV4MPEG2 W4 H2 C420p16\n", run,
       "{IN}: unsupported colour space C420p16; supported: 420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and mono at 8 "
       "bits; 420p9 to 420p12, 422p9 to 422p12, 444p9 to 444p12 and mono9 to mono12",
       1},
      {"RateWithoutColon", "YUV4MPEG2 W4 H2 F30\n", run, "{IN}: bad F '30': expected two whole numbers, N:D", 1},
      {"RateZero", "YUV4MPEG2 W4 H2 F0:1\n", run, "{IN}: bad F '0:1': both numbers must be positive", 1},
      {"RateNegative", "YUV4MPEG2 W4 H2 F30000:-1001\n", run, "{IN}: bad F '30000:-1001': both numbers must be positive",
       1},
      {"RateTooLarge", "YUV4MPEG2 W4 H2 F3000000000:1\n", run, "{IN}: bad F '3000000000:1': a number is too large", 1},
      {"AspectBad", "YUV4MPEG2 W4 H2 A1:0\n", run, "{IN}: bad A '1:0': both numbers must be positive", 1},
      {"Interlacing", "YUV4MPEG2 W4 H2 Ix\n", run, "{IN}: bad I (interlacing) 'x': expected Ip, It, Ib, Im or I?", 1},
      {"FrameCutShort", kHeader + Frames(1) + "FRAME\n" + std::string(5, 'x'), run,
       "{IN}: frame 1 is cut short (5 of 12 bytes)", 1},
      {"FrameLineCutShort", kHeader + Frames(2) + "FRA", run, "{IN}: frame 2 is cut short (its FRAME line ends early)",
       1},
      {"NotAFrame", kHeader + "FRAMES\n" + std::string(12, 'x'), run, "{IN}: frame 0 does not start with FRAME", 1},
      {"FrameLineTooLong", kHeader + Frames(2) + "FRAME " + std::string(5000, 'X') + "\n" + std::string(12, 'x'), run,
       "{IN}: frame 2: the FRAME line is longer than 4096 bytes", 1},
      // Found after frames have been written: still nothing left behind.
      {"LateFrameCutShort", kHeader + Frames(40) + "FRAME\n" + std::string(11, 'x'), run,
       "{IN}: frame 40 is cut short (11 of 12 bytes)", 1},
      {"InputMissing", good, {"{DIR}/missing.y4m", "{OUT}"}, "cannot read {DIR}/missing.y4m: No such file or directory", 1},
      {"InputIsAFolder", good, {"{DIR}", "{OUT}"}, "cannot read {DIR}: it is a directory", 1},
      {"OutputFolderMissing", good, {"{IN}", "{DIR}/no/out.y4m"}, "cannot write {DIR}/no/out.y4m: No such file or directory",
       1},
      {"OutputIsAFolder", good, {"{IN}", "{DIR}"}, "cannot write {DIR}: it is a directory", 1},
      // A full disk, with the statistics and the picture not left behind either.
      {"OutputDeviceFull", good, {"{IN}", "/dev/full"}, "cannot write /dev/full: No space left on device", 1},
      {"StatsFolderMissing", good, {"--stats", "{DIR}/no/s.csv", "{IN}", "{OUT}"},
       "cannot write {DIR}/no/s.csv: No such file or directory", 1},
      {"RateNotAllowed", good, {"--rate", "25", "{IN}", "{OUT}"}, "--rate 25 is not one of 30, 24, 20, 15, 12, 10 or vfr", 2},
      {"RateNotANumber", good, {"--rate=fast", "{IN}", "{OUT}"}, "--rate: 'fast' is not a whole number", 2},
      {"ThresholdNotANumber", good, {"--threshold", "6x", "{IN}", "{OUT}"}, "--threshold: '6x' is not a whole number", 2},
      {"ThresholdTooLarge", good, {"--threshold", "40000", "{IN}", "{OUT}"},
       "--threshold 40000 is out of range (0 to 32735)", 2},
      {"RangeNegative", good, {"--range", "-1", "{IN}", "{OUT}"}, "--range -1 is out of range (0 to 4096)", 2},
      // A border of half the frame or more leaves nothing to measure.
      {"RangeOverHalfTheHeight", "YUV4MPEG2 W720 H480 F30000:1001 It C420jpeg\n", {"--range", "4096", "{IN}", "{OUT}"},
       "--range 4096 is too large for frames of 720x480: the border must be less than half the frame (at most 239 here)",
       2},
      {"RangeHalfTheHeight", "YUV4MPEG2 W720 H480 F30000:1001 It C420jpeg\n", {"--range", "240", "{IN}", "{OUT}"},
       "--range 240 is too large for frames of 720x480: the border must be less than half the frame (at most 239 here)",
       2},
      {"RangeHalfTheWidth", "YUV4MPEG2 W99 H480 F30000:1001 It C420jpeg\n", {"--range", "50", "{IN}", "{OUT}"},
       "--range 50 is too large for frames of 99x480: the border must be less than half the frame (at most 49 here)", 2},
      {"FieldOrder", good, {"--field-order", "top", "{IN}", "{OUT}"}, "--field-order must be auto, tff or bff, not 'top'", 2},
      {"StatsExtension", good, {"--stats", "{DIR}/s.txt", "{IN}", "{OUT}"}, "--stats: '{DIR}/s.txt' must end in .csv or .json",
       2},
      {"ReportExtension", good, {"--report", "{DIR}/r.png", "{IN}", "{OUT}"}, "--report: '{DIR}/r.png' must end in .svg", 2},
      {"ValueMissing", good, {"{IN}", "{OUT}", "--report"}, "--report needs a value", 2},
      {"UnknownOption", good, {"--speed", "{IN}", "{OUT}"}, "unknown option --speed (cadenzo --help lists them)", 2},
      {"FlagWithValue", good, {"--quiet=yes", "{IN}", "{OUT}"}, "--quiet takes no value", 2},
      {"OutputMissing", good, {"{IN}"}, "missing OUTPUT (cadenzo --help shows how)", 2},
      {"NothingGiven", good, {}, "missing INPUT and OUTPUT (cadenzo --help shows how)", 2},
      {"TooMany", good, {"{IN}", "{OUT}", "more"}, "too many arguments: 'more'", 2},
  };
}

// Works on its own copy of the text. Arguments and expected messages both pass through here, so a
// path in a message is spelled exactly as the command was given it.
std::string Substituted(std::string text, const ScratchFolder& folder) {
  const auto replace = [&](const std::string& from, const std::string& to) {
    // The search goes on after the text just put in, not inside it, so a path that held the
    // placeholder itself could not make the loop endless.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  // What is put in for {DIR} is searched again for {IN} and {OUT}, so the folder's path must not
  // contain either.
  replace("{DIR}", folder.Path().string());
  // The same name under which the test writes the row's input.
  replace("{IN}", (folder / "in.y4m").string());
  replace("{OUT}", (folder / "out.y4m").string());
  return text;
}

// GoogleTest finds this through the namespace of BadCase, so the two must stay together. Without
// it a failing row would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadRun : public testing::TestWithParam<BadCase> {};

TEST_P(BadRun, OneLineTheRightStatusAndNothingLeftBehind) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", GetParam().input);
  // Every row asks for statistics and a picture as well, so the check of the folder at the end
  // covers these files too, also in rows that are about something else.
  std::vector<std::string> args = {"--stats", (folder / "stats.csv").string(), "--report",
                                   (folder / "cadence.svg").string()};
  // The row's arguments must come last. ValueMissing needs --report to end the command line, and
  // the rows with a bad --stats or --report path expect the message to name their path, not the
  // one given first.
  for (const std::string& arg : GetParam().args) args.push_back(Substituted(arg, folder));
  const CommandRun run = RunCadenzo(args);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  const std::string message = Substituted(GetParam().message, folder);
  // Only the last line is compared, so other lines before it would not fail the test.
  EXPECT_EQ(LastLine(run.err), "cadenzo: " + message + "\n");
  // The full list of files is compared, so a leftover under any name fails, a temporary file
  // included.
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"in.y4m"});
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BadRun, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<BadCase>& test) { return std::string(test.param.name); });

// A file that was there before a failed run stays as it was; on standard
// output, what was written before the failure stays.
TEST(FailedRun, LeavesAnEarlierOutputAloneAndKeepsWhatWentToStandardOutput) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", kHeader + Frames(40) + "FRAME\n" + std::string(3, 'x'));
  // Not a Y4M stream, so any write to the file would show in the comparison below.
  WriteFile(folder / "out.y4m", "earlier");
  const CommandRun toFile = RunCadenzo({(folder / "in.y4m").string(), (folder / "out.y4m").string()});
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(ReadFile(folder / "out.y4m"), "earlier");
  // No temporary file may stay beside the earlier output either.
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"in.y4m", "out.y4m"}));

  // The same input through a pipe: the message then names standard input where it would otherwise
  // give the path.
  const CommandRun toPipe = RunCadenzo({"-", "-"}, folder / "in.y4m");
  EXPECT_EQ(toPipe.status, 1);
  EXPECT_EQ(LastLine(toPipe.err), "cadenzo: standard input: frame 40 is cut short (3 of 12 bytes)\n");
  // The header line is 40 bytes with its newline, and 3 more show that a frame follows it. The
  // rate is 4/5 of the input's 30000:1001, and It has become Ip.
  EXPECT_EQ(toPipe.out.substr(0, 43), "YUV4MPEG2 W4 H2 F24000:1001 Ip C420jpeg\nFRA");
  // A plain frame takes 6 + 12 = 18 bytes, so more than 200 bytes means several whole frames went
  // out before the cut one was met.
  EXPECT_GT(toPipe.out.size(), 200u);
}

TEST(Help, ShowsThePipelineAndEveryOption) {
  const CommandRun run = RunCadenzo({"--help"});
  EXPECT_EQ(run.status, 0);
  // Each text must stand unbroken in the help, so wrapping a line in the middle of one fails here.
  // The numbers go together: 4 x (64 + 32) = 384.
  for (const char* text : {"ffmpeg -i film.vob -f yuv4mpegpipe - | cadenzo - film.y4m", "--rate N", "--field-order",
                           "--invert-stripe", "--threshold N", "64 for SD", "--range N", "(default 16;",
                           "--cadence track|filter", "--field-order auto|tff|bff", "--overrides FILE",
                           "--stripe-doubling", "--dot-deinterlace", "--stats FILE", "--report FILE.svg", "--quiet",
                           "--help", "--version", "cadenzo demo [DIR]", "8192x4320 (8K) pixels", "130 for SIGINT",
                           "--salvage", "about 18.7", "4 x (threshold + 32) or more: 384 at the default 64",
                           "less than half the frame", "--invert-stripe is rarely of use", "the higher decides",
                           "Counts stop at 4095", "しきい値", "横縞部分を二重化", "ドット単位解除",
                           "g++-mingw-w64-i686", "build/win32/cadenzo.kvx", "the rate Korvid saves the video at"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  // Checked only where the command is built to take media files; otherwise nothing is asked of the
  // help about them.
  if (MEDIA_FILES) {
    for (const char* text : {"cadenzo film.vob film.mkv", "--codec x264|ffv1", "--crf N", "(default 18)",
                             "--preset NAME", "medium (the default)", "--no-audio", "soft"}) {
      EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
  }
  const CommandRun version = RunCadenzo({"--version"});
  EXPECT_EQ(version.status, 0);
  // Takes the first line with its newline. Were there no newline, npos + 1 would wrap to 0 and the
  // empty text would fail the comparison.
  EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), "Cadenzo version 0.01 by Orlek\n");
  // The second line says which files the command takes.
  EXPECT_NE(version.out.find(MEDIA_FILES ? "Media files through FFmpeg's libraries" : "Y4M only"), std::string::npos)
      << version.out;
}

}  // namespace
