/*
 * Prepares what the row kernels run on: the fixed-point constants and the table of functions.
 */
#include "command/convert/row_convert.h"

#if defined(CADENZO_X86)
#include "command/convert/x86/row_convert_init.h"
#endif

SampleSteps SampleStepsFor(int32_t span, int32_t zero) {
  // 2^37 / span rounded: below 2^30 for every span of 219 codes or more.
  const int64_t m = ((int64_t{1} << 38) + span) / (2 * int64_t{span});
  // Rounding to the nearest keeps the remainder within a signed 16-bit low. For span 219, m is
  // 627575130, giving high 9576 and low 2394.
  const int64_t high = (m + (1 << 15)) >> 16;
  return {static_cast<int16_t>(zero), static_cast<int16_t>(high), static_cast<int16_t>(m - high * 65536)};
}

void InitRowConvertTable(RowConvertTable& table, int tier) {
  // Filling both slots first leaves a working kernel wherever no vector variant replaces it.
  table = ROW_CONVERT_REFERENCE;
#if defined(CADENZO_X86)
  InitRowConvertTableX86(table, tier);
#else
  static_cast<void>(tier);
#endif
}
