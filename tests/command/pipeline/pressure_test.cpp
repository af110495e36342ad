// The built command under pressure: interrupted by a signal, writing to a
// full device, past a file-size limit or into a pipe closed under it, and on
// 8K frames. Every failure is one line and exit status 1 (128 + the signal
// for a signal), and leaves no OUTPUT, statistics, picture or temporary file
// behind; an earlier OUTPUT stays as it was.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

// A run of the command with standard input and output of the test's making.
struct Launch {
  std::vector<std::string> args;
  int in = -1;   // the child's standard input; -1: /dev/null
  int out = -1;  // the child's standard output; -1: /dev/null
  int err = -1;  // the child's standard error; -1: a file that Wait reads
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

struct Ended {
  bool exited;     // false: ended by a signal
  int status;      // the exit status, or the signal
  std::string err;
};

class Child {
 public:
  explicit Child(const Launch& launch) {
    char errName[] = "/tmp/cadenzo-pressure-err-XXXXXX";
    errFd_ = mkostemp(errName, O_CLOEXEC);
    if (errFd_ < 0) throw std::runtime_error("cannot make the file for standard error");
    unlink(errName);
    std::vector<std::string> strings = {CADENZO_COMMAND_PATH};
    strings.insert(strings.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& arg : strings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // What the command meets as a program started from a shell.
      std::signal(SIGPIPE, SIG_DFL);
      std::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      const int null = open("/dev/null", O_RDWR);
      dup2(launch.in >= 0 ? launch.in : null, 0);
      dup2(launch.out >= 0 ? launch.out : null, 1);
      dup2(launch.err >= 0 ? launch.err : errFd_, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(errFd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }
  pid_t Pid() const { return pid_; }

  Ended Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = pread(errFd_, buffer, sizeof buffer, static_cast<off_t>(err.size()))) > 0;) {
      err.append(buffer, static_cast<size_t>(got));
    }
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), err};
  }

 private:
  pid_t pid_ = -1;
  int errFd_ = -1;
};

// A pipe whose ends close with it.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// False when the reader has gone; the test goes on to say why.
bool WriteAll(int fd, const std::string& bytes) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote <= 0) break;
    at += static_cast<size_t>(wrote);
  }
  std::signal(SIGPIPE, previous);
  return at == bytes.size();
}

// A Y4M stream of `count` frames of 8-bit 4:2:0, each frame flat and lighter
// than the one before.
std::string FlatStream(int32_t width, int32_t height, int32_t count) {
  const size_t frameBytes = size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2);
  std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F30000:1001 It C420jpeg\n";
  stream.reserve(stream.size() + count * (frameBytes + 6));
  for (int32_t n = 0; n < count; ++n) stream += "FRAME\n" + std::string(frameBytes, static_cast<char>(16 + n % 200));
  return stream;
}

// The files in `folder` that process `pid` holds open, named or not (a file
// with no name yet shows as "folder/#123 (deleted)").
size_t FilesOpenIn(pid_t pid, const ScratchFolder& folder) {
  size_t count = 0;
  std::error_code error;
  const std::string inside = folder.Path().string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(inside)) ++count;
  }
  return count;
}

// True once the child holds `count` files open in `folder`, within a
// generous wait: the child runs at its own pace, and a slow machine must not
// fail the test.
bool WaitForOpenFiles(const Child& child, const ScratchFolder& folder, size_t count) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (FilesOpenIn(child.Pid(), folder) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// N of "cadenzo: interrupted after N frames\n", the whole of `err`; nullopt
// when it says anything else.
// The last line of standard error, where the run says it was stopped (the
// notes on the clip's first frames may come before it).
std::optional<int> InterruptedAfter(const std::string& all) {
  const size_t lineStart = all.size() < 2 ? 0 : all.rfind('\n', all.size() - 2);
  const std::string err = lineStart == std::string::npos || all.size() < 2 ? all : all.substr(lineStart + 1);
  const std::string head = "cadenzo: interrupted after ", tail = " frames\n";
  if (!err.starts_with(head) || !err.ends_with(tail) || err.size() == head.size() + tail.size()) return std::nullopt;
  const std::string digits = err.substr(head.size(), err.size() - head.size() - tail.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return std::nullopt;
  return std::stoi(digits);
}

// A run from standard input that writes three files in the folder: the
// statistics, the picture and the output.
std::vector<std::string> ArgsWritingThree(const ScratchFolder& folder) {
  return {"--quiet", "--stats", (folder / "stats.csv").string(), "--report", (folder / "cadence.svg").string(),
          "-", (folder / "out.y4m").string()};
}

// A short clip but its last bytes, so that the run waits for the rest.
bool WriteAllButTheEnd(int fd) {
  const std::string stream = FlatStream(64, 48, 40);
  return WriteAll(fd, stream.substr(0, stream.size() - 100));
}

struct Interruption {
  int signal;
  int status;
};

class Interrupted : public testing::TestWithParam<Interruption> {};

// Mid-run, with its three outputs being written and more input to come, the
// command is stopped: nothing of them is left under any name, the earlier
// OUTPUT is as it was, and the exit status is 128 + the signal. While it
// runs, no file of its shows under a name in the folder.
TEST_P(Interrupted, RemovesItsTemporaryFilesAndExitsWith128PlusTheSignal) {
  ScratchFolder folder;
  WriteFile(folder / "out.y4m", "earlier");
  Pipe input;
  Child child({.args = ArgsWritingThree(folder), .in = input.read});
  input.CloseRead();
  ASSERT_TRUE(WriteAllButTheEnd(input.write));
  ASSERT_TRUE(WaitForOpenFiles(child, folder, 3)) << testing::PrintToString(folder.Files());
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.y4m"});
  child.Signal(GetParam().signal);
  const Ended ended = child.Wait();
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
  EXPECT_EQ(ended.status, GetParam().status);
  // Said with --quiet too: the one line of a failed run.
  EXPECT_TRUE(InterruptedAfter(ended.err)) << ended.err;
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"out.y4m"});
  EXPECT_EQ(ReadFile(folder / "out.y4m"), "earlier");
}

// SIGKILL, which nothing can catch, leaves nothing behind either: the
// outputs had no names yet.
TEST(Killed, LeavesNothingUnderAName) {
  ScratchFolder folder;
  Pipe input;
  Child child({.args = ArgsWritingThree(folder), .in = input.read});
  input.CloseRead();
  ASSERT_TRUE(WriteAllButTheEnd(input.write));
  ASSERT_TRUE(WaitForOpenFiles(child, folder, 3));
  child.Signal(SIGKILL);
  const Ended ended = child.Wait();
  EXPECT_FALSE(ended.exited);
  EXPECT_EQ(folder.Files(), std::vector<std::string>{});
}

// Where a file system has no unnamed files, the outputs are written under
// hidden names holding the process's number: a later run into the same
// folder removes those whose process is gone, and no other.
TEST(Killed, ANamedTemporaryOfAProcessGoneIsRemovedByTheNextRun) {
  ScratchFolder folder;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ".out.y4m.cadenzo-" + std::to_string(gone) + "-a1b2c3";
  const std::string running = ".out.y4m.cadenzo-" + std::to_string(getpid()) + "-a1b2c3";
  const std::string other = ".other.y4m.cadenzo-" + std::to_string(gone) + "-a1b2c3";
  for (const std::string& name : {stale, running, other}) WriteFile(folder / name, "left");
  WriteFile(folder / "in.y4m", FlatStream(64, 48, 10));
  const CommandRun run = RunCadenzo({"-q", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = {running, other, "in.y4m", "out.y4m"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Files(), expected);
}

// The line counts the frames done: with ten frames read back from its
// output, at least nine have been through the filter, and the last frame,
// whose input is held back, has not. The frames are large enough that ten
// of them have passed the command's output buffer; one pipeline writes each
// frame as it is done.
TEST_P(Interrupted, SaysHowManyFramesWereDone) {
  Pipe input, output;
  const std::string stream = FlatStream(640, 480, 40);
  // Joined after the child has gone (declared before it): the writes end
  // when the command has read them all or is no more.
  std::jthread feeder([&] { WriteAll(input.write, stream.substr(0, stream.size() - 100)); });
  Child child({.args = {"--jobs", "1", "--rate", "30", "-", "-"}, .in = input.read, .out = output.write});
  input.CloseRead();
  output.CloseWrite();
  const size_t wanted = std::string("YUV4MPEG2 W640 H480 F30000:1001 Ip C420jpeg\n").size() + 10 * (6 + 640 * 480 * 3 / 2);
  std::string got;
  char buffer[4096];
  while (got.size() < wanted) {
    const ssize_t part = read(output.read, buffer, std::min(sizeof buffer, wanted - got.size()));
    ASSERT_GT(part, 0) << "the output ended after " << got.size() << " bytes";
    got.append(buffer, static_cast<size_t>(part));
  }
  child.Signal(GetParam().signal);
  const Ended ended = child.Wait();
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
  EXPECT_EQ(ended.status, GetParam().status);
  const std::optional<int> frames = InterruptedAfter(ended.err);
  ASSERT_TRUE(frames) << ended.err;
  EXPECT_GE(*frames, 9);
  EXPECT_LE(*frames, 39);
}

// A terminal for the child's standard error, where the progress line is
// drawn; what it shows is read from `main`.
struct Terminal {
  int main = -1, side = -1;
  Terminal() {
    main = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (main < 0 || grantpt(main) != 0 || unlockpt(main) != 0) throw std::runtime_error("cannot make a terminal");
    side = open(ptsname(main), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (side < 0) throw std::runtime_error("cannot open the terminal");
  }
  ~Terminal() {
    close(side);
    close(main);
  }
  // Reads until `text` is shown and a number after it; that number, or
  // nullopt when the terminal has shown all it will or a minute has passed.
  std::optional<long> NumberAfter(const std::string& text) {
    for (int tries = 0; tries < 600; ++tries) {
      const size_t at = shown.find(text);
      if (at != std::string::npos) {
        const size_t digits = at + text.size();
        const size_t end = shown.find_first_not_of("0123456789", digits);
        if (end != std::string::npos && end > digits) return std::stol(shown.substr(digits, end - digits));
      }
      pollfd ready{main, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(main, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      shown.append(buffer, static_cast<size_t>(got));
    }
    return std::nullopt;
  }
  std::string shown;
};

// Under jobs the progress line and the interrupted line count the frames
// the jobs have done, not only the stretches handed over: the run's output
// is a pipe nobody reads, so that no stretch is ever handed over whole, and
// the line still advances; stopped then, the run says the frames done.
TEST(InterruptedJobs, ShowAndSayTheFramesTheJobsHaveDone) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", FlatStream(320, 240, 200));
  Pipe output;
  Terminal terminal;
  Child child({.args = {"--jobs", "2", "--stretch-frames", "100", "--rate", "30", (folder / "in.y4m").string(), "-"},
               .out = output.write,
               .err = terminal.side});
  output.CloseWrite();
  const std::optional<long> shown = terminal.NumberAfter("\rframe ");
  ASSERT_TRUE(shown) << terminal.shown;
  EXPECT_GT(*shown, 0);
  child.Signal(SIGINT);
  const std::optional<long> said = terminal.NumberAfter("interrupted after ");
  const Ended ended = child.Wait();
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
  EXPECT_EQ(ended.status, 130);
  ASSERT_TRUE(said) << terminal.shown;
  EXPECT_GE(*said, *shown);
  EXPECT_LE(*said, 200);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(Interruption{SIGINT, 130}, Interruption{SIGTERM, 143},
                                         Interruption{SIGHUP, 129}),
                         [](const testing::TestParamInfo<Interruption>& test) {
                           return std::string(sigabbrev_np(test.param.signal));
                         });

// A reader that stops reading, as `| head -c 100` does: the command says so
// in one line and exits with 1 instead of dying of SIGPIPE.
TEST(ClosedPipe, IsOneLineAndExitStatusOne) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", FlatStream(320, 240, 30));  // 3.4 MB out at 30: past every buffer
  Pipe output;
  Child child({.args = {"--quiet", "--rate", "30", (folder / "in.y4m").string(), "-"}, .out = output.write});
  output.CloseWrite();
  char head[100];
  for (size_t got = 0; got < sizeof head;) {
    const ssize_t part = read(output.read, head + got, sizeof head - got);
    ASSERT_GT(part, 0) << "the output ended after " << got << " bytes";
    got += static_cast<size_t>(part);
  }
  EXPECT_EQ(std::string(head, 10), "YUV4MPEG2 ");
  output.CloseRead();
  const Ended ended = child.Wait();
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.err, "cadenzo: cannot write standard output: Broken pipe\n");
}

// A file-size limit (ulimit -f) stops the output part way: an error, not
// SIGXFSZ, so the temporary file is removed.
TEST(FileSizeLimit, IsOneLineAndLeavesNothingBehind) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", FlatStream(64, 48, 60));
  Child child({.args = {"--rate", "30", "--stats", (folder / "stats.csv").string(), (folder / "in.y4m").string(),
                        (folder / "out.y4m").string()},
               .fileSizeLimit = 64 * 1024});
  const Ended ended = child.Wait();
  EXPECT_TRUE(ended.exited) << "ended by signal " << ended.status;
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(LastLine(ended.err), "cadenzo: cannot write " + (folder / "out.y4m").string() + ": File too large\n");
  EXPECT_EQ(folder.Files(), std::vector<std::string>{"in.y4m"});
}

class FullDevice : public testing::TestWithParam<const char*> {};

// The statistics or the picture go to a full device (through a link named as
// the option wants): the run fails as a whole, and OUTPUT does not appear.
// The stream is short, so the failure shows only when the files are closed.
TEST_P(FullDevice, ForAnyOutputFailsTheRunAndLeavesNoOutput) {
  ScratchFolder folder;
  const std::string name = GetParam();
  WriteFile(folder / "in.y4m", FlatStream(64, 48, 10));
  fs::create_symlink("/dev/full", folder / name);
  Child child({.args = {name.ends_with(".svg") ? "--report" : "--stats", (folder / name).string(),
                        (folder / "in.y4m").string(), (folder / "out.y4m").string()}});
  const Ended ended = child.Wait();
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(LastLine(ended.err), "cadenzo: cannot write " + (folder / name).string() + ": No space left on device\n");
  std::vector<std::string> expected = {"in.y4m", name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.Files(), expected);
  EXPECT_TRUE(fs::is_symlink(folder / name));
}

INSTANTIATE_TEST_SUITE_P(StatisticsOrPicture, FullDevice, testing::Values("stats.csv", "stats.json", "cadence.svg"),
                         [](const testing::TestParamInfo<const char*>& test) {
                           std::string name = test.param;
                           return name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
                         });

// An 8K stream (7680 x 4320) comes through at 30 frames per second bit for
// bit, and a frame at the limit, 8192 x 4320, runs too; one pixel more is
// refused (the table of bad inputs has that side).
TEST(LargeFrames, An8kStreamAndAFrameAtTheLimitRun) {
  ScratchFolder folder;
  const std::string stream = FlatStream(7680, 4320, 2);
  WriteFile(folder / "in.y4m", stream);
  const CommandRun run = RunCadenzo({"--quiet", "--rate", "30", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string out = ReadFile(folder / "out.y4m");
  const std::string header = "YUV4MPEG2 W7680 H4320 F30000:1001 Ip C420jpeg\n";
  EXPECT_EQ(out.substr(0, header.size()), header);
  EXPECT_TRUE(out.substr(header.size()) == stream.substr(stream.find('\n') + 1)) << "the frames changed";

  WriteFile(folder / "in.y4m", FlatStream(8192, 4320, 1));
  const CommandRun limit =
      RunCadenzo({"--quiet", "--rate", "30", (folder / "in.y4m").string(), (folder / "out.y4m").string()});
  ASSERT_EQ(limit.status, 0) << limit.err;
  EXPECT_EQ(ReadY4m(folder / "out.y4m", size_t(8192) * 4320 * 3 / 2).frames.size(), 1u);
}

}  // namespace
