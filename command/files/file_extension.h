// A path's extension, the one way the command tells its files apart by name:
// video files in and out, statistics, overrides and the cadence picture.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The file name's extension from its last dot, lowercased (".mkv"); empty
// where the name has none. A name's leading dot is no extension: ".mkv" and
// "dir/.y4m" have none.
std::string ExtensionOf(std::string_view path);

// Whether the path's extension is one of `extensions` (lowercase, each with
// its dot).
bool HasExtension(std::string_view path, std::initializer_list<std::string_view> extensions);
