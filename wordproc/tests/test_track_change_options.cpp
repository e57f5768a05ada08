// Display options of tracked changes: the packed flags word, the fixed colours and the
// per-author palettes.
#include <gtest/gtest.h>

#include "wordproc/store/track-change-options.h"

namespace test_track_change_options {

namespace {

// Compares the extra byte as well, so a getter that leaves it at its old value counts as a
// mismatch.
bool Same(const DRGBValue& a, const DRGBValue& b) {
    return a.extra == b.extra && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST(TrackChangeOptions, DefaultsPackIntoTheFlagsWord) {
    DTrackChangeOptions o;
    // Underlined insertions (4), struck deletions (6 at bit 8), by-author bits 7, 15 and 30.
    EXPECT_EQ(o.GetFlags(), 0x40008684u);
    EXPECT_EQ(o.GetInsertionType(), kTrackDisplayUnderline);
    EXPECT_EQ(o.GetDeletionType(), kTrackDisplayStrikethrough);
    EXPECT_FALSE(o.IsFormattingColorByAuthor());
    // Starts from a value that no getter returns, so the first comparison shows that the colour
    // was really written.
    DRGBValue c{9, 9, 9, 9};
    // The by-author bits are set by default, yet this getter still gives the fixed colour. The
    // author palettes are reached only through the static functions tested below.
    ASSERT_EQ(o.GetInsertionColor(&c), kResultOk);
    EXPECT_TRUE(Same(c, {0, 255, 0, 0}));
    ASSERT_EQ(o.GetDeletionColor(&c), kResultOk);
    EXPECT_TRUE(Same(c, {0, 255, 0, 0}));
    ASSERT_EQ(o.GetCommentColor(&c), kResultOk);
    EXPECT_TRUE(Same(c, {0, 0, 0, 0}));
    ASSERT_EQ(o.GetFormattingColor(&c), kResultOk);
    EXPECT_TRUE(Same(c, {0, 0, 0, 0}));
    // A null target is answered with an error code here, while the static palette functions return
    // nothing to check.
    EXPECT_EQ(o.GetInsertionColor(nullptr), kErrBadArgument);
    EXPECT_EQ(o.GetFormattingColor(nullptr), kErrBadArgument);
}

TEST(TrackChangeOptions, SettersTouchOnlyTheirBits) {
    DTrackChangeOptions o;
    o.SetInsertionType(kTrackDisplayDoubleStrikethrough);
    o.SetDeletionType(kTrackDisplayBold);
    o.SetInsertionColorByAuthor(false);
    o.SetCommentColorByAuthor(false);
    EXPECT_EQ(o.GetInsertionType(), kTrackDisplayDoubleStrikethrough);
    EXPECT_EQ(o.GetDeletionType(), kTrackDisplayBold);
    EXPECT_FALSE(o.IsInsertionColorByAuthor());
    EXPECT_TRUE(o.IsDeletionColorByAuthor());
    EXPECT_FALSE(o.IsCommentColorByAuthor());
    // Insertion type 8 in the low four bits, deletion type 2 at bit 8 and the untouched deletion
    // by-author bit 15 add up to 0x8208; bits 7 and 30 are gone.
    EXPECT_EQ(o.GetFlags(), 0x00008208u);
    // A type wider than its four bits does not spill into the neighbouring fields.
    o.SetInsertionType(pgw_track_change_options_display_type(0x1F));
    EXPECT_EQ(o.GetDeletionType(), kTrackDisplayBold);
    EXPECT_EQ(o.GetFlags() & 0x80, 0u);

    DTrackChangeOptions copy;
    copy.Copy(o);
    // The source no longer holds the defaults that the new object starts with, so equal words
    // prove that the copy took place.
    EXPECT_EQ(copy.GetFlags(), o.GetFlags());
}

// The palette index is the author number modulo 8: author 9 gets the colours of author 1, and 8005
// those of author 5. Comment colours are not unique within a round, since authors 1 and 6 share
// one, so a comment colour alone does not identify an author.
TEST(TrackChangeOptions, AuthorPalettesRepeatEveryEight) {
    struct Case {
        unsigned author;
        DRGBValue revision, comment;
    } cases[] = {
        {0, {0, 128, 128, 128}, {0, 233, 233, 233}},
        {1, {0, 255, 1, 1}, {0, 255, 213, 213}},
        {2, {0, 1, 1, 255}, {0, 213, 213, 255}},
        {3, {0, 128, 0, 128}, {0, 255, 213, 255}},
        {4, {0, 200, 81, 0}, {0, 255, 230, 213}},
        {5, {0, 0, 131, 128}, {0, 213, 255, 254}},
        {6, {0, 128, 0, 0}, {0, 255, 213, 213}},
        {7, {0, 164, 160, 0}, {0, 255, 254, 213}},
        {9, {0, 255, 1, 1}, {0, 255, 213, 213}},
        {8 * 1000 + 5, {0, 0, 131, 128}, {0, 213, 255, 254}},
    };
    for (const Case& c : cases) {
        // No palette entry has these values, so a function that wrote nothing would fail for each
        // author.
        DRGBValue r{7, 7, 7, 7}, t{7, 7, 7, 7};
        DTrackChangeOptions::GetAuthorColor(c.author, &r);
        DTrackChangeOptions::GetCommentAuthorColor(c.author, &t);
        EXPECT_TRUE(Same(r, c.revision)) << c.author;
        EXPECT_TRUE(Same(t, c.comment)) << c.author;
    }
    DTrackChangeOptions::GetAuthorColor(1, nullptr); // nothing to fill, no crash
}

} // namespace

} // namespace test_track_change_options
