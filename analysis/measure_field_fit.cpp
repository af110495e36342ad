/*
 * Plans the measured area, runs the field-fit kernel held in dsp over it and packs the counts; a
 * plan without groups or rows scores 0 and calls no kernel.
 */
#include "analysis/measure_field_fit.h"

#include "rebuild/pass_context.h"

int32_t MeasureFieldFit(const YcPixel* cur, const YcPixel* prev, int32_t width, int32_t height,
                        int32_t threshold, int32_t range, int32_t fieldOrder) {
  const FieldFitPlan plan = PlanFieldFit(width, height, threshold, range, fieldOrder);
  if (plan.groups <= 0 || plan.rows <= 0) return 0;
  return PackFieldFit(dsp.fieldFit(reinterpret_cast<const int16_t*>(cur), reinterpret_cast<const int16_t*>(prev),
                                   RowPitchSamples(), plan));
}
