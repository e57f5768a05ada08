// Fuzz target: arbitrary bytes opened as a binary Word document through the engine's front door
// (pgw_file_open_file), in a scratch folder of its own; whatever opens is read the way layout
// reads it (every story's text, character types, runs, paragraphs and pictures through the
// data provider) and through the store (its text by CP through the pieces, every piece by file
// position, the loaded plexes), then closed again. A run must never crash, hang or leave a
// working file behind. Its views are then laid out at a narrow width (the first 64 chunks) and
// the first strip of each is drawn. The field information is asked at every field begin and
// every revision is stepped through, both ways.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/stream.h"
#include "core/vstring.h"
#include "graphics/canvas-quartz.h"
#include "graphics/font-manager-quartz.h"
#include "wordproc/layout/pgw-handles.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/list-tables.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/selection.h"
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

/// Reads every story through the data provider, each walk bounded by the story's length and
/// a cap, a run or paragraph that does not advance ending its walk. Answers are results, not
/// findings.
void ReadThroughProvider(IModel* model) {
    constexpr uint32_t kMaxChars = 4096;
    for (uint32_t d = 0; d < 7; ++d) {
        const auto domain = static_cast<DomainType>(d);
        uint32_t start = 0, end = 0;
        if (model->GetDomainRange(domain, &start, &end) != kResultOk || end < start)
            continue;
        const uint32_t length = std::min(end - start, kMaxChars);
        VString text;
        (void)model->GetText(domain, 0, length, &text);
        for (uint32_t cp = 0; cp < length; ++cp) {
            IDataProvider::DCharType type = IDataProvider::ctNone;
            uint32_t breakClass = 0;
            if (model->GetCharType(domain, cp, &type, &breakClass) != kResultOk)
                break;
            if (type == IDataProvider::ctPicture || type == IDataProvider::ctDrawnObject) {
                GraphicType graphic{};
                if (model->GetGraphic(domain, cp, type == IDataProvider::ctDrawnObject, &graphic) ==
                        kResultOk &&
                    graphic.dataStream) {
                    uint8_t buffer[4096];
                    unsigned got = 0;
                    for (int i = 0; i < 64; ++i)
                        if (graphic.dataStream->Read(sizeof buffer, buffer, &got) != kResultOk ||
                            got == 0)
                            break;
                    graphic.dataStream->ReleaseStream();
                }
            }
        }
        for (uint32_t cp = 0; cp < length;) {
            uint32_t runStart = 0, runEnd = 0;
            wdSmallCHP chp;
            if (model->GetCharacterFormat(domain, cp, &runStart, &runEnd, &chp) != kResultOk ||
                runEnd <= cp)
                break;
            cp = runEnd;
        }
        for (uint32_t cp = 0; cp < length;) {
            uint32_t paraStart = 0, paraEnd = 0;
            wdSmallPAP pap;
            if (model->GetParagraphFormat(domain, cp, &paraStart, &paraEnd, &pap) != kResultOk ||
                paraEnd <= cp)
                break;
            cp = paraEnd;
        }
    }
}

/// Asks for the field information at every field begin of every story, and for the hyperlink
/// and bookmark answers, then steps through every revision forward and back: each answer is a
/// code, and each walk ends (steps are bounded by the text's length).
void ReadFieldsAndRevisions(DWordModel& model) {
    for (unsigned d = 0; d < 7; ++d) {
        const DomainType domain = DomainType(d);
        DFld* fields = model.GetFields(domain);
        for (unsigned i = 0; fields && i < fields->GetCount(); ++i) {
            unsigned cp = 0;
            wdFLD mark{};
            if (fields->GetPointByIndex(i, &cp, &mark) != kResultOk)
                break;
            if (mark.Mark() != wdFLD::kBegin)
                continue;
            DFieldInfo info;
            (void)model.GetFieldInformation(domain, cp, &info);
        }
        uint32_t found = 0;
        (void)model.ScanForFieldType(domain, 0, 0x7FFFFFFF, DFieldInfo::kExternalHyperlink, &found);
    }
    uint32_t bookmarks = 0;
    if (model.GetNumBookmarks(&bookmarks) == kResultOk)
        for (uint32_t i = 0; i < bookmarks && i < 4096; ++i) {
            VString name;
            uint32_t flags = 0;
            (void)model.GetBookmarkName(i, &name, &flags);
        }
    ISelectionChanger* changer = model.GetSelectionChanger();
    uint32_t total = 0;
    if (!changer || model.GetTotalNumChars(&total) != kResultOk)
        return;
    DSelection start{0, 0};
    if (changer->SetSelection(kDomainMain, 1, &start, kSelectionByModel, 0x7FFF7FFF, 0x7FFF7FFF) !=
        kResultOk)
        return;
    VString target, display;
    uint32_t status = 0;
    (void)model.GetHyperlink(&target, &display, &status);
    for (bool forward : {true, false}) {
        for (uint64_t step = 0; step <= uint64_t(total) + 2; ++step) {
            Revision revision;
            const ResultCode rc =
                forward ? model.GetNextRevision(&revision) : model.GetPreviousRevision(&revision);
            if (rc != kResultOk || model.SetCurrentRevision(revision) != kResultOk)
                break;
            if (step == uint64_t(total) + 2)
                std::abort(); // a step that never moves on
        }
    }
}

/// Lays every view out at a narrow width, a chunk of 2,000 characters at a time, to the end,
/// then draws the first strip of each view: whatever the document holds, the layout ends (each
/// chunk moves it on) and drawing answers a code, without a crash.
void LayOutAndDraw(pgw_file* engine) {
    static DFontManagerQuartz* fonts = [] {
        auto* made = new DFontManagerQuartz;
        if (made->Init() != kResultOk)
            std::abort();
        return made;
    }();
    static DCanvasQuartz* canvas = [] {
        auto* made = new DCanvasQuartz;
        if (made->InitAsOffscreenCanvas(nullptr, DRect{0, 0, 120, 200}, fonts) != kResultOk)
            std::abort();
        return made;
    }();
    pgw_pagination_settings settings{0, 120, 0x1F, 200, 120, 5, 96, 0};
    pgw_pagination* pagination = nullptr;
    if (pgw_file_initialize_word_wrap_pagination(engine, &settings, 2000, &pagination) != kResultOk)
        return;
    uint32_t percent = 0;
    // The first 64 chunks (128,000 characters) are laid out: enough for any damage a file's
    // formatting can do, while a long seed at this narrow width stays well inside the per-input
    // time limit under the sanitizers (the corpus tests lay whole documents out). A failing
    // chunk resumes where it stopped, so failures end the loop instead.
    for (int chunk = 0; chunk < 64; ++chunk)
        if (pgw_pagination_process_chunk(pagination, &percent) != kResultOk)
            break;
    for (int view = 0; view < 5; ++view)
        (void)pgw_pagination_render(pagination, pgw_view_mode(view), 0, 0, canvas, 120, 200,
                                    nullptr); // any result is fine
    (void)pgw_release_pagination(&pagination);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    static pgw_file* engine = [] {
        pgw_file* made = nullptr;
        const std::u16string folder = std::filesystem::path(place.scratch).u16string();
        if (pgw_get_file_instance(nullptr, reinterpret_cast<const uint16_t*>(folder.c_str()),
                                  &made) != kResultOk)
            std::abort();
        return made;
    }();
    if (FILE* f = std::fopen(place.document.c_str(), "wb")) {
        if (size != 0 && std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
    }
    static const std::u16string path = std::filesystem::path(place.document).u16string();
    pgw_file_signature signature{};
    if (pgw_file_open_file(engine, reinterpret_cast<const uint16_t*>(path.c_str()), nullptr,
                           &signature, nullptr) == kResultOk) {
        IModel* model = PgwFileModel(engine);
        if (!model)
            std::abort();
        ReadThroughProvider(model);
        if (auto* binary = dynamic_cast<DWordModel*>(model)) {
            ReadStore(*binary);
            ReadEveryRun(*binary);
            UseStylesFontsLists(*binary);
            ReadFieldsAndRevisions(*binary);
        }
        LayOutAndDraw(engine);
    }
    (void)pgw_file_close_file(engine); // a failed close is a finding only if it leaves files
    // Opened or refused, nothing but the engine's lock may be left in the document's folder.
    for (const auto& entry : std::filesystem::directory_iterator(place.scratch))
        if (entry.path().filename() != ".lock")
            std::abort();
    return 0;
}
