// Date serials of both date systems, day numbers, month and day arithmetic, seconds of the day.
#include "sheet/core/base/datetime.h"

#include <gtest/gtest.h>

namespace {

struct Ymd {
    int year, month, day; // full year, month 1-12
};

TEST(DateSerial, ToCalendarAndBack) {
    // The serial is turned into a calendar date and back again. The way back differs from the
    // start only for serial 60 of the 1900 system, which shares 28 February with 59 and so returns
    // as 59.
    struct Case {
        int32_t serial;
        bool dates1904;
        Ymd date;
        int32_t back; // the serial the date converts back to
        // Days since Sunday, as in struct tm: 1 January 1900 was a Monday, hence 1.
        int wday;
    } cases[] = {
        {0, false, {1899, 12, 31}, 0, 0},
        {1, false, {1900, 1, 1}, 1, 1},
        {59, false, {1900, 2, 28}, 59, 3},
        {60, false, {1900, 2, 28}, 59, 3}, // the missing 29 February falls on the 28th
        {61, false, {1900, 3, 1}, 61, 4},
        {39448, false, {2008, 1, 1}, 39448, 2},
        {2958465, false, {9999, 12, 31}, 2958465, 5},
        {0, true, {1904, 1, 1}, 0, 5},
        {60, true, {1904, 3, 1}, 60, 2},
        {37986, true, {2008, 1, 1}, 37986, 2},
        {2957003, true, {9999, 12, 31}, 2957003, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.serial << (c.dates1904 ? " (1904)" : " (1900)"));
        struct tm t {};
        datetime_serial_to_tm(&t, c.serial, c.dates1904);
        // struct tm counts years from 1900 and months from 0, while the table holds calendar
        // values.
        EXPECT_EQ(t.tm_year + 1900, c.date.year);
        EXPECT_EQ(t.tm_mon + 1, c.date.month);
        EXPECT_EQ(t.tm_mday, c.date.day);
        EXPECT_EQ(t.tm_wday, c.wday);
        int32_t back = -1;
        ASSERT_EQ(datetime_tm_to_serial(&t, c.dates1904, &back), 0u);
        EXPECT_EQ(back, c.back);
    }
}

TEST(DateSerial, DayNumbersAndSystemsAgree) {
    // Day numbers count from 1 January of year 1 as day 1, which makes 1 January 1900 day 693596.
    // Serial 0 is the day before in the 1900 system but 1 January 1904 in the other, 1,460 days
    // after 693596.
    EXPECT_EQ(datetime_serial_to_julian(1, false), 693596u);
    EXPECT_EQ(datetime_serial_to_julian(0, false), 693595u);
    EXPECT_EQ(datetime_serial_to_julian(0, true), 695056u);
    // From March 1900 on the systems differ by 1,462 days.
    for (int32_t s : {61, 1462, 40000, 2958465})
        EXPECT_EQ(datetime_julian_to_serial(datetime_serial_to_julian(s, false), true), s - 1462);
    // Every day of four centuries round-trips through the record.
    for (uint32_t day = 693596; day < 693596 + 146097; ++day) {
        struct tm t {};
        datetime_day_to_tm(&t, day);
        uint32_t back = 0;
        ASSERT_EQ(datetime_tm_to_day(&t, &back), 0u);
        ASSERT_EQ(back, day);
    }
}

TEST(DateSerial, InitValidateAndLeapYears) {
    EXPECT_EQ(datetime_init(nullptr), kErrMissingObject);
    struct tm t;
    // The record is otherwise uninitialised and the hour is set wrong on purpose, so the zero
    // checked below must come from datetime_init.
    t.tm_hour = 5;
    ASSERT_EQ(datetime_init(&t), 0u);
    EXPECT_EQ(t.tm_year, 0);
    EXPECT_EQ(t.tm_mon, 0);
    // The day of the month starts at 1, not 0; with 0 the fresh record would fail the validation
    // below.
    EXPECT_EQ(t.tm_mday, 1);
    EXPECT_EQ(t.tm_hour, 0);
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(datetime_validate_tm(&t), 0u);

    // The accepted years are 0 to 8099 after 1900, that is 1900 to 9999. Months run from 0 to 11,
    // and second 60 is refused although struct tm has room for leap seconds.
    struct Case {
        int year, mon, mday, hour, min, sec;
        ResultCode rc;
    } cases[] = {
        {8099, 11, 31, 23, 59, 59, 0},
        {100, 1, 31, 0, 0, 0, 0}, // 31 February: only checked against 31
        {8100, 0, 1, 0, 0, 0, kErrDateInvalid},
        {-1, 0, 1, 0, 0, 0, kErrDateInvalid},
        {100, 12, 1, 0, 0, 0, kErrDateInvalid},
        {100, 0, 0, 0, 0, 0, kErrDateInvalid},
        {100, 0, 32, 0, 0, 0, kErrDateInvalid},
        {100, 0, 1, 24, 0, 0, kErrDateInvalid},
        {100, 0, 1, 0, 60, 0, kErrDateInvalid},
        {100, 0, 1, 0, 0, 60, kErrDateInvalid},
    };
    for (const Case& c : cases) {
        struct tm r {};
        r.tm_year = c.year;
        r.tm_mon = c.mon;
        r.tm_mday = c.mday;
        r.tm_hour = c.hour;
        r.tm_min = c.min;
        r.tm_sec = c.sec;
        EXPECT_EQ(datetime_validate_tm(&r), c.rc) << c.year << "-" << c.mon << "-" << c.mday;
    }
    EXPECT_TRUE(datetime_is_leap_year(2000));
    EXPECT_TRUE(datetime_is_leap_year(2008));
    // 1900 divides by 100 but not by 400, so it is no leap year here, even though the 1900 date
    // system has a serial for its 29 February.
    EXPECT_FALSE(datetime_is_leap_year(1900));
    EXPECT_FALSE(datetime_is_leap_year(2007));
}

// Fills in only the date and neither checks nor normalises it, so a test can also build a day 0 or
// a year before 1900. The time of day stays at midnight.
struct tm Date(int year, int month, int day) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return t;
}

// The day is kept where the target month has it and otherwise cut to that month's last day: 31
// January 2008 plus one month is 29 February, in 2007 the 28th. Months carry into the year both
// ways, so February 2008 less 14 months is December 2006.
TEST(DateSerial, MonthArithmetic) {
    struct Case {
        Ymd from;
        int months; // negative: subtract
        Ymd to;
    } cases[] = {
        {{2008, 1, 31}, 1, {2008, 2, 29}},    {{2007, 1, 31}, 1, {2007, 2, 28}},
        {{2008, 11, 15}, 3, {2009, 2, 15}},   {{2008, 1, 1}, 24, {2010, 1, 1}},
        {{2008, 3, 31}, -1, {2008, 2, 29}},   {{2008, 1, 15}, -1, {2007, 12, 15}},
        {{2008, 2, 10}, -14, {2006, 12, 10}}, {{2008, 5, 31}, -12, {2007, 5, 31}},
    };
    for (const Case& c : cases) {
        struct tm t = Date(c.from.year, c.from.month, c.from.day);
        // Both functions take an unsigned count, so the sign of the table entry picks the function
        // and is then dropped.
        const ResultCode rc = c.months >= 0 ? datetime_add_months(&t, uint16_t(c.months))
                                            : datetime_subtract_months(&t, uint16_t(-c.months));
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(t.tm_year + 1900, c.to.year) << c.months;
        EXPECT_EQ(t.tm_mon + 1, c.to.month) << c.months;
        EXPECT_EQ(t.tm_mday, c.to.day) << c.months;
    }
    struct tm t = Date(1902, 6, 1);
    EXPECT_EQ(datetime_subtract_months(&t, 24), kErrDateBeforeStart);
    EXPECT_EQ(t.tm_year, 2); // unchanged
    // This starts from June 1902 again, since the refused call changed nothing; 23 months back is
    // July 1900, month 6 counted from 0.
    EXPECT_EQ(datetime_subtract_months(&t, 23), 0u);
    EXPECT_EQ(t.tm_year, 0);
    EXPECT_EQ(t.tm_mon, 6);
}

TEST(DateSerial, DaysAndAssembledTime) {
    struct tm t = Date(2008, 12, 31);
    uint32_t day = 0;
    ASSERT_EQ(datetime_add_days(&t, 1, &day), 0u);
    struct tm next {};
    datetime_day_to_tm(&next, day);
    EXPECT_EQ(next.tm_year + 1900, 2009);
    EXPECT_EQ(next.tm_mon, 0);
    EXPECT_EQ(next.tm_mday, 1);
    // The additions and subtractions leave t alone and deliver a day number, so this still starts
    // from 31 December 2008. As 2008 has 366 days, the result is the same date in 2007.
    ASSERT_EQ(datetime_subtract_days(&t, 366, &day), 0u);
    datetime_day_to_tm(&next, day);
    EXPECT_EQ(next.tm_year + 1900, 2007);
    EXPECT_EQ(next.tm_mon, 11);
    EXPECT_EQ(next.tm_mday, 31);

    // Day number 0 is refused.
    struct tm zero = Date(1, 1, 0); // 0 January of year 1
    EXPECT_EQ(datetime_tm_to_day(&zero, &day), kErrDateDayZero);
    // The starting date itself is refused, although day 0 plus 5 would be a usable day number.
    EXPECT_EQ(datetime_add_days(&zero, 5, &day), kErrDateDayZero);

    struct tm noon = Date(1904, 1, 2);
    noon.tm_hour = 12;
    double serial = 0;
    ASSERT_EQ(datetime_assemble_time(&noon, &serial, true), 0u);
    // 2 January 1904 is serial 1 when counting from 0 on 1 January, and noon adds a half. In the
    // 1900 system below the same day is 1 + 1462 = 1463.
    EXPECT_DOUBLE_EQ(serial, 1.5);
    noon.tm_min = 30;
    ASSERT_EQ(datetime_assemble_time(&noon, &serial, false), 0u);
    EXPECT_DOUBLE_EQ(serial, 1463 + 12.5 / 24);
}

TEST(DateSerial, SecondsOfTheDay) {
    struct Case {
        double serial;
        bool whole;
        uint32_t seconds;
    } cases[] = {
        {0.5, true, 43200},       {0.99999, true, 86399}, // 23:59:59.1 rounds to the second below
        {0.999999, true, 0},      // 23:59:59.9 rounds up to the next midnight
        {0.999999, false, 86399}, // with milliseconds shown it stays
        {-0.25, true, 64800},     // the fraction above the floor: 18:00
        {39448.75, true, 64800},  {1.0 / 86400 * 0.4, true, 0}, {1.0 / 86400 * 0.6, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(datetime_serial_raw_to_seconds(c.serial, c.whole), c.seconds) << c.serial;
}

} // namespace
