/*
 * Fetches a frame and the one before it from the editor, scores the pair and files the packed
 * score with its striped verdict in the per-frame cache. A cached frame is measured only while
 * FLAG_ANALYSED is clear, so clearing the flags is enough to force a new measurement.
 */
#include "analysis/analyze_frame.h"

#include "analysis/measure_field_fit.h"
#include "analysis/frame_cache.h"

int32_t MeasureFrame(FilterInstance* instance, EditHandle edit, int32_t frame) {
  HostServices* services = instance->services;
  const YcPixel* prev = services->GetSourceFrame(edit, frame, -1);
  const YcPixel* cur = services->GetSourceFrame(edit, frame, 0);
  int32_t width = 0, height = 0;
  services->GetFrameSize(edit, &width, &height);
  // The first slider is the threshold, the second the range.
  const int32_t threshold = instance->sliderValues[0];
  const int32_t range = instance->sliderValues[1];
  return MeasureFieldFit(cur, prev, width, height, threshold, range, fieldOrderState);
}

int32_t AnalyzeFrame(FilterInstance* instance, EditHandle edit, int32_t frame) {
  // This test comes before any indexing, so missing arrays and frames outside the cache are never
  // touched.
  if (!FrameIsCached(frame) || (FrameFlags[frame] & FLAG_ANALYSED) != 0) return 1;
  const int32_t score = MeasureFrame(instance, edit, frame);
  FrameScores[frame] = score;
  // Both flags go in with one assignment, so a FLAG_STRIPED left from an earlier measurement
  // cannot survive.
  FrameFlags[frame] = static_cast<uint8_t>(FLAG_ANALYSED | (ScoreIsStriped(score) ? FLAG_STRIPED : 0));
  return 1;
}

int32_t FrameScore(FilterInstance* instance, EditHandle edit, int32_t frame) {
  if (!FrameIsCached(frame)) return MeasureFrame(instance, edit, frame);
  AnalyzeFrame(instance, edit, frame);
  return FrameScores[frame];
}
