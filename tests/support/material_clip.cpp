/*
 * Draws a wave texture for each part, pans it into moments, lays those moments out as fields in
 * time order and weaves each pair of fields into a frame. Beside every frame the constructor
 * stores the moment numbers of its two fields, and WovenFromTwo later recognises fields by hashing
 * their rows and looking those numbers up. One noise state with a fixed start runs through all
 * parts, so a clip is repeatable, but changing an early part can change the grain of later ones.
 */
#include "tests/support/material_clip.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string_view>
#include <unordered_map>

#include "tests/support/command_fixtures.h"

namespace {

constexpr int32_t kTextureWidth = 1024;

// Steps the caller's state, wrapping at 32 bits, and drops the low 8 bits, which repeat after
// short periods in a generator of this kind.
uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Noise of +-grain on the first lumaBytes samples.
void AddGrain(std::vector<uint8_t>& frame, size_t lumaBytes, int32_t grain, uint32_t& noise) {
  // Returning here draws no numbers, so a part without grain leaves the noise sequence where it
  // was.
  if (grain <= 0) return;
  for (size_t i = 0; i < lumaBytes; ++i) {
    // For a grain of 3 the remainder is 0..6, and taking 3 off gives -3..3.
    const int32_t n = static_cast<int32_t>(Next(noise) % (2 * grain + 1)) - grain;
    frame[i] = static_cast<uint8_t>(std::clamp(frame[i] + n, 16, 235));
  }
}

// A textured picture kTextureWidth wide, `height` high: plane waves of
// periods from 5 to 60 pixels, the fine ones as strong as the coarse.
std::vector<uint8_t> Texture(int32_t height, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 11;
  struct Wave {
    double fx, fy, phase, amplitude;
  };
  std::vector<Wave> waves;
  for (int i = 0; i < 6; ++i) {
    const double angle = (Next(state) % 3600) / 3600.0 * 2 * std::numbers::pi;
    const double period = 5 + (Next(state) % 550) / 10.0;
    const double f = 2 * std::numbers::pi / period;
    waves.push_back({f * std::cos(angle), f * std::sin(angle), (Next(state) % 628) / 100.0, 14.0 + Next(state) % 10});
  }
  std::vector<uint8_t> texture(static_cast<size_t>(kTextureWidth) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < kTextureWidth; ++x) {
      double v = 128;
      // Six amplitudes of up to 23 can carry the sum to 128 + 138 = 266, hence the clamp below
      // before the value becomes a byte.
      for (const Wave& w : waves) v += w.amplitude * std::sin(w.fx * x + w.fy * y + w.phase);
      texture[static_cast<size_t>(y) * kTextureWidth + x] = static_cast<uint8_t>(std::clamp(std::lround(v), 16L, 235L));
    }
  }
  return texture;
}

// One moment's luma: the texture panned by `offset` pixels, with grain.
std::vector<uint8_t> Moment(const std::vector<uint8_t>& texture, int32_t width, int32_t height, int32_t offset,
                            int32_t grain, uint32_t& noise) {
  std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The pan wraps at the texture's edge: x 1000 with offset 30 reads column 6. The offset must
      // not be negative, since % keeps the sign.
      luma[static_cast<size_t>(y) * width + x] = texture[static_cast<size_t>(y) * kTextureWidth + (x + offset) % kTextureWidth];
    }
  }
  AddGrain(luma, luma.size(), grain, noise);
  return luma;
}

size_t FieldHash(const uint8_t* luma, int32_t width, int32_t height, int32_t parity) {
  std::string rows;
  for (int32_t y = parity; y < height; y += 2) {
    rows.append(reinterpret_cast<const char*>(luma + static_cast<size_t>(y) * width), static_cast<size_t>(width));
  }
  return std::hash<std::string_view>{}(rows);
}

}  // namespace

MaterialClip::MaterialClip(int32_t width, int32_t height, const std::vector<MaterialPart>& parts, bool topFieldFirst)
    : width_(width), height_(height), topFieldFirst_(topFieldFirst) {
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t frameBytes = lumaBytes + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  int32_t moment = 0;
  uint32_t noise = 12345;
  for (const MaterialPart& part : parts) {
    const std::vector<uint8_t> texture = Texture(height, part.picture);
    std::vector<std::vector<uint8_t>> moments;  // the part's moments' luma
    std::vector<int32_t> fieldMoment;           // each field of the part in time order: its moment
    // Film makes 4 spare moments because a phase of up to 4 skips up to 8 fields, and each moment
    // gives at least 2.
    const int32_t count = part.kind == MaterialPart::VIDEO ? part.frames : part.frames + 4;
    for (int32_t m = 0; m < count; ++m) {
      moments.push_back(Moment(texture, width, height, static_cast<int32_t>(std::lround(part.speed * m)), part.grain,
                               noise));
      // Film moments last 2, 3, 2, 3 fields, so the fields run 0 0 1 1 1 2 2 3 3 3 and pair up as
      // 00, 11, 12, 23, 33: two frames in five mix moments.
      for (int32_t k = 0; k < (part.kind == MaterialPart::VIDEO ? 2 : (m % 2 == 0 ? 2 : 3)); ++k) {
        fieldMoment.push_back(m);
      }
    }
    const size_t first = part.kind == MaterialPart::VIDEO ? 0 : 2 * static_cast<size_t>(part.phase);
    for (int32_t f = 0; f < part.frames; ++f) {
      const int32_t a = fieldMoment[first + 2 * f], b = fieldMoment[first + 2 * f + 1];
      const int32_t top = topFieldFirst ? a : b, bottom = topFieldFirst ? b : a;
      std::vector<uint8_t> frame(frameBytes, 128);
      for (int32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t>& from = moments[static_cast<size_t>(y % 2 == 0 ? top : bottom)];
        std::copy_n(from.begin() + static_cast<ptrdiff_t>(y) * width, width,
                    frame.begin() + static_cast<ptrdiff_t>(y) * width);
      }
      AddGrain(frame, lumaBytes, part.captureGrain, noise);
      frames_.push_back(std::move(frame));
      topMoment_.push_back(moment + top);
      bottomMoment_.push_back(moment + bottom);
    }
    // Counts the unused moments too, so numbers from different parts never coincide.
    moment += count;
  }
}

std::string MaterialClip::Y4m() const {
  return Y4mStream("YUV4MPEG2 W" + std::to_string(width_) + " H" + std::to_string(height_) + " F30000:1001 " +
                       (topFieldFirst_ ? "It" : "Ib") + " C420jpeg",
                   frames_);
}

int32_t MaterialClip::WovenFromTwo(const std::filesystem::path& output) const {
  std::unordered_map<size_t, int32_t> momentOf;
  for (size_t n = 0; n < frames_.size(); ++n) {
    // Both parities share one map. A field shown twice stores the same moment again; where
    // different moments look identical, the last one stored wins.
    momentOf[FieldHash(frames_[n].data(), width_, height_, 0)] = topMoment_[n];
    momentOf[FieldHash(frames_[n].data(), width_, height_, 1)] = bottomMoment_[n];
  }
  int32_t woven = 0;
  for (const std::vector<uint8_t>& frame : ReadY4m(output, frames_.front().size()).frames) {
    const auto top = momentOf.find(FieldHash(frame.data(), width_, height_, 0));
    const auto bottom = momentOf.find(FieldHash(frame.data(), width_, height_, 1));
    // The hash match is exact, so a field with one altered luma sample counts as unknown.
    if (top != momentOf.end() && bottom != momentOf.end() && top->second != bottom->second) ++woven;
  }
  return woven;
}
