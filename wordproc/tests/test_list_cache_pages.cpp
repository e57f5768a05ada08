// The list-level cache pages: a cache of any number of pages cut to its first page with one run
// over the whole text (the other pages given back to the WordDocument stream), a fresh cache for
// a document without one, the run's end following the text, and damaged tables refused before
// anything is changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/byte-order.h"
#include "model-fixture.h"
#include "plex-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/list-cache-pages.h"
#include "wordproc/store/stream.h"

namespace test_list_cache_pages {

using storetest::StoreRig;
using Bytes = std::vector<uint8_t>;

namespace {

// Valid page numbers run from 0 to 7 (4096 bytes), so kPages itself serves both as the first
// number beyond the stream and as the number a page appended to it gets.
constexpr unsigned kPages = 8;  // the WordDocument stream of the rig
constexpr uint8_t kFill = 0x5A; // every byte of the stored pages before the load
constexpr uint32_t kTextStart = 0x400;
constexpr uint32_t kTextEnd = 0x900;
// The FIB pair that holds the position and length of the bin table in the table stream.
const auto kPair = static_cast<IFib::FcLcbDefined>(DLvcx::kFibIndex);

// A bin table holds n + 1 boundaries and then n page numbers, 4 bytes each, little-endian.
// Boundaries {0x400, 0x900} with page {3} give 12 bytes; four boundaries and three pages give 28.
// The counts are not checked here, so a test can also build a wrong table.
Bytes BinTable(const std::vector<uint32_t>& fcs, const std::vector<uint32_t>& pns) {
    Bytes out((fcs.size() + pns.size()) * 4);
    for (size_t i = 0; i < fcs.size(); ++i)
        put_le32(fcs[i], &out[4 * i]);
    for (size_t i = 0; i < pns.size(); ++i)
        put_le32(pns[i], &out[4 * (fcs.size() + i)]);
    return out;
}

/// A WordDocument stream of kPages pages full of kFill, a bin table (none when `bin` is empty)
/// and the cache loaded over them.
struct CacheRig {
    explicit CacheRig(const Bytes& bin, int lcb = -1) {
        rig.SetCounts({kTextEnd - kTextStart});
        if (!bin.empty())
            rig.AddStructure(DLvcx::kFibIndex, bin);
        // A given `lcb` replaces only the length in the pair; the table's bytes stay as added.
        // With the default of -1 the pair keeps the length AddStructure gave it.
        if (lcb >= 0)
            rig.SetPair(DLvcx::kFibIndex, StoreRig::kTableLead, unsigned(lcb));
        EXPECT_EQ(rig.Build(), kResultOk);
        main = new DStream();
        EXPECT_EQ(OpenWorkingFile(&rig.cm.extender, main->GetFile(), kWordDocumentFileName,
                                  rig.cm.prefix, true),
                  kResultOk);
        // The fill has to be on the stream before Load, so that the tests can tell bytes the cache
        // wrote from bytes it left alone.
        const Bytes bytes(kPages * 512, kFill);
        EXPECT_EQ(main->GetFile()->Write(unsigned(bytes.size()), bytes.data()), kResultOk);
        // Kept rather than checked here: an ASSERT cannot leave a constructor, so each test
        // asserts `loaded` itself.
        loaded = pages.Load(&rig.params, main, nullptr, kTextStart, kTextEnd);
        rig.cm.slots[DataSlot::kListCachePages] = &pages;
    }
    ~CacheRig() {
        // `pages` is declared after `rig` and so is destroyed first; without this the slot would
        // still point at it while the rig is torn down.
        rig.cm.slots[DataSlot::kListCachePages] = nullptr;
        (void)pages.UnLoad(true); // the folder goes with the rig
        main->ReleaseStream();
    }

    struct Bte {
        uint32_t first, last, page;
        bool operator==(const Bte&) const = default;
    };
    // The entries as the loaded object reports them; for the stored table, see the test of a
    // document without a cache.
    std::vector<Bte> Bin() {
        std::vector<Bte> out;
        for (unsigned i = 0; i < pages.GetBteCount(); ++i) {
            Bte b{};
            EXPECT_EQ(pages.GetBteByIndex(i, &b.first, &b.last, &b.page), kResultOk);
            out.push_back(b);
        }
        return out;
    }
    /// Page `pn` as the working copy holds it.
    Bytes Page(uint32_t pn) {
        // Flushing first brings a change still held in memory to the stream, which is then read
        // past the cache object.
        EXPECT_EQ(pages.Flush(), kResultOk);
        Bytes out(512);
        unsigned read = 0;
        EXPECT_EQ(main->Seek(pn * 512, IZuvStream::kFromStart), kResultOk);
        EXPECT_EQ(main->Read(512, out.data(), &read), kResultOk);
        return out;
    }
    /// The pages on the stream's free list.
    std::set<uint32_t> FreePages() const {
        std::set<uint32_t> out;
        for (unsigned i = 0; i < main->GetFreeCount(); ++i)
            for (unsigned at = main->GetFreeList()[i].start; at < main->GetFreeList()[i].end;
                 at += 512)
                out.insert(at / 512);
        return out;
    }
    // Change records would go to this file, so its absence shows that an edit recorded nothing.
    bool ChangeFileExists() { return std::filesystem::exists(rig.cm.Path("lvcx.zuv")); }

    StoreRig rig;
    DStream* main = nullptr;
    DLvcx pages;
    ResultCode loaded = kErrFailed;
};

/// The page as the cache leaves it: the run [first, end) over the stored bytes `under`.
Bytes Stamped(Bytes under, uint32_t first, uint32_t end) {
    put_le32(first, &under[0]);
    put_le32(end, &under[4]);
    under[8] = 0xFE;
    under[508] = 0x02;
    under[509] = 0x01;
    under[510] = 0x01;
    under[511] = 1;
    return under;
}

TEST(ListCachePages, LoadKeepsOnlyTheFirstPage) {
    // In the third case page 2 is named first and again last, so it must stay off the free list
    // although a later entry names it. In the last case the run ends at the table's own last
    // boundary, 0x500, and not at the end of the text, 0x900.
    const struct Case {
        const char* name;
        std::vector<uint32_t> fcs, pns;
        std::set<uint32_t> freed;
    } cases[] = {
        {"one page", {0x400, 0x900}, {3}, {}},
        {"three pages", {0x400, 0x500, 0x580, 0x900}, {3, 4, 6}, {4, 6}},
        {"pages named twice", {0x400, 0x500, 0x600, 0x700, 0x900}, {2, 5, 5, 2}, {5}},
        {"end short of the text", {0x400, 0x480, 0x500}, {7, 1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRig r(BinTable(c.fcs, c.pns));
        ASSERT_EQ(r.loaded, kResultOk);
        const uint32_t keep = c.pns.front();
        EXPECT_EQ(r.Bin(), (std::vector<CacheRig::Bte>{{c.fcs.front(), c.fcs.back(), keep}}));
        EXPECT_EQ(r.Page(keep), Stamped(Bytes(512, kFill), c.fcs.front(), c.fcs.back()));
        // The table shrinks to two boundaries and one page number, 12 bytes, however long it was.
        EXPECT_EQ(r.rig.fib.GetDataLength(kPair), 12u);
        EXPECT_EQ(r.FreePages(), c.freed);
    }
}

TEST(ListCachePages, DamagedTablesAreReplacedByAFreshCache) {
    // A table of n entries takes 4 + 8n bytes. A length of 10 fits no n, while 4004 fits n = 500
    // and is refused only because it runs past the table stream. The later-page cases have a good
    // first page, so every entry has to be checked before the first is used.
    const struct Case {
        const char* name;
        Bytes bin;
        int lcb;
    } cases[] = {
        {"page beyond the stream", BinTable({0x400, 0x900}, {kPages}), -1},
        {"the FIB's page", BinTable({0x400, 0x900}, {0}), -1},
        {"a later page beyond the stream", BinTable({0x400, 0x500, 0x900}, {2, 40}), -1},
        {"a later page on the FIB", BinTable({0x400, 0x500, 0x900}, {2, 0}), -1},
        {"end before start", BinTable({0x900, 0x400}, {2}), -1},
        {"length not a table", BinTable({0x400, 0x900}, {2}), 10},
        {"table past the stream", BinTable({0x400, 0x900}, {2}), 4004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRig r(c.bin, c.lcb);
        ASSERT_EQ(r.loaded, kResultOk);
        // Nothing the damaged table names is freed or written.
        EXPECT_TRUE(r.FreePages().empty());
        // Five of the cases name page 2 first, so a load that stamped the page before finding the
        // damage would show here.
        EXPECT_EQ(r.Page(2), Bytes(512, kFill));
        // The fresh run takes its bounds from the text positions given to Load, not from the
        // damaged table.
        EXPECT_EQ(r.Bin(), (std::vector<CacheRig::Bte>{{kTextStart, kTextEnd, kPages}}));
        EXPECT_EQ(r.Page(kPages), Stamped(Bytes(512, 0), kTextStart, kTextEnd));
    }
}

TEST(ListCachePages, ADocumentWithoutACacheGetsOne) {
    CacheRig r({});
    ASSERT_EQ(r.loaded, kResultOk);
    const auto bin = r.Bin();
    ASSERT_EQ(bin.size(), 1u);
    EXPECT_EQ(bin[0].first, kTextStart);
    EXPECT_EQ(bin[0].last, kTextEnd);
    EXPECT_EQ(bin[0].page, kPages); // appended after the stream's last page
    EXPECT_EQ(r.Page(kPages), Stamped(Bytes(512, 0), kTextStart, kTextEnd));
    // The bin table at the table stream's end, named by the pair.
    const uint32_t fc = r.rig.fib.GetDataPos(kPair);
    EXPECT_EQ(r.rig.fib.GetDataLength(kPair), 12u);
    unsigned size = 0;
    ASSERT_EQ(r.rig.table->GetSize(&size), kResultOk);
    // Nothing follows the new table, so its 12 bytes reach exactly to the end of the stream.
    EXPECT_EQ(fc + 12, size);
    Bytes stored(12);
    unsigned read = 0;
    ASSERT_EQ(r.rig.table->Seek(fc, IZuvStream::kFromStart), kResultOk);
    ASSERT_EQ(r.rig.table->Read(12, stored.data(), &read), kResultOk);
    EXPECT_EQ(stored, BinTable({kTextStart, kTextEnd}, {kPages}));
}

TEST(ListCachePages, TheRunsEndFollowsTheTextAndRecordsNothing) {
    // Each edit, then what the model calls when it is undone and when it is redone.
    const struct Case {
        // The new end is the position passed in, not one counted from the characters: appending 1
        // character with 0xA00 moves the end from 0x900 to 0xA00. Emptying the text puts the end
        // on the start, 0x400, which is still accepted.
        const char* name;
        bool append;
        uint32_t fc;
    } cases[] = {
        {"text appended", true, 0xA00},
        {"last character removed", false, 0x8FF},
        {"text emptied", false, 0x400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheRig r(BinTable({0x400, 0x900}, {3}));
        ASSERT_EQ(r.loaded, kResultOk);
        const Bytes before = r.Page(3);
        auto edit = [&](uint32_t fc) {
            return c.append ? r.pages.AppendText(1, fc) : r.pages.RemoveLastChar(fc);
        };
        // The way back is the opposite call with the old end, 0x900.
        auto undo = [&] {
            return c.append ? r.pages.RemoveLastChar(0x900) : r.pages.AppendText(1, 0x900);
        };
        // Running the edit as a change gives the driver a step for the Undo and Redo below.
        ASSERT_EQ(r.rig.Change([&] { return edit(c.fc); }), kResultOk);
        const Bytes after = r.Page(3);
        EXPECT_EQ(after, Stamped(before, 0x400, c.fc));
        EXPECT_EQ(r.Bin(), (std::vector<CacheRig::Bte>{{0x400, c.fc, 3}}));
        EXPECT_FALSE(r.ChangeFileExists());

        ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
        // With no record of the page to play back, the end is restored by this call, made after
        // the driver's own undo.
        ASSERT_EQ(undo(), kResultOk);
        EXPECT_EQ(r.Page(3), before);
        EXPECT_EQ(r.Bin(), (std::vector<CacheRig::Bte>{{0x400, 0x900, 3}}));
        ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
        ASSERT_EQ(edit(c.fc), kResultOk);
        EXPECT_EQ(r.Page(3), after);
        EXPECT_FALSE(r.ChangeFileExists());
    }
}

TEST(ListCachePages, AnEndBeforeTheRunsStartIsRefused) {
    CacheRig r(BinTable({0x400, 0x900}, {3}));
    ASSERT_EQ(r.loaded, kResultOk);
    const Bytes before = r.Page(3);
    // One byte before the run's start; an end equal to the start is the lowest accepted. Page and
    // bin table are both compared afterwards, so a refusal may not leave one of them changed.
    EXPECT_EQ(r.pages.RemoveLastChar(0x3FF), kErrBadArgument);
    EXPECT_EQ(r.Page(3), before);
    EXPECT_EQ(r.Bin(), (std::vector<CacheRig::Bte>{{0x400, 0x900, 3}}));
}

TEST(ListCachePages, PageEditsDoNothing) {
    CacheRig r(BinTable({0x400, 0x900}, {3}));
    ASSERT_EQ(r.loaded, kResultOk);
    const Bytes before = r.Page(3);
    // These calls report success, so a caller need not treat this cache differently. Unlike
    // AppendText, AddText leaves the run's end at 0x900.
    EXPECT_EQ(r.pages.SplitFkpRange(0, 0x500), kResultOk);
    EXPECT_EQ(r.pages.MergeFkpRange(0), kResultOk);
    EXPECT_EQ(r.pages.AddText(5, 0x905, 0x500), kResultOk);
    EXPECT_EQ(r.Page(3), before);
    EXPECT_EQ(r.Bin(), (std::vector<CacheRig::Bte>{{0x400, 0x900, 3}}));
}

TEST(ListCachePagesCorpus, TheModelCutsARealCacheOfManyPages) {
    // `freed` counts pages, not ranges: the first document gives back 44 and keeps page 180.
    const struct Case {
        const char* file;
        uint32_t first, last, page;
        size_t freed;
    } cases[] = {
        {"poi/document/Bug50936_3.doc", 1024, 88344, 180, 44},
        {"poi/document/test2.doc", 1536, 2290, 7, 0},
        // Its cache names page 0, the FIB's: a fresh page after the stored ones replaces it.
        {"poi/document/test.doc", 1024, 2014, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OpenDoc doc(testsupport::CorpusPath(c.file));
        ASSERT_EQ(doc.Open(), kResultOk);
        DLvcx* pages = doc.model.GetListCachePages();
        ASSERT_NE(pages, nullptr);
        ASSERT_EQ(pages->GetBteCount(), 1u);
        uint32_t first = 0, last = 0, pn = 0;
        ASSERT_EQ(pages->GetBteByIndex(0, &first, &last, &pn), kResultOk);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(pn, c.page);
        // The page has to be made current first, since GetPageImage takes no page number.
        ASSERT_EQ(pages->SwitchFkpsByPage(pn), kResultOk);
        const uint8_t* image = pages->GetPageImage();
        EXPECT_EQ(get_ule32(image + 4), c.last);
        EXPECT_EQ(image[8], 0xFE);
        EXPECT_EQ(image[511], 1);
        DStream* wd = doc.model.GetWordDocumentStream();
        size_t freed = 0;
        // Neighbouring pages may share one range, so the length of each range is divided by the
        // page size instead of counting the ranges.
        for (unsigned i = 0; i < wd->GetFreeCount(); ++i)
            freed += (wd->GetFreeList()[i].end - wd->GetFreeList()[i].start) / 512;
        EXPECT_EQ(freed, c.freed);
    }
}

} // namespace

} // namespace test_list_cache_pages
