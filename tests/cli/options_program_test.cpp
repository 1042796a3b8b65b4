// Options of every command: usage errors, help, version, values one by one.

#include "program_fixture.h"

namespace valdenta {
namespace {

// Empty subclass of Program, so these tests form their own suite on the shared fixture.
class ProgramOptions : public Program {};

TEST_F(ProgramOptions, UsageAndFileErrorsExitWithTwo) {
    for (const char* args :
         {"", "calc --format xml", "calc --Ta", "calc --open missing.csv",
          "calc --save no-such-folder/out.csv", "frobnicate", "batch missing.csv",
          "batch --set Rh=150", "batch --set Foo=1", "batch --threads 0"}) {
        // Each argument list is a usage or file error: status 2, a message on standard error,
        // nothing on standard output.
        const Outcome result = run(args);
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_NE(result.err, "") << args;
        EXPECT_EQ(result.out, "") << args;
    }
    // The error names the file that could not be opened.
    EXPECT_NE(run("calc --open missing.csv").err.find("missing.csv"), std::string::npos);
}

TEST_F(ProgramOptions, HelpAndVersion) {
    for (const char* args : {"--help", "calc --help", "batch --help"}) {
        const Outcome help = run(args);
        EXPECT_EQ(help.status, 0) << args;
        EXPECT_NE(help.out.find("Usage: valdenta-cli"), std::string::npos) << args;
    }
    EXPECT_NE(run("calc --help").out.find("--Rh X"), std::string::npos);
    EXPECT_NE(run("batch --help").out.find("--threads"), std::string::npos);
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "valdenta-cli 0.1\n");

    // Text that does not arrive is an error, as for any other output.
    for (const char* args :
         {"--help >/dev/full", "batch --help >/dev/full", "--version >/dev/full", "--help >&-"}) {
        // exec makes the shell's status the program's own; /dev/full makes every write fail, and
        // >&- closes standard output, so the text is lost and each case must exit with 1 and say
        // so.
        const Ended lost = runShell("exec " + kCli + " " + args + " 2>err.txt");
        EXPECT_EQ(lost.status, 1) << args;
        EXPECT_NE(read("err.txt").find("valdenta-cli: cannot write standard output: "),
                  std::string::npos)
            << args << ": " << read("err.txt");
    }
}

TEST_F(ProgramOptions, OptionValuesAreTakenOneByOne) {
    write("in.csv", "Ta\n20\n");
    const Outcome setThenInput = run("batch --set G=0 in.csv");
    EXPECT_EQ(setThenInput.status, 0) << setThenInput.err;
    EXPECT_EQ(lines(setThenInput.out).size(), 2u);
    EXPECT_EQ(run("batch --set G=0 --set Rh=40 in.csv").out,
              run("batch in.csv --set G=0 --set Rh=40").out);

    struct Case {
        const char* args;
        const char* err;
    };
    // An option followed by another option or by nothing has no value, and the option after it is
    // not taken as that value.
    const Case cases[] = {
        {"calc --Ta --Rh 50", "valdenta-cli: --Ta: the value is missing\n"},
        {"calc --Rh 50 --Ta", "valdenta-cli: --Ta: the value is missing\n"},
        {"batch in.csv -o --threads 2", "valdenta-cli: -o: the value is missing\n"},
    };
    for (const Case& c : cases) {
        const Outcome missing = run(c.args);
        EXPECT_EQ(missing.status, 2) << c.args;
        // rfind at position 0 returns 0 only when the error starts with the expected text.
        EXPECT_EQ(missing.err.rfind(c.err, 0), 0u) << c.args << ": " << missing.err;
        EXPECT_EQ(missing.out, "") << c.args;
    }
}

}  // namespace
}  // namespace valdenta
