// The kinds of video file this cadenzo reads and writes: Y4M always, media
// files where it was built with FFmpeg's libraries (without them their
// kinds are not in the list at all). An input is the first kind that
// claims its extension, else the first whose probe knows its first bytes;
// an OUTPUT is the kind its extension names.
#pragma once

#include <span>
#include <string>

#include "command/video/video_format.h"

// Whether the command reads and writes media files.
#if defined(CADENZO_MEDIA)
inline constexpr bool MEDIA_FILES = true;
#else
inline constexpr bool MEDIA_FILES = false;
#endif

std::span<const InputFormat* const> InputFormats();
std::span<const OutputFormat* const> OutputFormats();

// The kind an input is, by `path` (empty for standard input) and its first
// bytes; where none knows it, the first kind's reader says what it is not.
const InputFormat& InputFormatFor(const std::string& path, std::string_view firstBytes);
// Whether an input of this name is taken by its extension, before its
// bytes are looked at.
bool InputKindByName(const std::string& path);

// The kind that writes OUTPUT, by its extension: "-" and a name without one
// (a device such as /dev/null) are Y4M. nullptr for an extension no kind
// writes.
const OutputFormat* OutputFormatFor(const std::string& path);
// Whether OUTPUT is of a kind whose frames are encoded.
bool EncodedOutput(const std::string& path);
// Throws a usage error for an OUTPUT no kind writes (a file named without
// an extension among them), for an encoding option (`encodingOption`, empty
// for none) given for one not encoded, or for a `codec` its kind cannot
// write.
void CheckOutputKind(const std::string& path, const std::string& encodingOption, const std::string& codec);

// The --version text's second line: which files the command reads and writes.
std::string MediaFilesText();
