// The reference: every code and every sample through the tables.
#include "command/convert/row_convert.h"

namespace {

// Code values as stored: bytes at 8 bits, 16-bit little-endian words above.
template <typename Code>
int32_t CodeAt(const uint8_t* plane, int32_t i) {
  if constexpr (sizeof(Code) == 1) {
    return plane[i];
  } else {
    // Putting the word together from bytes makes the result independent of the machine's byte
    // order and of the plane's alignment.
    return plane[2 * i] | (plane[2 * i + 1] << 8);
  }
}

// Writes the layout CodeAt reads; index i counts codes, not bytes, so a 16-bit code lands at byte
// 2 * i.
template <typename Code>
void PutCode(uint8_t* plane, int32_t i, uint16_t code) {
  if constexpr (sizeof(Code) == 1) {
    plane[i] = static_cast<uint8_t>(code);
  } else {
    plane[2 * i] = static_cast<uint8_t>(code & 0xFF);
    plane[2 * i + 1] = static_cast<uint8_t>(code >> 8);
  }
}

// A sample's table entry; codes above the depth's range (only possible in
// 16-bit words) are held to its largest code.
template <typename Code>
int16_t Lookup(const int16_t* table, int32_t maxCode, int32_t code) {
  // A byte cannot exceed 255, the largest code at 8 bits, so the table needs no bound there. A
  // 10-bit stream's word may hold 5000, which is read as entry 1023.
  if constexpr (sizeof(Code) == 1) {
    return table[code];
  } else {
    return table[code < maxCode ? code : maxCode];
  }
}

// Luma is filled in a pass of its own, since it is the same for every chroma layout; the switch
// then sets cb and cr, so each pixel ends up fully written.
template <typename Code>
void Widen(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan) {
  const int32_t width = plan.width, maxCode = plan.maxCode;
  for (int32_t x = 0; x < width; ++x) out[x].y = Lookup<Code>(plan.lumaSample, maxCode, CodeAt<Code>(luma, x));
  switch (plan.chroma) {
    case RowChroma::NONE:
      // The chroma pointers are not touched here, so they may be null or meaningless for mono.
      for (int32_t x = 0; x < width; ++x) out[x].cb = out[x].cr = 0;
      break;
    case RowChroma::FULL:
      for (int32_t x = 0; x < width; ++x) {
        out[x].cb = Lookup<Code>(plan.chromaSample, maxCode, CodeAt<Code>(cb, x));
        out[x].cr = Lookup<Code>(plan.chromaSample, maxCode, CodeAt<Code>(cr, x));
      }
      break;
    case RowChroma::PAIRS:
      // Each chroma sample serves a pair of pixels; an odd width leaves one alone at the end.
      for (int32_t c = 0; 2 * c < width; ++c) {
        const int16_t b = Lookup<Code>(plan.chromaSample, maxCode, CodeAt<Code>(cb, c));
        const int16_t r = Lookup<Code>(plan.chromaSample, maxCode, CodeAt<Code>(cr, c));
        out[2 * c].cb = b;
        out[2 * c].cr = r;
        // With width 5, the third chroma sample (c = 2) sets pixel 4 alone; without this test it
        // would write pixel 5, past the row.
        if (2 * c + 1 < width) {
          out[2 * c + 1].cb = b;
          out[2 * c + 1].cr = r;
        }
      }
      break;
  }
}

template <typename Code>
void Narrow(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan) {
  // Moving the pointers to the middle of the 65536 entries lets a signed sample index them
  // directly: -32768 reaches the first entry and 32767 the last.
  const uint16_t* lumaCode = plan.lumaCode + 32768;
  const uint16_t* chromaCode = plan.chromaCode + 32768;
  for (int32_t x = 0; x < plan.width; ++x) PutCode<Code>(luma, x, lumaCode[in[x].y]);
  // A null cb asks for luma only. cr is not tested, so the caller must pass both pointers or
  // neither.
  if (cb == nullptr || plan.chroma == RowChroma::NONE) return;
  const int32_t step = plan.chroma == RowChroma::FULL ? 1 : 2;
  // Rounds up, so an odd width keeps its last pixel's chroma: width 5 in pairs gives (5 + 1) / 2 =
  // 3 samples, from pixels 0, 2 and 4.
  const int32_t samples = (plan.width + step - 1) / step;
  for (int32_t c = 0; c < samples; ++c) {
    PutCode<Code>(cb, c, chromaCode[in[c * step].cb]);
    PutCode<Code>(cr, c, chromaCode[in[c * step].cr]);
  }
}

}  // namespace

void WidenRowScalar(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, YcPixel* out, const RowPlan& plan) {
  // The code size is chosen once per row, which keeps the test out of the pixel loops. Any size
  // other than 1 is treated as 16-bit words.
  if (plan.bytesPerCode == 1) {
    Widen<uint8_t>(luma, cb, cr, out, plan);
  } else {
    Widen<uint16_t>(luma, cb, cr, out, plan);
  }
}

void NarrowRowScalar(const YcPixel* in, uint8_t* luma, uint8_t* cb, uint8_t* cr, const RowPlan& plan) {
  if (plan.bytesPerCode == 1) {
    Narrow<uint8_t>(in, luma, cb, cr, plan);
  } else {
    Narrow<uint16_t>(in, luma, cb, cr, plan);
  }
}
