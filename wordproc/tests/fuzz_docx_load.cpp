// Fuzz target: arbitrary bytes opened as a .docx package through the engine's front door
// (pgw_file_open_file: recognised, unpacked, its parts loaded and every story passed over once),
// then every story read through the data provider as layout reads it: its text in 1,000-character
// requests, and at every position (the first kMaxChars of each story) the character type, the
// character format and the displayable range; paragraphs and rows by their bounds. Its views
// are laid out at a narrow width (the first 16 chunks) and the first strip of each is drawn. A
// run must never crash or hang, and must leave nothing but the engine's lock in the scratch
// folder once the document is closed or its open has failed.
#include <stdlib.h>

#include <algorithm>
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
#include "wordproc/store/small-props.h"

namespace {

struct Place {
    std::string root, document, scratch;
    Place() {
        char pattern[] = "/tmp/ostx-fuzz-docx-load-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        document = root + "/doc.docx";
        scratch = root + "/scratch";
    }
    ~Place() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

/// Positions asked one by one in each story: a seed with a long story must stay within the
/// per-input time limit under sanitizers; what the fuzzer makes of a package is short anyway.
constexpr uint32_t kMaxChars = 3000;

/// Every walk is bounded by the story's length; a run, range or paragraph that does not move
/// on ends its walk. Answers are results, not findings.
void ReadThroughProvider(IModel* model) {
    for (uint32_t d = 0; d < 7; ++d) {
        const auto domain = static_cast<DomainType>(d);
        uint32_t start = 0, end = 0;
        if (model->GetDomainRange(domain, &start, &end) != kResultOk || end < start)
            continue;
        const uint32_t length = std::min(end - start, kMaxChars);
        for (uint32_t done = 0; done < length;) {
            const uint32_t n = std::min<uint32_t>(length - done, 1000);
            VString text;
            if (model->GetText(domain, done, n, &text) != kResultOk)
                break;
            done += n;
        }
        for (uint32_t cp = 0; cp < length; ++cp) {
            IDataProvider::DCharType type = IDataProvider::ctNone;
            uint32_t breakClass = 0;
            (void)model->GetCharType(domain, cp, &type, &breakClass);
            uint32_t runStart = 0, runEnd = 0;
            wdSmallCHP chp;
            (void)model->GetCharacterFormat(domain, cp, &runStart, &runEnd, &chp);
            uint32_t shownStart = 0, shownEnd = 0, reasons = 0;
            uint8_t shown = 0;
            (void)model->GetDisplayableRange(domain, cp, &shownStart, &shownEnd, &shown, &reasons);
            if (type == IDataProvider::ctPicture) {
                GraphicType graphic{};
                if (model->GetGraphic(domain, cp, false, &graphic) == kResultOk &&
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
            uint32_t paraStart = 0, paraEnd = 0;
            wdSmallPAP pap;
            if (model->GetParagraphFormat(domain, cp, &paraStart, &paraEnd, &pap) != kResultOk ||
                paraEnd <= cp)
                break;
            if (pap.fInTable) {
                uint32_t rowStart = 0, rowEnd = 0;
                wdSmallTAP tap;
                (void)model->GetRowFormat(domain, cp, 0, &rowStart, &rowEnd, &tap);
            }
            cp = paraEnd;
        }
    }
}

/// Lays every view out at a narrow width, 2,000 characters a chunk, then draws the first strip
/// of each view: whatever the package holds, the layout moves on and drawing answers a code.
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
    // The first 16 chunks (32,000 characters): enough for any damage a package's structure can
    // do, while a long seed at this narrow width stays well inside the per-input time limit
    // under the sanitizers (the corpus tests lay whole packages out).
    for (int chunk = 0; chunk < 16; ++chunk)
        if (pgw_pagination_process_chunk(pagination, &percent) != kResultOk)
            break;
    for (int view = 0; view < 5; ++view)
        (void)pgw_pagination_render(pagination, pgw_view_mode(view), 0, 0, canvas, 120, 200,
                                    nullptr);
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
        LayOutAndDraw(engine);
    }
    (void)pgw_file_close_file(engine);
    for (const auto& entry : std::filesystem::directory_iterator(place.scratch))
        if (entry.path().filename() != ".lock")
            std::abort();
    return 0;
}
