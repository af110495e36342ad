#include <cstdio>
#include <string>
#include <vector>

#include "cli/demo.h"

// Runs the demo with the arguments after its name; anything else prints usage and returns 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "demo") return RunDemo({args.begin() + 1, args.end()});
  std::fprintf(stderr, "usage: cadenzo demo\n");
  return 2;
}
