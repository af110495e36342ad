// A time in TIME_TICKS as milliseconds, as text: with as many decimals as
// it needs, at most six (0, 41.708333, 1000).
#pragma once

#include <cstdint>
#include <string>

std::string Milliseconds(int64_t ticks);
