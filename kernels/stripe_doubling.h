// Stripe doubling: the frame is woven from two sources, and in the same pass
// every sample whose column alternates over five rows (the comb that two
// fields from different moments leave) is pulled towards the average of
// itself and its two vertical neighbours. Each sample is judged by its own
// column alone; everything else passes through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// The row pass: writes rows 0 to height - 1 of `dst`, 4 * groups samples
// each. Row k of the woven frame is row k of `evenSource` for even k and of
// `oddSource` for odd k, for k from -2 to height + 1; each source is read
// only in the rows of its own parity (the two may be the same buffer). All
// pointers point to sample 0 of row 0; `pitch` is the distance between rows
// in samples, the same for all three buffers. Nothing but `dst` is written.
using DoubleStripeRowsFn = void (*)(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource,
                                    ptrdiff_t pitch, int32_t groups, int32_t height);

// The reference.
void DoubleStripeRowsScalar(int16_t* dst, const int16_t* evenSource, const int16_t* oddSource, ptrdiff_t pitch,
                            int32_t groups, int32_t height);
