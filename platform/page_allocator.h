// The operating system's page allocator: whole pages, zero-filled.
#pragma once

#include <cstddef>

// Returns `size` bytes of zero-filled, readable and writable memory, or null.
void* AllocatePages(size_t size);

// Gives back a block from AllocatePages. `size` is the size it was asked for
// (Windows releases the whole reservation from its base and ignores it).
void ReleasePages(void* base, size_t size);

// Lets the next `successes` calls of AllocatePages through and makes the one
// after them fail, so tests can see what a failed allocation does. Not used by
// the filter itself.
void FailPageAllocationAfter(int successes);
