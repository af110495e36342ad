// The module's table as the editor reads it: 35 slots at their byte offsets,
// checked slot by slot from the raw bytes, not through host/records.h.
#pragma once

#include <string>
#include <vector>

class LoadedModule;

// The byte offset of the slot that a 32-bit editor finds at `offset32`. On
// 32-bit builds the two are equal; a 64-bit build keeps the order of the
// slots and widens the pointers.
int SlotOffset(int offset32);

// Every difference from the table the editor expects, one line each; empty
// when the table is right. Pointers are followed only into the module's own
// image, so a wrong table is reported, not crashed on.
std::vector<std::string> CheckFilterTable(const void* table, const LoadedModule& module);
