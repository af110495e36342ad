// Overrides: the statistics read back as frame rows, group rows that force a
// phase, the file written back, and a bad row named by its line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command/cadence/overrides.h"
#include "command/errors/command_error.h"

namespace {

// Columns are found by the names in the first line. An empty cell leaves its value unset, which is
// not the same as false, so the checks tell the two apart.
TEST(Overrides, ReadBackTheStatisticsForm) {
  const Overrides csv = ParseOverrides(
      "frame,selfFit,prevFit,measured,used,phase,output\n0,0,0,whole,whole,1,kept\n3,,,,,,dropped\n"
      "7,5,9,whole,striped,2,\n9,4,6,whole,whole,,twice\n",
      "o.csv", false);
  // Entries are keyed by frame number, not by row position: the four rows give keys 0, 3, 7 and 9.
  ASSERT_EQ(csv.size(), 4u);
  // A frame of interlaced video written for each field is kept.
  EXPECT_EQ(csv.at(9).kept, true);
  EXPECT_EQ(csv.at(0).kept, true);
  EXPECT_EQ(csv.at(0).striped, false);
  EXPECT_EQ(csv.at(3).kept, false);
  EXPECT_FALSE(csv.at(3).striped.has_value());
  EXPECT_EQ(csv.at(7).striped, true);
  EXPECT_FALSE(csv.at(7).kept.has_value());
  const Overrides json = ParseOverrides(
      "[\n{\"frame\":2,\"selfFit\":null,\"used\":\"striped\",\"phase\":3,\"output\":\"dropped\"},\n"
      "{\"frame\":4,\"used\":null,\"output\":null}\n]\n",
      "o.json", true);
  // Frame 4 has null for both used and output, so it forces nothing and gets no entry; only frame
  // 2 remains.
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json.at(2).striped, true);
  EXPECT_EQ(json.at(2).kept, false);
}

// Group rows force a phase; a frame row's phase (the statistics') is read
// past; what FormatOverrides writes reads back the same.
TEST(Overrides, GroupRowsForceAPhase) {
  const Overrides csv = ParseOverrides(
      "frame,used,output,group,phase\n5,striped,,,\n,,,1,3\n,,,7,0\n12,,dropped,,4\n", "o.csv", false);
  // The four rows make three entries: group 1's phase joins the entry of frame 5, the first of its
  // five frames, and group 7 and frame 12 have their own.
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv.at(5).striped, true);
  EXPECT_EQ(csv.at(5).groupPhase, 3);
  EXPECT_EQ(ForcedPhase(&csv, 1), 3);
  // Phase 0 is a real forced phase, so callers must test for a value rather than for non-zero.
  EXPECT_EQ(ForcedPhase(&csv, 7), 0);
  // Group 2 spans frames 10 to 14, yet the phase 4 in frame 12's row does not force it.
  EXPECT_FALSE(ForcedPhase(&csv, 2).has_value());
  EXPECT_FALSE(csv.at(12).groupPhase.has_value());
  EXPECT_TRUE(ForcesKeepOrDrop(ParseOverrides("group,phase\n3,1\n", "o", false)));
  EXPECT_FALSE(ForcesKeepOrDrop(ParseOverrides("frame,used\n3,whole\n", "o", false)));
  // Frame 5's entry holds both a verdict and a group phase, and a row may not name both, so
  // writing it back takes two rows.
  EXPECT_EQ(ParseOverrides(FormatOverrides(csv), "again.csv", false), csv);
  const Overrides json = ParseOverrides("[{\"group\":2,\"phase\":1},{\"frame\":3,\"used\":\"whole\"}]", "o.json", true);
  EXPECT_EQ(ForcedPhase(&json, 2), 1);
  EXPECT_EQ(json.at(3).striped, false);
}

TEST(Overrides, ABadRowNamesItsLine) {
  struct Bad {
    const char* text;
    bool json;
    const char* message;
  };
  // Lines count from 1 with the column names as the first, and blank lines count too: the row for
  // -4 follows an empty line and is reported at 3.
  for (const Bad& bad : std::vector<Bad>{
           {"frame,used\n1,whole\n2,strped\n", false, "o:3: used 'strped' is neither striped nor whole"},
           {"frame,output\n\n-4,kept\n", false, "o:3: '-4' is not a frame number"},
           {"frame,output\n1,kept\n1,dropped\n", false, "o:3: frame 1 is given twice"},
           {"frame,output\n1,kept,3\n", false, "o:2: 3 values for 2 columns"},
           {"[\n{\"frame\":1},\n{\"frame\":2,\"output\":\"gone\"}\n]", true,
            "o:3: output 'gone' is neither kept nor dropped"},
           {"[\n{\"frame\":1}\n", true, "o:3: expected ']' before the end"},
           {"group,phase\n1,5\n", false, "o:2: phase '5' is not one of 0 to 4"},
           {"frame,group,phase\n3,1,2\n", false, "o:2: a row names a frame or a group, not both"},
           {"group,phase\n1,2\n1,3\n", false, "o:3: group 1 is given twice"},
           {"group,phase\nx,2\n", false, "o:2: 'x' is not a group number"},
           {"used,output\n", false, "o:1: the first line must name the columns, frame or group among them"},
       }) {
    try {
      ParseOverrides(bad.text, "o", bad.json);
      // Reached only when parsing returns normally; the failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "no error for " << bad.text;
    } catch (const CommandError& error) {
      EXPECT_EQ(std::string(error.what()), bad.message);
      EXPECT_EQ(error.Status(), EXIT_USAGE);
    }
  }
}

}  // namespace
