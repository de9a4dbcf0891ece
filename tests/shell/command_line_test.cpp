/*
 * Runs a table of argument lists through the command-line parser and compares the action, file and
 * refused argument it returns with those expected. Each row is parsed by itself, so no row depends
 * on another. The rows also fix which outcome wins when arguments conflict: help is chosen even
 * after an unknown option, and an unknown option overrides a complete headless job.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

TEST(CommandLine, ActionsFileAndTheOptionRefused) {
  using A = CommandLineAction;
  const struct {
    // The program name comes first, as in argv; an option's value, such as "offscreen" after
    // "-platform", must not be taken for the file.
    std::vector<const char*> args;
    A action;
    // Empty for help, version and unknown options even when a file was given: "case.ntw --version"
    // expects "".
    const char* file;
    // The unknown option, or the surplus file: "case.iee --headless job.spt" keeps job.spt and
    // refuses case.iee.
    const char* bad;
  } cases[] = {
      {{"kelvora"}, A::DESKTOP, "", ""},
      {{"kelvora", "case.ntw"}, A::DESKTOP, "case.ntw", ""},
      {{"kelvora", "-platform", "offscreen", "case.sav"}, A::DESKTOP, "case.sav", ""},
      {{"kelvora", "--style", "fusion", "-reverse", "a.iee"}, A::DESKTOP, "a.iee", ""},
      {{"kelvora", "--platform=offscreen", "--reverse", "a.iee"}, A::DESKTOP, "a.iee", ""},
      {{"kelvora", "--help"}, A::HELP, "", ""},
      {{"kelvora", "-h"}, A::HELP, "", ""},
      {{"kelvora", "--bogus", "--help"}, A::HELP, "", ""},
      {{"kelvora", "case.ntw", "--version"}, A::VERSION, "", ""},
      {{"kelvora", "--bogus"}, A::UNKNOWN_OPTION, "", "--bogus"},
      {{"kelvora", "--headless", "job.spt", "--bogus"}, A::UNKNOWN_OPTION, "", "--bogus"},
      {{"kelvora", "--headless", "job.spt"}, A::HEADLESS, "job.spt", ""},
      // The argument after --headless is the file, whatever it looks like.
      {{"kelvora", "--headless", "--odd-name.spt"}, A::HEADLESS, "--odd-name.spt", ""},
      {{"kelvora", "-platform", "offscreen", "--headless", "job.spt"}, A::HEADLESS, "job.spt", ""},
      {{"kelvora", "--headless"}, A::MISSING_FILE, "", ""},
      // A second file beside the batch job would not be run: refused.
      {{"kelvora", "--headless", "case.iee", "job.spt"}, A::EXTRA_FILE, "case.iee", "job.spt"},
      {{"kelvora", "case.iee", "--headless", "job.spt"}, A::EXTRA_FILE, "job.spt", "case.iee"},
      {{"kelvora", "--headless", "a.spt", "--headless", "b.spt"}, A::EXTRA_FILE, "a.spt", "b.spt"},
      {{"kelvora", "-platform", "offscreen", "--headless", "job.spt", "-reverse"}, A::HEADLESS, "job.spt", ""},
      // The desktop opens the first file it is given.
      {{"kelvora", "a.iee", "b.iee"}, A::DESKTOP, "a.iee", ""},
  };
  for (const auto& c : cases) {
    // The array has no null after its last argument, unlike main's argv, so the parser must stop
    // at the count.
    const CommandLine line = COMMAND_LINE_PARSE(static_cast<int>(c.args.size()), c.args.data());
    // The joined arguments identify the failing row, since the checks are shared by all rows.
    const std::string shown = [&] {
      std::string s;
      for (const char* a : c.args) s += std::string(a) + " ";
      return s;
    }();
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.file, c.file) << shown;
    EXPECT_EQ(line.bad, c.bad) << shown;
  }
}

}  // namespace
}  // namespace kelvora
