// The command line through the real program: which invocations are refused
// with the banner and exit code 1 before any file is touched, and which run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/data_dir.h"
#include "tests/e2e_util.h"

namespace planets::test {
namespace {

const char* kBannerLine1 = "Karvelo Professional, версия 1.1";
const char* kBannerLine2 = "Блок вычислений положений планет - автономно не используется";
// A std::string, not a char pointer like the banner lines, so that the expected messages below can
// be joined to it with +. Both refusals for too few arguments and the first line of --help must
// carry this same text.
const std::string kSynopsis = "planets BASE/ [/o:OBJECT] /e:EVENT /p:BODY [/e:EVENT2 /p:BODY2]";

// Every refusal keeps the banner and exit code 1 for the host and says on
// one line of standard error what is wrong; an accepted command line with
// values that may not be meant says so before the run's summary.
TEST(CommandLine, RefusesOrRunsEachInvocationAsTheHostExpects) {
  struct Case {
    const char* name;
    std::vector<std::string> switches;  // after the base directory
    int exitCode;
    int stored;  // positions records after the run; -1 = no file may change
    // Written without the "planets: " prefix, which the loop adds, and in the order of output,
    // since the lists are compared element by element.
    std::vector<std::string> said;  // standard error (before the summary of a run)
  };
  // The accepted numbers work out as follows. $102 is hexadecimal for 258. 65537 is 0x10001, whose
  // low 16 bits are 1, so event 1 is still found. 4294967296 is 2^32, whose low 32 bits are 0; no
  // object 0 exists, so nothing is stored. A body code is kind * 256 + number: 1025 = 4 * 256 + 1,
  // and 1405 = 5 * 256 + 125, one past the last star, 124. The last row stores two records, bodies
  // 258 and 257 of the same event.
  const Case cases[] = {
      {"base directory alone", {}, 1, -1, {"1 argument, at least 3 needed: " + kSynopsis}},
      {"two arguments", {"/e:1"}, 1, -1, {"2 arguments, at least 3 needed: " + kSynopsis}},
      {"missing /p:", {"/o:7", "/e:1"}, 1, -1, {"/e:1 needs a /p: after it"}},
      {"second pair incomplete", {"/e:1", "/p:258", "/e:2"}, 1, -1,
       {"second pair incomplete: /e:2 needs a /p: after it"}},
      {"stray argument instead of a second pair", {"/e:1", "/p:258", "x"}, 1, -1,
       {"switch 3 is x, expected /e: to begin a second pair, or nothing"}},
      {"upper-case prefix", {"/E:1", "/p:258"}, 1, -1, {"/E:1: switches are lower case (/e:)"}},
      {"switches out of order", {"/p:258", "/e:1"}, 1, -1, {"switch 1 is /p:258, expected /e:"}},
      {"empty switch", {"/e:1", ""}, 1, -1, {"switch 2 is empty, expected /p:"}},
      {"one pair", {"/e:1", "/p:258"}, 0, 1, {}},
      {"hex numbers", {"/e:$1", "/p:$102"}, 0, 1, {}},
      {"low 16 bits only", {"/e:65537", "/p:258"}, 0, 1, {"/e:65537 does not fit in 16 bits; taken as 1"}},
      {"unparsable object number looks up object 0", {"/o:abc", "/e:1", "/p:258"}, 0, 0,
       {"/o:abc is not a number; taken as 0"}},
      {"an object number past 32 bits", {"/o:4294967296", "/e:1", "/p:258"}, 0, 0,
       {"/o:4294967296 does not fit in 32 bits; taken as 0"}},
      {"body code that is no number", {"/e:1", "/p:moon"}, 0, 1,
       {"/p:moon is not a number; taken as 0",
        "/p:moon (kind 0, number 0): kind 0 has no computation; its records are stored without angles"}},
      {"a kind without computation", {"/e:1", "/p:1025"}, 0, 1,
       {"/p:1025 (kind 4, number 1): kind 4 has no computation; its records are stored without angles"}},
      {"a number outside its kind's table", {"/e:1", "/p:1405"}, 0, 0,
       {"/p:1405 (kind 5, number 125): no fixed star has that number (1 to 124); nothing is stored"}},
      {"extra argument after the second pair", {"/e:1", "/p:258", "/e:1", "/p:257", "extra"}, 0, 2,
       {"extra: after the second pair; ignored"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new base for each row, so the count of stored records is that of one run and a refused row
    // is not compared against files an earlier row made.
    DataDir dir;
    dir.addObject(5);
    dir.addEvent({.object = 5, .number = 1, .eventId = 50, .date = date(1, 1, 1990), .time = timeOfDay(12, 0)});
    // Closed before the state is taken, so that a difference found afterwards comes from the run
    // and not from the fixture's own open files.
    dir.closeFiles();
    const auto before = dir.fileState();
    const RunResult r = dir.run(c.switches);
    EXPECT_EQ(r.exitCode, c.exitCode);
    const bool banner = r.out.find(kBannerLine1) != std::string::npos &&
                        r.out.find(kBannerLine2) != std::string::npos;
    // Checked in both directions: a refusal must print both banner lines, and a run that is
    // accepted must not print them.
    EXPECT_EQ(banner, c.exitCode == 1) << r.out;
    std::vector<std::string> said = outputLines(r.err);
    if (c.stored < 0) {
      EXPECT_EQ(dir.fileState(), before);
    } else {
      EXPECT_EQ(static_cast<int>(dir.positions().size()), c.stored);
      EXPECT_TRUE(endedNormally(r.err)) << r.err;
      // An accepted run ends its standard error with the summary, so only the warnings before it
      // are left to compare. The check for empty matters because pop_back on an empty vector is
      // undefined.
      if (!said.empty()) said.pop_back();  // the summary
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.said) expected.push_back("planets: " + line);
    // Whole lists are compared: an extra, missing or reordered line fails, and a row with no
    // expected lines demands silence apart from the summary.
    EXPECT_EQ(said, expected);
  }
}

TEST(CommandLine, NoArgumentsAtAllShowTheBanner) {
  // Started directly, because DataDir::run would put the base directory first and there would be
  // one argument.
  const RunResult r = runProgram(programPath(), {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, std::string("\n") + kBannerLine1 + "\n" + kBannerLine2 + "\n");
  EXPECT_EQ(r.err, "planets: no arguments: " + kSynopsis + "\n");
}

// Arguments a host never passes: answered on standard output, exit code 0,
// nothing read or written.
TEST(CommandLine, HelpAndVersion) {
  DataDir dir;
  dir.closeFiles();
  const auto before = dir.fileState();
  const RunResult help = runProgram(programPath(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the start, so this tests for a prefix; the synopsis
  // must be the first line of the help.
  EXPECT_EQ(help.out.rfind("usage: " + kSynopsis + "\n", 0), 0u) << help.out;
  for (const char* part : {"/o:OBJECT", "258 Moon", "1281 - 1404", "Exit codes:", "130", "README.md"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const RunResult version = runProgram(programPath(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("planets ", 0), 0u) << version.out;
  EXPECT_EQ(outputLines(version.out).size(), 1u);
  // Among other arguments they are no switches: the usual refusal.
  EXPECT_EQ(runProgram(programPath(), {dir.base(), "--help", "/p:258"}).exitCode, 1);
  // Compared once at the end, so it covers the help, the version and the refused run together.
  EXPECT_EQ(dir.fileState(), before);
}

// ORNICA.CFG that cannot be used: banner, exit code 1, and the line names the
// file and what is wrong with it.
TEST(CommandLine, ConfigurationProblemsAreNamed) {
  DataDir dir;
  dir.closeFiles();
  const std::string withoutSeparator = dir.base().substr(0, dir.base().size() - 1);
  struct Case {
    const char* name;
    std::string base;
    // Called just before the program starts, and changes the one base that all the cases share.
    std::function<void()> spoil;
    std::string said;
  };
  // The order counts: the first two cases need nothing spoiled, the third cuts ORNICA.CFG short,
  // and the last removes it. With the last two exchanged, resize_file would throw on the missing
  // file.
  const Case cases[] = {
      {"base directory without its separator", withoutSeparator, [] {},
       withoutSeparator + ": the base directory must end with /"},
      {"no such base directory", dir.root() + "/nowhere/", [] {},
       "ORNICA.CFG not found in " + dir.root() + "/nowhere/"},
      {"short file", dir.base(), [&] { std::filesystem::resize_file(dir.base() + "ORNICA.CFG", 1000); },
       dir.base() + "ORNICA.CFG is 1000 bytes, expected 1024"},
      {"missing file", dir.base(), [&] { std::filesystem::remove(dir.base() + "ORNICA.CFG"); },
       "ORNICA.CFG not found in " + dir.base()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    // Not DataDir::run, which always passes the fixture's own base; two of the cases need another
    // path.
    const RunResult r = runProgram(programPath(), {c.base, "/e:1", "/p:258"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(kBannerLine1), std::string::npos);
    EXPECT_EQ(r.err, "planets: " + c.said + "\n");
  }
}

TEST(CommandLine, FilesThatCannotBeUsed) {
  {
    SCOPED_TRACE("no TOWNS.DSC: exit 2, no result file made");
    DataDir dir;
    // Asserted because removeFile returns false when there was nothing to remove, and the run
    // would then prove nothing about a file that went missing.
    ASSERT_TRUE(dir.removeFile(dir.base() + "TOWNS.DSC"));
    const RunResult r = dir.run({"/e:1", "/p:258"});
    EXPECT_EQ(r.exitCode, 2);
    // Exit code 2 comes without the banner, unlike the refusals with exit code 1.
    EXPECT_EQ(r.out.find(kBannerLine1), std::string::npos);
    EXPECT_EQ(r.err, "planets: input file not found: " + dir.base() + "TOWNS.DSC\n");
    // -1 means that there is no such file, where 0 would mean an empty one had been made.
    EXPECT_EQ(dir.recordCount(dir.data() + "PLANETS.TMP"), -1);
  }
  {
    SCOPED_TRACE("PLANETS.TMP of another record length: exit 2, nothing written");
    DataDir dir;
    dir.addObject(1);
    dir.addEvent({.object = 1, .number = 1, .eventId = 1, .date = date(1, 1, 1990), .time = timeOfDay(1, 0)});
    dir.closeFiles();
    {
      // Declared before the record file that refers to it, so it is destroyed after it. The inner
      // block ends the life of both before the state is taken and the program runs.
      ErrorPolicy policy;
      RecordFile other(dir.data() + "PLANETS.TMP", dir.engine(), policy);
      other.addKeySegment(1, 4, 0x07);
      // The 40 is the record length that the message below reports against the expected 44.
      ASSERT_EQ(other.create(0, 40, 1024), 0);
    }
    const auto before = dir.fileState();
    const RunResult r = dir.run({"/e:1", "/p:258"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "planets: result file of another record layout: " + dir.data() +
                         "PLANETS.TMP has 40-byte records, expected 44; nothing was written\n");
    // On the server the records are not in a file under the root, so at() would find no entry and
    // throw. The record count below is checked with either engine.
    if (!dataDirsOnServer()) {
      EXPECT_EQ(dir.fileState().at(dir.data() + "PLANETS.TMP"), before.at(dir.data() + "PLANETS.TMP"));
    }
    // 0 and not -1: the file with the other layout is still there, and still empty.
    EXPECT_EQ(dir.recordCount(dir.data() + "PLANETS.TMP"), 0);
  }
}

}  // namespace
}  // namespace planets::test
