#include "command/pipeline/clip_start.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>

#include "abi/export.h"
#include "command/cadence/cadence_tracker.h"
#include "command/cadence/content.h"
#include "command/convert/frame_convert.h"
#include "command/errors/command_error.h"
#include "command/pipeline/frame_store.h"
#include "command/pipeline/input_stage.h"
#include "command/pipeline/start_passes.h"
#include "editor/editor.h"
#include "module/command_door.h"

namespace {

// The frames read, as a source of their own.
class HeldFrames final : public VideoSource {
 public:
  HeldFrames(const VideoSource& source, const FirstFrames& frames)
      : source_(source), frames_(frames) {}
  const Y4mHeader& Header() const override { return source_.Header(); }
  const PlaneLayout& Layout() const override { return source_.Layout(); }
  const std::string& Name() const override { return source_.Name(); }
  std::optional<int64_t> FrameCountBound() const override { return static_cast<int64_t>(frames_.size()); }
  bool ReadFrame(std::span<uint8_t> frame) override {
    if (next_ >= frames_.size()) return false;
    std::memcpy(frame.data(), frames_[next_].data(), std::min(frame.size(), frames_[next_].size()));
    ++next_;
    return true;
  }
  std::span<const uint8_t> ViewHeldFrame() override {
    if (next_ >= frames_.size()) return {};
    return frames_[next_++];
  }
  int64_t FramesRead() const override { return static_cast<int64_t>(next_); }

 private:
  const VideoSource& source_;
  const FirstFrames& frames_;
  size_t next_ = 0;
};

// The counts of frames 0 .. count - 1 as the filter's cache holds them, with
// the command's own measure of the fields at the field order of `flags`.
std::vector<FrameCounts> CountsOf(int32_t count, const FrameStore& store, int32_t flags) {
  CadenceTracker tracker((flags & PROC_FLAG_FIELD_ORDER) != 0);
  for (int32_t n = 0; n < count; ++n) tracker.Add(ViewFrameAnalysis(n), store.ChangeOf(n));
  return {tracker.Counts().begin(), tracker.Counts().end()};
}

// Frames widened ahead of a pass in a child of its own.
constexpr int32_t kChildAhead = 2;

// Frames a measuring pass holds widened at once: a group's window and the
// frame before it, and the group read next.
constexpr int32_t kPassStoreFrames = CADENCE_WINDOW_LAST - CADENCE_WINDOW_FIRST + 2 + GROUP_FRAMES;

// One pass over the held frames with a filter instance of its own: the
// windows of the first PREFLIGHT_GROUPS groups measured at `threshold` and
// the field order of `flags`, each frame widened as the pass reaches it and
// let go of once no window needs it, so that only a window's frames are held
// widened at once (not all the first frames: 290 MB at 1920x1080). Their
// counts.
//
// With `stopOnceSaturated`, the pass ends as soon as the frames measured so
// far saturate the counts whatever the rest show (a frame's counts only come
// in once, so the frames near the cap only grow): the counts then hold the
// frames measured, and zeros for the rest. Else `saturated`, where given,
// is called at that point, and the pass goes on. Where `giveUp` says so
// after a group, the pass ends there with no counts.
std::vector<FrameCounts> MeasurePass(const VideoSource& source, const FirstFrames& frames,
                                     const FilterSettings& settings, int32_t threshold, int32_t flags,
                                     bool stopOnceSaturated, int32_t ahead,
                                     const std::function<void()>& saturated = {},
                                     const std::function<bool()>& giveUp = {}) {
  const Y4mHeader& header = source.Header();
  const int32_t frameCount = static_cast<int32_t>(frames.size());
  HeldFrames held(source, frames);
  const FrameConverter converter(header);
  EditorOptions options;
  options.patternBuffers = false;
  options.maxFrames = frameCount;
  InputStage input(held, converter, options, ahead, std::nullopt, true);
  FrameStore store(input, header.width, header.height, kPassStoreFrames);
  Editor editor(GetFilterTable(), store, options);
  if (!AnalysisCachePresent()) throw IoError("not enough memory for the filter's per-frame arrays");
  editor.SetSlider(SLIDER_THRESHOLD, threshold);
  if (settings.range) editor.SetSlider(SLIDER_RANGE, *settings.range);
  const int32_t counted = std::min(frameCount, PREFLIGHT_FRAMES);
  store.HasFrame(std::min(frameCount - 1, CADENCE_WINDOW_LAST));
  editor.Process(0, flags);  // puts the field order in force
  bool told = false;
  for (int32_t g = 0; g < PREFLIGHT_GROUPS && g * GROUP_FRAMES < frameCount; ++g) {
    const int32_t first = g * GROUP_FRAMES + CADENCE_WINDOW_FIRST - 1;
    editor.ForgetFramesBefore(first);
    store.ForgetFramesBefore(first);
    store.HasFrame(std::min(frameCount - 1, g * GROUP_FRAMES + CADENCE_WINDOW_LAST));
    editor.IsSaveFrame(g * GROUP_FRAMES, g * GROUP_FRAMES, 24);
    if (giveUp && giveUp()) return {};
    if (stopOnceSaturated || (saturated && !told)) {
      const int32_t measured = std::min(counted, g * GROUP_FRAMES + CADENCE_WINDOW_LAST + 1);
      std::vector<FrameCounts> sofar = CountsOf(measured, store, flags);
      sofar.resize(static_cast<size_t>(counted));
      if (CountsSaturate(sofar) && stopOnceSaturated) return sofar;
      if (CountsSaturate(sofar)) {
        told = true;
        saturated();
      }
    }
  }
  return CountsOf(counted, store, flags);
}

// As many frames as a clip start measures (PREFLIGHT_FRAMES + 1, fewer where
// the source ends first), from `source`'s next one on, viewed where the
// source maps them; each one's time into `times`, where given.
FirstFrames ReadFirstFrames(VideoSource& source, std::deque<std::optional<int64_t>>* times = nullptr) {
  if (std::unique_ptr<FrameViews> mapped = source.ViewNextFrames(PREFLIGHT_FRAMES + 1)) {
    if (times != nullptr) times->assign(mapped->frames.size(), std::nullopt);
    return FirstFrames(std::move(mapped));
  }
  FirstFrames frames;
  for (int32_t n = 0; n <= PREFLIGHT_FRAMES; ++n) {
    std::vector<uint8_t> frame(source.Layout().frameBytes);
    if (!source.ReadFrame(frame)) break;
    frames.Add(std::move(frame));
    if (times != nullptr) times->push_back(source.LastFrameTime());
  }
  return frames;
}

struct ThresholdChoice {
  int32_t threshold;
  std::vector<FrameCounts> counts;  // the first frames' at it
};

// The threshold for the first frames, from `start` (the frame size's), where
// their counts saturate there: film whose fields 3:2 shows twice show its
// cadence plainly (FieldsShowCadence, where the run follows the field
// measure, `fieldsFollowed`) takes the first rung clear of the cap, since
// its counts will reach the cap again where the field measure is weaker
// (coded noise, a later shot); otherwise the ladder climbs to the first
// rung whose verdicts show the cadence plainly and plainer than at the
// size's rung, as long as each rung on the way shows it (ClimbTo), and
// where they show none (video first) the size's rung stays: a higher
// threshold would blind the counts to the slow motion of film after it.
// `pass(t, stopOnceSaturated)` measures them at t. The rungs whose counts
// still saturate (not the last) can only be passed over: each stops as soon
// as that is certain.
template <typename Pass>
ThresholdChoice ChooseThreshold(int32_t start, bool fieldsFollowed, const Pass& pass) {
  ThresholdChoice atStart{start, pass(start, false)};
  if (!CountsSaturate(atStart.counts)) return atStart;
  const bool film = fieldsFollowed && FieldsShowCadence(atStart.counts);
  const int32_t lastRung = THRESHOLD_LADDER[std::size(THRESHOLD_LADDER) - 1];
  for (int32_t t : THRESHOLD_LADDER) {
    if (t <= start) continue;
    std::vector<FrameCounts> counts = pass(t, t != lastRung);
    if (CountsSaturate(counts) && t != lastRung) continue;
    const Climb climb = film ? Climb::TAKE : ClimbTo(atStart.counts, counts, fieldsFollowed);
    if (climb == Climb::TAKE) return {t, std::move(counts)};
    if (climb == Climb::STOP) break;
  }
  return atStart;
}

}  // namespace

namespace {

// The passes a clip start measures in children while it measures the
// ladder's rungs at the header's order itself (those a rung below
// saturates on are short, and take the buffers of the pass before: a child
// would first clear fresh pages for its own, which costs more than they
// do), a lane a child, at most `children` lanes in all.
struct StartLanes {
  // From the start: the size's rung at the other order.
  std::vector<std::vector<PassSetting>> atOnce;
  // Once the size's rung saturates, so that the ladder climbs: the last
  // rung at the other order, the one a ladder that climbs to its top takes.
  std::vector<std::vector<PassSetting>> onceSaturated;
};

StartLanes Lanes(bool autoThreshold, bool autoOrder, int32_t start, int32_t headerFlags, int32_t children) {
  const int32_t otherFlags = headerFlags ^ PROC_FLAG_FIELD_ORDER;
  const int32_t lastRung = THRESHOLD_LADDER[std::size(THRESHOLD_LADDER) - 1];
  StartLanes lanes;
  if (!autoOrder || children < 1) return lanes;
  lanes.atOnce.push_back({{start, otherFlags, false}});
  if (autoThreshold && start < lastRung && children >= 2) lanes.onceSaturated.push_back({{lastRung, otherFlags, false}});
  return lanes;
}

// The threshold (where `autoThreshold`) and the field order (where
// `autoOrder`) chosen from the first frames' counts, `pass(t, flags, stop)`
// measuring them at a setting; `start` is the size's rung.
template <typename Pass>
void ChooseFromPasses(Preflight& result, const FilterSettings& settings, bool autoThreshold, bool autoOrder,
                      bool headerGivesOrder, int32_t start, const Pass& pass) {
  const int32_t header = settings.topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0;
  // Each setting that can win is measured once (the size's rung and the
  // rung the ladder climbs to), and the rung chosen, at the header's order,
  // is one of the two orders' passes.
  std::optional<std::vector<FrameCounts>> chosenCounts;
  if (autoThreshold) {
    result.thresholdAuto = true;
    ThresholdChoice choice = ChooseThreshold(start, settings.cadence == CadenceMode::TRACK,
                                             [&](int32_t t, bool stop) { return pass(t, header, stop); });
    result.threshold = choice.threshold;
    chosenCounts = std::move(choice.counts);
  }
  if (autoOrder) {
    result.orderAuto = true;
    const auto orderPass = [&](int32_t flags) {
      if (chosenCounts && flags == header) return *chosenCounts;
      return pass(result.threshold, flags, false);
    };
    const std::vector<FrameCounts> top = orderPass(PROC_FLAG_FIELD_ORDER);
    const std::vector<FrameCounts> bottom = orderPass(0);
    const MeasuredFieldOrder order =
        ChooseFieldOrder(top, bottom, headerGivesOrder ? std::optional<bool>(settings.topFieldFirst) : std::nullopt);
    result.topFieldFirst = order.topFieldFirst;
    result.orderMeasured = order.measured;
    result.confidenceTop = order.confidenceTop;
    result.confidenceBottom = order.confidenceBottom;
  }
}

}  // namespace

ClipStart::ClipStart(VideoSource& source, const FilterSettings& settings, bool autoThreshold, bool autoOrder,
                     bool headerGivesOrder, int32_t passesAtOnce) {
  const Y4mHeader& header = source.Header();
  result_.topFieldFirst = settings.topFieldFirst;
  result_.threshold = settings.threshold.value_or(SLIDER_DEFAULTS[SLIDER_THRESHOLD]);
  frames_ = ReadFirstFrames(source, &times_);
  if ((!autoThreshold && !autoOrder) || frames_.empty()) return;

  const int32_t frameCount = static_cast<int32_t>(frames_.size());
  const int32_t range = settings.range.value_or(SLIDER_DEFAULTS[SLIDER_RANGE]);
  const int32_t headerFlags = settings.topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0;
  const int32_t start = autoThreshold ? ThresholdForSize(header.width, header.height, range) : result_.threshold;
  const pid_t run = getpid();
  const StartLanes lanes = Lanes(autoThreshold, autoOrder, start, headerFlags, passesAtOnce - 1);
  // Several passes at once, each lane in a process of its own, where the
  // run may use more than one processor; the choices made from them are the
  // same. The lanes of the climb measure once the size's rung saturates
  // (forked before any thread of the start, then let go of).
  std::optional<StartPasses> atOnce;
  const std::function<void()> climb = [&] {
    if (atOnce) atOnce->LetGo();
  };
  const StartPasses::Measure measure = [&](const PassSetting& s, const StartPasses::GiveUp& giveUp) {
    // The run's own process widens as far ahead as the run will, so that the
    // run takes its buffers; a child of its own as little as keeps it going.
    const bool here = getpid() == run;
    const int32_t ahead = here ? InputQueueFrames(header.width, header.height) : kChildAhead;
    const bool first = here && s == PassSetting{start, headerFlags, false};
    return MeasurePass(source, frames_, settings, s.threshold, s.flags, s.stopOnceSaturated, ahead,
                       first ? climb : std::function<void()>(), giveUp);
  };
  if (passesAtOnce > 1) atOnce.emplace(measure, lanes.atOnce, lanes.onceSaturated);
  const auto pass = [&](int32_t t, int32_t flags, bool stopOnceSaturated) {
    const PassSetting setting{t, flags, stopOnceSaturated};
    if (!atOnce) return measure(setting, {});
    std::vector<FrameCounts> counts = atOnce->Counts(setting);
    if (t == start && CountsSaturate(counts)) climb();
    return counts;
  };
  ChooseFromPasses(result_, settings, autoThreshold, autoOrder, headerGivesOrder, start, pass);
  result_.framesMeasured = std::min(frameCount, PREFLIGHT_FRAMES);
}

size_t ClipStartBytes(int32_t passesAtOnce, int32_t width, int32_t height, size_t planeBytes) {
  return static_cast<size_t>(std::max(passesAtOnce, 1)) *
         (kPassStoreFrames * WidenedFrameBytes(width, height) + static_cast<size_t>(PREFLIGHT_FRAMES + 1) * planeBytes);
}

CapMeasured MeasureAboveCap(VideoSource& source, const FilterSettings& settings, int32_t threshold,
                            bool topFieldFirst) {
  const FirstFrames frames = ReadFirstFrames(source);
  CapMeasured measured;
  measured.noneTellsApart = true;
  if (frames.empty()) return measured;
  const int32_t flags = topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0;
  for (int32_t t : THRESHOLD_LADDER) {
    if (t <= threshold) continue;
    const std::vector<FrameCounts> counts =
        MeasurePass(source, frames, settings, t, flags, false, InputQueueFrames(source.Header().width, source.Header().height));
    measured.noneTellsApart = CountsSaturate(counts);
    if (!measured.noneTellsApart &&
        VerdictsShowCadence(counts, settings.cadence == CadenceMode::TRACK) >= VERDICTS_PLAIN) {
      measured.tellsApart = t;
      break;
    }
  }
  return measured;
}

FirstFrames::FirstFrames(std::unique_ptr<FrameViews> mapped)
    : mapped_(std::move(mapped)), frames_(mapped_->frames.begin(), mapped_->frames.end()) {}

void FirstFrames::Add(std::vector<uint8_t> frame) {
  copies_.push_back(std::move(frame));
  frames_.emplace_back(copies_.back());
}

std::span<const uint8_t> FirstFrames::TakeFront(std::vector<uint8_t>& keep) {
  // The one taken before is done with: its pages go as the next is taken,
  // so that the views hold no more memory than copies would.
  if (mapped_ && !taken_.empty()) mapped_->Done(taken_);
  const std::span<const uint8_t> front = frames_.front();
  taken_ = front;
  frames_.pop_front();
  // A copy's bytes stay where they are as the vector moves.
  if (!copies_.empty()) {
    keep = std::move(copies_.front());
    copies_.pop_front();
  }
  return front;
}

void FirstFrames::LetGo() {
  mapped_.reset();
  taken_ = {};
}

bool FirstFrames::operator==(const FirstFrames& other) const {
  return std::equal(frames_.begin(), frames_.end(), other.frames_.begin(), other.frames_.end(),
                    [](std::span<const uint8_t> a, std::span<const uint8_t> b) {
                      return std::equal(a.begin(), a.end(), b.begin(), b.end());
                    });
}

ReplayedSource::ReplayedSource(VideoSource& source, FirstFrames frames, std::deque<std::optional<int64_t>> times)
    : source_(source), frames_(std::move(frames)), times_(std::move(times)) {}

std::span<const uint8_t> ReplayedSource::TakeHeld() {
  const std::span<const uint8_t> frame = frames_.TakeFront(viewed_);
  replayedTime_ = std::nullopt;
  if (!times_.empty()) {
    replayedTime_ = times_.front();
    times_.pop_front();
  }
  ++framesRead_;
  return frame;
}

std::span<const uint8_t> ReplayedSource::ViewHeldFrame() {
  viewed_ = {};
  if (frames_.empty()) {
    // The last one handed over is done with: the views go too.
    frames_.LetGo();
    return {};
  }
  return TakeHeld();
}

bool ReplayedSource::ReadFrame(std::span<uint8_t> frame) {
  viewed_ = {};
  if (!frames_.empty()) {
    const std::span<const uint8_t> held = TakeHeld();
    std::memcpy(frame.data(), held.data(), std::min(frame.size(), held.size()));
    viewed_ = {};
    return true;
  }
  frames_.LetGo();
  replaying_ = false;
  if (!source_.ReadFrame(frame)) return false;
  ++framesRead_;
  return true;
}

void ReplayedSource::SkipFrames(int64_t count) {
  while (count > 0 && !frames_.empty()) {
    TakeHeld();
    --count;
  }
  if (count <= 0) return;
  replaying_ = false;
  const int64_t before = source_.FramesRead();
  source_.SkipFrames(count);
  framesRead_ += source_.FramesRead() - before;
}
