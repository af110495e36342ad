/*
 * Runs the review command from its arguments to its closing message. It borrows the ordinary run's
 * parser by adding an output operand, refuses the options that make no sense for a review, and
 * settles where corrections are saved. Then it binds the server, builds the session and blocks in
 * Serve until the page or a signal stops it. What it says at the end depends on the session's
 * unsaved state and on whether the save file exists.
 */
#include "command/review/review_command.h"

#include <sys/stat.h>

#include <cstdio>

#include "command/errors/command_error.h"
#include "command/options.h"
#include "command/output_file.h"
#include "command/review/review_server.h"
#include "command/review/review_session.h"

namespace {

// Where corrections go when no --overrides names the file: beside INPUT,
// "film.y4m" -> "film.overrides.csv".
std::string DefaultSavePath(const std::string& input) {
  const size_t slash = input.find_last_of('/');
  const size_t dot = input.find_last_of('.');
  // The dot counts only within the last path component and not as that component's first character
  // after a slash: "clips.d/film" becomes "clips.d/film.overrides.csv", and "clips/.film" keeps
  // its whole name.
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                               ? input.substr(0, dot)
                               : input;
  return stem + ".overrides.csv";
}

}  // namespace

std::string ReviewUsageText() {
  return "usage: cadenzo review [options] INPUT\n"
         "\n"
         "Analyses INPUT as `cadenzo [options] INPUT OUTPUT` would filter it (writing nothing), then\n"
         "serves a page on 127.0.0.1: the cadence of the whole clip, the problems the run left, every\n"
         "frame (input, its two fields, the output), and one-key corrections saved to the overrides\n"
         "file. The page's address, with its token, is the first line on standard output.\n"
         "\n"
         "  --overrides FILE   the corrections: read when FILE exists, written by Ctrl+S on the page\n"
         "                     (default: INPUT's name with .overrides.csv); `cadenzo --overrides FILE\n"
         "                     INPUT OUTPUT` then writes what the page showed\n"
         "  --port N           listen on port N (default: a free one)\n"
         "  other options      as for a run: --rate, --cadence, --field-order, --threshold, ...\n"
         "\n"
         "On the page: arrows step a frame, Home/End, n/p the next and previous problem, s toggles the\n"
         "frame's verdict (striped/whole), d kept/dropped, 1-5 set the group's phase (the redundant\n"
         "frame at position 0-4), u undoes, Ctrl+S saves. Ctrl-C here (or Quit on the page) stops.\n";
}

int RunReviewCommand(const std::vector<std::string>& args) {
  // Help is looked for before parsing, so it works without an INPUT. After "--" the words are
  // operands, even one spelled "-h".
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      std::fputs(ReviewUsageText().c_str(), stdout);
      return 0;
    }
  }
  std::vector<std::string> rest = args;
  // The page writes nothing but the corrections: OUTPUT is none.
  rest.push_back("/dev/null");
  ParsedCommand parsed;
  try {
    parsed = ParseCommandLine(rest);
  } catch (const CommandError& error) {
    // The operands as the run's parser counts them, said as review's.
    const std::string what = error.what();
    // These tests depend on the wording of the parser's messages. With no INPUT given, the added
    // /dev/null is taken as INPUT and OUTPUT is found missing; with two operands given, /dev/null
    // is the one too many.
    if (what.find("missing OUTPUT") != std::string::npos) {
      throw UsageError("missing INPUT (cadenzo review --help shows how)");
    }
    if (what.find("too many arguments: '/dev/null'") != std::string::npos) {
      throw UsageError("review takes one INPUT and writes no OUTPUT (cadenzo review --help shows how)");
    }
    // Any other error goes on unchanged, with its own type and message.
    throw;
  }
  // Another action the parser recognises gets review's usage text, not the run's.
  if (parsed.action != CommandAction::RUN) {
    std::fputs(ReviewUsageText().c_str(), stdout);
    return 0;
  }
  CommandOptions options = parsed.options;
  if (options.input == "-") {
    throw UsageError("review reads INPUT again for its pictures: give a file, not standard input");
  }
  if (!options.statsPath.empty() || !options.reportPath.empty()) {
    throw UsageError("review writes nothing but the overrides file: --stats and --report go with a run");
  }
  if (options.seek > 0 || options.frames) throw UsageError("review shows the whole clip: no --seek or --frames");
  std::string savePath = options.overridesPath;
  // Only the default path is refused when it exists. options.overridesPath is still empty here, so
  // the options would not name that file as one to read, yet saving would go to it. Naming it with
  // --overrides skips this check.
  if (savePath.empty()) {
    savePath = DefaultSavePath(options.input);
    struct stat info {};
    if (stat(savePath.c_str(), &info) == 0) {
      throw UsageError(savePath + " exists: --overrides " + savePath + " goes on with its corrections");
    }
  }
  const std::string token = NewToken();
  // The constructor already binds the port, so a taken one fails before the session is built. Port
  // 0 stands for any free port.
  ReviewServer server(options.port.value_or(0));
  AnnounceInterruption();
  ReviewSession session(options, savePath, stderr);
  server.Serve(session, token, stdout, stderr);
  // Unsaved corrections only bring a warning; the exit status is still 0. Otherwise the file's
  // presence chooses the message, so an existing --overrides file is named even when this session
  // changed nothing.
  if (session.Unsaved()) {
    std::fprintf(stderr, "cadenzo: warning: the corrections made since the last Ctrl+S are not saved in %s\n",
                 savePath.c_str());
  } else if (struct stat info {}; stat(savePath.c_str(), &info) == 0) {
    std::fprintf(stderr, "cadenzo: review stopped; the corrections are in %s\n", savePath.c_str());
  } else {
    std::fprintf(stderr, "cadenzo: review stopped; no corrections were made\n");
  }
  return 0;
}
