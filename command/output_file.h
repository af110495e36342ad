// An output file that appears whole or not at all. A regular file is written
// beside its target under a temporary name and renamed over it on Commit; a
// run that ends otherwise (an error, or a signal that ends the process)
// removes the temporary file and leaves the target as it was. Standard
// output ("-") and devices such as /dev/null are written in place.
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
  std::string target_;
  std::string temporary_;  // empty when written in place
  std::string name_;
  std::FILE* stream_ = nullptr;
  int cleanupSlot_ = -1;
};

// From now on a signal that stops the command (SIGINT, SIGTERM, SIGHUP)
// kills the jobs it started too, before the temporary files go.
void StopJobsOnSignal();
