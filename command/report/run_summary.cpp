/*
 * Builds the closing line of a run as text and prints it. SummaryLine makes the phase, timing and
 * rate pieces apart, each with its own leading separator or left empty, and joins them after the
 * frame counts in its last statement. SaySummary only adds the program's prefix and the newline.
 * Nothing is kept between calls.
 */
#include "command/report/run_summary.h"

#include <algorithm>

namespace {

// The fraction is printed as given, not reduced: 24/1 gives "24", 24000/1001 gives "24000/1001".
std::string RateText(Fraction rate) {
  return rate.den == 1 ? std::to_string(rate.num) : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

}  // namespace

std::string SummaryLine(const RunSummary& summary) {
  std::string phase = summary.phase ? std::string("; cadence ") + (summary.tracked ? "tracked, " : "") + "phase " +
                                          std::to_string(*summary.phase) + " in " +
                                          std::to_string(summary.groupsWithPhase) + " of " +
                                          std::to_string(summary.groupsMeasured) + " groups"
                                    : "";
  const std::vector<int64_t>& breaks = summary.breaks;
  if (!breaks.empty()) {
    phase += breaks.size() == 1 ? ", a break at frame " : ", breaks at frames ";
    // Lists at most six breaks, so a clip with many keeps a readable line: eight breaks print six
    // numbers, then "and 2 more".
    for (size_t i = 0; i < breaks.size() && i < 6; ++i) phase += (i > 0 ? ", " : "") + std::to_string(breaks[i]);
    if (breaks.size() > 6) phase += " and " + std::to_string(breaks.size() - 6) + " more";
  }
  // Frames times den over num is the input's duration: 240 frames at 24/1 last 10 s. A rate of
  // zero gives 0, which shows as speed 0.0x.
  const double inputSeconds = summary.inputRate.num > 0 ? static_cast<double>(summary.framesIn) *
                                                              static_cast<double>(summary.inputRate.den) /
                                                              static_cast<double>(summary.inputRate.num)
                                                        : 0.0;
  // With no measured time both quotients print as 0 instead of dividing by zero.
  const bool timed = summary.seconds > 0;
  char timing[96];
  std::snprintf(timing, sizeof timing, "%.2f s, %.0f frames out per second, speed %.1fx", summary.seconds,
                timed ? static_cast<double>(summary.framesOut) / summary.seconds : 0.0,
                timed ? inputSeconds / summary.seconds : 0.0);
  std::string rate = " out at " + RateText(summary.outputRate) + " fps";
  if (summary.variableRate) {
    const int64_t all = std::max<int64_t>(1, summary.filmFrames + summary.videoFrames + summary.interlacedFrames);
    // Adding half the divisor rounds to the nearest percent: 2 of 3 frames is (200 + 1) / 3 = 67.
    // Each share rounds alone, so three equal shares print 33% each and add up to 99.
    const auto share = [&](int64_t frames) { return std::to_string((frames * 100 + all / 2) / all) + "%"; };
    std::string parts;
    if (summary.filmFrames > 0) parts = "film at 24 fps " + share(summary.filmFrames);
    // The inner parentheses build a std::string first; without them two plain character pointers
    // would be added, which does not compile.
    if (summary.videoFrames > 0) parts += (parts.empty() ? "" : ", ") + ("video at 30 fps " + share(summary.videoFrames));
    if (summary.interlacedFrames > 0) {
      parts += (parts.empty() ? "" : ", ") + ("interlaced video at " + std::to_string(summary.interlacedRate) + " fps " +
                                                 share(summary.interlacedFrames));
    }
    if (!parts.empty()) parts += " of the clip";
    if (summary.orphans > 0) {
      parts += (parts.empty() ? "" : "; ") + std::to_string(summary.orphans) +
               (summary.orphans == 1 ? " picture of one field" : " pictures of one field") + " rebuilt";
    }
    rate = " out at a variable rate" + (parts.empty() ? "" : " (" + parts + ")");
  }
  return std::to_string(summary.framesIn) + " frames in, " + std::to_string(summary.framesOut) + rate + phase + "; " +
         timing;
}

void SaySummary(std::FILE* messages, const RunSummary& summary) {
  std::fprintf(messages, "cadenzo: %s\n", SummaryLine(summary).c_str());
}
