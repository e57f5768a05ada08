// Text edits on copies of real documents, played the way the document model plays them (text
// object, piece table, every loaded plex, the story's count, the change-log record) and checked
// against a plain string: then undone and redone step by step, with a suspension in the middle,
// and finally written back for POI to read.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/word-state.h"

namespace {

constexpr unsigned kPlexSlots[] = {DataSlot::kFootnoteText, DataSlot::kCommentText,
                                   DataSlot::kEndnoteText,  DataSlot::kSpelling,
                                   DataSlot::kGrammar,      DataSlot::kAutoSummary};
constexpr IFib::FcLcbDefined kPlexIds[] = {IFib::kPlcffndTxt, IFib::kPlcfandTxt, IFib::kPlcfendTxt,
                                           IFib::kPlcfSpl,    IFib::kPlcfGram,   IFib::kPlcfAsumy};

/// What the store holds at one moment: the text, the pieces, every loaded plex, the counts.
struct Dump {
    std::u16string text;
    std::vector<std::vector<unsigned>> pieces;
    std::vector<std::vector<uint32_t>> plexCps;
    std::vector<std::vector<uint8_t>> plexRecords;
    std::vector<uint32_t> counts;
    bool operator==(const Dump&) const = default;
};

class Editor {
public:
    explicit Editor(const std::string& corpus) : doc(testsupport::CorpusPath(corpus)) {}

    ResultCode Open() {
        OSTX_TRY(doc.Open());
        model = &doc.model;
        fib = model->GetFib();
        domains = model->GetDomainManager();
        log = model->GetGenericChange();
        port = std::make_unique<ModelLogPort>(log, domains);
        driver = std::make_unique<storetest::ChangeDriver>(
            doc.ext.GetListenerManager(), model->GetDataMessengerPointer(), port.get());
        // The model corrects the record's story count after the objects undid or redid it.
        driver->afterRecord = [this](uint32_t, bool undo) {
            const int delta = int(log->GetAddedCount()) - int(log->GetRemovedCount());
            domains->UpdateDomainSize(undo ? -delta : delta);
            return kResultOk;
        };
        return Text(&expected);
    }

    DPieceTable* pieces() { return model->GetPieceTable(); }
    DTextObject* text() { return model->GetTextObject(); }

    uint32_t StoryCount(DomainType d) {
        const uint32_t counts[] = {fib->GetMainTextCount(),         fib->GetFootnoteTextCount(),
                                   fib->GetHeaderTextCount(),       fib->GetCommentTextCount(),
                                   fib->GetEndnoteTextCount(),      fib->GetTextboxTextCount(),
                                   fib->GetHeaderTextboxTextCount()};
        return counts[d];
    }
    uint32_t StoryStart(DomainType d) {
        domains->SetCurrentDomain(d, &m_changed);
        uint32_t cp = 0;
        domains->DomainCP2DocumentCP(0, &cp);
        return cp;
    }

    ResultCode Text(std::u16string* out) {
        out->clear();
        unsigned first = 0, last = 0;
        OSTX_TRY(pieces()->GetPieceTableRange(&first, &last));
        return ReadDocumentText(pieces(), text(), first, last, out);
    }

    ResultCode Take(Dump* d) {
        OSTX_TRY(Text(&d->text));
        d->pieces.clear();
        for (unsigned i = 0; i < pieces()->GetPieceCount(); ++i) {
            unsigned s = 0, e = 0, fc = 0;
            wdPCD pcd;
            OSTX_TRY(pieces()->GetPieceByIndex(i, &s, &e, &fc, nullptr, &pcd));
            d->pieces.push_back({s, e, pcd.fc, pcd.prm});
        }
        d->plexCps.assign(6, {});
        d->plexRecords.assign(6, {});
        for (unsigned k = 0; k < 6; ++k)
            model->GetRangePlex(kPlexSlots[k])->Snapshot(&d->plexCps[k], &d->plexRecords[k]);
        d->counts.clear();
        for (unsigned s = 0; s < 7; ++s)
            d->counts.push_back(StoryCount(DomainType(s)));
        return kResultOk;
    }

    /// Inserts `s` at CP `p` of story `d`, chunk by chunk as the text object takes it; a chunk
    /// that does not continue the previous one in the file starts a change of its own.
    ResultCode Insert(DomainType d, unsigned p, std::u16string s) {
        const uint32_t docStart = StoryStart(d);
        unsigned docCp = docStart + p;
        const std::u16string whole = s;
        OSTX_TRY(driver->Start(2));
        unsigned previousEnd = 0;
        bool firstChunk = true;
        while (!s.empty()) {
            unsigned fc = 0, written = 0;
            bool all = false, mark = false;
            OSTX_TRY(text()->AddText(&s, &fc, &written, &all, &mark));
            const unsigned n = written / 2;
            if (!firstChunk && fc != previousEnd) {
                OSTX_TRY(End());
                domains->SetCurrentDomain(d, &m_changed);
                OSTX_TRY(driver->Start(2));
            }
            firstChunk = false;
            previousEnd = fc + written;
            OSTX_TRY(pieces()->AddText(docCp, fc, n, true, false));
            for (unsigned k = 0; k < 6; ++k) {
                DRangePlex* plex = model->GetRangePlex(kPlexSlots[k]);
                DomainType mine = kDomainMain;
                if (!DPlex::DomainOf(kPlexIds[k], &mine))
                    OSTX_TRY(plex->AddText(docCp, int(n)));
                else if (mine == d)
                    OSTX_TRY(plex->AddText(docCp - docStart, int(n)));
            }
            domains->UpdateDomainSize(int(n));
            log->AddText(DGenericChange::kNoTextBox, docCp, n);
            expected.insert(docCp, whole.substr(docCp - docStart - p, n));
            docCp += n;
        }
        return End();
    }

    /// Removes [p, q) of story `d`.
    ResultCode Remove(DomainType d, unsigned p, unsigned q) {
        const uint32_t docStart = StoryStart(d);
        OSTX_TRY(driver->Start(2));
        OSTX_TRY(pieces()->RemoveText(docStart + p, docStart + q, false));
        for (unsigned k = 0; k < 6; ++k) {
            DRangePlex* plex = model->GetRangePlex(kPlexSlots[k]);
            DomainType mine = kDomainMain;
            if (!DPlex::DomainOf(kPlexIds[k], &mine))
                OSTX_TRY(plex->RemoveText(docStart + p, docStart + q));
            else if (mine == d)
                OSTX_TRY(plex->RemoveText(p, q));
        }
        domains->UpdateDomainSize(-int(q - p));
        log->RemoveText(DGenericChange::kNoTextBox, docStart + p, docStart + q);
        expected.erase(docStart + p, q - p);
        return End();
    }

    /// Ends the run and records the store's state after it.
    ResultCode End() {
        OSTX_TRY(driver->End());
        Dump d;
        OSTX_TRY(Take(&d));
        dumps.push_back(d);
        return kResultOk;
    }

    /// The story plex of `d` (null when it has none): deletions stay inside one of its ranges.
    DRangePlex* StoryPlex(DomainType d) {
        switch (d) {
        case kDomainFootnotes:
            return model->GetRangePlex(DataSlot::kFootnoteText);
        case kDomainComments:
            return model->GetRangePlex(DataSlot::kCommentText);
        case kDomainEndnotes:
            return model->GetRangePlex(DataSlot::kEndnoteText);
        default:
            return nullptr;
        }
    }

    /// Flush, unload keeping the files, and load again at the current change number.
    ResultCode Suspend() {
        OSTX_TRY(model->GetDataMessengerPointer()->SendFlushNotification());
        DataLoadParams params;
        params.fib = fib;
        params.listenerManager = doc.ext.GetListenerManager();
        params.domainManager = domains;
        params.genericChange = log;
        params.platformExtender = &doc.ext;
        params.tableStream = model->GetTableStream();
        params.namePrefix = const_cast<char*>(model->GetNamePrefix());
        params.changeNumber = model->GetWordStatePointer()->GetCurrentChangeNumber();
        params.createFiles = false;
        OSTX_TRY(pieces()->UnLoad(false));
        unsigned size = 0;
        OSTX_TRY(model->GetWordDocumentStream()->GetSize(&size));
        OSTX_TRY(pieces()->Load(&params, size));
        OSTX_TRY(text()->UnLoad(false));
        const wdFIB* f = fib->GetFib();
        OSTX_TRY(text()->Load(&params, model->GetWordDocumentStream(), unsigned(f->textStart),
                              unsigned(f->textEnd)));
        for (unsigned k = 0; k < 6; ++k) {
            DRangePlex* plex = model->GetRangePlex(kPlexSlots[k]);
            const unsigned minimum = plex->GetMinimumCount();
            OSTX_TRY(plex->UnLoad(false));
            OSTX_TRY(plex->Load(&params, kPlexIds[k]));
            plex->SetMinimumCount(minimum);
        }
        return kResultOk;
    }

    OpenDoc doc;
    DWordModel* model = nullptr;
    DFib* fib = nullptr;
    DDomainManager* domains = nullptr;
    DGenericChange* log = nullptr;
    std::unique_ptr<ModelLogPort> port;
    std::unique_ptr<storetest::ChangeDriver> driver;
    std::u16string expected;
    std::vector<Dump> dumps;

private:
    bool m_changed = false;
};

std::u16string Normalised(std::u16string s) {
    for (auto& c : s) {
        if (c == u'\n')
            c = u'\r';
        else if (c == 0)
            c = u'_';
        else if (c >= 0xF000 && c <= 0xF0FF)
            c = char16_t(c - 0xF000);
    }
    return s;
}

std::u16string FromHex(const std::string& hex) {
    std::u16string out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        out.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return out;
}

class TextEditsCorpusPeer : public ::testing::TestWithParam<const char*> {};

TEST_P(TextEditsCorpusPeer, RandomEditsUndoRedoAndSuspension) {
    Editor ed(GetParam());
    ASSERT_EQ(ed.Open(), kResultOk);
    for (unsigned i = 0; i < ed.pieces()->GetPieceCount(); ++i) {
        wdPCD pcd;
        ASSERT_EQ(ed.pieces()->GetPieceByIndex(i, nullptr, nullptr, nullptr, nullptr, &pcd),
                  kResultOk);
        ASSERT_EQ(pcd.prm, 0) << "the documents of this test carry no piece formatting";
    }
    Dump start;
    ASSERT_EQ(ed.Take(&start), kResultOk);
    ed.dumps.push_back(start);

    std::vector<DomainType> stories;
    for (unsigned s = 0; s < 7; ++s)
        if (ed.StoryCount(DomainType(s)) > 1)
            stories.push_back(DomainType(s));
    std::mt19937 random(20261213);
    const std::u16string alphabet = u"abc XYZ\x00e9\x4e2d\r";
    for (int step = 0; step < 40; ++step) {
        const DomainType d = stories[random() % stories.size()];
        const unsigned length = ed.StoryCount(d);
        // Edits stay before the story's last character, its closing mark.
        const unsigned p = random() % length;
        if (random() % 3 != 0 || length < 3) {
            std::u16string s;
            const unsigned n = 1 + random() % (random() % 4 == 0 ? 700 : 6);
            for (unsigned k = 0; k < n; ++k)
                s += alphabet[random() % alphabet.size()];
            ASSERT_EQ(ed.Insert(d, p, s), kResultOk) << "step " << step;
        } else {
            unsigned q = std::min(length - 1, p + 1 + unsigned(random() % 5));
            if (q <= p)
                continue;
            // Inside one range of the story's plex: a story emptied to its minimum would be
            // re-created with new CPs by undo.
            if (DRangePlex* plex = ed.StoryPlex(d)) {
                std::vector<uint32_t> cps;
                plex->Snapshot(&cps, nullptr);
                for (uint32_t c : cps)
                    if (c > p && c <= q)
                        q = c - 1;
                if (q <= p)
                    continue;
            }
            ASSERT_EQ(ed.Remove(d, p, q), kResultOk) << "step " << step;
        }
        std::u16string now;
        ASSERT_EQ(ed.Text(&now), kResultOk);
        ASSERT_EQ(now, ed.expected) << "step " << step;
    }

    const size_t runs = ed.dumps.size() - 1;
    size_t at = runs;
    auto check = [&](const char* what) {
        Dump d;
        ASSERT_EQ(ed.Take(&d), kResultOk);
        ASSERT_TRUE(d == ed.dumps[at]) << what << " at run " << at;
    };
    for (; at > runs / 2;) {
        ASSERT_EQ(ed.driver->Undo(), kResultOk);
        --at;
        check("undo");
    }
    ASSERT_EQ(ed.Suspend(), kResultOk);
    check("resumed");
    while (at > 0) {
        ASSERT_EQ(ed.driver->Undo(), kResultOk);
        --at;
        check("undo");
    }
    while (at < runs) {
        ASSERT_EQ(ed.driver->Redo(), kResultOk);
        ++at;
        check("redo");
    }

    // Written back, the working copies give POI the store's text.
    ASSERT_EQ(ed.model->GetDataMessengerPointer()->SendFlushNotification(), kResultOk);
    ASSERT_EQ(ed.fib->Flush(), kResultOk);
    testsupport::ScopedDir out;
    const std::string written = out / "edited.doc";
    ASSERT_EQ(WriteBack(*ed.model, ed.doc.copy, written), kResultOk);
    const auto poi = PoiDump("text", written);
    ASSERT_EQ(poi.size(), 2u);
    ASSERT_EQ(poi[1].rfind("text\t", 0), 0u) << poi[1];
    std::u16string ours;
    ASSERT_EQ(ed.Text(&ours), kResultOk);
    EXPECT_TRUE(Normalised(FromHex(poi[1].substr(5))) == Normalised(ours));
    EXPECT_EQ(ed.model->CloseFile(), kResultOk);
}

// 16-bit text with footnotes, comments and endnotes; 8-bit text with headers; 8-bit main only.
INSTANTIATE_TEST_SUITE_P(Documents, TextEditsCorpusPeer,
                         ::testing::Values("poi/document/footnote.doc",
                                           "poi/document/FancyFoot.doc", "poi/document/test2.doc"));

TEST(TextEditsCorpusPeer, IntegrityRepairGrowsTheMainStoryToThePiecesEnd) {
    struct Case {
        const char* name;
        uint16_t created;
        uint16_t revised;
        uint32_t ccpText;
        uint32_t ccpFtn;
        uint32_t expected;
    } cases[] = {
        {"needs the repair", 0x9BAC, 0, 40, 0, 48},
        {"another writer", 0x1234, 0, 40, 0, 40},
        {"revised since", 0x9BAC, 0x0001, 40, 0, 40},
        {"other stories counted", 0x9BAC, 0, 40, 3, 40},
        {"never shrinks", 0x9BAC, 0, 60, 0, 60},
    };
    const std::string source = testsupport::CorpusPath("poi/document/simple.doc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedDir dir;
        const std::string copy = dir / "repair.doc";
        // The FIB words are patched in place with the olefile peer.
        const auto run = testsupport::Run(
            {"/usr/bin/python3", "-c",
             "import olefile,struct,shutil,sys\n"
             "shutil.copy(sys.argv[1], sys.argv[2])\n"
             "o=olefile.OleFileIO(sys.argv[2], write_mode=True)\n"
             "d=bytearray(o.openstream('WordDocument').read())\n"
             "struct.pack_into('<HHH', d, 0x24, 0, int(sys.argv[3]), int(sys.argv[4]))\n"
             "struct.pack_into('<II', d, 76, int(sys.argv[5]), int(sys.argv[6]))\n"
             "o.write_stream('WordDocument', bytes(d))\n"
             "o.close()\n",
             source, copy, std::to_string(c.created), std::to_string(c.revised),
             std::to_string(c.ccpText), std::to_string(c.ccpFtn)});
        ASSERT_EQ(run.status, 0) << run.err;
        OpenDoc doc(copy);
        ASSERT_EQ(doc.Open(), kResultOk);
        EXPECT_EQ(doc.model.GetFib()->GetMainTextCount(), c.expected);
        EXPECT_EQ(doc.model.CloseFile(), kResultOk);
    }
}

} // namespace
