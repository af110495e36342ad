// The five-frame cadence: which position of a group of five frames is the
// redundant one, chosen from the field-fit counts of a nine-frame window.
#pragma once

#include <array>
#include <cstdint>

// A group is five frames from a multiple of five; its phase is chosen from
// the frames CADENCE_WINDOW_FIRST .. CADENCE_WINDOW_LAST around its first.
inline constexpr int32_t GROUP_FRAMES = 5;
inline constexpr int32_t CADENCE_WINDOW_FIRST = -2;
inline constexpr int32_t CADENCE_WINDOW_LAST = 6;
inline constexpr int32_t CADENCE_WINDOW_FRAMES = CADENCE_WINDOW_LAST - CADENCE_WINDOW_FIRST + 1;

// Score words of the window's frames g - 2 .. g + 6, in order.
using CadenceWindow = std::array<int32_t, CADENCE_WINDOW_FRAMES>;

// The five candidate costs; cost M is the sum of the counts that phase M
// expects to be low.
std::array<int32_t, 5> CadenceCosts(const CadenceWindow& scores);

// The phase with the lowest cost, the lower phase on a tie.
int32_t ChooseCadencePhase(const CadenceWindow& scores);

// The output rates the filter knows: 30 keeps every frame, 24 and 12 follow
// the cadence, 20, 15 and 10 keep a fixed pattern.
inline constexpr int32_t OUTPUT_RATES[] = {30, 24, 20, 15, 12, 10};

// Whether `rate` chooses what it keeps from the cadence phase.
inline bool RateFollowsCadence(int32_t rate) { return rate == 24 || rate == 12; }

// Whether position p (0..4) of a group whose phase is `phase` is kept at 24
// or 12 frames per second.
bool CadenceKeeps(int32_t rate, int32_t p, int32_t phase);

// Whether save index `saveIndex` is kept at a fixed-pattern rate (20, 15,
// 10); every other rate that does not follow the cadence keeps every frame.
bool PatternKeeps(int32_t rate, int32_t saveIndex);

// The non-negative remainder of saveIndex divided by n.
int32_t SavePosition(int32_t saveIndex, int32_t n);
