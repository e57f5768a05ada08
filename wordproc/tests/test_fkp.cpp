// Formatted disk pages: pages and bin tables read with every count and offset checked, format
// edits that split runs and pages, share equal grpprls and rewrite them in place, and the
// change file that undoes and redoes each edit byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "core/byte-order.h"
#include "plex-fixture.h"
#include "sprm-fixture.h"
#include "testsupport/files.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sprm.h"

namespace test_fkp {

using namespace sprmtest;
using storetest::StoreRig;

namespace {

constexpr unsigned kFirstPage = 2; // pages 0 and 1 hold the text
// Runs begin at the first byte of page 1. In some tests their FCs run past the 1024 bytes of text:
// forty runs of 50 end at 0x200 + 2000 = 2512. The FCs there serve as positions in the page
// structures, and no test reads the characters behind them.
constexpr unsigned kTextFc = 0x200;

// A run starts where the one before it ends, so only the exclusive end is kept. For a paragraph
// the grpprl begins with the two istd bytes.
struct RunSpec {
    uint32_t end;
    Bytes grpprl; // empty: no grpprl
};

/// A page image as a writer lays it out: boundaries, offsets, grpprls packed from the top,
/// equal grpprls shared.
Bytes MakePage(bool para, uint32_t start, const std::vector<RunSpec>& runs) {
    // The page holds crun + 1 four-byte boundaries, then one entry per run, then free space, then
    // the grpprls, with the run count in byte 511. Nothing here checks that the two areas stay
    // apart, so the caller must pass runs that fit.
    Bytes page(512, 0);
    const unsigned crun = unsigned(runs.size());
    // A character entry is the offset byte alone. A paragraph entry is the offset byte followed by
    // 12 more bytes, which stay zero here.
    const unsigned entry = para ? 13 : 1;
    put_le32(start, page.data());
    for (unsigned i = 0; i < crun; ++i)
        put_le32(runs[i].end, page.data() + 4 * (i + 1));
    // Byte 511 is kept for the run count, so the first grpprl placed must end at byte 510 or
    // below.
    unsigned top = 511;
    std::map<Bytes, unsigned> placed;
    for (unsigned i = 0; i < crun; ++i) {
        const Bytes& g = runs[i].grpprl;
        unsigned pos = 0;
        // An empty character grpprl takes no room, and its offset stays 0, which means that the
        // run has none. A paragraph is stored in any case.
        if (!g.empty() || para) {
            auto it = placed.find(g);
            if (it != placed.end()) {
                pos = it->second;
            } else {
                const unsigned n = unsigned(g.size());
                // A paragraph grpprl of odd length has one count byte before it, one of even
                // length has a zero byte and then the count. Both forms therefore take an even
                // number of bytes: 7 are stored in 8, and 8 in 10.
                const unsigned stored = para ? ((n & 1) ? 1 + n : 2 + n) : 1 + n;
                // The entry keeps half the position in one byte, so a grpprl must start at an even
                // one. A character grpprl of 4 bytes takes 5: 511 - 5 = 506 is even already, but
                // the next one gets 506 - 5 = 501, rounded down to 500.
                pos = (top - stored) & ~1u;
                if (para && (n & 1)) {
                    // The count is in words and takes in the count byte itself: 7 bytes give 4,
                    // which reads back as 2 * 4 - 1 = 7.
                    page[pos] = uint8_t((n + 1) / 2);
                    std::copy(g.begin(), g.end(), page.begin() + pos + 1);
                } else if (para) {
                    page[pos] = 0;
                    // With the zero byte first, the count covers the grpprl alone: 8 bytes give 4,
                    // which reads back as 2 * 4 = 8.
                    page[pos + 1] = uint8_t(n / 2);
                    std::copy(g.begin(), g.end(), page.begin() + pos + 2);
                } else {
                    page[pos] = uint8_t(n);
                    std::copy(g.begin(), g.end(), page.begin() + pos + 1);
                }
                top = pos;
                placed[g] = pos;
            }
        }
        page[4 * (crun + 1) + entry * i] = uint8_t(pos / 2);
    }
    page[511] = uint8_t(crun);
    return page;
}

/// A document of `pages` (each a list of runs) on consecutive pages from kFirstPage, its bin
/// table, and the change machinery; the object under test takes its slot.
struct PagesRig {
    // The main stream is written as two pages of text followed by the page images, so the image of
    // pages[p] is page kFirstPage + p. The streams must be filled before Load, and the object goes
    // into its slot so that the change driver reaches it on undo and redo.
    PagesRig(bool para_, const std::vector<std::vector<RunSpec>>& pages, const Bytes& data = {})
        : para(para_) {
        Bytes main(512 * kFirstPage, 'x');
        std::vector<uint32_t> fcs;
        std::vector<uint32_t> pns;
        uint32_t start = kTextFc;
        for (size_t p = 0; p < pages.size(); ++p) {
            fcs.push_back(start);
            Bytes image = MakePage(para, start, pages[p]);
            main.insert(main.end(), image.begin(), image.end());
            pns.push_back(uint32_t(kFirstPage + p));
            // The next page starts where this one's last run ends, which leaves no gap between
            // BTEs. It also means that no page may have an empty list of runs.
            start = pages[p].back().end;
        }
        // The bin table has one FC more than it has pages: two pages give three FCs, the last
        // being the end of the last run, and then two page numbers.
        fcs.push_back(start);
        Bytes plc;
        for (uint32_t fc : fcs)
            plc = Cat({plc, D(fc)});
        for (uint32_t pn : pns)
            plc = Cat({plc, D(pn)});
        rig.SetCounts({1000});
        rig.AddStructure(para ? IFib::kPlcfBtePapx : IFib::kPlcfBteChpx, plc);
        EXPECT_EQ(rig.Build(), kResultOk);
        mainStream = new DStream();
        EXPECT_EQ(OpenWorkingFile(&rig.cm.extender, mainStream->GetFile(), kWordDocumentFileName,
                                  rig.cm.prefix, true),
                  kResultOk);
        EXPECT_EQ(mainStream->GetFile()->Write(unsigned(main.size()), main.data()), kResultOk);
        if (!data.empty()) {
            dataStream = new DStream();
            EXPECT_EQ(OpenWorkingFile(&rig.cm.extender, dataStream->GetFile(), kDataFileName,
                                      rig.cm.prefix, true),
                      kResultOk);
            EXPECT_EQ(dataStream->GetFile()->Write(unsigned(data.size()), data.data()), kResultOk);
        }
        object = para ? static_cast<DPx*>(&paras) : static_cast<DPx*>(&chars);
        const ResultCode rc = para ? paras.Load(&rig.params, mainStream, dataStream)
                                   : chars.Load(&rig.params, mainStream, dataStream);
        EXPECT_EQ(rc, kResultOk);
        rig.cm.slots[para ? DataSlot::kParaPages : DataSlot::kCharPages] = object;
    }
    ~PagesRig() {
        // The slot is emptied before the object is unloaded, so the change machinery holds no
        // pointer to an object that is going away.
        rig.cm.slots[para ? DataSlot::kParaPages : DataSlot::kCharPages] = nullptr;
        (void)object->UnLoad(true); // the folder goes with the rig
        mainStream->ReleaseStream();
        if (dataStream)
            dataStream->ReleaseStream();
    }

    /// Every BTE's runs: FC range and grpprl.
    struct Run {
        // `last` is exclusive: it equals the `first` of the run that follows.
        uint32_t first, last;
        Bytes grpprl;
        bool operator==(const Run&) const = default;
    };
    // Walking the bin table switches the object from page to page and leaves it on the page of the
    // last BTE. A test that calls GetPageImage afterwards gets that page unless it switches again
    // or an edit does.
    std::vector<Run> Runs() {
        std::vector<Run> out;
        for (unsigned b = 0; b < object->GetBteCount(); ++b) {
            uint32_t first = 0, last = 0, pn = 0;
            EXPECT_EQ(object->GetBteByIndex(b, &first, &last, &pn), kResultOk);
            EXPECT_EQ(object->SwitchFkpsByPage(pn), kResultOk);
            for (unsigned i = 0; i < object->GetFkpEntryCount(); ++i) {
                Run r;
                uint16_t n = 0;
                uint8_t g[488];
                EXPECT_EQ(object->GetFkpEntryByIndex(i, &r.first, &r.last, nullptr, &n, g),
                          kResultOk);
                r.grpprl.assign(g, g + n);
                out.push_back(r);
            }
        }
        return out;
    }
    /// What each page named by the bin table holds, in order: its run boundaries and offset
    /// entries, and its grpprl area from the lowest grpprl on (bytes below it are free). The
    /// pages here hold no grpprl that no run uses.
    std::vector<Bytes> Pages() {
        std::vector<Bytes> out;
        for (const Bytes& page : RawPages()) {
            const unsigned crun = page[511];
            const unsigned entry = para ? 13 : 1;
            const unsigned head = 4 * (crun + 1) + entry * crun;
            // A character page without any grpprl compares just its count byte here. Runs with an
            // offset pull `low` down to the lowest grpprl.
            unsigned low = para ? 510 : 511;
            // head - entry * (crun - i) is the same byte as 4 * (crun + 1) + entry * i, the offset
            // byte of run i. With seven character runs head is 32 + 7 = 39, and run 0 has byte 32.
            // An offset of 0 means no grpprl and is left out, as it would pull `low` down to 0.
            for (unsigned i = 0; i < crun; ++i)
                if (page[head - entry * (crun - i)] != 0)
                    low = std::min(low, page[head - entry * (crun - i)] * 2u);
            Bytes areas(page.begin(), page.begin() + head);
            areas.push_back(0xAA); // the free space between
            areas.insert(areas.end(), page.begin() + low, page.end());
            out.push_back(areas);
        }
        return out;
    }
    /// The raw pages named by the bin table, in order.
    std::vector<Bytes> RawPages() {
        std::vector<Bytes> out;
        for (unsigned b = 0; b < object->GetBteCount(); ++b) {
            uint32_t pn = 0;
            EXPECT_EQ(object->GetBteByIndex(b, nullptr, nullptr, &pn), kResultOk);
            EXPECT_EQ(object->SwitchFkpsByPage(pn), kResultOk);
            // GetPageImage gives the page that the object is switched to, so the 512 bytes are
            // copied before the loop moves on to the next page.
            const uint8_t* p = object->GetPageImage();
            out.emplace_back(p, p + 512);
        }
        return out;
    }

    /// The model's part of a character format: each run of [first, last) gets `added` merged
    /// into its grpprl.
    ResultCode FormatChars(uint32_t first, uint32_t last, const Bytes& added) {
        // Works run by run, because each run has its own grpprl to merge into. For [12, 15) in a
        // run [10, 20), the first pass splits the run, the new run's end is 15, and the loop
        // stops.
        uint32_t fc = first;
        for (int guard = 0; fc < last; ++guard) {
            // An edit that keeps reporting not done would loop here for good, so the helper gives
            // up with an error after about 2000 passes.
            if (guard > 2000)
                return kErrFailed;
            uint8_t old[488], merged[488];
            uint16_t oldN = 0, n = 0;
            unsigned index = 0;
            OSTX_TRY(chars.GetGrpprlByOffset(fc, &index, &oldN, old));
            OSTX_TRY(MergeGrpprl(old, oldN, added.data(), uint16_t(added.size()), merged, &n, 488,
                                 nullptr, 0));
            // When FormatRange returns without being done, `fc` stays where it is. The next pass
            // looks the run up again and merges afresh, so it does not work with an index or
            // grpprl from before the page changed.
            bool done = false;
            OSTX_TRY(chars.FormatRange(fc, last, merged, n, old, oldN, &done));
            if (done) {
                uint32_t end = 0;
                // The edit may have split the run or the page, so the index found before it no
                // longer has to fit. The run is looked up again, and its end is where the next
                // pass begins.
                OSTX_TRY(chars.SwitchFkpToOffset(fc, &index));
                OSTX_TRY(chars.GetFkpEntryByIndex(index, nullptr, &end, nullptr, nullptr, nullptr));
                fc = end;
            }
        }
        return kResultOk;
    }
    /// The same for the paragraph holding `fc` (the istd stays first).
    ResultCode FormatPara(uint32_t fc, const Bytes& added) {
        for (int guard = 0; guard < 8; ++guard) {
            uint8_t old[488], merged[488];
            uint16_t oldN = 0, n = 0;
            OSTX_TRY(paras.GetGrpprlByOffset(fc, nullptr, &oldN, old));
            // Without two bytes there is no istd to carry over, and oldN - 2 would wrap round to a
            // huge length in the merge.
            if (oldN < 2)
                return kErrFailed;
            merged[0] = old[0];
            merged[1] = old[1];
            // Only the sprms after the istd are merged, so the limit is 486, which with the two
            // istd bytes fills the 488-byte buffer. The same two bytes are added back to the
            // length passed on.
            OSTX_TRY(MergeGrpprl(old + 2, uint16_t(oldN - 2), added.data(), uint16_t(added.size()),
                                 merged + 2, &n, 486, nullptr, 0));
            bool done = false;
            OSTX_TRY(paras.FormatParagraph(fc, merged, uint16_t(n + 2), old, oldN, &done));
            if (done)
                return kResultOk;
        }
        return kErrFailed;
    }
    // Everything `edit` does falls into one change of the driver, so one Undo takes it back,
    // however many FormatRange calls and splits it took.
    template <class Edit> ResultCode Change(Edit edit) {
        OSTX_TRY(rig.cm.driver->Start(1));
        OSTX_TRY(edit());
        return rig.cm.driver->End();
    }
    // A change file that was not created counts as 0 bytes, the same as an empty one, so a test
    // can ask for the size before anything was recorded.
    unsigned ChangeFileSize() {
        return unsigned(
            std::filesystem::exists(ChangePath()) ? std::filesystem::file_size(ChangePath()) : 0);
    }
    std::string ChangePath() { return rig.cm.Path(para ? "papx.zuv" : "chpx.zuv"); }

    bool para;
    // Declared before `chars` and `paras`, so it is destroyed after them. That is why the
    // destructor has to empty the slot itself.
    StoreRig rig;
    DStream* mainStream = nullptr;
    DStream* dataStream = nullptr;
    DChpx chars;
    DPapx paras;
    // The helpers and the destructor work through this pointer. A test that points it at an object
    // of its own must set it back before that object goes out of scope, as the destructor unloads
    // whatever it finds here.
    DPx* object = nullptr;
};

// Seven runs of ten bytes, ending at kTextFc + 70, whose formats go round in threes. Runs 0, 3 and
// 6 carry the value 20, runs 1 and 4 carry 22, and runs 2 and 5 have no grpprl. On a page the five
// formatted runs thus share two stored grpprls.
std::vector<RunSpec> SevenRuns() {
    std::vector<RunSpec> runs;
    for (unsigned i = 0; i < 7; ++i)
        runs.push_back({kTextFc + 10 * (i + 1),
                        i % 3 == 2 ? Bytes{} : G({{0x4A43, W(uint16_t(20 + 2 * (i % 3)))}})});
    return runs;
}

TEST(Fkp, SplittingSevenRunsAndUndoingIt) {
    PagesRig r(false, {SevenRuns()});
    // The two snapshots test different things: runs must survive a split unchanged although they
    // now lie on two pages, while the page bytes must come back only after the undo.
    const auto runsBefore = r.Runs();
    const auto pagesBefore = r.Pages();
    // Half of the runs, rounded down, stay on the page: of seven, 7 / 2 = 3 stay and 4 move.
    ASSERT_EQ(r.Change([&] { return r.chars.SplitFkp(kFirstPage, DPx::kUnset); }), kResultOk);
    ASSERT_EQ(r.chars.GetBteCount(), 2u);
    uint32_t first = 0, last = 0, pn = 0;
    ASSERT_EQ(r.chars.GetBteByIndex(1, &first, &last, &pn), kResultOk);
    EXPECT_EQ(first, kTextFc + 30); // runs 3-6 on the new page
    ASSERT_EQ(r.chars.SwitchFkpsByPage(kFirstPage), kResultOk);
    EXPECT_EQ(r.chars.GetFkpEntryCount(), 3u);
    ASSERT_EQ(r.chars.SwitchFkpsByPage(pn), kResultOk);
    EXPECT_EQ(r.chars.GetFkpEntryCount(), 4u);
    EXPECT_EQ(r.Runs(), runsBefore);

    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.chars.GetBteCount(), 1u);
    EXPECT_EQ(r.Pages(), pagesBefore);
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(r.chars.GetBteCount(), 2u);
    EXPECT_EQ(r.Runs(), runsBefore);
    EXPECT_EQ(r.chars.SplitFkp(kFirstPage, DPx::kUnset) == kResultOk, true); // 3 runs split too
    // A page with a single run has nothing to move to a second page, so the split is refused with
    // a result code.
    PagesRig single(false, {{{kTextFc + 5, {}}}});
    EXPECT_EQ(single.chars.SplitFkp(kFirstPage, DPx::kUnset), kErrFkpTooFewRuns);
}

TEST(Fkp, FormattingTheMiddleOfARunSplitsItTwice) {
    PagesRig r(false, {SevenRuns()});
    const auto pagesBefore = r.Pages();
    const Bytes bold = G({{0x0835, {1}}});
    // The range lies inside run 1, [10, 20), and touches neither of its ends. Cuts at 12 and 15
    // make three runs of one, so seven runs become nine.
    ASSERT_EQ(r.Change([&] { return r.FormatChars(kTextFc + 12, kTextFc + 15, bold); }), kResultOk);
    const auto runs = r.Runs();
    ASSERT_EQ(runs.size(), 9u);
    EXPECT_EQ(runs[1].first, kTextFc + 10);
    EXPECT_EQ(runs[1].last, kTextFc + 12);
    EXPECT_EQ(runs[2].first, kTextFc + 12);
    EXPECT_EQ(runs[2].last, kTextFc + 15);
    // The merge keeps the sprm that was there and puts the new one behind it. The piece after the
    // range must still have the old grpprl alone.
    EXPECT_EQ(Hex(runs[2].grpprl), Hex(G({{0x4A43, W(22)}, {0x0835, {1}}})));
    EXPECT_EQ(Hex(runs[3].grpprl), Hex(G({{0x4A43, W(22)}})));
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.Pages(), pagesBefore);
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(r.Runs(), runs);
}

TEST(Fkp, DroppingARunsOnlyGrpprlIsRecordedAndUndoWritesItBack) {
    PagesRig r(false, {{{kTextFc + 10, G({{0x0835, {1}}})}, {kTextFc + 20, {}}}});
    const auto pagesBefore = r.Pages();
    ASSERT_EQ(r.Change([&] {
        uint8_t old[488];
        uint16_t n = 0;
        unsigned index = 0;
        OSTX_TRY(r.chars.GetGrpprlByOffset(kTextFc, &index, &n, old));
        bool done = false;
        // A null grpprl of length 0 takes the formatting off the run. No other run uses the old
        // grpprl, so its bytes on the page become free for later edits.
        return r.chars.FormatRange(kTextFc, kTextFc + 10, nullptr, 0, old, n, &done);
    }),
              kResultOk);
    EXPECT_TRUE(r.Runs()[0].grpprl.empty());
    // The now unused grpprl is overwritten by a new one before the undo.
    ASSERT_EQ(r.Change([&] {
        return r.FormatChars(kTextFc + 10, kTextFc + 20, G({{0x4A43, W(40)}}));
    }),
              kResultOk);
    // The first undo takes back the newer format. The second must restore the dropped grpprl's
    // bytes and not just the run's offset, because the newer grpprl may have been written over
    // them.
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.Pages(), pagesBefore);
}

TEST(Fkp, EqualParagraphGrpprlsShareOneStoredCopy) {
    const Bytes center = Cat({W(0), G({{0x2403, {1}}})});
    PagesRig r(true, {{{kTextFc + 10, Cat({W(0), G({{0x2403, {0}}})})},
                       {kTextFc + 20, center},
                       {kTextFc + 30, W(0)}}});
    const auto pagesBefore = r.Pages();
    // Run 0 changes from value 0 to 1, which makes its PAPX equal to the one that run 1 already
    // has on the page. The edit should point run 0 at that copy instead of storing another.
    ASSERT_EQ(r.Change([&] { return r.FormatPara(kTextFc + 3, G({{0x2403, {1}}})); }), kResultOk);
    const uint8_t* page = r.paras.GetPageImage();
    const unsigned crun = page[511];
    // With three runs the boundaries take 16 bytes, so the offset bytes of runs 0 and 1 are bytes
    // 16 and 29.
    EXPECT_EQ(page[4 * (crun + 1)], page[4 * (crun + 1) + 13]); // runs 0 and 1 share
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.Pages(), pagesBefore);
}

TEST(Fkp, StoredParagraphGrpprlForms) {
    // The two PAPXs differ by one zero byte at the end, which is enough to switch between the odd
    // and the even stored form.
    const Bytes seven = Cat({W(3), G({{0x2405, {1}}}), {0x00, 0x00}});       // 7 bytes
    const Bytes eight = Cat({W(3), G({{0x2405, {1}}}), {0x00, 0x00, 0x00}}); // 8 bytes
    ASSERT_EQ(seven.size(), 7u);
    ASSERT_EQ(eight.size(), 8u);
    for (const Bytes& g : {seven, eight}) {
        PagesRig r(true, {{{kTextFc + 10, W(0)}}});
        ASSERT_EQ(r.Change([&] {
            uint8_t old[488];
            uint16_t n = 0;
            OSTX_TRY(r.paras.GetGrpprlByOffset(kTextFc, nullptr, &n, old));
            bool done = false;
            return r.paras.FormatParagraph(kTextFc, g.data(), uint16_t(g.size()), old, n, &done);
        }),
                  kResultOk);
        const uint8_t* page = r.paras.GetPageImage();
        // One run has two boundaries, which fill bytes 0 to 7, so its offset byte is byte 8.
        const unsigned pos = page[8] * 2u;
        if (g.size() == 7) {
            EXPECT_EQ(page[pos], 4);
            EXPECT_EQ(Hex(page + pos + 1, 7), Hex(g));
        } else {
            EXPECT_EQ(page[pos], 0);
            EXPECT_EQ(page[pos + 1], 4);
            EXPECT_EQ(Hex(page + pos + 2, 8), Hex(g));
        }
        EXPECT_EQ(r.Runs()[0].grpprl, g);
    }
}

TEST(Fkp, ChangeFileRules) {
    PagesRig r(false, {SevenRuns()});
    // A change that changes nothing writes nothing.
    ASSERT_EQ(r.Change([&] { return r.FormatChars(kTextFc, kTextFc + 10, Bytes{}); }), kResultOk);
    // The size is still 0, so a change without any effect does not even leave an opening marker in
    // the file.
    EXPECT_EQ(r.ChangeFileSize(), 0u);
    // Two changes; undo the second; a new change drops its records.
    ASSERT_EQ(r.Change([&] {
        return r.FormatChars(kTextFc, kTextFc + 10, G({{0x0835, {1}}}));
    }),
              kResultOk);
    const unsigned afterFirst = r.ChangeFileSize();
    EXPECT_GT(afterFirst, 0u);
    // This range covers runs 1 to 3 exactly, so the change is made of several edits that the
    // single undo below takes back together.
    ASSERT_EQ(r.Change([&] {
        return r.FormatChars(kTextFc + 10, kTextFc + 40, G({{0x0836, {1}}}));
    }),
              kResultOk);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    ASSERT_EQ(r.Change([&] {
        return r.FormatChars(kTextFc + 60, kTextFc + 70, G({{0x0837, {1}}}));
    }),
              kResultOk);
    // The first undo takes back the third change and the second one the first change. Had the
    // records of the undone second change stayed in between, the runs would not come back as
    // built.
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    // Back at the start: every run as built.
    PagesRig fresh(false, {SevenRuns()});
    EXPECT_EQ(r.Runs(), fresh.Runs());
    // Nothing further to undo: nothing happens.
    const auto pages = r.Pages();
    // Called on the object itself, past the driver, to show that it accepts an undo with no record
    // left and changes nothing.
    ASSERT_EQ(r.chars.Undo(), kResultOk);
    EXPECT_EQ(r.Pages(), pages);
}

TEST(Fkp, DamagedPagesAndBinTablesGiveResultCodes) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // With seven runs the eight boundaries take 32 bytes, so p[4 * 8] is run 0's offset byte. A
    // value of 2 points it at byte 4, among the boundaries; 254 points it at byte 508, where a
    // count of 200 runs past byte 511. A count of 102 runs would need 4 * 103 + 102 = 514 bytes
    // for boundaries and offsets.
    const Case cases[] = {
        {"no runs", [](Bytes& p) { p[511] = 0; }},
        {"more runs than a page holds", [](Bytes& p) { p[511] = 102; }},
        {"offset inside the boundaries", [](Bytes& p) { p[4 * 8] = 2; }},
        {"grpprl past the page end",
         [](Bytes& p) {
             p[4 * 8] = 254;
             p[508] = 200;
         }},
        {"boundaries out of order", [](Bytes& p) { put_le32(kTextFc + 100, p.data() + 4); }},
    };
    for (const Case& c : cases) {
        PagesRig r(false, {SevenRuns()});
        // The rig is loaded from a good page, and the damaged one is written to the stream
        // afterwards. Load has therefore succeeded, and it is the lookup, which reads the page,
        // that must return the error.
        Bytes page = MakePage(false, kTextFc, SevenRuns());
        c.damage(page);
        unsigned written = 0;
        ASSERT_EQ(r.mainStream->Seek(512 * kFirstPage, IZuvStream::kFromStart), kResultOk);
        ASSERT_EQ(r.mainStream->Write(512, page.data(), &written), kResultOk);
        uint8_t g[488];
        uint16_t n = 0;
        EXPECT_EQ(r.chars.GetGrpprlByOffset(kTextFc + 1, nullptr, &n, g), kErrSprmMalformed)
            << c.what;
    }
    // A page number past the stream.
    PagesRig r(false, {SevenRuns()});
    // Page 9999 would begin at byte 9999 * 512 = 5119488, while the stream holds three pages, 1536
    // bytes.
    const uint32_t far = 9999;
    ASSERT_EQ(r.chars.SetBteByIndex(0, nullptr, nullptr, &far), kResultOk);
    uint8_t g[488];
    uint16_t n = 0;
    EXPECT_EQ(r.chars.GetGrpprlByOffset(kTextFc + 1, nullptr, &n, g), kErrSprmMalformed);
    // An FC beyond the last BTE is looked for on the last page.
    PagesRig two(false, {SevenRuns(), {{kTextFc + 100, {}}}});
    uint32_t pn = 0;
    // Starts at 9, a value that no right answer has, so the check below cannot pass unless the
    // call sets it.
    unsigned index = 9;
    ASSERT_EQ(two.chars.FindNextApplicableBte(kTextFc + 5000, &pn, &index), kResultOk);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(pn, kFirstPage + 1);
}

// Many random formats over the runs: the pages split as they fill, every run carries what was
// applied, and undoing everything gives the pages back byte for byte; redoing gives the end
// state again.
TEST(Fkp, RandomCharacterFormatsSplitPagesAndUndoExactly) {
    std::vector<RunSpec> runs;
    for (unsigned i = 0; i < 40; ++i)
        runs.push_back({kTextFc + 50 * (i + 1), i % 2 ? G({{0x4A43, W(24)}}) : Bytes{}});
    PagesRig r(false, {runs});
    const auto pagesBefore = r.Pages();
    const uint32_t end = kTextFc + 50 * 40;
    // A fixed seed, with the raw output reduced by %, gives the same ranges on each run and
    // platform. The standard fixes the output of mt19937 but not that of its distributions.
    std::mt19937 rng(7);
    const Bytes edits[] = {G({{0x0835, {1}}}), G({{0x0836, {1}}}), G({{0x4A43, W(30)}}),
                           G({{0x6870, {0x12, 0x34, 0x56, 0}}, {0x2A42, {1}}})};
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    FakeSprmProvider provider;
    int changes = 0;
    for (int k = 0; k < 60; ++k) {
        uint32_t a = kTextFc + rng() % (end - kTextFc), b = kTextFc + rng() % (end - kTextFc);
        if (a > b)
            std::swap(a, b);
        // An empty range starts no change and is not counted, so `changes` stays equal to the
        // number of undos that the driver can make.
        if (a == b)
            continue;
        const Bytes& e = edits[k % 4];
        ASSERT_EQ(r.Change([&] { return r.FormatChars(a, b, e); }), kResultOk) << k;
        ++changes;
        // Every run inside the range now has what the edit sets.
        for (const auto& run : r.Runs()) {
            // FormatChars cuts the runs at `a` and `b`, so a run lies wholly inside the range or
            // wholly outside it. Those outside are skipped.
            if (run.first < a || run.last > b)
                continue;
            wdSmallCHP chp;
            ASSERT_EQ(ApplyGrpprl(&provider, run.grpprl.data(), uint16_t(run.grpprl.size()),
                                  nullptr, &chp, nullptr, nullptr),
                      kResultOk);
            wdSmallCHP want;
            ASSERT_EQ(ApplyGrpprl(&provider, e.data(), uint16_t(e.size()), nullptr, &want, nullptr,
                                  nullptr),
                      kResultOk);
            switch (k % 4) {
            case 0:
                EXPECT_TRUE(chp.flags & ChpFlags::kBold);
                break;
            case 1:
                EXPECT_TRUE(chp.flags & ChpFlags::kItalic);
                break;
            case 2:
                EXPECT_EQ(chp.hps, 30);
                break;
            default:
                // This edit sets cv first and then applies 0x2A42 with the value 1. The later sprm
                // must win: cv is 0 again, and the five bits from bit 8 of issIco hold 1.
                EXPECT_EQ(chp.cv, 0u);
                EXPECT_EQ((chp.issIco >> 8) & 0x1F, 1);
                break;
            }
        }
    }
    EXPECT_GT(r.chars.GetBteCount(), 1u); // the page had to split
    const auto runsAfter = r.Runs();
    for (int k = 0; k < changes; ++k)
        ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk) << k;
    // Undo must also take the page splits back, not just the formats, so the bin table is down to
    // its one BTE again.
    EXPECT_EQ(r.chars.GetBteCount(), 1u);
    EXPECT_EQ(r.Pages(), pagesBefore);
    for (int k = 0; k < changes; ++k)
        ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk) << k;
    EXPECT_EQ(r.Runs(), runsAfter);
}

} // namespace

namespace {

/// One change of kind 2 (typing) in which the log adds `added` characters at `cp`.
template <class Edit> ResultCode Typing(PagesRig& r, unsigned cp, unsigned added, Edit edit) {
    OSTX_TRY(r.rig.cm.driver->Start(2));
    r.rig.cm.log->AddText(DGenericChange::kNoTextBox, cp, added);
    OSTX_TRY(edit());
    return r.rig.cm.driver->End();
}

TEST(FkpTyping, TextTypedAfterAPictureLeavesThePictureSprmsBehind) {
    const Bytes picture = G({{Sprm::kCPicLocation, D(0x40)},
                             {Sprm::kCFSpec, {1}},
                             {Sprm::kCFRMarkIns, {1}},
                             {Sprm::kCIbstRMark, W(1)},
                             {Sprm::kCHps, W(24)}});
    PagesRig r(false, {{{kTextFc + 10, {}}, {kTextFc + 12, picture}}});
    const auto before = r.Runs();
    // The arguments are the cp, the new end of the text and an FC in the run whose format is taken
    // over, here the picture's. Two characters of two bytes each move the end from kTextFc + 12 to
    // kTextFc + 16.
    ASSERT_EQ(Typing(r, 12, 2, [&] { return r.chars.AddText(12, kTextFc + 16, kTextFc + 10); }),
              kResultOk);
    auto runs = r.Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2].first, kTextFc + 12);
    EXPECT_EQ(runs[2].last, kTextFc + 16);
    // Of the picture's five sprms only the font size passes to the typed run. The picture
    // location, the special-character flag and the two revision sprms belong to the picture and
    // are dropped.
    EXPECT_EQ(Hex(runs[2].grpprl), Hex(G({{Sprm::kCHps, W(24)}})));
    uint32_t last = 0;
    // The bin table's end must move along with the last run's, or the new FCs would lie outside
    // the last BTE.
    ASSERT_EQ(r.chars.GetBteByIndex(0, nullptr, &last, nullptr), kResultOk);
    EXPECT_EQ(last, kTextFc + 16);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.Runs(), before);
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(r.Runs(), runs);

    // Typing inside the last run only moves the ends.
    ASSERT_EQ(Typing(r, 16, 3, [&] { return r.chars.AppendText(16, kTextFc + 22); }), kResultOk);
    runs = r.Runs();
    EXPECT_EQ(runs.back().last, kTextFc + 22);
    ASSERT_EQ(runs.size(), 3u);
}

TEST(FkpTyping, InsertionPointFormatAndItsStickiness) {
    PagesRig r(false, {{{kTextFc + 10, G({{Sprm::kCHps, W(24)}})}}});
    const Bytes bold = G({{Sprm::kCFBold, {1}}});
    ASSERT_EQ(r.chars.SetInsertionPointFormat(bold.data(), uint16_t(bold.size()), true), kResultOk);
    r.chars.ClearInsertionPointFormat(false); // sticky: survives once
    ASSERT_EQ(Typing(r, 10, 2, [&] { return r.chars.AddText(10, kTextFc + 14, kTextFc); }),
              kResultOk);
    // The insertion-point format replaces the source run's grpprl and is not merged into it: the
    // font size of the source run is absent from the new run.
    EXPECT_EQ(Hex(r.Runs().back().grpprl), Hex(bold));
    // The first clear used up the stickiness, so this second one really empties the format. `n`
    // starts at 99 to show that the getter writes the 0 itself.
    r.chars.ClearInsertionPointFormat(false);
    uint8_t buffer[DChpx::kInsertionPointSize];
    uint16_t n = 99;
    r.chars.GetInsertionPointFormat(buffer, &n);
    EXPECT_EQ(n, 0u);
    // Without it the new run shares the source run's grpprl on the same page.
    ASSERT_EQ(Typing(r, 14, 2, [&] { return r.chars.AddText(14, kTextFc + 18, kTextFc); }),
              kResultOk);
    const uint8_t* page = r.chars.GetPageImage();
    const unsigned crun = page[511];
    ASSERT_EQ(crun, 3u);
    // The source FC lies in run 0, not in the bold run just before the new one. Run 2's offset
    // byte, byte 18 with three runs, must therefore equal run 0's, byte 16.
    EXPECT_EQ(page[4 * (crun + 1) + 2], page[4 * (crun + 1)]);
}

TEST(FkpTyping, RunsAndPagesAddedAtTheEndAreUndone) {
    // A full page: the typed run starts a new page, which undo gives back.
    std::vector<RunSpec> runs;
    // kMaxRuns runs without grpprls use up the page through boundaries and offset bytes alone,
    // which leaves no room for another run.
    for (unsigned i = 0; i < DChpx::kMaxRuns; ++i)
        runs.push_back({kTextFc + 2 * (i + 1), {}});
    PagesRig r(false, {runs});
    const uint32_t end = kTextFc + 2 * DChpx::kMaxRuns;
    ASSERT_EQ(Typing(r, end, 2, [&] { return r.chars.AddText(0, end + 4, end - 2); }), kResultOk);
    ASSERT_EQ(r.chars.GetBteCount(), 2u);
    uint32_t first = 0, last = 0;
    ASSERT_EQ(r.chars.GetBteByIndex(1, &first, &last, nullptr), kResultOk);
    EXPECT_EQ(first, end);
    EXPECT_EQ(last, end + 4);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.chars.GetBteCount(), 1u);
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(r.chars.GetBteCount(), 2u);

    // Taking back the one character of that page's only run frees the page and its BTE.
    ASSERT_EQ(Typing(r, end, 1, [&] { return r.chars.RemoveLastChar(end + 2); }), kResultOk);
    EXPECT_EQ(r.chars.GetBteCount(), 2u); // two characters in the run: it only shrinks
    ASSERT_EQ(r.chars.GetBteByIndex(1, nullptr, &last, nullptr), kResultOk);
    EXPECT_EQ(last, end + 2);
    // The new end equals the start of the run, so the run is empty. As it is alone on its page,
    // the page and its BTE go with it.
    ASSERT_EQ(Typing(r, end, 1, [&] { return r.chars.RemoveLastChar(end); }), kResultOk);
    EXPECT_EQ(r.chars.GetBteCount(), 1u);
}

TEST(FkpTyping, NewParagraphsTakeTheFilteredPapx) {
    const Bytes cell = Cat(
        {W(3), G({{Sprm::kPFInTable, {1}}, {Sprm::kPFInnerTableCell, {1}}, {Sprm::kPJc80, {2}}})});
    PagesRig r(true, {{{kTextFc + 10, cell}}});
    // The source FC may lie anywhere in the paragraph; kTextFc + 4 is in its middle. The new
    // paragraph keeps the istd, the table flag and the alignment, but not the inner-cell mark.
    ASSERT_EQ(Typing(r, 10, 3, [&] { return r.paras.AddText(10, kTextFc + 16, kTextFc + 4); }),
              kResultOk);
    const auto runs = r.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(Hex(runs[1].grpprl),
              Hex(Cat({W(3), G({{Sprm::kPFInTable, {1}}, {Sprm::kPJc80, {2}}})})));
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.Runs().size(), 1u);
    // Removing the mark at the very end of a one-paragraph page that is not the only page.
    PagesRig two(true, {{{kTextFc + 10, W(0)}}, {{kTextFc + 12, W(0)}}});
    // The second page's paragraph covers [10, 12), so a new end of 10 leaves it empty. Its page
    // can go because the first page still holds a paragraph.
    ASSERT_EQ(Typing(two, 11, 0, [&] { return two.paras.RemoveLastChar(kTextFc + 10); }),
              kResultOk);
    EXPECT_EQ(two.paras.GetBteCount(), 1u);
}

// A new paragraph whose PAPX is written takes its stored form (a second count byte when its
// length is even) and the byte its even position may cost: at each size around the room left,
// the run goes on the page or on a new one, never refused.
TEST(FkpTyping, ANewParagraphFitsThePageOrStartsOneAtEverySizeAroundTheRoomLeft) {
    // istd 0, then one tab sprm whose length byte makes the PAPX `n` bytes long.
    const auto papxOf = [](unsigned n) {
        return Cat({W(0), Bytes{0x0D, 0xC6, uint8_t(n - 5)}, Bytes(n - 5, 0)});
    };
    // Pages of one and of two paragraphs: the room left is odd on one and even on the other.
    const std::vector<std::vector<RunSpec>> pages[] = {
        {{{kTextFc + 10, papxOf(200)}}},
        {{{kTextFc + 4, papxOf(200)}, {kTextFc + 10, W(0)}}},
    };
    // Collects whether the room was odd or even on each page. The check at the end makes the test
    // fail if a layout change ever gave both pages the same parity, which would leave one rounding
    // case untried.
    std::set<unsigned> parities;
    for (const auto& page : pages) {
        unsigned room = 0;
        {
            // The room is measured on a rig of its own, so each trial below begins with an
            // untouched page and change file.
            PagesRig r(true, page);
            ASSERT_EQ(r.paras.SwitchFkpsByOffset(kTextFc), kResultOk);
            room = r.paras.GetFkpSizeAvailable();
        }
        parities.insert(room % 2);
        // A further paragraph costs 4 bytes for its boundary and 13 for its entry, 17 together,
        // besides the PAPX with its one or two count bytes. At room - 22 five bytes remain for
        // count and rounding; at room - 17 none remain, so the loop crosses the point where the
        // page is full.
        for (unsigned n = room - 22; n <= room - 17; ++n) {
            SCOPED_TRACE(std::to_string(page[0].size()) + " runs, PAPX of " + std::to_string(n));
            PagesRig r(true, page);
            const auto before = r.Runs();
            const Bytes papx = papxOf(n);
            ASSERT_EQ(papx.size(), n);
            // The override gives the new paragraph exactly these bytes in place of the PAPX
            // filtered from its source, so the test controls the length. It stays in force until
            // EndBaseOverrideFormat.
            ASSERT_EQ(r.paras.SetBaseOverrideFormat(papx.data(), uint16_t(n)), kResultOk);
            ASSERT_EQ(
                Typing(r, 10, 3, [&] { return r.paras.AddText(10, kTextFc + 16, kTextFc + 4); }),
                kResultOk);
            r.paras.EndBaseOverrideFormat();
            const auto runs = r.Runs();
            // Runs() walks all pages of the bin table, so this holds whether the paragraph went on
            // the old page or started a new one.
            ASSERT_EQ(runs.size(), before.size() + 1);
            EXPECT_EQ(runs.back().last, kTextFc + 16);
            EXPECT_EQ(Hex(runs.back().grpprl), Hex(papx));
            ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
            EXPECT_EQ(r.Runs(), before);
        }
    }
    EXPECT_EQ(parities.size(), 2u);
}

} // namespace

namespace {

TEST(FkpRows, ARowInTheDataStreamIsRewrittenAndUndoneInPlace) {
    // The row's grpprl at offset 4 of the Data stream: a vertical merge flag to change.
    const Bytes row = G({{Sprm::kTVertMerge, {2, 0, 3}}, {Sprm::kTJc90, W(1)}});
    // The two-byte length at offset 4 comes before the row's grpprl. The filler bytes on both
    // sides would show a write that strays outside it.
    const Bytes data = Cat({Bytes(4, 0xEE), W(uint16_t(row.size())), row, Bytes(6, 0xDD)});
    // The paragraph on the page holds just a sprm whose operand, 4, is the offset in the Data
    // stream where the length and the row's grpprl are.
    PagesRig r(true, {{{kTextFc + 10, Cat({W(0), G({{Sprm::kPHugePapx, D(4)}})})}}}, data);
    Bytes changed = row;
    // Bytes 0 and 1 are the sprm and bytes 2 to 4 its operand {2, 0, 3}, so this turns the 3 into
    // a 1. In the stream the same byte is at 4 + 2 + 4 = 10.
    changed[4] = 1;
    ASSERT_EQ(r.Change([&] {
        return r.paras.FormatRow(kTextFc, changed.data(), uint16_t(changed.size()), row.data(),
                                 uint16_t(row.size()), true, 4);
    }),
              kResultOk);
    auto stored = [&] {
        Bytes out(data.size());
        unsigned got = 0;
        EXPECT_EQ(r.dataStream->Seek(0, IZuvStream::kFromStart), kResultOk);
        EXPECT_EQ(r.dataStream->Read(unsigned(out.size()), out.data(), &got), kResultOk);
        return out;
    };
    EXPECT_EQ(Hex(stored()),
              Hex(Cat({Bytes(4, 0xEE), W(uint16_t(row.size())), changed, Bytes(6, 0xDD)})));
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(Hex(stored()), Hex(data));
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_EQ(stored()[4 + 2 + 4], 1);
    // A grpprl of another length is left alone.
    const Bytes longer = Cat({changed, {0}});
    ASSERT_EQ(r.Change([&] {
        return r.paras.FormatRowExtended(4, longer.data(), uint16_t(longer.size()), changed.data(),
                                         uint16_t(changed.size()));
    }),
              kResultOk);
    EXPECT_EQ(stored()[4 + 2 + 4], 1);
}

TEST(FkpResume, AReloadedObjectUndoesFromTheCurrentChange) {
    PagesRig r(false, {SevenRuns()});
    const auto start = r.Runs();
    ASSERT_EQ(r.Change([&] {
        return r.FormatChars(kTextFc, kTextFc + 10, G({{0x0835, {1}}}));
    }),
              kResultOk);
    const auto afterOne = r.Runs();
    ASSERT_EQ(r.Change([&] {
        return r.FormatChars(kTextFc + 20, kTextFc + 35, G({{0x0836, {1}}}));
    }),
              kResultOk);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    // The second object reads its pages and change records from the files, so what the first still
    // holds in memory has to be written before it is unloaded.
    ASSERT_EQ(r.chars.Flush(), kResultOk);
    ASSERT_EQ(r.chars.UnLoad(false), kResultOk);
    // The object comes back from its files, positioned at the current change.
    DChpx again;
    DataLoadParams params = r.rig.params;
    // The change file still has the record of the undone second change. The change number tells
    // the new object that it stands between the two records, so Undo takes the first and Redo can
    // still reach the second.
    params.changeNumber = r.rig.cm.Current();
    ASSERT_EQ(again.Load(&params, r.mainStream, nullptr), kResultOk);
    // The driver calls whatever object is in the slot, so `again` has to be there before the next
    // Undo.
    r.rig.cm.slots[DataSlot::kCharPages] = &again;
    r.object = &again;
    EXPECT_EQ(r.Runs(), afterOne);
    ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
    EXPECT_EQ(r.Runs(), start);
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    ASSERT_EQ(r.rig.cm.driver->Redo(), kResultOk);
    EXPECT_NE(r.Runs(), afterOne); // the second change is back too
    // `again` is declared after the rig and so is destroyed first. The slot and the pointer go
    // back to the rig's own object before that happens.
    r.rig.cm.slots[DataSlot::kCharPages] = &r.chars;
    r.object = &r.chars;
    (void)again.UnLoad(true); // the rig's folder goes anyway
}

TEST(FkpResume, ARecordCountingMoreEntriesThanItCanHoldIsRefusedBeforeAnyIsApplied) {
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        PagesRig r(false, {SevenRuns()});
        ASSERT_EQ(r.Change([&] {
            return r.FormatChars(kTextFc + 5, kTextFc + 35, G({{0x0835, {1}}}));
        }),
                  kResultOk);
        // Redo needs a record ahead of the current position, so the change is taken back first in
        // that round.
        if (!undo) {
            ASSERT_EQ(r.rig.cm.driver->Undo(), kResultOk);
        }
        const auto before = r.Runs();
        ASSERT_EQ(r.chars.Flush(), kResultOk);
        ASSERT_EQ(r.chars.UnLoad(false), kResultOk);
        // The count that undo reads is the closing marker's, the one redo reads the opening's.
        Bytes file = testsupport::ReadAll(r.ChangePath());
        ASSERT_GE(file.size(), 16u);
        // The file size serves as a count that is too large: with the markers also taking room,
        // the file cannot hold as many entries as it has bytes. The count is at byte 4 for redo
        // and eight bytes before the end for undo.
        put_le32(uint32_t(file.size()), file.data() + (undo ? file.size() - 8 : 4));
        testsupport::WriteAll(r.ChangePath(), file);
        DChpx again;
        DataLoadParams params = r.rig.params;
        params.changeNumber = r.rig.cm.Current();
        ASSERT_EQ(again.Load(&params, r.mainStream, nullptr), kResultOk);
        // Only Runs() needs the pointer here. Undo and Redo are called on `again` directly, so the
        // slot is left as it is.
        r.object = &again;
        EXPECT_EQ(undo ? again.Undo() : again.Redo(), kErrWordChangeFileDamaged);
        // Unchanged runs show that the count is checked before the first entry is applied. A check
        // made while applying would leave the pages half undone.
        EXPECT_EQ(r.Runs(), before);
        EXPECT_TRUE(again.IsRecording());
        r.object = &r.chars;
        (void)again.UnLoad(true); // the rig's folder goes anyway
    }
}

} // namespace

} // namespace test_fkp
