/*
 * Draws film from sums of sine waves and weaves its frames into interlaced video. GenerateFilm
 * draws all waves from one seeded state before its frame loop, so the frames share their textures
 * and differ only by the pan and the object's place. Telecine lists the film frame behind each
 * field, then pairs the fields into video frames.
 */
#include "clips/film_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct Wave {
  double fx, fy, phase, amplitude;
};

// A few plane waves of random direction and a period of 10 to 48 pixels.
std::vector<Wave> MakeWaves(uint32_t& state, int count, double amplitude) {
  // A linear congruential step that relies on unsigned wraparound; the upper 24 bits give a value
  // from 0 up to but not including 1.
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1u << 24);
  };
  std::vector<Wave> waves;
  for (int i = 0; i < count; ++i) {
    const double angle = next() * 2 * std::numbers::pi;
    const double period = 10 + next() * 38;
    const double f = 2 * std::numbers::pi / period;
    // Braced values are evaluated left to right, so the phase is drawn before the amplitude and a
    // seed keeps its film.
    waves.push_back({f * std::cos(angle), f * std::sin(angle), next() * 2 * std::numbers::pi,
                     amplitude * (0.4 + 0.6 * next())});
  }
  return waves;
}

double Sum(const std::vector<Wave>& waves, double x, double y) {
  double v = 0;
  for (const Wave& w : waves) v += w.amplitude * std::sin(w.fx * x + w.fy * y + w.phase);
  return v;
}

int16_t Clamp(double v, int lo, int hi) {
  return static_cast<int16_t>(std::clamp(static_cast<int>(std::lround(v)), lo, hi));
}

}  // namespace

std::vector<Picture> GenerateFilm(int32_t width, int32_t height, int32_t count, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 7;
  // Each call advances the shared state, so reordering these calls changes the film of every seed.
  const auto lumaWaves = MakeWaves(state, 5, 420);
  const auto cbWaves = MakeWaves(state, 2, 300);
  const auto crWaves = MakeWaves(state, 2, 300);
  const auto objectWaves = MakeWaves(state, 3, 500);
  std::vector<Picture> film;
  film.reserve(count);
  for (int32_t n = 0; n < count; ++n) {
    // The background pans; the object crosses it on its own path.
    const double panX = 4.5 * n, panY = 1.25 * n;
    const double objectX = width * 0.2 + 7.0 * n, objectY = height * 0.5 + height * 0.2 * std::sin(0.3 * n);
    const double radius = std::max(4.0, std::min(width, height) * 0.18);
    Picture picture(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const double bx = x + panX, by = y + panY;
        double luma = 2048 + Sum(lumaWaves, bx, by);
        double cb = Sum(cbWaves, bx, by), cr = Sum(crWaves, bx, by);
        // The centre runs from -radius to width + radius before wrapping, so the object is wholly
        // out of view when it jumps back to the left.
        const double dx = x - std::fmod(objectX, width + 2 * radius) + radius, dy = y - objectY;
        if (dx * dx + dy * dy < radius * radius) {
          // Sampled relative to the object's centre, so the texture travels with it.
          luma = 3000 + Sum(objectWaves, dx, dy);
          cb = -600 + 0.5 * cb;
          cr = 500;
        }
        // Five waves of up to 420 can swing luma by nearly 2100 around 2048, past both ends of the
        // scale, hence the clamp.
        picture[static_cast<size_t>(y) * width + x] = {Clamp(luma, 0, 4096), Clamp(cb, -2048, 2048),
                                                      Clamp(cr, -2048, 2048)};
      }
    }
    film.push_back(std::move(picture));
  }
  return film;
}

std::vector<TelecinedFrame> Telecine(const std::vector<Picture>& film, int32_t width, int32_t height,
                                     bool topFieldFirst, int32_t phase) {
  // The film frame of every field, in time order: 2, 3, 2, 3, ...
  std::vector<int32_t> fieldFilm;
  for (int32_t n = 0; n < static_cast<int32_t>(film.size()); ++n) {
    // Four film frames fill ten fields, or five video frames: 0 0, 1 1, 1 2, 2 3, 3 3.
    for (int32_t k = 0; k < (n % 2 == 0 ? 2 : 3); ++k) fieldFilm.push_back(n);
  }
  std::vector<TelecinedFrame> video;
  // Skipping a video frame skips two fields; a last field without a partner is left out.
  for (size_t field = 2 * static_cast<size_t>(phase); field + 1 < fieldFilm.size(); field += 2) {
    const int32_t first = fieldFilm[field], second = fieldFilm[field + 1];
    TelecinedFrame frame;
    frame.topFilmFrame = topFieldFirst ? first : second;
    frame.bottomFilmFrame = topFieldFirst ? second : first;
    frame.picture.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
      const Picture& from = film[y % 2 == 0 ? frame.topFilmFrame : frame.bottomFilmFrame];
      std::copy_n(from.begin() + static_cast<ptrdiff_t>(y) * width, width,
                  frame.picture.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    video.push_back(std::move(frame));
  }
  return video;
}
