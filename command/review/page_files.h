// The page's own files, built into the binary from page/ beside this folder.
#pragma once

#include <string_view>

extern const std::string_view PAGE_HTML;
extern const std::string_view PAGE_JS;
extern const std::string_view PAGE_CSS;
