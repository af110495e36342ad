/*
 * Draws a run's cadence as an SVG picture: an overview of the whole clip on top, then rows of 50
 * frames with bars for the two fit counts and a box for what became of each frame. Add packs each
 * frame into a small entry, and Records unpacks them so that FindProblems can work on them. Write
 * lays out the page from the problems and sends it to the file piece by piece. The overview can
 * also be made alone by CadenceOverviewSvg, with the same layout and drawing helpers, which append
 * to one string in painting order.
 */
#include "command/report/cadence_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "command/errors/command_error.h"
#include "command/report/cadence_problems.h"

namespace {

// The flags packed into an entry's bits. Add sets them; Records and DrawFrame read them back, so a
// new flag needs a bit of its own and a line in both Add and Records.
constexpr uint8_t kMeasured = 1, kStriped = 2, kUsedStriped = 4, kKept = 8, kFollows = 16, kHasCadence = 32;

// 50 cells of 16 pixels make every row 800 pixels wide, in the overview as well as in the detail.
constexpr int kFramesPerRow = 50;
constexpr int kCell = 16;         // pixels per frame
constexpr int kLeft = 48;         // room for the axis labels
constexpr int kRight = 16;
constexpr int kTop = 128;         // title, summary and legend
constexpr int kBarHeight = 64;    // a count of 4095
// Holds the 64 pixels of bars, then the frame's box, the phase mark and the frame number, whose
// baseline is 108 pixels below the row's top.
constexpr int kRowHeight = 116;
// The overview: a row a minute of 30-frame video, at most.
constexpr int64_t kOverviewRowFrames = 1800;
// Room for the band at 2 to 12 pixels below the row's top and the problem ticks at 14 to 22.
constexpr int kOverviewRowHeight = 26;
constexpr int kOverviewHead = 40;  // its heading and legend
// Past this height some viewers refuse a picture (cairo's surfaces stop at
// 32767 pixels): the frames' rows are left out beyond it, those with
// problems kept first.
constexpr int kMostHeight = 30000;

// The break's orange is also written out in DrawOverviewHeading and DrawBreaks, so a change of
// colour has to be made in all three.
const char* ProblemColour(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::COMBED: return "#d32f2f";
    case ProblemKind::BREAK: return "#ef6c00";
    case ProblemKind::ORPHAN_FIELD: return "#6a1b9a";
    case ProblemKind::UNSURE_PHASE: return "#8d6e63";
    case ProblemKind::NO_CADENCE: return "#546e7a";
    case ProblemKind::SATURATED: return "#ad1457";
  }
  return "#000000";
}

// Makes text fit for both element content and double-quoted attributes. Going character by
// character keeps the ampersands it adds from being escaped again.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// Bar height on a square-root scale, so that small counts still show.
int BarHeight(int count) {
  // A count of 4095 gives 64 pixels, 1024 gives 32, and a count of 1 still gives 1. Larger counts
  // are held at 4095 so that no bar rises out of its row.
  return static_cast<int>(std::lround(kBarHeight * std::sqrt(std::min(count, 4095) / 4095.0)));
}

std::string PhaseSummary(const std::vector<int8_t>& phases) {
  int counts[5] = {};
  int measured = 0;
  for (int8_t phase : phases) {
    if (phase >= 0) {
      // The phase is used as an index, so it must be at most 4; negative ones are the unmeasured
      // groups and are left out.
      ++counts[phase];
      ++measured;
    }
  }
  if (measured == 0) return "no cadence phase: not every frame was measured at this rate";
  // max_element returns the first of equal counts, so a tie goes to the lower phase.
  const int main = static_cast<int>(std::max_element(counts, counts + 5) - counts);
  return "cadence phase " + std::to_string(main) + " in " + std::to_string(counts[main]) + " of " +
         std::to_string(measured) + " groups";
}

// Lays out the overview with its heading at top; layout.top is the top of the first row, below
// that heading. CadenceOverviewLayout, CadenceOverviewSvg and Write all come here, so the geometry
// a caller asks for is the one drawn.
OverviewLayout LayoutFor(int64_t frames, int32_t top) {
  OverviewLayout layout{};
  layout.left = kLeft;
  layout.top = top + kOverviewHead;
  layout.rowWidth = kFramesPerRow * kCell;
  layout.rowHeight = kOverviewRowHeight;
  // A clip of up to 1800 frames gets a single row, its length rounded up to a multiple of 50: 120
  // frames lie in a row of 150. A longer one is cut into rows of 1800, so 4000 frames take 3 rows.
  // An empty clip still gets a row of 50, which keeps the divisions by rowFrames valid.
  layout.rowFrames = frames > kOverviewRowFrames ? kOverviewRowFrames : std::max<int64_t>(50, (frames + 49) / 50 * 50);
  layout.rows = static_cast<int32_t>(std::max<int64_t>(1, (frames + layout.rowFrames - 1) / layout.rowFrames));
  layout.width = kLeft + layout.rowWidth + kRight;
  layout.height = kOverviewHead + layout.rows * kOverviewRowHeight + 8;
  return layout;
}

// The overview's geometry: where a frame lies along its row, and its row's top.
double PerFrame(const OverviewLayout& layout) {
  // Pixels per frame: 16 in a row of 50 frames, but only about 0.44 in a row of 1800, which is why
  // positions here are fractions and small marks get a least width.
  return static_cast<double>(layout.rowWidth) / static_cast<double>(layout.rowFrames);
}

double FrameX(const OverviewLayout& layout, int64_t frame) {
  // In rows of 1800 frames, frame 1900 is the 100th past the start of its row and lies about 44.4
  // pixels from the left edge.
  return layout.left + static_cast<double>(frame % layout.rowFrames) * PerFrame(layout);
}

int RowTop(const OverviewLayout& layout, int64_t frame) {
  return layout.top + static_cast<int>(frame / layout.rowFrames) * layout.rowHeight;
}

std::string OneDecimal(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return std::string(text);
}

// The document's first lines, up to its style: the same for the whole
// picture and for the overview alone.
std::string DocumentStart(int width, int height) {
  // The viewBox has the same size as the picture, so one unit in the drawing code is one pixel.
  const std::string w = std::to_string(width), h = std::to_string(height);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
         "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"sans-serif\" font-size=\"11\">\n";
}

void DrawOverviewHeading(std::string& svg, int headTop) {
  // The group opened here stays open for the rows, breaks and ticks; DrawOverview closes it.
  svg += "<g class=\"overview\">\n<text class=\"title\" x=\"16\" y=\"" + std::to_string(headTop + 16) +
         "\">The whole clip</text>";
  svg += "<g transform=\"translate(140," + std::to_string(headTop + 6) + ")\">"
         "<rect x=\"0\" y=\"0\" width=\"12\" height=\"10\" fill=\"#81c784\"/><text x=\"16\" y=\"9\">film</text>"
         "<rect x=\"50\" y=\"0\" width=\"12\" height=\"10\" fill=\"#90a4ae\"/><text x=\"66\" y=\"9\">no cadence</text>"
         "<rect x=\"140\" y=\"0\" width=\"3\" height=\"10\" fill=\"#ef6c00\"/><text x=\"147\" y=\"9\">break</text>";
  // The loop goes on to the right of the three fixed entries. Breaks and stretches with no cadence
  // are not in its list because those entries already show them.
  int legendX = 190;
  for (ProblemKind kind : {ProblemKind::COMBED, ProblemKind::ORPHAN_FIELD, ProblemKind::UNSURE_PHASE,
                           ProblemKind::SATURATED}) {
    svg += "<rect x=\"" + std::to_string(legendX) + "\" y=\"2\" width=\"8\" height=\"8\" fill=\"" +
           ProblemColour(kind) + "\"/><text x=\"" + std::to_string(legendX + 11) + "\" y=\"9\">" +
           ProblemKindName(kind) + "</text>";
    legendX += 80;
  }
  svg += "</g>\n";
}

// One row of the overview: its first frame's number, the film band, and
// each stretch with no cadence over it.
void DrawOverviewRow(std::string& svg, const OverviewLayout& layout, int32_t row, const std::vector<uint8_t>& noCadence) {
  // noCadence has one byte per frame, so its size is also the length of the clip.
  const int64_t frames = static_cast<int64_t>(noCadence.size());
  const double perFrame = PerFrame(layout);
  const int64_t first = row * layout.rowFrames;
  // The last row may be short; its green band then ends where the clip does. For an empty clip the
  // band has no width.
  const int64_t last = std::min(frames, first + layout.rowFrames);
  const int top = layout.top + row * layout.rowHeight;
  svg += "<text class=\"label\" x=\"" + std::to_string(layout.left - 4) + "\" y=\"" + std::to_string(top + 11) +
         "\" text-anchor=\"end\">" + std::to_string(first) + "</text>";
  svg += "<rect x=\"" + std::to_string(layout.left) + "\" y=\"" + std::to_string(top + 2) + "\" width=\"" +
         OneDecimal(static_cast<double>(last - first) * perFrame) + "\" height=\"10\" fill=\"#81c784\"/>";
  // The step is taken inside the loop: one frame at a time over film, a whole run at a time over
  // frames with no cadence. A run stops at the end of the row, so one over frames 1790 to 1810 is
  // drawn as 1790-1799 here and 1800-1810 in the next row, each with its own tooltip.
  for (int64_t n = first; n < last;) {
    if (noCadence[static_cast<size_t>(n)] == 0) {
      ++n;
      continue;
    }
    const int64_t start = n;
    while (n < last && noCadence[static_cast<size_t>(n)] != 0) ++n;
    // At least one pixel wide, since a single frame in a row of 1800 would cover less than half of
    // one.
    svg += "<rect x=\"" + OneDecimal(FrameX(layout, start)) + "\" y=\"" + std::to_string(top + 2) + "\" width=\"" +
           OneDecimal(std::max(1.0, static_cast<double>(n - start) * perFrame)) +
           "\" height=\"10\" fill=\"#90a4ae\"><title>" +
           (n - 1 > start ? "frames " + std::to_string(start) + "-" + std::to_string(n - 1)
                          : "frame " + std::to_string(start)) +
           ": no 3:2 cadence</title></rect>";
  }
  svg += "\n";
}

// A line where the phase changes between two groups that have one.
void DrawBreaks(std::string& svg, const OverviewLayout& layout, int64_t frames, const std::vector<int8_t>& phases) {
  for (size_t g = 1; g < phases.size(); ++g) {
    // Only direct neighbours are compared: phases 2, 3 draw a line, while 2, -1, 3 draw none.
    if (phases[g] < 0 || phases[g - 1] < 0 || phases[g] == phases[g - 1]) continue;
    const int64_t frame = static_cast<int64_t>(g) * 5;
    // phases may hold more groups than the clip has frames for; the frame numbers only rise, so
    // nothing after this one can lie inside either.
    if (frame >= frames) break;
    svg += "<rect x=\"" + OneDecimal(FrameX(layout, frame) - 0.5) + "\" y=\"" + std::to_string(RowTop(layout, frame)) +
           "\" width=\"1.5\" height=\"14\" fill=\"#ef6c00\"><title>break at frame " + std::to_string(frame) +
           "</title></rect>";
  }
}

// A tick under each problem's frames, a piece a row; one tick per kind and
// pixel at most, unless the tick reaches past its pixel.
void DrawProblemTicks(std::string& svg, const OverviewLayout& layout, int64_t frames,
                      const std::vector<Problem>& problems) {
  const double perFrame = PerFrame(layout);
  // One map per ProblemKind, indexed by the enumerator's value, so the 6 must grow with the enum.
  // Each map has a byte for every pixel column of every row, laid end to end, and one spare at the
  // end.
  std::vector<std::vector<uint8_t>> ticked(6, std::vector<uint8_t>(static_cast<size_t>(layout.rows) * layout.rowWidth + 1));
  for (const Problem& p : problems) {
    // These two kinds are already drawn, as lines by DrawBreaks and as grey bands by
    // DrawOverviewRow.
    if (p.kind == ProblemKind::BREAK || p.kind == ProblemKind::NO_CADENCE || p.first >= frames) continue;
    for (int64_t n = p.first; n <= std::min(p.last, frames - 1);) {
      // The last frame of this piece: the problem's end, the clip's end or the row's end,
      // whichever comes first. With rows of 1800, a problem over frames 1790 to 1810 gives one
      // piece to 1799 and, from n = 1800, one to 1810.
      const int64_t rowEnd = std::min(std::min(p.last, frames - 1), (n / layout.rowFrames + 1) * layout.rowFrames - 1);
      const size_t pixel = static_cast<size_t>(n / layout.rowFrames) * layout.rowWidth +
                           static_cast<size_t>(static_cast<double>(n % layout.rowFrames) * perFrame);
      // The index is held to the map's last byte, so rounding in the pixel sum cannot lead past
      // it.
      uint8_t& seen = ticked[static_cast<size_t>(p.kind)][std::min(pixel, ticked[0].size() - 1)];
      // Frames 0, 1 and 2 of an 1800-frame row share pixel 0, so lone problems of one kind there
      // give one tick, with the text of the first. This bounds the size of the picture on a long
      // clip with many problems. A piece of several frames is drawn even if its first pixel is
      // taken, as it may reach further.
      if (seen == 0 || rowEnd > n) {
        seen = 1;
        svg += "<rect x=\"" + OneDecimal(FrameX(layout, n)) + "\" y=\"" + std::to_string(RowTop(layout, n) + 14) +
               "\" width=\"" + OneDecimal(std::max(1.5, static_cast<double>(rowEnd - n + 1) * perFrame)) +
               "\" height=\"8\" fill=\"" + ProblemColour(p.kind) + "\"><title>" + Escaped(p.what) + "</title></rect>";
      }
      n = rowEnd + 1;
    }
  }
}

// Draws the overview at layout.top - kOverviewHead: film green, no cadence
// grey, the breaks as orange lines, each problem a tick under its frames.
void DrawOverview(std::string& svg, const OverviewLayout& layout, const std::vector<uint8_t>& noCadence,
                  const std::vector<int8_t>& phases, const std::vector<Problem>& problems) {
  const int64_t frames = static_cast<int64_t>(noCadence.size());
  DrawOverviewHeading(svg, layout.top - kOverviewHead);
  // SVG paints in document order, so the bands come first and the break lines and ticks lie over
  // them.
  for (int32_t row = 0; row < layout.rows; ++row) DrawOverviewRow(svg, layout, row, noCadence);
  DrawBreaks(svg, layout, frames, phases);
  DrawProblemTicks(svg, layout, frames, problems);
  svg += "\n</g>\n";
}

// The frames' rows drawn: all of them where the picture stays in bounds,
// else the rows where problems start, in order, as many as fit.
std::vector<int> RowsShown(const std::vector<Problem>& problems, int allRows, int fitting) {
  // Expects the problems sorted by first frame, as FindProblems returns them.
  std::vector<int> rowsShown;
  if (allRows <= fitting) {
    for (int row = 0; row < allRows; ++row) rowsShown.push_back(row);
    return rowsShown;
  }
  for (const Problem& p : problems) {
    const int row = static_cast<int>(p.first / kFramesPerRow);
    // A row is added only if it lies after the last one added, which drops repeats: problems at
    // frames 10, 30 and 120 give rows 0 and 2. Only the row where a problem starts counts, not the
    // later rows it runs into.
    if ((rowsShown.empty() || rowsShown.back() < row) && static_cast<int>(rowsShown.size()) < fitting) {
      rowsShown.push_back(row);
    }
  }
  return rowsShown;
}

// The whole picture's style, its title, summary and legend.
void DrawHeading(std::string& svg, const ReportTitle& title, int frames, const std::vector<int8_t>& phases) {
  // The class names are those DrawRow and DrawFrame write. The rules for kept or dropped together
  // with striped name two classes, so they win over the plain ones and put the pattern in place of
  // the flat fill.
  svg += "<style>\n"
         ".self{fill:#2f6fd0}.prev{fill:#f08c2a}.axis{stroke:#9e9e9e;stroke-width:1}"
         ".group{stroke:#bdbdbd;stroke-width:1}\n"
         ".frame{stroke-width:1}.kept{fill:#3a9a48;stroke:#2e7d32}.dropped{fill:#eeeeee;stroke:#c62828}"
         ".kept.striped{fill:url(#keptStriped)}.dropped.striped{fill:url(#droppedStriped)}"
         ".unmeasured{stroke-dasharray:2 2}\n"
         ".phase{fill:#6a1b9a}.label{fill:#616161}.title{font-size:15px;font-weight:bold}\n"
         "</style>\n"
         "<defs>\n"
         "<pattern id=\"keptStriped\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"4\" height=\"4\" fill=\"#3a9a48\"/><rect width=\"4\" height=\"2\" fill=\"#ffffff\"/></pattern>\n"
         "<pattern id=\"droppedStriped\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"4\" height=\"4\" fill=\"#eeeeee\"/><rect width=\"4\" height=\"2\" fill=\"#9e9e9e\"/></pattern>\n"
         "</defs>\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  // The input's name may hold characters such as an ampersand, which would break the XML
  // unescaped.
  svg += "<text class=\"title\" x=\"16\" y=\"24\">Cadence of " + Escaped(title.input) + "</text>\n";
  svg += "<text x=\"16\" y=\"44\">" + std::to_string(title.width) + "x" + std::to_string(title.height) + ", " +
         std::to_string(frames) + " frames in, " + std::to_string(title.framesOut) + " out at " +
         std::to_string(title.rate) + " fps; " + PhaseSummary(phases) + "</text>\n";
  // The legend.
  svg += "<g transform=\"translate(16,58)\">"
         "<rect class=\"self\" x=\"0\" y=\"0\" width=\"6\" height=\"12\"/>"
         "<text x=\"10\" y=\"10\">selfFit: the field fits its own frame</text>"
         "<rect class=\"prev\" x=\"230\" y=\"0\" width=\"6\" height=\"12\"/>"
         "<text x=\"240\" y=\"10\">prevFit: it fits the previous frame</text>"
         "<rect class=\"kept\" x=\"0\" y=\"20\" width=\"12\" height=\"12\"/><text x=\"16\" y=\"30\">kept</text>"
         "<rect class=\"dropped\" x=\"60\" y=\"20\" width=\"12\" height=\"12\"/><text x=\"76\" y=\"30\">dropped</text>"
         "<rect class=\"kept striped\" x=\"140\" y=\"20\" width=\"12\" height=\"12\"/>"
         "<text x=\"156\" y=\"30\">striped: rebuilt from the previous frame's field</text>"
         "<polygon class=\"phase\" points=\"430,32 436,22 442,32\"/>"
         "<text x=\"446\" y=\"30\">the phase: the redundant frame of its group of five</text>"
         "<text class=\"label\" x=\"600\" y=\"10\">(counts on a square-root scale)</text>"
         "<text x=\"0\" y=\"50\">Neither count is better: the higher decides. prevFit above selfFit: striped; "
         "equal counts (0 and 0 on a still picture): whole. Counts stop at 4095.</text>"
         "</g>\n";
}

}  // namespace

// The layout as CadenceOverviewSvg uses it, with the heading at the very top, for a caller that
// needs the place of a frame without the drawing.
OverviewLayout CadenceOverviewLayout(int64_t frames) { return LayoutFor(frames, 0); }

std::string CadenceOverviewSvg(const std::vector<uint8_t>& noCadence, const std::vector<int8_t>& phases,
                               const std::vector<Problem>& problems, OverviewLayout& layout) {
  // Hands the geometry back to the caller, who can then match a point in the picture to a frame.
  layout = LayoutFor(static_cast<int64_t>(noCadence.size()), 0);
  // The style holds only the two classes the overview uses; its shapes carry their colours
  // themselves.
  std::string svg = DocumentStart(layout.width, layout.height) +
                    "<style>.label{fill:#616161}.title{font-size:15px;font-weight:bold}</style>\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  DrawOverview(svg, layout, noCadence, phases, problems);
  return svg + "</svg>\n";
}

void CadenceReport::Add(const FrameRecord& r) {
  // The frame number is not stored: an entry's place in the list stands for it, so frames must be
  // added in order from 0. The two counts are cut to 16 bits, which is ample for counts that stop
  // at 4095.
  entries_.push_back({static_cast<uint16_t>(r.selfFit), static_cast<uint16_t>(r.prevFit),
                      static_cast<uint8_t>((r.measured ? kMeasured : 0) | (r.striped ? kStriped : 0) |
                                           (r.usedStriped ? kUsedStriped : 0) | (r.kept ? kKept : 0) |
                                           (r.followsCadence ? kFollows : 0) | (r.hasCadence ? kHasCadence : 0))});
}

// Undoes the packing of Add, with the frame number taken from the entry's position.
std::vector<FrameRecord> CadenceReport::Records() const {
  std::vector<FrameRecord> records(entries_.size());
  for (size_t n = 0; n < entries_.size(); ++n) {
    const Entry& e = entries_[n];
    FrameRecord& r = records[n];
    r.frame = static_cast<int32_t>(n);
    r.measured = (e.bits & kMeasured) != 0;
    r.selfFit = e.selfFit;
    r.prevFit = e.prevFit;
    r.striped = (e.bits & kStriped) != 0;
    r.usedStriped = (e.bits & kUsedStriped) != 0;
    r.kept = (e.bits & kKept) != 0;
    r.followsCadence = (e.bits & kFollows) != 0;
    r.hasCadence = (e.bits & kHasCadence) != 0;
  }
  return records;
}

// The file stays open for the caller to close; name is used only in the error text. phases must
// start with the group of frame 0, because the drawing finds a group by dividing the frame number
// by 5.
void CadenceReport::Write(std::FILE* out, const std::string& name, const ReportTitle& title,
                          const std::vector<int8_t>& phases) const {
  std::string svg;
  const auto put = [&] {
    // Sends what has been built so far and empties the string, so that in the detail part no more
    // than one row is held at a time. A short write ends the report with an IoError.
    if (std::fwrite(svg.data(), 1, svg.size(), out) != svg.size()) {
      throw IoError("cannot write " + name + ": " + std::strerror(errno));
    }
    svg.clear();
  };
  const int frames = static_cast<int>(entries_.size());
  // At least one row, so that an empty clip still gets a place for its "no frames" text.
  const int allRows = std::max(1, (frames + kFramesPerRow - 1) / kFramesPerRow);
  // The problems, from the records as the run made them.
  const std::vector<FrameRecord> records = Records();
  std::vector<uint8_t> noCadence(records.size());
  // Without a tracked phase no frame is marked, and the overview's band stays green throughout;
  // FindProblems gets the same flag, so the two agree.
  for (size_t n = 0; n < records.size(); ++n) noCadence[n] = title.tracked && !records[n].hasCadence ? 1 : 0;
  // No comb scores are passed, so this picture has no combed problems.
  const std::vector<Problem> problems = FindProblems(records, phases, {}, title.tracked);
  const OverviewLayout overview = LayoutFor(frames, kTop);
  const int detailTop = kTop + overview.height + 24;
  // How many rows fit under the height limit depends on the overview above them. With eight
  // overview rows the detail starts at 408 pixels, which leaves room for 255 rows, or 12750
  // frames.
  const std::vector<int> rowsShown = RowsShown(problems, allRows, std::max(1, (kMostHeight - detailTop) / kRowHeight));
  // A long clip without problems shows no detail rows, yet the height of one is still set aside.
  const int rows = std::max(1, static_cast<int>(rowsShown.size()));
  svg += DocumentStart(kLeft + kFramesPerRow * kCell + kRight, detailTop + rows * kRowHeight);
  DrawHeading(svg, title, frames, phases);
  DrawOverview(svg, overview, noCadence, phases, problems);
  std::string detail = "Every frame, 50 a row";
  // Tells the reader that rows are missing, since the ones drawn then need not follow each other.
  if (static_cast<int>(rowsShown.size()) < allRows) {
    detail = "The rows of 50 frames where problems start (" + std::to_string(rowsShown.size()) + " of " +
             std::to_string(allRows) + "; the overview above shows the whole clip, cadenzo review every frame)";
  }
  svg += "<text class=\"title\" x=\"16\" y=\"" + std::to_string(detailTop - 6) + "\">" + detail + "</text>\n";
  put();

  for (int shown = 0; shown < static_cast<int>(rowsShown.size()) || (shown == 0 && frames == 0); ++shown) {
    DrawRow(svg, rowsShown.empty() ? 0 : rowsShown[static_cast<size_t>(shown)], detailTop + shown * kRowHeight, phases);
    put();
  }
  svg += "</svg>\n";
  put();
}

// Draws one row with its axis and scale. top is the level of a full bar and base, 64 pixels lower,
// that of a zero count; DrawFrame works out the same base from the same top.
void CadenceReport::DrawRow(std::string& svg, int row, int top, const std::vector<int8_t>& phases) const {
  const int frames = static_cast<int>(entries_.size());
  const int base = top + kBarHeight;
  const int first = row * kFramesPerRow;
  // The clip's last row may hold fewer than 50 frames.
  const int last = std::min(frames, first + kFramesPerRow);
  svg += "<g class=\"row\">\n";
  svg += "<line class=\"axis\" x1=\"" + std::to_string(kLeft - 4) + "\" y1=\"" + std::to_string(base) +
         "\" x2=\"" + std::to_string(kLeft + kFramesPerRow * kCell) + "\" y2=\"" + std::to_string(base) + "\"/>";
  svg += "<text class=\"label\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(top + 8) +
         "\" text-anchor=\"end\">4095</text><text class=\"label\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
         std::to_string(base) + "\" text-anchor=\"end\">0</text>\n";
  if (frames == 0) {
    svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(top + 40) + "\">no frames</text>\n";
  }
  for (int n = first; n < last; ++n) DrawFrame(svg, n, kLeft + (n - first) * kCell, top, phases);
  svg += "</g>\n";
}

// Draws one frame's cell from top to bottom: bars above the axis, then the kept or dropped box,
// the phase mark and the frame number.
void CadenceReport::DrawFrame(std::string& svg, int n, int x, int top, const std::vector<int8_t>& phases) const {
  const Entry& e = entries_[static_cast<size_t>(n)];
  const int base = top + kBarHeight;
  const bool measured = (e.bits & kMeasured) != 0;
  const bool kept = (e.bits & kKept) != 0;
  // A line at the left edge of every fifth frame separates the groups.
  if (n % 5 == 0) {
    svg += "<line class=\"group\" x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(top) + "\" x2=\"" +
           std::to_string(x) + "\" y2=\"" + std::to_string(base + 18) + "\"/>";
  }
  // Without a measurement the counts mean nothing, so the bars are left out instead of being drawn
  // at zero, which would look like a still picture.
  if (measured) {
    const int selfHeight = BarHeight(e.selfFit), prevHeight = BarHeight(e.prevFit);
    // SVG's y runs downwards, so a bar starts at its height above the base and reaches down to it.
    svg += "<rect class=\"self\" x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(base - selfHeight) +
           "\" width=\"6\" height=\"" + std::to_string(selfHeight) + "\"/>";
    svg += "<rect class=\"prev\" x=\"" + std::to_string(x + 8) + "\" y=\"" + std::to_string(base - prevHeight) +
           "\" width=\"6\" height=\"" + std::to_string(prevHeight) + "\"/>";
  }
  std::string classes = std::string("frame ") + (kept ? "kept" : "dropped");
  // The stripes follow the verdict that was used, which may differ from the measured one; the
  // tooltip gives both.
  if (measured && (e.bits & kUsedStriped) != 0) classes += " striped";
  if (!measured) classes += " unmeasured";
  std::string tip = "frame " + std::to_string(n) + ": ";
  if (measured) {
    tip += "selfFit " + std::to_string(e.selfFit) + ", prevFit " + std::to_string(e.prevFit) + ", measured " +
           ((e.bits & kStriped) != 0 ? "striped" : "whole") + ", used " +
           ((e.bits & kUsedStriped) != 0 ? "striped" : "whole");
  } else {
    tip += "not measured";
  }
  tip += kept ? ", kept" : ", dropped";
  svg += "<rect class=\"" + classes + "\" x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(base + 4) +
         "\" width=\"12\" height=\"12\"><title>" + tip + "</title></rect>";
  const size_t group = static_cast<size_t>(n / 5);
  // Frame 12 is in group 2 at place 2, so it gets the mark if that group's phase is 2. A phase of
  // -1 matches no place, and groups past the end of phases get no mark.
  if (group < phases.size() && phases[group] == n % 5) {
    svg += "<polygon class=\"phase\" points=\"" + std::to_string(x + 3) + "," + std::to_string(base + 30) + " " +
           std::to_string(x + 8) + "," + std::to_string(base + 21) + " " + std::to_string(x + 13) + "," +
           std::to_string(base + 30) + "\"><title>group " + std::to_string(group) + ": phase " +
           std::to_string(phases[group]) + "</title></polygon>";
  }
  // Numbers only every tenth frame, as a 16-pixel cell is too narrow for a long number of its own.
  if (n % 10 == 0) {
    svg += "<text class=\"label\" x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(base + 44) + "\">" +
           std::to_string(n) + "</text>";
  }
  svg += "\n";
}
