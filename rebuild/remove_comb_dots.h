// Per-dot comb removal over the editor's buffers.
//
// Four stages: rows outside the frame are filled in both source frames so
// that each field goes on past the edge with its own outermost line; pass 1
// writes the stripe map of every rebuilt row into the scratch buffer; the map
// gets a border of four pixels and four rows; pass 2 writes every row of the
// output.
#pragma once

#include <cstdint>

#include "abi/records.h"

// Writes the frame into `out` (rows vramWidth pixels apart) with the kernels
// in force. `other` is the partner frame, or `current` itself. Fills rows
// outside the frame in both source frames and uses `scratch` for the map.
// Returns 1. Nothing is touched when width or height is below 1.
int32_t RemoveCombDots(YcBuffer* out, YcBuffer* current, YcBuffer* other, YcBuffer* scratch, int32_t width,
                       int32_t height, int32_t fieldOrder);

// Widens `buffer` in place by `border` pixels on either side of every row
// (copies of the edge pixel) and by `border` rows above and below (copies of
// rows 0 and height - 1). Returns 1. Nothing is touched when width or height
// is below 1 or border is negative.
int32_t ExtendEdges(YcBuffer* buffer, int32_t width, int32_t height, int32_t border);
