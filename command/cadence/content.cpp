/*
 * Turns spans of frame counts into scores and choices, reading each span as if its first entry
 * opened group 0. Two scores carry most of it: VerdictsShowCadence matches striped verdicts
 * against each phase's pattern and lets ClimbTo compare two thresholds, while CadenceConfidence
 * weighs phase costs and lets the field order be chosen from a pair of readings. The threshold
 * itself starts from the frame size.
 */
#include "command/cadence/content.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "command/cadence/progressive_frames.h"

int64_t MeasuredLanes(int32_t width, int32_t height, int32_t range) {
  int32_t m = range;
  // A frame too small for the border gets a narrower one that leaves about 32 pixels of its
  // shorter side, or none at all. For 100x60 and range 16, 60 < 64 gives m = 14, so w = 72 and h =
  // 32, then 54 groups, 14 rows and 3024 lanes.
  if (!(height >= 2 * range + 32 && width >= 2 * range + 32)) m = std::max(0, std::min(width, height) / 2 - 16);
  const int64_t w = width - 2 * m;
  const int64_t h = height - 2 * m;
  const int64_t groups = (3 * w + 3) / 4;
  const int64_t rows = h >= 5 ? (h - 3) / 2 : 0;
  return 4 * groups * rows;
}

int32_t ThresholdForSize(int32_t width, int32_t height, int32_t range) {
  // 720x576 with the default border: about 560,000 lanes.
  const double ratio = static_cast<double>(MeasuredLanes(width, height, range)) / 560000.0;
  // Grows with the square root of the lanes and is then rounded down to a rung: three times the
  // reference lanes want 110.8 and get 96. The ratio is held at 1 or more, so small frames stay at
  // 64.
  const double wanted = 64.0 * std::sqrt(std::max(1.0, ratio));
  int32_t chosen = THRESHOLD_LADDER[0];
  for (int32_t t : THRESHOLD_LADDER) {
    if (t <= wanted) chosen = t;
  }
  return chosen;
}

bool CountsSaturate(std::span<const FrameCounts> counts) {
  int64_t near = 0;
  for (const FrameCounts& c : counts) {
    if (std::max(c.selfFit, c.prevFit) >= COUNT_NEAR_CAP) ++near;
  }
  // Strictly more than an eighth: of 24 frames, 3 near the cap pass and 4 saturate. An empty span
  // does not saturate.
  return near * 8 > static_cast<int64_t>(counts.size());
}

namespace {

// All but one of the groups of `counts` show a phase plainly.
bool GroupsShowPhase(std::span<const FrameCounts> counts) {
  const int64_t n = static_cast<int64_t>(counts.size());
  const CountsWindow window{counts, 0, n};
  int64_t groups = 0;
  int64_t plain = 0;
  for (int64_t g = 0; (g + 1) * GROUP_FRAMES <= n; ++g) {
    ++groups;
    if (PlainPhase(window, g)) ++plain;
  }
  // A lone group must be plain itself, while of two groups one is enough.
  return groups > 0 && plain >= std::max<int64_t>(1, groups - 1);
}

}  // namespace

bool FieldsShowCadence(std::span<const FrameCounts> counts) {
  if (GroupsShowPhase(counts)) return true;
  // Read at the other order, the measured field is the other one.
  std::vector<FrameCounts> other(counts.begin(), counts.end());
  // Only the field measure changes sides; selfFit and prevFit stay as they were taken.
  for (FrameCounts& c : other) {
    std::swap(c.measuredMoved, c.otherMoved);
    std::swap(c.measuredMovedFar, c.otherMovedFar);
  }
  return GroupsShowPhase(other);
}

bool ClearlyStriped(const FrameCounts& c) {
  return int64_t{c.prevFit} > int64_t{c.selfFit} + c.selfFit / CLEAR_STRIPE_SHARE + STRIPE_MARGIN;
}

double VerdictsShowCadence(std::span<const FrameCounts> counts, bool plainly) {
  double best = 0;
  for (int32_t phase = 0; phase < 5; ++phase) {
    int64_t called = 0;   // frames the cadence calls striped
    int64_t matched = 0;  // of them, measured striped
    int64_t striped = 0;  // frames measured striped
    for (size_t f = 1; f < counts.size(); ++f) {
      const bool measured = plainly ? PlainlyStriped(counts[f]) : ClearlyStriped(counts[f]);
      const bool cadence = CadenceStriped(phase, static_cast<int32_t>(f % GROUP_FRAMES));
      called += cadence ? 1 : 0;
      striped += measured ? 1 : 0;
      matched += cadence && measured ? 1 : 0;
    }
    // Skips a phase that explains under half of the striped frames, and avoids dividing by 0 on a
    // short span. With 8 called and 6 matched, 12 striped frames score 0.75, but 13 drop the
    // phase.
    if (called == 0 || 2 * matched < striped) continue;
    best = std::max(best, static_cast<double>(matched) / static_cast<double>(called));
  }
  return best;
}

Climb ClimbTo(std::span<const FrameCounts> lower, std::span<const FrameCounts> higher, bool fieldsFollowed) {
  const double plain = VerdictsShowCadence(higher, fieldsFollowed);
  if (plain >= VERDICTS_PLAIN && plain > VerdictsShowCadence(lower, fieldsFollowed)) return Climb::TAKE;
  const double shown = VerdictsShowCadence(higher, false);
  // Without fieldsFollowed both readings are the same, so only TAKE or STOP can result. The
  // comparisons are strict: a rung that merely equals the lower one's score stops the climb.
  return fieldsFollowed && shown >= VERDICTS_PLAIN && shown > VerdictsShowCadence(lower, false) ? Climb::ON
                                                                                                  : Climb::STOP;
}

double CadenceConfidence(std::span<const FrameCounts> counts) {
  const int64_t n = static_cast<int64_t>(counts.size());
  const CountsWindow window{counts, 0, n};
  int64_t gap = 0;
  int64_t second = 0;
  int64_t groups = 0;
  // Groups whose window lies inside the stretch.
  for (int64_t g = 0; g * GROUP_FRAMES + 6 < n || (g == 0 && n > 0); ++g) {
    std::array<int64_t, 5> costs = TrackGroupCosts(window, g);
    const std::array<int64_t, 5> repeats = RepeatCosts(window, g);
    for (int32_t m = 0; m < 5; ++m) costs[m] += repeats[m];
    // Sorting forgets which phase won, so groups may favour different phases and still add to the
    // confidence; only the lead over the runner-up counts.
    std::sort(costs.begin(), costs.end());
    gap += costs[1] - costs[0];
    second += costs[1];
    ++groups;
  }
  // Near-static groups, whose costs are all near 0, tell nothing.
  const int64_t floor = CONFIDENCE_FLOOR * groups;
  // One group with best costs 100 and 900 gives 800 / (900 + 256) = 0.69, a near-static one with 0
  // and 20 only 20 / 276 = 0.07. An empty span has no groups, hence no floor, and returns 0 here.
  return second + floor == 0 ? 0.0 : static_cast<double>(gap) / static_cast<double>(second + floor);
}

namespace {

// Whether `confidence` is plainer than `other` by `share` of it and 0.05.
bool Plainer(double confidence, double other, double share) { return confidence > share * other + 0.05; }

}  // namespace

MeasuredFieldOrder FieldOrderFromConfidence(double confidenceTop, double confidenceBottom,
                                           std::optional<bool> headerTopFieldFirst) {
  MeasuredFieldOrder choice;
  choice.confidenceTop = confidenceTop;
  choice.confidenceBottom = confidenceBottom;
  // Against the order the stream states, the cadence must be plainer still:
  // a shot that hardly moves can read a cadence at both orders, and there
  // the one read a little plainer is a toss.
  const double againstTop = headerTopFieldFirst == false ? ORDER_AGAINST_STREAM : ORDER_PLAINER;
  const double againstBottom = headerTopFieldFirst == true ? ORDER_AGAINST_STREAM : ORDER_PLAINER;
  // An unset header equals neither true nor false, so both orders then need only ORDER_PLAINER.
  // With top at 0.3 and bottom at 0.6, bottom needs more than 0.5 and wins; if the header says top
  // first, it needs more than 0.65 and the header's order stays.
  if (Plainer(confidenceTop, confidenceBottom, againstTop)) {
    choice.topFieldFirst = true;
    choice.measured = true;
  } else if (Plainer(confidenceBottom, confidenceTop, againstBottom)) {
    choice.topFieldFirst = false;
    choice.measured = true;
  } else {
    choice.topFieldFirst = headerTopFieldFirst.value_or(true);
  }
  return choice;
}

MeasuredFieldOrder ChooseFieldOrder(std::span<const FrameCounts> top, std::span<const FrameCounts> bottom,
                                   std::optional<bool> headerTopFieldFirst) {
  return FieldOrderFromConfidence(CadenceConfidence(top), CadenceConfidence(bottom), headerTopFieldFirst);
}

bool LooksProgressive(double confidenceTop, double confidenceBottom) {
  return std::max(confidenceTop, confidenceBottom) < 0.2;
}

std::string FrameStretches(const std::vector<std::pair<int64_t, int64_t>>& stretches, size_t most) {
  std::string text;
  for (size_t i = 0; i < stretches.size() && i < most; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(stretches[i].first) + "-" + std::to_string(stretches[i].second);
  }
  // Six stretches with `most` at 4 list four and end in " and 2 more".
  if (stretches.size() > most) text += " and " + std::to_string(stretches.size() - most) + " more";
  return text;
}
