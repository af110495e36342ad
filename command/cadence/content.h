// What the command finds out about the content before and while it runs: the
// field order measured from the cadence, the threshold that keeps the counts
// clear of their cap, and how confident a stretch's 3:2 cadence is. Each is a
// pure function of the filter's counts of the clip's first frames (the same
// for every job and segment of a clip) or of a bounded window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command/cadence/cadence_track.h"

// The first frames measured to choose the field order and the threshold: the
// filter's windows of the first PREFLIGHT_GROUPS groups.
inline constexpr int32_t PREFLIGHT_GROUPS = 4;
inline constexpr int32_t PREFLIGHT_FRAMES = GROUP_FRAMES * (PREFLIGHT_GROUPS - 1) + 7;

// The thresholds the command tries, from the one the frame size suggests up.
inline constexpr int32_t THRESHOLD_LADDER[] = {64, 96, 128, 192, 256, 384, 512};
// A count this high is near the cap (4095) of the score word.
inline constexpr int32_t COUNT_NEAR_CAP = 4000;
inline constexpr int32_t COUNT_CAP = 4095;

// The lanes the field-fit measure compares in a frame of width x height with
// the border `range` (both counts start from it).
int64_t MeasuredLanes(int32_t width, int32_t height, int32_t range);

// The threshold the frame size suggests: the default for frames up to about
// 720x576, higher as more samples are measured (the counts grow with them).
int32_t ThresholdForSize(int32_t width, int32_t height, int32_t range);

// Whether too many of the frames measured come near the cap: more than one
// in eight.
bool CountsSaturate(std::span<const FrameCounts> counts);

// Whether the command's field measure shows the first frames' cadence
// plainly, whatever the counts: all but one of their groups show a phase by
// their repeated fields (PlainPhase). The tracked cadence follows such
// groups however high the counts, so a higher threshold gains them nothing.
bool FieldsShowCadence(std::span<const FrameCounts> counts);

// How plainly the measured verdicts of the first frames (striped where
// prevFit > selfFit) show a 3:2 cadence, 0 to 1: of the frames that the
// best-fitting phase's cadence calls striped, the share measured striped,
// where at least half of the frames measured striped are such frames (else
// 0). Frame 0, measured against nothing, is left out. Counts at their cap
// tie, and show none; progressive video shows striped frames here and there,
// in no cadence.
double VerdictsShowCadence(std::span<const FrameCounts> counts);
inline constexpr double VERDICTS_PLAIN = 0.75;

// Whether the first frames are better measured at a higher threshold, whose
// counts are `higher`, than at the lower one, whose counts are `lower` and
// saturate: only where the measured verdicts show the cadence plainly at
// the higher one (VERDICTS_PLAIN) and more plainly than at the lower, and,
// where the run follows the field measure (`fieldsFollowed`), it does not
// show the cadence plainly already. Where the first frames show no cadence
// (video), the lower one stays: a higher threshold blinds the counts to the
// slow motion of the film that may follow.
bool ClimbHelps(std::span<const FrameCounts> lower, std::span<const FrameCounts> higher, bool fieldsFollowed);

// How clearly a stretch shows a 3:2 cadence, 0 (not at all) to 1: over its
// groups, how much the best phase's cost stands below the second best's
// (the filter's costs and, where the fields were measured, RepeatCosts).
// Counts added to each group's second-best cost, so that near-static groups
// (all costs near 0) count as no cadence rather than a certain one.
double CadenceConfidence(std::span<const FrameCounts> counts);
inline constexpr int64_t CONFIDENCE_FLOOR = 256;

struct MeasuredFieldOrder {
  bool topFieldFirst = true;
  bool measured = false;  // the cadence decided; else the header (or the default)
  double confidenceTop = 0;
  double confidenceBottom = 0;
};

// The field order whose cadence is clearly more confident (by half again and
// 0.05); otherwise the header's (`headerTopFieldFirst`, unset when the header
// does not say), else top field first.
MeasuredFieldOrder ChooseFieldOrder(std::span<const FrameCounts> top, std::span<const FrameCounts> bottom,
                                   std::optional<bool> headerTopFieldFirst);

// Whether the first frames look like progressive film: no cadence at either
// order.
bool LooksProgressive(double confidenceTop, double confidenceBottom);

// Stretches of frames [first, last], as "frames A-B" lists for messages.
std::string FrameStretches(const std::vector<std::pair<int64_t, int64_t>>& stretches, size_t most = 4);
