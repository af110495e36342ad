#pragma once

#include <string>
#include <vector>

// `cadenzo demo [DIR]`: generates a film clip with texture and motion,
// telecines it top field first, filters it at 24 frames per second with the
// command's own run, writes the clips, the statistics and the picture into
// DIR (a new folder by default), and says how much of the film came back bit
// for bit. Returns the exit status; throws a CommandError.
int RunDemo(const std::vector<std::string>& args);
