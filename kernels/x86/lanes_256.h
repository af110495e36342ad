// The sixteen-lane step of the AVX2 kernels, as operations over a 256-bit
// vector of signed 16-bit lanes (the same set as Full in lanes_128.h), and
// Steps256, which walks a row with it and ends on the 128-bit steps.
//
// For AVX2 translation units only. The unnamed namespace keeps each unit's
// copy its own, as in lanes_128.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/x86/lanes_128.h"

namespace {

struct Wide {
  using T = __m256i;
  static T Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int16_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static T Covered(T v) { return v; }
  static T Set1(int16_t v) { return _mm256_set1_epi16(v); }
  static T Adds(T a, T b) { return _mm256_adds_epi16(a, b); }
  static T Subs(T a, T b) { return _mm256_subs_epi16(a, b); }
  static T Subus(T a, T b) { return _mm256_subs_epu16(a, b); }
  static T Sra1(T a) { return _mm256_srai_epi16(a, 1); }
  static T Sra2(T a) { return _mm256_srai_epi16(a, 2); }
  static T Sra15(T a) { return _mm256_srai_epi16(a, 15); }
  static T Sll2(T a) { return _mm256_slli_epi16(a, 2); }
  static T Mag(T a) { return Xor(a, Sra15(a)); }
  static T CmpGt(T a, T b) { return _mm256_cmpgt_epi16(a, b); }
  static T Min(T a, T b) { return _mm256_min_epi16(a, b); }
  static T Max(T a, T b) { return _mm256_max_epi16(a, b); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static T AndNot(T mask, T b) { return _mm256_andnot_si256(mask, b); }
  static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
};

// A row of `groups` four-sample groups: step(Wide{}, x) for every four
// groups, then step(Full{}, x) for two and step(Half{}, x) for one of the
// last one to three, with x the step's first sample. No sample past the last
// group is touched.
struct Steps256 {
  template <typename Step>
  static void Row(ptrdiff_t groups, const Step& step) {
    const ptrdiff_t quads = groups / 4;
    for (ptrdiff_t j = 0; j < quads; ++j) step(Wide{}, 16 * j);
    ptrdiff_t x = 16 * quads;
    if (groups & 2) {
      step(Full{}, x);
      x += 8;
    }
    if (groups & 1) step(Half{}, x);
  }
};

}  // namespace
