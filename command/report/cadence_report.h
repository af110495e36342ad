// The picture of the cadence (SVG): for every frame its two counts as bars,
// and one mark that says whether it was kept or dropped and whether it was
// taken as striped; under each group of five, the phase found.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command/report/frame_record.h"

struct ReportTitle {
  std::string input;  // how the input is named
  int32_t width;
  int32_t height;
  int32_t rate;
  int64_t framesOut;
};

class CadenceReport {
 public:
  // Frames in order from 0.
  void Add(const FrameRecord& record);
  // Writes the document; `phases` holds the phase of each group, -1 where none.
  // Throws an output error.
  void Write(std::FILE* out, const std::string& name, const ReportTitle& title,
             const std::vector<int8_t>& phases) const;

 private:
  // Six bytes a frame: a long film costs little.
  struct Entry {
    uint16_t selfFit;
    uint16_t prevFit;
    uint8_t bits;
  };
  std::vector<Entry> entries_;
};
