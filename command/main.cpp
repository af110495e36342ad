// The cadenzo command: the filter on video files, its jobs, the demo and join.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "abi/export.h"
#include "command/demo.h"
#include "command/errors/command_error.h"
#include "command/filter_command.h"
#include "command/join_command.h"
#include "command/jobs/job_process.h"
#include "command/jobs/job_worker.h"
#include "command/options.h"
#include "command/output_file.h"
#include "command/video_files.h"
#include "command/video_formats.h"
#if defined(CADENZO_REVIEW)
#include "command/review/review_command.h"
#endif

namespace {

// A job reads INPUT for each stretch as the run opened it.
void OpenJobInput(const std::string& path, const std::function<void(VideoSource&)>& read) {
  CommandOptions options;
  options.input = path;
  InputVideo input(options, false);
  read(input.Source());
}

int RunCommand(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "demo") {
    AnnounceInterruption();
    return RunDemo({args.begin() + 1, args.end()});
  }
  if (!args.empty() && args[0] == "review") {
#if defined(CADENZO_REVIEW)
    return RunReviewCommand({args.begin() + 1, args.end()});
#else
    throw UsageError("this cadenzo is built without the review page (it needs cpp-httplib and FFmpeg's libraries)");
#endif
  }
  if (!args.empty() && args[0] == "join") {
    RunJoinCommand({args.begin() + 1, args.end()});
    return 0;
  }
  const ParsedCommand parsed = ParseCommandLine(args);
  switch (parsed.action) {
    case CommandAction::HELP: std::fputs(UsageText().c_str(), stdout); return 0;
    case CommandAction::VERSION: std::printf("%s\n%s\n", GetFilterTable()->infoText, MediaFilesText().c_str()); return 0;
    case CommandAction::JOB:
      if (!RunJobWorker(JOB_CHANNEL, OpenJobInput)) throw UsageError("--job-worker is for the jobs a run starts");
      return 0;
    case CommandAction::RUN:
      if (parsed.options.port) throw UsageError("--port goes with cadenzo review");
      // A job that streams ends with the program that started it.
      if (parsed.options.jobRecordsParent != 0 && !EndWithParent(static_cast<pid_t>(parsed.options.jobRecordsParent))) {
        return 1;
      }
      // Ctrl-C and the like remove the temporary files and say how far the
      // run got; a job leaves that to the run that started it.
      AnnounceInterruption();
      RunFilterCommand(parsed.options, stderr);
      return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe and a file-size limit become write errors (EPIPE,
  // EFBIG) that are reported and cleaned up after, not signals that end the
  // command silently and leave a temporary file behind.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  static char outputBuffer[1 << 20];
  std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  try {
    return RunCommand({argv + 1, argv + argc});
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
}
