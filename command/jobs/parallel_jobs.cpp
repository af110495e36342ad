#include "command/jobs/parallel_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <span>

#include "command/errors/command_error.h"
#include "command/jobs/job_process.h"
#include "command/pipeline/filter_stream.h"

// A job process, and whether it has its settings and a stretch.
struct Worker {
  pid_t pid = 0;
  FileHandle channel, errors;
  bool told = false;  // its settings sent
  bool busy = false;
  bool ended = false;
};

class JobTable {
 public:
  ~JobTable() { StopAll(); }
  std::vector<Worker>& Workers() { return workers_; }

  // Starts a job, told nothing yet but, where given, the size of the
  // clip's frames: its settings go before its first stretch.
  Worker& Start(const std::optional<JobFrames>& frames = std::nullopt) {
    Worker worker;
    int ends[2];
    MakeChannel(ends);
    worker.channel = FileHandle(ends[0]);
    const FileHandle theirs(ends[1]);
    worker.errors = FileHandle(MakeMemoryFile("cadenzo-job-errors"));
    worker.pid = StartJob({JOB_WORKER_ARGUMENT}, worker.errors.Get(), theirs.Get());
    // A job gone before this reaches it is found at its first stretch.
    if (frames) SendJobFrames(worker.channel.Get(), *frames);
    workers_.push_back(std::move(worker));
    return workers_.back();
  }

  // Kills the jobs and waits for them.
  void StopAll() {
    for (Worker& worker : workers_) {
      if (!worker.ended) kill(worker.pid, SIGKILL);
    }
    for (Worker& worker : workers_) {
      if (worker.ended) continue;
      while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      ForgetJob(worker.pid);
      worker.ended = true;
    }
  }

  // Lets the jobs see the end of their channels and waits for them to end.
  void Finish() {
    for (Worker& worker : workers_) worker.channel.Reset();
    for (Worker& worker : workers_) {
      int status = 0;
      while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      ForgetJob(worker.pid);
      worker.ended = true;
    }
  }

  // The status of a job whose channel closed without an answer.
  int Reap(Worker& worker) {
    int status = 0;
    while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetJob(worker.pid);
    worker.ended = true;
    return status;
  }

 private:
  std::vector<Worker> workers_;
};

StartedJobs::StartedJobs(int32_t count, const JobFrames& frames) : table_(std::make_unique<JobTable>()) {
  for (int32_t i = 0; i < count; ++i) table_->Start(frames);
}

StartedJobs::StartedJobs() = default;

StartedJobs::~StartedJobs() = default;

std::unique_ptr<JobTable> StartedJobs::Take() {
  std::unique_ptr<JobTable> table = std::move(table_);
  return table ? std::move(table) : std::make_unique<JobTable>();
}

namespace {

// A stretch handed to a job, or waiting for one, and the files in memory
// that carry its frames, its output and its records.
struct Piece {
  Stretch stretch;
  std::optional<int32_t> fedFrom;
  FileHandle input, output, records;
  int worker = -1;
  int32_t framesDone = 0;  // as its job last said
  bool done = false;
  std::string failure;  // set when its job failed or died: the run's one line
};


std::string StretchName(const Stretch& stretch) {
  return "frames " + std::to_string(stretch.first) + " to " + std::to_string(stretch.end - 1);
}

void WriteAll(int fd, const void* data, size_t bytes, const char* what) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = write(fd, at, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw IoError(std::string("cannot write ") + what + ": " + std::strerror(errno));
    at += written;
    bytes -= static_cast<size_t>(written);
  }
}

std::string Failure(const Stretch& stretch, const Worker& worker, int status) {
  std::string why;
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    why = std::string("the job was killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
  } else {
    why = LastLineOf(worker.errors.Get());
    if (why.empty()) why = "the job ended with status " + std::to_string(WEXITSTATUS(status));
  }
  return StretchName(stretch) + ": " + why;
}

// Copies the job's output after its header to `output`: in the kernel where
// it can, else through a buffer.
void CopyOutput(const Piece& job, const std::string& header, int output, const std::string& outputName) {
  const int from = job.output.Get();
  std::string said(header.size(), '\0');
  if (pread(from, said.data(), said.size(), 0) != static_cast<ssize_t>(said.size()) || said != header) {
    throw IoError(StretchName(job.stretch) + ": the job's output does not start with the run's header");
  }
  const off_t size = lseek(from, 0, SEEK_END);
  off_t offset = static_cast<off_t>(header.size());
  while (offset < size) {
    const ssize_t sent = sendfile(output, from, &offset, static_cast<size_t>(std::min<off_t>(size - offset, 1 << 30)));
    if (sent > 0) continue;
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) break;
    throw IoError("cannot write " + outputName + ": " + std::strerror(errno));
  }
  std::vector<char> buffer(1 << 20);
  while (offset < size) {
    const ssize_t got = pread(from, buffer.data(), buffer.size(), offset);
    if (got <= 0) throw IoError(StretchName(job.stretch) + ": cannot read the job's output");
    WriteAll(output, buffer.data(), static_cast<size_t>(got), outputName.c_str());
    offset += got;
  }
}

// Hands the jobs their frames from an input read once, in order: each
// stretch's frames, with those around it, into a file in memory.
class Feeder {
 public:
  Feeder(VideoSource& reader, const ParallelPlan& plan) : reader_(reader), plan_(plan) {
  }

  // The frames for the stretch from `first` on into `fd`; the stretch, cut
  // where the clip ends, or nullopt when the clip ends before `first`. An
  // input that fails part way cuts the stretch where the frames read still
  // give what the whole run gives, and Failed() has the error, for after the
  // stretches before it are written.
  std::optional<Stretch> Fill(int32_t first, int32_t end, int fd, int32_t& inputFirst) {
    const StretchFrames frames = StretchInput(first, end, plan_.rate, plan_.cadence);
    const int32_t nextEnd = plan_.end ? std::min(*plan_.end, end + plan_.stretchFrames) : end + plan_.stretchFrames;
    const int32_t keepFrom = StretchInput(end, std::max(end + 1, nextEnd), plan_.rate, plan_.cadence).inputFirst;
    inputFirst = frames.inputFirst;
    const std::string& header = plan_.inputHeader;
    const size_t frameBytes = reader_.Layout().frameBytes;
    const size_t size = header.size() + static_cast<size_t>(*frames.inputEnd - frames.inputFirst) * (frameBytes + 6);
    uint8_t* const start = MapInput(fd, size);
    uint8_t* at = start;
    const auto finish = [&] {
      munmap(start, size);
      if (ftruncate(fd, at - start) != 0) throw IoError(std::string("cannot make a job's input: ") + std::strerror(errno));
      recent_.erase(recent_.begin(), recent_.lower_bound(keepFrom));
    };
    std::memcpy(at, header.data(), header.size());
    at += header.size();
    int32_t clipEnd = INT32_MAX;
    for (int32_t frame = frames.inputFirst; frame < *frames.inputEnd; ++frame) {
      std::memcpy(at, "FRAME\n", 6);
      const std::span<uint8_t> planes(at + 6, frameBytes);
      const auto kept = recent_.find(frame);
      if (kept != recent_.end()) {
        std::memcpy(planes.data(), kept->second.data(), frameBytes);
      } else {
        try {
          if (!ReadFrameAt(frame, planes)) {
            clipEnd = frame;
            break;
          }
        } catch (const CommandError&) {
          error_ = std::current_exception();
          finish();
          return WholeBefore(first, end, frame);
        }
        if (frame >= keepFrom) recent_[frame].assign(planes.begin(), planes.end());
      }
      at += 6 + frameBytes;
    }
    finish();
    if (clipEnd <= first) return std::nullopt;
    return Stretch{first, std::min(end, clipEnd)};
  }

  std::exception_ptr Failed() const { return error_; }

 private:
  // The file sized for `size` bytes and mapped: the frames are read straight
  // into its pages, one copy from the pipe, none through a buffer of the
  // run's. A file used before keeps its pages, so that the kernel need not
  // clear new ones.
  static uint8_t* MapInput(int fd, size_t size) {
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
      throw IoError(std::string("cannot make a job's input: ") + std::strerror(errno));
    }
    // The pages taken at once, and mapped at once: a fault for every 4 KiB
    // while the frames come in would cost about as much as the reading.
    fallocate(fd, 0, 0, static_cast<off_t>(size));
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) throw IoError(std::string("cannot make a job's input: ") + std::strerror(errno));
    return static_cast<uint8_t*>(mapped);
  }

  // False where the clip ends before `frame`.
  bool ReadFrameAt(int32_t frame, std::span<uint8_t> planes) {
    if (reader_.FramesRead() < frame) reader_.SkipFrames(frame - reader_.FramesRead());
    return reader_.FramesRead() == frame && reader_.ReadFrame(planes);
  }

  // Where reading failed at `frame`: the stretch from `first` to the last
  // end whose frames, and those after it that the filter asks for, were
  // all read; nullopt for none.
  std::optional<Stretch> WholeBefore(int32_t first, int32_t end, int32_t frame) const {
    std::optional<int32_t> whole;
    for (int32_t edge = first - first % GROUP_FRAMES + GROUP_FRAMES; edge <= end; edge += GROUP_FRAMES) {
      if (*StretchInput(first, edge, plan_.rate, plan_.cadence).inputEnd > frame) break;
      whole = edge;
    }
    if (!whole) return std::nullopt;
    return Stretch{first, *whole};
  }

  VideoSource& reader_;
  const ParallelPlan& plan_;
  std::map<int32_t, std::vector<uint8_t>> recent_;  // frames the next stretch takes too
  std::exception_ptr error_;
};

FileHandle TakeFile(std::vector<FileHandle>& spares, const char* name) {
  if (spares.empty()) return FileHandle(MakeMemoryFile(name));
  FileHandle file = std::move(spares.back());
  spares.pop_back();
  return file;
}

// One parallel run: stretches handed out while jobs are free and there is
// room in flight, each written out in order once done.
class ParallelRun {
 public:
  ParallelRun(const ParallelPlan& plan, VideoSource& reader, int output, const ParallelCalls& calls,
              StartedJobs& started)
      : table_(started.Take()), plan_(plan), output_(output), calls_(calls) {
    if (!plan.clipFrames) feeder_.emplace(reader, plan);
    inFlight_ = InFlightLimit();
    next_ = plan.first;
    limit_ = plan.end ? *plan.end : INT32_MAX;
    if (plan.clipFrames) limit_ = std::min(limit_, *plan.clipFrames);
    more_ = next_ < limit_;
  }

  void Run() {
    for (;;) {
      HandOut();
      if (pieces_.empty()) break;
      if (pieces_.front().done) {
        WriteOldest();
      } else {
        AwaitAnswers();
      }
    }
    table_->Finish();
    if (feeder_ && feeder_->Failed()) std::rethrow_exception(feeder_->Failed());
  }

 private:
  // A stretch done waits for the ones before it: at most this many are in
  // flight, so that memory holds a few stretches, not the clip. Jobs that
  // read their own input and write into the shared output hold nothing
  // for the run but their records: they may run further ahead of a slow
  // one. Stretches that pass through the run are held to about
  // IN_FLIGHT_BYTES in all, two at least.
  size_t InFlightLimit() const {
    size_t inFlight = static_cast<size_t>(plan_.jobs) * (plan_.sharedOutput && !feeder_ ? 4 : 1) + 1;
    if (feeder_ || !plan_.sharedOutput) {
      const int64_t stretchBytes = int64_t{plan_.stretchFrames} * static_cast<int64_t>(plan_.outputFrameBytes);
      inFlight =
          std::clamp<size_t>(static_cast<size_t>(IN_FLIGHT_BYTES / std::max<int64_t>(stretchBytes, 1)), 2, inFlight);
    }
    return inFlight;
  }

  // A job free for a stretch, started if there is room for one more; -1
  // when every job is busy.
  int IdleWorker() {
    std::vector<Worker>& workers = table_->Workers();
    for (size_t i = 0; i < workers.size(); ++i) {
      if (!workers[i].busy && !workers[i].ended) return static_cast<int>(i);
    }
    if (static_cast<int32_t>(workers.size()) >= plan_.jobs) return -1;
    table_->Start();
    return static_cast<int>(workers.size()) - 1;
  }

  // Tells a job its settings before its first stretch. A job gone before
  // they reach it is found at that stretch.
  void Tell(Worker& worker) {
    if (worker.told) return;
    SendJobSettings(worker.channel.Get(), plan_.job);
    worker.told = true;
  }

  // Hands out stretches while there are jobs free and room in flight.
  void HandOut() {
    while (more_ && pieces_.size() < inFlight_) {
      const int free = IdleWorker();
      if (free < 0) break;
      Piece piece;
      if (!NextPiece(piece)) break;
      Send(std::move(piece), free);
    }
  }

  // The next stretch and its files; false when the input has no more.
  bool NextPiece(Piece& piece) {
    // Stretches end on a group's edge, so that each one is whole groups.
    const int32_t end =
        static_cast<int32_t>(std::min<int64_t>(next_ - next_ % GROUP_FRAMES + plan_.stretchFrames, limit_));
    if (!plan_.sharedOutput) piece.output = TakeFile(spareOutputs_, "cadenzo-job-output");
    piece.records = FileHandle(MakeMemoryFile("cadenzo-job-records"));
    if (feeder_) {
      piece.input = TakeFile(spareInputs_, "cadenzo-job-input");
      int32_t inputFirst = 0;
      const std::optional<Stretch> stretch = feeder_->Fill(next_, end, piece.input.Get(), inputFirst);
      if (feeder_->Failed()) more_ = false;
      if (!stretch) {
        more_ = false;
        return false;
      }
      piece.stretch = *stretch;
      piece.fedFrom = inputFirst;
      if (stretch->end < end) more_ = false;
    } else {
      piece.stretch = {next_, end};
    }
    next_ = end;
    if (next_ >= limit_) more_ = false;
    return true;
  }

  void Send(Piece piece, int free) {
    StretchRequest request{piece.stretch.first, piece.stretch.end - piece.stretch.first,
                           piece.fedFrom ? *piece.fedFrom : -1, -1};
    if (plan_.sharedOutput) {
      request.outputOffset = static_cast<int64_t>(plan_.outputHeader.size()) +
                             *FramesKeptBefore(piece.stretch.first, plan_.rate) *
                                 static_cast<int64_t>(plan_.outputFrameBytes);
    }
    const int files[STRETCH_FILES] = {plan_.sharedOutput ? output_ : piece.output.Get(), piece.records.Get(),
                                      piece.input.Get()};
    Worker& worker = table_->Workers()[static_cast<size_t>(free)];
    Tell(worker);
    if (!SendStretch(worker.channel.Get(), request, files)) {
      throw IoError(Failure(piece.stretch, worker, table_->Reap(worker)));
    }
    worker.busy = true;
    piece.worker = free;
    pieces_.push_back(std::move(piece));
  }

  // The oldest stretch, done: its output and records, in order.
  void WriteOldest() {
    Piece& oldest = pieces_.front();
    // The first stretch that failed, in order, is the one named: a later
    // one may have failed first on a frame they both read.
    if (!oldest.failure.empty()) throw IoError(oldest.failure);
    if (!plan_.sharedOutput) CopyOutput(oldest, plan_.outputHeader, output_, plan_.outputName);
    const JobResult result = ReadJobResult(oldest.records.Get());
    if (calls_.stretchDone) calls_.stretchDone(oldest.stretch, result);
    framesWritten_ += static_cast<int64_t>(result.records.size());
    // The files in memory serve the stretches to come: their pages are
    // there already, so the kernel need not clear new ones.
    if (oldest.input.Get() >= 0) spareInputs_.push_back(std::move(oldest.input));
    if (oldest.output.Get() >= 0) spareOutputs_.push_back(std::move(oldest.output));
    pieces_.pop_front();
  }

  // Waits for a job to answer, and takes every answer there is.
  void AwaitAnswers() {
    std::vector<Worker>& workers = table_->Workers();
    std::vector<pollfd> waiting;
    std::vector<Piece*> of;
    for (Piece& piece : pieces_) {
      if (piece.done) continue;
      waiting.push_back({workers[static_cast<size_t>(piece.worker)].channel.Get(), POLLIN, 0});
      of.push_back(&piece);
    }
    int ready = 0;
    do {
      ready = poll(waiting.data(), waiting.size(), -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) throw IoError(std::string("cannot wait for the jobs: ") + std::strerror(errno));
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].revents != 0) Answered(*of[i]);
    }
  }

  // The frames done in all: the stretches written, and as far as each job
  // in flight has said.
  void SayFramesDone() {
    if (!calls_.framesDone) return;
    int64_t done = framesWritten_;
    for (const Piece& piece : pieces_) done += piece.framesDone;
    calls_.framesDone(done);
  }

  void Answered(Piece& piece) {
    Worker& worker = table_->Workers()[static_cast<size_t>(piece.worker)];
    std::string failure;
    int32_t framesDone = 0;
    const JobMessage message = ReceiveJobMessage(worker.channel.Get(), framesDone, failure);
    if (message == JobMessage::PROGRESS) {
      piece.framesDone = std::clamp(framesDone, piece.framesDone, piece.stretch.end - piece.stretch.first);
      SayFramesDone();
      return;
    }
    piece.done = true;
    if (message == JobMessage::GONE) {
      // A job gone stays busy: no stretch goes to it again.
      piece.failure = Failure(piece.stretch, worker, table_->Reap(worker));
      more_ = false;
      return;
    }
    if (!failure.empty()) {
      piece.failure = StretchName(piece.stretch) + ": " + failure;
      more_ = false;
    } else {
      piece.framesDone = piece.stretch.end - piece.stretch.first;
      SayFramesDone();
    }
    worker.busy = false;
  }

  // First, so that it goes last: its end stops any job still running.
  std::unique_ptr<JobTable> table_;
  const ParallelPlan& plan_;
  int output_;
  const ParallelCalls& calls_;
  std::vector<FileHandle> spareInputs_, spareOutputs_;
  std::deque<Piece> pieces_;
  std::optional<Feeder> feeder_;
  size_t inFlight_ = 0;
  int32_t next_ = 0;
  int64_t limit_ = 0;
  int64_t framesWritten_ = 0;  // the records of the stretches written
  bool more_ = false;
};

}  // namespace

void RunParallelJobs(const ParallelPlan& plan, VideoSource& reader, int output, const ParallelCalls& calls,
                     StartedJobs* started) {
  StartedJobs none;
  ParallelRun(plan, reader, output, calls, started != nullptr ? *started : none).Run();
}
