// Header stories in groups of six, sections with their SEPXs, and deleting a section queueing its
// headers; the section format record.
#include <gtest/gtest.h>

#include <vector>

#include "drawing-fixture.h"
#include "plex-fixture.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/headers.h"
#include "wordproc/store/sections.h"
#include "wordproc/store/small-props.h"

namespace test_sections {

using storetest::Plc;
using storetest::StoreRig;

namespace {

// Gives ranges + 1 CPs, because a plex holds one more CP than it has ranges: Cps(2) is {0, 3, 6}.
// The stories all have the same length, so the table expected after a deletion is again a plain
// Cps call.
std::vector<uint32_t> Cps(unsigned ranges, unsigned each = 3) {
    std::vector<uint32_t> cps;
    for (unsigned i = 0; i <= ranges; ++i)
        cps.push_back(i * each);
    return cps;
}

// The section count follows from the number of ranges: six separators and one closing range come
// off, and the rest is rounded up to groups of six. 13 ranges leave 6, so one section; 14 leave 7,
// so two; 25 leave 18, so three. With 0, 1 or 6 ranges the subtraction would go below zero, and
// the unsigned result has to be 0 rather than a huge number.
TEST(Headers, SectionCountNeverWraps) {
    struct Case {
        unsigned ranges;
        unsigned sections;
    } cases[] = {{0, 0}, {1, 0}, {6, 0}, {7, 0}, {13, 1}, {14, 2}, {19, 2}, {25, 3}};
    for (const Case& c : cases) {
        StoreRig rig;
        rig.SetCounts({10, 0, c.ranges * 3});
        // With no ranges the structure is left out altogether, and Load still has to succeed.
        if (c.ranges)
            rig.AddStructure(11, Plc(Cps(c.ranges)));
        ASSERT_EQ(rig.Build(), kResultOk);
        DHdd hdd;
        ASSERT_EQ(hdd.Load(&rig.params, 11), kResultOk);
        EXPECT_EQ(hdd.ComputeNumSections(), c.sections) << c.ranges;
        EXPECT_FALSE(hdd.CheckSectionForData(0xFFFFFFFFu));
        unsigned first = 0;
        // Group 0 is the separators, so sections are numbered from 1 here and c.sections + 1 is
        // the first number past the end.
        EXPECT_EQ(hdd.GetRangeForSection(c.sections + 1, &first, nullptr, nullptr, nullptr),
                  kErrPlexIndex);
        // 0x2AAAAAAB times 6 is 2^32 + 2, which is 2 in 32 bits and would look like a valid story
        // index. The section number itself has to be out of range.
        EXPECT_EQ(hdd.GetRangeForSection(0x2AAAAAABu, &first, nullptr, nullptr, nullptr),
                  kErrPlexIndex); // 6g wraps in 32 bits
    }
}

TEST(Headers, StoriesExcludeTheirFinalMark) {
    StoreRig rig;
    rig.SetCounts({10, 0, 20});
    // Six separators (lengths 0, 1, 2, 0, 0, 0), one section's six stories, the closing range.
    rig.AddStructure(11, Plc({0, 0, 1, 3, 3, 3, 3, 5, 5, 9, 12, 12, 16, 20, 21}));
    ASSERT_EQ(rig.Build(), kResultOk);
    DHdd hdd;
    ASSERT_EQ(hdd.Load(&rig.params, 11), kResultOk);
    struct Case {
        // Range 8 runs from CP 5 to 9 and is reported as 5 to 8. Range 7 is empty, so there is no
        // mark to take off and it stays 5 to 5; subtracting there would put the end before the
        // start.
        unsigned index, start, end;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {6, 3, 4}, {7, 5, 5}, {8, 5, 8}};
    for (const Case& c : cases) {
        unsigned s = 99, e = 99;
        ASSERT_EQ(hdd.GetRangeByIndex(c.index, &s, &e, nullptr), kResultOk);
        EXPECT_EQ(s, c.start) << c.index;
        EXPECT_EQ(e, c.end) << c.index;
    }
    unsigned first = 0, last = 0, s = 0, e = 0;
    // Section 1 owns ranges 6 to 11. Its start is the start of range 6, and its end keeps the last
    // mark, unlike the ends that GetRangeByIndex gives.
    ASSERT_EQ(hdd.GetRangeForSection(1, &first, &last, &s, &e), kResultOk);
    EXPECT_EQ(first, 6u);
    EXPECT_EQ(last, 11u);
    EXPECT_EQ(s, 3u);
    EXPECT_EQ(e, 16u); // the plain end of the last story
    EXPECT_TRUE(hdd.CheckSectionForData(1));
    EXPECT_FALSE(hdd.CheckSectionForData(2));
}

TEST(Headers, RemovingASectionsHeadersIsUndone) {
    StoreRig rig;
    rig.SetCounts({10, 0, 39});
    // Separators, two sections of six 3-character stories, the closing range.
    rig.AddStructure(11, Plc(Cps(19)));
    ASSERT_EQ(rig.Build(), kResultOk);
    DHdd hdd;
    ASSERT_EQ(hdd.Load(&rig.params, 11), kResultOk);
    hdd.SetEntriesCarryIndex(true);
    // Undo and Redo go through the driver, and the slot is how they reach this hdd.
    rig.cm.slots[DataSlot::kHeaders] = &hdd;
    // The header text is deleted in the headers' own domain.
    bool changed = false;
    rig.domains->SetCurrentDomain(kDomainHeaders, &changed);
    std::vector<uint32_t> before, after;
    hdd.Snapshot(&before, nullptr);
    // The 18 is the text length of the section's six 3-character stories. The table goes from 19
    // ranges ending at CP 57 to 13 ranges ending at 39, which is Cps(13).
    ASSERT_EQ(rig.Change([&] { return hdd.RemoveSectionHeaders(1, 1, 18); }), kResultOk);
    hdd.Snapshot(&after, nullptr);
    std::vector<uint32_t> expected = Cps(13);
    EXPECT_EQ(after, expected);
    EXPECT_EQ(hdd.GetNumSections(), 1u);
    ASSERT_EQ(rig.cm.driver->Undo(), kResultOk);
    std::vector<uint32_t> undone;
    hdd.Snapshot(&undone, nullptr);
    EXPECT_EQ(undone, before);
    ASSERT_EQ(rig.cm.driver->Redo(), kResultOk);
    hdd.Snapshot(&undone, nullptr);
    EXPECT_EQ(undone, expected);
    // The redo has left one section, so 1 is the only section number that could still be removed.
    EXPECT_EQ(hdd.RemoveSectionHeaders(0, 1, 0), kErrPlexIndex); // never the separators
    EXPECT_EQ(hdd.RemoveSectionHeaders(2, 1, 0), kErrPlexIndex); // no third section
    // hdd is declared after rig and is destroyed first, so the slot is cleared to keep rig from
    // holding a dangling pointer.
    rig.cm.slots[DataSlot::kHeaders] = nullptr;
}

/// A main stream with SEPXs at known places.
struct SectionDoc {
    SectionDoc() {
        drawtest::Bytes main(64, 0);
        // A SEPX of 9 bytes at 16: sprmSXaPage 15840, sprmSYaPage 12240, one stray byte.
        const uint8_t sepx[] = {9, 0, 0x1F, 0xB0, 0xE0, 0x3D, 0x20, 0xB0, 0xD0, 0x2F, 0x00};
        std::copy(sepx, sepx + sizeof sepx, main.begin() + 16);
        // A count of 60000 at 40, and a count of 30 at 60 running past the stream.
        put_le16(60000, main.data() + 40);
        put_le16(30, main.data() + 60);
        mainStream = std::make_unique<drawtest::MemoryStream>(main);
        rig.SetCounts({30, 0, 18});
        // Three sections [0,10) [10,20) [20,31).
        std::vector<uint8_t> seds = Plc({0, 10, 20, 31});
        for (uint32_t fc : {16u, wdSED::kNoSepx, 40u}) {
            // Each section entry is 12 bytes with the SEPX offset at byte 2. Inside this loop the
            // local array hides the member sed.
            uint8_t sed[12] = {};
            put_le32(fc, sed + 2);
            seds.insert(seds.end(), sed, sed + 12);
        }
        rig.AddStructure(6, seds);
        // Headers: separators and the first section's stories only.
        rig.AddStructure(11, Plc({0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}));
        // gtest's ASSERT macros return from the function and can't be used in a constructor, so
        // setup failures are reported with EXPECT.
        EXPECT_EQ(rig.Build(), kResultOk);
        // The listener manager goes into params before hdd and sed load from them; the queue
        // registered on channel 2001 then receives the delete messages.
        rig.params.listenerManager = &listeners;
        EXPECT_EQ(listeners.RegisterListener(2001, &queue), kResultOk);
        EXPECT_EQ(hdd.Load(&rig.params, 11), kResultOk);
        EXPECT_EQ(sed.Load(&rig.params, mainStream.get()), kResultOk);
        sed.SetHeaders(&hdd);
    }

    // Members are destroyed in reverse order, so sed goes before the hdd and the stream it was
    // given, and rig goes last.
    StoreRig rig;
    std::unique_ptr<drawtest::MemoryStream> mainStream;
    DListenerManager listeners;
    DDeleteQueue queue;
    DHdd hdd;
    DSed sed;
};

TEST(Sections, PageSizeFromTheSepx) {
    SectionDoc doc;
    struct Case {
        unsigned section;
        // Section 0 is landscape by its SEPX. Section 1 has none, so the values a fresh wdSmallSEP
        // starts with come through: 12240 by 15840 twips, which is 8.5 by 11 inches.
        int16_t width, height;
    } cases[] = {{0, 15840, 12240}, {1, 12240, 15840}};
    for (const Case& c : cases) {
        wdSED entry{};
        ASSERT_EQ(doc.sed.GetRangeByIndex(c.section, nullptr, nullptr, &entry), kResultOk);
        wdSmallSEP sep;
        if (entry.fcSepx != wdSED::kNoSepx) {
            char grpprl[64];
            uint16_t length = 0;
            ASSERT_EQ(doc.sed.GetGrpprlByOffset(entry.fcSepx, &length, grpprl, sizeof grpprl),
                      kResultOk);
            ASSERT_EQ(length, 9);
            // The stray last byte is no sprm: apply the two whole ones.
            ASSERT_EQ(ApplyGrpprl(nullptr, reinterpret_cast<uint8_t*>(grpprl), 8, nullptr, nullptr,
                                  nullptr, &sep),
                      kResultOk);
        }
        DSectionFormat format;
        ConvertSepToSectionFormat(&sep, &format, false);
        EXPECT_EQ(format.m_pageWidth, c.width) << c.section;
        EXPECT_EQ(format.m_pageHeight, c.height) << c.section;
        // Filling the format from a SEP doesn't count as a change to it.
        EXPECT_EQ(format.m_changed, 0u);
    }
}

TEST(Sections, SepxLongerThanTheBufferOrTheStreamIsRefused) {
    SectionDoc doc;
    char grpprl[16];
    uint16_t length = 99;
    // The SEPX needs 9 bytes and the buffer is said to hold 8. A refusal also sets the length to
    // 0, so a caller can't go on with a stale one.
    EXPECT_EQ(doc.sed.GetGrpprlByOffset(16, &length, grpprl, 8), kErrNoRoom);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(doc.sed.GetGrpprlByOffset(40, &length, grpprl, sizeof grpprl), kErrNoRoom);
    char big[64];
    // The count of 30 fits the 64-byte buffer, so the room check passes and the stream's end
    // decides: 62 + 30 is 92, past the 64 bytes.
    EXPECT_EQ(doc.sed.GetGrpprlByOffset(60, &length, big, sizeof big), kErrWordStoreOutOfStream);
    // At 63 only one byte of the 2-byte count is left, and 0xFFFFFFF0 lies far outside the stream.
    EXPECT_NE(doc.sed.GetGrpprlByOffset(63, &length, grpprl, sizeof grpprl), kResultOk);
    EXPECT_NE(doc.sed.GetGrpprlByOffset(0xFFFFFFF0u, &length, grpprl, sizeof grpprl), kResultOk);
}

TEST(Sections, DeletingASectionQueuesItsHeaders) {
    struct Case {
        unsigned index; // the CP index deleted: section index - 1 goes
        bool queued;
        // Deleting CP index 1 removes section 0, whose stories are ranges 6 to 11 of the header
        // plex, CPs 6 to 13. Index 2 removes section 1, which has no stories, so no message is
        // queued.
        unsigned start, end;
    } cases[] = {{1, true, 6, 13}, {2, false, 0, 0}};
    for (const Case& c : cases) {
        SectionDoc doc;
        ASSERT_EQ(doc.sed.DeleteAt(c.index), kResultOk);
        EXPECT_EQ(doc.sed.GetCount(), 2u);
        ASSERT_EQ(doc.queue.GetCount(), c.queued ? 1u : 0u) << c.index;
        if (!c.queued)
            continue;
        unsigned channel = 0;
        IMessage* m = nullptr;
        ASSERT_EQ(doc.queue.PopFront(&channel, &m), kResultOk);
        auto* header = static_cast<DDeleteHeaderMessage*>(m);
        EXPECT_EQ(header->GetType(), WordMessage::kDeleteHeader);
        EXPECT_EQ(header->GetFirstSection(), c.index);
        EXPECT_EQ(header->GetStartCp(), c.start);
        EXPECT_EQ(header->GetEndCp(), c.end);
        // The popped message is the test's to release. The checks above it are EXPECTs, so a
        // mismatch doesn't return early and skip this call.
        m->Release();
    }
}

TEST(SectionFormat, MergeMarksOnlyWhatDiffers) {
    struct Case {
        int16_t width, height;
        // Bit 0 stands for the width and bit 1 for the height. The held format is 12240 by 20160,
        // so 12240 by 15840 differs in height alone and gives 0x2, while 1 by 2 differs in both
        // and gives 0x3.
        uint32_t indeterminate;
    } cases[] = {{12240, 15840, 0x2}, {12240, 20160, 0}, {15840, 20160, 0x1}, {1, 2, 0x3}};
    for (const Case& c : cases) {
        DSectionFormat format;
        wdSmallSEP held;
        held.xaPage = 12240;
        held.yaPage = 20160;
        ConvertSepToSectionFormat(&held, &format, false);
        wdSmallSEP other;
        other.xaPage = c.width;
        other.yaPage = c.height;
        // With true the SEP is merged: a differing value marks its attribute as indeterminate.
        // With false, as above, the SEP's values are taken over.
        ConvertSepToSectionFormat(&other, &format, true);
        EXPECT_EQ(format.m_indeterminate, c.indeterminate) << c.width << "x" << c.height;
        EXPECT_EQ(format.m_pageHeight, 20160); // values stay
    }
    DSectionFormat f;
    // 7 is no known attribute, so setting it must leave the mask at 0 instead of turning on a
    // stray bit.
    f.SetAttributeIndeterminate(DSectionFormat::Attribute(7), true);
    EXPECT_EQ(f.m_indeterminate, 0u);
    f.SetAttributeIndeterminate(DSectionFormat::kPageHeight, true);
    f.SetAttributeIndeterminate(DSectionFormat::kPageHeight, false);
    EXPECT_EQ(f.m_indeterminate, 0u);
}

} // namespace

} // namespace test_sections
