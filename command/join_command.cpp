/*
 * Checks a list of Y4M parts and copies their frames, in argument order, into one output under the
 * first part's header. The work has two passes: the first opens every part and compares its
 * header, the second writes. A bad part therefore throws before OutputFile is constructed. All
 * parts stay open together until the command returns.
 */
#include "command/join_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <memory>

#include "command/errors/command_error.h"
#include "command/output_file.h"
#include "command/video_formats.h"
#include "command/y4m/y4m_formats.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"

namespace {

// Held through unique_ptr, since the declared destructor and the reader member leave a Part
// neither movable nor copyable, which a growing vector would need.
struct Part {
  std::FILE* stream = nullptr;
  std::unique_ptr<Y4mReader> reader;
  ~Part() {
    if (stream != nullptr) std::fclose(stream);
  }
};

}  // namespace

void RunJoinCommand(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    throw UsageError(args.empty() ? "join: missing OUTPUT and PART (cadenzo join OUTPUT PART...)"
                                  : "join: missing PART (cadenzo join OUTPUT PART...)");
  }
  const std::string& outputPath = args[0];
  // Segments are put together as Y4M; media segments would need their
  // streams copied packet by packet, which join does not do.
  if (EncodedOutput(outputPath)) {
    throw UsageError("join: OUTPUT '" + outputPath + "' is a media file; join puts Y4M segments together into a "
                     ".y4m file (or - for standard output)");
  }
  // Every part is opened and its header checked before the output is made.
  std::vector<std::unique_ptr<Part>> parts;
  // Starts at 1 because args[0] is the output.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& path = args[i];
    // Compares the paths as text, before the part is opened.
    if (path == outputPath) throw UsageError("join: the output " + path + " is also a part");
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw IoError("cannot read " + path + ": it is a directory");
    }
    auto part = std::make_unique<Part>();
    part->stream = path == "-" ? nullptr : std::fopen(path.c_str(), "rb");
    if (path == "-") throw UsageError("join: a PART is a file, not -");
    if (part->stream == nullptr) throw IoError("cannot read " + path + ": " + std::strerror(errno));
    std::string first(PROBE_BYTES, '\0');
    // pread leaves the stream's position at 0, so the Y4mReader still finds the header. A failed
    // read counts as no bytes, and an empty result skips the probe and is left to the reader.
    first.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(fileno(part->stream), first.data(), first.size(), 0))));
    if (!first.empty() && !Y4M_INPUT.probe(first)) {
      throw UsageError("join: " + path + " is not a Y4M segment; join puts together the .y4m segments of one run "
                       "(cadenzo --seek N --frames M INPUT part.y4m)");
    }
    part->reader = std::make_unique<Y4mReader>(part->stream, path);
    // The header lines must match as text, because a single header has to describe every frame of
    // the output.
    if (!parts.empty() && part->reader->HeaderLine() != parts.front()->reader->HeaderLine()) {
      throw IoError(path + ": its header (" + part->reader->HeaderLine() + ") differs from " + args[1] + "'s (" +
                    parts.front()->reader->HeaderLine() + ")");
    }
    parts.push_back(std::move(part));
  }
  OutputFile output(outputPath);
  Y4mWriter writer(output.Stream(), output.Name());
  writer.WriteHeader(parts.front()->reader->HeaderLine() + "\n");
  // One buffer serves all parts: equal headers mean equal frame sizes.
  std::vector<uint8_t> frame(parts.front()->reader->Layout().frameBytes);
  for (const auto& part : parts) {
    while (part->reader->ReadFrame(frame)) writer.WriteFrame(frame);
  }
  // Reached only when every frame was read and written without an exception.
  output.Commit();
}
