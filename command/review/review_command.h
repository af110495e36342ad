// `cadenzo review [options] INPUT`: the run's analysis of INPUT shown on a
// page in the browser, with its problems, every frame, and corrections
// saved to the overrides file.
#pragma once

#include <string>
#include <vector>

// The arguments after "review"; returns the exit status. Throws a
// CommandError.
int RunReviewCommand(const std::vector<std::string>& args);

// The text of `cadenzo review --help`.
std::string ReviewUsageText();
