// The batch command on the weather agency's download.

#include "program_fixture.h"

namespace valdenta {
namespace {

// The fixture adds nothing. kMonth and kCli are used as Program gives them.
class DownloadProgram : public Program {};

// These supply the inputs the download lacks. They also give the height used for P where the
// download has no P.
constexpr char kSupplied[] =
    " --set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --set G=0 --set Ld=350 --elevation 25";

TEST_F(DownloadProgram, BatchOfTheAgencysDownload) {
    const Outcome result = run(std::string("batch '") + kMonth + "'" + kSupplied);
    EXPECT_EQ(result.status, 3) << result.err;  // five hours are missing an input
    const std::vector<std::string> out = lines(result.out);
    // The month's download gives 31 days of 24 hourly rows, plus the header.
    ASSERT_EQ(out.size(), 1u + 31 * 24);
    EXPECT_EQ(out[0],
              "time,station,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G,Ea,Qa,Ts,EsTs,QsTs,Su,Lu,Rn,H,LE,"
              "Bowen,Evap,EvapAmount,status");
    std::vector<std::string> failed;
    for (const std::string& line : out) {
        if (!line.ends_with(",ok") && line != out[0]) failed.push_back(line);
    }
    // A failed row keeps its time and station and leaves 23 empty cells before the status, 26
    // cells in all.
    const std::string empty(24, ',');
    // Values flagged with quality 1 or 4 count as missing under the default minimum of 5, so those
    // hours fail.
    EXPECT_EQ(failed, (std::vector<std::string>{
                          "2024-08-07T10:00+09:00,つくば" + empty + "Ta missing (品質情報 1)",
                          "2024-08-07T11:00+09:00,つくば" + empty + "Ta missing (品質情報 1)",
                          "2024-08-07T12:00+09:00,つくば" + empty + "Ta missing (品質情報 1)",
                          "2024-08-19T03:00+09:00,つくば" + empty + "U missing (品質情報 4 < 5)",
                          "2024-08-19T04:00+09:00,つくば" + empty + "U missing (品質情報 4 < 5)",
                      }));
    // The last hour of the month is written 2024/9/1 00:00:00 in the file.
    EXPECT_TRUE(out.back().starts_with("2024-09-01T00:00+09:00,つくば,")) << out.back();

    // Noon of the first day as calc computes it: 3.27 MJ/m² in the hour, P
    // observed; the evaporation amount is the hour's share of the rate.
    const std::vector<std::string> noon = splitPlain(out[12]);
    // out[1] is 01:00 of the first day, so out[12] is noon.
    ASSERT_EQ(noon.size(), 26u);
    EXPECT_EQ(noon[0], "2024-08-01T12:00+09:00");
    const Outcome calc =
        run("calc --Ta 30.8 --Rh 68 --U 2.7 --P 1006.5 --Albedo 0.2 --Ch 0.005 --Beta 0.3 --Sd " +
            formatShortest(3.27 * 1e6 / 3600) + " --Ld 350 --G 0 --format csv");
    ASSERT_EQ(calc.status, 0) << calc.err;
    const std::vector<std::string> expected = splitPlain(lines(calc.out)[1]);
    const std::vector<std::string> names = splitPlain(out[0]);
    // Each computed value is found in the download's output by name, since the columns are in a
    // different order there.
    for (std::size_t i = 0; i < kStateValues.size(); ++i) {
        const auto column = std::find(names.begin(), names.end(), kStateValues[i].name);
        ASSERT_NE(column, names.end()) << kStateValues[i].name;
        EXPECT_EQ(noon[static_cast<std::size_t>(column - names.begin())], expected[i])
            << kStateValues[i].name;
    }
    // EvapAmount is the column after Evap. It is Evap, calc's value 21, divided by 24.
    EXPECT_EQ(noon[24], formatShortest(std::stod(expected[21]) / 24));

    // The conversion is said once; P from the height only where it is missing.
    EXPECT_EQ(result.err,
              "valdenta-cli: the weather agency's download, hourly rows, 1 station: つくば; "
              "quality 5 and better\n"
              "valdenta-cli: Sd from 日射量(MJ/㎡) per hour to W/m2: x 1e6 / 3600\n"
              "valdenta-cli: not in the download, every row uses Albedo=0.2 (--set), Ch=0.005 "
              "(--set), Beta=0.3 (--set), Ld=350 (--set), G=0 (--set)\n"
              "valdenta-cli: in place of missing values: P from the height 25 m\n"
              "valdenta-cli: 5 of 744 rows failed (the status column says why): 5 with an input "
              "refused or missing\n");
    // Row 24·(d−1)+h is hour h of day d, so 24·22+15 is day 23 at 15:00.
    const std::string missingP = out[24 * 22 + 15];  // 2024-08-23T15:00
    EXPECT_TRUE(missingP.starts_with("2024-08-23T15:00+09:00")) << missingP;
    // P, column 5, comes from getPz of 1013.25, the row's Ta (column 2) and the height 25.
    EXPECT_EQ(splitPlain(missingP)[5],
              formatShortest(getPz(1013.25, std::stod(splitPlain(missingP)[2]), 25)));
}

TEST_F(DownloadProgram, BatchReadsTheDownloadFromAnyInput) {
    std::ifstream in(kMonth, std::ios::binary);
    // The file on disk has CRLF line ends. lf is the same text with every CR taken out.
    const std::string crlf(std::istreambuf_iterator<char>(in), {});
    std::string lf;
    for (char c : crlf) {
        if (c != '\r') lf += c;
    }
    const std::string expected = run(std::string("batch '") + kMonth + "'" + kSupplied).out;
    // Given on standard input, the download is recognised without --input-format, and the output
    // is the same as from the file.
    EXPECT_EQ(run(std::string("batch") + kSupplied, crlf).out, expected);  // standard input
    EXPECT_EQ(run(std::string("batch --input-format jma") + kSupplied, lf).out, expected);
    // Quality 4 accepted: the two windy hours now compute.
    const Outcome lenient = run(std::string("batch --min-quality 4") + kSupplied, crlf);
    EXPECT_EQ(lenient.status, 3);
    EXPECT_EQ(lines(lenient.out).size(), lines(expected).size());
    const std::vector<std::string> lenientLines = lines(lenient.out);
    // 24·18+3 is day 19 at 03:00.
    EXPECT_TRUE(lenientLines[24 * 18 + 3].starts_with("2024-08-19T03:00+09:00,"));
    EXPECT_TRUE(lenientLines[24 * 18 + 3].ends_with(",ok"));
}

TEST_F(DownloadProgram, BatchRefusesAHeaderItCannotRead) {
    write("bad.csv", toCp932("ダウンロードした時刻：2024/08/02 10:11:12\r\n\r\n,つくば\r\n"
                             "年月,気温(℃)\r\n2024/8,26.3\r\n"));
    const Outcome bad = run("batch bad.csv -o out.csv");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "valdenta-cli: line 4: expected hourly (年月日時) or daily (年月日) values; monthly "
              "values are not read\n");
    EXPECT_EQ(files(), std::vector<std::string>{"bad.csv"});  // nothing written

    // Line ends and text encodings that the download never has.
    const std::string download =
        "ダウンロードした時刻：2024/08/02 10:11:12\n\n,つくば,つくば,つくば\n"
        "年月日時,気温(℃),気温(℃),気温(℃)\n,,品質情報,均質番号\n"
        "2024/8/1 1:00:00,26.3,8,1\n";
    std::string crAlone = toCp932(download);
    // Every LF becomes a CR, leaving CR alone as the line end.
    std::replace(crAlone.begin(), crAlone.end(), '\n', '\r');
    EXPECT_EQ(run("batch", crAlone).err,
              "valdenta-cli: line 1: expected lines that end in CR LF or LF; the lines of this "
              "download end in CR alone\n");
    // UTF-8 text, with or without a byte-order mark, is refused for being saved again.
    for (const std::string& utf8 : {download, "\xEF\xBB\xBF" + download}) {
        EXPECT_EQ(run("batch", utf8).err,
                  "valdenta-cli: line 1: expected code page 932 text, the download as saved by "
                  "the agency; this download was saved again as UTF-8\n");
    }

    const Outcome plain = run("batch --input-format jma", "Ta,Rh\n10,70\n");
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("line 1: expected ダウンロードした時刻"), std::string::npos);
}

TEST_F(DownloadProgram, DownloadWithoutAnInputElementIsRefused) {
    const std::string start = "ダウンロードした時刻：2024/08/02 10:11:12\r\n\r\n";
    const std::string flags = ",,品質情報,均質番号\r\n";
    // Precipitation only, sunshine only, no element at all, and daily precipitation totals: none
    // gives an input. Each is refused even though G is set.
    const std::string downloads[] = {
        start + ",つくば,つくば,つくば\r\n年月日時,降水量(mm),降水量(mm),降水量(mm)\r\n" + flags +
            "2024/8/1 1:00:00,0.5,8,1\r\n",
        start +
            ",つくば,つくば,つくば\r\n年月日時,日照時間(時間),日照時間(時間),日照時間(時間)\r\n" +
            flags + "2024/8/1 13:00:00,0.7,8,1\r\n",
        start + "つくば\r\n年月日時\r\n2024/8/1 1:00:00\r\n",
        start +
            ",つくば,つくば,つくば\r\n年月日,降水量の合計(mm),降水量の合計(mm),降水量の合計(mm)"
            "\r\n" +
            flags + "2024/8/1,0.5,8,1\r\n",
    };
    for (const std::string& download : downloads) {
        write("in.csv", toCp932(download));
        const Outcome refused = run("batch in.csv -o out.csv --set G=0");
        EXPECT_EQ(refused.status, 2) << download;
        EXPECT_TRUE(
            refused.err.starts_with("valdenta-cli: no element of the download is an "
                                    "input, so every row would be the defaults; found "))
            << refused.err;
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"}) << download;
    }
}

TEST_F(DownloadProgram, DownloadOfManyStationsIsReadInLinearTime) {
    constexpr int kStations = 200000;
    std::string stations;
    std::string elements = "年月日時";
    std::string flags;
    std::string values = "2024/8/1 1:00:00";
    // Each station takes three columns: the value, its quality flag and its homogeneity number.
    // Its name is repeated over all three.
    for (int i = 0; i < kStations; ++i) {
        const std::string name = ",s" + std::to_string(i);
        stations += name + name + name;
        elements += ",気温(℃),気温(℃),気温(℃)";
        flags += ",,品質情報,均質番号";
        values += ",20.5,8,1";
    }
    write("in.csv", toCp932("ダウンロードした時刻：2024/08/02 10:11:12\n\n" + stations + "\n" +
                            elements + "\n" + flags + "\n" + values + "\n"));
    // Processor time, which a busy machine does not stretch: reading the
    // header takes well under a second per 100,000 stations, a search
    // through the stations for each column about a minute for these.
    const Conditions limited{{{RLIMIT_CPU, 30}}, 0, {}};
    const Ended ended =
        runShell("exec " + kCli + " batch in.csv -o out.csv --set G=0 2>/dev/null", limited);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    // The single hour gives one row per station: 200,001 lines with the header.
    EXPECT_EQ(lines(read("out.csv")).size(), kStations + 1u);
}

TEST_F(DownloadProgram, BatchDownloadOptionsThatDoNotFit) {
    // Each pairing is refused with status 2 before any output: --elevation or --min-quality on
    // plain CSV, --min-quality 6, --elevation with --set P, and --ld-from-sunshine with --set Ld.
    for (const char* args : {"batch --elevation 25", "batch --input-format csv --min-quality 8",
                             "batch --min-quality 6", "batch --elevation 25 --set P=1000",
                             "batch --ld-from-sunshine --set Ld=300"}) {
        const Outcome result = run(args, "Ta,Rh\n10,70\n");
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_EQ(result.out, "") << args;
        EXPECT_NE(result.err, "") << args;
    }
    const Outcome nan = run(std::string("batch '") + kMonth + "' --elevation nan");
    EXPECT_EQ(nan.status, 2);
    EXPECT_EQ(nan.out, "");
    EXPECT_NE(nan.err.find("--elevation: not a number: nan"), std::string::npos) << nan.err;

    // The month has sunshine: Ld from it, hour by hour.
    const Outcome sunshine =
        run(std::string("batch '") + kMonth +
            "' --set Albedo=0.2 --set Ch=0.005 --set Beta=0.3 --set G=0 --ld-from-sunshine");
    EXPECT_EQ(sunshine.status, 3) << sunshine.err;
    // The month's first noon again. This time no --set Ld is given.
    const std::vector<std::string> noon = splitPlain(lines(sunshine.out)[12]);
    // Column 10 is Ld, computed with getLdown from Ta 30.8, the vapour pressure from Rh 0.68, and
    // 0.9.
    EXPECT_EQ(noon[10], formatShortest(getLdown(30.8, getEfromRh(0.68, 30.8), 0.9)));
}

}  // namespace
}  // namespace valdenta
