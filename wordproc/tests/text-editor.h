// A text editor over an open document for tests: inserts and removes text the way the document
// model plays an edit (text object, piece table, every loaded plex, the story's count, the
// change-log record), keeps the text it expects and a dump of the store after each run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model-fixture.h"
#include "store-fixture.h"
#include "testsupport/corpus.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/generic-change.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/word-state.h"

namespace texteditor {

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
                if (!DPlex::MapViewModeToDomain(kPlexIds[k], &mine))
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
            if (!DPlex::MapViewModeToDomain(kPlexIds[k], &mine))
                OSTX_TRY(plex->RemoveText(docStart + p, docStart + q));
            else if (mine == d)
                OSTX_TRY(plex->RemoveText(p, q));
        }
        domains->UpdateDomainSize(-int(q - p));
        log->RemoveText(DGenericChange::kNoTextBox, docStart + p, docStart + q);
        expected.erase(docStart + p, q - p);
        return End();
    }

    // ---- The same edits through the model's typing entry ----

    /// Types `s` at CP `p` of story `d` through the model: one undo step.
    ResultCode ModelInsert(DomainType d, unsigned p, const std::u16string& s) {
        const uint32_t docStart = StoryStart(d);
        DSelection at{p, p};
        OSTX_TRY(model->SetSelection(d, 1, &at, 0, true));
        VString v;
        OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(s.data()), unsigned(s.size()),
                             VString::kEncodeUTF16LE));
        OSTX_TRY(model->SetText(&v, 0));
        expected.insert(docStart + p, s);
        return Record();
    }

    /// Deletes [p, q) of story `d` through the model (a selection and the Delete key).
    ResultCode ModelRemove(DomainType d, unsigned p, unsigned q) {
        const uint32_t docStart = StoryStart(d);
        DSelection range{p, q};
        OSTX_TRY(model->SetSelection(d, 1, &range, 0, true));
        VString empty;
        OSTX_TRY(model->SetText(&empty, 0x1));
        expected.erase(docStart + p, q - p);
        return Record();
    }

    /// Records the store's state after an edit.
    ResultCode Record() {
        Dump d;
        OSTX_TRY(Take(&d));
        dumps.push_back(d);
        return kResultOk;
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

} // namespace texteditor
