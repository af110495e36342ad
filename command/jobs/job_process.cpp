/*
 * Starts jobs as processes of their own, lists them for a signal handler, and carries requests,
 * open files and replies between them and the run. A run makes a channel, hands one end to the new
 * process as descriptor 3, then sends a stretch and receives messages until the answer comes; the
 * job receives the stretch, reports progress and sends that answer. Messages are raw structs told
 * apart by size, so both ends need the same struct layouts. The pid table is the one state the
 * functions share: starting a job fills a slot, forgetting it frees the slot, and stopping the
 * jobs reads them all.
 */
#include "command/jobs/job_process.h"

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include "command/errors/command_error.h"
#include "command/jobs/job_plan.h"

extern char** environ;

namespace {

// Room for every job of a run, with some to spare.
constexpr int kJobSlots = 2 * MAX_JOBS + 8;
// A slot holding 0 is free, which is how static storage starts out. The volatile sig_atomic_t lets
// a handler that interrupts a write see a whole value, and no lock is involved that a handler
// could wait on forever.
volatile std::sig_atomic_t jobPids[kJobSlots];

void Remember(pid_t pid) {
  for (int slot = 0; slot < kJobSlots; ++slot) {
    if (jobPids[slot] == 0) {
      jobPids[slot] = pid;
      return;
    }
  }
}

}  // namespace

int MakeMemoryFile(const char* name) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) throw IoError(std::string("cannot make a file in memory for a job: ") + std::strerror(errno));
  // Takes the lowest free descriptor from 10 up, out of reach of the dup2 calls onto 0 to 4 made
  // when a job starts. A source among those numbers could be overwritten before its turn to be
  // copied.
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  if (high < 0) throw IoError(std::string("cannot make a file in memory for a job: ") + std::strerror(errno));
  return high;
}

std::string LastLineOf(int fd) {
  std::string text;
  char chunk[4096];
  off_t offset = 0;
  for (;;) {
    // The job's standard error shares this file's position, so reading at an offset of its own
    // starts from 0 wherever the job's writing left it.
    const ssize_t got = pread(fd, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
    // Only the end is wanted: a job that wrote much keeps memory bounded.
    if (text.size() > (1 << 16)) text.erase(0, text.size() - (1 << 15));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The trailing line ends are gone by now, so the last newline left stands before the last line:
  // "note\ncadenzo: no space\n" gives "no space". Without a newline the whole text is the line,
  // and an empty file gives an empty string.
  const size_t lineStart = text.rfind('\n');
  if (lineStart != std::string::npos) text.erase(0, lineStart + 1);
  constexpr std::string_view kName = "cadenzo: ";
  if (text.starts_with(kName)) text.erase(0, kName.size());
  return text;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the other is taken over, and the source is set
    // to -1 so that only one handle closes it. Without the self check, Reset would close the very
    // descriptor being kept.
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileHandle::Reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

pid_t StartJob(const std::vector<std::string>& args, int errors, int channel) {
  // The link leads to the running binary even when the file at its path has since been replaced,
  // so the run and its jobs agree on the structs they exchange.
  return StartJobOf("/proc/self/exe", args, -1, -1, errors, channel);
}

pid_t StartJobOf(const std::string& program, const std::vector<std::string>& args, int input, int output,
                 int errors, int channel, int extra) {
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back("cadenzo");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv wants writable, null-terminated strings, hence the copies. The pointers are taken only
  // once every string is in place, since a growing vector could move them.
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // The actions run in the child in the order they were added. The copy dup2 makes is not closed
  // on exec, so a descriptor marked close-on-exec reaches the job only under its new number.
  posix_spawn_file_actions_adddup2(&actions, errors, 2);
  posix_spawn_file_actions_adddup2(&actions, channel, 3);
  if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  // The child would otherwise inherit the mask set just below, with the stop signals blocked, and
  // would keep ignoring any signal that the run ignores. Group 0 stands for a new group named
  // after the child's own pid.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // The handler that stops the jobs must see this one before a signal can
  // find it running unlisted.
  sigset_t stopping, previous;
  sigemptyset(&stopping);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
  pthread_sigmask(SIG_BLOCK, &stopping, &previous);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so the message below is made
  // from `failed`.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  if (failed == 0) Remember(pid);
  // A stop signal held back during the start can arrive from here on, when the new pid is already
  // in the table.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw IoError(std::string("cannot start a job: ") + std::strerror(failed));
  return pid;
}

void StopJobsNow() {
  for (int slot = 0; slot < kJobSlots; ++slot) {
    const pid_t pid = jobPids[slot];
    // Free slots must be skipped: kill with pid 0 would hit the caller's own process group.
    if (pid > 0) kill(pid, SIGKILL);
  }
}

// Once a job has been waited for, the system may give its pid to another process, which
// StopJobsNow would kill if the entry were still there.
void ForgetJob(pid_t pid) {
  for (int slot = 0; slot < kJobSlots; ++slot) {
    if (jobPids[slot] == pid) jobPids[slot] = 0;
  }
}

bool EndWithParent(pid_t parent) {
  // The request comes before the check: a parent that dies in between is caught by the signal, and
  // one that died earlier shows as a different parent pid. The other order would leave a gap.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return getppid() == parent;
}

namespace {

struct Answer {
  int32_t failed;
  char line[2048];
};

// Told from an answer by its size: the channel keeps each message whole.
struct Progress {
  int32_t framesDone;
};
// With 4 bytes against 2052, the length received is enough to tell a report from an answer.
static_assert(sizeof(Progress) != sizeof(Answer));

}  // namespace

void MakeChannel(int (&ends)[2]) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    throw IoError(std::string("cannot make a channel to a job: ") + std::strerror(errno));
  }
  // The job's end is moved above the standard ones, where dup2 to 3 does not
  // meet it.
  ends[0] = fcntl(pair[0], F_DUPFD_CLOEXEC, 10);
  // Both ends close on exec, so a job started later does not inherit them. A stray copy would hold
  // the channel open, and the other side would not notice that its peer had gone.
  ends[1] = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
  close(pair[0]);
  close(pair[1]);
  if (ends[0] < 0 || ends[1] < 0) throw IoError(std::string("cannot make a channel to a job: ") + std::strerror(errno));
}

bool SendStretch(int channel, const StretchRequest& request, const int (&files)[STRETCH_FILES]) {
  int count = 0;
  int fds[STRETCH_FILES];
  for (int fd : files) {
    // Files are sent packed, without their positions, so a -1 belongs after the real ones: {12,
    // 13, -1} sends two, which arrive in places 0 and 1 and leave place 2 at -1.
    if (fd >= 0) fds[count++] = fd;
  }
  StretchRequest copy = request;
  iovec part{&copy, sizeof copy};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<size_t>(count));
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // The length covers header and descriptors without the padding at the end, which CMSG_SPACE
  // above includes. On 64-bit Linux three files make 28 against 32 bytes, two files 24 for both.
  header->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<size_t>(count));
  std::memcpy(CMSG_DATA(header), fds, sizeof(int) * static_cast<size_t>(count));
  ssize_t sent = 0;
  do {
    // Writing to a job that has gone gives an error, and so false, where SIGPIPE would end the
    // run. Files in a sent message stay open for the receiver even if the sender closes its own
    // descriptors.
    sent = sendmsg(channel, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof copy);
}

bool ReceiveStretch(int channel, StretchRequest& request, int (&files)[STRETCH_FILES]) {
  iovec part{&request, sizeof request};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * STRETCH_FILES)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do {
    got = recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  // Set before the first return, so that the caller finds -1 for every file that did not come,
  // also on failure.
  for (int& fd : files) fd = -1;
  if (got != static_cast<ssize_t>(sizeof request)) return false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // Turns the header's length back into a number of files: (28 - 16) / 4 = 3 on 64-bit Linux.
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count && i < STRETCH_FILES; ++i) {
      std::memcpy(&files[i], CMSG_DATA(header) + i * sizeof(int), sizeof(int));
    }
  }
  return true;
}

void SendAnswer(int channel, const std::string& failure) {
  Answer answer{};
  answer.failed = failure.empty() ? 0 : 1;
  // At most 2047 bytes are copied into the zeroed struct, so a longer message is cut and still
  // ends in a zero.
  std::strncpy(answer.line, failure.c_str(), sizeof answer.line - 1);
  while (send(channel, &answer, sizeof answer, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void SendStretchProgress(int channel, int32_t framesDone) {
  const Progress progress{framesDone};
  // A full channel gives EAGAIN, which ends the loop and drops the report.
  while (send(channel, &progress, sizeof progress, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

JobMessage ReceiveJobMessage(int channel, int32_t& framesDone, std::string& failure) {
  Answer answer{};
  ssize_t got = 0;
  do {
    // The buffer fits the larger message, and a report fills only its first 4 bytes. A closed
    // channel gives 0 bytes, which matches neither size and ends as GONE.
    got = recv(channel, &answer, sizeof answer, 0);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof(Progress))) {
    Progress progress{};
    std::memcpy(&progress, &answer, sizeof progress);
    framesDone = progress.framesDone;
    return JobMessage::PROGRESS;
  }
  if (got != static_cast<ssize_t>(sizeof answer)) return JobMessage::GONE;
  answer.line[sizeof answer.line - 1] = '\0';
  failure = answer.failed != 0 ? std::string(answer.line) : std::string();
  // An empty `failure` means success to the caller, so a failed answer without text needs words of
  // its own.
  if (answer.failed != 0 && failure.empty()) failure = "the job failed";
  return JobMessage::ANSWER;
}
