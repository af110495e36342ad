#include "gstreamer/cadenzo_element.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/cadence/content.h"
#include "command/cadence/overrides.h"
#include "command/errors/command_error.h"
#include "command/output_file.h"
#include "command/report/frame_stats.h"
#include "command/video/picture_order.h"
#include "gstreamer/filter_run.h"
#if defined(CADENZO_MEDIA)
#include "gstreamer/picture_fields.h"
#endif
#include "gstreamer/video_caps.h"
#include "module/settings.h"

GST_DEBUG_CATEGORY_STATIC(cadenzo_debug);
#define GST_CAT_DEFAULT cadenzo_debug

namespace {

// Kept frames waiting to go downstream at most, before the filter waits.
constexpr size_t kQueuedBuffers = 4;

GType RateType() {
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {30, "30 frames a second: every frame, its fields rebuilt", "30"},
        {24, "24: the redundant frame of every five dropped", "24"},
        {20, "20: two of every three frames, a fixed pattern", "20"},
        {15, "15: one of every two frames", "15"},
        {12, "12: one of every two of the film's frames", "12"},
        {10, "10: one of every three frames", "10"},
        {0, "Each stretch at its own rate: film as at 24, video every frame, each at its own time", "vfr"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_enum_register_static("CadenzoRate", values));
  }
  return type;
}

GType InterlacedType() {
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {60, "A frame for every field", "60"},
        {30, "A frame for every frame, from its first field", "30"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_enum_register_static("CadenzoInterlaced", values));
  }
  return type;
}

GType CadenceType() {
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {static_cast<gint>(CadenceMode::TRACK), "The command's own decisions: the phase tracked over a window of groups",
         "track"},
        {static_cast<gint>(CadenceMode::FILTER), "The filter's own save question and measured verdicts", "filter"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_enum_register_static("CadenzoCadence", values));
  }
  return type;
}

GType FieldOrderType() {
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    static const GEnumValue values[] = {
        {static_cast<gint>(OrderChoice::AUTO), "Measured from the first frames, the stream's order deciding a tie",
         "auto"},
        {static_cast<gint>(OrderChoice::TOP_FIRST), "Top field first", "tff"},
        {static_cast<gint>(OrderChoice::BOTTOM_FIRST), "Bottom field first", "bff"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_enum_register_static("CadenzoFieldOrder", values));
  }
  return type;
}

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) " CADENZO_VIDEO_FORMATS
                                            ", width = (int) [ 1, 8192 ], height = (int) [ 1, 8192 ], "
                                            "framerate = (fraction) [ 0/1, MAX ], "
                                            "interlace-mode = (string) { progressive, interleaved, mixed }"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format = (string) " CADENZO_VIDEO_FORMATS
                                            ", width = (int) [ 1, 8192 ], height = (int) [ 1, 8192 ], "
                                            "framerate = (fraction) [ 0/1, MAX ], "
                                            "interlace-mode = (string) progressive"));

// An input frame's times.
struct InputTime {
  GstClockTime pts;
  GstClockTime duration;
};

// What waits to go downstream, in order: a buffer or a serialized event.
struct Outgoing {
  GstBuffer* buffer = nullptr;
  GstEvent* event = nullptr;
};

}  // namespace

// Everything of an element but its pads: the settings, the run, the frames
// waiting for their records and their times, and the queue to downstream
// that the source pad's task empties.
struct ElementState {
  // Settings, as the properties set them.
  std::mutex settingsMutex;
  RunSettings settings;
  std::string overridesPath;
  std::string statsPath;
  std::string command;

  // The run and what it gives back (the stream lock holds the run; `mutex`
  // the rest).
  std::unique_ptr<FilterRun> run;
  std::mutex mutex;
  std::condition_variable changed;
  GstVideoInfo inputInfo{};
  GstVideoInfo outputInfo{};
  GstCaps* inputCaps = nullptr;
  bool haveCaps = false;
  GstBufferPool* pool = nullptr;
  Overrides overrides;           // by the element's frame numbers
  int64_t framesBeforeRun = 0;   // frames handed to runs before this one
  int64_t framesInRun = 0;       // frames handed to this run
  std::deque<InputTime> times;   // of the run's frames from `timesFirst` on
  int64_t timesFirst = 0;
  std::deque<GstBuffer*> framesWithoutRecord;
  std::deque<FrameRecord> keptWithoutFrame;
  GstBuffer* held = nullptr;     // the latest kept frame, waiting for the next one's time
  int64_t heldFrame = 0;
  bool matching = false;  // a thread is in MatchFrames (which can wait for room)
  std::deque<Outgoing> outgoing;
  size_t outgoingBuffers = 0;
  bool flushing = true;
  GstFlowReturn lastFlow = GST_FLOW_OK;
#if defined(CADENZO_MEDIA)
  // Pictures laid out as fields, once one repeats a field.
  std::optional<PictureFields> fields;
  bool nextFieldTop = true;  // the parity of the next field shown
#endif
  Y4mHeader header;  // of the run's frames
  // The stream's first buffers, held before a run starts until their flags
  // give the field order.
  std::vector<GstBuffer*> gathered;
  std::atomic<bool> runInJob{false};
  std::unique_ptr<OutputFile> statsFile;
  std::unique_ptr<StatsWriter> stats;
  bool failed = false;
};

struct _GstCadenzo {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;
  ElementState* state;
};

G_DEFINE_TYPE(GstCadenzo, gst_cadenzo, GST_TYPE_ELEMENT)

namespace {

void StartTask(GstCadenzo* self);
void FinishFields(GstCadenzo* self);
GstFlowReturn StartGathered(GstCadenzo* self);

void PostFailure(GstCadenzo* self, const std::string& line) {
  self->state->failed = true;
  GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", line.c_str()), (nullptr));
}

void ClearOutgoing(ElementState& s) {
  for (Outgoing& item : s.outgoing) {
    if (item.buffer != nullptr) gst_buffer_unref(item.buffer);
    if (item.event != nullptr) gst_event_unref(item.event);
  }
  s.outgoing.clear();
  s.outgoingBuffers = 0;
}

// The statistics written so far put in place; the caller holds `mutex`.
// Throws an output error.
void CommitStats(ElementState& s) {
  if (!s.stats) return;
  s.stats->Finish();
  s.statsFile->Close();
  s.statsFile->Commit();
}

void DropStats(ElementState& s) {
  s.stats.reset();
  s.statsFile.reset();
}

void ReleaseGathered(ElementState& s) {
  for (GstBuffer* buffer : s.gathered) gst_buffer_unref(buffer);
  s.gathered.clear();
}

// Forgets what the run left behind; the caller holds `mutex`.
void ClearRunFrames(ElementState& s) {
  for (GstBuffer* buffer : s.framesWithoutRecord) gst_buffer_unref(buffer);
  s.framesWithoutRecord.clear();
  s.keptWithoutFrame.clear();
  if (s.held != nullptr) gst_buffer_unref(s.held);
  s.held = nullptr;
  s.times.clear();
  s.timesFirst = 0;
}

void Enqueue(ElementState& s, std::unique_lock<std::mutex>& lock, Outgoing item) {
  if (item.buffer != nullptr) {
    s.changed.wait(lock, [&] { return s.flushing || s.outgoingBuffers < kQueuedBuffers; });
    if (s.flushing) {
      gst_buffer_unref(item.buffer);
      return;
    }
    ++s.outgoingBuffers;
  }
  s.outgoing.push_back(item);
  s.changed.notify_all();
}

GstClockTime TimeOf(const ElementState& s, int64_t frame) {
  const int64_t at = frame - s.timesFirst;
  if (at < 0 || at >= static_cast<int64_t>(s.times.size())) return GST_CLOCK_TIME_NONE;
  return s.times[static_cast<size_t>(at)].pts;
}

// Half a frame into frame n, where its later field was shown: from its
// time to the next frame's, or its own length.
GstClockTime HalfFrameInto(const ElementState& s, int64_t frame) {
  const int64_t at = frame - s.timesFirst;
  if (at < 0 || at >= static_cast<int64_t>(s.times.size())) return GST_CLOCK_TIME_NONE;
  const InputTime& input = s.times[static_cast<size_t>(at)];
  GstClockTime span = input.duration;
  const GstClockTime next = TimeOf(s, frame + 1);
  if (GST_CLOCK_TIME_IS_VALID(next) && GST_CLOCK_TIME_IS_VALID(input.pts) && next > input.pts) span = next - input.pts;
  if (!GST_CLOCK_TIME_IS_VALID(input.pts) || !GST_CLOCK_TIME_IS_VALID(span)) return GST_CLOCK_TIME_NONE;
  return input.pts + span / 2;
}

// When a kept frame's first field was shown: a frame rebuilt with the
// previous frame's later field starts with it, half a frame into the frame
// before; the frame of an interlaced frame's second field half a frame
// into its own.
GstClockTime FirstFieldTime(const ElementState& s, const FrameRecord& record) {
  const bool later = record.secondField || (record.usedStriped && record.frame > 0);
  if (!later) return TimeOf(s, record.frame);
  const GstClockTime half = HalfFrameInto(s, record.secondField ? record.frame : record.frame - 1);
  return GST_CLOCK_TIME_IS_VALID(half) ? half : TimeOf(s, record.frame);
}

// The held frame goes downstream, lasting until `until`.
void SendHeld(ElementState& s, std::unique_lock<std::mutex>& lock, GstClockTime until) {
  if (s.held == nullptr) return;
  GstBuffer* buffer = s.held;
  s.held = nullptr;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(until) && until > pts) {
    GST_BUFFER_DURATION(buffer) = until - pts;
  }
  Enqueue(s, lock, {buffer, nullptr});
}

// Pairs the kept frames with their records, each given its first field's
// time; the one before goes out, lasting until then.
void MatchEachWaiting(ElementState& s, std::unique_lock<std::mutex>& lock) {
  while (!s.flushing && !s.framesWithoutRecord.empty() && !s.keptWithoutFrame.empty()) {
    GstBuffer* buffer = s.framesWithoutRecord.front();
    s.framesWithoutRecord.pop_front();
    const FrameRecord record = s.keptWithoutFrame.front();
    s.keptWithoutFrame.pop_front();
    GstClockTime time = FirstFieldTime(s, record);
    // Always after the frame before, as the command's times: a frame rebuilt
    // with the later field of a frame written for each field shows it again.
    const GstClockTime before = s.held != nullptr ? GST_BUFFER_PTS(s.held) : GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(time) && GST_CLOCK_TIME_IS_VALID(before) && time <= before) time = before + 1;
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(s.framesBeforeRun + record.frame);
    SendHeld(s, lock, time);
    s.held = buffer;
    s.heldFrame = record.frame;
    // The times before the frame before this one are not asked for again.
    while (s.timesFirst < record.frame - 1 && !s.times.empty()) {
      s.times.pop_front();
      ++s.timesFirst;
    }
  }
}

// The frames come from the run's output thread and the records from its
// filter thread, and sending the held frame can wait for room downstream
// (the lock let go): while one thread matches, the other only leaves what
// it brings, for the one matching to take in order.
void MatchFrames(ElementState& s, std::unique_lock<std::mutex>& lock) {
  if (s.matching) return;
  s.matching = true;
  MatchEachWaiting(s, lock);
  s.matching = false;
}

void FrameOut(GstCadenzo* self, std::span<const uint8_t> planes) {
  ElementState& s = *self->state;
  GstBuffer* buffer = nullptr;
  if (gst_buffer_pool_acquire_buffer(s.pool, &buffer, nullptr) != GST_FLOW_OK) return;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &s.outputInfo, buffer, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return;
  }
  UnpackPlanes(planes, frame);
  gst_video_frame_unmap(&frame);
  std::unique_lock lock(s.mutex);
  if (s.flushing) {
    gst_buffer_unref(buffer);
    return;
  }
  s.framesWithoutRecord.push_back(buffer);
  MatchFrames(s, lock);
}

void FrameDone(GstCadenzo* self, const FrameRecord& record) {
  ElementState& s = *self->state;
  std::unique_lock lock(s.mutex);
  if (s.stats) {
    FrameRecord row = record;
    row.frame = static_cast<int32_t>(s.framesBeforeRun + record.frame);
    // A kept frame's time is that of its buffer, in the statistics' ticks.
    const auto ticks = [](GstClockTime time) {
      return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<int64_t>(gst_util_uint64_scale_round(time, TIME_TICKS, GST_SECOND))
                                           : int64_t{-1};
    };
    row.time = record.kept ? ticks(FirstFieldTime(s, record)) : -1;
    if (record.kept && record.fieldFrames) row.secondTime = ticks(FirstFieldTime(s, SecondFieldRecord(record)));
    try {
      s.stats->Add(row);
    } catch (const CommandError& error) {
      GST_WARNING_OBJECT(self, "%s", error.what());
      DropStats(s);
    }
  }
  if (s.flushing || !record.kept) return;
  // A frame written for each field gives two buffers.
  TellFramesWritten(record, [&s](const FrameRecord& written) { s.keptWithoutFrame.push_back(written); });
  MatchFrames(s, lock);
}

void ReleasePool(ElementState& s) {
  if (s.pool == nullptr) return;
  gst_buffer_pool_set_active(s.pool, FALSE);
  gst_object_unref(s.pool);
  s.pool = nullptr;
}

bool MakePool(GstCadenzo* self, GstCaps* caps) {
  ElementState& s = *self->state;
  ReleasePool(s);
  s.pool = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(s.pool);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&s.outputInfo)), 2, 0);
  return gst_buffer_pool_set_config(s.pool, config) && gst_buffer_pool_set_active(s.pool, TRUE);
}

// The run's overrides: the element's rows from the frame the run starts at.
Overrides RunOverrides(const Overrides& all, int64_t first) {
  Overrides shifted;
  for (auto at = all.lower_bound(static_cast<int32_t>(std::min<int64_t>(first, INT32_MAX))); at != all.end(); ++at) {
    shifted[static_cast<int32_t>(at->first - first)] = at->second;
  }
  return shifted;
}

RunSettings SettingsNow(ElementState& s) {
  std::lock_guard lock(s.settingsMutex);
  return s.settings;
}

// Starts a run over frames of the header the caps and the gathered
// buffers' flags give.
GstFlowReturn StartRun(GstCadenzo* self) {
  ElementState& s = *self->state;
  std::vector<guint> flags;
  for (GstBuffer* buffer : s.gathered) flags.push_back(GST_BUFFER_FLAGS(buffer));
  const std::optional<Y4mHeader> header = HeaderOf(s.inputInfo, flags);
  if (!header) return GST_FLOW_NOT_NEGOTIATED;
  RunSettings settings = SettingsNow(s);
  std::string command;
  {
    std::lock_guard lock(s.settingsMutex);
    command = s.command;
  }
  settings.overrides = RunOverrides(s.overrides, s.framesBeforeRun);
  RunCalls calls;
  calls.frameOut = [self](std::span<const uint8_t> planes) { FrameOut(self, planes); };
  calls.frameDone = [self](const FrameRecord& record) { FrameDone(self, record); };
  s.header = *header;
  try {
    s.run = StartFilterRun(*header, settings, std::move(calls), command);
  } catch (const CommandError& error) {
    PostFailure(self, error.what());
    return GST_FLOW_ERROR;
  }
  GST_INFO_OBJECT(self, "filtering %dx%d at rate %d, %s", header->width, header->height, settings.rate,
                  s.run->InJob() ? "in a job process (this process's filter is taken)" : "in this process");
  std::lock_guard lock(s.mutex);
  s.runInJob = s.run->InJob();
  s.framesInRun = 0;
  s.times.clear();
  s.timesFirst = 0;
  return GST_FLOW_OK;
}

// Every frame the run holds is filtered and sent; then the run ends, and
// the next frame starts a new one. False when the run failed.
bool DrainRun(GstCadenzo* self) {
  ElementState& s = *self->state;
  if (!s.gathered.empty()) StartGathered(self);
  if (!s.run) return true;
  FinishFields(self);
  const std::string failure = s.run->Finish();
  s.run.reset();
  std::unique_lock lock(s.mutex);
  GstClockTime end = GST_CLOCK_TIME_NONE;
  if (!s.times.empty()) {
    const InputTime& last = s.times.back();
    if (GST_CLOCK_TIME_IS_VALID(last.pts) && GST_CLOCK_TIME_IS_VALID(last.duration)) end = last.pts + last.duration;
  }
  if (s.held != nullptr && !GST_CLOCK_TIME_IS_VALID(end)) end = GST_BUFFER_PTS(s.held);
  SendHeld(s, lock, end);
  ClearRunFrames(s);
  s.framesBeforeRun += s.framesInRun;
  s.framesInRun = 0;
  lock.unlock();
  if (!failure.empty()) {
    // Said once, where the run failed first.
    if (!s.failed) PostFailure(self, failure);
    return false;
  }
  return true;
}

void StopRun(GstCadenzo* self) {
  ElementState& s = *self->state;
  if (s.run) s.run->Stop();
}

// Hands one frame to the run, its time recorded for the frames it gives.
GstFlowReturn PushFrame(GstCadenzo* self, GstClockTime pts, GstClockTime duration,
                        const std::function<void(std::span<uint8_t>)>& fill) {
  ElementState& s = *self->state;
  {
    std::lock_guard lock(s.mutex);
    s.times.push_back({pts, duration});
    ++s.framesInRun;
  }
  const bool taken = s.run->Push(fill);
  std::lock_guard lock(s.mutex);
  if (s.flushing) return GST_FLOW_FLUSHING;
  if (!taken) {
    const std::string failure = s.run->Failure();
    if (!failure.empty() && !s.failed) PostFailure(self, failure);
    return GST_FLOW_ERROR;
  }
  return s.lastFlow;
}

GstClockTime FrameDuration(const ElementState& s) {
  if (GST_VIDEO_INFO_FPS_N(&s.inputInfo) <= 0) return GST_CLOCK_TIME_NONE;
  return gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&s.inputInfo), GST_VIDEO_INFO_FPS_N(&s.inputInfo));
}

#if defined(CADENZO_MEDIA)
// How many fields a picture repeats: flagged, or, in a stream of mixed
// interlace, a buffer that lasts three fields (as decoders give soft
// telecine's pictures).
int32_t RepeatedFields(const ElementState& s, GstBuffer* buffer) {
  if (GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_RFF)) return 1;
  if (GST_VIDEO_INFO_INTERLACE_MODE(&s.inputInfo) != GST_VIDEO_INTERLACE_MODE_MIXED) return 0;
  const GstClockTime frame = FrameDuration(s);
  const GstClockTime duration = GST_BUFFER_DURATION(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(frame) || !GST_CLOCK_TIME_IS_VALID(duration) || frame < 2) return 0;
  const GstClockTime field = frame / 2;
  const int64_t fields = static_cast<int64_t>((duration + field / 2) / field);
  return static_cast<int32_t>(std::clamp<int64_t>(fields - 2, 0, 4));
}

GstFlowReturn PushLaidOut(GstCadenzo* self, PictureFields::Frame& frame) {
  const GstClockTime pts = frame.pts >= 0 ? static_cast<GstClockTime>(frame.pts) : GST_CLOCK_TIME_NONE;
  const GstClockTime duration = frame.duration >= 0 ? static_cast<GstClockTime>(frame.duration) : GST_CLOCK_TIME_NONE;
  return PushFrame(self, pts, duration, [&](std::span<uint8_t> planes) {
    std::memcpy(planes.data(), frame.planes.data(), std::min(planes.size(), frame.planes.size()));
  });
}
#endif

// The frame left waiting for a field, before the run ends.
void FinishFields(GstCadenzo* self) {
#if defined(CADENZO_MEDIA)
  ElementState& s = *self->state;
  if (!s.fields) return;
  std::optional<PictureFields::Frame> last = s.fields->Finish();
  s.fields.reset();
  if (last && s.run) PushLaidOut(self, *last);
#else
  (void)self;
#endif
}

#if defined(CADENZO_MEDIA)
// A picture laid out as the fields it shows, and the frames they complete
// handed to the run.
GstFlowReturn PushAsFields(GstCadenzo* self, const GstVideoFrame& frame, GstBuffer* buffer, GstClockTime pts,
                           int32_t repeats) {
  ElementState& s = *self->state;
  std::vector<uint8_t> planes(PlaneLayoutOf(s.header).frameBytes);
  PackPlanes(frame, planes);
  const GstClockTime frameTime = FrameDuration(s);
  const int64_t field = GST_CLOCK_TIME_IS_VALID(frameTime) ? static_cast<int64_t>(frameTime / 2) : -1;
  // Fields alternate as they are shown: a picture that says nothing of
  // its order (a progressive one) starts with the parity that comes next.
  const bool topFirst = GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED)
                            ? GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_TFF)
                            : s.nextFieldTop;
  s.nextFieldTop = repeats % 2 == 1 ? !topFirst : topFirst;
  std::vector<PictureFields::Frame> made = s.fields->Push(
      std::move(planes), GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<int64_t>(pts) : -1, field, topFirst, repeats);
  GstFlowReturn flow = GST_FLOW_OK;
  for (size_t n = 0; n < made.size() && flow == GST_FLOW_OK; ++n) flow = PushLaidOut(self, made[n]);
  return flow;
}
#endif

// Hands a picture to the run: as it is, or, from the first that repeats a
// field on, laid out as fields.
GstFlowReturn PushPicture(GstCadenzo* self, const GstVideoFrame& frame, GstBuffer* buffer, GstClockTime pts,
                          GstClockTime duration) {
#if defined(CADENZO_MEDIA)
  ElementState& s = *self->state;
  const int32_t repeats = RepeatedFields(s, buffer);
  if (repeats > 0 && !s.fields) {
    s.fields.emplace(s.header, s.header.interlace != Interlace::BOTTOM_FIRST);
    s.nextFieldTop = s.header.interlace != Interlace::BOTTOM_FIRST;
  }
  if (s.fields) return PushAsFields(self, frame, buffer, pts, repeats);
#else
  (void)buffer;
#endif
  return PushFrame(self, pts, duration, [&](std::span<uint8_t> planes) { PackPlanes(frame, planes); });
}

// Hands a buffer to the run (and lets it go).
GstFlowReturn ChainFrame(GstCadenzo* self, GstBuffer* buffer) {
  ElementState& s = *self->state;
  GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) pts = GST_BUFFER_DTS(buffer);
  GstClockTime duration = GST_BUFFER_DURATION(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(duration)) duration = FrameDuration(s);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &s.inputInfo, buffer, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("a buffer does not hold a frame of the caps' format"), (nullptr));
    return GST_FLOW_ERROR;
  }
  const GstFlowReturn flow = PushPicture(self, frame, buffer, pts, duration);
  gst_video_frame_unmap(&frame);
  gst_buffer_unref(buffer);
  return flow;
}

// The buffers whose flags give the field order: the stream's first
// ORDER_PICTURES where interlaced caps leave the order to be measured (the
// clip's start holds as many frames then), else the first alone.
size_t BuffersForOrder(ElementState& s) {
  std::lock_guard lock(s.settingsMutex);
  const bool interlaced = GST_VIDEO_INFO_INTERLACE_MODE(&s.inputInfo) != GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
  return interlaced && s.settings.fieldOrder == OrderChoice::AUTO ? ORDER_PICTURES : 1;
}

// The run started from the buffers gathered, and each handed to it.
GstFlowReturn StartGathered(GstCadenzo* self) {
  ElementState& s = *self->state;
  GstFlowReturn flow = StartRun(self);
  std::vector<GstBuffer*> gathered;
  gathered.swap(s.gathered);
  for (GstBuffer* buffer : gathered) {
    if (flow == GST_FLOW_OK) {
      flow = ChainFrame(self, buffer);
    } else {
      gst_buffer_unref(buffer);
    }
  }
  return flow;
}

// What the run will refuse, refused at the stream's first buffer, before
// those that give the order are gathered.
bool SettingsTaken(GstCadenzo* self) {
  ElementState& s = *self->state;
  try {
    CheckRunSettings(*HeaderOf(s.inputInfo), SettingsNow(s));
  } catch (const CommandError& error) {
    PostFailure(self, error.what());
    return false;
  }
  return true;
}

// Before a run: the buffer held with those before it until they are
// enough to give the field order, then the run started with them.
GstFlowReturn Gather(GstCadenzo* self, GstBuffer* buffer) {
  ElementState& s = *self->state;
  if (s.gathered.empty() && !SettingsTaken(self)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  if (s.gathered.size() + 1 >= BuffersForOrder(s)) {
    s.gathered.push_back(buffer);
    return StartGathered(self);
  }
  // A copy of its own, so that upstream's pool has its buffer back.
  GstBuffer* copy = gst_buffer_copy_deep(buffer);
  gst_buffer_unref(buffer);
  if (copy == nullptr) return GST_FLOW_ERROR;
  s.gathered.push_back(copy);
  return GST_FLOW_OK;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  GstCadenzo* self = GST_CADENZO(parent);
  ElementState& s = *self->state;
  if (!s.haveCaps) {
    gst_buffer_unref(buffer);
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (s.failed) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  return s.run ? ChainFrame(self, buffer) : Gather(self, buffer);
}

bool SetCaps(GstCadenzo* self, GstCaps* caps) {
  ElementState& s = *self->state;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps) || !HeaderOf(info)) {
    GST_WARNING_OBJECT(self, "caps not taken: %" GST_PTR_FORMAT, caps);
    return false;
  }
  // The same caps again (a decoder may send them unchanged) change nothing:
  // the pool the run's frames come from stays as it is.
  if (s.haveCaps && s.pool != nullptr && s.inputCaps != nullptr && gst_caps_is_equal(s.inputCaps, caps)) return true;
  if (s.run || !s.gathered.empty()) DrainRun(self);
  int32_t rate;
  {
    std::lock_guard lock(s.settingsMutex);
    rate = s.settings.variableRate ? 0 : s.settings.rate;
  }
  GstCaps* output = OutputCaps(caps, rate);
  GstVideoInfo outputInfo;
  if (!gst_video_info_from_caps(&outputInfo, output)) {
    gst_caps_unref(output);
    return false;
  }
  {
    // A latency query may read the caps' facts from another thread.
    std::lock_guard lock(s.mutex);
    s.inputInfo = info;
    s.outputInfo = outputInfo;
    gst_caps_replace(&s.inputCaps, caps);
    s.haveCaps = true;
  }
  if (!MakePool(self, output)) {
    gst_caps_unref(output);
    return false;
  }
  std::unique_lock lock(s.mutex);
  Enqueue(s, lock, {nullptr, gst_event_new_caps(output)});
  gst_caps_unref(output);
  return true;
}

gboolean FlushStart(GstCadenzo* self, GstEvent* event) {
  ElementState& s = *self->state;
  {
    std::lock_guard lock(s.mutex);
    s.flushing = true;
    ClearOutgoing(s);
    s.changed.notify_all();
  }
  const gboolean sent = gst_pad_push_event(self->srcpad, event);
  StopRun(self);
  gst_pad_pause_task(self->srcpad);
  return sent;
}

// The frames held by the flushed run are gone with it; the next frame
// starts the cadence afresh.
gboolean FlushStop(GstCadenzo* self, GstEvent* event) {
  ElementState& s = *self->state;
  s.run.reset();
  ReleaseGathered(s);
#if defined(CADENZO_MEDIA)
  s.fields.reset();
#endif
  {
    std::lock_guard lock(s.mutex);
    ClearRunFrames(s);
    ClearOutgoing(s);
    s.framesBeforeRun += s.framesInRun;
    s.framesInRun = 0;
    s.flushing = false;
    s.lastFlow = GST_FLOW_OK;
  }
  const gboolean sent = gst_pad_push_event(self->srcpad, event);
  StartTask(self);
  return sent;
}

// A serialized event goes downstream after the frames sent before it; at
// the end of the stream the statistics are put in place.
gboolean QueueEvent(GstCadenzo* self, GstEvent* event) {
  ElementState& s = *self->state;
  std::unique_lock lock(s.mutex);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
    try {
      CommitStats(s);
    } catch (const CommandError& error) {
      PostFailure(self, error.what());
    }
    DropStats(s);
  }
  if (s.flushing) {
    gst_event_unref(event);
    return FALSE;
  }
  Enqueue(s, lock, {nullptr, event});
  return TRUE;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstCadenzo* self = GST_CADENZO(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      const bool taken = SetCaps(self, caps);
      gst_event_unref(event);
      return taken;
    }
    case GST_EVENT_FLUSH_START: return FlushStart(self, event);
    case GST_EVENT_FLUSH_STOP: return FlushStop(self, event);
    case GST_EVENT_SEGMENT:
    case GST_EVENT_EOS:
    case GST_EVENT_SEGMENT_DONE:
      // The frames held belong to the segment that ends: they are filtered
      // and sent before it ends, and the next segment starts the cadence
      // afresh.
      DrainRun(self);
      [[fallthrough]];
    default:
      // (GST_EVENT_IS_SERIALIZED mixes two enumerations, which C++20 deprecates.)
      if ((static_cast<int>(GST_EVENT_TYPE(event)) & GST_EVENT_TYPE_SERIALIZED) != 0) return QueueEvent(self, event);
      return gst_pad_event_default(pad, parent, event);
  }
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_QOS) {
    // A frame dropped upstream would break the cadence: QoS stops here.
    gst_event_unref(event);
    return TRUE;
  }
  return gst_pad_event_default(pad, parent, event);
}

// Frames the element holds before the first one it can give: the clip's
// first frames measured for the field order and the threshold, or the
// frames the save decisions look ahead, and the one kept frame waiting for
// the next one's time.
int32_t FramesHeld(const RunSettings& settings) {
  const bool measuresStart = !settings.threshold || settings.fieldOrder == OrderChoice::AUTO;
  const int32_t ahead = LastFrameNeeded(0, settings.rate, settings.cadence) + 1;
  return std::max(measuresStart ? PREFLIGHT_FRAMES + 1 : 0, ahead) + 1;
}

// A job's output waits in its standard output's buffer until that fills.
constexpr size_t kJobOutputBuffer = size_t{1} << 20;

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstCadenzo* self = GST_CADENZO(parent);
  ElementState& s = *self->state;
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    if (!gst_pad_peer_query(self->sinkpad, query)) return FALSE;
    gboolean live = FALSE;
    GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
    gst_query_parse_latency(query, &live, &min, &max);
    int32_t frames;
    {
      std::lock_guard lock(s.settingsMutex);
      frames = FramesHeld(s.settings);
    }
    bool haveCaps, runInJob;
    gsize frameSize;
    int fpsN, fpsD;
    {
      // The streaming thread sets these with new caps and a new run.
      std::lock_guard lock(s.mutex);
      haveCaps = s.haveCaps;
      runInJob = s.runInJob;
      frameSize = GST_VIDEO_INFO_SIZE(&s.inputInfo);
      fpsN = GST_VIDEO_INFO_FPS_N(&s.inputInfo);
      fpsD = GST_VIDEO_INFO_FPS_D(&s.inputInfo);
    }
    if (haveCaps && runInJob && frameSize > 0) frames += static_cast<int32_t>(kJobOutputBuffer / frameSize);
    const GstClockTime ours =
        haveCaps && fpsN > 0 ? gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(frames) * fpsD, fpsN) : 0;
    GST_DEBUG_OBJECT(self, "latency: %d frames, %" GST_TIME_FORMAT, frames, GST_TIME_ARGS(ours));
    min += ours;
    if (GST_CLOCK_TIME_IS_VALID(max)) max += ours;
    gst_query_set_latency(query, live, min, max);
    return TRUE;
  }
  return gst_pad_query_default(pad, parent, query);
}

// The source pad's task: sends what waits, in order.
void PushOutgoing(gpointer data) {
  GstCadenzo* self = GST_CADENZO(data);
  ElementState& s = *self->state;
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.flushing || !s.outgoing.empty(); });
  if (s.flushing) {
    lock.unlock();
    gst_pad_pause_task(self->srcpad);
    return;
  }
  Outgoing item = s.outgoing.front();
  s.outgoing.pop_front();
  if (item.buffer != nullptr) --s.outgoingBuffers;
  s.changed.notify_all();
  lock.unlock();
  if (item.buffer != nullptr) {
    const GstFlowReturn flow = gst_pad_push(self->srcpad, item.buffer);
    lock.lock();
    if (flow != GST_FLOW_OK && s.lastFlow == GST_FLOW_OK) s.lastFlow = flow;
    lock.unlock();
    if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
      GST_ELEMENT_FLOW_ERROR(self, flow);
    }
  } else {
    const bool eos = GST_EVENT_TYPE(item.event) == GST_EVENT_EOS;
    gst_pad_push_event(self->srcpad, item.event);
    if (eos) {
      lock.lock();
      if (s.lastFlow == GST_FLOW_OK) s.lastFlow = GST_FLOW_EOS;
    }
  }
}

void ReadSettings(GstCadenzo* self) {
  ElementState& s = *self->state;
  std::string overridesPath, statsPath;
  {
    std::lock_guard lock(s.settingsMutex);
    overridesPath = s.overridesPath;
    statsPath = s.statsPath;
  }
  s.overrides.clear();
  if (!overridesPath.empty()) s.overrides = ReadOverrides(overridesPath);
  if (!statsPath.empty()) {
    s.statsFile = std::make_unique<OutputFile>(statsPath);
    s.stats = std::make_unique<StatsWriter>(s.statsFile->Stream(), StatsFormatOf(statsPath), s.statsFile->Name());
  }
}

// Ready to stream: the overrides read, the statistics file opened and the
// source pad's task started. False when a file cannot be used.
bool StartStreaming(GstCadenzo* self) {
  ElementState& s = *self->state;
  s.failed = false;
  s.framesBeforeRun = 0;
  s.framesInRun = 0;
  try {
    ReadSettings(self);
  } catch (const CommandError& error) {
    PostFailure(self, error.what());
    return false;
  }
  {
    std::lock_guard lock(s.mutex);
    s.flushing = false;
    s.lastFlow = GST_FLOW_OK;
  }
  StartTask(self);
  return true;
}

// Unblocks the streaming threads: the filter's wait and the task's.
void InterruptStreaming(GstCadenzo* self) {
  ElementState& s = *self->state;
  {
    std::lock_guard lock(s.mutex);
    s.flushing = true;
    s.changed.notify_all();
  }
  StopRun(self);
}

// Once the pads are inactive: the run and everything it held let go.
void EndStreaming(GstCadenzo* self) {
  ElementState& s = *self->state;
  gst_pad_stop_task(self->srcpad);
  GST_PAD_STREAM_LOCK(self->sinkpad);
  s.run.reset();
  ReleaseGathered(s);
#if defined(CADENZO_MEDIA)
  s.fields.reset();
#endif
  GST_PAD_STREAM_UNLOCK(self->sinkpad);
  std::lock_guard lock(s.mutex);
  ClearRunFrames(s);
  ClearOutgoing(s);
  // Statistics of a run stopped before its end hold the frames done; a
  // failed run leaves none.
  if (!s.failed) {
    try {
      CommitStats(s);
    } catch (const CommandError& error) {
      GST_WARNING_OBJECT(self, "%s", error.what());
    }
  }
  DropStats(s);
  s.haveCaps = false;
  gst_caps_replace(&s.inputCaps, nullptr);
  ReleasePool(s);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstCadenzo* self = GST_CADENZO(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !StartStreaming(self)) return GST_STATE_CHANGE_FAILURE;
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) InterruptStreaming(self);
  const GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_cadenzo_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) EndStreaming(self);
  return result;
}

std::optional<int32_t> OptionalInt(const GValue* value) {
  const int v = g_value_get_int(value);
  return v < 0 ? std::nullopt : std::optional<int32_t>(v);
}

std::string StringOf(const GValue* value) {
  const char* text = g_value_get_string(value);
  return text != nullptr ? text : "";
}

void SetString(GValue* value, const std::string& text) {
  g_value_set_string(value, text.empty() ? nullptr : text.c_str());
}

constexpr GParamFlags kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);

// A property: how it is described, and how it sets and reads the
// settings (under `settingsMutex`).
struct Property {
  GParamSpec* (*paramSpec)();
  void (*set)(ElementState& s, const GValue* value);
  void (*get)(const ElementState& s, GValue* value);
};

// The element's properties; a property's id is its place here, from 1.
const Property kProperties[] = {
    {[] {
       return g_param_spec_enum("rate", "Rate", "Output frames of every 30 input frames, or vfr", RateType(), 24,
                                kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) {
       s.settings.variableRate = g_value_get_enum(v) == 0;
       s.settings.rate = s.settings.variableRate ? 24 : g_value_get_enum(v);
     },
     [](const ElementState& s, GValue* v) { g_value_set_enum(v, s.settings.variableRate ? 0 : s.settings.rate); }},
    {[] {
       return g_param_spec_enum("interlaced", "Interlaced",
                                "At rate=vfr, interlaced video's frames a second: 60 a frame for every field, 30 a "
                                "frame for every frame",
                                InterlacedType(), 60, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.interlaced = g_value_get_enum(v); },
     [](const ElementState& s, GValue* v) { g_value_set_enum(v, s.settings.interlaced); }},
    {[] {
       return g_param_spec_enum("cadence", "Cadence", "Who decides what is kept and how it is rebuilt", CadenceType(),
                                static_cast<gint>(CadenceMode::TRACK), kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.cadence = static_cast<CadenceMode>(g_value_get_enum(v)); },
     [](const ElementState& s, GValue* v) { g_value_set_enum(v, static_cast<gint>(s.settings.cadence)); }},
    {[] {
       return g_param_spec_enum("field-order", "Field order", "The field order filtered with", FieldOrderType(),
                                static_cast<gint>(OrderChoice::AUTO), kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.fieldOrder = static_cast<OrderChoice>(g_value_get_enum(v)); },
     [](const ElementState& s, GValue* v) { g_value_set_enum(v, static_cast<gint>(s.settings.fieldOrder)); }},
    {[] {
       return g_param_spec_int("threshold", "Threshold",
                               "Motion threshold: a sample moves when it changes by more than 4 x (N + 32) on the "
                               "filter's scale; -1 chooses it from the frame size and the first frames",
                               -1, THRESHOLD_MAX, -1, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.threshold = OptionalInt(v); },
     [](const ElementState& s, GValue* v) { g_value_set_int(v, s.settings.threshold.value_or(-1)); }},
    {[] {
       return g_param_spec_int("range", "Range",
                               "Border left out of the measure, in pixels on every side; -1: the filter's default "
                               "(16)",
                               -1, RANGE_MAX, -1, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.range = OptionalInt(v); },
     [](const ElementState& s, GValue* v) { g_value_set_int(v, s.settings.range.value_or(-1)); }},
    {[] {
       return g_param_spec_boolean("stripe-doubling", "Stripe doubling", "Rebuild striped parts by doubling lines",
                                   FALSE, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.stripeDoubling = g_value_get_boolean(v); },
     [](const ElementState& s, GValue* v) { g_value_set_boolean(v, s.settings.stripeDoubling); }},
    {[] {
       return g_param_spec_boolean("dot-deinterlace", "Dot deinterlace",
                                   "Remove combing dot by dot (takes precedence over stripe-doubling)", FALSE,
                                   kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.dotDeinterlace = g_value_get_boolean(v); },
     [](const ElementState& s, GValue* v) { g_value_set_boolean(v, s.settings.dotDeinterlace); }},
    {[] {
       return g_param_spec_boolean("invert-stripe", "Invert stripe",
                                   "Swap the striped and whole verdicts when rebuilding", FALSE, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.settings.invertStripe = g_value_get_boolean(v); },
     [](const ElementState& s, GValue* v) { g_value_set_boolean(v, s.settings.invertStripe); }},
    {[] {
       return g_param_spec_string("overrides", "Overrides",
                                  "A statistics file read back: each row's used and output force the frame's verdict "
                                  "and whether it is kept (frames counted from the element's first)",
                                  nullptr, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.overridesPath = StringOf(v); },
     [](const ElementState& s, GValue* v) { SetString(v, s.overridesPath); }},
    {[] {
       return g_param_spec_string("stats", "Statistics",
                                  "One row per input frame, CSV or JSON by the extension; put in place at the end of "
                                  "the stream",
                                  nullptr, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.statsPath = StringOf(v); },
     [](const ElementState& s, GValue* v) { SetString(v, s.statsPath); }},
    {[] {
       return g_param_spec_string("command", "Command",
                                  "The cadenzo command a second element in this process filters in (default: "
                                  "CADENZO_COMMAND, else beside the plug-in, else where it is installed)",
                                  nullptr, kPropertyFlags);
     },
     [](ElementState& s, const GValue* v) { s.command = StringOf(v); },
     [](const ElementState& s, GValue* v) { SetString(v, s.command); }},
};

// Uses the property `id` names under the settings' lock; warns of an id
// that is not the element's.
template <typename Use>
void WithProperty(GObject* object, guint id, GParamSpec* paramSpec, Use use) {
  if (id < 1 || id > std::size(kProperties)) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, paramSpec);
    return;
  }
  ElementState& s = *GST_CADENZO(object)->state;
  std::lock_guard lock(s.settingsMutex);
  use(s, kProperties[id - 1]);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* paramSpec) {
  WithProperty(object, id, paramSpec, [&](ElementState& s, const Property& property) { property.set(s, value); });
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* paramSpec) {
  WithProperty(object, id, paramSpec, [&](ElementState& s, const Property& property) { property.get(s, value); });
}

void Finalize(GObject* object) {
  GstCadenzo* self = GST_CADENZO(object);
  delete self->state;
  G_OBJECT_CLASS(gst_cadenzo_parent_class)->finalize(object);
}

void StartTask(GstCadenzo* self) { gst_pad_start_task(self->srcpad, PushOutgoing, self, nullptr); }

}  // namespace

static void gst_cadenzo_class_init(GstCadenzoClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;
  element->change_state = ChangeState;
  for (guint id = 1; id <= std::size(kProperties); ++id) {
    g_object_class_install_property(object, id, kProperties[id - 1].paramSpec());
  }
  gst_element_class_add_static_pad_template(element, &sinkTemplate);
  gst_element_class_add_static_pad_template(element, &srcTemplate);
  gst_element_class_set_static_metadata(
      element, "Cadenzo inverse telecine", "Filter/Effect/Video/Deinterlace",
      "Finds the frames 3:2 pulldown made of two film frames, weaves whole frames from the fields that belong "
      "together, and drops the redundant frame of every five, keeping the input's timestamps",
      "The Cadenzo developers");
  GST_DEBUG_CATEGORY_INIT(cadenzo_debug, "cadenzo", 0, "Cadenzo inverse telecine");
}

static void gst_cadenzo_init(GstCadenzo* self) {
  self->state = new ElementState();
  self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
  gst_pad_set_chain_function(self->sinkpad, Chain);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  GST_PAD_SET_ACCEPT_TEMPLATE(self->sinkpad);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
  gst_pad_set_event_function(self->srcpad, SrcEvent);
  gst_pad_set_query_function(self->srcpad, SrcQuery);
  gst_pad_use_fixed_caps(self->srcpad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

gboolean gst_cadenzo_register(GstPlugin* plugin) {
  return gst_element_register(plugin, "cadenzo", GST_RANK_NONE, GST_TYPE_CADENZO);
}
