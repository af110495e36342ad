// Media files in: MPEG-2 with soft and hard telecine mixed, soft telecine
// throughout, interlaced H.264 in Matroska, lossless 10-bit 4:2:2. Each is
// held to what the Y4M path gives for the same pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <thread>

#include "command/media/media_reader.h"
#include "tests/support/command_fixtures.h"
#include "tests/support/media_clips.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kWidth = 192, kHeight = 128;

RawVideo Raw(const std::vector<std::vector<uint8_t>>& frames, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
  return {kWidth, kHeight, format, frames};
}

// How film frame n is shown in 3:2 soft telecine starting with two fields,
// top first: 2, 3, 2, 3 fields, the first field's parity turning over
// after each three.
ShownAs SoftFilm(int32_t n) { return {n % 4 < 2, n % 2 == 1, true}; }


struct FilmRun {
  CommandRun run;
  Y4mContent out;
};

FilmRun Cadenzo(const std::vector<std::string>& args, const fs::path& out, size_t frameBytes, const fs::path& in = {}) {
  FilmRun result{RunCadenzo(args, in), {}};
  if (result.run.status == 0) result.out = ReadY4m(out, frameBytes);
  return result;
}

// A named pipe in `folder` that gives the bytes of `file`, written from a
// thread of its own; the command reads it as its standard input.
class PipeFrom {
 public:
  PipeFrom(const ScratchFolder& folder, const fs::path& file) : path_(folder / "pipe") {
    std::signal(SIGPIPE, SIG_IGN);
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    writer_ = std::thread([this, bytes = ReadFile(file)] {
      const int fd = open(path_.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote <= 0) break;
        at += static_cast<size_t>(wrote);
      }
      close(fd);
    });
  }
  ~PipeFrom() { writer_.join(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  std::thread writer_;
};

class MediaInput : public testing::Test {
 protected:
  ScratchFolder folder;
  // 24 film frames: 30 video frames top field first, in five-frame groups.
  TelecinedClip clip = MakeTelecinedClip(kWidth, kHeight, 24, true, 0);
};

// The first eight film frames as hard telecine (ten interlaced frames), the
// other sixteen as progressive pictures flagged to repeat fields: read, they
// are thirty frames of hard telecine, the same as from the pictures woven.
TEST_F(MediaInput, SoftAndHardTelecineMixedAreReadAsHardTelecine) {
  std::vector<std::vector<uint8_t>> pictures(clip.video.begin(), clip.video.begin() + 10);
  std::vector<ShownAs> shown(10, {true, false, false});
  for (int32_t n = 8; n < 24; ++n) {
    pictures.push_back(clip.film[n]);
    shown.push_back(SoftFilm(n));
  }
  WriteMpeg2(folder / "mix.mpg", Raw(pictures), shown);
  const RawVideo decoded = DecodeVideo(folder / "mix.mpg");
  ASSERT_EQ(decoded.frames.size(), 26u);

  // Where each field of the thirty frames comes from.
  const auto pictureOf = [](int32_t film) { return static_cast<size_t>(10 + film - 8); };
  std::vector<std::vector<uint8_t>> expected;
  for (size_t v = 0; v < clip.video.size(); ++v) {
    expected.push_back(v < 10 ? decoded.frames[v]
                              : WeaveFields(decoded.frames[pictureOf(clip.fields[v].topFilmFrame)],
                                            decoded.frames[pictureOf(clip.fields[v].bottomFilmFrame)], kWidth,
                                            kHeight));
  }

  const int fd = open((folder / "mix.mpg").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    MediaReader reader(fd, {}, "mix.mpg", {});
    EXPECT_FALSE(reader.ReadAsFilm());
    EXPECT_EQ(reader.Header().interlace, Interlace::TOP_FIRST);
    EXPECT_EQ(reader.Header().rate, (Fraction{30000, 1001}));
    std::vector<uint8_t> frame(reader.Layout().frameBytes);
    size_t n = 0;
    while (reader.ReadFrame(frame)) {
      ASSERT_LT(n, expected.size());
      EXPECT_EQ(frame, expected[n]) << "frame " << n;
      ++n;
    }
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(reader.PicturesDecoded(), 26);
    EXPECT_EQ(reader.PicturesRepeatingAField(), 8);
  }
  close(fd);

  // The command gives what it gives for the same frames as Y4M, and says
  // what it laid out.
  WriteFile(folder / "laid.y4m", Y4mStream("YUV4MPEG2 W192 H128 F30000:1001 It", expected));
  const FilmRun media = Cadenzo({(folder / "mix.mpg").string(), (folder / "a.y4m").string()}, folder / "a.y4m",
                            clip.frameBytes);
  const FilmRun y4m = Cadenzo({(folder / "laid.y4m").string(), (folder / "b.y4m").string()}, folder / "b.y4m",
                          clip.frameBytes);
  ASSERT_EQ(media.run.status, 0) << media.run.err;
  ASSERT_EQ(y4m.run.status, 0) << y4m.run.err;
  EXPECT_EQ(media.out.frames.size(), 24u);
  EXPECT_EQ(media.out.frames, y4m.out.frames);
  EXPECT_NE(media.run.err.find("mix.mpg: soft telecine: 8 of 26 pictures repeat a field"), std::string::npos)
      << media.run.err;
  EXPECT_EQ(media.run.err.find("taking top field first"), std::string::npos) << media.run.err;
}

// Soft telecine throughout: its pictures are the film, written as they are
// at 24000/1001 and said so; from a pipe, where the flags cannot be read
// ahead, the fields are laid out and the filter takes the same film back.
TEST_F(MediaInput, SoftTelecineThroughoutIsWrittenAsItsFilmFrames) {
  std::vector<ShownAs> shown;
  for (int32_t n = 0; n < 24; ++n) shown.push_back(SoftFilm(n));
  WriteMpeg2(folder / "soft.mpg", Raw(clip.film), shown);
  const RawVideo decoded = DecodeVideo(folder / "soft.mpg");

  const FilmRun file = Cadenzo({(folder / "soft.mpg").string(), (folder / "a.y4m").string()}, folder / "a.y4m",
                           clip.frameBytes);
  ASSERT_EQ(file.run.status, 0) << file.run.err;
  EXPECT_EQ(file.out.header, "YUV4MPEG2 W192 H128 F24000:1001 Ip A1:1 C420mpeg2");
  EXPECT_EQ(file.out.frames, decoded.frames);
  EXPECT_NE(file.run.err.find("soft.mpg: soft telecine throughout"), std::string::npos) << file.run.err;
  EXPECT_NE(file.run.err.find("24 frames in, 24 out at 24000/1001 fps"), std::string::npos) << file.run.err;

  const PipeFrom pipe(folder, folder / "soft.mpg");
  const FilmRun piped = Cadenzo({"-", (folder / "b.y4m").string()}, folder / "b.y4m", clip.frameBytes, pipe.Path());
  ASSERT_EQ(piped.run.status, 0) << piped.run.err;
  EXPECT_EQ(piped.out.header, file.out.header);
  EXPECT_EQ(piped.out.frames, decoded.frames);
  EXPECT_NE(piped.run.err.find("30 frames in, 24 out"), std::string::npos) << piped.run.err;
  EXPECT_NE(piped.run.err.find("soft telecine: 12 of 24 pictures repeat a field"), std::string::npos) << piped.run.err;

  // At 30 frames per second the fields are laid out for the filter.
  const FilmRun thirty = Cadenzo({"--rate", "30", (folder / "soft.mpg").string(), (folder / "c.y4m").string()},
                             folder / "c.y4m", clip.frameBytes);
  ASSERT_EQ(thirty.run.status, 0) << thirty.run.err;
  EXPECT_EQ(thirty.out.frames.size(), 30u);
}

// Interlaced H.264 in Matroska, its first frame not at 0, with sound: the
// frames as decoded, top field first from the stream, none added at the
// start.
TEST_F(MediaInput, InterlacedH264GivesWhatItsDecodedFramesGiveAsY4m) {
  const TelecinedClip longer = MakeTelecinedClip(kWidth, kHeight, 40, true, 0);
  WriteInterlacedH264(folder / "tff.mkv", Raw(longer.video), 2, true);
  const RawVideo decoded = DecodeVideo(folder / "tff.mkv");
  ASSERT_EQ(decoded.frames.size(), longer.video.size());
  WriteFile(folder / "decoded.y4m", Y4mStream("YUV4MPEG2 W192 H128 F30000:1001 It", decoded.frames));

  const FilmRun media = Cadenzo({(folder / "tff.mkv").string(), (folder / "a.y4m").string()}, folder / "a.y4m",
                            longer.frameBytes);
  const FilmRun y4m = Cadenzo({(folder / "decoded.y4m").string(), (folder / "b.y4m").string()}, folder / "b.y4m",
                          longer.frameBytes);
  ASSERT_EQ(media.run.status, 0) << media.run.err;
  ASSERT_EQ(y4m.run.status, 0) << y4m.run.err;
  EXPECT_EQ(media.out.frames.size(), 40u);
  EXPECT_EQ(media.out.frames, y4m.out.frames);
  EXPECT_TRUE(media.out.header.starts_with("YUV4MPEG2 W192 H128 F24000:1001 Ip")) << media.out.header;
  EXPECT_EQ(media.run.err.find("taking top field first"), std::string::npos) << media.run.err;
}

// Luma PSNR of a frame against the film frame nearest it.
double NearestFilmPsnr(const std::vector<uint8_t>& frame, const std::vector<std::vector<uint8_t>>& film) {
  double best = 0;
  for (const std::vector<uint8_t>& picture : film) {
    double error = 0;
    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
      const double d = double(frame[i]) - double(picture[i]);
      error += d * d;
    }
    error /= double(kWidth) * kHeight;
    best = std::max(best, error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / error));
  }
  return best;
}

// x264 (tff=1) flags the first picture bottom field first where the frame
// it was handed said so, and every later one top first. The clip starts on
// a still picture, whose cadence does not tell the order, so the stream's
// flags give it: the order most of the first pictures are flagged with, and
// every frame out is a film frame, with the cadence tracked or the filter's.
TEST_F(MediaInput, TheFieldOrderIsTheOneMostOfTheFirstPicturesAreFlaggedWith) {
  const TelecinedClip moving = MakeTelecinedClip(kWidth, kHeight, 40, true, 0);
  std::vector<std::vector<uint8_t>> video(25, moving.film.front());
  video.insert(video.end(), moving.video.begin(), moving.video.end());
  WriteInterlacedH264(folder / "flags.mkv", Raw(video), 0, false, 1);
  for (const char* cadence : {"track", "filter"}) {
    const FilmRun run = Cadenzo({"--cadence", cadence, (folder / "flags.mkv").string(), (folder / "a.y4m").string()},
                                folder / "a.y4m", moving.frameBytes);
    ASSERT_EQ(run.run.status, 0) << run.run.err;
    EXPECT_NE(run.run.err.find("top field first, from the stream, which flags top field first on 21 of its first 22 "
                               "pictures (the cadence of frames 0-21 does not tell"),
              std::string::npos)
        << run.run.err;
    ASSERT_EQ(run.out.frames.size(), 60u) << cadence;
    for (size_t n = 0; n < run.out.frames.size(); ++n) {
      EXPECT_GE(NearestFilmPsnr(run.out.frames[n], moving.film), 40.0) << cadence << ", frame " << n;
    }
  }
}

// Pictures flagged progressive give no order of their own: the one the
// codec parameters state (here the container's), else none; the first line
// says which. The cadence, plain here, gives the order taken.
TEST_F(MediaInput, ProgressivePicturesGiveTheOrderTheirParametersState) {
  const TelecinedClip film = MakeTelecinedClip(kWidth, kHeight, 40, true, 0);
  WriteRawNut(folder / "raw.nut", Raw(film.video));
  WriteMpeg4(folder / "mpeg4.mkv", Raw(film.video), AV_FIELD_BB);
  for (const auto& [file, said] :
       {std::pair<const char*, const char*>{"raw.nut", "though the stream flags its first 22 pictures progressive"},
        {"mpeg4.mkv", "though the stream states bottom field first (its first 22 pictures are flagged progressive)"}}) {
    const FilmRun run = Cadenzo({(folder / file).string(), (folder / "a.y4m").string()}, folder / "a.y4m",
                                film.frameBytes);
    ASSERT_EQ(run.run.status, 0) << run.run.err;
    EXPECT_NE(run.run.err.find(std::string("top field first, measured from the cadence of frames 0-21 (cadence "
                                           "confidence ")),
              std::string::npos)
        << run.run.err;
    EXPECT_NE(run.run.err.find(said), std::string::npos) << run.run.err;
    EXPECT_EQ(run.out.frames.size(), film.film.size()) << file;
  }
}

// 10-bit 4:2:2, lossless: the same bytes as from the same frames in Y4M, and
// written with FFV1 the same frames come back.
TEST_F(MediaInput, TenBit422LosslessGivesTheBytesOfTheY4mPath) {
  std::vector<std::vector<uint8_t>> deep;
  const int32_t chromaWidth = kWidth / 2;
  for (const std::vector<uint8_t>& frame : clip.video) {
    std::vector<uint8_t> planes;
    const auto put = [&](uint8_t code) {
      const uint16_t value = static_cast<uint16_t>(code * 4 + (code & 3));
      planes.push_back(static_cast<uint8_t>(value & 0xFF));
      planes.push_back(static_cast<uint8_t>(value >> 8));
    };
    for (int32_t i = 0; i < kWidth * kHeight; ++i) put(frame[i]);
    for (int32_t plane = 0; plane < 2; ++plane) {
      const size_t base = size_t(kWidth) * kHeight + size_t(plane) * chromaWidth * (kHeight / 2);
      // Each field keeps its own chroma rows.
      for (int32_t y = 0; y < kHeight; ++y) {
        const int32_t row = 2 * (y / 4) + y % 2;
        for (int32_t x = 0; x < chromaWidth; ++x) put(frame[base + size_t(row) * chromaWidth + x]);
      }
    }
    deep.push_back(std::move(planes));
  }
  WriteFile(folder / "deep.y4m", Y4mStream("YUV4MPEG2 W192 H128 F30000:1001 It C422p10", deep));
  WriteFfv1(folder / "deep.mkv", Raw(deep, AV_PIX_FMT_YUV422P10LE), {30000, 1001});

  const size_t frameBytes = deep.front().size();
  const FilmRun media = Cadenzo({(folder / "deep.mkv").string(), (folder / "a.y4m").string()}, folder / "a.y4m", frameBytes);
  const FilmRun y4m = Cadenzo({(folder / "deep.y4m").string(), (folder / "b.y4m").string()}, folder / "b.y4m", frameBytes);
  ASSERT_EQ(media.run.status, 0) << media.run.err;
  ASSERT_EQ(y4m.run.status, 0) << y4m.run.err;
  EXPECT_EQ(ReadFile(folder / "a.y4m"), ReadFile(folder / "b.y4m"));
  EXPECT_EQ(media.out.frames.size(), 24u);

  const CommandRun lossless = RunCadenzo({"--codec", "ffv1", (folder / "deep.y4m").string(), (folder / "c.mkv").string()});
  ASSERT_EQ(lossless.status, 0) << lossless.err;
  const RawVideo back = DecodeVideo(folder / "c.mkv");
  EXPECT_EQ(back.format, AV_PIX_FMT_YUV422P10LE);
  EXPECT_EQ(back.frames, y4m.out.frames);
}

}  // namespace
