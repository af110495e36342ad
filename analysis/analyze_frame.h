// Frame analysis: measures a source frame against the one before it once, and
// keeps the score and the striped verdict in the per-frame cache.
#pragma once

#include <cstdint>

#include "abi/records.h"

// Measures `frame` unless its cache entry is already analysed; afterwards the
// entry holds FLAG_ANALYSED, FLAG_STRIPED as measured, and the score word.
// A frame without an entry of its own in the cache (see FrameIsCached) is left
// alone. Returns 1.
int32_t AnalyzeFrame(FilterInstance* instance, EditHandle edit, int32_t frame);

// Fetches `frame` and the frame before it and measures them, without the
// cache: the previous frame first, then the current one, then the size.
int32_t MeasureFrame(FilterInstance* instance, EditHandle edit, int32_t frame);

// The score of `frame`: from the cache, analysing it first, when the frame has
// an entry; measured afresh otherwise.
int32_t FrameScore(FilterInstance* instance, EditHandle edit, int32_t frame);
