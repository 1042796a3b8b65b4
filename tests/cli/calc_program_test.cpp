// The calc command: the window's numbers, its options, Save and Open, its errors.

#include "program_fixture.h"

namespace valdenta {
namespace {

// The fixture adds nothing. These tests call run, read, path and files of Program directly.
class CalcProgram : public Program {};

TEST_F(CalcProgram, CalcWithDefaultsShowsTheWindowsNumbers) {
    // calc with defaults prints 24 lines: 22 named values, then two more, the last from the
    // solver.
    const Outcome text = run("calc");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // The second column holds what the window's fields show after Calculate.
    const std::vector<std::string> shown = {
        "15.0",  "60.0", "2.0",  "1013.2", "10.2",  "0.0063", "0.10", "0.00100",
        "0.20",  "28.1", "38.0", "0.0237", "300.0", "300.0",  "30.0", "466.9",
        "103.1", "32.2", "20.9", "50.0",   "1.539", "0.73"};
    const std::vector<std::string> table = lines(text.out);
    ASSERT_EQ(table.size(), 24u);
    // The first two words of each line are the name and the value at the window's precision. The
    // names follow kStateValues.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        std::istringstream row(table[i]);
        std::string name, value;
        row >> name >> value;
        EXPECT_EQ(name, kStateValues[i].name);
        EXPECT_EQ(value, shown[i]) << name;
    }
    // After the value comes the field's label. Here it is the whole first line.
    EXPECT_EQ(table[0], "Ta              15.0  気温（℃)");
    EXPECT_EQ(table[23].rfind("solver: 26 passes, final imbalance -0.00039897", 0), 0u)
        << table[23];

    // JSON and CSV give the shortest round-trip digits rather than the window's rounding: Ts is
    // 28.095550537109375 here but 28.1 in the table.
    const Outcome json = run("calc --format json");
    ASSERT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\n  \"Ea\": 10.231370196462942,\n"), std::string::npos);
    EXPECT_NE(json.out.find("\n  \"Ts\": 28.095550537109375,\n"), std::string::npos);
    EXPECT_NE(json.out.find("\n  \"Evap\": 0.73263"), std::string::npos);
    EXPECT_NE(json.out.find("\n  \"solver\": {\"passes\": 26, \"imbalance\": -0.00039897"),
              std::string::npos);

    const Outcome csv = run("calc --format csv");
    ASSERT_EQ(csv.status, 0);
    const std::vector<std::string> rows = lines(csv.out);
    ASSERT_EQ(rows.size(), 2u);
    // CSV column 9 is Ts, the tenth name in kStateValues.
    EXPECT_EQ(splitPlain(rows[1])[9], "28.095550537109375");
}

TEST_F(CalcProgram, CalcOptionsSetInputsExactlyAsGiven) {
    // Spaces around the number are accepted. The value is used as given, not rounded to the
    // field's precision.
    const Outcome run1 = run("calc --Ta ' 15.37 ' --Albedo 0.126 --format csv");
    ASSERT_EQ(run1.status, 0) << run1.err;
    InputMemory inputs = defaultInputs();
    inputs.Ta = 15.37;  // no rounding to the field's 15.4
    inputs.Albedo = 0.126;
    const CalcState expected = calculated(inputs);
    const std::vector<std::string> values = splitPlain(lines(run1.out)[1]);
    ASSERT_EQ(values.size(), 22u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Each CSV cell is compared with the same member of a state calculated in-process, reached
        // through kStateValues' member pointers.
        EXPECT_EQ(values[i], formatShortest(expected.*kStateValues[i].member))
            << kStateValues[i].name;
    }
}

TEST_F(CalcProgram, CalcSaveWritesWhatSaveAsWrites) {
    const Outcome saved =
        run("calc --Ta 30 --Rh 20 --U 5 --Albedo 0.2 --Ch 0.005 --Beta 1 --Sd 100 "
            "--G 0 --save result.csv --format json");
    ASSERT_EQ(saved.status, 0) << saved.err;
    // The values are in the order Ta, Rh, U, P, Albedo, Ch, Beta, Sd, Ld, G. P and Ld are left at
    // 1013.2 and 300.
    const InputMemory inputs{30, 20, 5, 1013.2, 0.2, 0.005, 1, 100, 300, 0};
    const CalcState state = calculated(inputs);
    EXPECT_LT(state.Bowen, -1.0);  // a negative ratio is printed, not hidden
    // The saved file must equal resultFileBytes of the same state, byte for byte.
    EXPECT_EQ(read("result.csv"), resultFileBytes(state));
    EXPECT_NE(saved.out.find("\"Bowen\": " + formatShortest(state.Bowen) + ","), std::string::npos);
}

TEST_F(CalcProgram, CalcOpenStartsFromTheFilesInputsUnchecked) {
    CalcState state;
    // The file holds Rh 150, which calc --Rh would refuse.
    copyInputs(InputMemory{15.37, 150, 2.04, 1000, 0.1, 0.001, 0.2, 300, 300, 50}, state);
    writeResultFile(state, path("in.csv"));

    const Outcome opened = run("calc --open in.csv --format csv");
    ASSERT_EQ(opened.status, 0) << opened.err;
    const CalcState expected = calculated(readResultFile(path("in.csv")));
    EXPECT_EQ(expected.Rh, 150.0);  // a field would refuse it; Open takes it
    const std::vector<std::string> values = splitPlain(lines(opened.out)[1]);
    ASSERT_EQ(values.size(), 22u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], formatShortest(expected.*kStateValues[i].member))
            << kStateValues[i].name;
    }

    // An option given beside --open wins over the file's value.
    const Outcome overridden = run("calc --open in.csv --Rh 40 --format csv");
    ASSERT_EQ(overridden.status, 0);
    // In CSV, column 1 is Rh, now 40, while column 0, Ta, keeps the file's 15.37.
    EXPECT_EQ(splitPlain(lines(overridden.out)[1])[1], "40");
    EXPECT_EQ(splitPlain(lines(overridden.out)[1])[0], "15.37");
}

TEST_F(CalcProgram, CalcErrorsGoToStandardErrorOnly) {
    struct Case {
        const char* args;
        int status;
        const char* err;
    };
    // Refused or unreadable options end with status 2. A computation that fails ends with status
    // 1. --save writes nothing in either case.
    const Case cases[] = {
        {"calc --Rh 150", 2, "valdenta-cli: --Rh \"150\" is refused (accepted: 0 <= x <= 100)\n"},
        {"calc --Ta 12abc", 2,
         "valdenta-cli: --Ta \"12abc\" is not a number (accepted: any number)\n"},
        {"calc --P ''", 2, "valdenta-cli: --P \"\" is not a number (accepted: x > 0)\n"},
        {"calc --Rh +NAN", 2, "valdenta-cli: --Rh \"+NAN\" is refused (accepted: 0 <= x <= 100)\n"},
        {"calc --Ta -237.3", 1, "valdenta-cli: floating-point error: division by zero.\n"},
        {"calc --Ta -237.3 --save never.csv", 1,
         "valdenta-cli: floating-point error: division by zero.\n"},
        {"calc --Ta +NAN", 1, "valdenta-cli: invalid floating-point operation.\n"},
    };
    for (const Case& c : cases) {
        const Outcome result = run(c.args);
        EXPECT_EQ(result.status, c.status) << c.args;
        EXPECT_EQ(result.err, c.err) << c.args;
        EXPECT_EQ(result.out, "") << c.args;
    }
    EXPECT_EQ(files(), std::vector<std::string>{});  // nothing saved after an error
}

}  // namespace
}  // namespace valdenta
