// The editor calls the filter from a stack aligned to four bytes only. On
// 32-bit x86 the host does the same: it hands the editor's stand-in a copy of
// the module's table whose callbacks enter the module's own from a stack 4, 8,
// 12 or 0 bytes past a 16-byte boundary, in turn, so vector code that counts
// on a 16-byte aligned stack faults here as it would in the editor.
#pragma once

#include "abi/records.h"

// Whether this build can skew the stack (32-bit x86 only).
bool CanSkewStack();

// A copy of `table` with its five callbacks entered from skewed stacks; the
// returned table is valid until the next call. Where CanSkewStack() is false,
// `table` itself.
FilterTable* WithSkewedStackCalls(FilterTable* table);
