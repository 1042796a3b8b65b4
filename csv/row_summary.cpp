/*
 * Sums the estimate counts of several blocks and words them for the summary line. summary() names
 * only the inputs P, Sd, Ld and G that have a nonzero count, in that order; withoutEt0 is summed
 * but never worded.
 */
#include "csv/row_summary.h"

#include <string_view>

namespace valdenta::batch {

namespace {

void appendCount(std::string& out, std::string_view name, std::uint64_t count) {
    if (count == 0) return;
    out += out.empty() ? "" : ", ";
    out += name;
    out += ' ';
    out += std::to_string(count);
}

}  // namespace

void EstimateCounts::add(const EstimateCounts& other) noexcept {
    P += other.P;
    Sd += other.Sd;
    Ld += other.Ld;
    G += other.G;
    withoutEt0 += other.withoutEt0;
}

std::string EstimateCounts::summary(std::uint64_t rows) const {
    std::string list;
    appendCount(list, "P", P);
    appendCount(list, "Sd", Sd);
    appendCount(list, "Ld", Ld);
    appendCount(list, "G", G);
    if (list.empty()) return {};
    return list + " of " + std::to_string(rows) + " rows";
}

}  // namespace valdenta::batch
