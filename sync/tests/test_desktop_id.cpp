/*
 * Runs a table of ids through IsValidDesktopId: 1 to 128 printable ASCII characters pass, space
 * included, unless there is a slash, a backslash or a leading dot.
 */
#include <gtest/gtest.h>

#include <string>

#include "sync/desktop/desktop-id.h"

TEST(DesktopId, Table) {
    using namespace std::string_literals;
    // The s suffix keeps the characters after the NUL.
    const std::pair<std::string, bool> cases[] = {
        {"DESKTOP-01", true},
        {"a", true},
        {std::string(128, 'x'), true},
        {"with space~!", true},
        {"", false},
        {std::string(129, 'x'), false},
        {".hidden", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"tab\t", false},
        {"nul\0x"s, false},
        {"del\x7f", false},
        {"caf\xc3\xa9", false},
        {"a.", true},
    };
    for (const auto& [id, valid] : cases)
        EXPECT_EQ(IsValidDesktopId(id), valid) << id;
}
