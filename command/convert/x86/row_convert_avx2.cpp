// The row conversion with AVX2, sixteen pixels a step; the pixels past the
// last whole step of a row go through the reference.
//
// Pixels interleave three samples, so sixteen of them fill three vectors.
// The byte shuffles work within 128-bit lanes: each lane of an output vector
// takes its samples from one lane of the inputs (the first eight pixels or
// the last eight), which is put in place first.
#include <immintrin.h>

#include "command/convert/x86/row_convert_init.h"

namespace {

constexpr uint8_t kZero = 0x80;  // a shuffle index that gives a zero byte

// Which samples a shuffle picks.
enum Pick {
  PICK_LUMA,       // the Y of each pixel, from a vector of 16 luma samples
  PICK_PAIRS,      // Cb and Cr, from a vector whose lanes hold 4 Cb then 4 Cr samples for 8 pixels
  PICK_FULL_CB,    // Cb, from a vector of 16 Cb samples
  PICK_FULL_CR,
};

// The slot (16-bit element) of a lane that holds sample `k` (0 Y, 1 Cb, 2 Cr)
// of pixel `p` of the lane's 8 pixels, or -1 where the vector has none.
constexpr int SlotOf(Pick pick, int p, int k) {
  switch (pick) {
    case PICK_LUMA: return k == 0 ? p : -1;
    case PICK_PAIRS: return k == 0 ? -1 : (k - 1) * 4 + p / 2;
    case PICK_FULL_CB: return k == 1 ? p : -1;
    case PICK_FULL_CR: return k == 2 ? p : -1;
  }
  return -1;
}

struct Masks {
  alignas(32) uint8_t bytes[3][32];
};

// Widening: output vector j holds elements 16 j .. 16 j + 15 of the 48
// samples of 16 pixels; lane l of it, elements 8 (2 j + l) onwards, comes
// from lane (2 j + l) / 3 of the input: the lane of pixels 0-7 or 8-15.
constexpr Masks InterleaveMasks(Pick pick) {
  Masks masks{};
  for (int j = 0; j < 3; ++j) {
    for (int b = 0; b < 32; ++b) {
      const int element = 16 * j + b / 2;
      const int slot = SlotOf(pick, (element / 3) % 8, element % 3);
      masks.bytes[j][b] = slot < 0 ? kZero : static_cast<uint8_t>(2 * slot + b % 2);
    }
  }
  return masks;
}

// Narrowing: the three parts of each lane's 24 samples (8 pixels) are
// gathered into the lanes of three vectors; mask `part` picks from part
// `part` what goes to each slot of the result, the same in both lanes.
constexpr Masks DeinterleaveMasks(Pick pick) {
  Masks masks{};
  for (int part = 0; part < 3; ++part) {
    for (int b = 0; b < 32; ++b) {
      const int slot = (b % 16) / 2;
      int element = -1;
      for (int p = 0; p < 8; ++p) {
        for (int k = 0; k < 3; ++k) {
          // PAIRS takes the chroma of the even pixel of each pair.
          if (SlotOf(pick, p, k) == slot && (pick != PICK_PAIRS || p % 2 == 0)) element = 3 * p + k;
        }
      }
      const bool inPart = element >= 8 * part && element < 8 * part + 8;
      masks.bytes[part][b] = inPart ? static_cast<uint8_t>(2 * (element - 8 * part) + b % 2) : kZero;
    }
  }
  return masks;
}

constexpr Masks kInterleaveLuma = InterleaveMasks(PICK_LUMA);
constexpr Masks kInterleavePairs = InterleaveMasks(PICK_PAIRS);
constexpr Masks kInterleaveCb = InterleaveMasks(PICK_FULL_CB);
constexpr Masks kInterleaveCr = InterleaveMasks(PICK_FULL_CR);
constexpr Masks kDeinterleaveLuma = DeinterleaveMasks(PICK_LUMA);
constexpr Masks kDeinterleavePairs = DeinterleaveMasks(PICK_PAIRS);
constexpr Masks kDeinterleaveCb = DeinterleaveMasks(PICK_FULL_CB);
constexpr Masks kDeinterleaveCr = DeinterleaveMasks(PICK_FULL_CR);

__m256i MaskOf(const Masks& masks, int index) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(masks.bytes[index]));
}

// The fixed-point code-to-sample map, its constants in vectors.
struct SampleMap {
  __m256i zero;
  __m256i low;
  __m256i highAndOne;  // pairs (high, 1)
  explicit SampleMap(const SampleSteps& steps)
      : zero(_mm256_set1_epi16(steps.zero)),
        low(_mm256_set1_epi16(steps.low)),
        highAndOne(_mm256_set1_epi32(static_cast<int32_t>((1u << 16) | static_cast<uint16_t>(steps.high)))) {}
};

// The samples of 16 codes.
__m256i SamplesOf(__m256i codes, const SampleMap& map) {
  const __m256i n = _mm256_sub_epi16(codes, map.zero);
  const __m256i h = _mm256_add_epi16(_mm256_mulhi_epi16(n, map.low), _mm256_set1_epi16(256));
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(n, h), map.highAndOne);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(n, h), map.highAndOne);
  return _mm256_packs_epi32(_mm256_srai_epi32(lo, 9), _mm256_srai_epi32(hi, 9));
}

// The sample-to-code map.
struct CodeMap {
  __m256i spanAndOne;  // pairs (span, 1)
  __m256i zero;
  __m256i maxCode;
  CodeMap(const CodeSteps& steps, int32_t maxCodeValue)
      : spanAndOne(_mm256_set1_epi32(static_cast<int32_t>((1u << 16) | static_cast<uint16_t>(steps.span)))),
        zero(_mm256_set1_epi16(steps.zero)),
        maxCode(_mm256_set1_epi16(static_cast<int16_t>(maxCodeValue))) {}
};

// The codes of 16 samples, not yet clamped above 0 and below maxCode (the
// sum with zero saturates at 32767, above every maxCode).
__m256i UnclampedCodesOf(__m256i samples, const CodeMap& map) {
  const __m256i rounding = _mm256_add_epi16(_mm256_srai_epi16(samples, 15), _mm256_set1_epi16(2048));
  const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(samples, rounding), map.spanAndOne);
  const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(samples, rounding), map.spanAndOne);
  const __m256i codes = _mm256_packs_epi32(_mm256_srai_epi32(lo, 12), _mm256_srai_epi32(hi, 12));
  return _mm256_adds_epi16(codes, map.zero);
}

__m256i ClampedCodesOf(__m256i samples, const CodeMap& map) {
  return _mm256_min_epi16(_mm256_max_epi16(UnclampedCodesOf(samples, map), _mm256_setzero_si256()), map.maxCode);
}

// Sixteen codes from a plane, as 16-bit values held to maxCode.
template <typename Code>
__m256i LoadCodes16(const uint8_t* plane, __m256i maxCode) {
  if constexpr (sizeof(Code) == 1) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane)));
  } else {
    return _mm256_min_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plane)), maxCode);
  }
}

// The chroma codes of 16 pixels of a PAIRS row: lane 0 Cb then Cr of pixels
// 0-7 (4 of each), lane 1 those of pixels 8-15.
template <typename Code>
__m256i LoadPairCodes(const uint8_t* cb, const uint8_t* cr, __m256i maxCode) {
  if constexpr (sizeof(Code) == 1) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb));
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr));
    return _mm256_cvtepu8_epi16(_mm_unpacklo_epi32(b, r));
  } else {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    const __m256i both = _mm256_set_m128i(_mm_unpackhi_epi64(b, r), _mm_unpacklo_epi64(b, r));
    return _mm256_min_epu16(both, maxCode);
  }
}

// Lane 0 of `v` in both lanes, `v` itself, lane 1 in both lanes: the inputs
// of output vectors 0, 1 and 2.
__m256i LanesFor(__m256i v, int j) {
  if (j == 0) return _mm256_permute2x128_si256(v, v, 0x00);
  if (j == 1) return v;
  return _mm256_permute2x128_si256(v, v, 0x11);
}

template <typename Code, RowChroma chroma>
void WidenSteps(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan,
                int32_t steps) {
  const SampleMap lumaMap(plan.lumaSteps), chromaMap(plan.chromaSteps);
  const __m256i maxCode = _mm256_set1_epi16(static_cast<int16_t>(plan.maxCode));
  constexpr int32_t codeBytes = sizeof(Code);
  for (int32_t s = 0; s < steps; ++s) {
    const int32_t x = 16 * s;
    const __m256i y = SamplesOf(LoadCodes16<Code>(luma + codeBytes * x, maxCode), lumaMap);
    __m256i c = _mm256_setzero_si256(), b = c, r = c;
    if constexpr (chroma == RowChroma::PAIRS) {
      c = SamplesOf(LoadPairCodes<Code>(cb + codeBytes * (x / 2), cr + codeBytes * (x / 2), maxCode), chromaMap);
    } else if constexpr (chroma == RowChroma::FULL) {
      b = SamplesOf(LoadCodes16<Code>(cb + codeBytes * x, maxCode), chromaMap);
      r = SamplesOf(LoadCodes16<Code>(cr + codeBytes * x, maxCode), chromaMap);
    }
    __m256i* dst = reinterpret_cast<__m256i*>(out + x);
    for (int j = 0; j < 3; ++j) {
      __m256i v = _mm256_shuffle_epi8(LanesFor(y, j), MaskOf(kInterleaveLuma, j));
      if constexpr (chroma == RowChroma::PAIRS) {
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(LanesFor(c, j), MaskOf(kInterleavePairs, j)));
      } else if constexpr (chroma == RowChroma::FULL) {
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(LanesFor(b, j), MaskOf(kInterleaveCb, j)));
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(LanesFor(r, j), MaskOf(kInterleaveCr, j)));
      }
      _mm256_storeu_si256(dst + j, v);
    }
  }
}

// Stores 16 codes (16-bit values within 0 .. maxCode, or unclamped for bytes,
// which the packing clamps to 0 .. 255).
template <typename Code>
void StoreCodes16(uint8_t* plane, __m256i codes) {
  if constexpr (sizeof(Code) == 1) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(codes, codes), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane), _mm256_castsi256_si128(bytes));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane), codes);
  }
}

// Stores the 8 Cb and 8 Cr codes of 16 PAIRS pixels, laid out as
// LoadPairCodes reads them.
template <typename Code>
void StorePairCodes(uint8_t* cb, uint8_t* cr, __m256i codes) {
  if constexpr (sizeof(Code) == 1) {
    const __m256i bytes = _mm256_packus_epi16(codes, codes);
    const __m128i both = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_unpackhi_epi64(both, both));
  } else {
    const __m256i ordered = _mm256_permute4x64_epi64(codes, 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm256_castsi256_si128(ordered));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm256_extracti128_si256(ordered, 1));
  }
}

template <typename Code>
__m256i CodesOf(__m256i samples, const CodeMap& map) {
  if constexpr (sizeof(Code) == 1) {
    return UnclampedCodesOf(samples, map);
  } else {
    return ClampedCodesOf(samples, map);
  }
}

__m256i Gather(__m256i x, __m256i y, __m256i z, const Masks& masks) {
  const __m256i xy = _mm256_or_si256(_mm256_shuffle_epi8(x, MaskOf(masks, 0)), _mm256_shuffle_epi8(y, MaskOf(masks, 1)));
  return _mm256_or_si256(xy, _mm256_shuffle_epi8(z, MaskOf(masks, 2)));
}

template <typename Code, RowChroma chroma>
void NarrowSteps(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan, int32_t steps) {
  const CodeMap lumaMap(plan.lumaCodeSteps, plan.maxCode), chromaMap(plan.chromaCodeSteps, plan.maxCode);
  constexpr int32_t codeBytes = sizeof(Code);
  for (int32_t s = 0; s < steps; ++s) {
    const int32_t x = 16 * s;
    const __m256i* src = reinterpret_cast<const __m256i*>(in + x);
    const __m256i a = _mm256_loadu_si256(src), b = _mm256_loadu_si256(src + 1), c = _mm256_loadu_si256(src + 2);
    // Lane 0 of each: a part of pixels 0-7; lane 1: the same part of pixels 8-15.
    const __m256i first = _mm256_blend_epi32(a, b, 0xF0);
    const __m256i second = _mm256_permute2x128_si256(a, c, 0x21);
    const __m256i third = _mm256_blend_epi32(b, c, 0xF0);
    StoreCodes16<Code>(luma + codeBytes * x, CodesOf<Code>(Gather(first, second, third, kDeinterleaveLuma), lumaMap));
    if constexpr (chroma == RowChroma::PAIRS) {
      const __m256i codes = CodesOf<Code>(Gather(first, second, third, kDeinterleavePairs), chromaMap);
      StorePairCodes<Code>(cb + codeBytes * (x / 2), cr + codeBytes * (x / 2), codes);
    } else if constexpr (chroma == RowChroma::FULL) {
      StoreCodes16<Code>(cb + codeBytes * x, CodesOf<Code>(Gather(first, second, third, kDeinterleaveCb), chromaMap));
      StoreCodes16<Code>(cr + codeBytes * x, CodesOf<Code>(Gather(first, second, third, kDeinterleaveCr), chromaMap));
    }
  }
}

template <typename Code>
void Widen(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan,
           int32_t steps) {
  switch (plan.chroma) {
    case RowChroma::NONE: WidenSteps<Code, RowChroma::NONE>(luma, cb, cr, out, plan, steps); break;
    case RowChroma::PAIRS: WidenSteps<Code, RowChroma::PAIRS>(luma, cb, cr, out, plan, steps); break;
    case RowChroma::FULL: WidenSteps<Code, RowChroma::FULL>(luma, cb, cr, out, plan, steps); break;
  }
}

template <typename Code>
void Narrow(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan, int32_t steps) {
  if (cb == nullptr || plan.chroma == RowChroma::NONE) {
    NarrowSteps<Code, RowChroma::NONE>(in, luma, cb, cr, plan, steps);
  } else if (plan.chroma == RowChroma::PAIRS) {
    NarrowSteps<Code, RowChroma::PAIRS>(in, luma, cb, cr, plan, steps);
  } else {
    NarrowSteps<Code, RowChroma::FULL>(in, luma, cb, cr, plan, steps);
  }
}

// The plan for the pixels after the first `done` (a multiple of 16), and
// the offsets of their codes.
struct Rest {
  RowPlan plan;
  int32_t lumaOffset;
  int32_t chromaOffset;
};

Rest RestOf(const RowPlan& plan, int32_t done) {
  Rest rest{plan, done * plan.bytesPerCode, (plan.chroma == RowChroma::PAIRS ? done / 2 : done) * plan.bytesPerCode};
  rest.plan.width = plan.width - done;
  return rest;
}

}  // namespace

void WidenRowAvx2(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan) {
  const int32_t steps = plan.width / 16;
  if (plan.bytesPerCode == 1) {
    Widen<uint8_t>(luma, cb, cr, out, plan, steps);
  } else {
    Widen<uint16_t>(luma, cb, cr, out, plan, steps);
  }
  if (plan.width % 16 == 0) return;
  const Rest rest = RestOf(plan, 16 * steps);
  const bool chroma = plan.chroma != RowChroma::NONE;
  WidenRowScalar(luma + rest.lumaOffset, chroma ? cb + rest.chromaOffset : cb, chroma ? cr + rest.chromaOffset : cr,
                 out + 16 * steps, rest.plan);
}

void NarrowRowAvx2(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan) {
  const int32_t steps = plan.width / 16;
  if (plan.bytesPerCode == 1) {
    Narrow<uint8_t>(in, luma, cb, cr, plan, steps);
  } else {
    Narrow<uint16_t>(in, luma, cb, cr, plan, steps);
  }
  if (plan.width % 16 == 0) return;
  const Rest rest = RestOf(plan, 16 * steps);
  const bool chroma = cb != nullptr && plan.chroma != RowChroma::NONE;
  NarrowRowScalar(in + 16 * steps, luma + rest.lumaOffset, chroma ? cb + rest.chromaOffset : nullptr,
                  chroma ? cr + rest.chromaOffset : nullptr, rest.plan);
}
