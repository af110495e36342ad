// Per-dot comb removal's two passes: the kept field of the current frame is copied, and
// the other field, taken from a partner frame, is drawn toward values made
// from the kept field wherever the two fields interleave as horizontal
// stripes.
//
// Four stages: rows outside the frame are filled in both source frames so
// that each field goes on past the edge with its own outermost line; pass 1
// writes the stripe map of every rebuilt row into the scratch buffer; the map
// gets a border of four pixels and four rows; pass 2 writes every row of the
// output.
#pragma once

#include <cstddef>
#include <cstdint>

// Map values at or below this stripe strength count as noise and become 0.
inline constexpr int16_t STRIPE_NOISE_FLOOR = 128;

// Which rows are rebuilt: rows firstRow, firstRow + 2, ... (rows of them),
// each handled as `groups` groups of four samples. The near row of a rebuilt
// row r is r + orientation, its far row r - orientation.
struct CombDotsPlan {
  int32_t groups;
  int32_t firstRow;
  int32_t rows;
  int32_t orientation;  // +1 when fieldOrder is 0, -1 otherwise
};

// The plan of a frame of width x height; no rows when either is below 1.
CombDotsPlan PlanCombDots(int32_t width, int32_t height, int32_t fieldOrder);

// Pass 1: writes the stripe map of every rebuilt row into the same row of
// `scratch`, 4 * groups samples from sample 0. All pointers point to sample 0
// of row 0; `pitch` is the distance between rows in samples.
using MapStripesFn = void (*)(int16_t* scratch, const int16_t* current, const int16_t* other,
                              ptrdiff_t pitch, const CombDotsPlan& plan);
// Pass 2: writes every rebuilt row of `out` and the near row beside it.
using RebuildFieldFn = void (*)(int16_t* out, const int16_t* current, const int16_t* other,
                                const int16_t* scratch, ptrdiff_t pitch, const CombDotsPlan& plan);

// The references.
void MapStripesScalar(int16_t* scratch, const int16_t* current, const int16_t* other, ptrdiff_t pitch,
                      const CombDotsPlan& plan);
void RebuildFieldScalar(int16_t* out, const int16_t* current, const int16_t* other, const int16_t* scratch,
                        ptrdiff_t pitch, const CombDotsPlan& plan);
