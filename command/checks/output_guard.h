// Refusals made before anything is written: an output that is the input's
// own file, and binary video sent to a terminal.
#pragma once

#include <string>
#include <vector>

// An output as the command line gives it: how a message names the option
// ("" for OUTPUT, "--stats", "--report") and its path, or "-" for standard
// output.
struct NamedOutput {
  std::string option;
  std::string path;
};

// Throws a usage error when one of `outputs` is the same file as the input,
// read from `inputFd`: the same device and inode, so another path, a link
// or a hard link to the input is caught too. Only a regular file as input
// can be written over; an output that does not exist yet is a new file.
void RefuseOutputsOverInput(int inputFd, const std::string& inputName, const std::vector<NamedOutput>& outputs);

// Throws a usage error when OUTPUT is standard output and that is a
// terminal: the video's bytes would only fill the screen.
void RefuseVideoToTerminal(const std::string& output, int outputFd);
