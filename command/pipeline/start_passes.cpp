// The clip start's measuring passes in forked processes of their own, a lane
// of passes each, several lanes at once; their counts sent back over a pipe
// each, an answer a pass.
#include "command/pipeline/start_passes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "command/errors/command_error.h"

namespace {

// An answer: its kind, the length of what follows, then the pass's counts
// or the failure's line.
constexpr uint8_t kCounts = 'C';
constexpr uint8_t kFailure = 'E';
constexpr size_t kAnswerHead = 1 + sizeof(uint32_t);

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

std::vector<uint8_t> Answer(uint8_t kind, const void* payload, size_t bytes) {
  std::vector<uint8_t> answer(kAnswerHead + bytes);
  answer[0] = kind;
  const uint32_t length = static_cast<uint32_t>(bytes);
  std::memcpy(answer.data() + 1, &length, sizeof length);
  if (bytes > 0) std::memcpy(answer.data() + kAnswerHead, payload, bytes);
  return answer;
}

// In the child: measures its lane, answers each pass as it is done, and
// ends, running nothing of the parent's on the way out (no stream buffers
// flushed twice, no handlers).
// It ends with the run too, should the run be stopped first. A held lane
// (`go` not -1) waits until the run lets it go, and ends at once where the
// run lets go of it instead.
[[noreturn]] void MeasureLane(int fd, int go, const StartPasses::Measure& measure,
                              const std::vector<PassSetting>& lane, pid_t run) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != run) _exit(1);
  uint8_t letGo = 0;
  if (go >= 0) {
    ssize_t got = 0;
    while ((got = read(go, &letGo, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) _exit(0);
  }
  for (const PassSetting& setting : lane) {
    std::vector<FrameCounts> counts;
    const std::string failure = FailureOf([&] { counts = measure(setting, {}); });
    const std::vector<uint8_t> answer = failure.empty()
                                            ? Answer(kCounts, counts.data(), counts.size() * sizeof(FrameCounts))
                                            : Answer(kFailure, failure.data(), failure.size());
    if (!WriteAll(fd, answer)) _exit(1);
    if (!failure.empty()) _exit(0);
  }
  _exit(0);
}

// Why a child that did not answer every pass of its lane ended.
std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status)) + " before it answered";
  return "ended before it answered";
}

}  // namespace

StartPasses::StartPasses(Measure measure, const std::vector<std::vector<PassSetting>>& lanes,
                         const std::vector<std::vector<PassSetting>>& held)
    : measure_(std::move(measure)) {
  for (const std::vector<PassSetting>& lane : lanes) Start(lane, false);
  for (const std::vector<PassSetting>& lane : held) Start(lane, true);
}

StartPasses::~StartPasses() {
  for (const Lane& lane : running_) {
    kill(lane.pid, SIGKILL);
    close(lane.fd);
    if (lane.go >= 0) close(lane.go);
    int status = 0;
    while (waitpid(lane.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void StartPasses::LetGo() {
  for (Lane& lane : running_) {
    if (lane.go < 0) continue;
    const uint8_t go = 1;
    while (write(lane.go, &go, 1) < 0 && errno == EINTR) {
    }
    close(lane.go);
    lane.go = -1;
  }
}

std::vector<FrameCounts> StartPasses::Counts(const PassSetting& setting) {
  const bool pending = !Find(setting) && Pending(setting);
  if (pending) {
    LetGo();
    AwaitAnswers(0);
  }
  if (const Done* done = Find(setting)) return done->counts;
  // Measured here too where a child measures it, whichever ends first: a
  // child that came to it late, or is slowed by the machine's load, makes
  // the start no slower than one pass after another.
  const GiveUp giveUp = [&] {
    AwaitAnswers(0);
    return Find(setting) != nullptr;
  };
  std::vector<FrameCounts> counts = measure_(setting, pending ? giveUp : GiveUp());
  AwaitAnswers(0);  // a child that failed meanwhile fails the run
  if (const Done* done = Find(setting)) return done->counts;
  done_.push_back({setting, std::move(counts)});
  return done_.back().counts;
}

const StartPasses::Done* StartPasses::Find(const PassSetting& setting) const {
  const auto done = std::find_if(done_.begin(), done_.end(), [&](const Done& d) { return d.setting == setting; });
  return done == done_.end() ? nullptr : &*done;
}

bool StartPasses::Pending(const PassSetting& setting) const {
  return std::any_of(running_.begin(), running_.end(), [&](const Lane& lane) {
    return std::find(lane.settings.begin() + static_cast<std::ptrdiff_t>(lane.answered), lane.settings.end(),
                     setting) != lane.settings.end();
  });
}

// Where no pipe or process is to be had, the lane's passes are measured
// here when asked.
void StartPasses::Start(const std::vector<PassSetting>& settings, bool held) {
  if (settings.empty()) return;
  int ends[2];
  int go[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  if (held && pipe2(go, O_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  const pid_t run = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    if (held) close(go[1]);
    MeasureLane(ends[1], go[0], measure_, settings, run);
  }
  close(ends[1]);
  if (held) close(go[0]);
  if (pid < 0) {
    close(ends[0]);
    if (held) close(go[1]);
    return;
  }
  running_.push_back({settings, 0, pid, ends[0], go[1], {}});
}

void StartPasses::AwaitAnswers(int milliseconds) {
  std::vector<pollfd> fds;
  for (const Lane& lane : running_) fds.push_back({lane.fd, POLLIN, 0});
  if (fds.empty()) return;
  if (poll(fds.data(), fds.size(), milliseconds) < 0) {
    if (errno == EINTR) return;
    throw IoError(std::string("cannot wait for the first frames' measuring: ") + std::strerror(errno));
  }
  for (size_t i = fds.size(); i-- > 0;) {
    if (fds[i].revents == 0) continue;
    uint8_t buffer[4096];
    const ssize_t got = read(running_[i].fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      running_[i].bytes.insert(running_[i].bytes.end(), buffer, buffer + got);
      TakeAnswers(running_[i]);
    } else {
      Finish(i);
    }
  }
}

// The whole answers read from a lane: the counts of its next passes, or
// the failure of one, thrown.
void StartPasses::TakeAnswers(Lane& lane) {
  while (lane.bytes.size() >= kAnswerHead) {
    uint32_t length = 0;
    std::memcpy(&length, lane.bytes.data() + 1, sizeof length);
    if (lane.bytes.size() < kAnswerHead + length) return;
    const uint8_t* payload = lane.bytes.data() + kAnswerHead;
    if (lane.bytes[0] == kFailure) throw IoError(std::string(payload, payload + length));
    if (lane.bytes[0] != kCounts || length % sizeof(FrameCounts) != 0 || lane.answered >= lane.settings.size()) {
      throw IoError("the first frames' measuring sent an answer it could not have");
    }
    std::vector<FrameCounts> counts(length / sizeof(FrameCounts));
    if (length > 0) std::memcpy(counts.data(), payload, length);
    done_.push_back({lane.settings[lane.answered++], std::move(counts)});
    lane.bytes.erase(lane.bytes.begin(), lane.bytes.begin() + static_cast<std::ptrdiff_t>(kAnswerHead + length));
  }
}

// A lane whose answers ended: reaped; an error of the run unless it
// answered every pass.
void StartPasses::Finish(size_t index) {
  const Lane lane = running_[index];
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  close(lane.fd);
  if (lane.go >= 0) close(lane.go);
  int status = 0;
  while (waitpid(lane.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (lane.answered < lane.settings.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const PassSetting& at = lane.settings[std::min(lane.answered, lane.settings.size() - 1)];
    throw IoError("the process measuring the first frames at threshold " + std::to_string(at.threshold) + " " +
                  HowItEnded(status));
  }
}
