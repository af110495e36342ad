#include "command/jobs/job_worker.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "command/cadence/overrides.h"
#include "command/checks/tier_cap.h"
#include "command/errors/command_error.h"
#include "command/jobs/job_process.h"
#include "command/jobs/job_records.h"
#include "command/jobs/job_settings.h"
#include "command/jobs/segment.h"
#include "command/pipeline/stream_buffers.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"
#include "editor/guarded_memory.h"

namespace {

// Frames a job reads ahead of its filter: at 24 the first save question of
// each group takes the next group's five frames at once, and with four
// waiting the filter seldom waits for the widening (with two it did: a
// parallel run at 1920x1080 took a sixth longer, at 720x480 a tenth).
constexpr int32_t kJobInputQueueFrames = 4;

// A stream that closes when it goes.
struct StreamHandle {
  std::FILE* stream = nullptr;
  ~StreamHandle() {
    if (stream != nullptr) std::fclose(stream);
  }
};

[[noreturn]] void OutputFailed() {
  throw IoError(std::string("cannot write a stretch's output: ") + std::strerror(errno));
}

// The stretch's output: a file of its own, header first, or its place in
// the output the jobs share, opened afresh for a file position of the
// job's own.
std::FILE* OpenStretchOutput(int output, int64_t offset) {
  if (offset < 0) lseek(output, 0, SEEK_SET);
  std::FILE* out = offset < 0 ? fdopen(dup(output), "wb")
                              : std::fopen(("/proc/self/fd/" + std::to_string(output)).c_str(), "r+b");
  if (out == nullptr) OutputFailed();
  if (offset >= 0 && fseeko(out, static_cast<off_t>(offset), SEEK_SET) != 0) {
    std::fclose(out);
    OutputFailed();
  }
  static char outBuffer[1 << 20];
  std::setvbuf(out, outBuffer, _IOFBF, sizeof outBuffer);
  return out;
}

// How often a job says how far it is: a few times a second, as the
// progress line is drawn.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// Filters one stretch from `source` into `output` and puts its records and
// phases into `records`; says its frames done on `channel` as it goes.
void FilterStretch(const FilterSettings& settings, const JobSettings& job, const StretchRequest& request,
                   VideoSource& source, int output, int records, int channel) {
  Segment segment;
  segment.first = request.first;
  segment.end = request.first + request.frames;
  if (request.inputFirst >= 0) segment.inputFirst = request.inputFirst;
  segment.maxFrames = job.maxFrames;
  segment.writeHeader = request.outputOffset < 0;
  segment.inputQueueFrames = kJobInputQueueFrames;
  std::FILE* out = OpenStretchOutput(output, request.outputOffset);
  JobResult result;
  CadencePhases phases = PhasesOf(segment);
  try {
    Y4mWriter writer(out, "a stretch's output");
    std::chrono::steady_clock::time_point said{};
    FilterSegment(settings, segment, source, writer, phases, [&](const FrameRecord& record) {
      result.records.push_back(record);
      const auto now = std::chrono::steady_clock::now();
      if (now - said < kProgressEvery) return;
      said = now;
      SendStretchProgress(channel, static_cast<int32_t>(result.records.size()));
    });
  } catch (...) {
    std::fclose(out);
    throw;
  }
  const off_t written = ftello(out);
  if (std::fclose(out) != 0) OutputFailed();
  // An output file of the stretch's own may have served one before: it ends
  // where this one's frames do.
  if (request.outputOffset < 0 && ftruncate(output, written) != 0) OutputFailed();
  result.phases = phases.Phases();
  WriteJobResult(records, result);
}

// One stretch: its input is the file handed over (its frames only), or INPUT.
void RunStretch(const FilterSettings& settings, const JobSettings& job, const StretchRequest& request, int input,
                int output, int records, int channel, const JobInputOpener& openInput) {
  const auto filter = [&](VideoSource& source) {
    FilterStretch(settings, job, request, source, output, records, channel);
  };
  if (input < 0) {
    openInput(job.input, filter);
    return;
  }
  lseek(input, 0, SEEK_SET);
  StreamHandle handed{fdopen(dup(input), "rb")};
  if (handed.stream == nullptr) throw IoError(std::string("cannot read a stretch's input: ") + std::strerror(errno));
  Y4mReader reader(handed.stream, "standard input");
  filter(reader);
}

// A job told the size of the clip's frames makes frame buffers while the
// run measures the clip's first frames, until its settings come; false
// when none come.
bool AwaitSettings(int channel, JobSettings& job) {
  JobFrames frames;
  std::atomic<bool> settled{false};
  std::thread preparing;
  if (ReceiveJobFrames(channel, frames)) {
    preparing = std::thread([&] {
      try {
        PrepareStreamBuffers(frames.width, frames.height, static_cast<size_t>(frames.planeBytes),
                             StreamBuffersFor(frames.rate, frames.cadence, kJobInputQueueFrames), frames.buffers,
                             settled);
      } catch (...) {
        // Out of memory here, the stretch meets it itself and says so.
      }
    });
  }
  const bool told = ReceiveJobSettings(channel, job);
  settled = true;
  if (preparing.joinable()) preparing.join();
  return told;
}

}  // namespace

int32_t JobFrameBuffers(int32_t rate, CadenceMode mode) {
  return StreamBuffersFor(rate, mode, kJobInputQueueFrames).Total();
}

bool RunJobWorker(int channel, const JobInputOpener& openInput) {
  // Each stretch takes frame buffers of the same sizes as the one before,
  // the first those made while the job waited for its settings.
  GuardedMemory::KeepReleased(size_t{8} << 30);
  JobSettings job;
  if (!AwaitSettings(channel, job)) return false;
  // A job ends with the run that started it, however that ends.
  if (!EndWithParent(job.parent)) return true;
  CapTierFromEnvironment();
  // The overrides file, read at the first stretch and kept for the others.
  std::optional<Overrides> overrides;
  FilterSettings settings = job.filter;
  for (;;) {
    StretchRequest request{};
    int files[STRETCH_FILES];
    if (!ReceiveStretch(channel, request, files)) return true;
    const FileHandle output(files[0]), records(files[1]), input(files[2]);
    const std::string failure = FailureOf([&] {
      if (!overrides && !job.overridesPath.empty()) overrides = ReadOverrides(job.overridesPath);
      settings.overrides = overrides ? &*overrides : nullptr;
      RunStretch(settings, job, request, input.Get(), output.Get(), records.Get(), channel, openInput);
    });
    SendAnswer(channel, failure);
  }
}
