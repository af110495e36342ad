/*
 * Turns a count of ticks into decimal text with integer arithmetic alone, so no floating-point
 * error reaches the digits.
 */
#include "command/report/milliseconds.h"

#include <cstdio>

#include "command/video/video_stream.h"

std::string Milliseconds(int64_t ticks) {
  // TIME_TICKS is 120 a millisecond: a millionth of a millisecond, rounded.
  constexpr int64_t kTicksPerMs = TIME_TICKS / 1000;
  // The sign is kept apart because the whole part may be 0: -60 ticks must read "-0.5", and a zero
  // printed as a number would lose the minus.
  const bool negative = ticks < 0;
  const int64_t magnitude = negative ? -ticks : ticks;
  // Half the divisor is added to round to nearest. 150 ticks are 1 whole and 30 over, (30000000 +
  // 60) / 120 = 250000, which reads "1.25" once its zeros are cut.
  const int64_t micro = (magnitude % kTicksPerMs * 1000000 + kTicksPerMs / 2) / kTicksPerMs;
  int64_t whole = magnitude / kTicksPerMs;
  int64_t fraction = micro;
  if (fraction == 1000000) {
    ++whole;
    fraction = 0;
  }
  char digits[48];
  int length = std::snprintf(digits, sizeof digits, "%s%lld", negative ? "-" : "", static_cast<long long>(whole));
  // Padding to six digits keeps leading zeros: 1 tick gives 8333, written ".008333". As the
  // fraction is not 0, cutting zeros stops at one of its digits, before the point.
  if (fraction != 0) {
    length += std::snprintf(digits + length, sizeof digits - static_cast<size_t>(length), ".%06lld",
                            static_cast<long long>(fraction));
    while (digits[length - 1] == '0') --length;
  }
  const std::string text(digits, static_cast<size_t>(length));
  return text;
}
