// The module is the filter library linked whole; its one export,
// GetFilterTable, is defined in host/filter_table.cpp.
#include "abi/export.h"
