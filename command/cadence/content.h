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
// their repeated fields (PlainPhase), at the order the counts were taken
// at or the other (a header may give the wrong one). Such film climbs the ladder as far as
// the counts need, since they will reach the cap again where the field
// measure is weaker.
bool FieldsShowCadence(std::span<const FrameCounts> counts);

// How plainly the measured verdicts of the first frames show a 3:2 cadence,
// 0 to 1: of the frames that the best-fitting phase's cadence calls
// striped, the share measured striped, where at least half of the frames
// measured striped are such frames (else 0). Frame 0, measured against
// nothing, is left out. With `plainly`, a frame counts as striped only where
// its counts say so plainly (PlainlyStriped), as the tracked run needs in a
// stretch whose cadence it does not see; else where they say so clearly
// (ClearlyStriped): the filter's own verdicts go by prevFit > selfFit, but
// counts within a quarter of each other are noise's toss, and grainy video
// at a high threshold strews such verdicts that can fall in a cadence's
// places by chance. Counts at their cap tie, and show none.
double VerdictsShowCadence(std::span<const FrameCounts> counts, bool plainly);
// prevFit above selfFit by more than a quarter of it and STRIPE_MARGIN.
bool ClearlyStriped(const FrameCounts& counts);
inline constexpr int32_t CLEAR_STRIPE_SHARE = 4;
inline constexpr double VERDICTS_PLAIN = 0.75;

// Climbing the ladder from the size's rung, whose counts `lower` saturate,
// past a rung whose counts `higher` do not, where the field measure does not
// show the cadence: taken where its verdicts show the cadence plainly
// (VERDICTS_PLAIN; as the tracked run reads them, `fieldsFollowed`) and
// plainer than at the size's rung; on to the next rung where they show it,
// but not plainly yet, and plainer than at the size's rung; else the climb
// stops and the size's rung stays. Where the first frames are video (no
// cadence at the higher rung), it stays: a higher threshold blinds the
// counts to the slow motion of film that may follow.
enum class Climb { TAKE, ON, STOP };
Climb ClimbTo(std::span<const FrameCounts> lower, std::span<const FrameCounts> higher, bool fieldsFollowed);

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

// How much plainer one order's cadence must be than the other's to decide
// the order: its confidence above the other's times this, plus 0.05; twice,
// where it goes against the order the stream states.
inline constexpr double ORDER_PLAINER = 1.5;
inline constexpr double ORDER_AGAINST_STREAM = 2.0;

// The field order whose cadence is clearly more confident (ORDER_PLAINER,
// ORDER_AGAINST_STREAM against the header's order); otherwise the header's
// (`headerTopFieldFirst`, unset when the header does not say), else top field
// first.
MeasuredFieldOrder FieldOrderFromConfidence(double confidenceTop, double confidenceBottom,
                                           std::optional<bool> headerTopFieldFirst);
// The same from the counts of the first frames read at each order.
MeasuredFieldOrder ChooseFieldOrder(std::span<const FrameCounts> top, std::span<const FrameCounts> bottom,
                                   std::optional<bool> headerTopFieldFirst);

// Whether the first frames look like progressive film: no cadence at either
// order.
bool LooksProgressive(double confidenceTop, double confidenceBottom);

// Stretches of frames [first, last], as "frames A-B" lists for messages.
std::string FrameStretches(const std::vector<std::pair<int64_t, int64_t>>& stretches, size_t most = 4);
