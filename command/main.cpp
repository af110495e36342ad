// The cadenzo command: the filter on Y4M video, and the embedded demo.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command/errors/command_error.h"
#include "command/demo.h"
#include "command/filter_command.h"
#include "command/join_command.h"
#include "command/jobs/job_process.h"
#include "command/options.h"
#include "command/output_file.h"
#include "command/video_formats.h"
#include "abi/export.h"

int main(int argc, char** argv) {
  // A closed output pipe and a file-size limit become write errors (EPIPE,
  // EFBIG) that are reported and cleaned up after, not signals that end the
  // command silently and leave a temporary file behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  static char outputBuffer[1 << 20];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "demo") {
      AnnounceInterruption();
      return RunDemo({args.begin() + 1, args.end()});
    }
    if (!args.empty() && args[0] == "join") {
      RunJoinCommand({args.begin() + 1, args.end()});
      return 0;
    }
    const ParsedCommand parsed = ParseCommandLine(args);
    // A job ends with the run that started it, however that ends.
    if (parsed.options.jobParent != 0 && !EndWithParent(static_cast<pid_t>(parsed.options.jobParent))) return 1;
    switch (parsed.action) {
      case CommandAction::HELP: std::fputs(UsageText().c_str(), stdout); return 0;
      case CommandAction::VERSION: std::printf("%s\n%s\n", GetFilterTable()->infoText, MediaFilesText().c_str()); return 0;
      case CommandAction::RUN:
        if (parsed.options.jobWorker) {
          RunJobWorker(parsed.options);
        } else {
          // Ctrl-C and the like remove the temporary files and say how far
          // the run got; a job leaves that to the run that started it.
          AnnounceInterruption();
          RunFilterCommand(parsed.options, stderr);
        }
        return 0;
    }
  } catch (const CommandError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "cadenzo: %s\n", error.what());
    return error.Status();
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "cadenzo: not enough memory\n");
    return EXIT_INPUT_OUTPUT;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "cadenzo: internal error: %s\n", error.what());
    return EXIT_INPUT_OUTPUT;
  }
  return 0;
}
