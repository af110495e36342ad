#include "gstreamer/job_run.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "command/errors/command_error.h"
#include "command/jobs/job_process.h"
#include "command/jobs/job_records.h"
#include "command/y4m/y4m_reader.h"

namespace {

// A socket pair for a stream of bytes: this side's end (closed on exec) and
// the job's. A socket rather than a pipe, so that a job that has gone makes
// a write fail (MSG_NOSIGNAL) instead of raising SIGPIPE in the program
// the plug-in is in.
void MakeStreamPair(int (&ends)[2]) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    throw IoError(std::string("cannot make a channel to a job: ") + std::strerror(errno));
  }
  ends[0] = pair[0];
  ends[1] = pair[1];
}

std::string ColourSpaceOf(const Y4mHeader& header) {
  if (!header.colourSpace.empty()) return header.colourSpace;
  const char* base = header.layout == ChromaLayout::C420   ? "420"
                     : header.layout == ChromaLayout::C422 ? "422"
                     : header.layout == ChromaLayout::C444 ? "444"
                                                           : "mono";
  if (header.depth == 8) return header.layout == ChromaLayout::C420 ? "420jpeg" : base;
  return std::string(base) + (header.layout == ChromaLayout::MONO ? "" : "p") + std::to_string(header.depth);
}

// The overrides as the rows of a statistics file, for the job to read.
std::string OverrideRows(const Overrides& overrides) {
  std::string text = "frame,used,output\n";
  for (const auto& [frame, forced] : overrides) {
    text += std::to_string(frame) + ",";
    if (forced.striped) text += *forced.striped ? "striped" : "whole";
    text += ",";
    if (forced.kept) text += *forced.kept ? "kept" : "dropped";
    text += "\n";
  }
  return text;
}

// The overrides in a file of the run's own (the command takes an overrides
// file by its extension), made afresh in the temporary folder, readable by
// this user alone; removed once the job has ended.
std::string WriteOverridesFile(const Overrides& overrides) {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/cadenzo-overrides-XXXXXX.csv";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) throw IoError(std::string("cannot hand the overrides to a job: ") + std::strerror(errno));
  const FileHandle file(fd);
  const std::string rows = OverrideRows(overrides);
  if (write(fd, rows.data(), rows.size()) != static_cast<ssize_t>(rows.size())) {
    const int error = errno;
    unlink(path.c_str());
    throw IoError(std::string("cannot hand the overrides to a job: ") + std::strerror(error));
  }
  return path;
}

void SendAll(int fd, const void* data, size_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t sent = send(fd, at, bytes, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) throw IoError("the job has gone");
    at += sent;
    bytes -= static_cast<size_t>(sent);
  }
}

std::vector<std::string> JobArguments(const RunSettings& settings, const std::string& overrides) {
  std::vector<std::string> args = {"--rate", settings.variableRate ? "vfr" : std::to_string(settings.rate), "--cadence",
                                   settings.cadence == CadenceMode::TRACK ? "track" : "filter", "--field-order",
                                   settings.fieldOrder == OrderChoice::AUTO        ? "auto"
                                   : settings.fieldOrder == OrderChoice::TOP_FIRST ? "tff"
                                                                                   : "bff"};
  if (settings.variableRate) args.insert(args.end(), {"--interlaced", std::to_string(settings.interlaced)});
  if (settings.threshold) args.insert(args.end(), {"--threshold", std::to_string(*settings.threshold)});
  if (settings.range) args.insert(args.end(), {"--range", std::to_string(*settings.range)});
  if (settings.stripeDoubling) args.push_back("--stripe-doubling");
  if (settings.dotDeinterlace) args.push_back("--dot-deinterlace");
  if (settings.invertStripe) args.push_back("--invert-stripe");
  if (!overrides.empty()) args.insert(args.end(), {"--overrides", overrides});
  args.insert(args.end(), {"-q", "--jobs", "1", "--job-records", std::to_string(getpid()), "--", "-", "-"});
  return args;
}

class JobRun final : public FilterRun {
 public:
  JobRun(const Y4mHeader& header, const RunSettings& settings, RunCalls calls, const std::string& command)
      : calls_(std::move(calls)), layout_(PlaneLayoutOf(header)), frame_(layout_.frameBytes + 6) {
    std::memcpy(frame_.data(), "FRAME\n", 6);
    // The job ends with the thread that started it, so the thread that
    // reads its answers, which lives as long as it, starts it too.
    std::promise<void> started;
    std::future<void> start = started.get_future();
    reader_ = std::thread([&, settings, command] {
      try {
        Start(settings, command);
      } catch (...) {
        started.set_exception(std::current_exception());
        return;
      }
      started.set_value();
      Read();
    });
    try {
      start.get();
    } catch (...) {
      reader_.join();
      throw;
    }
    const std::string line = JobInputHeader(header);
    try {
      SendAll(input_.Get(), line.data(), line.size());
    } catch (const CommandError&) {
      // The failure shows once the job's answer is read.
      inputEnded_ = true;
    }
  }

  ~JobRun() override {
    Stop();
    if (!overridesFile_.empty()) unlink(overridesFile_.c_str());
  }

  bool Push(const std::function<void(std::span<uint8_t>)>& fill) override {
    if (stopped_ || inputEnded_) return false;
    fill(std::span<uint8_t>(frame_).subspan(6));
    try {
      SendAll(input_.Get(), frame_.data(), frame_.size());
    } catch (const CommandError&) {
      inputEnded_ = true;
      return false;
    }
    return true;
  }

  // The input is shut rather than closed: a Push on another thread may be
  // sending on it still.
  std::string Finish() override {
    inputEnded_ = true;
    shutdown(input_.Get(), SHUT_WR);
    if (reader_.joinable()) reader_.join();
    return Failure();
  }

  void Stop() override {
    stopped_ = true;
    {
      std::lock_guard lock(pidMutex_);
      if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
    }
    inputEnded_ = true;
    shutdown(input_.Get(), SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
  }

  std::string Failure() const override {
    std::lock_guard lock(failureMutex_);
    return failure_;
  }
  bool InJob() const override { return true; }

 private:
  void Start(const RunSettings& settings, const std::string& command) {
    int in[2], out[2], channel[2];
    MakeStreamPair(in);
    input_ = FileHandle(in[0]);
    const FileHandle jobInput(in[1]);
    MakeStreamPair(out);
    output_ = FileHandle(out[0]);
    const FileHandle jobOutput(out[1]);
    MakeChannel(channel);
    channel_ = FileHandle(channel[0]);
    const FileHandle jobChannel(channel[1]);
    errors_ = FileHandle(MakeMemoryFile("cadenzo-job-errors"));
    if (!settings.overrides.empty()) overridesFile_ = WriteOverridesFile(settings.overrides);
    if (access(command.c_str(), X_OK) != 0) {
      throw IoError("cannot start a job: " + command + ": " + std::strerror(errno) +
                    " (the element's command property, or CADENZO_COMMAND, names the cadenzo command)");
    }
    pid_ = StartJobOf(command, JobArguments(settings, overridesFile_), jobInput.Get(), jobOutput.Get(),
                      errors_.Get(), jobChannel.Get());
  }

  // The job's answers: each frame's record, and each kept frame's planes
  // after it, until the job ends.
  void Read() {
    std::string failure;
    std::FILE* frames = fdopen(dup(output_.Get()), "rb");
    try {
      if (frames == nullptr) throw IoError(std::string("cannot read a job's frames: ") + std::strerror(errno));
      std::optional<Y4mReader> reader;
      std::vector<uint8_t> planes(layout_.frameBytes);
      FrameRecord record{};
      while (ReceiveFrameRecord(channel_.Get(), record)) {
        if (record.kept) {
          if (!reader) reader.emplace(frames, "a job's output");
          if (!reader->ReadFrame(planes)) throw IoError("a job's output ends early");
          if (!stopped_) calls_.frameOut(planes);
        }
        if (!stopped_) calls_.frameDone(record);
      }
    } catch (const CommandError& error) {
      failure = error.what();
    } catch (const std::exception& error) {
      failure = std::string("internal error: ") + error.what();
    }
    if (frames != nullptr) std::fclose(frames);
    if (!failure.empty()) kill(pid_, SIGKILL);
    // Waited for before it is reaped, so that Stop never signals a process
    // id that has gone to another process.
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(pidMutex_);
      reaped_ = true;
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetJob(pid_);
    if (!stopped_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      const std::string said = LastLineOf(errors_.Get());
      if (!said.empty()) {
        failure = said;
      } else if (failure.empty()) {
        failure = WIFSIGNALED(status) ? "the job was killed by signal " + std::to_string(WTERMSIG(status))
                                      : "the job failed";
      }
    }
    std::lock_guard lock(failureMutex_);
    failure_ = failure;
  }

  const RunCalls calls_;
  PlaneLayout layout_;
  std::vector<uint8_t> frame_;  // the FRAME line and the planes handed in
  FileHandle input_, output_, channel_, errors_;
  pid_t pid_ = -1;
  std::string overridesFile_;  // the overrides handed to the job, if any
  std::mutex pidMutex_;
  bool reaped_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> inputEnded_{false};
  mutable std::mutex failureMutex_;
  std::string failure_;
  std::thread reader_;
};

}  // namespace

std::string JobInputHeader(const Y4mHeader& header) {
  std::string line = "YUV4MPEG2 W" + std::to_string(header.width) + " H" + std::to_string(header.height) + " F" +
                     std::to_string(header.rate.num) + ":" + std::to_string(header.rate.den);
  switch (header.interlace) {
    case Interlace::PROGRESSIVE: line += " Ip"; break;
    case Interlace::TOP_FIRST: line += " It"; break;
    case Interlace::BOTTOM_FIRST: line += " Ib"; break;
    case Interlace::MIXED: line += " Im"; break;
    case Interlace::UNSTATED: break;
  }
  if (header.aspect) line += " A" + std::to_string(header.aspect->num) + ":" + std::to_string(header.aspect->den);
  line += " C" + ColourSpaceOf(header);
  if (header.fullRange) line += " XCOLORRANGE=FULL";
  return line + "\n";
}

std::unique_ptr<FilterRun> StartJobRun(const Y4mHeader& header, const RunSettings& settings, RunCalls calls,
                                       const std::string& command) {
  return std::make_unique<JobRun>(header, settings, std::move(calls), command);
}
