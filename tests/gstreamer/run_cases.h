// The rates and cadence modes the element's frames are compared with the
// command's at, and the test names they give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

struct RunCase {
  int32_t rate;
  const char* cadence;
};

inline constexpr RunCase kRunCases[] = {
    {30, "track"},  {24, "track"},  {20, "track"},  {15, "track"},  {12, "track"},  {10, "track"},
    {30, "filter"}, {24, "filter"}, {20, "filter"}, {15, "filter"}, {12, "filter"}, {10, "filter"},
};

// "Rate24Track".
inline std::string RunCaseName(const testing::TestParamInfo<RunCase>& test) {
  std::string mode = test.param.cadence;
  if (!mode.empty()) mode[0] = static_cast<char>(mode[0] - 'a' + 'A');
  return "Rate" + std::to_string(test.param.rate) + mode;
}

inline void PrintTo(const RunCase& c, std::ostream* out) { *out << "rate " << c.rate << ", cadence " << c.cadence; }
