// Files and streams that the commands write, under unusual conditions too.

#include "program_fixture.h"

namespace valdenta {
namespace {

class ProgramOutput : public Program {};

TEST_F(ProgramOutput, BatchLineEndsAndStreams) {
    const std::string lf = "Ta,Rh\n10,70\n20,50\n";
    std::string crlf;
    for (const char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const Outcome fromLf = run("batch", lf);  // standard input to standard output
    ASSERT_EQ(fromLf.status, 0) << fromLf.err;
    EXPECT_EQ(lines(fromLf.out).size(), 3u);
    EXPECT_EQ(run("batch - -o -", crlf).out, fromLf.out);
    EXPECT_EQ(run("batch", "\xEF\xBB\xBF" + crlf).out, fromLf.out);
    EXPECT_EQ(run("batch", "Ta,Rh\n10,70\n20,50").out, fromLf.out);  // no line end at the end

    const Outcome headerOnly = run("batch", "Ta,Rh\n");
    EXPECT_EQ(headerOnly.status, 0);
    EXPECT_EQ(headerOnly.out, "Ta,Rh,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,Bowen,Evap,status\n");
}

TEST_F(ProgramOutput, BatchOutputFileAppearsWholeOrNotAtAll) {
    write("in.csv", "Ta,Rh\n10,70\n");
    const Outcome ok = run("batch in.csv -o out.csv");
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(read("out.csv"), run("batch in.csv").out);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "out.csv"}));

    // A header that cannot be used: the earlier output stays as it was.
    write("bad.csv", "Ta,Rh,Ta\n10,70,11\n");
    const std::string before = read("out.csv");
    const Outcome bad = run("batch bad.csv -o out.csv");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "valdenta-cli: the header names the input Ta in more than one column\n");
    EXPECT_EQ(read("out.csv"), before);
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.csv", "in.csv", "out.csv"}));
}

TEST_F(ProgramOutput, BatchOutputThroughLinksAndIntoPipes) {
    write("in.csv", "Ta,Rh\n10,70\n");
    const std::string expected = run("batch in.csv").out;

    // A link stays a link; the file behind it is replaced and keeps its permissions.
    fs::create_directory(dir_ / "real");
    write("real/out.csv", "old");
    fs::permissions(dir_ / "real/out.csv", fs::perms(0640));
    fs::create_symlink("real/out.csv", dir_ / "link.csv");
    ASSERT_EQ(run("batch in.csv -o link.csv").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
    EXPECT_EQ(read("real/out.csv"), expected);
    EXPECT_EQ(fs::status(dir_ / "real/out.csv").permissions(), fs::perms(0640));

    // A pipe cannot be replaced: it gets the output as it is written.  The
    // pipe is read without blocking so that the test ends even if the
    // program never opens it.
    ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
    const int pipe = ::open(path("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    std::atomic<bool> finished{false};
    Outcome toPipe;
    std::thread runner([&] {
        toPipe = run("batch in.csv -o out.fifo");
        finished = true;
    });
    std::string received;
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::read(pipe, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 && finished) {
            break;  // no writer left and the program has ended
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    runner.join();
    ::close(pipe);
    EXPECT_EQ(toPipe.status, 0) << toPipe.err;
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(fs::is_fifo(dir_ / "out.fifo"));
    EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "link.csv", "out.fifo", "real"}));
}

TEST_F(ProgramOutput, StandardStreamsAndOpenFilesAreWrittenInPlace) {
    write("in.csv", kAllInputs);
    const std::string rows = run("batch in.csv").out;
    const std::string report = run("calc").out;
    ASSERT_NE(rows, "");
    struct Case {
        std::string command;
        std::string expected;  ///< in log.txt, which held "previous\n"
    };
    const Case cases[] = {
        {"batch in.csv -o /dev/stdout >>log.txt", "previous\n" + rows},
        {"batch in.csv -o /dev/stderr 2>>log.txt", "previous\n" + rows},
        {"batch in.csv -o /dev/fd/3 3>>log.txt", "previous\n" + rows},
        {"batch in.csv -o log.txt 3>>log.txt", "previous\n" + rows},
        {"calc --save /dev/stdout >log.txt", resultFileBytes(calculated(defaultInputs())) + report},
    };
    for (const Case& c : cases) {
        write("log.txt", "previous\n");
        const Ended ended = runShell("exec " + kCli + " " + c.command);
        EXPECT_EQ(ended.status, 0) << c.command;
        EXPECT_EQ(read("log.txt"), c.expected) << c.command;
        EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "log.txt"})) << c.command;
    }
}

TEST_F(ProgramOutput, ClosedStandardStreamsTakeNoFile) {
    write("keep.csv", "keep\n");
    // The temporary output file would take descriptor 0 and be read as the input.
    const Ended noInput = runShell("exec " + kCli + " batch -o keep.csv <&- 2>err.txt");
    EXPECT_EQ(noInput.status, 2);
    EXPECT_EQ(read("keep.csv"), "keep\n");
    EXPECT_NE(read("err.txt").find("cannot read standard input"), std::string::npos)
        << read("err.txt");

    // The notice would go into the output file that took descriptor 2.
    write("in.csv", "Ta\n20\n");
    const Ended noErrors = runShell("exec " + kCli + " batch - -o out.csv <in.csv 2>&-");
    EXPECT_EQ(noErrors.status, 0);
    EXPECT_EQ(read("out.csv"), run("batch in.csv").out);
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv", "keep.csv", "out.csv"}));
}

TEST_F(ProgramOutput, OutputIntoAClosedStandardOutputIsRefused) {
    write("in.csv", kAllInputs);
    // Standard output closed is /dev/null by now: what went there would be lost.
    for (const char* command :
         {"batch in.csv -o /dev/stdout", "batch in.csv -o /dev/fd/1",
          "batch in.csv -o /proc/self/fd/1", "batch in.csv -o -", "sweep --vary U", "calc"}) {
        const Ended ended = runShell("exec " + kCli + " " + command + " >&- 2>err.txt");
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_NE(read("err.txt"), "") << command;
    }
    // /dev/null by its own name is a place to write to like any other.
    EXPECT_EQ(runShell("exec " + kCli + " batch in.csv -o /dev/null >&-").status, 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv"}));
}

TEST_F(ProgramOutput, OutputThatIsTheInputIsRefused) {
    write("self.csv", kAllInputs);
    fs::create_hard_link(dir_ / "self.csv", dir_ / "hard.csv");
    fs::create_symlink("self.csv", dir_ / "link.csv");
    for (const char* command :
         {"batch self.csv -o /dev/stdout >>self.csv", "batch self.csv -o /dev/fd/3 3>>self.csv",
          "batch self.csv -o self.csv", "batch self.csv -o hard.csv", "batch link.csv -o self.csv",
          "batch - -o link.csv <self.csv"}) {
        const Ended ended = runShell("exec " + kCli + " " + command + " 2>err.txt");
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_NE(read("err.txt").find(": the output is the input file; write it to another file"),
                  std::string::npos)
            << command << ": " << read("err.txt");
        EXPECT_EQ(read("self.csv"), kAllInputs) << command;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "hard.csv", "link.csv", "self.csv"}));
}

TEST_F(ProgramOutput, SignalsThatEndTheProgramLeaveNoTemporaryFile) {
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1}) {
        SCOPED_TRACE(::strsignal(signal));
        write("out.csv", "previous\n");
        // The input is a pipe that stays open: the run is still going when the signal comes.
        const pid_t pid = start("exec " + kCli + " batch in.fifo -o out.csv 2>/dev/null");
        const int fifo = ::open(path("in.fifo").c_str(), O_WRONLY);  // waits for the program
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(::write(fifo, "Ta\n1\n", 5), 5);
        // The output header in the temporary file shows that the run is under way.
        bool started = false;
        for (int i = 0; i < 1000 && !started; ++i) {
            for (const std::string& name : files()) {
                started =
                    started || (name.starts_with(".out.csv.") && fs::file_size(dir_ / name) > 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        ::kill(pid, signal);
        const Ended ended = finish(pid);
        ::close(fifo);
        EXPECT_EQ(ended.signal, signal);
        EXPECT_EQ(read("out.csv"), "previous\n");
        EXPECT_EQ(files(), (std::vector<std::string>{"in.fifo", "out.csv"}));
    }
}

TEST_F(ProgramOutput, FileSizeLimitLeavesNoTemporaryFile) {
    std::string input = kAllInputs;
    for (int i = 0; i < 100; ++i) {
        input += "20,50,2,1013,0.1,0.001,0.2,300,300,50\n";
    }
    write("in.csv", input);
    for (const char* command : {"batch in.csv -o out.csv", "calc --save out.csv"}) {
        write("out.csv", "previous\n");
        const Conditions smallFiles{{{RLIMIT_FSIZE, 300}}, 0, {}};
        const Ended ended = runShell("exec " + kCli + " " + command + " >/dev/null", smallFiles);
        EXPECT_EQ(ended.signal, SIGXFSZ) << command;
        EXPECT_EQ(read("out.csv"), "previous\n") << command;
        EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", "out.csv"})) << command;
    }
}

TEST_F(ProgramOutput, WriteThatTakesNothingIsAnError) {
    write("in.csv", kAllInputs);
    const Conditions writesNothing{
        {},
        0,
        {"LD_PRELOAD=" VALDENTA_SYSCALL_FAULTS, "VALDENTA_WRITE_RETURNS_ZERO=1",
         "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};
    for (const char* command : {"batch in.csv -o out.csv", "calc --save out.csv"}) {
        write("out.csv", "previous\n");
        const Ended ended =
            runShell("exec " + kCli + " " + command + " >/dev/null 2>err.txt", writesNothing);
        EXPECT_FALSE(ended.timedOut) << command;
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_NE(read("err.txt").find("\": an input/output error occurred"), std::string::npos)
            << command << ": " << read("err.txt");
        EXPECT_EQ(read("out.csv"), "previous\n") << command;
        EXPECT_EQ(files(), (std::vector<std::string>{"err.txt", "in.csv", "out.csv"})) << command;
    }
}

TEST_F(ProgramOutput, ResultFileThatIsAPipeIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(path("result.fifo").c_str(), 0600), 0);
    for (const char* command : {"calc --open result.fifo", "calc --save result.fifo"}) {
        const Ended ended = runShell("exec " + kCli + " " + command + " >out.txt 2>err.txt");
        EXPECT_FALSE(ended.timedOut) << command;
        EXPECT_EQ(ended.status, 2) << command;
        EXPECT_EQ(read("out.txt"), "") << command;
        EXPECT_EQ(read("err.txt"),
                  "valdenta-cli: cannot open file \"result.fifo\": not a regular file (a device, "
                  "a pipe or the like)\n")
            << command;
    }
}

TEST_F(ProgramOutput, LongFileNamesAreSavedByEveryCommand) {
    // 83 characters of three bytes and ".csv": 253 bytes, a valid name.
    std::string name;
    for (int i = 0; i < 83; ++i) {
        name += "気";
    }
    name += ".csv";
    write("in.csv", kAllInputs);
    for (const char* command : {"batch in.csv -o", "calc --save"}) {
        const Outcome saved = run(std::string(command) + " '" + name + "'");
        EXPECT_EQ(saved.status, 0) << command << ": " << saved.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"in.csv", name})) << command;
        fs::remove(dir_ / name);
    }
}

TEST_F(ProgramOutput, UnusableOutputIsFoundBeforeTheFirstRow) {
    openFolderToAll();
    const std::optional<std::string> cli = ::geteuid() == 0 ? programFor(testUser(), false) : kCli;
    if (!cli) GTEST_SKIP() << unreachableBy(testUser());
    fs::create_directory(dir_ / "sticky");
    fs::permissions(dir_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    write("sticky/theirs.csv", "theirs\n");
    fs::permissions(dir_ / "sticky/theirs.csv", fs::perms(0666));
    // The input never ends: only a check made before reading it ends the run.
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0666), 0);
    const int fifo = ::open(path("in.fifo").c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::write(fifo, "Ta\n1\n", 5), 5);
    struct Case {
        const char* output;
        uid_t user;
        const char* message;
    };
    const Case cases[] = {
        {"''", 0, "valdenta-cli: the file name is empty\n"},
        // Another user's file in a sticky folder cannot be replaced.
        {"sticky/theirs.csv", testUser(),
         "valdenta-cli: cannot open file \"sticky/theirs.csv\": access is not permitted\n"},
    };
    for (const Case& c : cases) {
        if (c.user != 0 && ::geteuid() != 0) {
            continue;  // the file is this user's own
        }
        fs::remove(dir_ / "err.txt");
        const Ended ended = runShell(
            "exec " + *cli + " batch in.fifo -o " + c.output + " 2>err.txt", {{}, c.user, {}});
        EXPECT_FALSE(ended.timedOut) << c.output;
        EXPECT_EQ(ended.status, 2) << c.output;
        EXPECT_EQ(read("err.txt"), c.message) << c.output;
    }
    ::close(fifo);
    EXPECT_EQ(read("sticky/theirs.csv"), "theirs\n");
}

TEST_F(ProgramOutput, ReplacingSyncsTheFileAndThenItsFolder) {
    write("in.csv", kAllInputs);
    for (const char* command : {"batch in.csv -o out.csv", "calc --save out.csv"}) {
        fs::remove(dir_ / "fsync.log");
        const Conditions logged{
            {},
            0,
            {"LD_PRELOAD=" VALDENTA_SYSCALL_FAULTS, "VALDENTA_FSYNC_LOG=" + path("fsync.log"),
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};
        const Ended ended = runShell("exec " + kCli + " " + command + " >/dev/null", logged);
        EXPECT_EQ(ended.status, 0) << command;
        EXPECT_EQ(read("fsync.log"), "file\nfolder\n") << command;
    }
}

// On a terminal the progress line is rewritten in place and goes at the end:
// nothing of it (no "0:00 left") stays on the screen.
TEST_F(ProgramOutput, BatchProgressLineIsClearedAtTheEnd) {
    write("in.csv", "Ta,Rh\n10,70\n20,50\n");
    // script(1) gives the program a terminal and copies what it writes there.
    const Ended ended = runShell("exec script -qefc \"exec " + kCli +
                                 " batch in.csv -o out.csv\" /dev/null >screen.txt 2>&1");
    ASSERT_EQ(ended.status, 0) << read("screen.txt");
    const std::string screen = read("screen.txt");
    ASSERT_NE(screen.find("\r\033[K2 rows, "), std::string::npos) << screen;
    // After the last carriage return only the erasure of the line.
    EXPECT_EQ(screen.substr(screen.rfind('\r')), "\r\033[K") << screen;
}

}  // namespace
}  // namespace valdenta
