// Media files that cannot be read or written: one line naming the file and
// the cause (FFmpeg's own message in it), exit status 1 (2 for the command
// line), and nothing left behind, even when frames were written before the
// failure.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 64, kHeight = 48;

RawVideo Frames(AVPixelFormat format, int32_t count) {
  RawVideo video{kWidth, kHeight, format, {}};
  const int bytes = av_image_get_buffer_size(format, kWidth, kHeight, 1);
  for (int32_t n = 0; n < count; ++n) video.frames.emplace_back(static_cast<size_t>(bytes), static_cast<uint8_t>(60 + n));
  return video;
}

struct MediaFailure {
  const char* name;
  const char* input;  // the input's file name in the test's folder
  std::function<void(const fs::path&)> make;
  std::vector<std::string> args;  // {IN}, {OUT} (an output named in `output`)
  const char* output;
  std::string message;  // after "cadenzo: "
  int status;
};

void PrintTo(const MediaFailure& failure, std::ostream* out) { *out << failure.name; }

std::vector<MediaFailure> Failures() {
  const auto good = [](const fs::path& path) { WriteRawNut(path, Frames(AV_PIX_FMT_YUV420P, 20)); };
  const auto brokenAt10 = [](const fs::path& path) { WriteRawNut(path, Frames(AV_PIX_FMT_YUV420P, 40), 10); };
  const auto text = [](const fs::path& path) {
    std::string lines;
    for (int n = 0; n < 4000; ++n) lines += "Line " + std::to_string(n) + " of a text file, drawn by a terminal.\n";
    WriteFile(path, lines);
  };
  const std::vector<std::string> run = {"{IN}", "{OUT}"};
  return {
      {"NotMedia", "in.mpg", [](const fs::path& p) { WriteFile(p, std::string(4000, 'x')); }, run, "out.y4m",
       "cannot read {IN}: Invalid data found when processing input", 1},
      {"Empty", "in.mkv", [](const fs::path& p) { WriteFile(p, ""); }, run, "out.mkv",
       "{IN}: it is empty", 1},
      {"NoVideo", "in.mka", [](const fs::path& p) { WriteSoundOnly(p, 0.5); }, run, "out.mkv",
       "{IN}: no video stream (Stream not found)", 1},
      {"DecoderErrorToY4m", "in.nut", brokenAt10, run, "out.y4m",
       "{IN}: frame 10: cannot decode: Invalid argument", 1},
      {"DecoderErrorToMkv", "in.nut", brokenAt10, run, "out.mkv",
       "{IN}: frame 10: cannot decode: Invalid argument", 1},
      {"UnsupportedPixelFormat", "in.nut", [](const fs::path& p) { WriteRawNut(p, Frames(AV_PIX_FMT_UYYVYY411, 4)); }, run,
       "out.y4m", "{IN}: unsupported pixel format uyyvyy411 (FFmpeg's libswscale cannot convert it)", 1},
      {"LosslessIntoMp4", "in.nut", good, {"--codec", "ffv1", "{IN}", "{OUT}"}, "out.mp4",
       "--codec ffv1: mp4 does not take ffv1 video (.mkv or .nut do)", 2},
      {"Text", "notes.txt", text, run, "out.y4m", "{IN}: text drawn as pictures (tty), not a video", 1},
      {"StillPicture", "still.nut", [](const fs::path& p) { WriteFfv1(p, Frames(AV_PIX_FMT_YUV420P, 1), {25, 1}); },
       run, "out.mkv", "{IN}: a single picture (ffv1), not a video", 1},
      // A session description names network streams: no socket is opened
      // for them (the run would wait on one).
      {"SessionDescription", "net.sdp",
       [](const fs::path& p) {
         WriteFile(p, "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\n"
                      "a=rtpmap:96 H264/90000\n");
       },
       run, "out.y4m", "cannot read {IN}: Invalid data found when processing input", 1},
      {"OutputWithoutExtension", "in.nut", good, run, "out",
       "OUTPUT '{OUT}' has no extension: cadenzo writes .y4m, .mkv, .mp4, .mov and .nut files (- for Y4M on "
       "standard output)",
       2},
      {"CrfForY4m", "in.nut", good, {"--crf", "20", "{IN}", "{OUT}"}, "out.y4m",
       "--crf is for .mkv, .mp4, .mov and .nut output", 2},
      {"CrfOutOfRange", "in.nut", good, {"--crf", "52", "{IN}", "{OUT}"}, "out.mkv",
       "--crf 52 is out of range (0 to 51)", 2},
      {"CrfForLossless", "in.nut", good, {"--codec", "ffv1", "--crf", "20", "{IN}", "{OUT}"}, "out.mkv",
       "--crf is for --codec x264", 2},
      {"UnknownCodec", "in.nut", good, {"--codec", "vp9", "{IN}", "{OUT}"}, "out.mkv",
       "--codec must be x264 or ffv1, not 'vp9'", 2},
      {"UnknownPreset", "in.nut", good, {"--preset", "fastest", "{IN}", "{OUT}"}, "out.mkv",
       "--preset must be one of ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, "
       "placebo, not 'fastest'",
       2},
      {"UnknownOutputKind", "in.nut", good, run, "out.avi",
       "OUTPUT '{OUT}': cadenzo writes .y4m, .mkv, .mp4, .mov and .nut files (- for Y4M on standard output)", 2},
  };
}

class MediaFailureRun : public testing::TestWithParam<MediaFailure> {};

TEST_P(MediaFailureRun, OneLineTheRightStatusAndNothingLeftBehind) {
  const MediaFailure& failure = GetParam();
  ScratchFolder folder;
  const fs::path in = folder / failure.input, out = folder / failure.output;
  failure.make(in);
  const auto substituted = [&](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{IN}", in.string()}, {"{OUT}", out.string()}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  // Quiet: the notes (such as the field order a raw stream does not give)
  // go, the error stays.
  std::vector<std::string> args = {"-q", "--stats", (folder / "stats.csv").string()};
  for (const std::string& arg : failure.args) args.push_back(substituted(arg));
  const CommandRun run = RunCadenzo(args);
  EXPECT_EQ(run.status, failure.status) << run.err;
  EXPECT_EQ(run.err, "cadenzo: " + substituted(failure.message) + "\n");
  EXPECT_EQ(folder.Files(), std::vector<std::string>{failure.input});
}

INSTANTIATE_TEST_SUITE_P(Table, MediaFailureRun, testing::ValuesIn(Failures()),
                         [](const testing::TestParamInfo<MediaFailure>& test) { return std::string(test.param.name); });

}  // namespace

namespace {

// An output that cannot be made is said before anything else, on its own:
// not after the notes on the input's first frames.
TEST(MediaOutputPlace, AMissingFolderIsOneLineAndTheRunDoesNotStart) {
  ScratchFolder folder;
  const std::string in = (fs::path(CADENZO_MEDIA_STREAMS) / "mpeg2_hard.ts").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{in, (folder / "no" / "out.mkv").string()},
        {"--stats", (folder / "no" / "s.csv").string(), in, (folder / "out.mkv").string()},
        {"--report", (folder / "no" / "r.svg").string(), in, (folder / "out.y4m").string()}}) {
    const CommandRun run = RunCadenzo(args);
    EXPECT_EQ(run.status, 1);
    const std::string missing = (folder / "no").string();
    EXPECT_EQ(run.err.substr(0, std::string("cadenzo: cannot write " + missing).size()), "cadenzo: cannot write " + missing)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(folder.Files(), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// join puts Y4M segments together; media segments and a media OUTPUT are
// refused before anything is written, each in one line (exit 2).
TEST(MediaJoin, MediaPartsAndAMediaOutputAreRefusedBeforeAnyWork) {
  ScratchFolder folder;
  const std::string media = (fs::path(CADENZO_MEDIA_STREAMS) / "mpeg2_hard.ts").string();
  const std::string y4m = (folder / "part.y4m").string();
  WriteFile(y4m, "YUV4MPEG2 W4 H2 F30000:1001 It C420jpeg\nFRAME\n" + std::string(12, 'x'));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"join", (folder / "out.y4m").string(), y4m, media},
       "join: " + media + " is not a Y4M segment; join puts together the .y4m segments of one run (cadenzo --seek N "
                          "--frames M INPUT part.y4m)"},
      {{"join", (folder / "out.mkv").string(), y4m},
       "join: OUTPUT '" + (folder / "out.mkv").string() +
           "' is a media file; join puts Y4M segments together into a .y4m file (or - for standard output)"},
  };
  for (const auto& c : cases) {
    const CommandRun run = RunCadenzo(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "cadenzo: " + c.message + "\n");
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"part.y4m"});
  }
}

}  // namespace

namespace {

// What the media fuzz target found, each input kept in fuzz_findings/.
const fs::path kFindings = fs::path(__FILE__).parent_path() / "fuzz_findings";

// A damaged MPEG-2 picture whose colour description gives a transfer
// characteristic no enumerator has (231): it was loaded and copied as the
// enumeration, which is undefined (the sanitizer build stops there). It is
// taken as unspecified.
TEST(MediaFuzzFinding, AColourDescriptionOutOfRangeIsUnspecified) {
  ScratchFolder folder;
  const fs::path out = folder / "out.mkv";
  const CommandRun run =
      RunCadenzo({"-q", "--preset", "ultrafast", (kFindings / "bad_transfer.mkv").string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const StreamSummary& stream : SummarizeStreams(out)) {
    if (stream.type != AVMEDIA_TYPE_VIDEO) continue;
    EXPECT_EQ(stream.transfer, AVCOL_TRC_UNSPECIFIED);
    EXPECT_EQ(stream.packets, 2);
  }
}

}  // namespace
