// quilo-convert: turns received fax files into TIFF Class F, PDF or PNG files.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "cli_options.h"
#include "convert.h"
#include "info_text.h"

namespace {

// At least one file failed, or standard output could not be written; the other files are still
// processed.
constexpr int kExitFailed = 1;
// The command line cannot be carried out; this is returned before a fax file is opened.
constexpr int kExitUsage = 2;

// stat follows symbolic links, so a link to a directory counts as one. A path that does not exist
// gives false.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void print_warnings(const std::string& name, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "quilo-convert: %s: warning: %s\n", name.c_str(), warning.c_str());
  }
}

void print_failure(const std::string& name, const std::string& error) {
  std::fprintf(stderr, "quilo-convert: %s: %s\n", name.c_str(), error.c_str());
}

// Reports each input in turn and goes on after a failure. With JSON, a failed file has its object
// in the array and its message on standard error as well, so the array keeps one entry for each
// input.
int run_info(const quilo::CliOptions& options) {
  int exit_code = 0;
  if (options.json) {
    std::fputs("[", stdout);
  }
  bool first = true;
  for (const std::string& input : options.inputs) {
    const quilo::FaxInfo info = quilo::inspect_fax(input);
    if (options.json) {
      // The comma is printed ahead of the second and later objects, so two inputs give "[",
      // "{...},", "{...}" and "]" on separate lines.
      std::printf("%s\n  %s", first ? "" : ",", quilo::info_json(input, info).c_str());
    } else if (info.status.ok) {
      std::fputs(quilo::info_text(input, info).c_str(), stdout);
    }
    first = false;
    if (!info.status.ok) {
      print_failure(input, info.status.error);
      exit_code = kExitFailed;
    } else if (!options.json) {
      // In JSON mode the warnings are already inside the object, so they are not printed again.
      print_warnings(input, info.warnings);
    }
  }
  if (options.json) {
    std::fputs("\n]\n", stdout);
  }
  return exit_code;
}

int run_convert(const quilo::CliOptions& options) {
  // A trailing slash marks a directory even if none exists yet; without the slash, the path must
  // already be one.
  const bool output_is_directory =
      !options.output.empty() && (options.output.back() == '/' || is_directory(options.output));
  // With a single output name, each input would get the same target.
  if (!options.output.empty() && !output_is_directory && options.inputs.size() > 1) {
    std::fprintf(stderr,
                 "quilo-convert: -o %s names one file but %zu fax files are given; give a "
                 "directory\n",
                 options.output.c_str(), options.inputs.size());
    return kExitUsage;
  }
  // An explicit format wins, then the ending of the output name. With no -o, or with a directory,
  // there is no name to judge by and PDF stays.
  quilo::OutputFormat format = quilo::OutputFormat::pdf;
  if (options.format) {
    format = *options.format;
  } else if (!options.output.empty() && !output_is_directory) {
    const auto from_name = quilo::format_from_name(options.output);
    if (!from_name) {
      std::fprintf(stderr,
                   "quilo-convert: cannot tell the format from the name %s; use --format\n",
                   options.output.c_str());
      return kExitUsage;
    }
    format = *from_name;
  }
  int exit_code = 0;
  for (const std::string& input : options.inputs) {
    quilo::ConvertRequest request;
    request.input = input;
    request.format = format;
    request.target = quilo::output_target(input, options.output, output_is_directory, format);
    request.partial = options.partial;
    request.raw_aspect = options.raw_aspect;
    request.force = options.force;
    const quilo::ConvertResult result = quilo::convert_fax(request);
    // Printed before the status is looked at, so a failed conversion still shows the warnings that
    // led up to it.
    print_warnings(input, result.warnings);
    if (!result.status.ok) {
      print_failure(input, result.status.error);
      exit_code = kExitFailed;
      continue;
    }
    for (const std::string& output : result.outputs) {
      // Each output has its own line, but the page count is that of the whole conversion, not of
      // the one output.
      std::printf("%s: %zu page%s -> %s\n", input.c_str(), result.pages.size(),
                  result.pages.size() == 1 ? "" : "s", output.c_str());
    }
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // argc may be 0, and then there is no program name to skip and the list is empty.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const quilo::CliParse parse = quilo::parse_command_line(args);
  if (!parse.ok) {
    std::fprintf(stderr, "quilo-convert: %s\nTry 'quilo-convert --help'.\n", parse.error.c_str());
    return kExitUsage;
  }
  const quilo::CliOptions& options = parse.options;
  if (options.help) {
    std::fputs(quilo::usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("quilo-convert %s\n", QUILO_VERSION);
    return 0;
  }
  // --json alone is enough to ask for the report; it needs no --info beside it.
  const int exit_code = options.info || options.json ? run_info(options) : run_convert(options);
  // Output is buffered, so a full disk may show only at the flush, while ferror catches an earlier
  // failed write. Either one replaces the exit code, so that a cut report does not pass for
  // success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("quilo-convert: standard output");
    return kExitFailed;
  }
  return exit_code;
}
