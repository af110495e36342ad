// The field-fit kernel: how many moving samples of a frame's measured field
// fit its own other field (selfFit), and how many of the previous frame's
// measured field fit it (prevFit).
#pragma once

#include <cstddef>
#include <cstdint>

// Where and how a frame is measured: the threshold lane value, the margin
// left out on every side, the four-sample groups per row starting at sample
// 3 * margin, and the centre rows firstRow, firstRow + 2, ... (rows of them).
struct FieldFitPlan {
  int16_t k;
  int32_t margin;
  int32_t groups;
  int32_t firstRow;
  int32_t rows;
};

struct FieldFitCounts {
  int64_t selfCount;
  int64_t prevCount;
};

// Score word: selfFit in bits 0-11, prevFit in bits 12-23, each clamped to 4095.
inline constexpr int32_t SCORE_COUNT_MASK = 0xFFF;
inline int32_t SelfFitOf(int32_t score) { return score & SCORE_COUNT_MASK; }
inline int32_t PrevFitOf(int32_t score) { return score >> 12; }
inline bool ScoreIsStriped(int32_t score) { return PrevFitOf(score) > SelfFitOf(score); }

// The plan for a frame of width x height with the two slider values. A
// negative range reads as 0, and the threshold lane value is held to 16 bits.
FieldFitPlan PlanFieldFit(int32_t width, int32_t height, int32_t threshold, int32_t range,
                          int32_t fieldOrder);

// Packs two counts into a score word.
int32_t PackFieldFit(FieldFitCounts counts);

// The kernel counts the hits of the plan's rows. `cur` and `prev` point to
// sample 0 of row 0; `pitch` is the distance between rows in samples.
using FieldFitFn = FieldFitCounts (*)(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch,
                                      const FieldFitPlan& plan);

// The reference.
FieldFitCounts FieldFitScalar(const int16_t* cur, const int16_t* prev, ptrdiff_t pitch,
                              const FieldFitPlan& plan);
