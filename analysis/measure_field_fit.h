// The field-fit measure of a frame over the editor's buffers: the plan from
// the frame's size and the sliders, then the kernel in force.
#pragma once

#include <cstdint>

#include "abi/records.h"
#include "kernels/field_fit.h"

// Measures `cur` against `prev` (rows vramWidth pixels apart) with the kernel
// in force and returns the score word. Only reads the two buffers.
int32_t MeasureFieldFit(const YcPixel* cur, const YcPixel* prev, int32_t width, int32_t height,
                        int32_t threshold, int32_t range, int32_t fieldOrder);
