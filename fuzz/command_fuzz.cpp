// The whole command on small fuzzed streams, in process: the first three
// bytes choose the command line (rate, field order, stripe inversion, both
// check boxes, threshold, range, statistics and picture, file or pipe), the
// rest is the input stream. The command line goes through the command's own
// parser and the run through RunFilterCommand, as `cadenzo` does; OUTPUT, the
// statistics and the picture are links to /dev/null, which the command
// writes in place.
//
// A CommandError ends an input as the command would; any other exception
// (the frame store's logic errors among them), a crash or a sanitizer report
// is a finding. So is a run at 30 frames per second that does not write
// every frame, or one at a lower rate that writes more frames than it reads.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command/errors/command_error.h"
#include "command/filter_command.h"
#include "command/options.h"
#include "command/y4m/y4m_format.h"
#include "fuzz/stream_input.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kOptionBytes = 3;
// Tiny frames only: the filter treats every size alike, and a small frame
// leaves time for many frames and many inputs.
constexpr int64_t kMostPixels = 64 * 64;

constexpr int32_t kThresholds[] = {-1, 0, 1, 16, 64, 200, 4000, THRESHOLD_MAX};  // -1: the default
// 20 is refused on frames under 41 pixels a side and narrowed by the filter
// on frames under 72.
constexpr int32_t kRanges[] = {-1, 0, 3, 20};

// Links to /dev/null with the names the options want, made once.
const fs::path& NullFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "cadenzo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    for (const char* name : {"out.y4m", "stats.csv", "stats.json", "cadence.svg"}) {
      fs::create_symlink("/dev/null", fs::path(pattern) / name);
    }
    return fs::path(pattern);
  }();
  return folder;
}

// False when the stream's header gives frames too large to fuzz with.
bool SmallFrames(std::string_view stream) {
  const size_t end = stream.find('\n');
  if (end == std::string_view::npos || end > MAX_Y4M_LINE) return true;
  try {
    const Y4mHeader header = ParseY4mHeader(stream.substr(0, end));
    return int64_t{header.width} * header.height <= kMostPixels;
  } catch (const CommandError&) {
    return true;
  }
}

std::vector<std::string> CommandLine(const uint8_t* choice, const std::string& input) {
  const fs::path& folder = NullFolder();
  std::vector<std::string> args = {"--rate", std::to_string(OUTPUT_RATES[(choice[0] & 7) % 6])};
  switch ((choice[0] >> 3) & 3) {
    case 1: args.insert(args.end(), {"--field-order", "tff"}); break;
    case 2: args.insert(args.end(), {"--field-order", "bff"}); break;
    default: break;  // from the header
  }
  if (choice[0] & 0x20) args.push_back("--invert-stripe");
  if (choice[0] & 0x40) args.push_back("--stripe-doubling");
  if (choice[0] & 0x80) args.push_back("--dot-deinterlace");
  if (const int32_t threshold = kThresholds[choice[1] & 7]; threshold >= 0) {
    args.insert(args.end(), {"--threshold", std::to_string(threshold)});
  }
  if (const int32_t range = kRanges[(choice[1] >> 3) & 3]; range >= 0) {
    args.insert(args.end(), {"--range", std::to_string(range)});
  }
  if (choice[1] & 0x20) args.insert(args.end(), {"--stats", (folder / "stats.csv").string()});
  if (choice[1] & 0x40) args.insert(args.end(), {"--stats", (folder / "stats.json").string()});
  if (choice[1] & 0x80) args.insert(args.end(), {"--report", (folder / "cadence.svg").string()});
  if (choice[2] & 1) args.push_back("--quiet");
  args.insert(args.end(), {input, (folder / "out.y4m").string()});
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kOptionBytes) return -1;
  const uint8_t* choice = data;
  const std::string_view stream(reinterpret_cast<const char*>(data) + kOptionBytes, size - kOptionBytes);
  if (!SmallFrames(stream)) return -1;
  static std::FILE* messages = std::fopen("/dev/null", "w");
  if (messages == nullptr) std::abort();

  const bool asPipe = (choice[2] & 2) != 0;
  const int fd = StreamInput(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), asPipe);
  if (fd < 0) std::abort();
  // The input is named .y4m, so that every stream goes to the Y4M reader
  // (not to FFmpeg's demuxers, which are not this target's).
  const fs::path input = NullFolder() / "in.y4m";
  std::error_code error;
  fs::remove(input, error);
  fs::create_symlink(PathOf(fd), input);
  const ParsedCommand parsed = ParseCommandLine(CommandLine(choice, input.string()));
  if (parsed.action != CommandAction::RUN) std::abort();
  try {
    const RunSummary summary = RunFilterCommand(parsed.options, messages, (choice[2] & 4) != 0);
    if (parsed.options.filter.rate == 30 ? summary.framesOut != summary.framesIn : summary.framesOut > summary.framesIn) {
      std::abort();
    }
  } catch (const CommandError&) {
  }
  close(fd);
  return 0;
}
