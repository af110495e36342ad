// The clip start's measuring passes, each in a forked process of its own,
// several at once; their counts sent back over a pipe each.
#include "command/pipeline/start_passes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "command/errors/command_error.h"

namespace {

// The first byte of a child's answer: its counts follow, or its error's line.
constexpr uint8_t kCounts = 'C';
constexpr uint8_t kFailure = 'E';

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// In the child: measures, answers and ends, running nothing of the
// parent's on the way out (no stream buffers flushed twice, no handlers).
[[noreturn]] void AnswerAndExit(int fd, const StartPasses::Measure& measure, const PassSetting& setting) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  std::vector<FrameCounts> counts;
  const std::string failure = FailureOf([&] { counts = measure(setting); });
  std::vector<uint8_t> answer{failure.empty() ? kCounts : kFailure};
  if (failure.empty()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(counts.data());
    answer.insert(answer.end(), bytes, bytes + counts.size() * sizeof(FrameCounts));
  } else {
    answer.insert(answer.end(), failure.begin(), failure.end());
  }
  _exit(WriteAll(fd, answer) ? 0 : 1);
}

// Why a child that sent no whole answer ended, in the run's words.
std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status)) + " and no answer";
  return "ended with no answer";
}

}  // namespace

StartPasses::StartPasses(Measure measure, std::vector<PassSetting> likely, int32_t atOnce)
    : measure_(std::move(measure)), likely_(std::move(likely)), atOnce_(static_cast<size_t>(std::max(1, atOnce))) {}

StartPasses::~StartPasses() {
  for (const Child& child : running_) {
    kill(child.pid, SIGKILL);
    close(child.fd);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::vector<FrameCounts> StartPasses::Counts(const PassSetting& setting) {
  if (!Find(setting) && !Started(setting)) {
    while (running_.size() >= atOnce_) AwaitOne();
    if (!Find(setting)) Start(setting);
  }
  StartLikely();
  while (!Find(setting)) AwaitOne();
  return Find(setting)->counts;
}

const StartPasses::Done* StartPasses::Find(const PassSetting& setting) const {
  const auto done = std::find_if(done_.begin(), done_.end(), [&](const Done& d) { return d.setting == setting; });
  return done == done_.end() ? nullptr : &*done;
}

bool StartPasses::Started(const PassSetting& setting) const {
  return std::any_of(running_.begin(), running_.end(), [&](const Child& c) { return c.setting == setting; });
}

void StartPasses::StartLikely() {
  for (const PassSetting& setting : likely_) {
    if (running_.size() >= atOnce_) return;
    if (!Find(setting) && !Started(setting)) Start(setting);
  }
}

void StartPasses::Start(const PassSetting& setting) {
  int ends[2];
  const pid_t pid = pipe2(ends, O_CLOEXEC) == 0 ? fork() : -2;
  if (pid == 0) {
    close(ends[0]);
    AnswerAndExit(ends[1], measure_, setting);
  }
  if (pid < 0) {
    // No process to be had (a limit on them, or on open files): measured
    // here, the same counts.
    if (pid == -1) {
      close(ends[0]);
      close(ends[1]);
    }
    done_.push_back({setting, measure_(setting)});
    return;
  }
  close(ends[1]);
  running_.push_back({setting, pid, ends[0], {}});
}

void StartPasses::AwaitOne() {
  std::vector<pollfd> fds;
  for (const Child& child : running_) fds.push_back({child.fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), -1) < 0) {
    if (errno == EINTR) return;
    throw IoError(std::string("cannot wait for the first frames' measuring: ") + std::strerror(errno));
  }
  for (size_t i = fds.size(); i-- > 0;) {
    if (fds[i].revents == 0) continue;
    uint8_t buffer[4096];
    const ssize_t got = read(running_[i].fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      running_[i].answer.insert(running_[i].answer.end(), buffer, buffer + got);
    } else {
      Finish(i);
    }
  }
}

// A child whose answer ended: reaped, and its counts taken, or its failure
// thrown.
void StartPasses::Finish(size_t index) {
  const Child child = running_[index];
  running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
  close(child.fd);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::vector<uint8_t>& answer = child.answer;
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !answer.empty();
  if (exited && answer[0] == kFailure) throw IoError(std::string(answer.begin() + 1, answer.end()));
  if (!exited || answer[0] != kCounts || (answer.size() - 1) % sizeof(FrameCounts) != 0) {
    throw IoError("the process measuring the first frames at threshold " + std::to_string(child.setting.threshold) +
                  " " + HowItEnded(status));
  }
  std::vector<FrameCounts> counts((answer.size() - 1) / sizeof(FrameCounts));
  std::memcpy(counts.data(), answer.data() + 1, answer.size() - 1);
  done_.push_back({child.setting, std::move(counts)});
}
