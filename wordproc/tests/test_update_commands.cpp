// What the screen is told after an edit or a selection change: the exact shift and redraw
// commands per case, and the view's sending, merging and cutting of them.
#include <gtest/gtest.h>

#include "update-commands-fixture.h"

namespace {

using namespace updatetest;

TEST(UpdateCommandsExplore, Print) {
    ViewFixture f;
    f.Open(u"aaaa bbbb cccc\rdd\reeee ffff gggg hhhh\r");
    f.AddPagination();
    for (auto l : f.Lines())
        printf("line %u-%u h%d\n", l.start, l.end, l.height);
    printf("H %d\n", f.Height());
    f.Clear();
    ASSERT_EQ(f.doc.Insert(16, u"x"), 0u);
    for (auto c : f.Commands()) std::cout << c << "\n";
    f.Clear();
    ASSERT_EQ(f.doc.Insert(16, u"xxxxxxx"), 0u);
    for (auto c : f.Commands()) std::cout << c << "\n";
    for (auto l : f.Lines())
        printf("line %u-%u h%d\n", l.start, l.end, l.height);
}

} // namespace
