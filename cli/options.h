// The command line of `cadenzo [options] INPUT OUTPUT`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class FieldOrderChoice { FROM_HEADER, TOP_FIRST, BOTTOM_FIRST };

struct CommandOptions {
  std::string input;   // a path, or "-" for standard input
  std::string output;  // a path, or "-" for standard output
  int32_t rate = 24;
  FieldOrderChoice fieldOrder = FieldOrderChoice::FROM_HEADER;
  bool invertStripe = false;
  std::optional<int32_t> threshold;  // unset: the filter's default
  std::optional<int32_t> range;
  bool stripeDoubling = false;
  bool dotDeinterlace = false;
  std::string statsPath;   // empty: none
  std::string reportPath;  // empty: none
  bool quiet = false;
};

enum class CommandAction { RUN, HELP, VERSION };

struct ParsedCommand {
  CommandAction action = CommandAction::RUN;
  CommandOptions options;
};

// The output rates the filter knows.
inline constexpr int32_t OUTPUT_RATES[] = {30, 24, 20, 15, 12, 10};
inline constexpr int32_t MAX_THRESHOLD = 32735;  // the threshold lane value stays within 16 bits
inline constexpr int32_t MAX_RANGE = 4096;

// Parses the arguments after the program name; throws a usage error.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();
