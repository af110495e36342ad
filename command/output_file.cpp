#include "command/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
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

namespace {

// The start of the temporary names of `target`'s file name in its folder:
// ".film.mkv.cadenzo-" (then the process's number, a dash and six letters).
std::string HiddenStart(const std::filesystem::path& target) {
  return std::string(".").append(target.filename().string()).append(".cadenzo-");
}

// Removes the named temporaries of earlier runs that ended without removing
// them (SIGKILL, a power cut): those whose process is gone.
void RemoveStaleTemporaries(const std::string& directory, const std::string& hidden) {
  DIR* folder = opendir(directory.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(hidden)) continue;
    const std::string_view rest = name.substr(hidden.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || rest.size() != dash + 7) continue;
    long long pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error != std::errc() || end != rest.data() + dash || pid <= 0 || pid > INT32_MAX) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(folder), entry->d_name, 0);
  }
  closedir(folder);
}

// The file a path names: a link is followed, so that the file it names is
// the one replaced; a link that leads nowhere is the path itself.
std::string FollowedLink(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : target_(path), name_(path == "-" ? "standard output" : path) {
  if (path == "-") {
    stream_ = stdout;
    return;
  }
  target_ = FollowedLink(target_);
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
  directory_ = target.has_parent_path() ? target.parent_path().string() : ".";
  hidden_ = HiddenStart(target);
  RemoveStaleTemporaries(directory_, hidden_);
  // A file with no name, where the file system has them and the link that
  // names it at the end can be made (through /proc).
  int fd = open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0 && access(std::string("/proc/self/fd/").append(std::to_string(fd)).c_str(), F_OK) != 0) {
    close(fd);
    fd = -1;
    errno = EOPNOTSUPP;
  }
  if (fd >= 0) {
    unnamed_ = true;
  } else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS || errno == ENOSPC ||
             errno == EDQUOT) {
    // What a named file would meet too: said as for one.
    throw IoError("cannot write " + name_ + ": " + Reason());
  } else {
    MakeNamedTemporary(directory_, hidden_);
    fd = fileno(stream_);
    return;
  }
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const std::string reason = Reason();
    close(fd);
    throw IoError("cannot write " + name_ + ": " + reason);
  }
}

void OutputFile::MakeNamedTemporary(const std::string& directory, const std::string& hidden) {
  std::string pattern = (std::filesystem::path(directory) / (hidden + std::to_string(getpid()) + "-XXXXXX")).string();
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
    const std::string failure = Reason();
    close(fd);
    Discard();
    throw IoError("cannot write " + name_ + ": " + failure);
  }
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  stream_ = nullptr;
  if (linkFd_ >= 0) close(linkFd_);
  linkFd_ = -1;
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
  // The unnamed file stays open to be named on Commit.
  if (unnamed_ && linkFd_ < 0) {
    linkFd_ = dup(fileno(stream));
    if (linkFd_ < 0) {
      const std::string reason = Reason();
      std::fclose(stream);
      throw IoError("cannot write " + name_ + ": " + reason);
    }
  }
  if (std::fclose(stream) != 0) throw IoError("cannot write " + name_ + ": " + Reason());
}

void OutputFile::Commit() {
  Close();
  if (unnamed_) {
    // Named under a temporary name first, then moved over the target in one
    // step, as a named temporary is.
    std::string name;
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      char letters[8];
      std::snprintf(letters, sizeof letters, "%06x", static_cast<unsigned>(std::rand()) & 0xFFFFFF);
      name = (std::filesystem::path(directory_) / (hidden_ + std::to_string(getpid()) + "-" + letters)).string();
      const std::string from = std::string("/proc/self/fd/").append(std::to_string(linkFd_));
      if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        cleanupSlot_ = RegisterTemporary(temporary_);
      } else if (errno != EEXIST) {
        throw IoError("cannot write " + name_ + ": " + Reason());
      }
    }
    close(linkFd_);
    linkFd_ = -1;
    unnamed_ = false;
    if (temporary_.empty()) throw IoError("cannot write " + name_ + ": " + std::strerror(EEXIST));
  }
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw IoError("cannot write " + name_ + ": " + Reason());
  }
  UnregisterTemporary(cleanupSlot_);
  cleanupSlot_ = -1;
  temporary_.clear();
}

void CheckOutputPlace(const std::string& path) {
  if (path.empty() || path == "-") return;
  const std::string target = FollowedLink(path);
  struct stat info {};
  if (stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) throw IoError("cannot write " + path + ": it is a directory");
    if (!S_ISREG(info.st_mode)) return;  // a device, opened as the run starts
  }
  const std::filesystem::path file(target);
  const std::string directory = file.has_parent_path() ? file.parent_path().string() : ".";
  if (access(directory.c_str(), W_OK | X_OK) != 0) throw IoError("cannot write " + path + ": " + Reason());
}

void StopJobsOnSignal() { SetStopHandlers(); }
