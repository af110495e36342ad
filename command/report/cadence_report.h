// The picture of the cadence (SVG): on top, an overview of the whole clip
// (film and no cadence, the breaks, the problems, a row a minute); then for
// every frame its two counts as bars, and one mark that says whether it was
// kept or dropped and whether it was taken as striped; under each group of
// five, the phase found. A clip too long for one picture that every viewer
// opens keeps the overview whole and the frames' rows where problems are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command/report/cadence_problems.h"
#include "command/report/frame_record.h"

// Where the overview's rows lie, so that a page can map a click to a frame.
struct OverviewLayout {
  int32_t left;        // the rows' first pixel
  int32_t top;         // the first row's top
  int32_t rowWidth;    // pixels a row
  int32_t rowHeight;
  int64_t rowFrames;   // frames a row
  int32_t rows;
  int32_t width;       // the document's
  int32_t height;
};

// Where the overview of a clip of `frames` frames lies, drawn alone.
OverviewLayout CadenceOverviewLayout(int64_t frames);

// The overview alone, as a document; `noCadence` holds 1 for each frame
// with no 3:2 cadence around it.
std::string CadenceOverviewSvg(const std::vector<uint8_t>& noCadence, const std::vector<int8_t>& phases,
                               const std::vector<Problem>& problems, OverviewLayout& layout);

struct ReportTitle {
  std::string input;  // how the input is named
  int32_t width;
  int32_t height;
  int32_t rate;
  int64_t framesOut;
  bool tracked = false;  // the phase is the tracked one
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
  // The records again, from what each frame kept of them.
  std::vector<FrameRecord> Records() const;
  // One row of frames, from its top; one frame's bars, mark and phase.
  void DrawRow(std::string& svg, int row, int top, const std::vector<int8_t>& phases) const;
  void DrawFrame(std::string& svg, int n, int x, int top, const std::vector<int8_t>& phases) const;
  std::vector<Entry> entries_;
};
