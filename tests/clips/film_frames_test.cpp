// The counting of film frames shared by the demo and the tests: which film
// frames a telecined clip holds whole, and what an output gave back of them.
#include <gtest/gtest.h>

#include <vector>

#include "clips/film_clip.h"
#include "clips/film_frames.h"

namespace {

TEST(FilmFrames, WholeAreThoseWithBothFieldsInTheClip) {
  // Eight film frames give 2, 3, 2, 3, .. fields: 0 0 | 1 1 1 | 2 2 | 3 3 3 | ..
  // Each phase starts two fields later: phase 2 leaves film frame 1 only its
  // third field, phase 4 leaves film frame 3 two of its three.
  const std::vector<Picture> film = GenerateFilm(16, 8, 8);
  const int32_t firstWhole[5] = {0, 1, 2, 3, 3};
  for (const bool tff : {true, false}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      std::vector<int32_t> expected;
      for (int32_t f = firstWhole[phase]; f < 8; ++f) expected.push_back(f);
      EXPECT_EQ(WholeFilmFrames(Telecine(film, 16, 8, tff, phase)), expected) << tff << " phase " << phase;
    }
  }
  // A clip cut after a film frame's first field holds it once.
  std::vector<TelecinedFrame> cut = Telecine(film, 16, 8, true, 0);
  cut.resize(3);  // fields 0 0, 1 1, 1 2: film frame 2 has one of its fields only
  EXPECT_EQ(WholeFilmFrames(cut), (std::vector<int32_t>{0, 1}));
}

TEST(FilmFrames, CountsEachWholeFrameOnceAndEverythingElseAsOthers) {
  struct Case {
    std::vector<int32_t> found;
    size_t recovered;
    size_t others;
  };
  const std::vector<int32_t> whole{1, 2, 3};
  for (const Case& c : std::vector<Case>{{{1, 2, 3}, 3, 0},
                                         {{1, 1, 2, 3}, 3, 0},  // a frame given twice is still one frame back
                                         {{-1, 1, 3}, 2, 1},    // a mixed frame
                                         {{0, 1, 2, 3}, 3, 1},  // a film frame the clip did not hold whole
                                         {{}, 0, 0}}) {
    const FilmBack back = CountFilmBack(whole, c.found);
    EXPECT_EQ(back.recovered, c.recovered) << testing::PrintToString(c.found);
    EXPECT_EQ(back.others, c.others) << testing::PrintToString(c.found);
  }
  const std::vector<std::vector<uint8_t>> film{{1, 2}, {3, 4}};
  EXPECT_EQ(FindFilmFrame(film, std::vector<uint8_t>{3, 4}), 1);
  EXPECT_EQ(FindFilmFrame(film, std::vector<uint8_t>{3}), -1);
}

}  // namespace
