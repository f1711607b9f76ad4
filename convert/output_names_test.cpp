/*
 * Checks the naming functions and the command line parser, mostly through tables of inputs and
 * expected results. Nothing here touches the disk: whether -o names a directory is passed in as a
 * flag, and the paths are only compared as strings.
 */
#include "output_names.h"

#include <gtest/gtest.h>

#include "cli_options.h"

namespace quilo {
namespace {

// The PNG rows expect a stem, not a finished file name. A directory gives the same result with or
// without its final slash, and "fax.PNG" and "fax" lead to the same stem.
TEST(OutputNames, TargetsForEachWayOfNamingTheOutput) {
  const struct {
    std::string input, output;
    bool is_dir;
    OutputFormat format;
    std::string target;
  } cases[] = {
      {"/var/fax/93Jan05.000", "", false, OutputFormat::pdf, "/var/fax/93Jan05.000.pdf"},
      {"93Jan05.000", "", false, OutputFormat::tiff, "93Jan05.000.tif"},
      {"/var/fax/93Jan05.000", "", false, OutputFormat::png, "/var/fax/93Jan05.000"},
      {"/var/fax/93Jan05.000", "/tmp/out", true, OutputFormat::pdf, "/tmp/out/93Jan05.000.pdf"},
      {"/var/fax/93Jan05.000", "/tmp/out/", true, OutputFormat::png, "/tmp/out/93Jan05.000"},
      {"/var/fax/93Jan05.000", "fax.PNG", false, OutputFormat::png, "fax"},
      {"/var/fax/93Jan05.000", "fax", false, OutputFormat::png, "fax"},
      {"/var/fax/93Jan05.000", "a/b.tiff", false, OutputFormat::tiff, "a/b.tiff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(output_target(c.input, c.output, c.is_dir, c.format), c.target)
        << c.input << " -o " << c.output;
  }
}

TEST(OutputNames, PngPageNumbersArePaddedToThePageCount) {
  // The width comes from the total: one digit for 2 pages, two for 12, three for 100.
  EXPECT_EQ(png_page_path("fax", 1, 2), "fax-1.png");
  EXPECT_EQ(png_page_path("fax", 3, 12), "fax-03.png");
  EXPECT_EQ(png_page_path("d/fax", 100, 100), "d/fax-100.png");
}

TEST(OutputNames, FormatFromTheExtension) {
  EXPECT_EQ(format_from_name("x.tif"), OutputFormat::tiff);
  EXPECT_EQ(format_from_name("x.TIFF"), OutputFormat::tiff);
  // The directory part is cut off first, so the dot in "dir.pdf" plays no part.
  EXPECT_EQ(format_from_name("dir.pdf/x.png"), OutputFormat::png);
  EXPECT_EQ(format_from_name("x.000"), std::nullopt);
  // The only dot is the first character here, and the next name has no dot at all; neither counts
  // as having an extension.
  EXPECT_EQ(format_from_name(".pdf"), std::nullopt);
  EXPECT_EQ(format_from_name("pdf"), std::nullopt);
}

TEST(CommandLine, OptionsInTheirUsualSpellings) {
  // The "--" ends the options, so "-b" after it is taken as a fax file although it starts with a
  // dash.
  const CliParse p = parse_command_line(
      {"--format=png", "-o", "out", "--partial", "--raw-aspect", "--force", "a", "--", "-b"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.options.format, OutputFormat::png);
  EXPECT_EQ(p.options.output, "out");
  EXPECT_TRUE(p.options.partial && p.options.raw_aspect && p.options.force);
  EXPECT_EQ(p.options.inputs, (std::vector<std::string>{"a", "-b"}));

  // A value may be attached to the short option, or to the long one with an equals sign.
  EXPECT_EQ(parse_command_line({"-oX", "a"}).options.output, "X");
  EXPECT_EQ(parse_command_line({"--output=Y", "a"}).options.output, "Y");
  EXPECT_EQ(parse_command_line({"--format", "TIFF", "a"}).options.format, OutputFormat::tiff);
  EXPECT_TRUE(parse_command_line({"--info", "--json", "a"}).options.json);
  // Help and version need no fax file, while an empty command line is an error, as the next test
  // shows.
  EXPECT_TRUE(parse_command_line({"--help"}).ok);
  EXPECT_TRUE(parse_command_line({"-V"}).options.version);
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  // Only a part of each message is compared, so the wording around it may change. The empty value
  // in "--output=" is reported under the short name -o.
  const struct {
    std::vector<std::string_view> args;
    std::string message_part;
  } cases[] = {
      {{}, "no fax file"},
      {{"--format", "gif", "a"}, "unknown format 'gif'"},
      {{"a", "--format"}, "--format needs a value"},
      {{"a", "-o"}, "-o needs a value"},
      {{"--output=", "a"}, "-o needs a name"},
      {{"--bogus", "a"}, "unknown option '--bogus'"},
  };
  for (const auto& c : cases) {
    const CliParse p = parse_command_line(c.args);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(c.message_part), std::string::npos) << p.error;
  }
}

TEST(CommandLine, HelpDocumentsEveryOption) {
  const std::string help = usage_text();
  // The first entry includes both spellings, so the help has to show them together in this form.
  for (const char* option : {"-o, --output", "--format", "--partial", "--raw-aspect", "--info",
                             "--json", "--force", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quilo
