// A Matroska v2 timecodes file, the format mkvmerge reads: "# timestamp
// format v2", then each frame's time in milliseconds, one a line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TimecodesWriter {
 public:
  // Writes the header line; throws an output error.
  TimecodesWriter(std::FILE* out, std::string name);
  void Add(int64_t ticks);

 private:
  void Put(const std::string& text);
  std::FILE* out_;
  std::string name_;
};
