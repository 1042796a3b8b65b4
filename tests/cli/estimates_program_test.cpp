// The estimates and ET0: the et0 command, automatic stations, plain CSV with a clock.

#include "program_fixture.h"

namespace valdenta {
namespace {

// Empty subclass of Program, so these tests form their own suite while using the fixture's run,
// lines, read and splitPlain helpers.
class EstimatesProgram : public Program {};

/// A made-up month of an inland automatic station: no 日射量, no 現地気圧.
constexpr char kAutomatic[] = VALDENTA_JMA_FIXTURES "/automatic-2024-08.csv";
constexpr char kAutomaticOptions[] =
    " --set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --latitude 36.245 --longitude 139.543 "
    "--elevation 22 --sd-from-sunshine --ld-from-sunshine --g-model fraction";

/// The value of the line `name` of et0's report.
double et0Line(const std::string& report, const std::string& name) {
    // Matches the name followed by a space, so a name that is the prefix of another line's name
    // does not match; std::stod stops at the first non-numeric character, so a trailing unit such
    // as "mm per day" is ignored.
    for (const std::string& line : lines(report)) {
        if (line.starts_with(name + " ")) return std::stod(line.substr(name.size() + 1));
    }
    // A non-fatal failure with the whole report, then 0, so the caller's EXPECT_NEAR fails too but
    // the test goes on to its other checks.
    ADD_FAILURE() << "no line " << name << " in\n" << report;
    return 0;
}

TEST_F(EstimatesProgram, Et0CommandGivesTheBooksHourlyExample) {
    // FAO-56 Example 19, N'Diaye, 1 October; 2.450 MJ/m² in the hour is 680.5556 W/m².
    const std::string place =
        "et0 --date 2023-10-01 --latitude 16.2167 --longitude -16.25 --zone-meridian -15 "
        "--elevation 8 --wind-height 2";
    const Outcome day = run(place + " --hour 15 --Ta 38 --Rh 52 --U 3.3 --Sd 680.5556");
    ASSERT_EQ(day.status, 0) << day.err;
    // A tolerance of 0.0005 matches the book's three decimals; ET0 below has two decimals, hence
    // 0.005.
    EXPECT_NEAR(et0Line(day.out, "Ra"), 3.543, 0.0005);
    EXPECT_NEAR(et0Line(day.out, "Rn"), 1.749, 0.0005);
    EXPECT_NEAR(et0Line(day.out, "G"), 0.175, 0.0005);
    EXPECT_NEAR(et0Line(day.out, "ET0"), 0.63, 0.005);

    // At 03:00 the sun is down and Sd is 0, so the net longwave needs a ratio in place of Rs/Rso.
    const std::string night = place + " --hour 3 --Ta 28 --Rh 90 --U 1.9 --Sd 0";
    const Outcome withRatio = run(night + " --night-ratio 0.8");
    ASSERT_EQ(withRatio.status, 0) << withRatio.err;
    // With a ratio of 0.8 Rn is slightly negative, and ET0 comes out as zero to two decimals.
    EXPECT_NEAR(et0Line(withRatio.out, "Rn"), -0.100, 0.0005);
    EXPECT_NEAR(et0Line(withRatio.out, "ET0"), 0.00, 0.005);
    // Without the ratio the night hour cannot be computed: the status is 1, not the usage status
    // 2, and the message names the missing option.
    const Outcome without = run(night);
    EXPECT_EQ(without.status, 1);
    EXPECT_NE(without.err.find("--night-ratio"), std::string::npos) << without.err;
}

TEST_F(EstimatesProgram, BatchOfAnAutomaticStationComputesEveryRow) {
    const Outcome result =
        run(std::string("batch '") + kAutomatic + "'" + kAutomaticOptions + " --daily days.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 1u + 31 * 24);
    const std::vector<std::string> names = splitPlain(out[0]);
    EXPECT_EQ(out[0],
              "time,station,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,"
              "Bowen,Evap,EvapAmount,ET0,estimated,status");
    // Index of a header name in the first line; a name that is not in the header gives
    // names.size().
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                        names.begin());
    };
    std::size_t withoutEt0 = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        SCOPED_TRACE(out[i]);
        // The ASSERT ends the whole test at the first row that does not list P, Sd, Ld and G as
        // estimated with status ok.
        ASSERT_TRUE(out[i].ends_with(",P;Sd;Ld;G,ok"));
        const std::vector<std::string> cells = splitPlain(out[i]);
        const double Sd = std::stod(cells[column("Sd")]);
        const double Rn = std::stod(cells[column("Rn")]);
        const double G = std::stod(cells[column("G")]);
        const double H = std::stod(cells[column("H")]);
        const double LE = std::stod(cells[column("LE")]);
        // The hour ending at 03:00 is night, that ending at 13:00 is day.
        const std::string hour = cells[0].substr(11, 2);
        if (hour == "03") {
            EXPECT_EQ(Sd, 0.0);
        }
        if (hour == "13") {
            EXPECT_GT(Sd, 0.0);
        }
        // G is the fraction of the printed Rn inside the balance, which closes.
        EXPECT_TRUE(G == 0.1 * Rn || G == 0.5 * Rn);
        EXPECT_EQ(G == 0.1 * Rn, Sd > 0);  // Sd is a · Ra at least while the sun is up
        // The printed terms close the energy balance Rn = G + H + LE to within the rounding of
        // printed values.
        EXPECT_LE(std::fabs(Rn - G - H - LE), 0.0005);
        // Shortest texts read back exactly.  A constant G of 80 W/m² drove the night's
        // surface some 24 °C under the air; with G from Rn it stays within a few degrees.
        EXPECT_GT(std::stod(cells[column("Ts")]), std::stod(cells[column("Ta")]) - 6);
        // Counts rows whose ET0 cell is empty.
        withoutEt0 += cells[column("ET0")].empty() ? 1 : 0;
    }
    // Only the night before the file's first evening has no Rs/Rso for ET0.
    EXPECT_EQ(withoutEt0, 4u);
    // The notice counts the rows estimated for each input.
    EXPECT_NE(result.err.find("valdenta-cli: estimated P 744, Sd 744, Ld 744, G 744 of 744 rows\n"),
              std::string::npos)
        << result.err;

    // The daily table sums the hours as written.
    const std::vector<std::string> days = lines(read("days.csv"));
    ASSERT_EQ(days.size(), 1u + 31);
    EXPECT_EQ(days[0],
              "date,station,Ta,Rh,U,Sd,Rn,H,LE,G,Evap,ET0,hours_used,hours_estimated,hours_failed,"
              "hours_with_ET0");
    // days[2] is the second day; its 16 cells match the header above.
    const std::vector<std::string> second = splitPlain(days[2]);
    ASSERT_EQ(second.size(), 16u);
    EXPECT_EQ(second[0], "2024-08-02");
    double evap = 0, et0 = 0, Rn = 0, Ta = 0;
    // Row 1 is the hour ending 2024-08-01 01:00, so rows 25 to 48 are the 24 hours of 2024-08-02;
    // a day runs from the hour ending 01:00 to the hour ending the next midnight.
    for (std::size_t i = 25; i <= 48; ++i) {  // 2024-08-02 01:00 to 2024-08-03 00:00
        const std::vector<std::string> cells = splitPlain(out[i]);
        evap += std::stod(cells[column("EvapAmount")]);
        et0 += std::stod(cells[column("ET0")]);
        Rn += std::stod(cells[column("Rn")]) * (3600 / 1e6);
        Ta += std::stod(cells[column("Ta")]);
    }
    // Comparing shortest texts needs the exact same double, so the daily sums must be taken from
    // the hourly values as written.
    EXPECT_EQ(second[2], formatShortest(Ta / 24));
    EXPECT_EQ(second[6], formatShortest(Rn));
    EXPECT_EQ(second[10], formatShortest(evap));
    EXPECT_EQ(second[11], formatShortest(et0));
    // hours_used, hours_estimated, hours_failed and hours_with_ET0: all 24 hours used and
    // estimated, none failed, all with ET0.
    EXPECT_EQ(std::vector<std::string>(second.begin() + 12, second.end()),
              (std::vector<std::string>{"24", "24", "0", "24"}));
}

TEST_F(EstimatesProgram, BatchEstimateOptionsThatDoNotFit) {
    const std::string month = std::string(" '") + kAutomatic + "'";
    for (const std::string& args :
         {"batch --sd-from-sunshine" + month,             // no position
          "batch --latitude 36 --longitude 139" + month,  // no elevation
          "batch --latitude 36 --longitude 139 --elevation 22 --g-model soil" + month,
          "batch --latitude 36 --longitude 139 --elevation 22 --g-model fraction:0.1" + month,
          "batch --latitude 36 --longitude 139 --elevation 22 --angstrom 0.5,0.6" + month,
          "batch --latitude 36 --longitude 139 --elevation 22 --g-model fraction --set G=0" + month,
          std::string("batch --daily d.csv --latitude 36 --longitude 139 --elevation 22"),
          "batch --latitude 36 --longitude 139 --elevation 22 --sd-from-sunshine '" +
              std::string(kMonth) + "' --set Sd=0"}) {
        // Each run gets this plain CSV on standard input; the --daily case names no file and reads
        // it.
        const Outcome result = run(args, "Ta,Rh\n10,70\n");
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_EQ(result.out, "") << args;
        EXPECT_NE(result.err, "") << args;
    }
}

TEST_F(EstimatesProgram, PlainCsvEstimatesNeedTheRowsClock) {
    const std::string site =
        "batch --latitude 36 --longitude 139 --elevation 22 --g-model fraction";
    struct Case {
        std::string args, input, message;
    };
    for (const Case& c : std::vector<Case>{
             {site, "Ta,Rh\n25,70\n", "need a column time"},
             {site, "time,Ta,Rh\n2024-08-01T13:00,25,70\n", "has no UTC offset"},
             {site, "time,Ta,Rh,G\n2024-08-01T13:00+09:00,25,70,5\n", "the column G"},
             {site + " --sd-from-sunshine", "time,Ta,Rh\n2024-08-01T13:00+09:00,25,70\n",
              "needs a column sunshine"},
             {"batch --elevation 22", "Ta,Rh\n25,70\n", "go with the estimates"},
             {"batch --daily d.csv --latitude 36 --longitude 139 --elevation 22",
              "time,Ta,Rh\n2024-08-01T13:00+09:00,25,70\n", "--daily"}}) {
        const Outcome result = run(c.args + " -o out.csv", c.input);
        EXPECT_EQ(result.status, 2) << c.args << "\n" << c.input;
        // The error comes before any output file is made.
        EXPECT_FALSE(fs::exists(path("out.csv"))) << c.args;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // A row's time that is no time, or not on the hour, fails that row only.
    const Outcome rows = run(site + " --sd-from-sunshine",
                             "time,Ta,Rh,sunshine\n"
                             "2024-08-01T13:00+09:00,30,60,1\n"
                             "yesterday,30,60,1\n"
                             "2024-08-01T13:30Z,30,60,1\n"
                             "2024-08-01T14:00+09:00,30,60,1.5\n");
    // Status 3: some rows failed while the others were computed.
    EXPECT_EQ(rows.status, 3) << rows.err;
    const std::vector<std::string> out = lines(rows.out);
    // Header plus the four rows: each failure stays on its own row's line.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_TRUE(out[1].ends_with(",P;Sd;G,ok")) << out[1];
    EXPECT_NE(out[2].find("time: expected ISO 8601"), std::string::npos) << out[2];
    EXPECT_NE(out[3].find("hourly rows, each ending on the hour"), std::string::npos) << out[3];
    // The last row has a valid time; only its sunshine value of 1.5 is refused.
    EXPECT_NE(out[4].find("sunshine: expected the hours"), std::string::npos) << out[4];
}

TEST_F(EstimatesProgram, DailyDownloadTakesGZeroAndTheDailyEt0) {
    const Outcome result =
        run(std::string("batch '") + VALDENTA_JMA_FIXTURES +
            "/daily.csv' --latitude 36 --longitude 140 --elevation 25 --g-model fraction");
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> out = lines(result.out);
    ASSERT_EQ(out.size(), 3u);
    const std::vector<std::string> first = splitPlain(out[1]);
    ASSERT_EQ(first.size(), 28u);
    EXPECT_EQ(first[11], "0");  // G of a day, not -0 from 0 · Rn
    EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
              (std::vector<std::string>{"G", "ok"}));
    EXPECT_NE(result.err.find("eq. 6 with the day's mean temperature (no Tmax/Tmin)"),
              std::string::npos)
        << result.err;
    // The same day through et0: 17.28 MJ/m² is 200 W/m², P measured.
    const Outcome et0 =
        run("et0 --date 2024-08-31 --latitude 36 --longitude 140 --elevation 25 --Ta 27.2 --Rh 78 "
            "--U 2.4 --Sd 200 --P 1008.4");
    ASSERT_EQ(et0.status, 0) << et0.err;
    // The et0 command must print the same shortest text as the batch's ET0 cell for that day.
    EXPECT_EQ(lines(et0.out).back(), "ET0 " + first[25] + " mm per day");
}

}  // namespace
}  // namespace valdenta
