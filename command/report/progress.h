// The progress line on standard error: frames done, frames per second, and
// the time left when the total is known. Shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// "frame 1200 of 4000, 312 fps, 0:09 left"; without a total, "frame 1200, 312 fps".
std::string FormatProgress(int64_t framesDone, std::optional<int64_t> total, double seconds);

class ProgressLine {
 public:
  ProgressLine(std::FILE* out, bool shown, std::optional<int64_t> total);
  // A run that ends early clears the line too, so that its message starts a line.
  ~ProgressLine() { Finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  // Redraws the line at most a few times a second.
  void Update(int64_t framesDone);
  // Clears the line.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* out_;
  bool shown_;
  std::optional<int64_t> total_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDrawn_{};
  bool drawn_ = false;
};
