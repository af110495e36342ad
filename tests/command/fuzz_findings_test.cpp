// What the fuzz targets found, each input kept as a fixture in
// tests/command/fixtures/fuzz/ and run through the built command.
#include <gtest/gtest.h>

#include "tests/support/command_fixtures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "fuzz";

struct Finding {
  const char* name;     // the fixture, without .y4m
  std::string err;      // all of standard error
  int status;
  std::string header;   // the output's header line, for a run that succeeds
};

std::vector<Finding> Findings() {
  return {
      // A colour space written with leading zeros in its depth was copied to
      // the output as given: a header far past the 80 to 96 bytes that other
      // readers take. It is written the short way.
      {"long_colour_space_name", "", 0, "YUV4MPEG2 W2 H2 F30000:1001 Ip C420p10\n"},
  };
}

void PrintTo(const Finding& finding, std::ostream* out) { *out << finding.name; }

class FuzzFinding : public testing::TestWithParam<Finding> {};

TEST_P(FuzzFinding, RunsAsItShould) {
  const Finding& finding = GetParam();
  const fs::path input = kFixtures / (std::string(finding.name) + ".y4m");
  ASSERT_TRUE(fs::exists(input)) << input;
  ScratchFolder folder;
  const CommandRun run = RunCadenzo({"--quiet", "--rate", "30", input.string(), (folder / "out.y4m").string()});
  EXPECT_EQ(run.status, finding.status);
  EXPECT_EQ(run.err, finding.err);
  if (finding.status != 0) {
    EXPECT_TRUE(folder.Files().empty());
    return;
  }
  // At 30 frames per second these frames pass through unchanged.
  const std::string in = ReadFile(input);
  const std::string out = ReadFile(folder / "out.y4m");
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), finding.header);
  EXPECT_EQ(out.substr(out.find('\n') + 1), in.substr(in.find('\n') + 1));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FuzzFinding, testing::ValuesIn(Findings()),
                         [](const testing::TestParamInfo<Finding>& test) { return std::string(test.param.name); });

}  // namespace
