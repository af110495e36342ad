// FilterInit, FilterExit and FilterUpdate: they own the per-frame state.
#include <cstddef>

#include "analysis/frame_cache.h"
#include "kernels/cpu_tier.h"
#include "module/callbacks.h"
#include "platform/page_allocator.h"
#include "rebuild/pass_context.h"

namespace {

size_t FlagsBlockSize() {
  return static_cast<size_t>(maxFrames) + FRAME_LEAD_ENTRIES + FRAME_TAIL_ENTRIES;
}
size_t ScoresBlockSize() { return FlagsBlockSize() * sizeof(int32_t); }

}  // namespace

int32_t FilterInit(FilterInstance* instance) {
  SystemInfo systemInfo{};
  instance->services->QuerySystemInfo(nullptr, &systemInfo);
  vramWidth = systemInfo.vramWidth;
  maxFrames = systemInfo.maxFrames < 0 ? 0 : systemInfo.maxFrames;
  pixelSize = systemInfo.pixelSize;
  // The kernels for the whole run, from the tier as capped before the start.
  SelectKernels(ActiveKernelTier());
  fieldOrderState = 1;

  auto* flagsBlock = static_cast<uint8_t*>(AllocatePages(FlagsBlockSize()));
  auto* scoresBlock = static_cast<int32_t*>(AllocatePages(ScoresBlockSize()));
  if (flagsBlock == nullptr || scoresBlock == nullptr) {
    // Without both arrays the filter still answers every call: frames pass
    // through unchanged and every frame is kept.
    if (flagsBlock != nullptr) ReleasePages(flagsBlock, FlagsBlockSize());
    if (scoresBlock != nullptr) ReleasePages(scoresBlock, ScoresBlockSize());
    FrameFlags = nullptr;
    FrameScores = nullptr;
    return 1;
  }
  FrameFlags = flagsBlock + FRAME_LEAD_ENTRIES;
  FrameScores = scoresBlock + FRAME_LEAD_ENTRIES;
  return 1;
}

int32_t FilterExit(FilterInstance*) {
  if (FrameFlags != nullptr) ReleasePages(FrameFlags - FRAME_LEAD_ENTRIES, FlagsBlockSize());
  if (FrameScores != nullptr) ReleasePages(FrameScores - FRAME_LEAD_ENTRIES, ScoresBlockSize());
  // Nothing may reach the released pages through a late call.
  FrameFlags = nullptr;
  FrameScores = nullptr;
  return 1;
}

int32_t FilterUpdate(FilterInstance*) {
  ClearFrameFlags();
  return 1;
}
