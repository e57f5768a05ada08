/*
 * Turns an HTTP date into UTC seconds by walking one cursor from left to right over the text:
 * optional weekday, day, month, year, time, zone. Each step consumes what it matches, so the order
 * of calls is the grammar, and the first mismatch ends the parse. Ranges are checked only once the
 * whole text has been consumed, and the result is written last, so a failure leaves the caller's
 * value untouched.
 */
#include "sync/net/http-date.h"

#include <charconv>
#include <cstring>

#include "core/utc-time.h"

namespace {

// The cursor never passes the end of the text, which the subtraction in Name and the later substr
// rely on.
struct Scanner {
    std::string_view s;
    size_t at = 0;

    void Spaces() {
        while (at < s.size() && s[at] == ' ')
            ++at;
    }
    bool Char(char c) {
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    /// Exactly `min`..`max` digits.
    bool Number(int min, int max, int* v) {
        const size_t start = at;
        // Stops after `max` digits and leaves the rest for the next step. A failed call may still
        // have moved the cursor, so callers give up rather than retry.
        while (at < s.size() && at - start < size_t(max) && s[at] >= '0' && s[at] <= '9')
            ++at;
        if (at - start < size_t(min))
            return false;
        return std::from_chars(s.data() + start, s.data() + at, *v).ec == std::errc();
    }
    /// One of `names` (three letters each, case-insensitive); its index.
    bool Name(const char* const* names, int count, int* index) {
        // A failed match leaves the cursor in place, which lets the weekday be optional.
        if (s.size() - at < 3)
            return false;
        for (int i = 0; i < count; ++i) {
            bool same = true;
            for (int k = 0; k < 3; ++k) {
                char c = s[at + size_t(k)];
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                char w = names[i][k];
                if (w >= 'A' && w <= 'Z')
                    w = char(w - 'A' + 'a');
                same = same && c == w;
            }
            if (same) {
                at += 3;
                *index = i;
                return true;
            }
        }
        return false;
    }
};

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

} // namespace

bool ParseHttpDate(std::string_view text, time_t* out) {
    Scanner sc{text};
    sc.Spaces();
    int weekday = 0;
    // The weekday is not compared with the date; when present, it must be followed by a comma.
    if (sc.Name(kDays, 7, &weekday)) {
        if (!sc.Char(','))
            return false;
    }
    sc.Spaces();
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!sc.Number(1, 2, &day))
        return false;
    sc.Spaces();
    if (!sc.Name(kMonths, 12, &month))
        return false;
    sc.Spaces();
    if (!sc.Number(4, 4, &year))
        return false;
    sc.Spaces();
    if (!sc.Number(2, 2, &hour) || !sc.Char(':') || !sc.Number(2, 2, &minute) || !sc.Char(':') ||
        !sc.Number(2, 2, &second))
        return false;
    sc.Spaces();
    int offsetSeconds = 0;
    const std::string_view zone = text.substr(sc.at);
    size_t zoneEnd = 0;
    while (zoneEnd < zone.size() && zone[zoneEnd] != ' ')
        ++zoneEnd;
    const std::string_view z = zone.substr(0, zoneEnd);
    if (z == "GMT" || z == "UTC" || z == "UT" || z == "Z") {
        sc.at += zoneEnd;
    } else if (z.size() == 5 && (z[0] == '+' || z[0] == '-')) {
        sc.at += 1;
        int hhmm = 0;
        if (!sc.Number(4, 4, &hhmm) || hhmm % 100 > 59 || hhmm / 100 > 23)
            return false;
        // Zones east of UTC are ahead of it, so the offset is subtracted at the end: "+0130" gives
        // 3600 + 1800 = 5400, and 10:00 becomes 08:30 UTC.
        offsetSeconds = (hhmm / 100 * 3600 + hhmm % 100 * 60) * (z[0] == '-' ? -1 : 1);
    } else {
        return false;
    }
    sc.Spaces();
    if (sc.at != text.size())
        return false;
    static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month is an index from 0, so 1 is February: 29 days in 2000, 28 in 1900.
    const int monthDays = kDaysIn[month] + (month == 1 && LeapYear(year) ? 1 : 0);
    // Second 60 is let through for leap seconds.
    if (day < 1 || day > monthDays || hour > 23 || minute > 59 || second > 60)
        return false;
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    *out = mktime_from_utc(&t) - offsetSeconds;
    return true;
}
