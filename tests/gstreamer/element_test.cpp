// The element in a harness: the same frames as the command on the same
// frames at every rate and in both cadence modes, every format it takes,
// the input's timestamps, a flush and a new segment, bad caps, errors on
// the bus in the command's words, and two elements at once.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gstreamer/cadenzo_element.h"
#include "gstreamer/video_caps.h"
#include "tests/gstreamer/run_cases.h"
#include "tests/support/command_fixtures.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// Every clip and caps string here uses this size. Some tests write it out as "W96 H64" or
// "width=96, height=64" instead of using the constants, so a change here has to be made in those
// strings too.
constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;

// Two telecined stretches with an edit between them, where the phase changes.
Frames TestFrames() {
  Frames frames = MakeTelecinedClip(kWidth, kHeight, 40, true, 0).video;
  const Frames second = MakeTelecinedClip(kWidth, kHeight, 30, true, 3).video;
  frames.insert(frames.end(), second.begin(), second.end());
  return frames;
}

// A format: its caps name, its Y4M colour space, and how an 8-bit 4:2:0
// frame becomes one of it.
struct Format {
  // The four fields describe one format to three readers and must agree: caps goes to the element,
  // colourSpace goes into the Y4M header the command reads, and layout and depth steer InFormat. A
  // mismatch would hand the two sides different pictures.
  const char* caps;
  const char* colourSpace;
  ChromaLayout layout;
  int32_t depth;
};
// GoogleTest finds this by argument-dependent lookup and prints the caps name for a failing
// parameter; without it the raw bytes of the struct would be shown.
void PrintTo(const Format& format, std::ostream* out) { *out << format.caps; }

// The 8-bit 4:2:0 frame's samples in `format`: chroma repeated to the
// layout's size, samples scaled to the depth.
std::vector<uint8_t> InFormat(const std::vector<uint8_t>& frame, const Format& format) {
  // Chroma sizes round up, so an odd luma size keeps its last column and row; at 96x64 they are
  // 48x32.
  const int32_t cw = (kWidth + 1) / 2, ch = (kHeight + 1) / 2;
  const uint8_t* luma = frame.data();
  // Samples are held as int32_t so that the shift to a higher depth below cannot overflow a byte.
  // The luma plane is taken over unchanged, and for MONO it is the whole frame.
  std::vector<int32_t> samples(luma, luma + size_t{kWidth} * kHeight);
  if (format.layout != ChromaLayout::MONO) {
    for (int32_t plane = 0; plane < 2; ++plane) {
      // The chroma planes follow the luma, each cw * ch bytes: at 96x64 the first begins at byte
      // 6144 and the second at 7680.
      const uint8_t* chroma = frame.data() + size_t{kWidth} * kHeight + size_t(plane) * cw * ch;
      const bool fullWidth = format.layout == ChromaLayout::C444;
      const bool fullHeight = format.layout != ChromaLayout::C420;
      const int32_t w = fullWidth ? kWidth : cw, h = fullHeight ? kHeight : ch;
      for (int32_t y = 0; y < h; ++y) {
        // Halving the output position repeats the source sample. For 4:2:2 only rows double, so
        // output rows 0 and 1 both read chroma row 0; for 4:4:4 columns double as well.
        for (int32_t x = 0; x < w; ++x) samples.push_back(chroma[(fullHeight ? y / 2 : y) * cw + (fullWidth ? x / 2 : x)]);
      }
    }
  }
  std::vector<uint8_t> bytes;
  for (int32_t s : samples) {
    // Depths above 8 are written as two bytes, low byte first. At depth 10 a sample of 200 becomes
    // 800, which is 0x320, stored as 0x20 then 0x03. At depth 8 the shift is by 0 and one byte is
    // written.
    const int32_t value = s << (format.depth - 8);
    bytes.push_back(static_cast<uint8_t>(value & 0xff));
    if (format.depth > 8) bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  return bytes;
}

// The clips are made in this format, so tests using it push their frames without going through
// InFormat.
const Format kI420{"I420", "420jpeg", ChromaLayout::C420, 8};

// Passing nullptr as `order` leaves the field-order out of the caps altogether, which the tests
// use to make the element find the order elsewhere.
std::string CapsOf(const Format& format, const char* interlace = "interleaved", const char* order = "top-field-first") {
  std::string caps = std::string("video/x-raw, format=") + format.caps + ", width=" + std::to_string(kWidth) +
                     ", height=" + std::to_string(kHeight) +
                     ", framerate=30000/1001, pixel-aspect-ratio=1/1, interlace-mode=" + interlace;
  if (order != nullptr) caps += std::string(", field-order=") + order;
  return caps;
}


// Each time is computed from the frame number rather than added up, so rounding never accumulates.
// The scale rounds down: FrameTime(1) is 33366666 ns, while FrameTime(3) is 100100000 ns, 2 ns
// more than three times that. Expected times must therefore be built with the same calls in the
// same combination.
GstClockTime FrameTime(int64_t n) { return gst_util_uint64_scale(static_cast<guint64>(n), GST_SECOND * 1001, 30000); }

// An element in a harness, made from a gst-launch description of it
// ("cadenzo rate=30"), with a bus of its own.
class Harness {
 public:
  explicit Harness(const std::string& description) : h_(gst_harness_new_parse(description.c_str())) {
    // The element in a harness has no pipeline above it to supply a bus, so errors it posts are
    // only kept because of this one. Error() reads from it.
    bus_ = gst_bus_new();
    gst_element_set_bus(h_->element, bus_);
  }
  ~Harness() {
    // The harness lets go of the element first. The element held its own reference to the bus, so
    // the one released afterwards is the reference made in the constructor.
    gst_harness_teardown(h_);
    gst_object_unref(bus_);
  }
  // A copy would tear down the same harness and release the same bus a second time.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Besides sending the caps to the element, this fills info_, which Push needs to size and lay
  // out its buffers. It has to be called before the first Push.
  void SetCaps(const std::string& caps) {
    gst_harness_set_src_caps_str(h_, caps.c_str());
    GstCaps* parsed = gst_caps_from_string(caps.c_str());
    gst_video_info_from_caps(&info_, parsed);
    gst_caps_unref(parsed);
  }
  GstFlowReturn Push(const std::vector<uint8_t>& planes, GstClockTime pts, guint flags = 0) {
    // The buffer has the size GStreamer computes for these caps, whose rows may be padded, while
    // `planes` is packed. That is why the samples are copied through a mapped video frame instead
    // of straight into memory.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info_), nullptr);
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info_, buffer, GST_MAP_WRITE);
    UnpackPlanes(planes, frame);
    // The mapping must end before the buffer is given away: gst_harness_push takes ownership, so
    // the buffer may not be touched after that call.
    gst_video_frame_unmap(&frame);
    GST_BUFFER_PTS(buffer) = pts;
    // The duration is the same for every buffer, although the distance between two timestamps can
    // be 1 ns longer: FrameTime(2) - FrameTime(1) is 33366667.
    GST_BUFFER_DURATION(buffer) = FrameTime(1);
    // Field-order tests pass the interlaced and top-field-first flags here; with the default of 0
    // the buffer says nothing about its fields.
    GST_BUFFER_FLAG_SET(buffer, flags);
    return gst_harness_push(h_, buffer);
  }
  // Every frame, timed from `start`; the result of the last push.
  GstFlowReturn PushAll(const Frames& frames, GstClockTime start = 0) {
    GstFlowReturn flow = GST_FLOW_OK;
    // The loop ends at the first push that is not GST_FLOW_OK, so the caller sees that failure and
    // not the result of a later frame. An empty list gives GST_FLOW_OK.
    for (size_t n = 0; n < frames.size() && flow == GST_FLOW_OK; ++n) flow = Push(frames[n], start + FrameTime(n));
    return flow;
  }
  // A new time segment from 0, as after a seek.
  bool PushSegment() {
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    return gst_harness_push_event(h_, gst_event_new_segment(&segment));
  }
  // EOS, and everything before it once it has come out.
  void Finish() {
    // EOS travels in order with the buffers, so once it is pulled every output buffer is already
    // waiting for Take(). Earlier events, such as the caps and the segment, are pulled and dropped
    // on the way.
    gst_harness_push_event(h_, gst_event_new_eos());
    for (;;) {
      GstEvent* event = gst_harness_pull_event(h_);
      // The pull gives nullptr when its wait times out, which keeps a lost EOS from hanging the
      // run. The assertion leaves only this function; the calling test carries on.
      ASSERT_NE(event, nullptr) << "no EOS came out";
      const bool eos = GST_EVENT_TYPE(event) == GST_EVENT_EOS;
      gst_event_unref(event);
      if (eos) break;
    }
  }
  struct Out {
    std::vector<uint8_t> planes;
    GstClockTime pts;
    GstClockTime duration;
    GstClockTime dts;
  };
  // The buffers come out so far.
  std::vector<Out> Take() {
    std::vector<Out> out;
    // The output caps are needed to read the buffers. If none have come out there is no format to
    // read with, and the result is empty. All waiting buffers are read with the caps current now.
    GstCaps* caps = gst_pad_get_current_caps(h_->sinkpad);
    if (caps == nullptr) return out;
    GstVideoInfo info;
    gst_video_info_from_caps(&info, caps);
    gst_caps_unref(caps);
    // This does not wait, so only buffers already out are taken. Call Finish() first to get the
    // whole stream. Each buffer pulled belongs to the caller and is released at the end of its
    // turn.
    while (GstBuffer* buffer = gst_harness_try_pull(h_)) {
      GstVideoFrame frame;
      gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ);
      // The vector gets the size of a packed frame of the output format before PackPlanes fills
      // it, so frames can be compared byte by byte with the command's whatever the row padding.
      std::vector<uint8_t> planes(PlaneLayoutOf(*HeaderOf(info)).frameBytes);
      PackPlanes(frame, planes);
      gst_video_frame_unmap(&frame);
      out.push_back({planes, GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer), GST_BUFFER_DTS(buffer)});
      gst_buffer_unref(buffer);
    }
    return out;
  }
  Frames TakeFrames() {
    Frames frames;
    for (Out& out : Take()) frames.push_back(std::move(out.planes));
    return frames;
  }
  // The text of the first error on the bus, "" without one.
  std::string Error() {
    // Popping discards messages queued ahead of the error and takes the error itself off the bus,
    // so a second call does not return the same one. It does not wait either: the error must have
    // been posted already.
    GstMessage* message = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR);
    if (message == nullptr) return "";
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error->message;
    g_error_free(error);
    gst_message_unref(message);
    return text;
  }
  GstHarness* Get() { return h_; }

 private:
  GstHarness* h_;
  GstBus* bus_;
  // Zeroed until SetCaps fills it.
  GstVideoInfo info_{};
};

// The command's output frames for `frames` written as Y4M with `format`.
Frames CommandFrames(const Frames& frames, const Format& format, const std::vector<std::string>& options,
                     std::string* stats = nullptr, const std::string& overrides = "") {
  // The reference for the comparisons: the frames go through files and a real run of the command,
  // so the element is held to the command's behaviour and not to stored pictures.
  ScratchFolder folder;
  // The header gives the same size, rate and pixel aspect as CapsOf, and "It" matches its default
  // of top-field-first. If the two drift apart, the element and the command are no longer given
  // the same stream.
  const std::string header = "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) +
                             " F30000:1001 It A1:1 C" + format.colourSpace;
  WriteFile(folder / "in.y4m", Y4mStream(header, frames));
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), options.begin(), options.end());
  if (stats != nullptr) args.insert(args.end(), {"--stats", (folder / "stats.csv").string()});
  if (!overrides.empty()) {
    WriteFile(folder / "overrides.csv", overrides);
    args.insert(args.end(), {"--overrides", (folder / "overrides.csv").string()});
  }
  args.insert(args.end(), {(folder / "in.y4m").string(), (folder / "out.y4m").string()});
  const CommandRun run = RunCadenzo(args);
  // The ASSERT macros need a function returning void, so a failed run is only recorded here, with
  // the command's error text, and the caller's comparison still follows.
  EXPECT_EQ(run.status, 0) << run.err;
  if (stats != nullptr) *stats = ReadFile(folder / "stats.csv");
  // Input and output frames have the same format and size, so the first input frame tells how many
  // bytes to read per frame. With no input the size passed is 0.
  return ReadY4m(folder / "out.y4m", frames.empty() ? 0 : frames[0].size()).frames;
}

// Frames compared one by one, so that a failure names the first that differs.
void ExpectSameFrames(const Frames& element, const Frames& command) {
  // The counts must match before the loop indexes both lists. A failure returns from this helper
  // only, so the rest of the calling test still runs.
  ASSERT_EQ(element.size(), command.size());
  for (size_t n = 0; n < element.size(); ++n) ASSERT_EQ(element[n], command[n]) << "output frame " << n;
}

class SameAsCommand : public testing::TestWithParam<RunCase> {};

TEST_P(SameAsCommand, FramesOfEveryRateAndCadenceMode) {
  const Frames frames = TestFrames();
  const RunCase c = GetParam();
  // Rate and cadence go to the element as properties and to the command as options, both from the
  // same RunCase, so a new case needs no change here.
  Harness h("cadenzo rate=" + std::to_string(c.rate) + " cadence=" + c.cadence);
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(frames), GST_FLOW_OK);
  h.Finish();
  ExpectSameFrames(h.TakeFrames(), CommandFrames(frames, kI420, {"--rate", std::to_string(c.rate), "--cadence", c.cadence}));
}

INSTANTIATE_TEST_SUITE_P(Rates, SameAsCommand, testing::ValuesIn(kRunCases), RunCaseName);

class Formats : public testing::TestWithParam<Format> {};

TEST_P(Formats, SameFramesAsTheCommand) {
  const Format format = GetParam();
  Frames frames;
  // Both sides get the identically converted frames, so the test compares how the element and the
  // command handle a format, independent of how InFormat makes it.
  for (const std::vector<uint8_t>& frame : TestFrames()) frames.push_back(InFormat(frame, format));
  Harness h("cadenzo");
  h.SetCaps(CapsOf(format));
  ASSERT_EQ(h.PushAll(frames), GST_FLOW_OK);
  h.Finish();
  ExpectSameFrames(h.TakeFrames(), CommandFrames(frames, format, {}));
}

// I420 is left out because the other tests run on it. YV12 keeps its two chroma planes in the
// opposite order in memory but is compared with the command's 420jpeg, so swapped planes would
// show. The caps names double as test names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Planar, Formats,
                         testing::Values(Format{"YV12", "420jpeg", ChromaLayout::C420, 8},
                                         Format{"Y42B", "422", ChromaLayout::C422, 8},
                                         Format{"Y444", "444", ChromaLayout::C444, 8},
                                         Format{"GRAY8", "mono", ChromaLayout::MONO, 8},
                                         Format{"I420_10LE", "420p10", ChromaLayout::C420, 10},
                                         Format{"I422_12LE", "422p12", ChromaLayout::C422, 12},
                                         Format{"Y444_10LE", "444p10", ChromaLayout::C444, 10}),
                         [](const testing::TestParamInfo<Format>& test) { return std::string(test.param.caps); });

// The rows of a statistics file: frame, verdict used, kept.
struct StatsRow {
  int64_t frame;
  bool striped;
  bool kept;
};
std::vector<StatsRow> StatsRows(const std::string& csv) {
  std::vector<StatsRow> rows;
  std::istringstream lines(csv);
  std::string line;
  // The first line holds the column names and is skipped.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
    // Cells 0, 4 and 6 are read, so shorter lines are passed over. A row beginning
    // "2,5,273,striped,striped,1,kept" gives frame 2, striped and kept.
    if (cells.size() >= 7) rows.push_back({std::stoll(cells[0]), cells[4] == "striped", cells[6] == "kept"});
  }
  return rows;
}

TEST(Timestamps, EachFrameAtItsFirstFieldsTimeLastingUntilTheNext) {
  // A capture's clock may stand at hours: the times are the input's, not
  // counted from 0.
  const GstClockTime start = 3600 * GST_SECOND;
  const Frames frames = TestFrames();
  ScratchFolder folder;
  Harness h("cadenzo stats=" + (folder / "stats.csv").string());
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(frames, start), GST_FLOW_OK);
  h.Finish();
  const std::vector<Harness::Out> out = h.Take();
  const std::vector<StatsRow> rows = StatsRows(ReadFile(folder / "stats.csv"));
  // There is one row for each input frame, dropped ones included, so that the kept rows line up
  // one to one with the output buffers.
  ASSERT_EQ(rows.size(), frames.size());
  std::vector<GstClockTime> expected;
  bool someStriped = false;
  for (const StatsRow& row : rows) {
    if (!row.kept) continue;
    // A frame rebuilt with the frame before's later field starts with it.
    someStriped = someStriped || row.striped;
    // A kept striped frame 6 is expected at start + 166833333 + 16683333 ns, half a frame before
    // its own time of start + 200200000. Frame 0 has no frame before it and keeps its own time
    // even when striped.
    expected.push_back(row.striped && row.frame > 0 ? start + FrameTime(row.frame - 1) + FrameTime(1) / 2
                                                    : start + FrameTime(row.frame));
  }
  // Without a kept striped frame the half-frame case above would go untested and the test would
  // pass for nothing.
  ASSERT_TRUE(someStriped);
  ASSERT_EQ(out.size(), expected.size());
  for (size_t n = 0; n < out.size(); ++n) {
    EXPECT_EQ(out[n].pts, expected[n]) << "output frame " << n;
    // Output buffers carry no decoding time.
    EXPECT_FALSE(GST_CLOCK_TIME_IS_VALID(out[n].dts));
    // The last lasts until the last input frame ends.
    const GstClockTime end = n + 1 < out.size() ? expected[n + 1] : start + FrameTime(frames.size() - 1) + FrameTime(1);
    // Checking the end and not the duration alone shows that frames meet without gap or overlap.
    // The end of the last is FrameTime(last) + FrameTime(1), which can be 1 ns short of the time
    // one frame further on.
    EXPECT_EQ(out[n].pts + out[n].duration, end) << "output frame " << n;
  }
  // At the default rate four frames come out for every five in, so 30000/1001 becomes 24000/1001.
  // The structure and its strings belong to the caps, which are released only after the last
  // check.
  GstCaps* caps = gst_pad_get_current_caps(h.Get()->sinkpad);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gint num = 0, den = 0;
  gst_structure_get_fraction(s, "framerate", &num, &den);
  EXPECT_EQ(num, 24000);
  EXPECT_EQ(den, 1001);
  EXPECT_STREQ(gst_structure_get_string(s, "interlace-mode"), "progressive");
  gst_caps_unref(caps);
}

TEST(VariableRate, FilmAsAt24VideoEveryFrameEachAtItsFirstFieldsTime) {
  // Film, interlaced video, film.
  Frames frames = MakeTelecinedClip(kWidth, kHeight, 40, true, 0).video;
  const Frames video = MakeInterlacedClip(kWidth, kHeight, 30).frames;
  frames.insert(frames.end(), video.begin(), video.end());
  const Frames film = MakeTelecinedClip(kWidth, kHeight, 32, true, 2).video;
  frames.insert(frames.end(), film.begin(), film.end());
  Harness h("cadenzo rate=vfr");
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(frames), GST_FLOW_OK);
  h.Finish();
  const std::vector<Harness::Out> out = h.Take();
  Frames got;
  // The planes are copied, not moved, because `out` is needed again for its times.
  for (const Harness::Out& o : out) got.push_back(o.planes);
  const Frames command = CommandFrames(frames, kI420, {"--rate", "vfr"});
  ExpectSameFrames(got, command);
  // More than at 24: the video's frames are all there; and more than a
  // frame a frame: the interlaced video gives a frame for every field.
  EXPECT_GT(out.size(), CommandFrames(frames, kI420, {"--rate", "24"}).size());
  EXPECT_GT(out.size(), CommandFrames(frames, kI420, {"--rate", "vfr", "--interlaced", "30"}).size());
  Harness frameAFrame("cadenzo rate=vfr interlaced=30");
  frameAFrame.SetCaps(CapsOf(kI420));
  ASSERT_EQ(frameAFrame.PushAll(frames), GST_FLOW_OK);
  frameAFrame.Finish();
  Frames each;
  for (const Harness::Out& o : frameAFrame.Take()) each.push_back(o.planes);
  ExpectSameFrames(each, CommandFrames(frames, kI420, {"--rate", "vfr", "--interlaced", "30"}));
  // Where the rate changes between film and video, each frame must still last exactly until the
  // next one starts.
  for (size_t n = 1; n < out.size(); ++n) EXPECT_EQ(out[n - 1].pts + out[n - 1].duration, out[n].pts) << n;
  GstCaps* caps = gst_pad_get_current_caps(h.Get()->sinkpad);
  // Starting from -1 keeps a missing framerate from passing as the 0 that marks a variable rate in
  // caps.
  gint num = -1, den = -1;
  gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den);
  EXPECT_EQ(num, 0);
  gst_caps_unref(caps);
  // The tracked cadence decides the stretches' rates.
  Harness refused("cadenzo rate=vfr cadence=filter");
  refused.SetCaps(CapsOf(kI420));
  EXPECT_EQ(refused.Push(frames[0], 0), GST_FLOW_ERROR);
  EXPECT_NE(refused.Error().find("rate=vfr follows the tracked cadence"), std::string::npos);
}

TEST(Timestamps, ASlowDownstreamLosesNoFrameAndMovesNoTime) {
  // Downstream taking its time fills the element's queue, so that the
  // frames and their records both wait for room while they are matched.
  Frames frames = MakeTelecinedClip(kWidth, kHeight, 40, true, 0).video;
  const Frames video = MakeInterlacedClip(kWidth, kHeight, 30).frames;
  frames.insert(frames.end(), video.begin(), video.end());
  // The same stream without any delay gives the reference. Comparing two runs of the element
  // checks the times as well as the pictures, which the command's frames alone could not.
  Harness fast("cadenzo rate=vfr");
  fast.SetCaps(CapsOf(kI420));
  ASSERT_EQ(fast.PushAll(frames), GST_FLOW_OK);
  fast.Finish();
  const std::vector<Harness::Out> expected = fast.Take();
  Harness h("cadenzo rate=vfr");
  // The probe runs for each buffer reaching the harness and holds it up by 2 ms. It is added
  // before the first push so that it covers the whole stream, and its callback captures nothing
  // because GStreamer takes a plain function pointer.
  gst_pad_add_probe(
      h.Get()->sinkpad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return GST_PAD_PROBE_OK;
      },
      nullptr, nullptr);
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(frames), GST_FLOW_OK);
  h.Finish();
  const std::vector<Harness::Out> out = h.Take();
  // The count comes first: a lost frame would otherwise make the loop read past the end of the
  // shorter list.
  ASSERT_EQ(out.size(), expected.size());
  for (size_t n = 0; n < out.size(); ++n) {
    EXPECT_EQ(out[n].planes, expected[n].planes) << "output frame " << n;
    EXPECT_EQ(out[n].pts, expected[n].pts) << "output frame " << n;
    EXPECT_EQ(out[n].duration, expected[n].duration) << "output frame " << n;
  }
}

TEST(Caps, TheSameCapsAgainMidStreamChangeNothing) {
  const Frames frames = TestFrames();
  Harness h("cadenzo");
  h.SetCaps(CapsOf(kI420));
  for (size_t n = 0; n < frames.size(); ++n) {
    // A decoder may send its caps again, unchanged.
    if (n % 10 == 5) {
      GstCaps* caps = gst_caps_from_string(CapsOf(kI420).c_str());
      // The event takes its own reference to the caps, so the one made here still has to be
      // released.
      ASSERT_TRUE(gst_harness_push_event(h.Get(), gst_event_new_caps(caps)));
      gst_caps_unref(caps);
    }
    ASSERT_EQ(h.Push(frames[n], FrameTime(n)), GST_FLOW_OK);
  }
  h.Finish();
  // The reference is one uninterrupted run. Had repeated caps restarted the filter, the cadence
  // would begin anew at each of them and the frames could differ.
  ExpectSameFrames(h.TakeFrames(), CommandFrames(frames, kI420, {}));
}

TEST(Restarts, AFlushDropsTheFlushedFramesAndStartsTheCadenceAfresh) {
  // The clip before the flush starts at another phase than the one after it, so cadence state
  // carried across would not fit the new stream.
  const Frames first = MakeTelecinedClip(kWidth, kHeight, 40, true, 1).video;
  const Frames second = TestFrames();
  Harness h("cadenzo");
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(first), GST_FLOW_OK);
  // A flush is this pair of events in this order; TRUE asks for the running time to be reset as
  // well.
  ASSERT_TRUE(gst_harness_push_event(h.Get(), gst_event_new_flush_start()));
  ASSERT_TRUE(gst_harness_push_event(h.Get(), gst_event_new_flush_stop(TRUE)));
  h.Take();  // what came out before the flush
  // The flush also clears the segment, so a new one has to come before the next buffer.
  ASSERT_TRUE(h.PushSegment());
  ASSERT_EQ(h.PushAll(second), GST_FLOW_OK);
  h.Finish();
  // Only the second clip's frames may appear. A frame of the first still held by the element at
  // the flush would add to the count or shift the list.
  ExpectSameFrames(h.TakeFrames(), CommandFrames(second, kI420, {}));
}

TEST(Restarts, ANewSegmentDrainsTheFramesHeldThenStartsTheCadenceAfresh) {
  const Frames first = MakeTelecinedClip(kWidth, kHeight, 40, true, 1).video;
  const Frames second = TestFrames();
  Harness h("cadenzo");
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(first), GST_FLOW_OK);
  ASSERT_TRUE(h.PushSegment());
  ASSERT_EQ(h.PushAll(second), GST_FLOW_OK);
  h.Finish();
  // Two separate runs of the command, joined, stand for the expected output: the first clip must
  // come out to its last frame, as at the end of a stream, and the second must be filtered as if
  // nothing had gone before it.
  Frames expected = CommandFrames(first, kI420, {});
  const Frames afterSegment = CommandFrames(second, kI420, {});
  expected.insert(expected.end(), afterSegment.begin(), afterSegment.end());
  ExpectSameFrames(h.TakeFrames(), expected);
}

TEST(Caps, FormatsAndModesNotTakenAreRefused) {
  const std::string sizes = ", width=96, height=64, framerate=30000/1001";
  // The last string is written in full because `sizes` fixes the width at 96, and it is wrapped in
  // std::string because every element of the list must have the same type.
  for (const std::string& caps : {"video/x-raw, format=NV12" + sizes + ", interlace-mode=interleaved",
                                 "video/x-raw, format=I420" + sizes + ", interlace-mode=alternate",
                                 "video/x-raw, format=GRAY16_LE" + sizes + ", interlace-mode=progressive",
                                 std::string("video/x-raw, format=I420, width=8200, height=64, interlace-mode=progressive")}) {
    Harness h("cadenzo");
    h.SetCaps(caps);
    // Sixteen bytes do not make a frame. That is enough, since the push is expected to fail on the
    // caps, and the harness takes the buffer over even then.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
    EXPECT_EQ(gst_harness_push(h.Get(), buffer), GST_FLOW_NOT_NEGOTIATED) << caps;
  }
}

TEST(Caps, FieldOrderFromMostOfTheFirstBuffersFlagsElseFromTheCaps) {
  // Where no cadence tells the order, the stream's order decides, as the
  // header does for the command: the order most of the first buffers are
  // flagged with (an encoder can flag the first otherwise than the rest),
  // else the caps'.
  const Frames frames = MakeInterlacedClip(kWidth, kHeight, 30).frames;
  // Runs the command on the same frames with only the header's interlace tag changed, once for
  // each field order. CommandFrames cannot serve here because its header always says "It".
  const auto command = [&](const char* tag) {
    ScratchFolder folder;
    WriteFile(folder / "in.y4m", Y4mStream(std::string("YUV4MPEG2 W96 H64 F30000:1001 ") + tag + " A1:1 C420jpeg", frames));
    const CommandRun run = RunCadenzo({"-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadY4m(folder / "out.y4m", frames[0].size()).frames;
  };
  const Frames topFirst = command("It");
  const Frames bottomFirst = command("Ib");
  // If both orders gave the same frames, every case below would pass whatever order the element
  // chose.
  ASSERT_NE(topFirst, bottomFirst) << "the clip does not show the order";
  constexpr guint kInterlaced = GST_VIDEO_BUFFER_FLAG_INTERLACED;
  // An interlaced buffer without the top-field-first flag counts as bottom field first, so
  // kInterlaced alone states an order too.
  constexpr guint kTop = GST_VIDEO_BUFFER_FLAG_INTERLACED | GST_VIDEO_BUFFER_FLAG_TFF;
  struct Given {
    const char* interlace;
    // nullptr leaves the field-order out of the caps.
    const char* order;
    guint firstFlags;  // the first buffer's
    guint flags;       // every other's
    // Selects the expected reference. With caps of top-field-first, a first buffer flagged kTop
    // and all others kInterlaced, the majority says bottom, so this is false although the caps and
    // the first buffer both say top.
    bool top;
  };
  // clang-format off
  for (const Given given : {Given{"interleaved", "bottom-field-first", 0u, 0u, false},
                            Given{"interleaved", "top-field-first", 0u, 0u, true},
                            Given{"interleaved", nullptr, kInterlaced, kInterlaced, false},
                            Given{"interleaved", nullptr, guint{GST_VIDEO_BUFFER_FLAG_TFF}, guint{GST_VIDEO_BUFFER_FLAG_TFF}, true},
                            // Nothing said: top field first, as the command takes a header without I.
                            Given{"interleaved", nullptr, 0u, 0u, true},
                            Given{"mixed", nullptr, kInterlaced, kInterlaced, false},
                            Given{"mixed", nullptr, kTop, kTop, true},
                            // The first buffer flagged otherwise than the rest: the rest's order.
                            Given{"mixed", nullptr, kInterlaced, kTop, true},
                            Given{"interleaved", nullptr, kInterlaced, kTop, true},
                            Given{"interleaved", "bottom-field-first", kInterlaced, kTop, true},
                            Given{"interleaved", "top-field-first", kTop, kInterlaced, false}}) {
    // clang-format on
    Harness h("cadenzo");
    h.SetCaps(CapsOf(kI420, given.interlace, given.order));
    for (size_t n = 0; n < frames.size(); ++n) {
      ASSERT_EQ(h.Push(frames[n], FrameTime(n), n == 0 ? given.firstFlags : given.flags), GST_FLOW_OK);
    }
    h.Finish();
    // A mismatch is recorded without ending the test, so the remaining cases still run and each
    // names its caps and flags.
    EXPECT_EQ(h.TakeFrames(), given.top ? topFirst : bottomFirst)
        << given.interlace << " " << (given.order ? given.order : "") << " flags " << given.firstFlags << ", then "
        << given.flags;
  }
}

TEST(Caps, AStreamEndingBeforeItsOrderIsGatheredIsFilteredWhole) {
  const Frames all = TestFrames();
  // Twelve frames without a field order in the caps or flags: the stream ends while the element is
  // still collecting buffers to settle the order. EOS has to release the frames held so far,
  // filtered as top field first, which is what the command's "It" header says.
  const Frames frames(all.begin(), all.begin() + 12);
  Harness h("cadenzo");
  h.SetCaps(CapsOf(kI420, "interleaved", nullptr));
  ASSERT_EQ(h.PushAll(frames), GST_FLOW_OK);
  h.Finish();
  ExpectSameFrames(h.TakeFrames(), CommandFrames(frames, kI420, {}));
}

TEST(Errors, ARefusedSettingIsPostedInTheCommandsWords) {
  const Frames frames = TestFrames();
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It A1:1 C420jpeg", frames));
  // The command is run directly because CommandFrames expects it to succeed.
  const CommandRun run = RunCadenzo({"--range", "40", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_NE(run.status, 0);
  Harness h("cadenzo range=40");
  h.SetCaps(CapsOf(kI420));
  EXPECT_EQ(h.Push(frames[0], 0), GST_FLOW_ERROR);
  // The command puts its name in front of the message and ends the line; the message on the bus
  // has neither, so both are added before comparing.
  EXPECT_EQ("cadenzo: " + h.Error() + "\n", LastLine(run.err));
}

TEST(Errors, AnOverridesFileThatCannotBeReadStopsTheStart) {
  // A harness brings its element to the playing state by itself. Here that state change is what is
  // tested, so the element is made and driven by hand.
  GstElement* element = gst_element_factory_make("cadenzo", nullptr);
  GstBus* bus = gst_bus_new();
  // The bus is in place before the state changes, since the error is posted during the change.
  gst_element_set_bus(element, bus);
  g_object_set(element, "overrides", "/nonexistent/overrides.csv", nullptr);
  EXPECT_EQ(gst_element_set_state(element, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  // The parse below needs a message, so the test stops here without one.
  ASSERT_NE(message, nullptr);
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  EXPECT_NE(std::string(error->message).find("cannot read /nonexistent/overrides.csv"), std::string::npos)
      << error->message;
  g_error_free(error);
  gst_message_unref(message);
  // GStreamer requires an element to be back in the NULL state before its last reference goes.
  gst_element_set_state(element, GST_STATE_NULL);
  gst_object_unref(element);
  gst_object_unref(bus);
}

// A statistics file's rows without their time column (the third from last,
// before the order and the damage), the kept frame's time: its buffer's in the element (its first
// field's), the output's in the command.
std::string WithoutTimes(const std::string& text) {
  std::string rows;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // The last three commas are found from the right, and the text from the third last up to the
    // second last is cut: "a,b,9.5,tff,0" becomes "a,b,tff,0". Counting from the right keeps this
    // independent of how many columns come before the time.
    const size_t damaged = line.rfind(',');
    // A comma at position 0 has nothing before it. Subtracting 1 would wrap to the largest size_t,
    // and the search would cover the whole line and find the same comma again. The next line
    // guards against the same.
    const size_t order = damaged == std::string::npos || damaged == 0 ? std::string::npos : line.rfind(',', damaged - 1);
    const size_t time = order == std::string::npos || order == 0 ? std::string::npos : line.rfind(',', order - 1);
    // A line with fewer than three commas is kept whole. Each line gets a newline, so a missing
    // one at the end of the text makes no difference to a comparison. The header loses its time
    // column like the rows do.
    rows += (time == std::string::npos ? line : line.substr(0, time) + line.substr(order)) + "\n";
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return rows;
}

TEST(Statistics, RowsAndOverridesAsTheCommands) {
  const Frames frames = TestFrames();
  ScratchFolder folder;
  // The three rows fill both cells, only the output and only the verdict. The command is given the
  // same text, so both sides apply the same overrides.
  const std::string overrides = "frame,used,output\n3,striped,kept\n7,,dropped\n12,whole,\n";
  WriteFile(folder / "overrides.csv", overrides);
  Harness h("cadenzo stats=" + (folder / "stats.csv").string() + " overrides=" + (folder / "overrides.csv").string());
  h.SetCaps(CapsOf(kI420));
  ASSERT_EQ(h.PushAll(frames), GST_FLOW_OK);
  h.Finish();
  std::string stats;
  ExpectSameFrames(h.TakeFrames(), CommandFrames(frames, kI420, {}, &stats, overrides));
  // Read only after Finish(), when the stream has ended.
  const std::string element = ReadFile(folder / "stats.csv");
  EXPECT_EQ(WithoutTimes(element), WithoutTimes(stats));
  // Comparing with the command would not notice both being wrong together, so one row is pinned to
  // fixed values. The leading newline ties the 2 to the start of a row. A change to the test clip
  // or to the measurement changes these numbers.
  EXPECT_NE(element.find("\n2,5,273,striped,striped,1,kept,"), std::string::npos) << element;
  EXPECT_EQ(element.find(",kept,\n"), std::string::npos) << element;
}

TEST(Qos, StopsAtTheElement) {
  Harness h("cadenzo");
  h.SetCaps(CapsOf(kI420));
  while (GstEvent* event = gst_harness_try_pull_upstream_event(h.Get())) gst_event_unref(event);
  // Events the element sent upstream earlier have been drained above, so anything found after this
  // one can only come from the QoS event.
  gst_harness_push_upstream_event(h.Get(), gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, GST_SECOND, 0));
  EXPECT_EQ(gst_harness_try_pull_upstream_event(h.Get()), nullptr);
}

TEST(TwoElements, TheJobTakesEverySettingOverridesAndStatisticsIncluded) {
  const Frames frames = TestFrames();
  ScratchFolder folder;
  const std::string overrides = "frame,used,output\n3,striped,kept\n7,,dropped\n12,whole,\n";
  WriteFile(folder / "overrides.csv", overrides);
  // These options and the property string of `second` list the same settings in two notations. A
  // change to one has to be made in the other.
  const std::vector<std::string> options = {"--rate", "12", "--cadence", "filter", "--threshold", "80",
                                            "--range", "8", "--dot-deinterlace", "--invert-stripe",
                                            "--field-order", "bff"};
  Harness first("cadenzo");
  Harness second("cadenzo rate=12 cadence=filter threshold=80 range=8 dot-deinterlace=true invert-stripe=true "
                 "field-order=bff stats=" + (folder / "stats.csv").string() +
                 " overrides=" + (folder / "overrides.csv").string());
  first.SetCaps(CapsOf(kI420));
  second.SetCaps(CapsOf(kI420));
  for (size_t n = 0; n < frames.size(); ++n) {
    // `first` is fed ahead of `second` for every frame and stays open until `second` has finished,
    // so this process's filter is taken and the second element works through a job.
    ASSERT_EQ(first.Push(frames[n], FrameTime(n)), GST_FLOW_OK);
    ASSERT_EQ(second.Push(frames[n], FrameTime(n)), GST_FLOW_OK);
  }
  second.Finish();
  first.Finish();
  std::string stats;
  ExpectSameFrames(second.TakeFrames(), CommandFrames(frames, kI420, options, &stats, overrides));
  // Only the second element is checked here; the next test compares the output of both.
  EXPECT_EQ(WithoutTimes(ReadFile(folder / "stats.csv")), WithoutTimes(stats));
}

TEST(TwoElements, EachFiltersItsOwnStreamTheSecondInAJob) {
  const Frames frames = TestFrames();
  Harness first("cadenzo");
  Harness second("cadenzo rate=30 cadence=filter");
  first.SetCaps(CapsOf(kI420));
  second.SetCaps(CapsOf(kI420));
  for (size_t n = 0; n < frames.size(); ++n) {
    ASSERT_EQ(first.Push(frames[n], FrameTime(n)), GST_FLOW_OK);
    ASSERT_EQ(second.Push(frames[n], FrameTime(n)), GST_FLOW_OK);
  }
  // A third, while the first holds this process's filter, goes to a job
  // too (once its first frames have given the order), and says so when the
  // command it names is not there.
  Harness third("cadenzo command=/nonexistent/cadenzo");
  third.SetCaps(CapsOf(kI420));
  // PushAll stops at the first failing push and returns its result, so the test need not know at
  // which frame the job is started.
  EXPECT_EQ(third.PushAll(frames), GST_FLOW_ERROR);
  EXPECT_NE(third.Error().find("cannot start a job: /nonexistent/cadenzo"), std::string::npos);
  // The first two end only after the third has failed, so their complete output also shows that
  // the failure left them undisturbed.
  first.Finish();
  second.Finish();
  ExpectSameFrames(first.TakeFrames(), CommandFrames(frames, kI420, {}));
  ExpectSameFrames(second.TakeFrames(), CommandFrames(frames, kI420, {"--rate", "30", "--cadence", "filter"}));
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// GLib and GStreamer keep allocations of their own to the end (gst_init
// and gst_deinit alone leave 16 KiB); their stacks end in those libraries,
// which are built without frame pointers, so nothing of ours shows there.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\nleak:libgstreamer-1.0.so\n"; }
#endif

int main(int argc, char** argv) {
  // GStreamer goes first and removes its own options from the arguments before GoogleTest reads
  // the rest.
  gst_init(&argc, &argv);
  // The element is registered from this program and not loaded as a plugin. This has to happen
  // before a test names "cadenzo" in a description.
  gst_cadenzo_register(nullptr);
  // A second element's job is the built command.
  setenv("CADENZO_COMMAND", CADENZO_COMMAND_PATH, 1);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  // No GStreamer call may follow this, so it comes after every test has released its harness.
  gst_deinit();
  return status;
}
