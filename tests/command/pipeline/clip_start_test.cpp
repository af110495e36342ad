// The clip start's passes measured at once in processes of their own: the
// same choices as one pass after another on clips where the ladder stays,
// climbs or saturates to its top and the order is either, and a process that
// fails or dies is the run's error, never a different choice; and the
// frames it read replayed with what their source says of them.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "command/cadence/content.h"
#include "command/errors/command_error.h"
#include "command/pipeline/clip_start.h"
#include "command/pipeline/start_passes.h"
#include "command/y4m/y4m_reader.h"
#include "tests/support/material_clip.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// The clip start over a Y4M stream held in memory.
ClipStart StartOf(const std::string& stream, bool autoThreshold, bool autoOrder, int32_t atOnce) {
  std::FILE* in = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
  Y4mReader reader(in, "clip");
  FilterSettings settings;
  settings.topFieldFirst = reader.Header().interlace != Interlace::BOTTOM_FIRST;
  if (!autoThreshold) settings.threshold = 96;
  ClipStart start(reader, settings, autoThreshold, autoOrder, true, atOnce);
  std::fclose(in);
  return start;
}

TEST(ClipStartAtOnce, ChoosesWhatOnePassAfterAnotherChooses) {
  using P = MaterialPart;
  struct Case {
    const char* name;
    std::vector<MaterialPart> parts;
    bool topFieldFirst;
  };
  const Case cases[] = {
      {"film", {{P::FILM, 40, 3, 2.0, 0, 3}}, true},
      {"film bottom first", {{P::FILM, 40, 3, 2.0, 2, 3}}, false},
      {"grainy capture of film", {{P::FILM, 40, 0, 2.0, 1, 3, 30}}, true},
      {"grainier capture, bottom first", {{P::FILM, 40, 0, 2.0, 1, 5, 60}}, false},
      {"grainy video", {{P::VIDEO, 40, 60, 1.0, 0, 3}}, true},
      {"a few frames of film", {{P::FILM, 8, 3, 2.0, 0, 3}}, true},
  };
  bool climbed = false, bottomFirst = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = MaterialClip(kWidth, kHeight, c.parts, c.topFieldFirst).Y4m();
    for (const bool autoThreshold : {true, false}) {
      for (const bool autoOrder : {true, false}) {
        if (!autoThreshold && !autoOrder) continue;
        ClipStart one = StartOf(stream, autoThreshold, autoOrder, 1);
        for (const int32_t atOnce : {2, 7}) {
          ClipStart several = StartOf(stream, autoThreshold, autoOrder, atOnce);
          const Preflight& a = one.Result();
          const Preflight& b = several.Result();
          EXPECT_EQ(a.threshold, b.threshold) << atOnce;
          EXPECT_EQ(a.topFieldFirst, b.topFieldFirst);
          EXPECT_EQ(a.orderMeasured, b.orderMeasured);
          EXPECT_EQ(a.confidenceTop, b.confidenceTop);
          EXPECT_EQ(a.confidenceBottom, b.confidenceBottom);
          EXPECT_EQ(a.framesMeasured, b.framesMeasured);
          EXPECT_EQ(one.Frames(), several.Frames());
        }
        climbed = climbed || one.Result().threshold > ThresholdForSize(kWidth, kHeight, 16);
        bottomFirst = bottomFirst || (one.Result().orderMeasured && !one.Result().topFieldFirst);
      }
    }
  }
  // The table reaches the rungs above the size's and the other order.
  EXPECT_TRUE(climbed);
  EXPECT_TRUE(bottomFirst);
}

// Counts that tell which setting they were measured at.
std::vector<FrameCounts> CountsAt(const PassSetting& s, const StartPasses::GiveUp& = {}) {
  std::vector<FrameCounts> counts(23);
  for (size_t n = 0; n < counts.size(); ++n) {
    counts[n].selfFit = s.threshold + static_cast<int32_t>(n);
    counts[n].prevFit = s.flags;
    counts[n].fieldSamples = s.stopOnceSaturated ? 1 : 2;
  }
  return counts;
}

// Measures in a child with `child`; in this process, where a child measures
// the pass too, waits for the child's counts (as a pass slower than the
// child's would), else measures with CountsAt.
StartPasses::Measure ChildFirst(const std::function<std::vector<FrameCounts>(const PassSetting&)>& child) {
  const pid_t test = getpid();
  return [test, child](const PassSetting& s, const StartPasses::GiveUp& giveUp) {
    if (getpid() != test) return child(s);
    if (!giveUp) return CountsAt(s);
    for (int32_t waited = 0; waited < 20000; ++waited) {
      if (giveUp()) return std::vector<FrameCounts>();
      usleep(1000);
    }
    ADD_FAILURE() << "no counts from the child at " << s.threshold;
    return std::vector<FrameCounts>();
  };
}

bool SameCounts(const std::vector<FrameCounts>& a, const std::vector<FrameCounts>& b) {
  if (a.size() != b.size()) return false;
  for (size_t n = 0; n < a.size(); ++n) {
    if (a[n].selfFit != b[n].selfFit || a[n].prevFit != b[n].prevFit || a[n].fieldSamples != b[n].fieldSamples) {
      return false;
    }
  }
  return true;
}

TEST(ClipStartAtOnce, EachPassGivesTheCountsItsProcessMeasured) {
  const std::vector<PassSetting> lane = {{64, 0, false}, {96, 1, true}, {128, 1, true}, {512, 1, false}};
  // Two lanes at once, and two held: one asked for (which lets it go), one
  // never.
  const auto child = [](const PassSetting& s) { return CountsAt(s); };
  StartPasses passes(ChildFirst(child), {lane, {{192, 0, false}}}, {{{256, 0, false}}, {{48, 0, false}}});
  // Out of the order of their lanes, one asked for that no lane measures,
  // and one asked twice.
  for (const PassSetting& s : {lane[2], PassSetting{384, 0, false}, lane[0], lane[3], PassSetting{192, 0, false},
                               PassSetting{256, 0, false}, lane[2]}) {
    EXPECT_TRUE(SameCounts(passes.Counts(s), CountsAt(s))) << s.threshold;
  }
}

TEST(ClipStartAtOnce, AProcessThatFailsOrDiesIsTheRunsError) {
  const auto measure = ChildFirst([](const PassSetting& s) {
    if (s.threshold == 128) throw IoError("not enough memory for the filter's per-frame arrays");
    if (s.threshold == 192) raise(SIGKILL);
    if (s.threshold == 256) _exit(3);
    return CountsAt(s);
  });
  struct Case {
    int32_t threshold;
    const char* error;
  };
  for (const Case& c : {Case{128, "not enough memory for the filter's per-frame arrays"},
                        Case{192, "the process measuring the first frames at threshold 192 was killed by signal 9"},
                        Case{256, "the process measuring the first frames at threshold 256 ended with status 3"}}) {
    // The failure is the error whether it comes in while another pass is
    // waited for or its own.
    StartPasses passes(measure, {{{64, 1, false}, {c.threshold, 1, false}}, {{96, 1, false}}});
    try {
      passes.Counts({96, 1, false});
      passes.Counts({c.threshold, 1, false});
      ADD_FAILURE() << "no error at " << c.threshold;
    } catch (const CommandError& error) {
      EXPECT_EQ(error.Status(), EXIT_INPUT_OUTPUT);
      EXPECT_EQ(std::string(error.what()).substr(0, std::string(c.error).size()), c.error);
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
}

// A Y4M stream that says of itself what a media file says: each frame's
// time (a millisecond past 7 ms for each before it), where its order comes
// from, notes, warnings and damaged frames.
class SayingSource final : public VideoSource {
 public:
  explicit SayingSource(const std::string& stream)
      : in_(fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb")), reader_(in_, "clip") {}
  ~SayingSource() override { std::fclose(in_); }
  const Y4mHeader& Header() const override { return reader_.Header(); }
  const PlaneLayout& Layout() const override { return reader_.Layout(); }
  const std::string& Name() const override { return reader_.Name(); }
  std::optional<int64_t> FrameCountBound() const override { return std::nullopt; }
  bool ReadFrame(std::span<uint8_t> frame) override { return reader_.ReadFrame(frame); }
  int64_t FramesRead() const override { return reader_.FramesRead(); }
  std::optional<int64_t> LastFrameTime() const override { return 7 + 1000 * (FramesRead() - 1); }
  const char* OrderGivenBy() const override { return "stream"; }
  std::string OrderSaid() const override { return "flags top field first on each of its first 22 pictures"; }
  bool ReadAsFilm() const override { return true; }
  std::vector<std::string> NotesBefore() const override { return {"before"}; }
  std::vector<std::string> NotesAfter() const override { return {"after"}; }
  std::vector<std::string> Warnings() const override { return {"damaged"}; }
  bool Damaged(int64_t frame) const override { return frame == 5 || frame == 30; }

 private:
  std::FILE* in_;
  Y4mReader reader_;
};

TEST(ReplayedSource, GivesEachFrameItsTimeAndSaysWhatItsSourceSays) {
  const std::string stream = MaterialClip(kWidth, kHeight, {{MaterialPart::FILM, 40, 3, 2.0, 0, 3}}).Y4m();
  SayingSource source(stream);
  FilterSettings settings;
  ClipStart start(source, settings, true, true, true);
  ASSERT_EQ(start.Frames().size(), static_cast<size_t>(PREFLIGHT_FRAMES + 1));
  ReplayedSource replayed(source, std::move(start.Frames()), std::move(start.Times()));
  EXPECT_STREQ(replayed.OrderGivenBy(), "stream");
  EXPECT_EQ(replayed.OrderSaid(), source.OrderSaid());
  EXPECT_TRUE(replayed.ReadAsFilm());
  EXPECT_EQ(replayed.NotesBefore(), source.NotesBefore());
  EXPECT_EQ(replayed.NotesAfter(), source.NotesAfter());
  EXPECT_EQ(replayed.Warnings(), source.Warnings());
  // The frames kept (viewed and read) and those read after them alike.
  std::vector<uint8_t> frame(replayed.Layout().frameBytes);
  for (int64_t n = 0; n < 40; ++n) {
    const bool read = n % 2 == 0 || replayed.ViewHeldFrame().empty() ? replayed.ReadFrame(frame) : true;
    ASSERT_TRUE(read) << n;
    EXPECT_EQ(replayed.LastFrameTime(), 7 + 1000 * n) << n;
    EXPECT_EQ(replayed.Damaged(n), n == 5 || n == 30) << n;
  }
}

}  // namespace
