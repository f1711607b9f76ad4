/*
 * Turns the argument list into a CliOptions in one pass from left to right, stopping at the first
 * usage error. Options that take a value go through take_value, which can move the loop's index
 * past the argument it consumed. The result counts as ok only when the pass reaches its end and
 * there is an input, unless help or version was asked for.
 */
#include "cli_options.h"

namespace quilo {

namespace {

// For "--name VALUE" and "--name=VALUE": true when `arg` is this option; `value` gets its value.
bool take_value(const std::vector<std::string_view>& args, std::size_t& i, std::string_view name,
                std::optional<std::string>& value, std::string& error) {
  const std::string_view arg = args[i];
  if (arg == name) {
    // Returns true with value left empty: the option was recognised, but the caller must see the
    // missing value and stop with this error.
    if (i + 1 == args.size()) {
      error = std::string(name) + " needs a value";
      return true;
    }
    // Moves the caller's index, so that the loop does not take the value for an input. The value
    // is taken as it stands, even when it begins with "-".
    value = std::string(args[++i]);
    return true;
  }
  // The length test keeps arg[name.size()] within the text, and the "=" test keeps longer words
  // such as "--formats" from matching.
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

}  // namespace

CliParse parse_command_line(const std::vector<std::string_view>& args) {
  CliParse parse;
  CliOptions& o = parse.options;
  bool names_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string> value;
    // An empty argument and a lone "-" are taken as file names. The empty test must come before
    // arg[0].
    if (names_only || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.emplace_back(arg);
    } else if (arg == "--") {
      names_only = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "-V" || arg == "--version") {
      o.version = true;
    } else if (arg == "--partial") {
      o.partial = true;
    } else if (arg == "--raw-aspect") {
      o.raw_aspect = true;
    } else if (arg == "--info") {
      o.info = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--force") {
      o.force = true;
    } else if (take_value(args, i, "--format", value, parse.error)) {
      if (!value) {
        // take_value has already set the error, and ok is still false.
        return parse;
      }
      o.format = parse_format(*value);
      if (!o.format) {
        parse.error = "unknown format '" + *value + "' (tiff, pdf or png)";
        return parse;
      }
    } else if (take_value(args, i, "--output", value, parse.error) ||
               take_value(args, i, "-o", value, parse.error)) {
      if (!value) {
        return parse;
      }
      // An empty output means "not given" in CliOptions, so "--output=" has to be refused here
      // instead of being silently ignored.
      if (value->empty()) {
        parse.error = "-o needs a name";
        return parse;
      }
      o.output = *value;
    } else if (arg.size() > 2 && arg.substr(0, 2) == "-o") {
      // Reached only after take_value has declined "-o" and "-o=NAME", so "-o=a.pdf" gives a.pdf
      // and "-oa.pdf" gives the same.
      o.output = std::string(arg.substr(2));
    } else {
      parse.error = "unknown option '" + std::string(arg) + "'";
      return parse;
    }
  }
  // Checked after the loop, because help or version may come after other options and needs no
  // input file.
  if (!o.help && !o.version && o.inputs.empty()) {
    parse.error = "no fax file given";
    return parse;
  }
  parse.ok = true;
  return parse;
}

std::string usage_text() {
  return "Usage: quilo-convert [options] FAXFILE...\n"
         "Converts fax files received by quilo or quilo2 to TIFF, PDF or PNG.\n"
         "\n"
         "Options:\n"
         "  -o, --output NAME   output file, or an existing directory for the outputs\n"
         "                      (without -o each output goes next to its fax file,\n"
         "                      named after it: 93Jan05.000.pdf, 93Jan05.000-1.png, ...)\n"
         "      --format FMT    tiff (multi-page TIFF Class F), pdf (one page per fax\n"
         "                      page, true size) or png (one file per page, NAME-1.png,\n"
         "                      NAME-2.png, ...); default: from the -o name's extension,\n"
         "                      otherwise pdf\n"
         "      --partial       also convert the bytes after the last complete page\n"
         "                      (a call that ended in the middle of a page)\n"
         "      --raw-aspect    PNG: keep normal-resolution pages at 98 rows per inch\n"
         "                      instead of doubling each row for square pixels\n"
         "      --info          describe the fax files (header, pages, rows, bad rows)\n"
         "                      instead of converting them\n"
         "      --json          the --info description as JSON\n"
         "      --force         overwrite existing output files\n"
         "  -h, --help          show this help and exit\n"
         "  -V, --version       show the version and exit\n"
         "\n"
         "Exit status: 0 when every file was converted, 1 when any file failed (the\n"
         "others are still converted), 2 for a usage error.\n";
}

}  // namespace quilo
