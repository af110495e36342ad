// The end-to-end film clips, put through 3:2 pulldown, filtered by the loaded
// module in every mode and saved at every reduced rate. Each output frame
// and each keep-or-drop answer becomes one line of checksums, the same on
// every platform that computes the same bytes.
#pragma once

#include <cstdio>

#include "abi/records.h"

// Writes the lines to `out`; returns the number of faults the editor found
// (canaries outside the promised room found changed), each also reported on
// standard error.
int RunClips(FilterTable* table, std::FILE* out);
