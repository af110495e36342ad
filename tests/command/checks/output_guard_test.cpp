// Refusals before anything is written: an output that is the input's own
// file, by the same path, another path, a link or a hard link, is refused in
// one line with the input untouched; video is not written to a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kHeader = "YUV4MPEG2 W4 H2 F30000:1001 It C420jpeg\n";

std::string Stream() {
  std::string frames = kHeader;
  for (int n = 0; n < 12; ++n) frames += "FRAME\n" + std::string(12, static_cast<char>(16 + 3 * n));
  return frames;
}

struct SameFileCase {
  const char* name;
  const char* made;               // what the test makes beside in.y4m: "hard" or "soft" link named `link`
  const char* link;
  std::vector<std::string> args;  // {IN}, {DIR} and {LINK} stand for paths
  bool inputOnStandardInput;
  std::string message;            // after "cadenzo: "
};

std::vector<SameFileCase> SameFileCases() {
  return {
      {"OutputIsTheInput", "", "", {"{IN}", "{IN}"}, false,
       "{IN} is the same file as the input {IN}: writing it would destroy the input (give another name)"},
      {"OutputByAnotherPath", "", "", {"{IN}", "{DIR}/./sub/../in.y4m"}, false,
       "{DIR}/./sub/../in.y4m is the same file as the input {IN}: writing it would destroy the input (give another "
       "name)"},
      {"OutputIsAHardLink", "hard", "copy.y4m", {"{IN}", "{LINK}"}, false,
       "{LINK} is the same file as the input {IN}: writing it would destroy the input (give another name)"},
      {"OutputIsALink", "soft", "link.y4m", {"{IN}", "{LINK}"}, false,
       "{LINK} is the same file as the input {IN}: writing it would destroy the input (give another name)"},
      {"InputIsALinkToOutput", "soft", "link.y4m", {"{LINK}", "{IN}"}, false,
       "{IN} is the same file as the input {LINK}: writing it would destroy the input (give another name)"},
      {"StatisticsAreAHardLink", "hard", "stats.csv", {"--stats", "{LINK}", "{IN}", "{DIR}/out.y4m"}, false,
       "--stats {LINK} is the same file as the input {IN}: writing it would destroy the input (give another name)"},
      {"PictureIsAHardLink", "hard", "cadence.svg", {"--report", "{LINK}", "{IN}", "{DIR}/out.y4m"}, false,
       "--report {LINK} is the same file as the input {IN}: writing it would destroy the input (give another name)"},
      {"StandardInputIsTheOutput", "", "", {"-", "{IN}"}, true,
       "{IN} is the same file as the input standard input: writing it would destroy the input (give another name)"},
  };
}

void PrintTo(const SameFileCase& c, std::ostream* out) { *out << c.name; }

class SameFile : public testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, IsRefusedInOneLineAndTheInputStaysAsItWas) {
  const SameFileCase& c = GetParam();
  ScratchFolder folder;
  fs::create_directory(folder / "sub");
  const fs::path in = folder / "in.y4m";
  WriteFile(in, Stream());
  const fs::path link = folder / c.link;
  if (std::string(c.made) == "hard") fs::create_hard_link(in, link);
  if (std::string(c.made) == "soft") fs::create_symlink(in, link);
  const auto substituted = [&](std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{IN}", in.string()},
                                   {"{LINK}", link.string()}, {"{DIR}", folder.Path().string()}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(substituted(arg));
  const std::vector<std::string> before = folder.Files();

  const CommandRun run = RunCadenzo(args, c.inputOnStandardInput ? in : fs::path());
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "cadenzo: " + substituted(c.message) + "\n");
  EXPECT_EQ(ReadFile(in), Stream());
  EXPECT_EQ(folder.Files(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, SameFile, testing::ValuesIn(SameFileCases()),
                         [](const testing::TestParamInfo<SameFileCase>& test) { return std::string(test.param.name); });

// A copy of the input is another file: it is written over as any output.
TEST(SameFile, ACopyOfTheInputIsAnotherFile) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Stream());
  fs::copy_file(folder / "in.y4m", folder / "copy.y4m");
  const CommandRun run = RunCadenzo({"-q", "--rate", "30", (folder / "in.y4m").string(), (folder / "copy.y4m").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadFile(folder / "copy.y4m"), Stream());
  EXPECT_EQ(ReadFile(folder / "copy.y4m").substr(0, 31), "YUV4MPEG2 W4 H2 F30000:1001 Ip ");
}

// The command with standard output on a pseudo-terminal: refused before a
// byte is written there, exit status 2, the reason on standard error.
TEST(Terminal, VideoIsNotWrittenToIt) {
  ScratchFolder folder;
  WriteFile(folder / "in.y4m", Stream());
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  // Held open here too, so that the terminal does not hang up when the
  // command closes it.
  const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const fs::path err = folder / "err.txt";
  const std::string input = (folder / "in.y4m").string();
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || errFd < 0) _exit(127);
    dup2(out, 1);
    dup2(errFd, 2);
    execl(CADENZO_COMMAND_PATH, CADENZO_COMMAND_PATH, input.c_str(), "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadFile(err),
            "cadenzo: will not write video to a terminal: send standard output to a file (> film.y4m) or a program "
            "(| ffmpeg -i - ...)\n");
  pollfd ready{master, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 0), 0) << "something was written to the terminal";
  close(held);
  close(master);
}

}  // namespace
