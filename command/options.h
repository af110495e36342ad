// The command line of `cadenzo [options] INPUT OUTPUT`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/pipeline/filter_stream.h"

enum class FieldOrderChoice { FROM_HEADER, TOP_FIRST, BOTTOM_FIRST };

struct CommandOptions {
  std::string input;   // a path, or "-" for standard input
  std::string output;  // a path, or "-" for standard output
  FieldOrderChoice fieldOrder = FieldOrderChoice::FROM_HEADER;
  FilterSettings filter;  // its field order is decided once the header is read
  std::string statsPath;   // empty: none
  std::string reportPath;  // empty: none
  bool quiet = false;
  bool salvage = false;  // a frame cut short ends the input with a warning
};

enum class CommandAction { RUN, HELP, VERSION };

struct ParsedCommand {
  CommandAction action = CommandAction::RUN;
  CommandOptions options;
};


// Parses the arguments after the program name; throws a usage error.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();
