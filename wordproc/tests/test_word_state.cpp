// The saved state: the change counters through the driver, the file's layout, selections kept
// as document CPs across domains, recovery, the view's state, suspending and resuming the whole
// change machinery, and damaged saved states.
#include <gtest/gtest.h>

#include <unistd.h>

#include "change-model.h"
#include "core/byte-order.h"
#include "testsupport/files.h"
#include "wordproc/store/domain-map.h"
#include "wordproc/store/model-providers.h"

namespace test_word_state {

using storetest::ChangeModel;

namespace {

/// Seven domains of fixed sizes laid one after the other.
class FakeDomains : public IDomainMap {
public:
    // Takes one size per domain in enum order. The vector needs kDomainCount entries, because
    // GetDomain and Start index it without a check.
    explicit FakeDomains(std::vector<unsigned> sizes) : m_sizes(std::move(sizes)) {}
    DomainType GetCurrentDomain() override { return m_current; }
    void SetCurrentDomain(DomainType d, bool* changed) override {
        if (changed)
            *changed = d != m_current;
        m_current = d;
    }
    // The CP is read relative to the current domain, so a caller has to select the domain first.
    // With sizes 100, 50, 20 and the footnotes current, CP 7 becomes 100 + 7 = 107.
    unsigned DomainCP2DocumentCP(unsigned cp) override { return Start(m_current) + cp; }
    unsigned DocumentCP2DomainCP(unsigned cp, bool restrict) override {
        const unsigned start = Start(m_current);
        // A CP before the domain gives 0; the plain unsigned subtraction would wrap to a huge
        // number.
        unsigned out = cp < start ? 0 : cp - start;
        // The clamp allows the size itself, so a selection may end just behind the domain's last
        // character.
        if (restrict && out > m_sizes[m_current])
            out = m_sizes[m_current];
        return out;
    }
    // Each domain covers a half-open range: with sizes 100, 50, 20, CP 99 is main text and CP 100
    // is already the first footnote character. An empty domain adds nothing to the end and
    // therefore never matches.
    DomainType GetDomain(unsigned cp) override {
        unsigned end = 0;
        for (unsigned d = 0; d < kDomainCount; ++d) {
            end += m_sizes[d];
            if (cp < end)
                return static_cast<DomainType>(d);
        }
        // A CP behind all text still needs a domain and gets the last one. The case that stores
        // 500 relies on this.
        return kDomainHeaderTextBoxes;
    }

private:
    unsigned Start(DomainType d) const {
        unsigned start = 0;
        for (unsigned i = 0; i < d; ++i)
            start += m_sizes[i];
        return start;
    }
    std::vector<unsigned> m_sizes;
    DomainType m_current = kDomainMain;
};

class FakePlexes : public INonWordFibInfoProvider {
public:
    unsigned GetDataPos(NonWordPlexTypes t) override { return pos[t]; }
    unsigned GetDataLength(NonWordPlexTypes t) override { return len[t]; }
    void SetDataPos(NonWordPlexTypes t, unsigned v) override { pos[t] = v; }
    void SetDataLength(NonWordPlexTypes t, unsigned v) override { len[t] = v; }
    // Public and indexed by plex type, so that a test can seed the values before a flush and look
    // at them after a load.
    unsigned pos[2] = {};
    unsigned len[2] = {};
};

// Builds the expected file byte for byte, little-endian: version at 0, state at 4, current change
// at 6, last change at 10, selection count at 14, then start and end pairs from 18, and four plex
// words at the end. That makes 34 bytes plus 8 for each selection. The tests compare whole files
// with it and also feed it to Load, so a change of layout has to be made here too.
std::vector<uint8_t> StateFile(uint16_t state, uint32_t current, uint32_t last,
                               std::vector<std::pair<uint32_t, uint32_t>> sels,
                               const uint32_t plexes[4]) {
    std::vector<uint8_t> f(34 + 8 * sels.size());
    put_le32(1, f.data());
    put_le16(state, f.data() + 4);
    put_le32(current, f.data() + 6);
    put_le32(last, f.data() + 10);
    put_le32(static_cast<uint32_t>(sels.size()), f.data() + 14);
    for (size_t i = 0; i < sels.size(); ++i) {
        put_le32(sels[i].first, f.data() + 18 + 8 * i);
        put_le32(sels[i].second, f.data() + 22 + 8 * i);
    }
    // The plex words follow the pairs, so their offset depends on the count: 18 without
    // selections, 26 with one. Their order is position then length, first plex then second.
    for (int i = 0; i < 4; ++i)
        put_le32(plexes[i], f.data() + 18 + 8 * sels.size() + 4 * i);
    return f;
}

TEST(WordState, CountersFollowEditsUndoAndRedo) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    struct Step {
        char op; // 'e'dit, 'u'ndo, 'r'edo
        unsigned current, last;
    };
    // Undo at change 0 and redo at the last change succeed and move nothing. An edit after an undo
    // replaces the undone change: from current 1, last 2, typing gives 2 and 2, and the redo that
    // follows finds nothing.
    const Step steps[] = {{'u', 0, 0}, {'e', 1, 1}, {'e', 2, 2}, {'u', 1, 2},
                          {'e', 2, 2}, {'r', 2, 2}, {'u', 1, 2}, {'u', 0, 2},
                          {'u', 0, 2}, {'r', 1, 2}, {'r', 2, 2}, {'r', 2, 2}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        ASSERT_EQ(s.op == 'e'   ? m.Type(0, 1)
                  : s.op == 'u' ? m.driver->Undo()
                                : m.driver->Redo(),
                  0u);
        EXPECT_EQ(m.Current(), s.current);
        EXPECT_EQ(m.Last(), s.last);
    }
    // The end of each run flushed the counters into the file.
    ASSERT_EQ(m.Type(0, 1), 0u);
    // No explicit flush comes before this read. The steps ended at 2 and 2, so the additional edit
    // makes both stored counters 3.
    const auto file = testsupport::ReadAll(m.Path(kSavedStateFileName));
    ASSERT_GE(file.size(), 14u);
    EXPECT_EQ(get_ule32(file.data() + 6), 3u);
    EXPECT_EQ(get_ule32(file.data() + 10), 3u);
}

TEST(WordState, OneCaretGivesA42ByteFileAndSelectionsKeepTheirDomain) {
    // Main 100, footnotes 50, headers 20, the rest empty.
    FakeDomains domains({100, 50, 20, 0, 0, 0, 0});
    FakePlexes plexes;
    plexes.pos[0] = 0x1111;
    plexes.len[0] = 0x22;
    plexes.pos[1] = 0x3333;
    plexes.len[1] = 0x44;
    storetest::FakePlatformExtender extender;
    char prefix[] = "9";
    DSelectionManager selections;
    DataLoadParams params;
    params.platformExtender = &extender;
    params.namePrefix = prefix;
    params.createFiles = true;
    {
        DWordState state;
        ASSERT_EQ(state.Load(params, &selections, &plexes, &domains), 0u);
        // The domain is chosen before the selection is added, so the 7 below counts from the start
        // of the footnotes.
        selections.SetDomain(kDomainFootnotes);
        ASSERT_EQ(selections.Add(7, 7), 0u);
        ASSERT_EQ(state.SetState(DWordState::kStateOpen), 0u);
        ASSERT_EQ(state.Flush(), 0u);
        const uint32_t p[4] = {0x1111, 0x22, 0x3333, 0x44};
        EXPECT_EQ(testsupport::ReadAll(extender.PathOf("9SavedState.zuv")),
                  StateFile(1, 0, 0, {{107, 107}}, p)); // footnote CP 7 is document CP 107
        unsigned length = 0;
        ASSERT_EQ(state.GetDataLength(&length), 0u);
        EXPECT_EQ(length, 42u);
        EXPECT_EQ(domains.GetCurrentDomain(), kDomainMain); // restored after writing
        ASSERT_EQ(state.UnLoad(false), 0u);
    }
    // Read back into an empty model: the selection returns in the footnotes, the plexes to
    // the provider. A CP past its domain is clamped to the domain's end.
    const uint32_t p[4] = {5, 6, 7, 8};
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> stored;
        DomainType domain;
        std::vector<std::pair<uint32_t, uint32_t>> held;
    };
    // In each row the expected domain is the one holding the first stored CP. 160 lies in the
    // headers, which start at 150, so 160 and 155 become 10 and 5, with the backward direction
    // kept. 40 lies in the main text, so 130, 140 and 145 are all cut to its end at 100. 500 lies
    // behind all text and lands in the last domain, whose size 0 clamps both ends to 0.
    const Case cases[] = {
        {{{107, 107}}, kDomainFootnotes, {{7, 7}}},
        {{{160, 155}}, kDomainHeaders, {{10, 5}}},
        {{{40, 130}, {140, 145}}, kDomainMain, {{40, 100}, {100, 100}}},
        {{{500, 900}}, kDomainHeaderTextBoxes, {{0, 0}}},
    };
    for (const Case& c : cases) {
        testsupport::WriteAll(extender.PathOf("9SavedState.zuv"), StateFile(1, 3, 4, c.stored, p));
        DWordState state;
        DSelectionManager back;
        FakePlexes plexesBack;
        // With the flag clear, Load reads the file just written above instead of starting a new
        // one.
        params.createFiles = false;
        ASSERT_EQ(state.Load(params, &back, &plexesBack, &domains), 0u);
        EXPECT_EQ(state.GetCurrentChangeNumber(), 3u);
        EXPECT_EQ(state.GetLastChangeNumber(), 4u);
        EXPECT_EQ(back.GetDomain(), c.domain);
        std::vector<std::pair<uint32_t, uint32_t>> held;
        for (unsigned i = 0; i < back.GetCount(); ++i) {
            DSelection s;
            ASSERT_EQ(back.GetAt(i, &s, false), 0u);
            held.push_back({s.start, s.end});
        }
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(plexesBack.pos[0], 5u);
        EXPECT_EQ(plexesBack.len[1], 8u);
        EXPECT_EQ(domains.GetCurrentDomain(), kDomainMain);
        ASSERT_EQ(state.UnLoad(false), 0u);
    }
}

TEST(WordState, RecoveryStartsOverAtACaretAtZero) {
    ChangeModel m;
    // Opening and closing once leaves a set of working files on disk; only the saved state is then
    // replaced by hand.
    ASSERT_EQ(m.Open(0, true), 0u);
    ASSERT_EQ(m.Close(false), 0u);
    const uint32_t p[4] = {};
    testsupport::WriteAll(m.Path(kSavedStateFileName), StateFile(4, 3, 5, {{10, 20}, {30, 40}}, p));
    ASSERT_EQ(m.Open(0, false), 0u);
    EXPECT_EQ(m.Current(), 0u);
    // The stored current number, 3, becomes the last change, while the stored last number, 5, is
    // not taken over. The current number starts again at 0.
    EXPECT_EQ(m.Last(), 3u);
    ASSERT_EQ(m.selections.GetCount(), 1u);
    DSelection s;
    ASSERT_EQ(m.selections.GetAt(0, &s, false), 0u);
    EXPECT_EQ(std::make_pair(s.start, s.end), std::make_pair(0u, 0u));
    // Written again with the caret (and the counters as they were read).
    EXPECT_EQ(testsupport::ReadAll(m.Path(kSavedStateFileName)), StateFile(4, 3, 5, {{0, 0}}, p));
}

TEST(WordState, ViewStateIsReadBackOnlyWhenTheFileHoldsOne) {
    ChangeModel m;
    ASSERT_EQ(m.Open(0, true), 0u);
    ASSERT_EQ(m.selections.Add(1, 2), 0u);
    ASSERT_EQ(m.state->Flush(), 0u);
    storetest::FakeViewSuspender view;
    // Without a view state in the file the read still succeeds, and the view is not called at all.
    ASSERT_EQ(m.state->ReadViewState(&view), 0u);
    EXPECT_TRUE(view.inOffsets.empty());
    ASSERT_EQ(m.state->WriteViewState(&view), 0u);
    // The view's state starts right behind the data: 34 bytes plus 8 for the one selection is 42.
    EXPECT_EQ(view.outOffsets, std::vector<unsigned>{42});
    ASSERT_EQ(m.state->ReadViewState(&view), 0u);
    EXPECT_EQ(view.inOffsets, std::vector<unsigned>{42});
    EXPECT_EQ(view.stateRead, "view-state-0123!");
    // 42 bytes of data plus the 16 characters of the view's state.
    EXPECT_EQ(testsupport::ReadAll(m.Path(kSavedStateFileName)).size(), 58u);
    // A flush that keeps the data length keeps the view's state; one that changes it drops
    // the state, which no longer lies after the data.
    ASSERT_EQ(m.state->Flush(), 0u);
    EXPECT_EQ(testsupport::ReadAll(m.Path(kSavedStateFileName)).size(), 58u);
    // Removing the only selection shortens the data from 42 to 34 bytes, so the flush below has to
    // cut the file there.
    m.selections.ClearAll();
    ASSERT_EQ(m.state->Flush(), 0u);
    EXPECT_EQ(testsupport::ReadAll(m.Path(kSavedStateFileName)).size(), 34u);
    // The list still holds the 42 from the earlier read; it is emptied so that the check below
    // sees only a new call.
    view.inOffsets.clear();
    ASSERT_EQ(m.state->ReadViewState(&view), 0u);
    EXPECT_TRUE(view.inOffsets.empty());
}

TEST(WordState, SuspendedDocumentsResumeWhereTheyStopped) {
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "platform reuses files" : "platform deletes files");
        ChangeModel m(reuse);
        ASSERT_EQ(m.Open(0, true), 0u);
        ASSERT_EQ(m.selections.Add(0, 0), 0u);
        // Three edits at different CPs, so that the CP seen later tells which change was replayed.
        // The undo below leaves current 2 and last 3.
        for (uint32_t cp : {0u, 1u, 2u})
            ASSERT_EQ(m.Type(cp, 1), 0u);
        ASSERT_EQ(m.driver->Undo(), 0u);
        EXPECT_EQ(m.extender.Files(),
                  (std::vector<std::string>{"42GChange.zuv", "42RSelChange.zuv", "42SavedState.zuv",
                                            "42SelChange.zuv"}));
        ASSERT_EQ(m.Close(false), 0u);

        // Resume at the saved change number: one more undo, then redo both.
        DWordState::WordSaveState saveState;
        // The state word can be read from the file alone, before any model is open.
        ASSERT_EQ(DWordState::ReadSaveState(&m.extender, m.prefix, &saveState), 0u);
        EXPECT_EQ(saveState, DWordState::kStateNew);
        // The number passed here is the current change that was saved, 2 of 3.
        ASSERT_EQ(m.Open(2, false), 0u);
        EXPECT_EQ(m.Current(), 2u);
        EXPECT_EQ(m.Last(), 3u);
        std::vector<uint32_t> firstCps;
        // Notes the first CP of the change log after each replayed record. Undoing change 2 gives
        // CP 1, redoing it gives 1 again, and redoing change 3 gives 2. The last redo replays no
        // record and adds nothing to the list.
        m.driver->afterRecord = [&](uint32_t, bool) {
            firstCps.push_back(m.log->GetFirstCp());
            return kResultOk;
        };
        ASSERT_EQ(m.driver->Undo(), 0u);
        ASSERT_EQ(m.driver->Redo(), 0u);
        ASSERT_EQ(m.driver->Redo(), 0u);
        ASSERT_EQ(m.driver->Redo(), 0u); // nothing further
        EXPECT_EQ(firstCps, (std::vector<uint32_t>{1, 1, 2}));
        EXPECT_EQ(m.Current(), 3u);

        // Closed for good: nothing left, or only emptied files on a reusing platform.
        ASSERT_EQ(m.Close(true), 0u);
        const auto files = m.extender.Files();
        if (!reuse) {
            EXPECT_TRUE(files.empty());
        } else {
            for (const auto& f : files)
                EXPECT_TRUE(testsupport::ReadAll(m.extender.PathOf(f)).empty()) << f;
        }
    }
}

TEST(WordState, DamagedSavedStatesGiveAResultCode) {
    const uint32_t p[4] = {1, 2, 3, 4};
    const auto good = StateFile(1, 1, 2, {{1, 1}}, p);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    // Overwrites only the selection count at offset 14; the file keeps its 42 bytes, so count and
    // length disagree.
    auto withCount = [&](uint32_t n) {
        auto f = good;
        put_le32(n, f.data() + 14);
        return f;
    };
    auto later = StateFile(1, 3, 2, {{1, 1}}, p);
    auto v2 = good;
    put_le32(2, v2.data());
    constexpr ResultCode kDamaged = kErrWordChangeFileDamaged;
    // Load and ReadSaveState check different things, so each has its own expected code.
    // ReadSaveState accepts a bare 18-byte header and ignores the count, but refuses a later
    // version, which Load accepts.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ResultCode load;
        ResultCode direct;
    };
    // A count of 2 would need 50 bytes where 42 exist. For the huge count, 34 + 8 * 0xFFFFFFFF
    // wraps to 26 in 32 bits, which would seem to fit, so the length check must not be fooled by
    // overflow. The file with 1001 pairs has its full length and fails only because of the list's
    // limit.
    const Case cases[] = {
        {"whole", good, 0, 0},
        {"empty", cut(0), kDamaged, kDamaged},
        {"header only", cut(18), kDamaged, 0},
        {"one byte short", cut(41), kDamaged, 0},
        {"count past the file", withCount(2), kDamaged, 0},
        {"huge count", withCount(0xFFFFFFFF), kDamaged, 0},
        {"more than a list holds",
         StateFile(1, 0, 0, std::vector<std::pair<uint32_t, uint32_t>>(1001), p), kDamaged, 0},
        {"current past last", later, kDamaged, 0},
        {"later version", v2, 0, kErrSavedStateVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storetest::FakePlatformExtender extender;
        char prefix[] = "3";
        VFile probe;
        ASSERT_EQ(extender.InitWorkingFile(&probe, "probe"), 0u); // makes the folder
        testsupport::WriteAll(extender.PathOf("3SavedState.zuv"), c.bytes);
        DSelectionManager selections;
        DataLoadParams params;
        params.platformExtender = &extender;
        params.namePrefix = prefix;
        DWordState state;
        EXPECT_EQ(state.Load(params, &selections, nullptr), c.load);
        unsigned length = 0;
        storetest::FakeViewSuspender view;
        // The case with current past last is left out: its count and length agree, so the failure
        // there says nothing about the data length. In the other failing cases no usable length
        // exists, and the view must not be called.
        if (c.load != 0 && c.bytes != later) {
            EXPECT_EQ(state.GetDataLength(&length), kDamaged);
            EXPECT_EQ(state.WriteViewState(&view), kDamaged);
            EXPECT_TRUE(view.outOffsets.empty()) << "no view state written at a bogus offset";
        }
        DWordState::WordSaveState saveState;
        EXPECT_EQ(DWordState::ReadSaveState(&extender, prefix, &saveState), c.direct);
        // Unloading after a failed load succeeds and does not write, so the damaged file stays as
        // it was, byte for byte.
        EXPECT_EQ(state.UnLoad(false), 0u);
        EXPECT_EQ(testsupport::ReadAll(extender.PathOf("3SavedState.zuv")), c.bytes);
    }
}

} // namespace

} // namespace test_word_state
