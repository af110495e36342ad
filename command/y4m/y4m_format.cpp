/*
 * Converts between the text of a stream header and a Y4mHeader. ParseY4mHeader splits the line at
 * spaces and hands each value to a helper chosen by the tag's first letter; the helpers either
 * fill the header or throw an IoError quoting what they met. Tags may come in any order and a
 * repeated one overrides the earlier, so the checks for missing or oversized dimensions wait until
 * the whole line is read. FormatY4mHeader writes back the colour space name that parsing stored.
 */
#include "command/y4m/y4m_format.h"

#include <array>
#include <charconv>
#include <numeric>
#include <vector>

#include "command/errors/command_error.h"

const char SUPPORTED_COLOUR_SPACES[] =
    "420jpeg, 420mpeg2, 420paldv, 420, 422, 444 and mono at 8 bits; 420p9 to 420p12, 422p9 to 422p12, "
    "444p9 to 444p12 and mono9 to mono12";

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";

// A whole decimal number, sign allowed; nullopt for anything else.
std::optional<int64_t> ParseInteger(std::string_view text) {
  // from_chars takes a minus but no plus and skips no spaces, so "+5" and " 5" are refused. The
  // end check refuses "12a", and a number beyond 64 bits comes back as an error rather than
  // wrapped.
  int64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int32_t ParseSide(char tag, std::string_view value) {
  const char* what = tag == 'W' ? "W (width)" : "H (height)";
  const std::optional<int64_t> side = ParseInteger(value);
  if (!side) throw IoError(std::string("bad ") + what + " '" + std::string(value) + "': not a number");
  // Compared while still 64 bits wide, so a huge number is refused here and the cast below cannot
  // change the value.
  if (*side < 1 || *side > MAX_FRAME_SIDE) {
    throw IoError(std::string(what) + " must be from 1 to " + std::to_string(MAX_FRAME_SIDE) + ", not " +
                  std::to_string(*side));
  }
  return static_cast<int32_t>(*side);
}

// "N:D" with both parts positive, or 0:0 where `zeroAllowed` (an unknown aspect).
Fraction ParseFraction(char tag, std::string_view value, bool zeroAllowed) {
  // Split at the first colon: "30000:1001" gives 30000 and 1001, while "1:2:3" leaves "2:3" as the
  // second part, which is no whole number and is refused.
  const size_t colon = value.find(':');
  const std::optional<int64_t> num = colon == value.npos ? std::nullopt : ParseInteger(value.substr(0, colon));
  const std::optional<int64_t> den = colon == value.npos ? std::nullopt : ParseInteger(value.substr(colon + 1));
  const auto bad = [&](const char* why) {
    return IoError(std::string("bad ") + tag + " '" + std::string(value) + "': " + why);
  };
  if (!num || !den) throw bad("expected two whole numbers, N:D");
  // Has to come before the check for positive numbers, which would refuse 0:0. A lone zero, as in
  // 0:1, still fails there.
  if (zeroAllowed && *num == 0 && *den == 0) return {0, 0};
  if (*num <= 0 || *den <= 0) throw bad("both numbers must be positive");
  // With both parts within 32 bits, the product of two such parts fits in int64_t.
  if (*num > INT32_MAX || *den > INT32_MAX) throw bad("a number is too large");
  return {*num, *den};
}

struct ColourSpaceName {
  std::string_view prefix;
  ChromaLayout layout;
};

void ParseColourSpace(std::string_view value, Y4mHeader& header) {
  // Names compared whole, and kept as spelled because the output header repeats them.
  static constexpr std::array<std::string_view, 4> kEightBit420 = {"420", "420jpeg", "420mpeg2", "420paldv"};
  for (std::string_view name : kEightBit420) {
    if (value == name) {
      header.layout = ChromaLayout::C420;
      header.depth = 8;
      header.colourSpace = std::string(value);
      return;
    }
  }
  static constexpr std::array<ColourSpaceName, 4> kDeep = {
      {{"420p", ChromaLayout::C420}, {"422p", ChromaLayout::C422}, {"444p", ChromaLayout::C444},
       {"mono", ChromaLayout::MONO}}};
  // The bare "mono" is caught here; in the loop below it would match the prefix with no digits
  // after it and be refused.
  if (value == "422" || value == "444" || value == "mono") {
    header.layout = value == "422" ? ChromaLayout::C422 : value == "444" ? ChromaLayout::C444 : ChromaLayout::MONO;
    header.depth = 8;
    header.colourSpace = std::string(value);
    return;
  }
  for (const ColourSpaceName& deep : kDeep) {
    if (value.substr(0, deep.prefix.size()) != deep.prefix) continue;
    // For "422p10" the prefix "422p" leaves "10", so the layout is C422 and the depth 10. "420p8"
    // and "420p16" parse as numbers but lie outside 9 to 12, and go on to the error below.
    const std::optional<int64_t> depth = ParseInteger(value.substr(deep.prefix.size()));
    if (depth && *depth >= 9 && *depth <= 12) {
      header.layout = deep.layout;
      header.depth = static_cast<int32_t>(*depth);
      // Written the short way: C420p010 comes out as C420p10.
      header.colourSpace = std::string(deep.prefix) + std::to_string(*depth);
      return;
    }
  }
  throw IoError("unsupported colour space C" + std::string(value) + "; supported: " + SUPPORTED_COLOUR_SPACES);
}

void ParseInterlace(std::string_view value, Y4mHeader& header) {
  // The value must be exactly one letter; an empty or longer one falls to the same error as an
  // unknown letter.
  if (value.size() == 1) {
    header.interlaceTag = value[0];
    switch (value[0]) {
      case 'p': header.interlace = Interlace::PROGRESSIVE; return;
      case 't': header.interlace = Interlace::TOP_FIRST; return;
      case 'b': header.interlace = Interlace::BOTTOM_FIRST; return;
      case 'm': header.interlace = Interlace::MIXED; return;
      case '?': header.interlace = Interlace::UNSTATED; return;
      default: break;
    }
  }
  throw IoError("bad I (interlacing) '" + std::string(value) + "': expected Ip, It, Ib, Im or I?");
}

}  // namespace

Y4mHeader ParseY4mHeader(std::string_view line) {
  // The magic must be followed by a space or the end of the line, so "YUV4MPEG2X" is refused. The
  // bare word passes here and fails later for want of a width.
  if (line.substr(0, kMagic.size()) != kMagic || (line.size() > kMagic.size() && line[kMagic.size()] != ' ')) {
    throw IoError("not a Y4M stream (it does not start with YUV4MPEG2)");
  }
  Y4mHeader header;
  bool widthGiven = false, heightGiven = false;
  size_t at = kMagic.size();
  while (at < line.size()) {
    // Runs of spaces and trailing ones are stepped over here, so the tag cut below has at least
    // one character and tag[0] exists.
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    // find gives npos for the last tag, and min turns that into the line's end.
    const size_t end = std::min(line.find(' ', at), line.size());
    const std::string_view tag = line.substr(at, end - at);
    // A lone letter such as "W" gives an empty value, which the number parser refuses.
    const std::string_view value = tag.substr(1);
    at = end;
    switch (tag[0]) {
      case 'W':
        header.width = ParseSide('W', value);
        widthGiven = true;
        break;
      case 'H':
        header.height = ParseSide('H', value);
        heightGiven = true;
        break;
      case 'F':
        header.rate = ParseFraction('F', value, false);
        header.rateGiven = true;
        break;
      case 'A': header.aspect = ParseFraction('A', value, true); break;
      case 'I': ParseInterlace(value, header); break;
      case 'C':
        ParseColourSpace(value, header);
        break;
      case 'X':
        // Other X tags, and other values of this one, leave the range as it was.
        if (value == "COLORRANGE=FULL") header.fullRange = true;
        if (value == "COLORRANGE=LIMITED") header.fullRange = false;
        break;
      default: break;  // tags of later versions are read past
    }
  }
  if (!widthGiven) throw IoError("the header has no W (width)");
  if (!heightGiven) throw IoError("the header has no H (height)");
  // The product is taken in 64 bits, since two sides that each pass their own limit can still make
  // too many pixels.
  if (int64_t{header.width} * header.height > MAX_FRAME_PIXELS) {
    throw IoError("frames of " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                  " are too large (at most " + std::to_string(MAX_FRAME_PIXELS) + " pixels, as 8192x4320)");
  }
  return header;
}

// The interlacing is written as Ip whatever the input's tag said, and the rate comes from the
// caller, not from the input's header.
std::string FormatY4mHeader(const Y4mHeader& input, Fraction rate) {
  std::string line = "YUV4MPEG2 W" + std::to_string(input.width) + " H" + std::to_string(input.height) + " F" +
                     std::to_string(rate.num) + ":" + std::to_string(rate.den) + " Ip";
  if (input.aspect) {
    Fraction aspect = *input.aspect;
    // 40:30 has the divisor 10 and is written 4:3. An unknown aspect of 0:0 has the divisor 0, so
    // it skips the division and is written unchanged.
    const int64_t divisor = std::gcd(aspect.num, aspect.den);
    if (divisor > 1) aspect = {aspect.num / divisor, aspect.den / divisor};
    line += " A" + std::to_string(aspect.num) + ":" + std::to_string(aspect.den);
  }
  if (!input.colourSpace.empty()) line += " C" + input.colourSpace;
  if (input.fullRange) line += " XCOLORRANGE=FULL";
  return line + "\n";
}
