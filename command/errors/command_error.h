// A failure the command reports in one line, and the exit status it ends with.
#pragma once

#include <stdexcept>
#include <string>

inline constexpr int EXIT_INPUT_OUTPUT = 1;  // the input or an output
inline constexpr int EXIT_USAGE = 2;         // the command line

class CommandError : public std::runtime_error {
 public:
  CommandError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

inline CommandError UsageError(const std::string& message) { return {EXIT_USAGE, message}; }
inline CommandError IoError(const std::string& message) { return {EXIT_INPUT_OUTPUT, message}; }
