#pragma once
// A moment in time as seconds since 1 January 2001 00:00:00 UTC, with
// fractions: the number projects store for their dates.
#include <compare>

namespace brim::models {

struct Date {
    // Seconds between the Unix epoch (1970) and the reference date (2001).
    static constexpr double unixEpochToReference = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date now();
    static Date fromUnixSeconds(double seconds) { return Date{seconds - unixEpochToReference}; }
    // 1 January 1970, the fixed date autosave stamps on its comparison copy.
    static Date unixEpoch() { return fromUnixSeconds(0); }
    // 1 January of year 1: earlier than any file's date.
    static Date distantPast() { return Date{-63114076800.0}; }

    double unixSeconds() const { return secondsSinceReferenceDate + unixEpochToReference; }

    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

}  // namespace brim::models
