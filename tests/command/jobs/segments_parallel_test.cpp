// The README's example of a clip spread over several machines, run with GNU
// parallel on job slots of this machine: segments filtered apart and joined
// are the bytes of one run, statistics included.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/command_fixtures.h"

namespace {

// Runs `args` (an argument vector, no shell of ours) in `folder`; its status.
int RunIn(const std::filesystem::path& folder, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SegmentsWithGnuParallel, JoinToTheBytesOfOneRun) {
  const ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(64, 48, 70, true, 2);  // 85 frames
  WriteFile(folder / "film.y4m", Y4mStream("YUV4MPEG2 W64 H48 F30000:1001 It C420jpeg", clip.video));
  ASSERT_EQ(RunCadenzo({"-q", "--jobs", "1", "--stats", (folder / "whole.csv").string(),
                        (folder / "film.y4m").string(), (folder / "whole.y4m").string()})
                .status,
            0);

  // As in the README, with segments of 20 frames (the last ones past the
  // clip's end are empty) and local job slots for the machines.
  const std::string command = std::string(CADENZO_COMMAND_PATH) +
                              " -q --jobs 1 --seek {} --frames 20 --stats part-{}.csv film.y4m part-{}.y4m";
  ASSERT_EQ(RunIn(folder.Path(), {"sh", "-c",
                                  "seq -f %07g 0 20 99 | parallel --will-cite -S 2/:,2/: --wd . '" + command + "'"}),
            0)
      << "GNU parallel (Debian's parallel) is needed";
  ASSERT_EQ(RunIn(folder.Path(), {"sh", "-c", std::string(CADENZO_COMMAND_PATH) + " join film-24p.y4m part-*.y4m"}), 0);
  EXPECT_TRUE(ReadFile(folder / "film-24p.y4m") == ReadFile(folder / "whole.y4m"));

  std::string rows;
  for (const char* part : {"0000000", "0000020", "0000040", "0000060", "0000080"}) {
    const std::string csv = ReadFile(folder / ("part-" + std::string(part) + ".csv"));
    rows += csv.substr(csv.find('\n') + 1);
  }
  const std::string whole = ReadFile(folder / "whole.csv");
  EXPECT_EQ(rows, whole.substr(whole.find('\n') + 1));
}

}  // namespace
