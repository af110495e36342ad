// Korvid's records and service table, as the editor lays them out in memory.
//
// Every field that the filter reads sits at a fixed byte offset in the 32-bit
// editor. The slots the filter does not use are kept as reserved words so the
// named ones land where the editor expects them. On 64-bit builds the field
// order is kept and pointers widen; the byte offsets are pinned (and checked
// at compile time) only where pointers are four bytes wide.
#pragma once

#include <cstddef>
#include <cstdint>

struct YcPixel {
  int16_t y;
  int16_t cb;
  int16_t cr;
};
static_assert(sizeof(YcPixel) == 6, "a pixel is three 16-bit samples");

// A pixel buffer owned by the editor: a pointer to row 0, column 0, rows one
// rowPitch (vramWidth pixels) apart.
using YcBuffer = YcPixel;

struct EditContext;  // opaque to the filter
using EditHandle = EditContext*;

struct SystemInfo;

// Services the editor offers to the filter. Only three of its slots are used.
struct HostServices {
  void* reserved0[8];
  int32_t (*GetFrameSize)(EditHandle edit, int32_t* width, int32_t* height);  // 32
  void* reserved9[31];
  int32_t (*QuerySystemInfo)(EditHandle edit, SystemInfo* info);  // 160
  void* reserved41[5];
  YcBuffer* (*GetSourceFrame)(EditHandle edit, int32_t frame, int32_t offset);  // 184
  void* reserved47[9];
};

struct SystemInfo {
  int32_t reserved0[7];
  int32_t maxFrames;  // 28: the most frames the editor holds
  int32_t reserved32[3];
  int32_t vramWidth;  // 44: the row pitch of every YcBuffer, in pixels
  int32_t reserved48;
  int32_t pixelSize;  // 52: bytes per pixel, 6
  int32_t reserved56[5];
};
static_assert(sizeof(SystemInfo) == 76, "SystemInfo is 76 bytes on every target");
static_assert(offsetof(SystemInfo, maxFrames) == 28);
static_assert(offsetof(SystemInfo, vramWidth) == 44);
static_assert(offsetof(SystemInfo, pixelSize) == 52);

inline constexpr int32_t PROC_FLAG_FIELD_ORDER = 0x10000;
inline constexpr int32_t PROC_FLAG_INVERT_STRIPE = 0x20000;

// One per FilterProc call.
struct ProcInfo {
  int32_t flags;            // 0
  YcBuffer* editBuffer;     // 4: receives the output
  YcBuffer* scratchBuffer;  // 8: work space
  int32_t width;            // 12
  int32_t height;           // 16
  int32_t reserved20[2];
  int32_t frame;  // 28
  int32_t reserved32[7];
  EditHandle editHandle;  // 60
  int32_t reserved64[4];
};

inline constexpr int32_t FILTER_FLAG_INTERLACE = 0x04000000;
inline constexpr int32_t FILTER_FLAG_INFORMATION = 0x00040000;

struct FilterTable;
// The editor keeps its own copy of the table with the live values filled in
// (sliderValues, checkBoxValues, services) and hands it to every callback.
using FilterInstance = FilterTable;

using ProcCallback = int32_t (*)(FilterInstance* instance, ProcInfo* info);
using InstanceCallback = int32_t (*)(FilterInstance* instance);
using SaveFrameCallback = int32_t (*)(FilterInstance* instance, EditHandle edit, int32_t saveIndex,
                                      int32_t frame, int32_t rate);

// The 35-slot table of the module, and the layout of the editor's instance.
struct FilterTable {
  int32_t flags;  // 0
  intptr_t reserved4[2];
  const char* name;  // 12
  int32_t sliderCount;  // 16
  const char* const* sliderLabels;  // 20
  const int32_t* sliderDefaults;  // 24
  intptr_t reserved28[2];
  int32_t checkBoxCount;  // 36
  const char* const* checkBoxLabels;  // 40
  const int32_t* checkBoxDefaults;  // 44
  ProcCallback procCallback;  // 48
  InstanceCallback initCallback;  // 52
  InstanceCallback exitCallback;  // 56
  InstanceCallback updateCallback;  // 60
  intptr_t reserved64;
  int32_t* sliderValues;    // 68: live in the instance, 0 in the table
  int32_t* checkBoxValues;  // 72: live in the instance, 0 in the table
  intptr_t reserved76[2];
  const char* infoText;  // 84
  intptr_t reserved88[2];
  HostServices* services;  // 96: live in the instance, 0 in the table
  intptr_t reserved100[3];
  SaveFrameCallback saveFrameCallback;  // 112
  intptr_t reserved116[6];
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FilterTable) == 140, "the table has 35 four-byte slots");
static_assert(offsetof(FilterTable, flags) == 0);
static_assert(offsetof(FilterTable, name) == 12);
static_assert(offsetof(FilterTable, sliderCount) == 16);
static_assert(offsetof(FilterTable, sliderLabels) == 20);
static_assert(offsetof(FilterTable, sliderDefaults) == 24);
static_assert(offsetof(FilterTable, checkBoxCount) == 36);
static_assert(offsetof(FilterTable, checkBoxLabels) == 40);
static_assert(offsetof(FilterTable, checkBoxDefaults) == 44);
static_assert(offsetof(FilterTable, procCallback) == 48);
static_assert(offsetof(FilterTable, initCallback) == 52);
static_assert(offsetof(FilterTable, exitCallback) == 56);
static_assert(offsetof(FilterTable, updateCallback) == 60);
static_assert(offsetof(FilterTable, sliderValues) == 68);
static_assert(offsetof(FilterTable, checkBoxValues) == 72);
static_assert(offsetof(FilterTable, infoText) == 84);
static_assert(offsetof(FilterTable, services) == 96);
static_assert(offsetof(FilterTable, saveFrameCallback) == 112);

static_assert(offsetof(ProcInfo, flags) == 0);
static_assert(offsetof(ProcInfo, editBuffer) == 4);
static_assert(offsetof(ProcInfo, scratchBuffer) == 8);
static_assert(offsetof(ProcInfo, width) == 12);
static_assert(offsetof(ProcInfo, height) == 16);
static_assert(offsetof(ProcInfo, frame) == 28);
static_assert(offsetof(ProcInfo, editHandle) == 60);

static_assert(offsetof(HostServices, GetFrameSize) == 32);
static_assert(offsetof(HostServices, QuerySystemInfo) == 160);
static_assert(offsetof(HostServices, GetSourceFrame) == 184);
#endif
