// Fuzz target: arbitrary bytes opened as a binary Word document through the document model, in
// a scratch folder of its own; whatever opens is read (its text by CP through the pieces, every
// piece by file position, the loaded plexes) and closed again. A run must never crash, hang or
// leave a working file behind.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stsh.h"
#include "wordproc/store/sttbf.h"

namespace {

/// A private folder for the whole run, with the document file and the scratch folder in it.
struct Place {
    std::string root, document, scratch;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-model-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        document = root + "/doc.doc";
        scratch = root + "/scratch";
        std::filesystem::create_directory(scratch);
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Reads what the store loaded; failures are results, not findings.
void ReadStore(DWordModel& model) {
    DPieceTable* pieces = model.GetPieceTable();
    DTextObject* text = model.GetTextObject();
    if (pieces && text && pieces->GetPieceCount() > 0) {
        unsigned first = 0, last = 0;
        if (pieces->GetPieceTableRange(&first, &last) == kResultOk) {
            std::u16string chars;
            (void)ReadDocumentText(pieces, text, first, last, &chars);
        }
        for (unsigned i = 0; i < pieces->GetPieceCount(); ++i) {
            unsigned fc = 0, cp = 0;
            if (pieces->GetPieceByIndex(i, nullptr, nullptr, &fc, nullptr, nullptr) == kResultOk)
                (void)pieces->FC2CP(fc, &cp, true);
        }
    }
    for (unsigned slot : {DataSlot::kFootnoteText, DataSlot::kCommentText, DataSlot::kEndnoteText,
                          DataSlot::kSpelling, DataSlot::kGrammar, DataSlot::kAutoSummary}) {
        DRangePlex* plex = model.GetRangePlex(slot);
        if (!plex)
            continue;
        for (unsigned i = 0; i < plex->GetCount(); ++i) {
            unsigned start = 0, index = 0;
            if (plex->GetRangeByIndex(i, &start, nullptr, nullptr) == kResultOk)
                (void)plex->GetRangeIndex(start, &index);
        }
    }
}

/// Every character and paragraph page, each run's grpprl read and applied: damage must give a
/// result code.
void ReadEveryRun(DWordModel& model) {
    for (DPx* px :
         {static_cast<DPx*>(model.GetCharPages()), static_cast<DPx*>(model.GetParaPages())}) {
        if (px == nullptr)
            continue;
        for (unsigned b = 0; b < px->GetBteCount() && b < 4096; ++b) {
            uint32_t pn = 0;
            if (px->GetBteByIndex(b, nullptr, nullptr, &pn) != kResultOk ||
                px->SwitchFkpsByPage(pn) != kResultOk)
                continue;
            for (unsigned i = 0; i < px->GetFkpEntryCount(); ++i) {
                uint16_t n = 0;
                uint8_t g[DPx::kMaxGrpprl];
                if (px->GetFkpEntryByIndex(i, nullptr, nullptr, nullptr, &n, g) != kResultOk)
                    continue;
                wdSmallPAP pap;
                wdSmallCHP chp;
                wdSmallTAP tap;
                wdSmallSEP sep;
                (void)ApplyGrpprl(nullptr, g, n, &pap, &chp, &tap, &sep); // any result is fine
            }
        }
    }
}

/// Reads every style, font and list level of an opened document, as the views would.
void UseStylesFontsLists(DWordModel& model) {
    if (DStsh* stsh = model.GetStyleSheet()) {
        uint32_t count = 0;
        (void)stsh->GetStyleCount(&count);
        char papx[DStsh::kUpxBufferSize], chpx[DStsh::kUpxBufferSize];
        for (uint32_t istd = 0; istd < count && istd < 4096; ++istd) {
            uint16_t pl = 0, cl = 0;
            (void)stsh->GetUpx(uint16_t(istd), &pl, papx, &cl, chpx, nullptr, nullptr);
        }
    }
    if (DSttbfffn* fonts = model.GetFontTable())
        for (unsigned i = 0; i < fonts->GetCount() && i < 4096; ++i) {
            wdSmallFFN font;
            (void)fonts->GetFont(i, &font);
        }
    DLst* lst = model.GetListTable();
    DLvl* lvl = model.GetListLevels();
    if (!lst || !lvl)
        return;
    for (unsigned i = 0; i < lst->GetCount() && i < 1024; ++i) {
        wdLSTF lstf;
        std::vector<LevelRecord> levels;
        if (lst->GetList(i, &lstf) != kResultOk ||
            lvl->ReadListLevels(lstf.lsid, &levels) != kResultOk)
            continue;
        for (uint32_t level = 0; level < 9; ++level) {
            VString preview;
            (void)PreviewString(levels, level, 3, &preview);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    if (FILE* f = std::fopen(place.document.c_str(), "wb")) {
        if (size != 0 && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
    }
    {
        DTimerManagerCocoaTouch timers("fuzz");
        DPlatformExtenderCocoaTouch binding(place.scratch);
        if (binding.Init(&timers) != kResultOk)
            std::abort();
        VFile file;
        if (file.Init(place.document.c_str()) != kResultOk)
            std::abort();
        DWordModel model;
        static PGWLocale locale;
        static const bool named = SetUpLocale(&locale) == kResultOk;
        if (named)
            (void)model.SetPGWLocale(&locale); // only stores the pointer
        if (model.OpenFile(&file, &binding, nullptr, nullptr, nullptr, nullptr) == kResultOk) {
            ReadStore(model);
            ReadEveryRun(model);
            UseStylesFontsLists(model);
            (void)model.CloseFile(); // a failed close is a finding only if it leaves files
        }
    }
    // Opened or refused, nothing may be left in the document's folder.
    if (!std::filesystem::is_empty(place.scratch))
        std::abort();
    return 0;
}
