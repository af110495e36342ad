// How combed a written frame still is: the luma rows that stand out from
// both rows beside them, as the two fields of a moving picture taken from
// different moments do, counted in blocks.
#pragma once

#include <cstdint>
#include <span>

#include "command/video/frame_format.h"

// Blocks of COMB_BLOCK x COMB_BLOCK luma samples; a frame is combed when
// some block holds at least COMBED_SAMPLES combed samples.
inline constexpr int32_t COMB_BLOCK = 16;
inline constexpr int32_t COMBED_SAMPLES = 48;

// The most combed samples of any block of the frame's planes (in `layout`,
// as the sink gets them), from 0 to COMB_BLOCK * COMB_BLOCK. A sample is
// combed where, taken with the three samples after it in its row, it
// differs from the same four above and below in the same direction by more
// than a step of about 10 of 8-bit luma each, while those two rows away (its
// own field) differ from it by less than half that much; noise, unlike
// combing, does not run along the rows, and averages out.
int32_t CombScore(std::span<const uint8_t> frame, const Y4mHeader& header, const PlaneLayout& layout);
