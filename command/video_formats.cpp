/*
 * Chooses the reader or writer for a path by scanning two constant tables, which the build fills
 * with Y4M alone or with Y4M and media. The same output table feeds the extension lists in the
 * usage errors, so what is accepted and what the messages offer stay in step. InputKindByName and
 * InputFormatFor must scan extensions alike: InputVideo gathers first bytes only when the former
 * says no, and the latter then needs them for its probes.
 */
#include "command/video_formats.h"

#include <sys/stat.h>

#include <array>
#include <vector>

#include "command/errors/command_error.h"
#include "command/files/file_extension.h"
#include "command/y4m/y4m_formats.h"

// The kinds built, in the order an input is tried: a stream that starts
// with YUV4MPEG2 is Y4M before any demuxer looks at it.
#if defined(CADENZO_MEDIA)
#include "command/cadence/content.h"
#include "command/media/media_formats.h"
#include "command/media/media_reader.h"
// A media file's flags give the order from the pictures the clip's start measures.
static_assert(ORDER_PICTURES == PREFLIGHT_FRAMES);
namespace {
// Y4M has to stay in front: InputFormatFor falls back to the first entry when nothing matches.
constexpr std::array<const InputFormat*, 2> kInputs = {&Y4M_INPUT, &MEDIA_INPUT};
// The order here is also the order in which the messages list the extensions.
constexpr std::array<const OutputFormat*, 2> kOutputs = {&Y4M_OUTPUT, &MEDIA_OUTPUT};
}  // namespace
std::string MediaFilesText() { return "Media files through " + MediaLibrariesText() + "; Y4M read and written directly"; }
#else
namespace {
constexpr std::array<const InputFormat*, 1> kInputs = {&Y4M_INPUT};
constexpr std::array<const OutputFormat*, 1> kOutputs = {&Y4M_OUTPUT};
}  // namespace
std::string MediaFilesText() { return "Y4M only: built without FFmpeg's libraries (no media files)"; }
#endif

namespace {

bool Lists(std::span<const std::string_view> extensions, const std::string& extension) {
  for (const std::string_view each : extensions) {
    if (each == extension) return true;
  }
  return false;
}

// ".y4m, .mkv and .mp4": the extensions of the output kinds that pass.
std::string ExtensionsText(bool (*passes)(const OutputFormat&)) {
  std::vector<std::string_view> all;
  for (const OutputFormat* kind : kOutputs) {
    if (passes(*kind)) all.insert(all.end(), kind->extensions.begin(), kind->extensions.end());
  }
  std::string text;
  for (size_t n = 0; n < all.size(); ++n) {
    // With three entries the second gets ", " before it and the third, where n + 1 is 3, gets "
    // and "; a single entry gets neither.
    if (n > 0) text += n + 1 == all.size() ? " and " : ", ";
    text += all[n];
  }
  return text;
}

}  // namespace

// The spans view arrays with static storage, so they stay valid for the whole run.
std::span<const InputFormat* const> InputFormats() { return kInputs; }
std::span<const OutputFormat* const> OutputFormats() { return kOutputs; }

bool InputKindByName(const std::string& path) {
  const std::string extension = ExtensionOf(path);
  if (path.empty() || extension.empty()) return false;
  for (const InputFormat* kind : kInputs) {
    if (Lists(kind->extensions, extension)) return true;
  }
  return false;
}

const InputFormat& InputFormatFor(const std::string& path, std::string_view firstBytes) {
  const std::string extension = path.empty() ? std::string() : ExtensionOf(path);
  if (!extension.empty()) {
    for (const InputFormat* kind : kInputs) {
      if (Lists(kind->extensions, extension)) return *kind;
    }
  }
  for (const InputFormat* kind : kInputs) {
    if (kind->probe(firstBytes)) return *kind;
  }
  // Reached for an unknown or missing extension with bytes no probe knows, even for no bytes at
  // all, so the caller always has a kind to open.
  return *kInputs.front();
}

const OutputFormat* OutputFormatFor(const std::string& path) {
  const std::string extension = path == "-" ? std::string() : ExtensionOf(path);
  if (extension.empty()) return &Y4M_OUTPUT;
  for (const OutputFormat* kind : kOutputs) {
    if (Lists(kind->extensions, extension)) return kind;
  }
  return nullptr;
}

bool EncodedOutput(const std::string& path) {
  const OutputFormat* kind = OutputFormatFor(path);
  return kind != nullptr && kind->encoded;
}

void CheckOutputKind(const std::string& path, const std::string& encodingOption, const std::string& codec) {
  // This null case is dealt with first because the later checks read through `kind`. OutputVideo
  // counts on the throw too: it calls this function when it found no kind, and uses the pointer
  // afterwards.
  const OutputFormat* kind = OutputFormatFor(path);
  const auto any = [](const OutputFormat&) { return true; };
  const auto encoded = [](const OutputFormat& each) { return each.encoded; };
  const std::string written = ExtensionsText(any) + " files";
  if (kind == nullptr) {
    throw UsageError("OUTPUT '" + path + "': " +
                     (MEDIA_FILES ? "cadenzo writes " + written
                                  : "this cadenzo was built without FFmpeg's libraries and writes " + written + " only") +
                     " (- for Y4M on standard output)");
  }
  // A name without an extension is Y4M where it is a device (/dev/null, a
  // pipe); a file so named would get video of a kind nobody asked for.
  struct stat info {};
  // A failed stat counts as a file still to be created. So "out" is refused whether it is missing
  // or a regular file, while /dev/null, a character device, passes.
  if (path != "-" && ExtensionOf(path).empty() && (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))) {
    throw UsageError("OUTPUT '" + path + "' has no extension: cadenzo writes " + written +
                     " (- for Y4M on standard output)");
  }
  if (!encodingOption.empty() && !kind->encoded) {
    throw UsageError(encodingOption + " is for " +
                     (MEDIA_FILES ? ExtensionsText(encoded) + " output"
                                  : "media output (this cadenzo was built without FFmpeg's libraries)"));
  }
  // Asked last, once the kind is settled; a kind with nothing to check leaves the pointer null.
  if (kind->refusal != nullptr) {
    const std::string refusal = kind->refusal(path, codec);
    if (!refusal.empty()) throw UsageError(refusal);
  }
}
