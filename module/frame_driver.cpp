// FilterProc: has the frame analysed, chooses the fields that belong
// together and the reconstruction, and writes the frame into the edit buffer.
#include "analysis/analyze_frame.h"
#include "analysis/measure_field_fit.h"
#include "analysis/frame_cache.h"
#include "module/callbacks.h"
#include "module/settings.h"
#include "rebuild/remove_comb_dots.h"
#include "rebuild/copy_rows.h"
#include "rebuild/double_stripes.h"

namespace {

// The measured verdict of info->frame. Frames outside 0 to maxFrames - 1 have
// no cache entry of the editor's, so they are measured afresh every time.
bool FrameMeasuredStriped(FilterInstance* instance, const ProcInfo* info) {
  if (info->frame >= 0 && info->frame < maxFrames) {
    AnalyzeFrame(instance, info->editHandle, info->frame);
    return (FrameFlags[info->frame] & FLAG_STRIPED) != 0;
  }
  return ScoreIsStriped(MeasureFrame(instance, info->editHandle, info->frame));
}

void WeaveFields(ProcInfo* info, HostServices* services, bool striped, int32_t fieldOrder) {
  const EditHandle edit = info->editHandle;
  if (!striped) {
    const YcPixel* cur = services->GetSourceFrame(edit, info->frame, 0);
    CopyRows(info->editBuffer, cur, nullptr, info->width, info->height, 1);
    return;
  }
  const YcPixel* prev = services->GetSourceFrame(edit, info->frame, -1);
  const YcPixel* cur = services->GetSourceFrame(edit, info->frame, 0);
  if (fieldOrder != 0) {
    CopyRows(info->editBuffer, cur, prev, info->width, info->height, 1);  // odd rows from prev
  } else {
    CopyRows(info->editBuffer, prev, cur, info->width, info->height, 1);  // even rows from prev
  }
}

}  // namespace

int32_t FilterProc(FilterInstance* instance, ProcInfo* info) {
  HostServices* services = instance->services;
  const EditHandle edit = info->editHandle;

  if (!FrameArraysPresent()) {
    const YcPixel* cur = services->GetSourceFrame(edit, info->frame, 0);
    CopyRows(info->editBuffer, cur, nullptr, info->width, info->height, 1);
    return 1;
  }

  const int32_t fieldOrderBit = (info->flags & PROC_FLAG_FIELD_ORDER) != 0 ? 1 : 0;
  if (fieldOrderBit != (fieldOrderState != 0 ? 1 : 0)) {
    fieldOrderState = fieldOrderBit;
    ClearFrameFlags();
  }

  bool striped = FrameMeasuredStriped(instance, info);
  if ((info->flags & PROC_FLAG_INVERT_STRIPE) != 0) striped = !striped;
  const int32_t fieldOrder = info->flags & PROC_FLAG_FIELD_ORDER;

  // The reconstruction: the first check box that is on picks a kernel, the
  // dot-by-dot one first; with neither on, the fields are woven. A kernel
  // always gets the previous frame, then the current one.
  if (instance->checkBoxValues[CHECK_BOX_DOT_DEINTERLACE] != 0) {
    YcBuffer* prev = services->GetSourceFrame(edit, info->frame, -1);
    YcBuffer* cur = services->GetSourceFrame(edit, info->frame, 0);
    RemoveCombDots(info->editBuffer, cur, striped ? prev : cur, info->scratchBuffer, info->width, info->height,
                   fieldOrder);
    return 1;
  }
  if (instance->checkBoxValues[CHECK_BOX_STRIPE_DOUBLING] != 0) {
    YcBuffer* prev = services->GetSourceFrame(edit, info->frame, -1);
    YcBuffer* cur = services->GetSourceFrame(edit, info->frame, 0);
    DoubleStripes(info->editBuffer, cur, striped ? prev : cur, info->width, info->height, fieldOrder);
    return 1;
  }
  WeaveFields(info, services, striped, fieldOrder);
  return 1;
}
