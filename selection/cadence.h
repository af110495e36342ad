// The five-frame cadence: which position of a group of five frames is the
// redundant one, chosen from the field-fit counts of a nine-frame window.
#pragma once

#include <array>
#include <cstdint>

// Score words of the window's frames g - 2 .. g + 6, in order.
using CadenceWindow = std::array<int32_t, 9>;

// The five candidate costs; cost M is the sum of the counts that phase M
// expects to be low.
std::array<int32_t, 5> CadenceCosts(const CadenceWindow& scores);

// The phase with the lowest cost, the lower phase on a tie.
int32_t ChooseCadencePhase(const CadenceWindow& scores);

// The non-negative remainder of saveIndex divided by n.
int32_t SavePosition(int32_t saveIndex, int32_t n);
