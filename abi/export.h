// The module's one export.
#pragma once

#include "abi/records.h"

#if defined(_WIN32)
#define CADENZO_EXPORT __declspec(dllexport)
#else
#define CADENZO_EXPORT __attribute__((visibility("default")))
#endif

// The filter's description: the same static record on every call.
extern "C" CADENZO_EXPORT FilterTable* GetFilterTable();
