// The command's cadence end to end on generated clips: every whole film frame
// of short and long clips back once, the field order whatever the header
// says, the notices for content without a 3:2 cadence, the threshold chosen
// at SD and HD, and the statistics taken back as overrides.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "command/cadence/cadence_track.h"
#include "command/cadence/overrides.h"
#include "tests/support/command_fixtures.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;

std::string Header(const TelecinedClip& clip, const std::string& rate, const std::string& interlace) {
  return "YUV4MPEG2 W" + std::to_string(clip.width) + " H" + std::to_string(clip.height) + " F" + rate +
         (interlace.empty() ? "" : " " + interlace) + " C420jpeg";
}

struct Outcome {
  CommandRun run;
  std::vector<int32_t> film;
};

Outcome Filter(const ScratchFolder& folder, const TelecinedClip& clip, const std::vector<std::vector<uint8_t>>& video,
           const std::string& header, std::vector<std::string> args) {
  WriteFile(folder / "in.y4m", Y4mStream(header, video));
  args.push_back((folder / "in.y4m").string());
  args.push_back((folder / "out.y4m").string());
  Outcome result{RunCadenzo(args), {}};
  EXPECT_EQ(result.run.status, 0) << result.run.err;
  if (result.run.status == 0) result.film = FilmFramesOf(ReadY4m(folder / "out.y4m", clip.frameBytes), clip);
  return result;
}

// Every phase and both orders, clips of 1 to 9 frames and longer: every film
// frame whose two fields are in the clip comes back once, in order, the last
// one too; none is mixed but a mixed frame 0, which has no frame before it to
// take a field from.
TEST(TrackCommand, BringsBackEveryWholeFilmFrameOfShortAndLongClips) {
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      for (const int32_t filmFrames : {2, 3, 4, 5, 6, 7, 8, 20}) {
        const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, filmFrames, tff, phase);
        if (clip.video.empty() || (clip.video.size() > 9 && filmFrames < 20)) continue;
        SCOPED_TRACE((tff ? "tff" : "bff") + std::string(" phase ") + std::to_string(phase) + ", " +
                     std::to_string(clip.video.size()) + " frames");
        const Outcome r = Filter(folder, clip, clip.video, Header(clip, "30000:1001", tff ? "It" : "Ib"), {"-q"});
        ASSERT_FALSE(r.film.empty());
        if (clip.video.size() == 3 && phase == 2) {
          // Two mixed frames and a whole one are too few: frame 0 has no frame
          // before it to be measured against, frame 1 alone does not show the
          // phase, and it comes out as it went in.
          EXPECT_EQ(r.film, (std::vector<int32_t>{-1, -1, 3}));
          continue;
        }
        std::vector<int32_t> film = r.film;
        if (clip.fields[0].topFilmFrame != clip.fields[0].bottomFilmFrame && film[0] == -1) film.erase(film.begin());
        EXPECT_EQ(film, WholeFilmFrames(clip.fields));
      }
    }
  }
}

// A clip whose first frame shows two film frames, the first of them with
// its other field before the clip: at every constant rate that frame is
// rebuilt from its one field, as at 24, never woven with a field of the
// next picture.
TEST(TrackCommand, AFirstFrameOfOneFieldIsRebuiltFromItAtEveryRate) {
  ScratchFolder folder;
  int32_t clips = 0, kept = 0;
  for (const bool tff : {true, false}) {
    for (int32_t phase = 0; phase < 5; ++phase) {
      const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 24, tff, phase);
      if (clip.fields[0].topFilmFrame == clip.fields[0].bottomFilmFrame) continue;
      ++clips;
      const std::string header = Header(clip, "30000:1001", tff ? "It" : "Ib");
      Filter(folder, clip, clip.video, header, {"-q"});
      const std::vector<uint8_t> rebuilt = ReadY4m(folder / "out.y4m", clip.frameBytes).frames.at(0);
      EXPECT_NE(rebuilt, clip.video[0]);
      for (const std::string rate : {"30", "20", "12"}) {
        SCOPED_TRACE((tff ? "tff" : "bff") + std::string(" phase ") + std::to_string(phase) + ", --rate " + rate);
        Filter(folder, clip, clip.video, header, {"-q", "--rate", rate, "--stats", (folder / "s.csv").string()});
        // Where the rate keeps that frame (at 12 it may give the next one).
        const std::string stats = ReadFile(folder / "s.csv");
        const size_t rowAt = stats.find("\n0,") + 1;
        const std::string firstRow = stats.substr(rowAt, stats.find('\n', rowAt) - rowAt);
        if (firstRow.find(",kept,") == std::string::npos) continue;
        ++kept;
        EXPECT_EQ(ReadY4m(folder / "out.y4m", clip.frameBytes).frames.at(0), rebuilt);
      }
    }
  }
  EXPECT_GE(clips, 2);
  EXPECT_GE(kept, 2 * clips);
}

// The order is measured from the cadence, whatever the header says: film of
// either order under a header that says so, says the other order, or says
// nothing comes back whole; one note says which order, and that the header
// says otherwise where it does. An order given holds, and no note is written
// but a warning where the fields show the other: taken the wrong way round,
// frames stay mixed.
TEST(TrackCommand, FindsTheFieldOrderWhateverTheHeaderSays) {
  struct Case {
    const char* header;  // its interlace tag, or none
    std::vector<std::string> options;
    bool whole;
  };
  ScratchFolder folder;
  for (const bool tff : {true, false}) {
    const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 24, tff, 1);
    const std::string right = tff ? "tff" : "bff", wrong = tff ? "bff" : "tff";
    const std::string own = tff ? "It" : "Ib", other = tff ? "Ib" : "It";
    for (const Case& c : std::vector<Case>{{"It", {}, true},
                                           {"Ib", {}, true},
                                           {"Ip", {}, true},
                                           {"Im", {}, true},
                                           {"I?", {}, true},
                                           {"", {}, true},
                                           {other.c_str(), {"--field-order", right}, true},
                                           {"", {"--field-order=" + right}, true},
                                           {own.c_str(), {"--field-order=" + wrong}, false}}) {
      SCOPED_TRACE(right + " film, header '" + c.header + "', " + testing::PrintToString(c.options));
      const Outcome r = Filter(folder, clip, clip.video, Header(clip, "30000:1001", c.header), c.options);
      if (c.whole) {
        EXPECT_EQ(r.film, WholeFilmFrames(clip.fields));
      } else {
        EXPECT_GT(std::count(r.film.begin(), r.film.end(), -1), 2);
      }
      const std::string note =
          std::string(tff ? "top" : "bottom") + " field first, measured from the cadence of frames 0-21";
      if (!c.options.empty()) {
        // Given against the content, the order is said once to be the
        // other one the fields show; given right, nothing is said.
        const std::string against = "show " + std::string(tff ? "top" : "bottom") + " field first, against --field-order";
        const size_t said = r.run.err.find(against);
        EXPECT_EQ(said != std::string::npos, !c.whole) << r.run.err;
        if (c.whole) {
          EXPECT_EQ(r.run.err.find("field first"), std::string::npos) << r.run.err;
        } else {
          EXPECT_EQ(r.run.err.find(against, said + 1), std::string::npos) << r.run.err;
        }
        continue;
      }
      const size_t at = r.run.err.find(note);
      ASSERT_NE(at, std::string::npos) << r.run.err;
      EXPECT_EQ(r.run.err.find("field first", at + note.size()), std::string::npos) << "said twice: " << r.run.err;
      EXPECT_EQ(r.run.err.find("though the header") == std::string::npos, c.header == own) << r.run.err;
    }
  }
}

// Interlaced video (each field its own moment) and progressive frames: the
// notice names the frames without a 3:2 cadence; progressive 24p film gets
// its own notice.
TEST(TrackCommand, SaysWhereThereIsNoCadence) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 120, true, 0);
  const size_t rowBytes = kWidth;
  std::vector<std::vector<uint8_t>> interlaced;
  for (size_t k = 0; k + 1 < clip.film.size(); k += 2) {
    std::vector<uint8_t> frame = clip.film[k];
    const std::vector<uint8_t>& later = clip.film[k + 1];
    for (int32_t y = 1; y < kHeight; y += 2) {
      std::copy_n(later.begin() + y * rowBytes, rowBytes, frame.begin() + y * rowBytes);
    }
    for (size_t plane = 0; plane < 2; ++plane) {
      const size_t base = size_t(kWidth) * kHeight + plane * (kWidth / 2) * (kHeight / 2);
      for (int32_t y = 1; y < kHeight / 2; y += 2) {
        std::copy_n(later.begin() + base + y * (kWidth / 2), kWidth / 2, frame.begin() + base + y * (kWidth / 2));
      }
    }
    interlaced.push_back(frame);
  }
  const Outcome video = Filter(folder, clip, interlaced, Header(clip, "30000:1001", "It"), {});
  EXPECT_NE(video.run.err.find("no 3:2 cadence in frames 0-"), std::string::npos) << video.run.err;
  // The note names what helps, and the summary gives no phase the note
  // denies.
  EXPECT_NE(video.run.err.find("--rate vfr keeps every frame"), std::string::npos) << video.run.err;
  EXPECT_NE(video.run.err.find("--dot-deinterlace removes the combing"), std::string::npos) << video.run.err;
  EXPECT_EQ(LastLine(video.run.err).find("phase"), std::string::npos) << video.run.err;

  const std::vector<std::vector<uint8_t>> film(clip.film.begin(), clip.film.begin() + 40);
  const Outcome progressive = Filter(folder, clip, film, Header(clip, "24000:1001", "Ip"), {});
  EXPECT_NE(progressive.run.err.find("is already progressive film (24000:1001"), std::string::npos)
      << progressive.run.err;
  EXPECT_NE(progressive.run.err.find("no 3:2 cadence in frames 0-"), std::string::npos) << progressive.run.err;
  // Telecined film says neither.
  const Outcome telecined = Filter(folder, clip, clip.video, Header(clip, "30000:1001", "It"), {});
  EXPECT_EQ(telecined.run.err.find("no 3:2 cadence"), std::string::npos) << telecined.run.err;
  EXPECT_NE(LastLine(telecined.run.err).find("cadence tracked, phase"), std::string::npos) << telecined.run.err;
  EXPECT_EQ(telecined.run.err.find("progressive film"), std::string::npos) << telecined.run.err;
}

// The generated film is sharp and moves a lot: at the size's threshold (64
// at SD, 128 at HD) many of its counts reach the cap, and the fields shown
// twice show it is film: the command climbs clear of the cap (where the
// field measure is weaker later in a clip, the counts decide). Every film
// frame comes back, and no warning speaks of the cap: given the size's
// threshold, it decides nothing either, since the tracked cadence gives the
// verdicts. (Video first does not climb: material_threshold_test.cpp.)
TEST(TrackCommand, ChoosesTheThresholdAtSdAndHd) {
  ScratchFolder folder;
  const auto chosen = [](const CommandRun& run, int32_t w, int32_t h) {
    const std::string size = " for " + std::to_string(w) + "x" + std::to_string(h) + " (--threshold N to set it)";
    const size_t at = run.err.find(size);
    if (at == std::string::npos) return -1;
    const size_t number = run.err.rfind("threshold ", at) + 10;
    return std::stoi(run.err.substr(number, at - number));
  };
  for (const auto& [w, h, size] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{{720, 480, 64}, {1920, 1080, 128}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const TelecinedClip clip = MakeTelecinedClip(w, h, 8, true, 0);
    const std::string header = Header(clip, "30000:1001", "It");
    const Outcome tracked = Filter(folder, clip, clip.video, header, {});
    EXPECT_GT(chosen(tracked.run, w, h), size) << tracked.run.err;
    EXPECT_EQ(tracked.film, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(tracked.run.err.find("count cap"), std::string::npos) << tracked.run.err;
    // Given, it holds and the note says nothing of it.
    const Outcome given = Filter(folder, clip, clip.video, header, {"--threshold", std::to_string(size)});
    EXPECT_EQ(given.run.err.find("--threshold N to set it"), std::string::npos) << given.run.err;
    EXPECT_EQ(given.run.err.find("count cap"), std::string::npos) << given.run.err;
  }
}

// The statistics, edited, are read back: a frame forced dropped is gone, a
// verdict forced whole is used; a bad row is an error naming its line.
TEST(TrackCommand, TakesTheStatisticsBackAsOverrides) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 24, true, 2);
  const std::string header = Header(clip, "30000:1001", "It");
  const Outcome first = Filter(folder, clip, clip.video, header, {"-q", "--stats", (folder / "s.csv").string()});
  std::string stats = ReadFile(folder / "s.csv");
  // Unchanged, the statistics give the same output.
  const Outcome same = Filter(folder, clip, clip.video, header, {"-q", "--overrides", (folder / "s.csv").string()});
  EXPECT_EQ(same.film, first.film);
  // Drop the first kept frame after frame 10, and take a striped frame whole.
  const size_t kept = stats.find(",kept,", stats.find("\n10,"));
  stats.replace(kept, 6, ",dropped,");
  const size_t striped = stats.find(",striped,", stats.find("\n5,"));
  const size_t rowStart = stats.rfind('\n', striped) + 1;
  const std::string frame = stats.substr(rowStart, stats.find(',', rowStart) - rowStart);
  stats.replace(striped + 1 + std::string("striped,").size(), 7, "whole");
  WriteFile(folder / "o.csv", stats);
  const Outcome edited = Filter(folder, clip, clip.video, header,
                            {"-q", "--overrides", (folder / "o.csv").string(), "--stats", (folder / "s2.csv").string()});
  EXPECT_EQ(edited.film.size() + 1, first.film.size());
  const std::string stats2 = ReadFile(folder / "s2.csv");
  EXPECT_NE(stats2.find("\n" + frame + ","), std::string::npos);
  EXPECT_NE(stats2.find(stats.substr(rowStart, stats.find('\n', rowStart) - rowStart)), std::string::npos)
      << "frame " << frame << " used whole\n" << stats2;

  WriteFile(folder / "bad.csv", "frame,used\n3,whole\n4,wholly\n");
  WriteFile(folder / "in.y4m", Y4mStream(header, clip.video));
  const CommandRun bad = RunCadenzo({"--overrides", (folder / "bad.csv").string(), (folder / "in.y4m").string(),
                                     (folder / "bad.y4m").string()});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "cadenzo: " + (folder / "bad.csv").string() + ":3: used 'wholly' is neither striped nor whole\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.y4m"));
}

// A group's phase forced, in either cadence mode: the group drops the frame
// that phase makes redundant and takes the verdicts of its cadence, and the
// groups around it keep their own.
TEST(TrackCommand, AForcedPhaseDecidesItsGroup) {
  ScratchFolder folder;
  const TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 40, true, 1);
  const std::string header = Header(clip, "30000:1001", "It");
  constexpr int32_t kGroup = 4;
  for (const char* cadence : {"track", "filter"}) {
    Filter(folder, clip, clip.video, header, {"-q", "--cadence", cadence, "--stats", (folder / "s.csv").string()});
    const Overrides found = ParseOverrides(ReadFile(folder / "s.csv"), "s.csv", false);
    for (int32_t phase = 0; phase < 5; ++phase) {
      std::string overrides = "group,phase\n";
      overrides += std::to_string(kGroup) + "," + std::to_string(phase) + "\n";
      WriteFile(folder / "o.csv", overrides);
      Filter(folder, clip, clip.video, header,
             {"-q", "--cadence", cadence, "--overrides", (folder / "o.csv").string(), "--stats",
              (folder / "s.csv").string()});
      const Overrides rows = ParseOverrides(ReadFile(folder / "s.csv"), "s.csv", false);
      for (int32_t p = 0; p < 5; ++p) {
        const FrameOverride& row = rows.at(kGroup * 5 + p);
        EXPECT_EQ(row.kept, p != phase) << cadence << " phase " << phase << " frame " << kGroup * 5 + p;
        EXPECT_EQ(row.striped, CadenceStriped(phase, p)) << cadence << " phase " << phase << " frame " << kGroup * 5 + p;
      }
      ASSERT_EQ(rows.size(), found.size());
      for (const auto& [frame, row] : found) {
        if (frame / 5 == kGroup) continue;
        EXPECT_EQ(rows.at(frame).kept, row.kept) << cadence << " phase " << phase << " frame " << frame;
        EXPECT_EQ(rows.at(frame).striped, row.striped) << cadence << " phase " << phase << " frame " << frame;
      }
    }
  }
}

}  // namespace

// Film spliced from a top-first and a bottom-first source: the order is
// followed through the clip, said where it changes and shown in the
// statistics; the whole of each part comes back, but for the group at the
// splice; jobs give the same bytes. Forced to one order, the other part
// stays mixed and one warning says so.
TEST(TrackCommand, FollowsTheFieldOrderAcrossASplice) {
  ScratchFolder folder;
  const TelecinedClip top = MakeTelecinedClip(160, 96, 80, true, 0);
  const TelecinedClip bottom = MakeTelecinedClip(160, 96, 80, false, 0);
  std::vector<std::vector<uint8_t>> video = top.video;
  video.insert(video.end(), bottom.video.begin(), bottom.video.end());
  const int32_t splice = static_cast<int32_t>(top.video.size());
  ASSERT_EQ(splice % 5, 0);
  std::vector<int32_t> whole = WholeFilmFrames(top.fields);
  for (const int32_t f : WholeFilmFrames(bottom.fields)) whole.push_back(f);

  const auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--stats", (folder / "s.csv").string()});
    Outcome r = Filter(folder, top, video, "YUV4MPEG2 W160 H96 F30000:1001 It C420jpeg", args);
    const Y4mContent out = ReadY4m(folder / "out.y4m", top.frameBytes);
    return std::make_pair(r, out.frames);
  };
  const auto [followed, frames] = run({"--jobs", "1"});
  // Every film frame of both parts, in order, but those of the splice's group.
  std::vector<int32_t> got = followed.film;
  std::vector<int32_t> want = whole;
  const auto outsideSplice = [&](std::vector<int32_t> film, size_t splitAt) {
    film.erase(film.begin() + static_cast<ptrdiff_t>(splitAt) - 1, film.begin() + static_cast<ptrdiff_t>(splitAt) + 5);
    return film;
  };
  const size_t topFilm = WholeFilmFrames(top.fields).size();
  ASSERT_GE(got.size(), topFilm + 5);
  EXPECT_EQ(outsideSplice(got, topFilm), outsideSplice(want, topFilm));
  EXPECT_NE(followed.run.err.find("field order followed through the clip, as the repeated fields show it: bottom "
                                  "field first from frame"),
            std::string::npos)
      << followed.run.err;
  const std::string stats = ReadFile(folder / "s.csv");
  // The statistics give each frame's order: top first before the splice,
  // bottom first past its group.
  std::string afterSplice = std::to_string(splice + 10);
  afterSplice.insert(afterSplice.begin(), '\n');
  const size_t row = stats.find(afterSplice + ",");
  ASSERT_NE(row, std::string::npos);
  EXPECT_EQ(stats.substr(stats.find('\n', row + 1) - 5, 5), ",bff,");
  EXPECT_NE(stats.find(",tff,\n"), std::string::npos);
  // The same bytes in jobs of 15 frames.
  const auto [jobs, jobFrames] = run({"--jobs", "3", "--stretch-frames", "15"});
  EXPECT_EQ(jobFrames, frames);
  // Forced top first: the bottom-first part stays mixed, said once.
  const auto [forced, forcedFrames] = run({"--jobs", "1", "--field-order", "tff"});
  EXPECT_GT(std::count(forced.film.begin(), forced.film.end(), -1), 20);
  const std::string against = "show bottom field first, against --field-order tff";
  const size_t said = forced.run.err.find(against);
  EXPECT_NE(said, std::string::npos) << forced.run.err;
  EXPECT_EQ(forced.run.err.find(against, said + 1), std::string::npos) << forced.run.err;
}

// Film spliced inside a group, a top-first shot cut one to four frames
// before a group's end (or at its end) and a bottom-first one after it: the
// order is said to change at the cut, and at a variable rate every film
// frame of both shots whose two fields are in the clip comes back once, in
// order; at 24, where the group keeps four frames at one phase, at most one
// of them is lost. None is woven at the other shot's order: but for the
// picture of one field at the cut, no output frame is mixed.
TEST(TrackCommand, GivesEachSideOfASpliceInsideAGroupItsOrder) {
  ScratchFolder folder;
  const TelecinedClip top = MakeTelecinedClip(160, 96, 80, true, 0);
  TelecinedClip bottom = MakeTelecinedClip(160, 96, 80, false, 0, 9);
  // Another shot, darker: every sample changes far at the cut.
  for (auto* frames : {&bottom.video, &bottom.film}) {
    for (std::vector<uint8_t>& frame : *frames) {
      for (size_t i = 0; i < size_t{160} * 96; ++i) frame[i] = static_cast<uint8_t>(frame[i] / 2);
    }
  }
  TelecinedClip both = top;
  both.film.insert(both.film.end(), bottom.film.begin(), bottom.film.end());
  for (const int32_t before : {0, 1, 2, 3, 4}) {
    const ptrdiff_t cut = static_cast<ptrdiff_t>(top.video.size()) - before;
    SCOPED_TRACE("the cut " + std::to_string(before) + " frames before the group's end");
    std::vector<std::vector<uint8_t>> video(top.video.begin(), top.video.begin() + cut);
    video.insert(video.end(), bottom.video.begin(), bottom.video.end());
    std::vector<int32_t> want = WholeFilmFrames(std::vector<TelecinedFrame>(top.fields.begin(), top.fields.begin() + cut));
    for (const int32_t f : WholeFilmFrames(bottom.fields)) want.push_back(static_cast<int32_t>(top.film.size()) + f);
    for (const char* rate : {"vfr", "24"}) {
      SCOPED_TRACE(std::string("--rate ") + rate);
      const Outcome r =
          Filter(folder, both, video, "YUV4MPEG2 W160 H96 F30000:1001 It C420jpeg", {"--jobs", "1", "--rate", rate});
      EXPECT_NE(r.run.err.find("bottom field first from frame " + std::to_string(cut) + "\n"), std::string::npos)
          << r.run.err;
      std::vector<int32_t> got = r.film;
      got.erase(std::remove(got.begin(), got.end(), -1), got.end());
      EXPECT_LE(r.film.size() - got.size(), 1u);
      if (std::string(rate) == "vfr") {
        EXPECT_EQ(got, want);
        continue;
      }
      std::vector<int32_t> lost;
      std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(lost));
      EXPECT_LE(lost.size(), 1u) << ::testing::PrintToString(lost);
    }
  }
}
