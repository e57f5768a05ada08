// The date and time functions that read a serial, and TODAY, in both date systems; and the
// agreement of DAY, MONTH and YEAR with the number formats' date parts.
#include "func-test-support.h"

#include "sheet/core/base/engine-clock.h"
#include "sheet/core/base/format-print.h"
#include "sheet/core/base/number-format.h"
#include "sheet/core/workbook/format-infer.h"
#include "sheet/core/workbook/wb-forms.h"

namespace test_func_dates {

using namespace evaltest;
using functest::RunTable;

namespace {

// Evaluates formula texts in a workbook and compares the described result, such as "int 15" or
// "error 36", with the expected one. A plain EvalBook counts days in the 1900 system; the variant
// here switches the workbook's flag on construction, so the flag is set before any formula runs.
// The TODAY test pins the engine's clock before it evaluates. The last test goes through both
// systems and holds the functions against the number formatter, so that a cell's shown date and
// its computed parts cannot drift apart.
struct Book1904 : EvalBook {
    Book1904() { wb->dates_1904 = 1; }
};

// Each 16-bit unit is narrowed to a char, which is lossless only for ASCII output such as "15 3
// 2024 Fri". The buffer has one unit beyond kXlsFormattedMax for the closing zero on which the
// copying loop stops.
std::string Printed(double serial, const char16_t* format, bool dates1904) {
    uint16_t out[kXlsFormattedMax + 1];
    DRGBValue colour{};
    xls_print_formatted_number(serial, dates1904, nullptr,
                               reinterpret_cast<const uint16_t*>(format), out, &colour);
    std::string s;
    for (const uint16_t* p = out; *p; ++p)
        s += char(*p);
    return s;
}

} // namespace

// Serial 0 reads as day 0 of January 1900 and serial 60 as 29 February 1900, a day the real
// calendar lacks. Weekdays before serial 61 therefore run one day early: serial 1 gives Sunday,
// though 1 January 1900 was a Monday.
TEST(FuncDates, TheFirstSerialsOfThe1900System) {
    EvalBook book;
    RunTable(book, {
                       {u"DAY(0)", "int 0"},           {u"MONTH(0)", "int 1"},
                       {u"YEAR(0)", "int 1900"},       {u"WEEKDAY(0)", "int 7"},
                       {u"DAY(59)", "int 28"},         {u"MONTH(59)", "int 2"},
                       {u"WEEKDAY(59)", "int 3"}, // a day early: the missing 29 February
                       {u"DAY(60)", "int 29"},         {u"MONTH(60)", "int 2"},
                       {u"YEAR(60)", "int 1900"},      {u"WEEKDAY(60)", "int 4"},
                       {u"DAY(61)", "int 1"},          {u"MONTH(61)", "int 3"},
                       {u"WEEKDAY(61)", "int 5"}, // 1 March 1900, a Thursday
                       {u"WEEKDAY(1)", "int 1"},       {u"DAY(-1)", "error 36"},
                       {u"YEAR(-1)", "error 36"},      {u"WEEKDAY(-1)", "error 36"},
                       {u"YEAR(2958465)", "int 9999"}, {u"YEAR(2958466)", "error 36"},
                       {u"DAY(45366.9)", "int 15"}, // the fraction is dropped
                       {u"YEAR(\"x\")", "error 15"},
                   });
}

// Serials here lie 1462 below those of the 1900 system, so the last valid day is 2958465 - 1462 =
// 2957003. Negative serials are valid down to -1461: the years 1900 to 1903 have 1460 real days,
// with no false 29 February, and one more day leads back into 1899.
TEST(FuncDates, TheFirstSerialsOfThe1904System) {
    Book1904 book;
    RunTable(book, {
                       {u"DAY(0)", "int 1"},
                       {u"MONTH(0)", "int 1"},
                       {u"YEAR(0)", "int 1904"},
                       {u"WEEKDAY(0)", "int 6"}, // 1 January 1904, a Friday
                       {u"DAY(59)", "int 29"},   // 1904 is a leap year
                       {u"MONTH(59)", "int 2"},
                       {u"WEEKDAY(59)", "int 2"},
                       {u"DAY(60)", "int 1"},
                       {u"MONTH(60)", "int 3"},
                       {u"WEEKDAY(60)", "int 3"},
                       {u"DAY(61)", "int 2"},
                       {u"WEEKDAY(61)", "int 4"},
                       {u"YEAR(-1)", "int 1903"},
                       {u"DAY(-1461)", "int 31"}, // 31 December 1899, the first day shown
                       {u"DAY(-1462)", "error 36"},
                       {u"YEAR(2957003)", "int 9999"},
                       {u"YEAR(2957004)", "error 36"},
                   });
}

// Type 1, also the default, runs from Sunday 1 to Saturday 7; type 2 from Monday 1 to Sunday 7;
// type 3 from Monday 0 to Sunday 6.
TEST(FuncDates, WeekdayTypes) {
    EvalBook book;
    // 45366 is Friday 15 March 2024; 45368 the Sunday after.
    RunTable(book, {
                       {u"WEEKDAY(45366)", "int 6"},
                       {u"WEEKDAY(45366,1)", "int 6"},
                       {u"WEEKDAY(45366,2)", "int 5"},
                       {u"WEEKDAY(45366,3)", "int 4"},
                       {u"WEEKDAY(45368,1)", "int 1"},
                       {u"WEEKDAY(45368,2)", "int 7"},
                       {u"WEEKDAY(45368,3)", "int 6"},
                       {u"WEEKDAY(45366,0)", "error 36"},
                       {u"WEEKDAY(45366,4)", "error 36"},
                       {u"WEEKDAY(45366,\"x\")", "error 15"},
                   });
}

// 0.99999 of a day is 86399.136 seconds and rounds to 23:59:59, while 0.999999 is 86399.9136 and
// rounds to 86400, which wraps to 0:00:00. For -0.25 the floor is -1, leaving 0.75 of a day, or
// 18:00.
TEST(FuncDates, TimePartsRoundToTheSecond) {
    EvalBook book;
    RunTable(book, {
                       {u"HOUR(0.99999)", "int 23"},
                       {u"MINUTE(0.99999)", "int 59"},
                       {u"SECOND(0.99999)", "int 59"},
                       {u"HOUR(0.999999)", "int 0"}, // rounds up to the next midnight
                       {u"SECOND(0.999999)", "int 0"},
                       {u"HOUR(-0.25)", "int 18"}, // the fraction above the floor
                       {u"HOUR(0.5)", "int 12"},
                       {u"MINUTE(TIME(0,29,59.6))", "int 29"},
                       {u"SECOND(1/86400*1.5)", "int 2"}, // half a second rounds up
                       {u"MINUTE(45366.75+1/1440)", "int 1"},
                       {u"HOUR(2958465.5)", "int 12"},
                       {u"HOUR(2958466)", "error 36"},
                       {u"SECOND(\"x\")", "error 15"},
                   });
    Book1904 later;
    RunTable(later, {
                        {u"HOUR(2957003.5)", "int 12"},
                        {u"HOUR(2957004)", "error 36"},
                    });
}

TEST(FuncDates, TodayReadsTheEngineClock) {
    // tm_year counts from 1900 and tm_mon from 0. The hour is set to 18 to show that TODAY gives
    // the whole serial 45366 and not 45366.75.
    struct tm moment {};
    moment.tm_year = 124; // 15 March 2024, 18:00:00
    moment.tm_mon = 2;
    moment.tm_mday = 15;
    moment.tm_hour = 18;
    XlsClockScope clock(moment);
    EvalBook book;
    const uint16_t* format = nullptr;
    EXPECT_EQ("int 45366", book.Eval(u"TODAY()", "H1", 0, &format));
    // This compares pointers, not texts, so both sides have to come from the same workbook.
    EXPECT_EQ(format, xls_get_number_format(book.wb, kXlsFormatShortDate, nullptr));
    Book1904 later;
    // The same day in the other system: 45366 - 1462 = 43904.
    EXPECT_EQ("int 43904", later.Eval(u"TODAY()"));
}

TEST(FuncDates, DatePartsAgreeWithTheFormats) {
    // Every serial of the first years, the turn of centuries and the last year: DAY, MONTH,
    // YEAR and WEEKDAY give what "d", "m", "yyyy" and "ddd" show.
    const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (const bool in1904 : {false, true}) {
        EvalBook book;
        book.wb->dates_1904 = in1904 ? 1 : 0;
        std::vector<int32_t> serials;
        for (int32_t s = 0; s <= 800; ++s)
            serials.push_back(s);
        // In the 1900 system these are 31 December 1999, 1 January, 29 February and 1 March 2000;
        // 2957003 is the last day of 9999 in the 1904 system.
        for (int32_t s : {36525, 36526, 36585, 36586, 2957003})
            serials.push_back(s);
        for (const int32_t s : serials) {
            const std::u16string n = functest::A16(std::to_string(s));
            const std::string want = Printed(s, u"d m yyyy ddd", in1904);
            // substr(4) cuts off the leading "int ", so each serial in the list must be valid in
            // both systems.
            const std::string got =
                book.Eval(u"DAY(" + n + u")").substr(4) + " " +
                book.Eval(u"MONTH(" + n + u")").substr(4) + " " +
                book.Eval(u"YEAR(" + n + u")").substr(4) + " " +
                days[std::stoi(book.Eval(u"WEEKDAY(" + n + u")").substr(4)) - 1];
            ASSERT_EQ(want, got) << "serial " << s << (in1904 ? " (1904)" : "");
        }
    }
}

} // namespace test_func_dates
