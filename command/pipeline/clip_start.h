// The clip's first frames, measured once before a run to choose the field
// order and the threshold, so that every job and every segment of the clip
// is handed the same choices; then given back to the run as the first
// frames of its input.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "command/pipeline/filter_stream.h"
#include "command/video/video_stream.h"

// The clip's first frames as a clip start holds them: views of the file's
// own pages where the source maps them (a Y4M file of plain frames: no copy,
// and no memory of the run's), else copies read.
class FirstFrames {
 public:
  FirstFrames() = default;
  explicit FirstFrames(std::unique_ptr<FrameViews> mapped);
  // A frame read, copied.
  void Add(std::vector<uint8_t> frame);
  size_t size() const { return frames_.size(); }
  bool empty() const { return frames_.empty(); }
  std::span<const uint8_t> operator[](size_t n) const { return frames_[n]; }
  // The first frame, taken out: a view valid until the next one is taken
  // (a copy's bytes go to `keep`, which holds them until then).
  std::span<const uint8_t> TakeFront(std::vector<uint8_t>& keep);
  // Every frame taken, the last one done with too: the views' mapping goes.
  void LetGo();
  // The same frames, byte for byte.
  bool operator==(const FirstFrames& other) const;

 private:
  std::unique_ptr<FrameViews> mapped_;
  std::deque<std::vector<uint8_t>> copies_;
  std::deque<std::span<const uint8_t>> frames_;
  std::span<const uint8_t> taken_;  // the view last taken out, until the next is
};

// What the first frames told.
struct Preflight {
  bool topFieldFirst = true;
  bool orderMeasured = false;   // from the cadence (else the header or the default)
  bool orderAuto = false;       // the order was to be measured
  double confidenceTop = 0;     // the cadence's confidence at each order
  double confidenceBottom = 0;
  bool thresholdAuto = false;
  int32_t threshold = 0;        // in force
  int32_t framesMeasured = 0;   // the first frames measured
};

// Reads the clip's first PREFLIGHT_FRAMES + 1 frames from `source` (fewer
// when it ends first) and measures them with a filter instance of their own:
// the threshold (when `autoThreshold`), climbing from what the frame size
// suggests while the counts saturate, then the field order (when
// `autoOrder`), the one whose cadence is clearly more confident, else the
// header's (`headerGivesOrder`: settings.topFieldFirst is what it says).
// The frames read are kept for ReplayedSource. With `passesAtOnce` above 1
// the measuring passes run that many at once, each in a process forked from
// this one (StartPasses), where this process may fork: the same choices.
class ClipStart {
 public:
  ClipStart(VideoSource& source, const FilterSettings& settings, bool autoThreshold, bool autoOrder,
            bool headerGivesOrder, int32_t passesAtOnce = 1);
  const Preflight& Result() const { return result_; }
  // The frames read, in order, and each one's time as the source gave it
  // (LastFrameTime).
  FirstFrames& Frames() { return frames_; }
  std::deque<std::optional<int64_t>>& Times() { return times_; }

 private:
  FirstFrames frames_;
  std::deque<std::optional<int64_t>> times_;
  Preflight result_;
};

// About the most memory a clip start holds at once with `passesAtOnce`
// passes, each in a process of its own: every pass's widened frames, and the
// first frames (`planeBytes` each) that each of them reads.
size_t ClipStartBytes(int32_t passesAtOnce, int32_t width, int32_t height, size_t planeBytes);

// What higher thresholds make of frames whose verdicts the count cap
// decided at `threshold` (both counts at the cap, read as equal): as many
// frames as a clip start measures, from `source`'s next one on, measured at
// each rung of the ladder above it, at the field order `topFieldFirst`.
struct CapMeasured {
  // The lowest rung whose counts stay clear of the cap and whose verdicts
  // show a 3:2 cadence plainly: the cap hid it.
  std::optional<int32_t> tellsApart;
  // Every rung up to the last still saturates (or none is above).
  bool noneTellsApart = false;
};
CapMeasured MeasureAboveCap(VideoSource& source, const FilterSettings& settings, int32_t threshold,
                            bool topFieldFirst);

// A source that gives the frames a ClipStart read first (with their times),
// then the rest of the source it read them from; what the source says of
// itself (its order, notes, warnings, damage) it says as it is.
class ReplayedSource final : public VideoSource {
 public:
  ReplayedSource(VideoSource& source, FirstFrames frames, std::deque<std::optional<int64_t>> times = {});
  const Y4mHeader& Header() const override { return source_.Header(); }
  const PlaneLayout& Layout() const override { return source_.Layout(); }
  const std::string& Name() const override { return source_.Name(); }
  std::optional<int64_t> FrameCountBound() const override { return source_.FrameCountBound(); }
  std::optional<int64_t> FrameCountEstimate() const override { return source_.FrameCountEstimate(); }
  bool ReadFrame(std::span<uint8_t> frame) override;
  // The frames kept, each handed over as it is.
  std::span<const uint8_t> ViewHeldFrame() override;
  int64_t FramesRead() const override { return framesRead_; }
  std::optional<int64_t> LastFrameTime() const override { return replaying_ ? replayedTime_ : source_.LastFrameTime(); }
  void SkipFrames(int64_t count) override;
  const char* OrderGivenBy() const override { return source_.OrderGivenBy(); }
  std::string OrderSaid() const override { return source_.OrderSaid(); }
  bool ReadAsFilm() const override { return source_.ReadAsFilm(); }
  std::vector<std::string> NotesBefore() const override { return source_.NotesBefore(); }
  std::vector<std::string> NotesAfter() const override { return source_.NotesAfter(); }
  std::vector<std::string> Warnings() const override { return source_.Warnings(); }
  // The frames are the source's, numbered as it numbers them.
  bool Damaged(int64_t frame) const override { return source_.Damaged(frame); }

 private:
  // The next kept frame is taken: its time becomes the last frame's.
  std::span<const uint8_t> TakeHeld();

  VideoSource& source_;
  FirstFrames frames_;
  std::deque<std::optional<int64_t>> times_;  // the kept frames', where given
  std::vector<uint8_t> viewed_;               // a copy last handed over as a view
  int64_t framesRead_ = 0;
  bool replaying_ = true;  // the last frame was a kept one (or none is read yet)
  std::optional<int64_t> replayedTime_;
};
