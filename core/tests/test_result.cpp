#include <gtest/gtest.h>

#include "core/result.h"

TEST(ResultCode, MakeAndSplit) {
    EXPECT_EQ(MakeResult(0x02, 0x01), 0x07370201u);
    EXPECT_EQ(ResultGroup(0x07371B03), 0x1Bu);
    EXPECT_EQ(MakeResult(ResultGroups::kZip, 0x04), 0x07373204u);
}
