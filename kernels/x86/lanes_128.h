// The eight-lane and four-lane steps of the vector kernels, as operations
// over a 128-bit vector of signed 16-bit lanes (the lane operations of
// kernels/lanes.h): Full takes eight lanes, Half the same on the low four
// only (64-bit loads and stores). Steps128 walks a row with them.
//
// Included by the SSE2 and the AVX2 translation units alike; the unnamed
// namespace gives each its own copy, compiled for its own instruction set,
// so the linker never lends the AVX2 one to the SSE2 code.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Full {
  using T = __m128i;
  static T Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // The lanes the step covers; the others 0 (Half loads leave them 0, but
  // what is computed from them need not be).
  static T Covered(T v) { return v; }
  static T Set1(int16_t v) { return _mm_set1_epi16(v); }
  static T Adds(T a, T b) { return _mm_adds_epi16(a, b); }
  static T Subs(T a, T b) { return _mm_subs_epi16(a, b); }
  static T Subus(T a, T b) { return _mm_subs_epu16(a, b); }
  static T Sra1(T a) { return _mm_srai_epi16(a, 1); }
  static T Sra2(T a) { return _mm_srai_epi16(a, 2); }
  static T Sra15(T a) { return _mm_srai_epi16(a, 15); }
  static T Sll2(T a) { return _mm_slli_epi16(a, 2); }
  static T Mag(T a) { return Xor(a, Sra15(a)); }
  static T CmpGt(T a, T b) { return _mm_cmpgt_epi16(a, b); }
  static T Min(T a, T b) { return _mm_min_epi16(a, b); }
  static T Max(T a, T b) { return _mm_max_epi16(a, b); }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static T AndNot(T mask, T b) { return _mm_andnot_si128(mask, b); }
  static T Or(T a, T b) { return _mm_or_si128(a, b); }
  static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
};

struct Half : Full {
  static T Load(const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, T v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
  static T Covered(T v) { return _mm_move_epi64(v); }
};

// A row of `groups` four-sample groups in 128-bit steps: step(Full{}, x) for
// each pair of groups, then step(Half{}, x) for an odd last group, with x
// the step's first sample. No sample past the last group is touched.
struct Steps128 {
  template <typename Step>
  static void Row(ptrdiff_t groups, const Step& step) {
    const ptrdiff_t pairs = groups / 2;
    for (ptrdiff_t j = 0; j < pairs; ++j) step(Full{}, 8 * j);
    if (groups & 1) step(Half{}, 8 * pairs);
  }
};

}  // namespace
