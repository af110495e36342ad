// The review session: its previews across stretches of groups, after
// corrections and an undo, are the frames a run with the saved file writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command/cadence/overrides.h"
#include "command/options.h"
#include "command/review/review_session.h"
#include "tests/support/command_fixtures.h"

namespace {

// For each of two cadence modes, edits a clip in a ReviewSession, saves the corrections, then runs
// the command with that file and compares its output with the session's previews byte for byte.
// The edits come before Save, and the previews are taken from the same session afterwards, so both
// sides rest on the same corrections. The edited frames lie in different stretches of 50 frames: 3
// in the first, 57 in the second, 101 and 122 in the third.
TEST(ReviewSession, PreviewsAreTheFramesARunWithTheSavedFileWrites) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(96, 64, 110, true, 2);  // 137 frames: three stretches of ten groups
  WriteFile(folder / "in.y4m", Y4mStream("YUV4MPEG2 W96 H64 F30000:1001 It C420jpeg", clip.video));
  for (const char* cadence : {"track", "filter"}) {
    SCOPED_TRACE(cadence);
    CommandOptions options;
    options.input = (folder / "in.y4m").string();
    options.quiet = true;
    options.filter.cadence = std::string(cadence) == "track" ? CadenceMode::TRACK : CadenceMode::FILTER;
    const std::string saved = (folder / (std::string(cadence) + ".csv")).string();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet, nullptr);
    {
      ReviewSession session(options, saved, quiet);
      ASSERT_EQ(session.FrameCount(), static_cast<int64_t>(clip.video.size()));
      EXPECT_FALSE(session.Unsaved());
      // Corrections in each stretch, one undone; a phase already forced
      // does nothing.
      EXPECT_TRUE(session.Edit('s', 57));
      EXPECT_TRUE(session.Edit('d', 101));
      EXPECT_TRUE(session.Edit('4', 122));
      EXPECT_FALSE(session.Edit('4', 120));
      EXPECT_TRUE(session.Edit('d', 3));
      EXPECT_TRUE(session.Edit('u', 3));
      EXPECT_TRUE(session.Unsaved());
      session.Save();
      EXPECT_FALSE(session.Unsaved());
      const Overrides forced = ReadOverrides(saved);
      // What remains is frame 57, frame 101 and one forced phase; the undone edit and the repeated
      // phase add nothing.
      EXPECT_EQ(forced.size(), 3u);
      // Frame 122 lies in group 122 / 5 = 24, and key 4 stands for phase 3, as phases count from
      // zero.
      EXPECT_EQ(ForcedPhase(&forced, 24), 3);
      EXPECT_EQ(forced.count(3), 0u);

      const CommandRun run = RunCadenzo({"-q", "--cadence", cadence, "--overrides", saved,
                                         (folder / "in.y4m").string(), (folder / "out.y4m").string()});
      ASSERT_EQ(run.status, 0) << run.err;
      const Y4mContent written = ReadY4m(folder / "out.y4m", clip.frameBytes);
      std::vector<std::vector<uint8_t>> previewed;
      for (int64_t n = 0; n < session.FrameCount(); ++n) {
        // A dropped frame has no planes, so previewed is indexed by output frame, as the written
        // file is.
        if (const std::optional<std::string> planes = session.OutputPlanes(n)) {
          previewed.emplace_back(planes->begin(), planes->end());
        }
      }
      ASSERT_EQ(previewed.size(), written.frames.size());
      for (size_t k = 0; k < previewed.size(); ++k) EXPECT_TRUE(previewed[k] == written.frames[k]) << "frame " << k;
      EXPECT_FALSE(session.OutputPlanes(101).has_value());  // dropped
    }
    // Closed only after the inner block has ended the session that was given this stream.
    std::fclose(quiet);
  }
}

}  // namespace
