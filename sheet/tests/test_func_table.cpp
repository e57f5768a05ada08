// The worksheet function table: rows at their BIFF8 numbers (a row dropped or doubled shifts
// everything after it), the columns consistent with each other, and the row counts by kind.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "sheet/core/base/func-table.h"

namespace test_func_table {

namespace {

std::string Name(const xls_func_entry_t& row) {
    std::string text;
    for (const uint16_t* p = row.name; p != nullptr && *p != 0; ++p)
        text += *p < 0x80 ? char(*p) : '?';
    return text;
}

std::string Classes(const xls_func_entry_t& row) {
    return row.arg_classes ? row.arg_classes : "";
}

// Rows across the whole table, each with every column, at the edges of the number ranges
// where one missing or extra row would show.
TEST(FuncTable, SampleRowsSitAtTheirNumbers) {
    struct Case {
        int number;
        const char* name;
        int32_t minArgs, maxArgs;
        uint32_t flags;
        char returnClass; // 0: none
        const char* classes;
        uint8_t ignoreForCircular;
    };
    const Case cases[] = {
        {0, "COUNT", 1, 30, 4, 'V', "R", 0},          {8, "ROW", 0, 1, 4, 'V', "R", 1},
        {9, "COLUMN", 0, 1, 4, 'V', "R", 1},          {10, "NA", 0, 0, 2, 'V', "", 0},
        {29, "INDEX", 2, 4, 12, 'R', "RVVV", 0},      {52, "GROWTH", 1, 4, 4, 'A', "RRRV", 0},
        {53, "GOTO", -1, -1, 16, 0, "", 0},           {56, "PV", 3, 5, 4, 'V', "VVVVV", 0},
        {63, "RAND", 0, 0, 10, 'V', "", 0},           {76, "ROWS", 1, 1, 2, 'V', "R", 1},
        {78, "OFFSET", 3, 5, 4, 'R', "RVVVV", 0},     {92, "SERIESSUM", 4, 4, 2, 'V', "VVVA", 0},
        {102, "VLOOKUP", 3, 4, 4, 'V', "VRRV", 0},    {148, "INDIRECT", 1, 2, 12, 'R', "VV", 0},
        {202, "EXCELFUNC202", -1, -1, 32, 0, "", 0},  {222, "VDB", 5, 7, 4, 'V', "VVVVVVV", 0},
        {235, "DGET", 3, 3, 2, 'V', "RRR", 0},        {252, "FREQUENCY", 2, 2, 2, 'A', "RR", 0},
        {255, "extension slot", -1, -1, 1, 0, "", 0}, {268, "GET.WORKBOOK", -1, -1, 16, 0, "", 0},
        {269, "AVEDEV", 1, 30, 4, 'V', "R", 0},       {316, "TTEST", 4, 4, 2, 'V', "AAVV", 0},
        {333, "EXCELFUNC333", -1, -1, 32, 0, "", 0},  {345, "SUMIF", 2, 3, 4, 'V', "RVR", 0},
        {357, "VIEW.GET", -1, -1, 16, 0, "", 0},      {367, "VARA", 1, 30, 4, 'V', "R", 0},
        {368, "BAHTTEXT", 1, 1, 2, 'V', "V", 0},      {379, "RTD", 2, 5, 4, 'V', "V", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const xls_func_entry_t& row = xls_func_table[c.number];
        EXPECT_EQ(Name(row), c.name);
        EXPECT_EQ(row.min_args, c.minArgs);
        EXPECT_EQ(row.max_args, c.maxArgs);
        EXPECT_EQ(row.flags, c.flags);
        EXPECT_EQ(row.return_class, uint32_t(c.returnClass));
        EXPECT_EQ(Classes(row), c.classes);
        EXPECT_EQ(row.class_count, int32_t(std::strlen(c.classes)));
        EXPECT_EQ(row.ignore_for_circular, c.ignoreForCircular);
    }
}

TEST(FuncTable, RowCountsByKind) {
    int worksheet = 0, macro = 0, unused = 0, slot = 0, volatileRows = 0;
    for (const xls_func_entry_t& row : xls_func_table) {
        const uint32_t kind = row.flags & ~uint32_t(XLS_FUNC_VOLATILE);
        worksheet += kind == XLS_FUNC_FIXED || kind == XLS_FUNC_VARIABLE;
        macro += row.flags == XLS_FUNC_MACRO;
        unused += row.flags == XLS_FUNC_UNUSED;
        slot += row.flags == XLS_FUNC_EXTENSION_SLOT;
        volatileRows += (row.flags & XLS_FUNC_VOLATILE) != 0;
    }
    EXPECT_EQ(worksheet, 260);
    EXPECT_EQ(macro, 112);
    EXPECT_EQ(unused, 7);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(volatileRows, 6);
}

// What every consumer relies on: a name for every row, no name twice (the parser takes the
// first match), placeholders named after their own number, classes that are letters the token
// writer knows, counts that agree with the kind, and implementations only on worksheet-function rows.
TEST(FuncTable, ColumnsAgreeWithEachOther) {
    std::set<std::string> names;
    for (int n = 0; n < xls_func_table_count; ++n) {
        SCOPED_TRACE(n);
        const xls_func_entry_t& row = xls_func_table[n];
        const std::string name = Name(row);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find('?'), std::string::npos);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(row.ignore_for_circular, n == 8 || n == 9 || n == 76 || n == 77);

        const bool worksheet = (row.flags & (XLS_FUNC_FIXED | XLS_FUNC_VARIABLE)) != 0;
        if (xls_func_implementation(n)) {
            EXPECT_TRUE(worksheet);
        }
        if (!worksheet) {
            EXPECT_EQ(row.min_args, -1);
            EXPECT_EQ(row.max_args, -1);
            EXPECT_EQ(row.return_class, 0u);
            EXPECT_EQ(row.arg_classes, nullptr);
            EXPECT_EQ(row.class_count, name == "ABSREF" ? 2 : 0);
            if (row.flags == XLS_FUNC_UNUSED) {
                EXPECT_EQ(name, "EXCELFUNC" + std::to_string(n));
            }
            continue;
        }
        EXPECT_NE((row.flags & XLS_FUNC_FIXED) != 0, (row.flags & XLS_FUNC_VARIABLE) != 0);
        EXPECT_EQ(row.flags & ~uint32_t(XLS_FUNC_FIXED | XLS_FUNC_VARIABLE | XLS_FUNC_VOLATILE),
                  0u);
        EXPECT_TRUE(row.return_class == 'V' || row.return_class == 'R' || row.return_class == 'A');
        EXPECT_EQ(Classes(row).find_first_not_of("VRA"), std::string::npos);
        EXPECT_EQ(row.class_count, int32_t(Classes(row).size()));
        EXPECT_EQ(row.arg_classes == nullptr, row.max_args == 0);
        EXPECT_GE(row.min_args, 0);
        EXPECT_LE(row.min_args, row.max_args);
        EXPECT_LE(row.max_args, 30);
        if (row.flags & XLS_FUNC_FIXED) {
            // The token reader takes a fixed function's argument count from its class count.
            EXPECT_EQ(row.min_args, row.max_args);
            EXPECT_EQ(row.class_count, row.max_args);
        } else {
            EXPECT_LE(row.class_count, row.max_args);
        }
    }
}

TEST(FuncTable, LookupRefusesNumbersOutsideTheTable) {
    EXPECT_EQ(xls_func_lookup(-1), nullptr);
    EXPECT_EQ(xls_func_lookup(xls_func_table_count), nullptr);
    EXPECT_EQ(xls_func_lookup(0x7FFF), nullptr);
    EXPECT_EQ(xls_func_lookup(0), &xls_func_table[0]);
    EXPECT_EQ(xls_func_lookup(379), &xls_func_table[379]);
}

} // namespace

} // namespace test_func_table
