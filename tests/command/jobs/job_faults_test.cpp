// A parallel run that goes wrong ends whole: a job that dies or fails fails
// the run with one line naming its stretch and exit status 1, and leaves no
// output; a signal that stops the run stops every job and leaves no
// temporary file; no job outlives the run, even one killed outright.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/command_fixtures.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// A clip long enough that its jobs, ten frames each, run one after another
// for a while: a few distinct frames over and over.
void WriteLongClip(const std::filesystem::path& path, int32_t frames) {
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 8, true, 0);
  std::vector<std::vector<uint8_t>> video;
  for (int32_t i = 0; i < frames; ++i) video.push_back(clip.video[static_cast<size_t>(i) % clip.video.size()]);
  WriteFile(path, Y4mStream("YUV4MPEG2 W320 H240 F30000:1001 It C420jpeg", video));
}

// One byte of a frame's "FRAME" marker (at `at`) spoilt, so that reading
// that frame fails.
void DamageFrameMarker(const std::filesystem::path& path, int32_t frame, size_t at) {
  std::string bytes = ReadFile(path);
  const size_t header = bytes.find('\n') + 1;
  bytes[header + static_cast<size_t>(frame) * (kFrameBytes + 6) + at] = 'X';
  WriteFile(path, bytes);
}

struct Started {
  pid_t pid;
  std::filesystem::path err;
};

Started StartCadenzo(const std::vector<std::string>& args, const std::filesystem::path& err) {
  std::vector<std::string> argvStrings = {CADENZO_COMMAND_PATH};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = open("/dev/null", O_RDWR);
    dup2(nullFd, 0);
    dup2(nullFd, 1);
    dup2(errFd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return {pid, err};
}

std::vector<pid_t> Children(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; file >> child;) children.push_back(child);
  return children;
}

// The first job of the run, once one is running.
pid_t FirstJob(pid_t run) {
  for (int i = 0; i < 20000; ++i) {
    const std::vector<pid_t> children = Children(run);
    if (!children.empty()) return children.front();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return 0;
}

// Whether a process is gone (or only a zombie waiting to be reaped), within
// a few seconds.
bool Gone(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LongRun(const ScratchFolder& folder) {
  return {"-q", "--jobs", "2", "--stretch-frames", "10", "--stats", (folder / "stats.csv").string(),
          (folder / "in.y4m").string(), (folder / "out.y4m").string()};
}

TEST(JobFaults, AJobKilledFailsTheRunWithOneLineAndNoOutput) {
  const ScratchFolder folder;
  WriteLongClip(folder / "in.y4m", 400);
  const Started run = StartCadenzo(LongRun(folder), folder / "err.txt");
  const pid_t job = FirstJob(run.pid);
  ASSERT_NE(job, 0) << "no job started";
  kill(job, SIGKILL);
  EXPECT_EQ(Wait(run.pid), 1);
  const std::vector<std::string> lines = Lines(ReadFile(run.err));
  ASSERT_EQ(lines.size(), 1u) << ReadFile(run.err);
  EXPECT_NE(lines[0].find("cadenzo: frames "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("killed by signal 9"), std::string::npos) << lines[0];
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"err.txt", "in.y4m"}));
}

TEST(JobFaults, AJobThatFailsNamesItsStretchAndItsReason) {
  const ScratchFolder folder;
  WriteLongClip(folder / "in.y4m", 100);
  // Frame 73 damaged: the first stretch that reads it is the one of frames
  // 60 to 69, whose last group's tracked cadence looks 11 frames ahead.
  DamageFrameMarker(folder / "in.y4m", 73, 4);
  const CommandRun run = RunCadenzo(LongRun(folder));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "cadenzo: frames 60 to 69: " + (folder / "in.y4m").string() +
                         ": frame 73 does not start with FRAME\n");
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"in.y4m"}));
}

// The jobs start while the run measures the clip's first frames: a run that
// fails there stops them and waits for them, none left to outlive it (they
// would come to this process, which takes in the orphans below it).
TEST(JobFaults, JobsStartedBeforeTheClipStartEndWithARunThatFailsThere) {
  const ScratchFolder folder;
  WriteLongClip(folder / "in.y4m", 400);
  DamageFrameMarker(folder / "in.y4m", 3, 2);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const Started run = StartCadenzo(LongRun(folder), folder / "err.txt");
  EXPECT_EQ(Wait(run.pid), 1);
  EXPECT_EQ(ReadFile(run.err), "cadenzo: " + (folder / "in.y4m").string() + ": frame 3 does not start with FRAME\n");
  EXPECT_EQ(Children(getpid()), std::vector<pid_t>{});
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(folder.Files(), (std::vector<std::string>{"err.txt", "in.y4m"}));
}

// SIGINT and SIGTERM stop the run and its jobs and leave no temporary file;
// a run killed outright takes its jobs with it all the same.
TEST(JobFaults, NoJobOutlivesTheRunAndNoTemporaryFileStays) {
  for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    const ScratchFolder folder;
    WriteLongClip(folder / "in.y4m", 400);
    const Started run = StartCadenzo(LongRun(folder), folder / "err.txt");
    const pid_t job = FirstJob(run.pid);
    ASSERT_NE(job, 0) << "no job started";
    const std::vector<pid_t> jobs = Children(run.pid);
    kill(run.pid, signal);
    EXPECT_EQ(Wait(run.pid), 128 + signal);
    for (const pid_t pid : jobs) EXPECT_TRUE(Gone(pid)) << "job " << pid << " outlived the run";
    // SIGKILL gives the run no moment to remove its temporary files.
    if (signal != SIGKILL) {
      EXPECT_EQ(folder.Files(), (std::vector<std::string>{"err.txt", "in.y4m"}));
    }
  }
}

}  // namespace
