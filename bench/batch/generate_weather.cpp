// Writes hourly weather for many stations as the CSV that `valdenta-cli batch`
// reads: time, station and the ten inputs; with --jma the same weather as the
// weather agency's download (Ta, Rh, U, P, Sd; stations side by side, one
// line per hour).  Deterministic: the same arguments give the same bytes.
//
//   valdenta-weather-gen [--jma] ROWS [STATIONS] > weather.csv
//
// Rows run hour by hour from 2024-07-01 00:00 (Japan time), every station in
// each hour.  The weather follows a summer day at mid latitudes: air
// temperature and humidity in a daily cycle, sunshine from the solar
// elevation with passing clouds, atmospheric radiation from the air
// temperature and humidity, ground heat flux from the net short-wave radiation.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSigma = 5.67e-8;

/// xorshift64*: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    /// Uniform in [0, 1).
    double next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }
    double between(double low, double high) { return low + (high - low) * next(); }

private:
    std::uint64_t state_;
};

struct Station {
    std::string id;
    double latitude;  // degrees
    double meanTa;    // deg C
    double rangeTa;   // daily range, deg C
    double vapour;    // vapour pressure of the air, hPa
    double pressure;  // mean air pressure, hPa
    double albedo, ch, beta;
    double windiness;  // m/s
};

std::vector<Station> makeStations(int count) {
    Random random(42);
    std::vector<Station> stations;
    for (int i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "ST%04d", i + 1);
        const double altitude = random.between(0, 1200);  // m
        stations.push_back(
            {id, random.between(26, 44), 27.0 - altitude * 0.0065 + random.between(-2, 2),
             random.between(6, 12), random.between(12, 24),
             1013.0 * std::pow(1 - 2.2558e-5 * altitude, 5.2559), random.between(0.08, 0.30),
             random.between(0.001, 0.006), random.between(0.05, 0.9), random.between(0.5, 4.0)});
    }
    return stations;
}

double saturationVapour(double ta) { return 6.1078 * std::pow(10.0, 7.5 * ta / (ta + 237.3)); }

void appendFixed(std::string& out, double v, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    out.append(text, result.ptr);
    out += ',';
}

/// The weather of one station in one hour.
struct Weather {
    double ta, rh, u, p, sd, ld, g;
};

Weather weatherAt(const Station& s, int h, Random& random, double cloud) {
    Weather w{};
    w.ta = s.meanTa + 0.5 * s.rangeTa * std::cos(2 * kPi * (h - 14) / 24.0) +
           random.between(-0.8, 0.8) - 3 * cloud;
    w.rh =
        std::clamp(100.0 * s.vapour / saturationVapour(w.ta) + random.between(-3, 3), 5.0, 100.0);
    const double daylight = std::max(0.0, std::sin(kPi * (h - 5) / 14.0));
    w.u = std::max(0.0, s.windiness * (0.5 + daylight) + random.between(-0.4, 0.4));
    w.p = s.pressure + 1.2 * std::sin(4 * kPi * (h - 10) / 24.0) + random.between(-0.3, 0.3);

    // Solar elevation in early July (declination 23 degrees).
    const double lat = s.latitude * kPi / 180;
    const double decl = 23.0 * kPi / 180;
    const double hourAngle = (h - 12) * kPi / 12;
    const double sinElevation =
        std::sin(lat) * std::sin(decl) + std::cos(lat) * std::cos(decl) * std::cos(hourAngle);
    w.sd = std::max(0.0, 1367 * 0.75 * sinElevation * (1 - 0.7 * cloud));
    // Brunt's clear-sky emissivity from the vapour pressure, raised by clouds.
    const double ea = w.rh / 100 * saturationVapour(w.ta);
    const double emissivity =
        std::min(1.0, (0.52 + 0.065 * std::sqrt(ea)) * (1 + 0.2 * cloud * cloud));
    w.ld = kSigma * std::pow(w.ta + 273.15, 4) * emissivity + random.between(-5, 5);
    w.g = 0.12 * w.sd * (1 - s.albedo) - 15 + random.between(-3, 3);
    return w;
}

/// Day of the period and hour of an hour count from the start.
void appendTime(std::string& out, long hour) {
    const long day = hour / 24;
    char time[32];
    std::snprintf(time, sizeof time, "2024-%02ld-%02ldT%02d:00", 7 + day / 31 % 6, 1 + day % 31,
                  static_cast<int>(hour % 24));
    out += time;
}

/// One row of `station`: time, station and the ten inputs.
void appendRow(std::string& out, const Station& s, long hour, const Weather& w) {
    appendTime(out, hour);
    out += ',';
    out += s.id;
    out += ',';
    appendFixed(out, w.ta, 1);
    appendFixed(out, w.rh, 1);
    appendFixed(out, w.u, 1);
    appendFixed(out, w.p, 1);
    appendFixed(out, s.albedo, 2);
    appendFixed(out, s.ch, 4);
    appendFixed(out, s.beta, 2);
    appendFixed(out, w.sd, 1);
    appendFixed(out, w.ld, 1);
    appendFixed(out, w.g, 1);
    out.back() = '\n';
}

// The weather agency's download: code page 932 labels, every station's
// elements side by side, each value with its quality and homogeneity number.
constexpr const char* kJmaElements[] = {
    "\x8B\x43\x89\xB7(\x81\x8E)",                  // 気温(℃)
    "\x91\x8A\x91\xCE\x8E\xBC\x93\x78(\x81\x93)",  // 相対湿度(％)
    "\x95\x97\x91\xAC(m/s)",                       // 風速(m/s)
    "\x8C\xBB\x92\x6E\x8B\x43\x88\xB3(hPa)",       // 現地気圧(hPa)
    "\x93\xFA\x8E\xCB\x97\xCA(MJ/\x87\x75)",       // 日射量(MJ/㎡)
};
constexpr const char* kQuality = "\x95\x69\x8E\xBF\x8F\xEE\x95\xF1";      // 品質情報
constexpr const char* kHomogeneity = "\x8B\xCF\x8E\xBF\x94\xD4\x8D\x86";  // 均質番号
constexpr const char* kWindDirection = "\x95\x97\x8C\xFC";                // 風向

/// Columns of an element group: the wind has its direction in the middle.
int groupWidth(int element) { return element == 2 ? 5 : 3; }

std::string jmaHeader(const std::vector<Station>& stations) {
    // ダウンロードした時刻：
    std::string out =
        "\x83\x5F\x83\x45\x83\x93\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xBD\x8E\x9E\x8D\x8F\x81\x46"
        "2024/12/31 12:00:00\r\n\r\n";
    std::string stationRow, elementRow = "\x94\x4E\x8C\x8E\x93\xFA\x8E\x9E", subRow,
                            flagRow;  // 年月日時
    for (const Station& s : stations) {
        for (int e = 0; e < 5; ++e) {
            for (int c = 0; c < groupWidth(e); ++c) {
                stationRow += "," + s.id;
                elementRow += std::string(",") + kJmaElements[e];
                const bool direction = e == 2 && (c == 2 || c == 3);
                subRow += direction ? std::string(",") + kWindDirection : ",";
                const bool quality = c == 1 || (e == 2 && c == 3);
                flagRow += quality                  ? std::string(",") + kQuality
                           : c + 1 == groupWidth(e) ? std::string(",") + kHomogeneity
                                                    : ",";
            }
        }
    }
    return out + stationRow + "\r\n" + elementRow + "\r\n" + subRow + "\r\n" + flagRow + "\r\n";
}

/// The time of an hour as the download writes it, on the calendar from
/// 2024-07-01: hour 24 is the next day's 00:00:00.
void appendJmaTime(std::string& out, long hour) {
    using namespace std::chrono;
    const year_month_day date{sys_days{2024y / July / 1} + days{hour / 24}};
    const int h = static_cast<int>(hour % 24);
    char time[48];
    std::snprintf(time, sizeof time, h == 0 ? "%d/%u/%u %02d:00:00" : "%d/%u/%u %d:00:00",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), h);
    out += time;
}

void appendJmaValue(std::string& out, double v, int decimals) {
    out += ',';
    appendFixed(out, v, decimals);
    out += "8,1";
}

void appendJmaStation(std::string& out, const Weather& w) {
    appendJmaValue(out, w.ta, 1);
    appendJmaValue(out, std::round(w.rh), 0);
    out += ',';
    appendFixed(out, w.u, 1);
    out += "8,\x93\xEC,8,1";  // 南
    appendJmaValue(out, w.p, 1);
    if (w.sd > 0) {
        appendJmaValue(out, w.sd * 3600 / 1e6, 2);  // W/m² to MJ/m² per hour
    } else {
        out += ",,8,1";  // night
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool jma = argc > 1 && std::string(argv[1]) == "--jma";
    argv += jma;
    argc -= jma;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s [--jma] ROWS [STATIONS] > weather.csv\n", argv[0]);
        return 2;
    }
    const long rows = std::atol(argv[1]);
    const int stationCount = argc == 3 ? std::atoi(argv[2]) : 1000;
    if (rows < 0 || stationCount < 1) {
        std::fprintf(stderr, "ROWS must be 0 or more, STATIONS 1 or more\n");
        return 2;
    }
    const std::vector<Station> stations = makeStations(stationCount);
    std::vector<double> cloud(stations.size(), 0.0);
    Random random(7);

    std::string out = jma ? jmaHeader(stations) : "time,station,Ta,Rh,U,P,Albedo,Ch,Beta,Sd,Ld,G\n";
    for (long row = 0; row < rows; ++row) {
        const long hour = row / stationCount;
        const std::size_t station = static_cast<std::size_t>(row % stationCount);
        // Clouds drift: each station's cover wanders between 0 and 1.
        cloud[station] = std::clamp(cloud[station] + random.between(-0.15, 0.15), 0.0, 1.0);
        const Weather w =
            weatherAt(stations[station], static_cast<int>(hour % 24), random, cloud[station]);
        if (!jma) {
            appendRow(out, stations[station], hour, w);
        } else {
            // A line per hour; the download's hours run from 1 to 24.
            if (station == 0) appendJmaTime(out, hour + 1);
            appendJmaStation(out, w);
            if (station + 1 == stations.size()) out += "\r\n";
        }
        if (out.size() > (1u << 20)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
