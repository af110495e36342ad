#include "command/join_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "command/errors/command_error.h"
#include "command/output_file.h"
#include "command/y4m/y4m_reader.h"
#include "command/y4m/y4m_writer.h"

namespace {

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
  // Every part is opened and its header checked before the output is made.
  std::vector<std::unique_ptr<Part>> parts;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& path = args[i];
    if (path == outputPath) throw UsageError("join: the output " + path + " is also a part");
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      throw IoError("cannot read " + path + ": it is a directory");
    }
    auto part = std::make_unique<Part>();
    part->stream = path == "-" ? nullptr : std::fopen(path.c_str(), "rb");
    if (path == "-") throw UsageError("join: a PART is a file, not -");
    if (part->stream == nullptr) throw IoError("cannot read " + path + ": " + std::strerror(errno));
    part->reader = std::make_unique<Y4mReader>(part->stream, path);
    if (!parts.empty() && part->reader->HeaderLine() != parts.front()->reader->HeaderLine()) {
      throw IoError(path + ": its header (" + part->reader->HeaderLine() + ") differs from " + args[1] + "'s (" +
                    parts.front()->reader->HeaderLine() + ")");
    }
    parts.push_back(std::move(part));
  }
  OutputFile output(outputPath);
  Y4mWriter writer(output.Stream(), output.Name());
  writer.WriteHeader(parts.front()->reader->HeaderLine() + "\n");
  std::vector<uint8_t> frame(parts.front()->reader->Layout().frameBytes);
  for (const auto& part : parts) {
    while (part->reader->ReadFrame(frame)) writer.WriteFrame(frame);
  }
  output.Commit();
}
