#pragma once
// The Gregorian calendar, for the dates of weather rows and the sun's position.

namespace valdenta {

/// Whether `year` of the Gregorian calendar has a 29 February.
constexpr bool isLeapYear(int year) noexcept {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/// Days in `month` (1..12) of the Gregorian `year`.
constexpr int daysInMonth(int year, int month) noexcept {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace valdenta
