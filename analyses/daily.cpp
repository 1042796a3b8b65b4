/*
 * Turns hourly rows into one CSV line per station and calendar day. DailyTable keeps one open Day
 * per station in `open_`. add() writes and drops a station's open Day as soon as an hour of
 * another date arrives for it, then adds the hour to the station's current Day. finish() writes
 * whatever days are still open. Each station's hours must therefore arrive grouped by date: if a
 * station returns to a date it has already closed, that date is written a second time.
 */
#include "analyses/daily.h"

#include "csv/csv_write.h"
#include "weather/jma_read.h"

namespace valdenta::batch {

std::int64_t dayOfIntervalEnd(std::int64_t end) noexcept {
    constexpr std::int64_t kDay = 86400;
    // The second before the end lies inside the interval; division rounds towards 0.
    const std::int64_t inside = end - 1;
    // Floor division for negative times, e.g. end 0 gives inside -1 and (-1 - 86399) / 86400 = -1,
    // the day before 1970-01-01; end 86400 gives 86399 / 86400 = 0.
    return (inside >= 0 ? inside : inside - (kDay - 1)) / kDay;
}

namespace {

// 3600 s times a mean flux in W/m² gives J/m², divided by 1e6 for MJ/m²; an hour at 500 W/m² adds
// 1.8 MJ/m².
constexpr double kHourToMegajoules = 3600 / 1e6;  // W/m² over an hour to MJ/m²

}  // namespace

const char* DailyTable::header() noexcept {
    return "date,station,Ta,Rh,U,Sd,Rn,H,LE,G,Evap,ET0,hours_used,hours_estimated,hours_failed,"
           "hours_with_ET0\n";
}

void DailyTable::add(const HourSummary& hour, std::string& out) {
    auto found = open_.find(hour.station);
    // A different date closes the station's Day before this hour is counted, so the written line
    // holds only the earlier date's hours.
    if (found != open_.end() &&
        (found->second.year != hour.year || found->second.month != hour.month ||
         found->second.day != hour.day)) {
        write(hour.station, found->second, out);
        open_.erase(found);
        found = open_.end();
    }
    if (found == open_.end()) {
        Day fresh;
        fresh.year = hour.year, fresh.month = hour.month, fresh.day = hour.day;
        found = open_.emplace(hour.station, fresh).first;
    }
    Day& d = found->second;
    // A failed hour still opens its Day, so a day whose hours all failed is written with empty
    // values and its failed count.
    if (!hour.ok) {
        ++d.failed;
        return;
    }
    ++d.used;
    d.estimated += hour.estimated ? 1 : 0;
    d.Ta += hour.Ta, d.Rh += hour.Rh, d.U += hour.U;
    d.Sd += hour.Sd * kHourToMegajoules;
    d.Rn += hour.Rn * kHourToMegajoules;
    d.H += hour.H * kHourToMegajoules;
    d.LE += hour.LE * kHourToMegajoules;
    d.G += hour.G * kHourToMegajoules;
    d.evap += hour.evap;
    if (hour.et0) {
        d.et0 += *hour.et0;
        ++d.et0Hours;
    }
}

void DailyTable::finish(std::string& out) {
    // The map iterates in ascending station number, so the last lines come in that order rather
    // than in input order.
    for (const auto& [station, day] : open_) write(station, day, out);
    open_.clear();
}

void DailyTable::write(std::uint32_t station, const Day& d, std::string& out) const {
    jma::appendIsoTime(out, {d.year, d.month, d.day, 0}, jma::Interval::Day);
    out += ',';
    // at() throws std::out_of_range for a station number beyond the list given to the constructor.
    appendCsvCell(out, stations_.at(station));
    out += ',';
    if (d.used > 0) {
        const double n = static_cast<double>(d.used);
        // Ta, Rh and U are means over the hours used; the fluxes and Evap are plain sums.
        for (const double v : {d.Ta / n, d.Rh / n, d.U / n, d.Sd, d.Rn, d.H, d.LE, d.G, d.evap}) {
            appendShortest(out, v);
            out += ',';
        }
        // The ET0 cell stays empty when no hour carried ET0, so it never reads as zero.
        if (d.et0Hours > 0) appendShortest(out, d.et0);
        out += ',';
    } else {
        // Ten empty cells, one for each of Ta through Evap and ET0, each with its separator.
        out += ",,,,,,,,,,";
    }
    out += std::to_string(d.used) + ',' + std::to_string(d.estimated) + ',' +
           std::to_string(d.failed) + ',' + std::to_string(d.et0Hours) + '\n';
}

}  // namespace valdenta::batch
