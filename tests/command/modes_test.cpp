// The command in each reconstruction mode gives the frames that the filter
// gives through the editor directly: the check boxes, the field order and the
// inversion reach the filter, and every kept frame is written as it came out.
#include <gtest/gtest.h>

#include "command/convert/frame_convert.h"
#include "command/y4m/y4m_format.h"
#include "editor/editor.h"
#include "abi/export.h"
#include "tests/support/command_fixtures.h"

namespace {

// Runs the command on a small telecined Y4M file, puts the same frames through an Editor in this
// process, and compares the two outputs byte for byte. Each Mode row states one setting twice, as
// switches for the command and as booleans for the editor. The header string ties the two halves
// together: it heads the input file and also sets up the FrameConverter that turns frames into
// pictures and back. The size is written out again in that string, so change both together.
constexpr int32_t kWidth = 72, kHeight = 46;

// A row whose options and booleans disagree fails even when the filter is right. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct Mode {
  const char* name;
  std::vector<std::string> options;
  bool stripeDoubling, dotDeinterlace, invert;
};

class CommandModes : public testing::TestWithParam<Mode> {};

TEST_P(CommandModes, OutputIsTheFiltersOwn) {
  const Mode& mode = GetParam();
  for (bool tff : {true, false}) {
    for (int32_t rate : {30, 24}) {
      const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 14, tff, 1);
      const std::string header = "YUV4MPEG2 W72 H46 F30000:1001 " + std::string(tff ? "It" : "Ib") + " C420jpeg";
      ScratchFolder folder;
      WriteFile(folder / "in.y4m", Y4mStream(header, clip.video));
      // A copy, since the loop below appends to it and the mode's own list serves all four runs.
      std::vector<std::string> args = mode.options;
      // The filter's own decisions, at the header's order and the default threshold.
      for (const std::string& a : {std::string("--cadence"), std::string("filter"), std::string("--field-order"),
                                   std::string(tff ? "tff" : "bff"), std::string("--threshold"), std::string("64"),
                                   std::string("--rate"), std::to_string(rate), std::string("-q"),
                                   (folder / "in.y4m").string(), (folder / "out.y4m").string()}) {
        args.push_back(a);
      }
      const CommandRun run = RunCadenzo(args);
      ASSERT_EQ(run.status, 0) << run.err;
      const Y4mContent out = ReadY4m(folder / "out.y4m", clip.frameBytes);

      // The same frames through the editor in this process.
      const FrameConverter converter(ParseY4mHeader(header));
      std::vector<std::vector<YcPixel>> pictures;
      for (const std::vector<uint8_t>& frame : clip.video) {
        pictures.emplace_back(static_cast<size_t>(kWidth) * kHeight);
        converter.ToPicture(frame, pictures.back());
      }
      ClipSource source(kWidth, kHeight, pictures);
      Editor editor(GetFilterTable(), source, {.checked = true});
      editor.SetCheckBox(0, mode.stripeDoubling);
      editor.SetCheckBox(1, mode.dotDeinterlace);
      // Inversion is not set through a check box; it travels as a flag beside the field order.
      // Bottom field first with inversion gives PROC_FLAG_INVERT_STRIPE alone.
      const int32_t flags = (tff ? PROC_FLAG_FIELD_ORDER : 0) | (mode.invert ? PROC_FLAG_INVERT_STRIPE : 0);
      std::vector<std::vector<uint8_t>> expected;
      // The callback converts the editor's output at the moment each frame is delivered. The frame
      // number goes unused because outputs are compared by position.
      editor.Save(rate, flags, source.FrameCount(), [&](int32_t) {
        expected.emplace_back(clip.frameBytes);
        converter.FromPicture(editor.Output(), expected.back());
      });
      // Fatal, because the loop below indexes out.frames by the expected count.
      ASSERT_EQ(out.frames.size(), expected.size()) << (tff ? "tff" : "bff") << " at " << rate;
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(out.frames[i], expected[i]) << (tff ? "tff" : "bff") << " at " << rate << ", output " << i;
      }
      EXPECT_TRUE(editor.Violations().empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, CommandModes,
    testing::Values(Mode{"Weave", {}, false, false, false},
                    Mode{"StripeDoubling", {"--stripe-doubling"}, true, false, false},
                    Mode{"DotDeinterlace", {"--dot-deinterlace"}, false, true, false},
                    Mode{"BothBoxes", {"--stripe-doubling", "--dot-deinterlace"}, true, true, false},
                    Mode{"InvertedStripeDoubling", {"--stripe-doubling", "--invert-stripe"}, true, false, true}),
    [](const testing::TestParamInfo<Mode>& test) { return std::string(test.param.name); });

}  // namespace
