/*
 * Looks for the dot only after the last slash, so "clips.v2/film" has no extension, and matches
 * the lowercased result exactly.
 */
#include "command/files/file_extension.h"

#include <cctype>

std::string ExtensionOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot));
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which non-ASCII bytes can have.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

bool HasExtension(std::string_view path, std::initializer_list<std::string_view> extensions) {
  const std::string extension = ExtensionOf(path);
  if (extension.empty()) return false;
  for (const std::string_view each : extensions) {
    if (extension == each) return true;
  }
  return false;
}
