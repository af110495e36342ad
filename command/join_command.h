// `cadenzo join OUTPUT PART...`: the outputs of segments, joined in order
// into one stream with one header.
#pragma once

#include <string>
#include <vector>

// `args` are the words after "join". Throws a CommandError.
void RunJoinCommand(const std::vector<std::string>& args);
