/*
 * Compares files by what the system reports for them, not by their names, and throws at the first
 * clash.
 */
#include "command/checks/output_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include "command/errors/command_error.h"

namespace {

// An inode number is unique only within its device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void RefuseOutputsOverInput(int inputFd, const std::string& inputName, const std::vector<NamedOutput>& outputs) {
  struct stat input {};
  // An input that cannot be examined, or is a pipe or device, ends the check without an error.
  if (fstat(inputFd, &input) != 0 || !S_ISREG(input.st_mode)) return;
  for (const NamedOutput& output : outputs) {
    if (output.path.empty()) continue;
    struct stat info {};
    // Standard output has no path, so its descriptor is examined; this catches a shell redirection
    // onto the input. A failed lookup counts as no clash.
    const bool found = output.path == "-" ? fstat(STDOUT_FILENO, &info) == 0 : stat(output.path.c_str(), &info) == 0;
    if (!found || !SameFile(info, input)) continue;
    const std::string named = output.path == "-" ? "standard output" : output.path;
    const std::string option = output.option.empty() ? "" : output.option + " ";
    throw UsageError(option + named + " is the same file as the input " + inputName +
                     ": writing it would destroy the input (give another name)");
  }
}

void RefuseVideoToTerminal(const std::string& output, int outputFd) {
  if (output == "-" && isatty(outputFd) != 0) {
    throw UsageError("will not write video to a terminal: send standard output to a file (> film.y4m) or a "
                     "program (| ffmpeg -i - ...)");
  }
}
