// Per-frame statistics, one row per input frame, as CSV or JSON. A frame
// of interlaced video written for each field has the output "twice", the
// first field's frame's time, and in JSON the second's ("secondTime").
#pragma once

#include <cstdio>
#include <string>

#include "command/report/frame_record.h"

enum class StatsFormat { CSV, JSON };

// By the path's extension: .json is JSON, anything else CSV.
StatsFormat StatsFormatOf(const std::string& path);

// Writes rows as they come, so nothing is held; Finish closes the document.
class StatsWriter {
 public:
  StatsWriter(std::FILE* out, StatsFormat format, std::string name);
  void Add(const FrameRecord& record);
  void Finish();

 private:
  void Put(const std::string& text);
  std::FILE* out_;
  StatsFormat format_;
  std::string name_;
  bool first_ = true;
};
