// The callbacks the editor finds in the filter table.
#pragma once

#include <cstdint>

#include "abi/records.h"

int32_t FilterInit(FilterInstance* instance);
int32_t FilterExit(FilterInstance* instance);
int32_t FilterUpdate(FilterInstance* instance);
int32_t FilterProc(FilterInstance* instance, ProcInfo* info);
int32_t FilterIsSaveFrame(FilterInstance* instance, EditHandle edit, int32_t saveIndex, int32_t frame,
                          int32_t rate);
