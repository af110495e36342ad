// Every vector variant of the row conversion against the reference: every
// code of every depth and range there and back at every tier, then random and
// extreme codes and samples for every width from 1 to 67 and a few frame
// widths, in each chroma layout and code width. Each input ends flush against
// a guard page, so a read past its end faults; each output has margins on
// both sides, and every byte of it is compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command/convert/frame_convert.h"
#include "command/convert/row_convert.h"
#include "editor/guarded_memory.h"
#include "tests/checkers/checker.h"

namespace {

constexpr size_t kMargin = 64;  // bytes on each side of every output

struct Format {
  const char* colourSpace;  // the C tag, which gives the layout and the depth
  bool fullRange;
};

Y4mHeader HeaderOf(const Format& format, int32_t width) {
  return ParseY4mHeader("YUV4MPEG2 W" + std::to_string(width) + " H2 C" + format.colourSpace +
                        (format.fullRange ? " XCOLORRANGE=FULL" : ""));
}

int32_t ChromaSamplesOf(const RowPlan& plan) {
  switch (plan.chroma) {
    case RowChroma::NONE: return 0;
    case RowChroma::PAIRS: return (plan.width + 1) / 2;
    case RowChroma::FULL: return plan.width;
  }
  return 0;
}

// Bytes that end where the accessible memory ends.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes) : memory_(bytes.size()) {
    if (!bytes.empty()) std::memcpy(memory_.data(), bytes.data(), bytes.size());
  }
  const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(memory_.data()); }

 private:
  GuardedMemory memory_;
};

// An output with margins that start out the same for every variant.
struct Output {
  explicit Output(size_t size) : bytes(size + 2 * kMargin) {
    for (size_t i = 0; i < this->bytes.size(); ++i) this->bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
  }
  uint8_t* Data() { return bytes.data() + kMargin; }
  std::vector<uint8_t> bytes;
};

// The codes of one row: luma, then Cb and Cr, as stored.
struct CodeRow {
  std::vector<uint8_t> luma, cb, cr;
};

void PutCodeAt(std::vector<uint8_t>& plane, const RowPlan& plan, size_t i, int32_t code) {
  if (plan.bytesPerCode == 1) {
    plane[i] = static_cast<uint8_t>(code);
  } else {
    plane[2 * i] = static_cast<uint8_t>(code & 0xFF);
    plane[2 * i + 1] = static_cast<uint8_t>(code >> 8);
  }
}

int32_t CodeAt(const uint8_t* plane, const RowPlan& plan, size_t i) {
  return plan.bytesPerCode == 1 ? plane[i] : plane[2 * i] | (plane[2 * i + 1] << 8);
}

// Widens `codes` with `widen`, and the result, margins included.
std::vector<uint8_t> Widened(WidenRowFn widen, const RowPlan& plan, const CodeRow& codes) {
  const GuardedBytes luma(codes.luma), cb(codes.cb), cr(codes.cr);
  Output out(sizeof(YcPixel) * plan.width);
  widen(luma.Data(), cb.Data(), cr.Data(), reinterpret_cast<YcPixel*>(out.Data()), plan);
  return out.bytes;
}

// Narrows `pixels` with `narrow`: the three outputs, margins included, one
// after the other; without chroma when `withChroma` is false.
std::vector<uint8_t> Narrowed(NarrowRowFn narrow, const RowPlan& plan, const std::vector<YcPixel>& pixels,
                              bool withChroma) {
  GuardedMemory in(sizeof(YcPixel) * pixels.size());
  if (!pixels.empty()) std::memcpy(in.data(), pixels.data(), in.size());
  const size_t chromaBytes = static_cast<size_t>(ChromaSamplesOf(plan)) * plan.bytesPerCode;
  Output luma(static_cast<size_t>(plan.width) * plan.bytesPerCode), cb(chromaBytes), cr(chromaBytes);
  narrow(reinterpret_cast<const YcPixel*>(in.data()), luma.Data(), withChroma ? cb.Data() : nullptr,
         withChroma ? cr.Data() : nullptr, plan);
  std::vector<uint8_t> all = luma.bytes;
  all.insert(all.end(), cb.bytes.begin(), cb.bytes.end());
  all.insert(all.end(), cr.bytes.begin(), cr.bytes.end());
  return all;
}

const KernelVariants<WidenRowFn> kWiden = VariantsIn(InitRowConvertTable, &RowConvertTable::widen);
const KernelVariants<NarrowRowFn> kNarrow = VariantsIn(InitRowConvertTable, &RowConvertTable::narrow);

std::string ColourSpaceOf(const std::string& layout, int32_t depth) {
  if (depth == 8) return layout == "420" ? "420jpeg" : layout;
  return layout == "mono" ? "mono" + std::to_string(depth) : layout + "p" + std::to_string(depth);
}

// Every code of the depth, as luma and as chroma, in each layout: widened by
// the reference and every variant to the reference's samples, and narrowed
// back by each to the same codes. In 16-bit words, codes above the depth's
// range come in too, and are held to its largest code.
TEST(RowConvertEveryCode, ComesBackExactlyAtEveryTier) {
  for (int32_t depth = 8; depth <= 12; ++depth) {
    for (bool fullRange : {false, true}) {
      for (const char* layout : {"420", "444", "mono"}) {
        const std::string colourSpace = ColourSpaceOf(layout, depth);
        const Format format{colourSpace.c_str(), fullRange};
        SCOPED_TRACE("C" + colourSpace + (fullRange ? " full range" : " video range"));
        // The row holds every code as a luma code and as a chroma code: twice
        // over where a chroma sample serves two pixels.
        const int32_t codes = 1 << depth;
        const int32_t above = depth > 8 ? 64 : 0;
        const int32_t values = codes + above;
        const int32_t width = std::string(layout) == "420" ? 2 * values : values;
        // Wider than a frame may be: the plan of a narrow one, widened.
        const FrameConverter converter(HeaderOf(format, 2));
        RowPlan plan = converter.Plan();
        plan.width = width;
        ASSERT_EQ(plan.maxCode, codes - 1);

        auto valueAt = [&](int32_t i) {
          const int32_t k = i % values;
          return k < codes ? k : codes + (k - codes) * (65535 - codes) / (above - 1);
        };
        CodeRow row;
        row.luma.resize(static_cast<size_t>(width) * plan.bytesPerCode);
        for (int32_t x = 0; x < width; ++x) PutCodeAt(row.luma, plan, x, valueAt(x));
        const int32_t chromaSamples = ChromaSamplesOf(plan);
        row.cb.resize(static_cast<size_t>(chromaSamples) * plan.bytesPerCode);
        row.cr = row.cb;
        auto crValueAt = [&](int32_t c) { return valueAt(values - 1 - c % values); };
        for (int32_t c = 0; c < chromaSamples; ++c) {
          PutCodeAt(row.cb, plan, c, valueAt(c));
          PutCodeAt(row.cr, plan, c, crValueAt(c));
        }
        const std::vector<uint8_t> expected = Widened(kWiden.reference, plan, row);
        std::vector<YcPixel> pixels(width);
        std::memcpy(pixels.data(), expected.data() + kMargin, sizeof(YcPixel) * width);
        for (int32_t x = 0; x < codes; ++x) ASSERT_EQ(pixels[x].y, plan.lumaSample[x]) << "code " << x;

        for (const TierVariant<WidenRowFn>& widen : kWiden.All()) {
          ASSERT_TRUE(Widened(widen.fn, plan, row) == expected) << KernelTierName(widen.tier);
        }
        for (const TierVariant<NarrowRowFn>& narrow : kNarrow.All()) {
          SCOPED_TRACE(KernelTierName(narrow.tier));
          const std::vector<uint8_t> back = Narrowed(narrow.fn, plan, pixels, true);
          const size_t lumaPart = static_cast<size_t>(width) * plan.bytesPerCode + 2 * kMargin;
          const size_t chromaPart = static_cast<size_t>(chromaSamples) * plan.bytesPerCode + 2 * kMargin;
          const uint8_t* luma = back.data() + kMargin;
          const uint8_t* cb = back.data() + lumaPart + kMargin;
          const uint8_t* cr = cb + chromaPart;
          for (int32_t x = 0; x < width; ++x) {
            ASSERT_EQ(CodeAt(luma, plan, x), std::min(valueAt(x), plan.maxCode)) << "luma at " << x;
          }
          for (int32_t c = 0; c < chromaSamples; ++c) {
            ASSERT_EQ(CodeAt(cb, plan, c), std::min(valueAt(c), plan.maxCode)) << "Cb at " << c;
            ASSERT_EQ(CodeAt(cr, plan, c), std::min(crValueAt(c), plan.maxCode)) << "Cr at " << c;
          }
        }
      }
    }
  }
}

enum class Content { RANDOM, EXTREME, RAMP };

const char* ContentName(Content content) {
  switch (content) {
    case Content::RANDOM: return "random";
    case Content::EXTREME: return "extreme";
    case Content::RAMP: return "ramp";
  }
  return "";
}

// Codes for widening: any 16-bit word in words (above the depth's range too).
CodeRow CodesFor(const RowPlan& plan, Content content, std::mt19937& random) {
  const int32_t top = plan.bytesPerCode == 1 ? 255 : 65535;
  std::uniform_int_distribution<int32_t> any(0, top);
  const int32_t extremes[] = {0, 1, plan.maxCode - 1, plan.maxCode, top};
  auto value = [&](int32_t i) {
    switch (content) {
      case Content::RANDOM: return any(random);
      case Content::EXTREME: return extremes[any(random) % 5];
      case Content::RAMP: return i % (plan.maxCode + 1);
    }
    return 0;
  };
  CodeRow row;
  row.luma.resize(static_cast<size_t>(plan.width) * plan.bytesPerCode);
  for (int32_t x = 0; x < plan.width; ++x) PutCodeAt(row.luma, plan, x, value(x));
  const int32_t chromaSamples = ChromaSamplesOf(plan);
  row.cb.resize(static_cast<size_t>(chromaSamples) * plan.bytesPerCode);
  row.cr = row.cb;
  for (int32_t c = 0; c < chromaSamples; ++c) {
    PutCodeAt(row.cb, plan, c, value(3 * c));
    PutCodeAt(row.cr, plan, c, value(5 * c + 1));
  }
  return row;
}

// Samples for narrowing: anything the filter may leave in a pixel.
std::vector<YcPixel> PixelsFor(const RowPlan& plan, Content content, std::mt19937& random) {
  std::uniform_int_distribution<int32_t> any(-32768, 32767);
  const int16_t extremes[] = {-32768, 32767, -1, 0, 1, -2048, 2048, 4096, 4095, -2049};
  auto value = [&](int32_t i) -> int16_t {
    switch (content) {
      case Content::RANDOM: return static_cast<int16_t>(any(random));
      case Content::EXTREME: return extremes[static_cast<uint32_t>(any(random)) % 10];
      case Content::RAMP: return static_cast<int16_t>(i * 37 - 2400);
    }
    return 0;
  };
  std::vector<YcPixel> pixels(plan.width);
  for (int32_t x = 0; x < plan.width; ++x) pixels[x] = {value(3 * x), value(3 * x + 1), value(3 * x + 2)};
  return pixels;
}

TEST(RowConvertChecker, EveryVariantMatchesTheReferenceForEveryWidth) {
  if (kWiden.variants.empty() && kNarrow.variants.empty()) GTEST_SKIP() << "no vector variant runs on this processor";
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 67; ++w) widths.push_back(w);
  for (int32_t w : {95, 96, 97, 720, 1920, 1923}) widths.push_back(w);
  const Format formats[] = {{"420jpeg", false}, {"422", true},    {"444", false},    {"mono", false},
                            {"420p10", false},  {"422p12", true}, {"444p9", false}, {"mono12", true}};
  std::mt19937 random(2024);
  for (const Format& format : formats) {
    for (int32_t width : widths) {
      const FrameConverter converter(HeaderOf(format, width));
      const RowPlan& plan = converter.Plan();
      for (Content content : {Content::RANDOM, Content::EXTREME, Content::RAMP}) {
        const CodeRow codes = CodesFor(plan, content, random);
        const std::vector<YcPixel> pixels = PixelsFor(plan, content, random);
        const std::string what = std::string("C") + format.colourSpace + (format.fullRange ? " full" : "") +
                                 " width " + std::to_string(width) + " " + ContentName(content);
        ExpectVariantsMatch(kWiden, [&](WidenRowFn fn) { return Widened(fn, plan, codes); }, "widened " + what);
        ExpectVariantsMatch(kNarrow, [&](NarrowRowFn fn) { return Narrowed(fn, plan, pixels, true); },
                            "narrowed " + what);
        ExpectVariantsMatch(kNarrow, [&](NarrowRowFn fn) { return Narrowed(fn, plan, pixels, false); },
                            "narrowed luma only " + what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
