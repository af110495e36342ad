// A failure the command reports in one line, and the exit status it ends with.
#pragma once

#include <exception>
#include <new>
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

// What `work` failed with, in the command's one line; empty when it did
// not fail. For work whose failure is said elsewhere than where it ran (a
// job's answer, a streaming thread's).
template <typename Work>
std::string FailureOf(Work&& work) {
  try {
    work();
  } catch (const CommandError& error) {
    return error.what();
  } catch (const std::bad_alloc&) {
    return "not enough memory";
  } catch (const std::exception& error) {
    return std::string("internal error: ") + error.what();
  }
  return {};
}
