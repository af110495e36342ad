// A generated film clip through 3:2 pulldown, as a test parameterised by the
// field order and the phase it starts at.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "abi/records.h"
#include "tests/support/clip_fixtures.h"

struct Pulldown {
  bool topFieldFirst;
  int32_t phase;
};

inline std::string PulldownName(const testing::TestParamInfo<Pulldown>& info) {
  return std::string(info.param.topFieldFirst ? "Tff" : "Bff") + "Phase" + std::to_string(info.param.phase);
}

// Both field orders at every phase.
inline auto EveryPulldown() {
  return testing::Values(Pulldown{true, 0}, Pulldown{true, 1}, Pulldown{true, 2}, Pulldown{true, 3},
                         Pulldown{true, 4}, Pulldown{false, 0}, Pulldown{false, 1}, Pulldown{false, 2},
                         Pulldown{false, 3}, Pulldown{false, 4});
}

// 22 frames of film (seed 3) at width x height, telecined as the parameter says.
class PulldownFixture : public testing::TestWithParam<Pulldown> {
 protected:
  PulldownFixture(int32_t width, int32_t height)
      : film(GenerateFilm(width, height, 22, 3)),
        video(Telecine(film, width, height, GetParam().topFieldFirst, GetParam().phase)),
        clip(ClipOf(video, width, height)) {}
  int32_t Flags() const { return GetParam().topFieldFirst ? PROC_FLAG_FIELD_ORDER : 0; }
  // The film frame of the first field in time of video frame n.
  int32_t FirstFieldFilm(int32_t n) const {
    return GetParam().topFieldFirst ? video[n].topFilmFrame : video[n].bottomFilmFrame;
  }
  bool Mixed(int32_t n) const { return video[n].topFilmFrame != video[n].bottomFilmFrame; }

  std::vector<Picture> film;
  std::vector<TelecinedFrame> video;
  ClipSource clip;
};
