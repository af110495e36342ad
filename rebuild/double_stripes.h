// Stripe doubling over the editor's buffers: the extension rows in the
// sources, then the row kernel in force.
#pragma once

#include <cstdint>

#include "abi/records.h"

// Writes the frame into `dst` (rows vramWidth pixels apart) with the kernel
// in force. With a non-zero fieldOrder the even rows are centred on `cur`
// and the odd rows on `other`; with a zero one the reverse. `other` is the
// previous frame, or `cur` itself. First the rows outside the frame are
// filled in the sources, each from the row two nearer the middle in its own
// buffer (into `cur` first, upper then lower, then into `other`); they stay
// there after the call. Returns 1.
//
// A frame narrower than one pixel or lower than two rows has no column to
// judge: it is woven as it stands, with the same field assignment, and
// nothing outside its rows is read or written.
int32_t DoubleStripes(YcBuffer* dst, YcBuffer* cur, YcBuffer* other, int32_t width, int32_t height,
                      int32_t fieldOrder);
