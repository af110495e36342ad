// The row copier shared by the frame driver and the kernels.
#pragma once

#include <cstdint>

#include "abi/records.h"

// Copies rows 0, step, 2*step, ... below `rows` into `dst`: even rows from
// `evenSource`, odd rows from `oddSource` (or `evenSource` when that is null),
// width * pixelSize bytes each. Returns 1.
int32_t CopyRows(YcPixel* dst, const YcPixel* evenSource, const YcPixel* oddSource, int32_t width,
                 int32_t rows, int32_t step);

// Row `to` of `buffer` takes the first `width` pixels of its row `from`: the
// single-row copy the kernels make their rows outside the frame with.
int32_t CopyRow(YcBuffer* buffer, int32_t to, int32_t from, int32_t width);
