#include "command/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "command/errors/command_error.h"
#include "command/jobs/job_process.h"

namespace {

// Temporary files that a signal ending the process must not leave behind.
// The handler only reads these fixed buffers and calls unlink and _exit,
// which are safe in a signal handler; it ends the process with 128 + the
// signal's number (130 for SIGINT, 143 for SIGTERM), as a shell reports it.
constexpr int kCleanupSlots = 8;
constexpr size_t kCleanupPath = 4096;
char cleanupPaths[kCleanupSlots][kCleanupPath];
volatile std::sig_atomic_t cleanupUsed[kCleanupSlots];

// What the handler says once a run has started: "interrupted after N frames".
std::atomic<int32_t> framesDone{0};
static_assert(std::atomic<int32_t>::is_always_lock_free);
volatile std::sig_atomic_t announce = 0;
volatile std::sig_atomic_t messagesOnTerminal = 0;

// The line, made with nothing but what a signal handler may call.
void WriteInterrupted() {
  char line[80];
  size_t length = 0;
  const auto put = [&](const char* text) {
    while (*text != '\0' && length < sizeof line) line[length++] = *text++;
  };
  // The progress line and the terminal's "^C" are cleared first.
  if (messagesOnTerminal != 0) put("\r\x1b[K");
  put("cadenzo: interrupted after ");
  char digits[12];
  int count = 0;
  for (uint32_t n = static_cast<uint32_t>(framesDone.load()); count == 0 || n != 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  while (count > 0 && length < sizeof line) line[length++] = digits[--count];
  put(" frames\n");
  while (length > 0) {
    const ssize_t wrote = write(STDERR_FILENO, line, length);
    if (wrote <= 0) break;
    length -= static_cast<size_t>(wrote);
    std::memmove(line, line + wrote, length);
  }
}

extern "C" void RemoveTemporariesAndStop(int signal) {
  StopJobsNow();
  for (int slot = 0; slot < kCleanupSlots; ++slot) {
    if (cleanupUsed[slot] != 0) unlink(cleanupPaths[slot]);
  }
  if (announce != 0) WriteInterrupted();
  _exit(128 + signal);
}

void SetStopHandlers() {
  static bool handlersSet = false;
  if (!handlersSet) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, RemoveTemporariesAndStop);
    handlersSet = true;
  }
}

int RegisterTemporary(const std::string& path) {
  SetStopHandlers();
  if (path.size() >= kCleanupPath) return -1;
  for (int slot = 0; slot < kCleanupSlots; ++slot) {
    if (cleanupUsed[slot] == 0) {
      std::memcpy(cleanupPaths[slot], path.c_str(), path.size() + 1);
      // The path is whole before the handler may read it.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      cleanupUsed[slot] = 1;
      return slot;
    }
  }
  return -1;
}

void UnregisterTemporary(int slot) {
  if (slot >= 0) cleanupUsed[slot] = 0;
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

void AnnounceInterruption() {
  framesDone.store(0);
  messagesOnTerminal = isatty(STDERR_FILENO) != 0 ? 1 : 0;
  announce = 1;
  SetStopHandlers();
}

void SetFramesDone(int32_t frames) { framesDone.store(frames, std::memory_order_relaxed); }

OutputFile::OutputFile(const std::string& path) : target_(path), name_(path == "-" ? "standard output" : path) {
  if (path == "-") {
    stream_ = stdout;
    return;
  }
  // A link is followed, so that the file it names is the one replaced.
  std::error_code error;
  if (std::filesystem::is_symlink(target_, error)) {
    const std::filesystem::path resolved = std::filesystem::canonical(target_, error);
    if (!error) target_ = resolved.string();
  }
  struct stat info {};
  if (stat(target_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw IoError("cannot write " + name_ + ": it is a directory");
    if (!S_ISREG(info.st_mode)) {
      stream_ = std::fopen(target_.c_str(), "wb");
      if (stream_ == nullptr) throw IoError("cannot write " + name_ + ": " + Reason());
      return;
    }
  }
  const std::filesystem::path target(target_);
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  std::string hidden = ".";
  hidden.append(target.filename().string()).append(".cadenzo-XXXXXX");
  std::string pattern = (directory / hidden).string();
  // A signal between making the file and registering it would leave it
  // behind, so the signals that stop the command wait until both are done.
  sigset_t stopping, previous;
  sigemptyset(&stopping);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
  pthread_sigmask(SIG_BLOCK, &stopping, &previous);
  const int fd = mkstemp(pattern.data());
  const std::string reason = Reason();
  if (fd >= 0) {
    temporary_ = pattern;
    cleanupSlot_ = RegisterTemporary(temporary_);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) throw IoError("cannot write " + name_ + ": " + reason);
  // The file gets the permissions a new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const std::string openReason = Reason();
    close(fd);
    Discard();
    throw IoError("cannot write " + name_ + ": " + openReason);
  }
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  stream_ = nullptr;
  Discard();
}

void OutputFile::Discard() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  UnregisterTemporary(cleanupSlot_);
  cleanupSlot_ = -1;
  temporary_.clear();
}

void OutputFile::Close() {
  if (stream_ == stdout) {
    if (std::fflush(stdout) != 0) throw IoError("cannot write " + name_ + ": " + Reason());
    return;
  }
  if (stream_ == nullptr) return;
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) throw IoError("cannot write " + name_ + ": " + Reason());
}

void OutputFile::Commit() {
  Close();
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw IoError("cannot write " + name_ + ": " + Reason());
  }
  UnregisterTemporary(cleanupSlot_);
  cleanupSlot_ = -1;
  temporary_.clear();
}

void StopJobsOnSignal() { SetStopHandlers(); }
