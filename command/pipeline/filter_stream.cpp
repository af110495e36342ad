#include "command/pipeline/filter_stream.h"

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "command/cadence/cadence_tracker.h"
#include "command/cadence/field_order_track.h"
#include "command/cadence/progressive_frames.h"
#include "command/cadence/field_pictures.h"
#include "command/cadence/variable_rate.h"
#include "command/errors/command_error.h"
#include "command/convert/frame_convert.h"
#include "command/pipeline/frame_store.h"
#include "command/pipeline/input_stage.h"
#include "command/pipeline/output_stage.h"
#include "editor/editor.h"
#include "module/command_door.h"
#include "abi/export.h"

namespace {

// The filter's per-frame arrays cover the frames the stream can hold, up to
// this many; frames past it are measured afresh at every request.
constexpr int64_t kMostCachedFrames = int64_t{1} << 24;
// For a stream of unknown length.
constexpr int32_t kStreamCachedFrames = 1 << 20;
// The length taken while the end is not yet in sight: past every window.
constexpr int64_t kUnknownLength = int64_t{1} << 40;
// The last frame the tracked cadence reads from a group's first: its
// windows' look-ahead, and the field order of the furthest window, which
// reads ORDER_LOOK_AHEAD groups past it.
constexpr int32_t kTrackLastFrame =
    std::max(TRACK_LAST_FRAME, GROUP_FRAMES * (TRACK_GROUPS_AHEAD + ORDER_LOOK_AHEAD + 1) - 1);
// Frames the store may hold read ahead: the tracked cadence's look-ahead and
// a group more.
constexpr int32_t kStoreFrames = kTrackLastFrame + 1 + GROUP_FRAMES;

// The group a stretch starting at `first` runs from: the tracked cadence
// decides a group from the counts of TRACK_GROUPS_BACK groups before it, and
// one group more, whose window measures the frames that the next window
// shares with it as the whole run does (at a change of order a frame keeps
// the counts of the window before, where its own order is that one's).
int32_t TrackRunFirst(int32_t first) {
  const int32_t group = first / GROUP_FRAMES;
  return std::max(0, group - TRACK_GROUPS_BACK - 1) * GROUP_FRAMES;
}

}  // namespace

int32_t FilterArrayFrames(std::optional<int64_t> frameCountBound) {
  return frameCountBound ? static_cast<int32_t>(std::clamp<int64_t>(*frameCountBound, 1, kMostCachedFrames))
                         : kStreamCachedFrames;
}

int32_t FirstFrameStillNeeded(int32_t frame, int32_t rate) {
  // The window's first frame is measured against the one before it.
  if (RateFollowsCadence(rate)) return frame - frame % GROUP_FRAMES + CADENCE_WINDOW_FIRST - 1;
  return frame - 1;
}

int32_t LastFrameNeeded(int32_t frame, int32_t rate) {
  if (!RateFollowsCadence(rate)) return frame;
  const int32_t groupStart = frame - frame % GROUP_FRAMES;
  return groupStart > INT32_MAX - LOOK_AHEAD_FRAMES ? INT32_MAX : groupStart + LOOK_AHEAD_FRAMES;
}

int32_t LastFrameNeeded(int32_t frame, int32_t rate, CadenceMode mode) {
  if (mode == CadenceMode::FILTER) return LastFrameNeeded(frame, rate);
  const int64_t last = int64_t{frame} - frame % GROUP_FRAMES + kTrackLastFrame;
  return last > INT32_MAX ? INT32_MAX : static_cast<int32_t>(last);
}

int32_t StoreCapacity() { return std::max(16, kStoreFrames); }

int32_t StoreFramesHeld(int32_t rate, CadenceMode mode) {
  constexpr int32_t kGroup = 1000 * GROUP_FRAMES;
  const int32_t first = FirstFrameStillNeeded(kGroup, mode == CadenceMode::TRACK ? 24 : rate);
  return std::min(StoreCapacity(), LastFrameNeeded(kGroup, rate, mode) - first + 1);
}

size_t WidenedFrameBytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(YcPixel);
}

int32_t InputQueueFrames(int32_t width, int32_t height) {
  const auto frameBytes = static_cast<int64_t>(WidenedFrameBytes(width, height));
  return static_cast<int32_t>(std::clamp<int64_t>((int64_t{64} << 20) / frameBytes, 1, 5));
}

StretchFrames StretchInput(int32_t first, std::optional<int32_t> end, int32_t rate, CadenceMode mode) {
  StretchFrames frames{};
  if (mode == CadenceMode::TRACK) {
    // The run measures the windows of every group from TRACK_GROUPS_BACK
    // before the stretch's first, each frame against the one before, and
    // reads on past the last group's look-ahead, so that it sees the clip go
    // on where the whole run does.
    frames.runFirst = TrackRunFirst(first);
    // The field order of the run's first groups looks ORDER_LOOK_BACK
    // groups further back, at their fields (each against the frame before).
    frames.inputFirst = std::max(0, frames.runFirst - GROUP_FRAMES * (ORDER_LOOK_BACK + 1) - 1);
    if (end) {
      const int32_t last = LastFrameNeeded(std::max(first, *end - 1), 24, CadenceMode::TRACK);
      frames.runEnd = *end;
      frames.inputEnd = last == INT32_MAX ? last : last + 1;
    }
    return frames;
  }
  // The first frame saved, and the first one the filter can ask for then.
  const bool cadence = RateFollowsCadence(rate);
  frames.runFirst = first == 0 || cadence ? first : std::max(0, first + CADENCE_WINDOW_FIRST);
  frames.inputFirst =
      std::max(0, std::min(FirstFrameStillNeeded(first, rate), FirstFrameStillNeeded(frames.runFirst, rate)));
  if (end) {
    // The last group with its first frame in the stretch is pictured once its
    // window's last frame is saved; at 24 and 12 its save question has
    // measured the window already.
    const int32_t lastWindowFrame = LastFrameNeeded(std::max(first, *end - 1), 24);
    frames.runEnd = cadence ? *end : lastWindowFrame + 1;
    frames.inputEnd = lastWindowFrame + 1;
  }
  return frames;
}

namespace {

// The editor's options for a stream: no pattern buffers, and per-frame
// arrays as long as the stretch asks or the clip can be.
EditorOptions StreamEditorOptions(const VideoSource& reader, const StreamStretch& stretch) {
  EditorOptions options;
  options.patternBuffers = false;
  const std::optional<int64_t> bound = reader.FrameCountBound();
  options.maxFrames = stretch.maxFrames ? *stretch.maxFrames : FilterArrayFrames(bound);
  return options;
}

// The frames the input reads, where the stretch ends its input.
std::optional<int64_t> InputLimit(const StreamStretch& stretch) {
  std::optional<int64_t> limit;
  if (stretch.inputEnd) limit = std::max(0, *stretch.inputEnd - stretch.inputFirst);
  return limit;
}

// The flags of a frame filtered at a field order.
int32_t OrderFlagOf(bool topFieldFirst) { return topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0; }

// What is known of one frame as it is saved: its place, its order and
// flags, the override on it, and its record as it is filled in.
struct FrameStep {
  int32_t frame;
  int32_t p;
  bool topFieldFirst;
  int32_t orderFlag;
  int32_t flags;
  FrameRecord record{};
  bool kept = false;
  // In a group of video, the frame shows one moment in both fields: rebuilt
  // whole, whatever the measured verdict.
  bool oneMoment = false;
  int32_t phaseFound = -1;
  const FrameOverride* forced = nullptr;
  // The verdict the pictures of the fields give (beside an edit).
  std::optional<bool> plannedStriped;
  // A picture of one field that is the frame's second (the last of a film
  // stretch before a cut): rebuilt from that field.
  bool fromSecondField = false;
  // The frame's second field is a picture of one field of its own: the
  // frame is written again, rebuilt from it.
  bool secondFieldToo = false;
  // A frame of video right after interlaced video that would be rebuilt with
  // the frame before: rebuilt from its own first field instead.
  bool fromFirstField = false;
};

// One run of the filter over a stream: the editor, the store it reads from,
// the output it writes to, and the tracked cadence and field order, saving
// frame after frame.
class StreamRun {
 public:
  StreamRun(VideoSource& source, VideoSink& sink, const FilterSettings& runSettings, const StreamObserver& runObserver,
            const StreamStretch& runStretch)
      : reader(source),
        writer(sink),
        settings(runSettings),
        observer(runObserver),
        stretch(runStretch),
        header(reader.Header()),
        converter(header),
        rate(settings.rate),
        track(settings.cadence == CadenceMode::TRACK),
        frames(StretchInput(stretch.first, stretch.end, rate, settings.cadence)),
        options(StreamEditorOptions(reader, stretch)),
        headerWritten(BeginOutput()),
        limit(InputLimit(stretch)),
        input(reader, converter, options,
              stretch.inputQueueFrames.value_or(InputQueueFrames(header.width, header.height)), limit, track),
        store(input, header.width, header.height, StoreCapacity(), stretch.inputFirst, limit),
        editor(GetFilterTable(), store, options),
        editorSet(SetUpEditor()),
        output(writer, converter, editor.VramWidth(), OUTPUT_QUEUE_FRAMES),
        tracker(settings.topFieldFirst, frames.runFirst / GROUP_FRAMES),
        measuredGroups(frames.runFirst / GROUP_FRAMES),
        orders(settings.topFieldFirst, track && settings.followFieldOrder),
        orderGroups(std::max<int64_t>(0, frames.runFirst / GROUP_FRAMES - ORDER_LOOK_BACK - 1)),
        orderInForce(settings.topFieldFirst),
        windowOrder(settings.topFieldFirst) {}

  StreamResult Run();

 private:
  bool BeginOutput();
  bool SetUpEditor();
  int32_t FlagsOf(bool topFieldFirst) const;
  bool Exists(int32_t frame);
  int64_t FrameCountAt(int32_t frame) const;
  bool Written(int32_t frame) const;
  FrameAnalysis RecordedAnalysis(int32_t frame) const;
  void FillRecord(int32_t frame, bool kept, FrameRecord& record) const;
  void WriteKept(const FrameRecord& record);
  void Done(int32_t frame, bool kept, FrameRecord record);
  void Finish(int32_t frame, const FrameRecord& record);
  const FrameOverride* OverrideOf(int32_t frame) const;
  std::vector<FieldChange> ChangesOf(int64_t first, int64_t end, int64_t frameCount) const;
  void AddOrders(int64_t group, int64_t frameCount);
  void PutOrderInForce(int32_t first, int64_t frameCount);
  void TakeCounts(int64_t end);
  void RetakeShared(int32_t first, bool orderBefore);
  CountsWindow OwnOrderWindow(const CountsWindow& window);
  void DecideGroup(int32_t frame, int64_t frameCount);
  void ForcePhase(int32_t frame);
  void SaveFrame(int32_t frame);
  void KeepTracked(FrameStep& step);
  void WholeInVideo(FrameStep& step, int64_t frameCount);
  void KeepAtVariableRate(FrameStep& step, int64_t frameCount);
  void FindVideoCutIn(const CountsWindow& window, int64_t group);
  void VideoFromCut(const FrameStep& step);
  void FindVideoCutOut(const CountsWindow& window, int64_t group);
  void VideoUntilCut(const FrameStep& step);
  bool FollowsFieldPlan(int64_t group, const CountsWindow& window);
  bool CadencePlainInGroup() const;
  void KeepPlanned(FrameStep& step) const;
  void KeepFiltered(FrameStep& step);
  void ApplyOverrides(FrameStep& step);
  bool Verdict(FrameStep& step, bool measured);
  void MarkOrphan(FrameStep& step);
  void RebuildFromField(const FrameStep& step, bool firstField);
  void KeepFields(FrameStep& step);
  void KeepSecondFieldToo(FrameStep& step);
  void MarkOrphanAtClipStart(FrameStep& step);
  void PlanVideoGroup(int64_t group, const CountsWindow& window);
  void TakePlannedVerdict(FrameStep& step) const;
  bool AfterInterlaced(int32_t frame) const;
  FrameAnalysis MeasuredAtItsOrder(const FrameStep& step);
  void RebuildWithVerdict(FrameStep& step);
  void SkipOrderOnlyFrames();
  bool RunFrames();

  VideoSource& reader;
  VideoSink& writer;
  const FilterSettings& settings;
  const StreamObserver& observer;
  const StreamStretch& stretch;
  const Y4mHeader& header;
  const FrameConverter converter;
  const int32_t rate;
  const bool track;
  const StretchFrames frames;
  EditorOptions options;
  // The output header goes first, before the writing moves to its own thread.
  [[maybe_unused]] const bool headerWritten;
  std::optional<int64_t> limit;
  InputStage input;
  FrameStore store;
  Editor editor;
  [[maybe_unused]] const bool editorSet;
  OutputStage output;
  StreamResult result;
  int32_t editBuffersMade = 0;
  // The tracked cadence, fed the counts of the frames its decisions read.
  CadenceTracker tracker;
  int64_t measuredGroups;
  // The field order of each group, from the fields of the groups up to it;
  // the order the filter has in force (a FilterProc puts it in force, and a
  // change clears the filter's cache).
  FieldOrderTrack orders;
  int64_t orderGroups;
  bool orderInForce;
  bool windowOrder;  // the order the last window was measured at
  // The counts at their own order of frames taken again at another, and
  // the window of the pictures of the fields with them.
  std::map<int64_t, FrameCounts> ownOrderCounts;
  std::vector<FrameCounts> ownOrderWindow;
  GroupDecision decision;
  bool videoGroup = false;       // a group of video (at a variable rate every frame kept at its own time)
  bool lastFilm = false;         // the frame before was film
  int64_t lastKeptWhole = -1;    // at a variable rate, the last frame of video kept whole
  int64_t lastInterlaced = -1;   // at a variable rate, the last frame of interlaced video
  bool interlacedGroup = false;  // a group of video is interlaced: each frame rebuilt from its first field
  std::array<bool, GROUP_FRAMES> interlacedFrames{};  // which of its frames are (each side of a cut as its stretch)
  int32_t videoCutIn = -1;  // at a variable rate, where progressive video is cut in inside a group of film
  std::optional<int64_t> lastVideoCutIn;  // the last group it was
  int32_t videoCutOut = 0;  // at a variable rate, the frames of a group of film that are video before a cut to film
  bool plannedFilm = false;  // whether the film from that cut on follows the field plan
  std::optional<int64_t> lastVideoGroup;  // the last group that went as video, whole
  // At a variable rate, beside an edit: each picture of the group's fields
  // kept once, as the fields show them.
  GroupPlan fieldPlan;
  bool planned = false;
  std::optional<int64_t> lastCutGroup;  // the last group whose plan saw a cut
  std::optional<int64_t> lastFilmGroup;  // the last group the cadence took for film
  // A group whose phase the user forced follows that phase's cadence: its
  // keep/drop and its verdicts, as a clear group of it would.
  std::optional<int32_t> forcedPhase;
};

bool StreamRun::BeginOutput() {
  if (stretch.writeHeader) writer.Begin(header, ScaledRate(header.rate, rate));
  return stretch.writeHeader;
}

bool StreamRun::SetUpEditor() {
  if (!AnalysisCachePresent()) {
    throw IoError("not enough memory for the filter's per-frame arrays (" + std::to_string(options.maxFrames) +
                  " frames)");
  }
  if (settings.threshold) editor.SetSlider(0, *settings.threshold);
  if (settings.range) editor.SetSlider(1, *settings.range);
  if (settings.stripeDoubling) editor.SetCheckBox(0, true);
  if (settings.dotDeinterlace) editor.SetCheckBox(1, true);
  return true;
}

int32_t StreamRun::FlagsOf(bool topFieldFirst) const {
  return OrderFlagOf(topFieldFirst) | (settings.invertStripe ? PROC_FLAG_INVERT_STRIPE : 0);
}

bool StreamRun::Exists(int32_t frame) {
  const int32_t first = FirstFrameStillNeeded(frame, track ? 24 : rate);
  editor.ForgetFramesBefore(first);
  store.ForgetFramesBefore(first);
  store.HasFrame(LastFrameNeeded(frame, rate, settings.cadence));
  result.peakStoreFrames = std::max(result.peakStoreFrames, store.HeldFrames());
  return store.HasFrame(frame);
}

// The clip's length as seen from `frame`, once the look-ahead has passed
// its end.
int64_t StreamRun::FrameCountAt(int32_t frame) const {
  const int64_t lookAhead = LastFrameNeeded(frame, rate, CadenceMode::TRACK);
  return store.EndOfFramesRead() > lookAhead ? kUnknownLength : store.EndOfFramesRead();
}

// Frames of the stretch are written and recorded; those around it are
// only run, as the whole run runs them.
bool StreamRun::Written(int32_t frame) const {
  return frame >= stretch.first && (!stretch.end || frame < *stretch.end);
}

// What the records say of a frame's measure: the cache's, or, for a frame
// the cache let go of at a change of order and unmeasured since (dropped),
// its window's.
FrameAnalysis StreamRun::RecordedAnalysis(int32_t frame) const {
  const FrameAnalysis analysis = ViewFrameAnalysis(frame);
  return !analysis.analysed && track ? tracker.AnalysisOf(frame).value_or(analysis) : analysis;
}

// The record of a frame of the stretch: the filter's measure and the save.
void StreamRun::FillRecord(int32_t frame, bool kept, FrameRecord& record) const {
  const FrameAnalysis analysis = RecordedAnalysis(frame);
  record.frame = frame;
  record.measured = analysis.analysed;
  record.selfFit = analysis.selfFit;
  record.prevFit = analysis.prevFit;
  record.striped = analysis.analysed && analysis.striped;
  record.kept = kept;
}

// The picture rebuilt in the edit buffer goes to be written, told first
// by its record; the filter goes on in a buffer already written out.
void StreamRun::WriteKept(const FrameRecord& record) {
  if (observer.frameKept) observer.frameKept(record);
  std::optional<RoomBuffer> fresh = output.FreeBuffer();
  if (!fresh) {
    fresh = editor.NewEditBuffer();
    ++editBuffersMade;
  }
  output.Write(editor.ExchangeEditBuffer(std::move(*fresh)));
}

void StreamRun::Done(int32_t frame, bool kept, FrameRecord record) {
  if (Written(frame)) FillRecord(frame, kept, record);
  if (kept && Written(frame)) WriteKept(record);
  Finish(frame, record);
}

// A frame saved: told with its record once whatever it gives is written.
void StreamRun::Finish(int32_t frame, const FrameRecord& record) {
  result.peakEditorFrames = std::max(result.peakEditorFrames, editor.HeldFrames());
  if (Written(frame)) {
    ++result.framesIn;
    if (observer.frameDone) observer.frameDone(record);
  }
  if (observer.frameRun) observer.frameRun(frame);
}

const FrameOverride* StreamRun::OverrideOf(int32_t frame) const {
  if (settings.overrides == nullptr) return nullptr;
  const auto found = settings.overrides->find(frame);
  return found == settings.overrides->end() ? nullptr : &found->second;
}

// The field changes of frames first .. end - 1 of the clip (those past its
// end left out).
std::vector<FieldChange> StreamRun::ChangesOf(int64_t first, int64_t end, int64_t frameCount) const {
  std::vector<FieldChange> changes;
  for (int64_t n = std::max<int64_t>(0, first); n < std::min(frameCount, end); ++n) {
    changes.push_back(store.ChangeOf(static_cast<int32_t>(n)));
  }
  return changes;
}

// What the groups up to g's order reads show (ORDER_LOOK_AHEAD past it),
// and where a cut lies in the group before each, whose frames after it are
// in once the group is.
void StreamRun::AddOrders(int64_t group, int64_t frameCount) {
  for (; orderGroups <= group + ORDER_LOOK_AHEAD && orderGroups * GROUP_FRAMES < frameCount; ++orderGroups) {
    const int64_t first = orderGroups * GROUP_FRAMES;
    const std::vector<FieldChange> changes = ChangesOf(first, first + GROUP_FRAMES, frameCount);
    orders.AddGroup(orderGroups, OrderShown(changes), OrderLean(changes));
    if (orderGroups == 0) continue;
    const int64_t before = first - GROUP_FRAMES;
    const int64_t from = std::max<int64_t>(0, before - CUT_FRAMES_AROUND);
    const std::optional<int32_t> cut =
        CutInGroup(ChangesOf(from, first + CUT_FRAMES_AROUND, frameCount), static_cast<int32_t>(before - from));
    if (!cut) continue;
    const int64_t after = before + *cut + 1;
    const std::vector<FieldChange> afterCut = ChangesOf(after, after + GROUP_FRAMES, frameCount);
    orders.AddCut(orderGroups - 1, *cut, OrderShown(afterCut), OrderLean(afterCut));
  }
}

// Puts group g's order in force before its window is measured.
void StreamRun::PutOrderInForce(int32_t first, int64_t frameCount) {
  AddOrders(first / GROUP_FRAMES, frameCount);
  const bool top = orders.TopFieldFirst(first / GROUP_FRAMES);
  if (top == orderInForce) return;
  editor.Process(first, FlagsOf(top));
  orderInForce = top;
}

void StreamRun::TakeCounts(int64_t end) {
  while (tracker.NextFrame() < end) {
    const int32_t n = static_cast<int32_t>(tracker.NextFrame());
    tracker.Add(ViewFrameAnalysis(n), store.ChangeOf(n), orderInForce);
  }
}

// Each frame is taken as the first window that holds it measures it, at
// that window's group's order; the frames the window shares with the one
// before are taken again (the same counts, unless the order changed, and
// the cache with it, since), but for the group's own frames before a splice
// inside it, whose own order is the window before's: they keep the counts
// it took at their shot's order. The group before's last frames are taken
// again at the new order, as the cadence reads the window, and their counts
// at their own order kept for the pictures of their group's fields.
void StreamRun::RetakeShared(int32_t first, bool orderBefore) {
  for (int32_t n = first + CADENCE_WINDOW_FIRST; n < first + CADENCE_WINDOW_FIRST + 4; ++n) {
    const bool own = n >= std::max<int64_t>(0, tracker.FirstFrame()) && n < tracker.NextFrame() &&
                     orderBefore != orderInForce && orders.FrameTopFieldFirst(n) == orderBefore;
    if (own && n >= first) continue;
    if (own) ownOrderCounts[n] = tracker.Counts()[static_cast<size_t>(n - tracker.FirstFrame())];
    tracker.Retake(n, ViewFrameAnalysis(n), orderInForce);
  }
}

// The window's counts with those of the frames taken again at another
// order than their own put back at their own (OwnOrderCounts).
CountsWindow StreamRun::OwnOrderWindow(const CountsWindow& window) {
  ownOrderCounts.erase(ownOrderCounts.begin(), ownOrderCounts.lower_bound(window.first));
  if (ownOrderCounts.empty()) return window;
  ownOrderWindow.assign(window.counts.begin(), window.counts.end());
  for (const auto& [frame, counts] : ownOrderCounts) {
    if (frame - window.first < static_cast<int64_t>(ownOrderWindow.size())) {
      ownOrderWindow[static_cast<size_t>(frame - window.first)] = counts;
    }
  }
  return CountsWindow{ownOrderWindow, window.first, window.frameCount};
}

void StreamRun::DecideGroup(int32_t frame, int64_t frameCount) {
  const int64_t group = frame / GROUP_FRAMES;
  // The filter measures the windows of the groups up to g + AHEAD.
  for (; measuredGroups <= group + TRACK_GROUPS_AHEAD; ++measuredGroups) {
    if (measuredGroups * GROUP_FRAMES >= std::min<int64_t>(frameCount, INT32_MAX)) break;
    const int32_t first = static_cast<int32_t>(measuredGroups * GROUP_FRAMES);
    const bool orderBefore = windowOrder;
    PutOrderInForce(first, frameCount);
    windowOrder = orderInForce;
    editor.IsSaveFrame(first, first, 24);
    RetakeShared(first, orderBefore);
    TakeCounts(std::min<int64_t>(frameCount, first + CADENCE_WINDOW_LAST + 1));
  }
  TakeCounts(CadenceTracker::FramesNeeded(group, frameCount));
  // The changes of the frames whose groups' orders (and the cut of the
  // group before) are still to come stay.
  store.ForgetChangesBefore(static_cast<int32_t>(std::min<int64_t>(
      {tracker.NextFrame(), (orderGroups - 1) * GROUP_FRAMES - CUT_FRAMES_AROUND, INT32_MAX})));
  decision = tracker.Decide(group, frameCount);
  const CountsWindow window{tracker.Counts(), tracker.FirstFrame(), frameCount};
  videoGroup = !decision.HasCadence() || VideoAgainstCadence(window, group, decision.phase);
  if (!videoGroup) lastFilmGroup = group;
  if (settings.variableRate) {
    interlacedGroup = videoGroup && InterlacedGroup(window, group);
    interlacedFrames = {};
    if (videoGroup) interlacedFrames = InterlacedFrames(window, group);
    planned = FollowsFieldPlan(group, window);
    FindVideoCutIn(window, group);
    FindVideoCutOut(window, group);
  } else {
    PlanVideoGroup(group, window);
  }
}

// At a constant rate a group of video whose fields show film (the first
// group of film after video, cut in inside it) takes the verdicts of its
// fields' pictures for the frames the rate keeps.
void StreamRun::PlanVideoGroup(int64_t group, const CountsWindow& window) {
  planned = videoGroup && FollowsFieldPlan(group, window);
}

// Beside an edit the group's frames follow the pictures its fields show:
// film whose cadence breaks at a cut inside the group, and film the
// cadence does not see (no cadence, or video to it) where a field is shown
// twice.
bool StreamRun::FollowsFieldPlan(int64_t group, const CountsWindow& window) {
  if (interlacedGroup) return false;
  fieldPlan = PlanGroupFields(OwnOrderWindow(window), group, tracker.NextFrame());
  // Where the field order changes after the group (a splice), its fields
  // are read at one order across it: a picture of one second field there
  // may be the third of one shown at the other.
  if (orders.TopFieldFirst(group) != orders.TopFieldFirst(group + 1)) {
    for (FramePlan& frame : fieldPlan.frames) frame.secondFieldToo = false;
  }
  // Pictures that break 3:2 away from a cut or the clip's end are not
  // film's (interlaced video the counts did not show, progressive frames).
  if (fieldPlan.broken && !fieldPlan.cut && !fieldPlan.clipEnd) return false;
  // Film just after a cut whose pictures go on 3:2 at another phase than
  // the cadence's, which still reads the shot before, follows them.
  const bool afterCut = fieldPlan.cut || lastCutGroup == group - 1;
  if (fieldPlan.cut) lastCutGroup = group;
  if (!videoGroup) {
    return fieldPlan.broken ||
           (afterCut && !CadencePlainInGroup() && PlanKeepsOtherFrames(fieldPlan, decision, group, window.frameCount));
  }
  // Film the cadence stops seeing (a hold, coding noise) goes on as film
  // while its fields do not contradict it, or where the filter sees no comb
  // either way and its fields still show 3:2 whole, for as many groups as
  // a stretch's run reads before its first.
  const bool filmBefore = lastFilmGroup && group - *lastFilmGroup <= TRACK_GROUPS_BACK;
  return fieldPlan.film || (filmBefore && (fieldPlan.repeatsFit || fieldPlan.countsSilent || fieldPlan.heldStill));
}

// The group's own fields plainly show the cadence's phase, and no cut lies
// among its frames: its pictures go on at that phase, whatever another
// reading of its fields beside the cut would make of them (film creeping so
// slowly that a new picture's fields hardly move, which the field plan takes
// for repeats).
bool StreamRun::CadencePlainInGroup() const { return decision.repeatsPlain && !fieldPlan.cutInGroup; }

void StreamRun::ForcePhase(int32_t frame) {
  forcedPhase = ForcedPhase(settings.overrides, frame / GROUP_FRAMES);
  if (forcedPhase) decision = ForcedDecision(*forcedPhase);
}

// One frame: whether it is kept, and the verdict it is rebuilt with.
void StreamRun::SaveFrame(int32_t frame) {
  FrameStep step{};
  step.frame = frame;
  step.p = frame % GROUP_FRAMES;
  // The order the frame is filtered at: its group's, or its shot's at a
  // splice inside the group.
  step.topFieldFirst = track ? orders.FrameTopFieldFirst(frame) : settings.topFieldFirst;
  step.orderFlag = OrderFlagOf(step.topFieldFirst);
  step.flags = FlagsOf(step.topFieldFirst);
  step.record.topFieldFirst = step.topFieldFirst;
  if (track) {
    const std::optional<bool> shown = orders.Shown(frame / GROUP_FRAMES);
    step.record.orderShown = static_cast<int8_t>(shown ? (*shown ? 1 : 0) : -1);
  }
  if (track) {
    KeepTracked(step);
  } else {
    KeepFiltered(step);
  }
  ApplyOverrides(step);
  MarkOrphan(step);
  MarkOrphanAtClipStart(step);
  // An orphan film frame, and each frame of interlaced video, is rebuilt
  // from its fields alone, each at its own moment.
  if ((step.record.orphan || step.record.interlaced || step.fromFirstField) && step.kept && Written(frame)) {
    KeepFields(step);
    return;
  }
  RebuildWithVerdict(step);
}

// The keep decision of the tracked cadence.
void StreamRun::KeepTracked(FrameStep& step) {
  const int32_t frame = step.frame;
  const int64_t frameCount = FrameCountAt(frame);
  if (step.p == 0) {
    DecideGroup(frame, frameCount);
    step.phaseFound = decision.phase;
    ForcePhase(frame);
  }
  if (settings.variableRate) {
    VideoFromCut(step);
    VideoUntilCut(step);
  }
  step.kept = RateFollowsCadence(rate) ? decision.Keeps(rate, frame, frameCount) : PatternKeeps(rate, frame);
  step.record.phase = static_cast<int8_t>(decision.phase);
  step.record.followsCadence = decision.FollowsCadence();
  step.record.hasCadence = decision.HasCadence();
  WholeInVideo(step, frameCount);
  if (!settings.variableRate && planned && !forcedPhase) TakePlannedVerdict(step);
  if (settings.variableRate) KeepAtVariableRate(step, frameCount);
}

// At a variable rate, where progressive video is cut in inside a group the
// cadence takes for film, or goes on in the group after, where the cadence
// still reads the film before.
void StreamRun::FindVideoCutIn(const CountsWindow& window, int64_t group) {
  videoCutIn = videoGroup ? -1 : VideoCutInAt(window, group, lastVideoCutIn == group - 1);
  if (videoCutIn >= 0) lastVideoCutIn = group;
}

// At a variable rate, the frames of a group of film from a cut to
// progressive video on go as the video stretch they start: each kept at its
// own time, whole where it shows one moment; those before it as the film
// they end.
void StreamRun::VideoFromCut(const FrameStep& step) {
  if (step.p != videoCutIn || forcedPhase) return;
  videoGroup = true;
  planned = false;
}

// At a variable rate, where progressive video goes on into a group the
// cadence takes for film, which it reads from the film after a cut back to
// film ahead: only after a group that went as video.
void StreamRun::FindVideoCutOut(const CountsWindow& window, int64_t group) {
  const bool videoBefore = lastVideoGroup == group - 1;
  if (videoGroup) lastVideoGroup = group;
  videoCutOut = videoGroup || videoCutIn >= 0 || !videoBefore ? 0 : VideoBeforeCutOut(window, group);
  if (videoCutOut == GROUP_FRAMES) lastVideoGroup = group;
  plannedFilm = planned;
}

// At a variable rate, the frames of a group of film before a cut from
// progressive video go as the video stretch they end: each kept at its own
// time, whole where it shows one moment; from the cut on as the film they
// start.
void StreamRun::VideoUntilCut(const FrameStep& step) {
  if (videoCutOut == 0 || forcedPhase) return;
  if (step.p == 0) {
    videoGroup = true;
    planned = false;
  } else if (step.p == videoCutOut) {
    videoGroup = false;
    planned = plannedFilm;
  }
}

// In a group of video (not forced to a phase, not interlaced), a frame
// whose two fields show one moment is rebuilt whole at every rate; so is a
// frame of video that the cadence calls striped beside an edit, where the
// verdicts follow the cadence.
void StreamRun::WholeInVideo(FrameStep& step, int64_t frameCount) {
  if (forcedPhase || interlacedFrames[static_cast<size_t>(step.p)]) return;
  const CountsWindow window{tracker.Counts(), tracker.FirstFrame(), frameCount};
  // At a variable rate a group of video takes the measured verdicts.
  const bool followed = step.record.followsCadence && !(settings.variableRate && videoGroup);
  if (followed) {
    step.oneMoment = decision.CadenceStripedAt(step.p) && VideoBesideFilm(window, step.frame, decision.phase);
  } else if (videoGroup) {
    step.oneMoment = OneMoment(window, step.frame);
  }
}

// At a variable rate: film frames at their film times, video frames each at
// its own, those of interlaced video rebuilt from their first field.
void StreamRun::KeepAtVariableRate(FrameStep& step, int64_t frameCount) {
  const int32_t frame = step.frame;
  FrameRecord& record = step.record;
  const bool interlaced = interlacedFrames[static_cast<size_t>(step.p)] && !forcedPhase;
  if (planned && !forcedPhase && !interlaced) {
    KeepPlanned(step);
    return;
  }
  // A group forced to a phase is film; in a group of video every
  // frame is rebuilt with its measured verdict.
  record.filmTimed = !videoGroup || forcedPhase.has_value();
  if (!record.filmTimed) record.followsCadence = false;
  step.kept = VariableRateKeeps(record.filmTimed, decision, frame, frameCount);
  if (record.filmTimed) {
    record.timeQuarters = static_cast<int8_t>(FilmTimeQuarters(decision.phase, step.p));
  } else if (interlaced) {
    record.interlaced = true;
    lastInterlaced = frame;
  } else {
    // Without a cadence (video, or film beside an edit), a frame
    // rebuilt with the frame before shows that frame's later field
    // first; where its own first field repeats the one before (3:2's
    // field shown twice) and the frame before was kept whole, it is the
    // frame before's picture again, and is not kept twice.
    const FrameAnalysis measured = AfterInterlaced(frame) ? MeasuredAtItsOrder(step) : ViewFrameAnalysis(frame);
    const bool striped = measured.analysed && (measured.striped && !step.oneMoment) != settings.invertStripe;
    if (striped && AfterInterlaced(frame)) {
      // Rebuilt from its own field, at its own time.
      step.fromFirstField = true;
    } else if (striped) {
      record.timeQuarters = -2;
      const int64_t at = frame - tracker.FirstFrame();
      const std::span<const FrameCounts> held = tracker.Counts();
      if (lastKeptWhole == frame - 1 && at >= 0 && at < static_cast<int64_t>(held.size()) &&
          RepeatsFirstField(held[static_cast<size_t>(at)])) {
        step.kept = false;
      }
    } else if (step.kept) {
      lastKeptWhole = frame;
    }
  }
}

// Whether the frame before was interlaced video. A frame of video that
// would be rebuilt with it (its measured verdict, or a picture of the
// fields beside an edit) is rebuilt from its own first field instead, as
// interlaced video is: the frame before's later field is already out (a
// frame of its own at a frame a field, or left out at a frame a frame) and
// is never shown again.
bool StreamRun::AfterInterlaced(int32_t frame) const { return lastInterlaced >= 0 && lastInterlaced == frame - 1; }

// The frame measured at its group's order: the rebuilding of interlaced
// video from its fields, at the other order too, clears the filter's cache.
FrameAnalysis StreamRun::MeasuredAtItsOrder(const FrameStep& step) {
  FrameAnalysis analysis = orderInForce == step.topFieldFirst ? ViewFrameAnalysis(step.frame) : FrameAnalysis{};
  if (!analysis.analysed) {
    editor.Process(step.frame, step.flags);
    orderInForce = step.topFieldFirst;
    analysis = ViewFrameAnalysis(step.frame);
  }
  return analysis;
}

// At a constant rate, a kept frame of a group of video whose fields show
// film: woven as its picture's fields are, or a picture of one field
// rebuilt from it; a frame whose picture another frame gives keeps its
// measured verdict.
void StreamRun::TakePlannedVerdict(FrameStep& step) const {
  const FrameMake make = fieldPlan.frames[static_cast<size_t>(step.p)].make;
  if (make == FrameMake::WHOLE || make == FrameMake::STRIPED) {
    step.plannedStriped = make == FrameMake::STRIPED;
  } else if (make != FrameMake::DROP) {
    step.record.orphan = true;
    step.fromSecondField = make == FrameMake::SECOND_FIELD;
  }
}

// A frame of a group beside an edit: kept where a picture is kept from it,
// woven as the picture's fields are, at the picture's time; a picture of
// one field rebuilt from it.
void StreamRun::KeepPlanned(FrameStep& step) const {
  const FramePlan& plan = fieldPlan.frames[static_cast<size_t>(step.p)];
  FrameRecord& record = step.record;
  record.filmTimed = true;
  record.followsCadence = false;
  record.timeQuarters = plan.timeQuarters;
  record.orphan = plan.make == FrameMake::FIRST_FIELD || plan.make == FrameMake::SECOND_FIELD;
  step.fromSecondField = plan.make == FrameMake::SECOND_FIELD;
  step.secondFieldToo = plan.secondFieldToo;
  step.plannedStriped = plan.make == FrameMake::STRIPED;
  step.kept = plan.make != FrameMake::DROP;
  if (*step.plannedStriped && AfterInterlaced(step.frame)) {
    step.fromFirstField = true;
    record.timeQuarters = 0;
  }
}

// The keep decision of the filter's own save question.
void StreamRun::KeepFiltered(FrameStep& step) {
  const int32_t frame = step.frame;
  step.kept = rate == 30 || editor.IsSaveFrame(frame, frame, rate) != 0;
  if (RateFollowsCadence(rate)) {
    step.record.phase = static_cast<int8_t>(ViewGroupCadence(frame / GROUP_FRAMES, INT32_MAX).phase);
  }
  if (step.p == 0 || frame == frames.runFirst) {
    step.phaseFound = step.record.phase;
    ForcePhase(frame);
  }
  if (forcedPhase) {
    if (RateFollowsCadence(rate)) step.kept = decision.Keeps(rate, frame, FrameCountAt(frame));
    step.record.phase = static_cast<int8_t>(*forcedPhase);
    step.record.followsCadence = true;
  }
}

// A forced phase and a forced keep/drop, marked where they change anything.
void StreamRun::ApplyOverrides(FrameStep& step) {
  if (step.phaseFound >= 0 && forcedPhase && step.phaseFound != *forcedPhase) step.record.overridden = true;
  step.forced = OverrideOf(step.frame);
  if (step.forced && step.forced->kept) {
    step.record.overridden = step.record.overridden || step.kept != *step.forced->kept;
    step.kept = *step.forced->kept;
  }
}

// The verdict: whole for a frame of video that shows one moment, the
// tracked cadence's where it is stable, else the measured one;
// --invert-stripe swaps it; an override holds.
bool StreamRun::Verdict(FrameStep& step, bool measured) {
  const bool chosen =
      step.plannedStriped ? *step.plannedStriped
                          : !step.oneMoment && (step.record.followsCadence ? decision.CadenceStripedAt(step.p) : measured);
  bool used = chosen != settings.invertStripe;
  if (step.forced && step.forced->striped) {
    step.record.overridden = step.record.overridden || used != *step.forced->striped;
    used = *step.forced->striped;
  }
  return used;
}

// At a variable rate, a film frame that the cadence rebuilds with the
// frame before where that one is not film (the clip's start, video, a
// cut) holds a picture of one field: its first field, whose partner is
// not in the clip. It is rebuilt from that field alone, the moving parts
// by the filter's comb removal, and kept at its own time.
void StreamRun::MarkOrphan(FrameStep& step) {
  FrameRecord& record = step.record;
  const bool followed = record.followsCadence && decision.CadenceStripedAt(step.p) && !step.oneMoment;
  if (settings.variableRate && record.filmTimed && followed && (step.frame == 0 || !lastFilm)) {
    record.orphan = true;
    record.followsCadence = false;
    record.timeQuarters = 0;
  }
  if (settings.variableRate) lastFilm = record.filmTimed;
}

// At a constant rate the clip's first frame, where the tracked cadence
// would weave it with the frame before (it follows the redundant frame),
// holds a picture of one field: its first, whose partner lies before the
// clip. It is rebuilt from that field alone, as an orphan at a cut is.
void StreamRun::MarkOrphanAtClipStart(FrameStep& step) {
  if (!track || settings.variableRate || step.frame != 0 || !step.kept) return;
  if (!step.record.followsCadence || step.oneMoment || !decision.CadenceStripedAt(step.p)) return;
  step.record.orphan = true;
  step.record.followsCadence = false;
}

// Rebuilds the frame from one field alone into the edit buffer: the comb
// removal keeps the field the order in force shows first, so the second
// field is kept at the other order. The frame is measured at that order
// first (a change of order clears the filter's cache, so it is measured
// afresh), then rebuilt whole (with itself) whichever the measured verdict.
void StreamRun::RebuildFromField(const FrameStep& step, bool firstField) {
  const int32_t frame = step.frame;
  const bool top = firstField == step.topFieldFirst;
  FrameAnalysis analysis = orderInForce == top ? ViewFrameAnalysis(frame) : FrameAnalysis{};
  if (!analysis.analysed) {
    editor.Process(frame, FlagsOf(top));
    analysis = ViewFrameAnalysis(frame);
  }
  orderInForce = top;
  // The comb removal takes the other field from the frame before where the
  // verdict is striped, else from the frame itself.
  const bool withFrameBefore = firstField && step.record.interlaced && WeaveWithFrameBefore(analysis);
  const bool invert = analysis.analysed && analysis.striped != withFrameBefore;
  editor.ProcessWithCheckBox(frame, OrderFlagOf(top) | (invert ? PROC_FLAG_INVERT_STRIPE : 0),
                             CHECK_BOX_DOT_DEINTERLACE);
}

// A frame kept from its fields alone: from its first field (or, for a
// picture of one field that is the frame's second, from that), at its
// moment; a frame of interlaced video at a frame a field also from its
// second, half a frame later. The record is the first field's, at the
// group's order.
void StreamRun::KeepFields(FrameStep& step) {
  RebuildFromField(step, !step.fromSecondField);
  step.record.usedStriped = false;
  if (!step.record.interlaced || !settings.frameEveryField) {
    Done(step.frame, step.kept, step.record);
    return;
  }
  step.record.fieldFrames = true;
  FillRecord(step.frame, step.kept, step.record);
  WriteKept(step.record);
  RebuildFromField(step, false);
  WriteKept(SecondFieldRecord(step.record));
  Finish(step.frame, step.record);
}

// A kept frame is rebuilt where it is written, and in the filter's own
// save also where it is only run: its measurement completes the windows
// of the cadence picture as the whole run's does. The tracked cadence
// has measured every window already.
void StreamRun::RebuildWithVerdict(FrameStep& step) {
  const int32_t frame = step.frame;
  if (step.kept && (Written(frame) || !track)) {
    // Measured at another order, the frame's entry is gone once its
    // order is put in force again: it is measured afresh.
    FrameAnalysis analysis = orderInForce == step.topFieldFirst ? ViewFrameAnalysis(frame) : FrameAnalysis{};
    if (!analysis.analysed) {
      // The frame procedure measures the frame first; where the verdict to
      // use turns out to be the other one, the frame is rebuilt again.
      editor.Process(frame, step.flags);
      orderInForce = step.topFieldFirst;
      analysis = ViewFrameAnalysis(frame);
      const bool measuredNow = analysis.analysed && analysis.striped;
      if (analysis.analysed && Verdict(step, measuredNow) != (measuredNow != settings.invertStripe)) {
        editor.Process(frame, step.orderFlag | (settings.invertStripe ? 0 : PROC_FLAG_INVERT_STRIPE));
      }
    } else {
      orderInForce = step.topFieldFirst;
      editor.Process(
          frame, step.orderFlag | (Verdict(step, analysis.striped) != analysis.striped ? PROC_FLAG_INVERT_STRIPE : 0));
    }
  }
  const FrameAnalysis analysis = RecordedAnalysis(frame);
  step.record.usedStriped = analysis.analysed && Verdict(step, analysis.striped);
  if (step.secondFieldToo && step.kept && Written(frame)) {
    KeepSecondFieldToo(step);
    return;
  }
  Done(frame, step.kept, step.record);
}

// A film frame kept with its verdict whose second field is also a picture
// alone: written again, rebuilt from that field, at its time (half a frame
// after the frame's own), and counted as a picture of one field.
void StreamRun::KeepSecondFieldToo(FrameStep& step) {
  step.record.fieldFrames = true;
  step.record.orphan = true;
  step.record.secondQuarters = static_cast<int8_t>(2 - step.record.timeQuarters);
  FillRecord(step.frame, step.kept, step.record);
  WriteKept(step.record);
  RebuildFromField(step, false);
  WriteKept(SecondFieldRecord(step.record));
  Finish(step.frame, step.record);
}

// The frames before the run that only the order of its first groups
// reads: their fields measured as they are read, then let go of.
void StreamRun::SkipOrderOnlyFrames() {
  while (store.EndOfFramesRead() < frames.runFirst + CADENCE_WINDOW_FIRST - 1 &&
         store.HasFrame(static_cast<int32_t>(store.EndOfFramesRead()))) {
    store.ForgetFramesBefore(static_cast<int32_t>(store.EndOfFramesRead()));
  }
}

// As the editor saves: a FilterProc puts the field order in force before
// the first save question that measures; the whole run makes it on frame
// 0. A stretch further on makes it at 24 and 12 on its first frame, which
// its first save question measures anyway; at the other rates the save
// question measures nothing, and the first FilterProc, of a kept frame,
// puts the order in force itself, so that no dropped frame is measured.
// The tracked cadence measures every window, so it puts the order in
// force on the first frame it runs. Whether the input ended before the
// run did.
bool StreamRun::RunFrames() {
  if (track) SkipOrderOnlyFrames();
  if (!Exists(frames.runFirst)) return true;
  if (track) {
    // The run's first group's order, before anything is measured.
    AddOrders(frames.runFirst / GROUP_FRAMES, FrameCountAt(frames.runFirst));
    orderInForce = orders.TopFieldFirst(frames.runFirst / GROUP_FRAMES);
    editor.Process(frames.runFirst, FlagsOf(orderInForce));
  } else if (frames.runFirst == 0 ? rate != 30 : RateFollowsCadence(rate)) {
    editor.Process(frames.runFirst, FlagsOf(settings.topFieldFirst));
  }
  for (int32_t frame = frames.runFirst; !frames.runEnd || frame < *frames.runEnd; ++frame) {
    if (frame > frames.runFirst && !Exists(frame)) return true;
    SaveFrame(frame);
    if (frame == INT32_MAX) break;
  }
  return false;
}

StreamResult StreamRun::Run() {
  const bool ended = RunFrames();
  output.Finish();
  writer.Finish();
  if (observer.streamDone) {
    observer.streamDone(ended ? static_cast<int32_t>(store.EndOfFramesRead()) : INT32_MAX);
  }
  result.framesOut = writer.FramesWritten();
  result.buffersMade = input.BuffersMade() + editBuffersMade;
  return result;
}

}  // namespace

StreamResult FilterStream(VideoSource& reader, VideoSink& writer, const FilterSettings& settings,
                          const StreamObserver& observer, const StreamStretch& stretch) {
  StreamRun run(reader, writer, settings, observer, stretch);
  return run.Run();
}
