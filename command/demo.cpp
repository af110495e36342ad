/*
 * Makes a round trip that checks itself: a generated film is telecined and written as Y4M,
 * RunFilterCommand turns that file into a second one, and the second is read back and compared
 * with the film's frames. Both sides of the comparison are bytes in the same 8-bit layout, so they
 * can be matched exactly. The steps hand over through files on disk, so a clip has to be finished
 * before the next step opens it. Unless a step throws, the comparison alone decides the exit
 * status.
 */
#include "command/demo.h"

#include <cstdio>
#include <filesystem>

#include "command/errors/command_error.h"
#include "clips/film_clip.h"
#include "clips/film_frames.h"
#include "command/filter_command.h"
#include "command/convert/frame_convert.h"
#include "command/output_file.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"

namespace fs = std::filesystem;

namespace {

// The size has to agree with W and H in kHeader: the film is generated from these, while the
// converter takes its layout from the header.
constexpr int32_t kWidth = 720, kHeight = 480, kFilmFrames = 32;
// Kept without a newline because ParseY4mHeader gets the bare line; WriteClip adds the newline for
// the file.
constexpr char kHeader[] = "YUV4MPEG2 W720 H480 F30000:1001 It A10:11 C420mpeg2";

fs::path DemoFolder(const std::vector<std::string>& args) {
  std::error_code error;
  if (!args.empty()) {
    const fs::path folder = args[0];
    fs::create_directories(folder, error);
    if (error) throw IoError("cannot make the folder " + folder.string() + ": " + error.message());
    return folder;
  }
  for (int n = 1;; ++n) {
    const fs::path folder = n == 1 ? "cadenzo-demo" : "cadenzo-demo-" + std::to_string(n);
    // False without an error means the folder already exists, so the next number is tried: with
    // cadenzo-demo present, the second pass makes cadenzo-demo-2.
    if (fs::create_directory(folder, error)) return folder;
    if (error) throw IoError("cannot make the folder " + folder.string() + ": " + error.message());
  }
}

std::vector<uint8_t> FrameBytes(const FrameConverter& converter, const Picture& picture) {
  std::vector<uint8_t> bytes(converter.Layout().frameBytes);
  converter.FromPicture(picture, bytes);
  return bytes;
}

// The demo's files in its folder.
struct DemoFiles {
  fs::path telecined, film, stats, report;
};

void WriteClip(const fs::path& path, const std::vector<TelecinedFrame>& video, const FrameConverter& converter) {
  OutputFile file(path.string());
  Y4mWriter writer(file.Stream(), file.Name());
  writer.WriteHeader(std::string(kHeader) + "\n");
  for (const TelecinedFrame& frame : video) writer.WriteFrame(FrameBytes(converter, frame.picture));
  // Reached only once the header and all frames are written; an exception before it leaves the
  // file uncommitted.
  file.Commit();
}

// The film frame each output frame is, bit for bit (FindFilmFrame).
std::vector<int32_t> FilmFramesIn(const fs::path& path, const std::vector<Picture>& film,
                                  const FrameConverter& converter) {
  std::vector<std::vector<uint8_t>> filmBytes;
  // The film goes through the converter that wrote the telecined clip, since the search compares
  // file bytes, not Picture samples.
  for (const Picture& picture : film) filmBytes.push_back(FrameBytes(converter, picture));
  std::vector<int32_t> found;
  std::FILE* in = std::fopen(path.string().c_str(), "rb");
  if (in == nullptr) throw IoError("cannot read " + path.string());
  Y4mReader reader(in, path.string());
  std::vector<uint8_t> bytes(reader.Layout().frameBytes);
  while (reader.ReadFrame(bytes)) found.push_back(FindFilmFrame(filmBytes, bytes));
  std::fclose(in);
  return found;
}

void SayDemo(const DemoFiles& files, const RunSummary& summary, const FilmBack& back, size_t expected) {
  std::printf("cadenzo demo: a %dx%d film of %d frames with texture and motion, telecined 3:2, top field first\n",
              kWidth, kHeight, kFilmFrames);
  std::printf("  frames in    %lld at 30000/1001 fps  %s\n", static_cast<long long>(summary.framesIn),
              files.telecined.string().c_str());
  std::printf("  frames out   %lld at %lld/%lld fps  %s\n", static_cast<long long>(summary.framesOut),
              static_cast<long long>(summary.outputRate.num), static_cast<long long>(summary.outputRate.den),
              files.film.string().c_str());
  if (summary.phase) {
    std::printf("  phase        %d in %d of %d groups: the frame at position %d of every five is the redundant one\n",
                *summary.phase, summary.groupsWithPhase, summary.groupsMeasured, *summary.phase);
  }
  std::printf("  film         %zu of %zu film frames recovered bit for bit", back.recovered, expected);
  if (back.others > 0) std::printf(", %zu other frames", back.others);
  // The input's playing time: 40 frames would last 40 * 1001 / 30000 = 1.335 s, so a run of 0.1 s
  // would count as 13.3x real time.
  const double videoSeconds = static_cast<double>(summary.framesIn) * 1001.0 / 30000.0;
  std::printf("\n  speed        %.0f frames out per second, %.1fx real time (%.3f s, reading and writing included)\n",
              summary.seconds > 0 ? static_cast<double>(summary.framesOut) / summary.seconds : 0.0,
              summary.seconds > 0 ? videoSeconds / summary.seconds : 0.0, summary.seconds);
  std::printf("  statistics   %s\n  picture      %s\n", files.stats.string().c_str(), files.report.string().c_str());
}

}  // namespace

int RunDemo(const std::vector<std::string>& args) {
  if (args.size() > 1 || (!args.empty() && args[0].starts_with("-"))) {
    throw UsageError("usage: cadenzo demo [DIR]");
  }
  const fs::path folder = DemoFolder(args);
  // Filled by position, so the paths must stay in the order of DemoFiles' fields.
  const DemoFiles files{folder / "telecined.y4m", folder / "film.y4m", folder / "stats.csv", folder / "cadence.svg"};

  // The film, and 3:2 pulldown of it, top field first, as 8-bit 4:2:0.
  const std::vector<Picture> film = GenerateFilm(kWidth, kHeight, kFilmFrames);
  const std::vector<TelecinedFrame> video = Telecine(film, kWidth, kHeight, true, 0);
  const FrameConverter converter(ParseY4mHeader(kHeader));
  WriteClip(files.telecined, video, converter);

  CommandOptions options;
  options.input = files.telecined.string();
  options.output = files.film.string();
  options.filter.rate = 24;
  options.statsPath = files.stats.string();
  options.reportPath = files.report.string();
  // Together with the false passed below, this drops the run's notes and summary line; SayDemo
  // prints from the returned summary instead.
  options.quiet = true;
  const RunSummary summary = RunFilterCommand(options, stderr, false);

  // Which film frames came back, bit for bit.
  const std::vector<int32_t> expected = WholeFilmFrames(video);
  const FilmBack back = CountFilmBack(expected, FilmFramesIn(files.film, film, converter));
  SayDemo(files, summary, back, expected.size());
  // Both conditions are needed: 31 of 32 frames recovered gives 1, and so does a full recovery
  // with one other frame in the output.
  return back.recovered == expected.size() && back.others == 0 ? 0 : 1;
}
