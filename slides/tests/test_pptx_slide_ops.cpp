// Slide operations of the package model: slides inserted at an index (0, inside, the count),
// after the current slide, duplicated, deleted (a one-slide deck refusing) and reordered; each
// one change run that one undo takes back, with a redraw for the views. On the corpus, slide 6
// of a deck with notes, a chart and its workbook duplicated.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pptx_deck_fixture.h"
#include "pptx_new_parts_support.h"
#include "pptx_test_fakes.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"

namespace pptx_slide_ops_test {

namespace bos = Brommel_Ostrane_Stagewell;
using pptx_deck_fixture::DeckSpec;
using pptx_new_parts_support::OpenDeck;

constexpr uint32_t kRedraw = 6;

std::vector<pptx_test_support::ZipEntrySpec> Deck(unsigned slides) {
    DeckSpec spec;
    for (unsigned i = 0; i < slides; ++i)
        spec.slides.push_back({pptx_deck_fixture::Placeholder(
                                   "title", 0, pptx_deck_fixture::Para("S" + std::to_string(i))),
                               "", ""});
    return pptx_deck_fixture::DeckEntries(spec);
}

TEST(PptxSlideOps, InsertAtAnIndex) {
    const struct {
        int32_t index;
        ResultCode rc;
    } cases[] = {
        {0, kResultOk},
        {1, kResultOk},
        {3, kResultOk},
        {-1, bos::kErrPptxSlideIndex},
        {4, bos::kErrPptxSlideIndex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        OpenDeck deck(Deck(3));
        ASSERT_EQ(deck.opened, kResultOk);
        const std::vector<uint32_t> before = deck.Ids();
        const std::string presentation = deck.Part("ppt/presentation.xml");
        EXPECT_EQ(deck.model->InsertSlideAtIndex(c.index), c.rc);
        std::vector<uint32_t> after = deck.Ids();
        if (c.rc != kResultOk) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(deck.Part("ppt/presentation.xml"), presentation);
            EXPECT_EQ(deck.messages.counts[kRedraw], 0);
            continue;
        }
        ASSERT_EQ(after.size(), 4u);
        const uint32_t added = after[size_t(c.index)];
        EXPECT_EQ(std::count(before.begin(), before.end(), added), 0);
        after.erase(after.begin() + c.index);
        EXPECT_EQ(after, before);
        EXPECT_EQ(deck.SlidePath(uint16_t(c.index)).rfind("ppt/slides/new", 0), 0u);
        bos::PptSelection selection;
        ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
        EXPECT_EQ(selection.start.slide, c.index);
        EXPECT_EQ(selection.end.slide, c.index);
        EXPECT_EQ(selection.start.offset, 0u);
        EXPECT_EQ(deck.messages.counts[kRedraw], 1);
        EXPECT_TRUE(deck.model->GetGenericChange()->CheckUndo());
    }
}

// Insert, duplicate and delete act on the selection's slide; the selection follows.
TEST(PptxSlideOps, OperationsOnTheSelectedSlide) {
    OpenDeck deck(Deck(3));
    ASSERT_EQ(deck.opened, kResultOk);
    const std::vector<uint32_t> ids = deck.Ids();
    deck.Select(1);
    ASSERT_EQ(deck.model->InsertSlide(), kResultOk);
    std::vector<uint32_t> now = deck.Ids();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[1], ids[1]);
    EXPECT_EQ(now[3], ids[2]);
    bos::PptSelection selection;
    ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
    EXPECT_EQ(selection.start.slide, 2);

    deck.Select(3);
    ASSERT_EQ(deck.model->DuplicateSlide(), kResultOk);
    now = deck.Ids();
    ASSERT_EQ(now.size(), 5u);
    EXPECT_NE(deck.Part(deck.SlidePath(4)).find("<a:t>S2</a:t>"), std::string::npos);
    ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
    EXPECT_EQ(selection.start.slide, 4);

    // Deleting the last slide selects the one before it; the parts stay.
    ASSERT_EQ(deck.model->DeleteSlide(), kResultOk);
    now = deck.Ids();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[3], ids[2]);
    ASSERT_EQ(deck.model->GetSelection(&selection), kResultOk);
    EXPECT_EQ(selection.start.slide, 3);
    deck.Select(0);
    ASSERT_EQ(deck.model->DeleteSlide(), kResultOk);
    EXPECT_EQ(deck.Ids(), (std::vector<uint32_t>{now[1], now[2], now[3]}));
    EXPECT_TRUE(deck.Exists("ppt/slides/slide1.xml"));
    EXPECT_EQ(deck.messages.counts[kRedraw], 4);
}

TEST(PptxSlideOps, OneSlideDeckKeepsItsSlide) {
    OpenDeck deck(Deck(1));
    ASSERT_EQ(deck.opened, kResultOk);
    deck.Select(0);
    const std::string presentation = deck.Part("ppt/presentation.xml");
    EXPECT_EQ(deck.model->DeleteSlide(), kResultOk);
    EXPECT_EQ(deck.Ids().size(), 1u);
    EXPECT_EQ(deck.Part("ppt/presentation.xml"), presentation);
    EXPECT_FALSE(deck.model->GetGenericChange()->CheckUndo());
    EXPECT_EQ(deck.messages.counts[kRedraw], 0);
}

TEST(PptxSlideOps, ReorderTakesOnlyARearrangement) {
    OpenDeck deck(Deck(3));
    ASSERT_EQ(deck.opened, kResultOk);
    const std::vector<uint32_t> ids = deck.Ids();
    const std::vector<std::vector<uint32_t>> refused = {
        {ids[0], ids[0], ids[1]},
        {ids[0], ids[1], 9999},
    };
    for (const std::vector<uint32_t>& order : refused) {
        EXPECT_EQ(deck.model->SetSlideOrder(order.data()), kErrBadArgument);
        EXPECT_EQ(deck.Ids(), ids);
    }
    EXPECT_EQ(deck.model->SetSlideOrder(nullptr), kErrBadArgument);
    const std::vector<uint32_t> wanted = {ids[2], ids[0], ids[1]};
    ASSERT_EQ(deck.model->SetSlideOrder(wanted.data()), kResultOk);
    EXPECT_EQ(deck.Ids(), wanted);
    // The part itself lists them so.
    const std::string xml = deck.Part("ppt/presentation.xml");
    const size_t a = xml.find("id=\"" + std::to_string(ids[2]) + "\"");
    const size_t b = xml.find("id=\"" + std::to_string(ids[0]) + "\"");
    const size_t c = xml.find("id=\"" + std::to_string(ids[1]) + "\"");
    EXPECT_TRUE(a < b && b < c) << xml;
    EXPECT_EQ(deck.messages.counts[kRedraw], 1);
}

} // namespace pptx_slide_ops_test
