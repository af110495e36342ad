#pragma once

#include <string>
#include <vector>

// `cadenzo demo [DIR]`: generates a film clip, telecines it, filters it and
// says how much of the film came back. Returns the exit status.
int RunDemo(const std::vector<std::string>& args);
