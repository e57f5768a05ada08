// The shared free helpers: story and view mapping, range adjustments, fraction scaling,
// decimal identifiers kept as text, and hyperlink schemes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/vstring.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/model/model-strings.h"

namespace {

// The two mappings are inverses over the five views. Outside them each has its own fallback: a
// story without a view gives kPgwViewNone, and a number that is no view gives story value 7.
TEST(EngineHelpers, ViewsAndStoriesMapBothWays) {
    struct Case {
        int view;
        uint32_t story;
    };
    // Every view with its story; headers (2) and header text boxes (6) have no view.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 3}, Case{3, 4}, Case{4, 5}}) {
        SCOPED_TRACE(c.view);
        EXPECT_EQ(MapViewModeToDomain(pgw_view_mode(c.view)), DomainType(c.story));
        EXPECT_EQ(MapDomainToViewMode(DomainType(c.story)), pgw_view_mode(c.view));
    }
    for (uint32_t story : {2u, 6u, 7u, 100u})
        EXPECT_EQ(MapDomainToViewMode(DomainType(story)), kPgwViewNone) << story;
    // 5 is the first number past the last view. The negative and the very large value show that
    // both ends of the range are checked.
    for (int view : {5, 6, -1, 0x7FFFFFFF})
        EXPECT_EQ(MapViewModeToDomain(pgw_view_mode(view)), DomainType(7)) << view;

    // Bit n of the mask stands for view n, so 0b10001 names views 0 and 4 and no others.
    EXPECT_TRUE(IsViewSpecified(0b10001, kPgwViewMain));
    EXPECT_TRUE(IsViewSpecified(0b10001, kPgwViewTextBoxes));
    EXPECT_FALSE(IsViewSpecified(0b10001, kPgwViewFootnotes));
    // Bits beyond the five views never name a view.
    EXPECT_FALSE(IsViewSpecified(-1, kPgwViewNone));
    // With a mask of -1 all bits are set, so a false answer has to come from a range check on the
    // view number, not from the mask.
    EXPECT_FALSE(IsViewSpecified(-1, pgw_view_mode(31)));
    EXPECT_FALSE(IsViewSpecified(-1, pgw_view_mode(-1)));
}

// Turns a half-open selection into first and last CPs that both belong to it: 10..14 gives 10 and
// 13. An empty range still yields one character, the one at the caret, or the one before it when
// going backward.
TEST(EngineHelpers, AdjustedRangeIsTheInclusiveSpan) {
    struct Case {
        uint32_t start, end;
        bool backward;
        uint32_t first, last;
    };
    // Two cases guard against unsigned wraparound: backward from 10..10 steps to 9, but 0..0 has
    // nothing before it and stays at 0.
    for (const Case& c :
         {Case{10, 14, false, 10, 13}, Case{10, 14, true, 10, 13}, Case{10, 10, false, 10, 10},
          Case{10, 10, true, 9, 9}, Case{0, 0, true, 0, 0}, Case{0, 1, false, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " back " << c.backward);
        // No case expects 99, so an output left unwritten fails the comparison.
        uint32_t first = 99, last = 99;
        GetAdjustedRange(c.start, c.end, c.backward, &first, &last);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    uint32_t last = 0;
    GetAdjustedRange(3, 8, false, nullptr, &last); // a null output is skipped
    EXPECT_EQ(last, 7u);
}

// The low bound can only raise the start and the high bound only lower the end. A side equal to
// kNoBound is left as it was, and a range already inside, such as 7..9 in 5..20, does not move.
TEST(EngineHelpers, RestrictVisibleBoundsClipsOnlyBoundSides) {
    struct Case {
        uint32_t low, high, start, end, wantStart, wantEnd;
    };
    for (const Case& c :
         {Case{5, 20, 0, 30, 5, 20}, Case{5, 20, 7, 9, 7, 9}, Case{kNoBound, 20, 0, 30, 0, 20},
          Case{5, kNoBound, 0, 30, 5, 30}, Case{kNoBound, kNoBound, 1, 2, 1, 2}}) {
        uint32_t start = c.start, end = c.end;
        RestrictVisibleBounds(c.low, c.high, &start, &end);
        EXPECT_EQ(start, c.wantStart);
        EXPECT_EQ(end, c.wantEnd);
    }
    uint32_t end = 50;
    RestrictVisibleBounds(5, 20, nullptr, &end);
    EXPECT_EQ(end, 20u);
}

TEST(EngineHelpers, ConvertFractionStaysIn32Bits) {
    struct Case {
        uint32_t part, whole, scale, want;
    };
    // The results round down, and the route taken shows in them. 70000 of 100000 is 716 in
    // 1024ths, and 716 * 100000 / 1024 is 69921 rather than 70000. Small products stay exact: 1/3
    // of 3000 is 1000, where 1024ths would give 999. In the 499 case the shifted values are 2929
    // and 5859, and 2929 * 1000 / 5859 falls just short of 500.
    for (const Case& c : {
             Case{1, 3, 3000, 1000},
             Case{5, 4, 100, 0},                 // more than the whole
             Case{1, 0, 100, 0},                 // no whole
             Case{1, 2, 0, 0},                   // no scale
             Case{70000, 100000, 100000, 69921}, // taken in 1024ths first
             Case{512, 1024, 1000, 500},
             // Products that would overflow 32 bits if taken directly.
             Case{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFC00},
             Case{3000000, 6000000, 1000, 499}, // both shifted by 10 bits first
             Case{1, 2, 0x10000000, 0x08000000},
         }) {
        SCOPED_TRACE(testing::Message() << c.part << "/" << c.whole << " of " << c.scale);
        EXPECT_EQ(ConvertFraction(c.part, c.whole, c.scale), c.want);
    }
}

// Heap texts as the identifier helpers take them.
char* HeapText(const char* text) {
    if (text == nullptr)
        return nullptr;
    // Allocated with malloc because the tests release the text with std::free after the helper may
    // have replaced it.
    char* p = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(p, text);
    return p;
}

// The carry runs through the digits as text, so leading zeros keep their width: "099" becomes
// "100". Only a carry out of the first digit lengthens the text, as "999" to "1000". Null starts
// the count at "0", while an empty text stays empty.
TEST(EngineHelpers, IncrementIntegerString) {
    struct Case {
        const char* before;
        const char* after;
    };
    for (const Case& c : {Case{nullptr, "0"}, Case{"", ""}, Case{"0", "1"}, Case{"099", "100"},
                          Case{"9", "10"}, Case{"999", "1000"}, Case{"1239", "1240"}}) {
        SCOPED_TRACE(c.before ? c.before : "(null)");
        char* text = HeapText(c.before);
        ASSERT_EQ(IncrementIntegerString(&text), 0u);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.after);
        std::free(text);
    }
}

// The running maximum is replaced only by a candidate made of digits that is longer, or equally
// long and greater. Comparing lengths first orders numbers of any size without converting them,
// provided they have no leading zeros.
TEST(EngineHelpers, GetMaxIntegerIdKeepsTheLongerThenGreater) {
    struct Case {
        const char* maximum;
        const char* candidate;
        const char* after;
    };
    // "1a" and "-13" would both win on text order or length, so they show that non-digits are
    // rejected before comparing.
    for (const Case& c : {
             Case{"12", "9", "12"},
             Case{"12", "11", "12"},
             Case{"12", "1a", "12"},
             Case{"12", "13", "13"},
             Case{"12", "012", "012"}, // length decides first
             Case{"12", "", "12"},
             Case{"12", nullptr, "12"},
             Case{"12", "-13", "12"},
             Case{nullptr, "7", "7"},
             Case{"12", "12", "12"},
         }) {
        SCOPED_TRACE(testing::Message() << (c.maximum ? c.maximum : "(null)") << " vs "
                                        << (c.candidate ? c.candidate : "(null)"));
        char* maximum = HeapText(c.maximum);
        ASSERT_EQ(GetMaxIntegerId(c.candidate, &maximum), 0u);
        ASSERT_NE(maximum, nullptr);
        EXPECT_STREQ(maximum, c.after);
        std::free(maximum);
    }
}

TEST(EngineHelpers, EnsureLinkHasProtocol) {
    struct Case {
        const char* link;
        const char* want;
    };
    for (const Case& c : {
             Case{"http://example.com", "http://example.com"},
             Case{"ftp://host/file", "ftp://host/file"},
             Case{"mailto:a@b.org", "mailto:a@b.org"},
             Case{"MAILTO:a@b.org", "MAILTO:a@b.org"}, // the scheme in capitals counts
             Case{"a@b.org", "mailto:a@b.org"},
             Case{"example.com/x", "http://example.com/x"},
             // "mailto:" only counts at the start.
             Case{"see mailto:x", "http://see mailto:x"},
             Case{"", "http://"},
         }) {
        SCOPED_TRACE(c.link);
        // Each link is tried in one-byte and two-byte form, since the scheme search must work on
        // both.
        for (VString::EncodeType encoding : {VString::kEncodeUTF8, VString::kEncodeUTF16LE}) {
            VString link;
            ASSERT_EQ(link.Copy(c.link, VString::kEncodeUTF8), 0u);
            ASSERT_EQ(link.Convert(encoding), 0u);
            VString out;
            // The output starts with old text, so a result that was appended to it or never
            // written would show.
            ASSERT_EQ(out.Copy("stale", VString::kEncodeUTF8), 0u);
            ASSERT_EQ(EnsureLinkHasProtocol(link, &out), 0u);
            ASSERT_EQ(out.Convert(VString::kEncodeUTF8), 0u);
            const char* text = out.GetNarrowStringPointer();
            EXPECT_EQ(std::string(text ? text : ""), c.want) << "encoding " << encoding;
        }
    }
}

} // namespace
