// The fields of decoded pictures laid out as a player shows them and paired
// into frames again: hard telecine passes whole, soft telecine becomes hard
// telecine, and flags that do not fit still give a frame for every two
// fields shown.
#include <gtest/gtest.h>

#include "command/media/field_layout.h"

namespace {

struct Picture {
  bool topFieldFirst;
  int32_t repeatedFields;
};

struct LayoutCase {
  const char* name;
  bool topFirst;  // the frames' order
  std::vector<Picture> pictures;
  std::vector<FieldPair> frames;  // {first-shown rows from, other rows from}
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

std::vector<LayoutCase> Cases() {
  return {
      {"InterlacedPassesWhole", true, {{true, 0}, {true, 0}, {true, 0}}, {{0, 0}, {1, 1}, {2, 2}}},
      // A progressive picture flagged bottom first, with nothing waiting, is whole too.
      {"ProgressiveWhateverItsFlag", true, {{false, 0}, {true, 0}}, {{0, 0}, {1, 1}}},
      // 2, 3, 2, 3 fields, top first: the hard telecine of the same film.
      {"SoftTelecineTopFirst", true, {{true, 0}, {true, 1}, {false, 0}, {false, 1}, {true, 0}},
       {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}, {4, 4}}},
      // Starting with three fields: the pair that spans two pictures comes first.
      {"SoftTelecineStartingWithThree", true, {{true, 1}, {false, 0}, {false, 1}, {true, 0}},
       {{0, 0}, {0, 1}, {1, 2}, {2, 2}, {3, 3}}},
      {"SoftTelecineBottomFirst", false, {{false, 0}, {false, 1}, {true, 0}, {true, 1}},
       {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}}},
      // Hard telecine into soft and back, as a DVD's chapters do.
      {"HardThenSoftThenHard", true, {{true, 0}, {true, 1}, {false, 0}, {false, 1}, {true, 0}, {true, 0}},
       {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}, {4, 4}, {5, 5}}},
      // A field waiting when an interlaced picture comes: its second field
      // completes it, its first waits.
      {"InterlacedAfterAnOddField", true, {{true, 1}, {true, 0}, {true, 0}}, {{0, 0}, {0, 1}, {1, 2}, {2, 2}}},
      // A picture shown twice (frame doubling) gives two frames of itself.
      {"FrameShownTwice", true, {{true, 2}, {true, 0}}, {{0, 0}, {0, 0}, {1, 1}}},
      {"FrameShownThreeTimes", true, {{true, 4}}, {{0, 0}, {0, 0}, {0, 0}}},
      // Two top fields in a row: the second picture's bottom field goes between.
      {"TwoFirstFieldsInARow", true, {{true, 1}, {true, 1}}, {{0, 0}, {0, 1}, {1, 1}, {1, 1}}},
      // A lone second-parity field takes its own picture's other field.
      {"LoneSecondField", true, {{false, 1}}, {{0, 0}, {0, 0}}},
      // A field left at the end makes a frame with its own picture.
      {"FieldLeftAtTheEnd", true, {{true, 1}}, {{0, 0}, {0, 0}}},
  };
}

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, PairsTheFieldsAsShown) {
  const LayoutCase& c = GetParam();
  FieldLayout layout(c.topFirst);
  std::vector<FieldPair> frames;
  for (size_t n = 0; n < c.pictures.size(); ++n) {
    for (const FieldPair& pair : layout.Push(static_cast<int64_t>(n), c.pictures[n].topFieldFirst,
                                             c.pictures[n].repeatedFields)) {
      frames.push_back(pair);
    }
    // A waiting field always belongs to the picture just pushed.
    if (layout.Waiting()) {
      EXPECT_EQ(*layout.Waiting(), static_cast<int64_t>(n));
    }
  }
  if (const std::optional<FieldPair> last = layout.Finish()) frames.push_back(*last);
  EXPECT_FALSE(layout.Waiting());
  ASSERT_EQ(frames.size(), c.frames.size());
  for (size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n], c.frames[n]) << "frame " << n << ": " << frames[n].first << "," << frames[n].second;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Layout, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LayoutCase>& test) { return std::string(test.param.name); });

}  // namespace
