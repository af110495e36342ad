/*
 * The constructor and Add both write through Put, which turns a short write into an IoError naming
 * the file, so construction itself can throw.
 */
#include "command/timing/timecodes.h"

#include <cerrno>
#include <cstring>

#include "command/errors/command_error.h"
#include "command/report/milliseconds.h"

TimecodesWriter::TimecodesWriter(std::FILE* out, std::string name) : out_(out), name_(std::move(name)) {
  Put("# timestamp format v2\n");
}

void TimecodesWriter::Put(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
    throw IoError("cannot write " + name_ + ": " + std::strerror(errno));
  }
}

void TimecodesWriter::Add(int64_t ticks) { Put(Milliseconds(ticks) + "\n"); }
