// A checksum of a picture that is the same on every platform: FNV-1a over
// the samples' bytes, low byte first.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "abi/records.h"

inline uint64_t PictureChecksum(std::span<const YcPixel> picture) {
  uint64_t hash = 0xCBF29CE484222325u;
  auto add = [&hash](int16_t sample) {
    const uint16_t bits = static_cast<uint16_t>(sample);
    hash = (hash ^ (bits & 0xFFu)) * 0x100000001B3u;
    hash = (hash ^ (bits >> 8)) * 0x100000001B3u;
  };
  for (const YcPixel& pixel : picture) {
    add(pixel.y);
    add(pixel.cb);
    add(pixel.cr);
  }
  return hash;
}

inline std::string ChecksumText(uint64_t hash) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<size_t>(i)] = digits[hash & 0xF];
  return text;
}
