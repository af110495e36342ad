// An output file that appears whole or not at all. A regular file is written
// as a file with no name in its target's folder (O_TMPFILE), given a name
// only on Commit, so that nothing is left behind however the run ends, a
// SIGKILL or a power cut included. Where the file system has no such files
// it is written beside its target under a hidden temporary name holding the
// process's number, which a signal that ends the run removes and the next
// run that writes there removes once that process is gone. Either way it
// replaces the target on Commit; a run that ends otherwise leaves the target
// as it was. Standard output ("-") and devices such as /dev/null are written
// in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// From now on a signal that stops the command (SIGINT, SIGTERM, SIGHUP)
// says "cadenzo: interrupted after N frames" on standard error, once the
// temporary files are removed, N as last given to SetFramesDone; the exit
// status stays 128 + the signal.
void AnnounceInterruption();
void SetFramesDone(int32_t frames);

class OutputFile {
 public:
  // Throws an output error when the file cannot be made.
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* Stream() const { return stream_; }
  // How messages call it: the path, or "standard output".
  const std::string& Name() const { return name_; }
  // Flushes and closes the file (standard output: flushes it), so that every
  // write error shows before any output is put in place; throws an output
  // error.
  void Close();
  // Closes the file if still open and puts it in place; throws an output error.
  void Commit();

 private:
  void Discard();
  void MakeNamedTemporary(const std::string& directory, const std::string& hidden);
  std::string target_;
  std::string directory_;
  std::string hidden_;     // the temporary names' start in directory_
  bool unnamed_ = false;   // written as a file with no name yet
  int linkFd_ = -1;        // the unnamed file, kept from Close to Commit
  std::string temporary_;  // the named temporary; empty when written in place or unnamed
  std::string name_;
  std::FILE* stream_ = nullptr;
  int cleanupSlot_ = -1;
};

// Throws the output error that making an OutputFile at `path` would meet
// (a missing or unwritable folder, a directory), so that a run says it
// before anything else; empty paths and "-" pass.
void CheckOutputPlace(const std::string& path);

// From now on a signal that stops the command (SIGINT, SIGTERM, SIGHUP)
// kills the jobs it started too, before the temporary files go.
void StopJobsOnSignal();
