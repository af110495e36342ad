// The command's pipeline against the filter run through the editor directly:
// a long clip gives the same bytes in every mode and at every rate, the
// frame buffers it makes do not grow with the clip, and an error at either
// end, or in the filter's thread, stops it with that error.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "command/errors/command_error.h"
#include "command/pipeline/filter_stream.h"
#include "command/pipeline/stream_buffers.h"
#include "command/convert/frame_convert.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"
#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

// 72 pixels: four vector steps of 16 and a rest in every row.
constexpr int32_t kWidth = 72, kHeight = 40;
const std::string kHeader = "YUV4MPEG2 W72 H40 F30000:1001 It C420jpeg";

struct PipelineRun {
  StreamResult result;
  std::vector<int32_t> kept;  // the kept frames, in order
};

// The bytes of a file written into a stream socket by a thread of its own,
// as a pipe from another program would carry them: the reader cannot tell
// the stream's length. The writing stops once the reading end is closed.
class FedStream {
 public:
  explicit FedStream(const fs::path& file) : bytes_(ReadFile(file)) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) != 0) throw std::runtime_error("no socket pair");
    writer_ = std::thread([this] {
      for (size_t done = 0; done < bytes_.size();) {
        const ssize_t sent = send(ends_[1], bytes_.data() + done, std::min<size_t>(bytes_.size() - done, 65536),
                                  MSG_NOSIGNAL);
        if (sent <= 0) break;
        done += static_cast<size_t>(sent);
      }
      close(ends_[1]);
    });
  }
  ~FedStream() {
    if (reading_ != nullptr) std::fclose(reading_);
    writer_.join();
  }
  std::FILE* Open() {
    reading_ = fdopen(ends_[0], "rb");
    return reading_;
  }

 private:
  std::string bytes_;
  int ends_[2] = {-1, -1};
  std::FILE* reading_ = nullptr;
  std::thread writer_;
};

// The pipeline over the file `in` (or its bytes through a stream, `fed`),
// writing `out`; `frameDone` may throw.
PipelineRun RunPipeline(const fs::path& in, const fs::path& out, const FilterSettings& settings,
                const std::function<void(const FrameRecord&)>& frameDone = {}, bool fed = false,
                const StreamStretch& stretch = {}) {
  std::optional<FedStream> stream;
  struct Files {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    bool ownIn = true;
    ~Files() {
      if (in != nullptr && ownIn) std::fclose(in);
      if (out != nullptr) std::fclose(out);
    }
  } files;
  if (fed) {
    files.in = stream.emplace(in).Open();
    files.ownIn = false;
  } else {
    files.in = std::fopen(in.c_str(), "rb");
  }
  files.out = std::fopen(out.c_str(), "wb");
  if (files.in == nullptr || files.out == nullptr) throw std::runtime_error("cannot open the test's files");
  Y4mReader reader(files.in, in.string());
  Y4mWriter writer(files.out, out.string());
  PipelineRun run;
  StreamObserver observer;
  observer.frameDone = [&](const FrameRecord& record) {
    if (record.kept) run.kept.push_back(record.frame);
    if (frameDone) frameDone(record);
  };
  run.result = FilterStream(reader, writer, settings, observer, stretch);
  return run;
}

// The same frames through the editor in this process, each kept frame
// narrowed by the reference.
std::vector<std::vector<uint8_t>> EditorOwnFrames(const TelecinedClip& clip, const FilterSettings& settings) {
  CapKernelTier(KERNEL_TIER_SCALAR);
  const FrameConverter converter(ParseY4mHeader(kHeader));
  CapKernelTier(KERNEL_TIER_COUNT - 1);
  std::vector<std::vector<YcPixel>> pictures;
  for (const std::vector<uint8_t>& frame : clip.video) {
    pictures.emplace_back(static_cast<size_t>(kWidth) * kHeight);
    converter.ToPicture(frame, pictures.back());
  }
  ClipSource source(kWidth, kHeight, pictures);
  Editor editor(GetFilterTable(), source);
  editor.SetCheckBox(0, settings.stripeDoubling);
  editor.SetCheckBox(1, settings.dotDeinterlace);
  std::vector<std::vector<uint8_t>> frames;
  editor.Save(settings.rate, settings.topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0, source.FrameCount(),
              [&](int32_t) {
                frames.emplace_back(clip.frameBytes);
                converter.FromPicture(editor.Output(), frames.back());
              });
  return frames;
}

struct Case {
  const char* name;
  int32_t rate;
  bool stripeDoubling, dotDeinterlace;
};

class LongClip : public testing::TestWithParam<Case> {};

// About 600 frames: the queues wrap and every buffer is reused many times over.
TEST_P(LongClip, GivesTheSameBytesAsTheFilterThroughTheEditor) {
  const Case& c = GetParam();
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 480, true, 2);
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Y4mStream(kHeader, clip.video));
  FilterSettings settings;
  settings.rate = c.rate;
  settings.stripeDoubling = c.stripeDoubling;
  settings.dotDeinterlace = c.dotDeinterlace;
  const PipelineRun run = RunPipeline(folder / "in.y4m", folder / "out.y4m", settings);
  const Y4mContent out = ReadY4m(folder / "out.y4m", clip.frameBytes);
  const std::vector<std::vector<uint8_t>> expected = EditorOwnFrames(clip, settings);
  EXPECT_EQ(run.result.framesIn, static_cast<int64_t>(clip.video.size()));
  EXPECT_EQ(run.result.framesOut, static_cast<int64_t>(expected.size()));
  ASSERT_EQ(out.frames.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(out.frames[i] == expected[i]) << "output " << i;
}

INSTANTIATE_TEST_SUITE_P(EveryRateAndMode, LongClip,
                         testing::Values(Case{"Weave24", 24, false, false}, Case{"Weave30", 30, false, false},
                                         Case{"Weave20", 20, false, false}, Case{"Weave15", 15, false, false},
                                         Case{"Weave12", 12, false, false}, Case{"Weave10", 10, false, false},
                                         Case{"StripeDoubling24", 24, true, false},
                                         Case{"StripeDoubling30", 30, true, false},
                                         Case{"DotByDot24", 24, false, true}, Case{"DotByDot30", 30, false, true}),
                         [](const testing::TestParamInfo<Case>& test) { return std::string(test.param.name); });

// Source and edit buffers circulate: the ones made are at most what the
// editor, the store and the two queues hold at once, the same for a short
// clip and one ten times as long.
TEST(PipelineBuffers, DoNotGrowWithTheClip) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 320, true, 0);
  ScratchFolder folder;
  const std::vector<std::vector<uint8_t>> shortClip(clip.video.begin(), clip.video.begin() + 40);
  WriteFile(folder / "short.y4m", Y4mStream(kHeader, shortClip));
  WriteFile(folder / "long.y4m", Y4mStream(kHeader, clip.video));
  for (int32_t rate : {24, 30}) {
    FilterSettings settings;
    settings.rate = rate;
    const StreamResult few = RunPipeline(folder / "short.y4m", folder / "out.y4m", settings).result;
    const StreamResult many = RunPipeline(folder / "long.y4m", folder / "out.y4m", settings).result;
    ASSERT_EQ(many.framesIn, 400);
    const int32_t bound =
        few.peakEditorFrames + few.peakStoreFrames + InputQueueFrames(kWidth, kHeight) + OUTPUT_QUEUE_FRAMES + 1;
    EXPECT_LE(few.buffersMade, bound) << "at " << rate;
    EXPECT_LE(many.buffersMade, bound) << "at " << rate;
    EXPECT_EQ(many.peakEditorFrames, few.peakEditorFrames);
    EXPECT_EQ(many.peakStoreFrames, few.peakStoreFrames);
  }
}

// A job makes its frame buffers ahead, while the run measures the clip's
// first frames: as many as its stretch then makes, so that none made ahead
// is memory held for nothing, whatever the frames read ahead.
TEST(PipelineBuffers, MadeAheadAreThoseTheStreamMakes) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 320, true, 0);
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Y4mStream(kHeader, clip.video));
  struct Made {
    int32_t rate;
    CadenceMode mode;
    int32_t queue;
  };
  for (const Made& c : {Made{24, CadenceMode::TRACK, 2}, Made{24, CadenceMode::TRACK, 4}, Made{30, CadenceMode::TRACK, 5},
                        Made{24, CadenceMode::FILTER, 4}, Made{30, CadenceMode::FILTER, 4}}) {
    FilterSettings settings;
    settings.rate = c.rate;
    settings.cadence = c.mode;
    StreamStretch stretch;
    stretch.inputQueueFrames = c.queue;
    const StreamResult result = RunPipeline(folder / "in.y4m", folder / "out.y4m", settings, {}, false, stretch).result;
    const StreamBufferCounts counts = StreamBuffersFor(c.rate, c.mode, c.queue);
    // The editor makes its own edit buffer; the others are counted.
    EXPECT_EQ(result.buffersMade, counts.source + counts.edit - 1)
        << "at " << c.rate << (c.mode == CadenceMode::TRACK ? " tracked, " : ", ") << c.queue << " read ahead";
  }
}

// A frame cut short late in the stream: the error names it, and the frames
// kept before the save reached it were all written, the filter's own bytes.
TEST(PipelineErrors, AnInputErrorComesWhereTheFrameWouldHaveBeen) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 240, true, 0);
  ScratchFolder folder;
  const std::string whole = Y4mStream(kHeader, clip.video);
  WriteFile(folder / "in.y4m", whole);
  const std::string cut = whole.substr(0, whole.size() - clip.frameBytes / 2);
  WriteFile(folder / "cut.y4m", cut);
  const FilterSettings settings;
  const PipelineRun good = RunPipeline(folder / "in.y4m", folder / "good.y4m", settings);
  try {
    RunPipeline(folder / "cut.y4m", folder / "out.y4m", settings);
    FAIL() << "no error";
  } catch (const CommandError& error) {
    EXPECT_EQ(std::string(error.what()),
              (folder / "cut.y4m").string() + ": frame 299 is cut short (" + std::to_string(clip.frameBytes / 2) +
                  " of " + std::to_string(clip.frameBytes) + " bytes)");
  }
  // At 24 the save asks for frame 299 before frame 295: 0 to 294 are done.
  const size_t keptBefore =
      static_cast<size_t>(std::count_if(good.kept.begin(), good.kept.end(), [](int32_t f) { return f < 295; }));
  const std::string goodBytes = ReadFile(folder / "good.y4m");
  const std::string written = ReadFile(folder / "out.y4m");
  const size_t headerBytes = goodBytes.find('\n') + 1;
  EXPECT_EQ(written.size(), headerBytes + keptBefore * (6 + clip.frameBytes));
  EXPECT_TRUE(goodBytes.compare(0, written.size(), written) == 0);
}

// A stream of unknown length is read ahead on a thread of its own: the
// same bytes as from the file, an input error where the file has it, and a
// failure in the filter's thread stops the reading too.
TEST(PipelineFromAStream, ReadAheadGivesTheFilesBytesAndErrors) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 240, true, 0);
  ScratchFolder folder;
  const std::string whole = Y4mStream(kHeader, clip.video);
  WriteFile(folder / "in.y4m", whole);
  WriteFile(folder / "cut.y4m", whole.substr(0, whole.size() - clip.frameBytes / 2));
  for (int32_t rate : {24, 30, 12}) {
    FilterSettings settings;
    settings.rate = rate;
    settings.cadence = rate == 30 ? CadenceMode::FILTER : CadenceMode::TRACK;
    const PipelineRun file = RunPipeline(folder / "in.y4m", folder / "file.y4m", settings);
    const PipelineRun fed = RunPipeline(folder / "in.y4m", folder / "fed.y4m", settings, {}, true);
    EXPECT_EQ(fed.kept, file.kept) << "at " << rate;
    EXPECT_TRUE(ReadFile(folder / "fed.y4m") == ReadFile(folder / "file.y4m")) << "at " << rate;
  }
  std::string fromFile, fromStream;
  try {
    RunPipeline(folder / "cut.y4m", folder / "out.y4m", {});
  } catch (const CommandError& error) {
    fromFile = error.what();
  }
  try {
    RunPipeline(folder / "cut.y4m", folder / "fed.y4m", {}, {}, true);
  } catch (const CommandError& error) {
    fromStream = error.what();
  }
  ASSERT_NE(fromFile.find("frame 299 is cut short"), std::string::npos) << fromFile;
  EXPECT_EQ(fromStream, fromFile);
  EXPECT_TRUE(ReadFile(folder / "fed.y4m") == ReadFile(folder / "out.y4m"));
  for (int32_t failAt : {0, 100}) {
    EXPECT_THROW(RunPipeline(folder / "in.y4m", folder / "out.y4m", {},
                             [&](const FrameRecord& record) {
                               if (record.frame == failAt) throw IoError("the statistics failed");
                             },
                             true),
                 CommandError)
        << "at frame " << failAt;
  }
}

TEST(PipelineErrors, AnOutputErrorStopsTheRunWithIt) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 240, true, 0);
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Y4mStream(kHeader, clip.video));
  int32_t records = 0;
  try {
    RunPipeline(folder / "in.y4m", "/dev/full", {}, [&](const FrameRecord&) { ++records; });
    FAIL() << "no error";
  } catch (const CommandError& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write /dev/full: No space left on device");
  }
  EXPECT_LT(records, 300);
}

// The filter's thread fails (here the statistics) while the input stage
// waits on a full queue and the output stage on an empty one: both stop.
TEST(PipelineErrors, AFailureInTheFiltersThreadStopsBothStages) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 240, true, 0);
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Y4mStream(kHeader, clip.video));
  for (int32_t failAt : {0, 1, 150}) {
    EXPECT_THROW(RunPipeline(folder / "in.y4m", folder / "out.y4m", {},
                             [&](const FrameRecord& record) {
                               if (record.frame == failAt) throw IoError("the statistics failed");
                             }),
                 CommandError)
        << "at frame " << failAt;
  }
}

}  // namespace
