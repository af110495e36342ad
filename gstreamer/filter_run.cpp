/*
 * Runs the filter on a thread inside the caller's process, turning the filter's reads into the
 * caller's pushes. StartFilterRun checks the settings and then claims a process-wide flag: the
 * holder gets an InProcessRun, and a run that finds it taken goes to StartJobRun. Push passes a
 * frame through HandedFrames, where the filter's thread waits for it, and kept frames leave
 * through GivenBack. Finish and Stop both end the input and join the thread, but the flag stays
 * held until the run is destroyed.
 */
#include "gstreamer/filter_run.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "command/checks/border_check.h"
#include "command/checks/tier_cap.h"
#include "command/errors/command_error.h"
#include "command/options.h"
#include "command/pipeline/clip_start.h"
#include "command/run_plan.h"
#include "command/video/video_stream.h"
#include "gstreamer/job_run.h"

namespace {

// Whether a run in this process holds the filter.
std::mutex filterHeldMutex;
bool filterHeld = false;

// Tests and sets under one lock, so of two runs starting together just one gets true. Each true
// needs one GiveBackFilter.
bool TakeFilter() {
  std::lock_guard lock(filterHeldMutex);
  if (filterHeld) return false;
  filterHeld = true;
  return true;
}

void GiveBackFilter() {
  std::lock_guard lock(filterHeldMutex);
  filterHeld = false;
}

// The frames handed in, as a source: each read waits for the caller's next
// frame, which is written straight into the reader's buffer.
class HandedFrames final : public VideoSource {
 public:
  explicit HandedFrames(const Y4mHeader& header)
      : header_(header), layout_(PlaneLayoutOf(header)), name_("the pipeline's video") {}
  const Y4mHeader& Header() const override { return header_; }
  const PlaneLayout& Layout() const override { return layout_; }
  const std::string& Name() const override { return name_; }
  std::optional<int64_t> FrameCountBound() const override { return std::nullopt; }
  int64_t FramesRead() const override { return framesRead_; }

  // Lends the reader's buffer to Give and sleeps until it is filled or the input ends. Nothing is
  // queued here, so the span need stay valid only until this returns.
  bool ReadFrame(std::span<uint8_t> frame) override {
    std::unique_lock lock(mutex_);
    if (ended_) return false;
    target_ = frame;
    wanted_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !wanted_ || ended_; });
    // Still wanted means the input ended with nothing written. A frame given just before End has
    // already cleared wanted_, so it is counted and returned, and the next read gets the false.
    if (wanted_) {
      wanted_ = false;
      return false;
    }
    ++framesRead_;
    return true;
  }

  // The caller's side: waits for a read; false once the frames have ended.
  bool Give(const std::function<void(std::span<uint8_t>)>& fill) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return wanted_ || ended_; });
    if (ended_) return false;
    // Filled under the lock, so End cannot release the reader with a half-written buffer. For the
    // same reason fill must not call Push, Finish or Stop on this run: they need this lock.
    fill(target_);
    wanted_ = false;
    changed_.notify_all();
    return true;
  }

  // Wakes whichever side is waiting, a read or a Give, and both then return false. The end is
  // final, as ended_ is not cleared again.
  void End() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

 private:
  Y4mHeader header_;
  PlaneLayout layout_;
  std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::span<uint8_t> target_;
  bool wanted_ = false;
  bool ended_ = false;
  int64_t framesRead_ = 0;
};

// The kept frames, to the caller.
class GivenBack final : public VideoSink {
 public:
  GivenBack(const RunCalls& calls, const std::atomic<bool>& stopped) : calls_(calls), stopped_(stopped) {}
  void Begin(const Y4mHeader&, Fraction) override {}
  void WriteFrame(std::span<const uint8_t> frame) override {
    // After a stop the frame is dropped but still counted, so the count is of frames the filter
    // wrote, not of those the caller received.
    if (!stopped_) calls_.frameOut(frame);
    ++framesWritten_;
  }
  int64_t FramesWritten() const override { return framesWritten_; }

 private:
  const RunCalls& calls_;
  const std::atomic<bool>& stopped_;
  int64_t framesWritten_ = 0;
};

// The command's options for the run's settings: one pipeline, frames
// taken by the caller.
CommandOptions OptionsOf(const RunSettings& run) {
  CommandOptions options;
  options.filter.rate = run.rate;
  options.filter.variableRate = run.variableRate;
  if (run.variableRate) options.filter.interlaced = run.interlaced;
  options.filter.cadence = run.cadence;
  options.filter.invertStripe = run.invertStripe;
  options.filter.threshold = run.threshold;
  options.filter.range = run.range;
  options.filter.stripeDoubling = run.stripeDoubling;
  options.filter.dotDeinterlace = run.dotDeinterlace;
  options.fieldOrder = run.fieldOrder == OrderChoice::AUTO        ? FieldOrderChoice::AUTO
                       : run.fieldOrder == OrderChoice::TOP_FIRST ? FieldOrderChoice::TOP_FIRST
                                                                  : FieldOrderChoice::BOTTOM_FIRST;
  options.jobs = 1;
  return options;
}

// The thread uses the other members, and sink_ refers to calls_ and stopped_, so it starts in the
// constructor's body, once they are all built, and is joined before they are destroyed.
class InProcessRun final : public FilterRun {
 public:
  InProcessRun(const Y4mHeader& header, const RunSettings& settings, RunCalls calls)
      : settings_(settings), calls_(std::move(calls)), source_(header), sink_(calls_, stopped_) {
    thread_ = std::thread([this] { Run(); });
  }
  ~InProcessRun() override {
    // Joined before the flag goes back; otherwise the next holder could enter the filter while
    // this thread was still in it.
    Stop();
    GiveBackFilter();
  }

  bool Push(const std::function<void(std::span<uint8_t>)>& fill) override { return source_.Give(fill); }
  // Ending the input lets the filter run out by itself, so the frames it holds are still given
  // back before the join returns. A second call finds nothing to join and just returns the
  // failure.
  std::string Finish() override {
    source_.End();
    if (thread_.joinable()) thread_.join();
    return Failure();
  }
  void Stop() override {
    // Set before the input ends, so that what the filter puts out while it winds down is dropped.
    // The join still waits for the filter to return.
    stopped_ = true;
    source_.End();
    if (thread_.joinable()) thread_.join();
  }
  std::string Failure() const override {
    std::lock_guard lock(failureMutex_);
    return failure_;
  }
  bool InJob() const override { return false; }

 private:
  void Run() {
    const std::string failure = FailureOf([this] { Filter(); });
    {
      std::lock_guard lock(failureMutex_);
      failure_ = failure;
    }
    // Without this, a Push after a failure would wait for a read that never comes. The failure is
    // stored first, so a caller whose Push returns false for it can read the reason at once.
    source_.End();
  }

  void Filter() {
    // The run planned as the command plans it, from the settings and what
    // the stream's caps say; the clip's first frames then choose what was
    // left to them, and are filtered like the others.
    const Y4mHeader& header = source_.Header();
    InputLook look;
    look.frameBytes = source_.Layout().frameBytes;
    look.interlace = header.interlace;
    look.outputTaken = true;
    const RunPlan plan = PlanRun(OptionsOf(settings_), look);
    FilterSettings settings = plan.settings;
    VideoSource* frames = &source_;
    std::optional<ReplayedSource> replayed;
    if (plan.measureOrder || plan.measureThreshold) {
      // Measuring uses up frames that the source cannot give twice, so they are kept with their
      // times and replayed ahead of the rest. The field order is taken from the result even when
      // only the threshold was to be measured; a threshold already settled is left alone.
      ClipStart clipStart(source_, settings, plan.measureThreshold, plan.measureOrder, plan.headerGivesOrder);
      settings.topFieldFirst = clipStart.Result().topFieldFirst;
      if (plan.measureThreshold) settings.threshold = clipStart.Result().threshold;
      replayed.emplace(source_, std::move(clipStart.Frames()), std::move(clipStart.Times()));
      frames = &*replayed;
    }
    // Points into the run's own copy of the settings, which outlives the filter's thread.
    if (!settings_.overrides.empty()) settings.overrides = &settings_.overrides;
    StreamObserver observer;
    observer.frameDone = [&](const FrameRecord& record) {
      if (!stopped_) calls_.frameDone(record);
    };
    FilterStream(*frames, sink_, settings, observer);
  }

  const RunSettings settings_;
  const RunCalls calls_;
  std::atomic<bool> stopped_{false};
  HandedFrames source_;
  GivenBack sink_;
  mutable std::mutex failureMutex_;
  std::string failure_;
  std::thread thread_;
};

bool IsProgram(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string FindCommand(const std::string& given) {
  if (!given.empty()) return given;
  // An empty variable counts as unset. A path given or named here is returned untested; only the
  // folders tried below are checked for a program.
  if (const char* variable = std::getenv("CADENZO_COMMAND"); variable != nullptr && *variable != '\0') return variable;
  Dl_info info{};
  // The address of this very function leads to the file it was loaded from. For /a/b/x.so the
  // candidates are /a/b/cadenzo, then /a/cadenzo.
  if (dladdr(reinterpret_cast<void*>(&FindCommand), &info) != 0 && info.dli_fname != nullptr) {
    const std::string folder = FolderOf(info.dli_fname);
    for (const std::string& candidate : {folder + "/cadenzo", FolderOf(folder) + "/cadenzo"}) {
      if (IsProgram(candidate)) return candidate;
    }
  }
  return CADENZO_INSTALLED_COMMAND;
}

void CheckRunSettings(const Y4mHeader& header, const RunSettings& settings) {
  CheckBorder(settings.range, header.width, header.height, true, stderr);
  if (settings.variableRate && settings.cadence == CadenceMode::FILTER) {
    throw UsageError("rate=vfr follows the tracked cadence; it does not go with cadence=filter");
  }
}

std::unique_ptr<FilterRun> StartFilterRun(const Y4mHeader& header, const RunSettings& settings, RunCalls calls,
                                          const std::string& command) {
  // Checked before the filter is claimed, so refused settings leave nothing to give back.
  CheckRunSettings(header, settings);
  if (!TakeFilter()) return StartJobRun(header, settings, std::move(calls), FindCommand(command));
  try {
    CapTierFromEnvironment();
    return std::make_unique<InProcessRun>(header, settings, std::move(calls));
  } catch (...) {
    // A run whose constructor threw gets no destructor call, so the claim is returned here; a run
    // that was built returns it itself.
    GiveBackFilter();
    throw;
  }
}
