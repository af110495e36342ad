// The kinds of video file: which kind a path or a stream's first bytes
// make, and what is said of an OUTPUT no kind writes.
#include <gtest/gtest.h>

#include <string>

#include "command/errors/command_error.h"
#include "command/files/file_extension.h"
#include "command/video_formats.h"

namespace {

TEST(FileExtension, IsTheNamesLastDotLowercasedAndNoneForADotFile) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"film.MKV", ".mkv"},      {"dir.d/film.y4m", ".y4m"}, {"a.b.Csv", ".csv"}, {"dir.mkv/film", ""},
      {"film", ""},              {".mkv", ""},               {"dir/.y4m", ""},    {"film.", "."},
      {"/dev/null", ""},         {"-", ""},                  {"dir/", ""},        {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.extension) << c.path;
  EXPECT_TRUE(HasExtension("stats.JSON", {".csv", ".json"}));
  EXPECT_FALSE(HasExtension("stats.json.txt", {".csv", ".json"}));
  EXPECT_FALSE(HasExtension("json", {".json"}));
}

TEST(VideoFormats, AnInputIsTheKindItsNameClaimsElseTheFirstWhoseProbeKnowsIt) {
  // A .y4m file is Y4M whatever it holds, so that the Y4M reader says what
  // is wrong with it.
  EXPECT_TRUE(InputKindByName("clip.Y4M"));
  EXPECT_EQ(std::string(InputFormatFor("clip.y4m", "").name), "Y4M");
  EXPECT_FALSE(InputKindByName("clip.vob"));
  EXPECT_FALSE(InputKindByName(""));
  EXPECT_EQ(std::string(InputFormatFor("", "YUV4MPEG2").name), "Y4M");
  // Bytes that are no Y4M: a media file's where the command has media
  // kinds, else the Y4M reader's, which says it is no Y4M stream.
  EXPECT_EQ(std::string(InputFormatFor("film.vob", "\x00\x00\x01\xba").name), MEDIA_FILES ? "media" : "Y4M");
  EXPECT_EQ(InputFormats().size(), MEDIA_FILES ? 2u : 1u);
  EXPECT_EQ(OutputFormats().size(), MEDIA_FILES ? 2u : 1u);
}

TEST(VideoFormats, AnOutputIsTheKindItsExtensionNamesAndY4mWithoutOne) {
  for (const char* y4m : {"-", "/dev/null", "film", "film.Y4M"}) {
    ASSERT_NE(OutputFormatFor(y4m), nullptr) << y4m;
    EXPECT_EQ(std::string(OutputFormatFor(y4m)->name), "Y4M") << y4m;
    EXPECT_FALSE(EncodedOutput(y4m)) << y4m;
  }
  for (const char* media : {"film.mkv", "film.MP4", "film.mov", "film.nut"}) {
    EXPECT_EQ(OutputFormatFor(media) != nullptr, MEDIA_FILES) << media;
    EXPECT_EQ(EncodedOutput(media), MEDIA_FILES) << media;
  }
  EXPECT_EQ(OutputFormatFor("film.avi"), nullptr);
}

TEST(VideoFormats, AnOutputNoKindWritesIsAUsageErrorNamingTheKindsBuilt) {
  const auto message = [](const std::string& path, const std::string& option) {
    try {
      CheckOutputKind(path, option, "x264");
    } catch (const CommandError& error) {
      return (error.Status() == EXIT_USAGE ? "" : "not usage: ") + std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message("film.mkv", ""), MEDIA_FILES ? "no error"
                                                 : "OUTPUT 'film.mkv': this cadenzo was built without FFmpeg's "
                                                   "libraries and writes .y4m files only (- for Y4M on standard output)");
  if (MEDIA_FILES) {
    EXPECT_EQ(message("film.avi", ""),
              "OUTPUT 'film.avi': cadenzo writes .y4m, .mkv, .mp4, .mov and .nut files (- for Y4M on standard output)");
    EXPECT_EQ(message("film.y4m", "--crf"), "--crf is for .mkv, .mp4, .mov and .nut output");
    EXPECT_EQ(message("film.mkv", "--crf"), "no error");
  } else {
    EXPECT_EQ(message("film.y4m", "--crf"), "--crf is for media output (this cadenzo was built without FFmpeg's libraries)");
  }
}

}  // namespace
