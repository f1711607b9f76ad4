#pragma once
/// The command line of quilo-convert: `quilo-convert [options] FAXFILE...`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output_names.h"

namespace quilo {

struct CliOptions {
  std::vector<std::string> inputs;
  std::string output;                 // -o, "" when not given
  std::optional<OutputFormat> format; // --format, when given
  bool partial = false;
  bool raw_aspect = false;
  bool info = false;
  bool json = false;
  bool force = false;
  bool help = false;
  bool version = false;
};

struct CliParse {
  bool ok = false;
  CliOptions options;
  std::string error;  // a usage error, when !ok
};

/// Parses the arguments after the program name. Accepts "-o NAME", "-oNAME", "--output NAME",
/// "--output=NAME", "--format X", "--format=X", "--" before names that begin with "-".
[[nodiscard]] CliParse parse_command_line(const std::vector<std::string_view>& args);

/// The --help text.
[[nodiscard]] std::string usage_text();

}  // namespace quilo
