#include "command/report/cadence_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "command/errors/command_error.h"

namespace {

constexpr uint8_t kMeasured = 1, kStriped = 2, kUsedStriped = 4, kKept = 8;

constexpr int kFramesPerRow = 50;
constexpr int kCell = 16;         // pixels per frame
constexpr int kLeft = 48;         // room for the axis labels
constexpr int kRight = 16;
constexpr int kTop = 128;         // title, summary and legend
constexpr int kBarHeight = 64;    // a count of 4095
constexpr int kRowHeight = 116;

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
  return static_cast<int>(std::lround(kBarHeight * std::sqrt(std::min(count, 4095) / 4095.0)));
}

std::string PhaseSummary(const std::vector<int8_t>& phases) {
  int counts[5] = {};
  int measured = 0;
  for (int8_t phase : phases) {
    if (phase >= 0) {
      ++counts[phase];
      ++measured;
    }
  }
  if (measured == 0) return "no cadence phase: not every frame was measured at this rate";
  const int main = static_cast<int>(std::max_element(counts, counts + 5) - counts);
  return "cadence phase " + std::to_string(main) + " in " + std::to_string(counts[main]) + " of " +
         std::to_string(measured) + " groups";
}

}  // namespace

void CadenceReport::Add(const FrameRecord& r) {
  entries_.push_back({static_cast<uint16_t>(r.selfFit), static_cast<uint16_t>(r.prevFit),
                      static_cast<uint8_t>((r.measured ? kMeasured : 0) | (r.striped ? kStriped : 0) |
                                           (r.usedStriped ? kUsedStriped : 0) | (r.kept ? kKept : 0))});
}

void CadenceReport::Write(std::FILE* out, const std::string& name, const ReportTitle& title,
                          const std::vector<int8_t>& phases) const {
  std::string svg;
  const auto put = [&] {
    if (std::fwrite(svg.data(), 1, svg.size(), out) != svg.size()) {
      throw IoError("cannot write " + name + ": " + std::strerror(errno));
    }
    svg.clear();
  };
  const int frames = static_cast<int>(entries_.size());
  const int rows = std::max(1, (frames + kFramesPerRow - 1) / kFramesPerRow);
  const int width = kLeft + kFramesPerRow * kCell + kRight;
  const int height = kTop + rows * kRowHeight;
  const std::string w = std::to_string(width), h = std::to_string(height);
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
         " " + h + "\" font-family=\"sans-serif\" font-size=\"11\">\n"
         "<style>\n"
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
  put();

  for (int row = 0; row < rows; ++row) {
    const int top = kTop + row * kRowHeight;
    const int base = top + kBarHeight;
    const int first = row * kFramesPerRow;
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
    for (int n = first; n < last; ++n) {
      const Entry& e = entries_[n];
      const int x = kLeft + (n - first) * kCell;
      if (n % 5 == 0) {
        svg += "<line class=\"group\" x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(top) + "\" x2=\"" +
               std::to_string(x) + "\" y2=\"" + std::to_string(base + 18) + "\"/>";
      }
      if ((e.bits & kMeasured) != 0) {
        const int selfHeight = BarHeight(e.selfFit), prevHeight = BarHeight(e.prevFit);
        svg += "<rect class=\"self\" x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(base - selfHeight) +
               "\" width=\"6\" height=\"" + std::to_string(selfHeight) + "\"/>";
        svg += "<rect class=\"prev\" x=\"" + std::to_string(x + 8) + "\" y=\"" + std::to_string(base - prevHeight) +
               "\" width=\"6\" height=\"" + std::to_string(prevHeight) + "\"/>";
      }
      const bool measured = (e.bits & kMeasured) != 0;
      const bool kept = (e.bits & kKept) != 0;
      std::string classes = std::string("frame ") + (kept ? "kept" : "dropped");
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
      if (group < phases.size() && phases[group] == n % 5) {
        svg += "<polygon class=\"phase\" points=\"" + std::to_string(x + 3) + "," + std::to_string(base + 30) + " " +
               std::to_string(x + 8) + "," + std::to_string(base + 21) + " " + std::to_string(x + 13) + "," +
               std::to_string(base + 30) + "\"><title>group " + std::to_string(group) + ": phase " +
               std::to_string(phases[group]) + "</title></polygon>";
      }
      if (n % 10 == 0) {
        svg += "<text class=\"label\" x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(base + 44) +
               "\">" + std::to_string(n) + "</text>";
      }
      svg += "\n";
    }
    svg += "</g>\n";
    put();
  }
  svg += "</svg>\n";
  put();
}
