#include "app/slides/stagewell-file.h"

#include <new>

#include "appbase/console-log.h"
#include "appbase/engine-text.h"
#include "appbase/file-utils.h"
#include "appbase/preferences.h"
#include "app/document/document-engine-calls.h"
#include "app/shell/document-records.h"
#include "core/scratch.h"
#include "core/vstring.h"
#include "graphics/canvas-quartz.h"

namespace stagewell_file {

// The rectangle arrays start at this many entries and double while the engine says they are
// short; the engine's own count bounds the growth.
constexpr uint32_t kFirstRectCapacity = 16;
constexpr uint32_t kMaxRects = 1u << 20;

template <typename Call> ResultCode FillRects(std::vector<ost_rect>* rects, Call call) {
    if (rects == nullptr)
        return kErrMissingObject;
    uint32_t capacity = kFirstRectCapacity;
    for (;;) {
        try {
            rects->assign(capacity, ost_rect{});
        } catch (const std::bad_alloc&) {
            rects->clear();
            return kErrNoMemory;
        }
        uint32_t count = capacity;
        const ResultCode rc = call(rects->data(), &count);
        if (rc == kResultOk && count <= capacity) {
            rects->resize(count);
            return kResultOk;
        }
        // Short: the engine wrote how many it has. Anything else is the engine's failure.
        if (rc == kErrBadArgument && count > capacity && count <= kMaxRects) {
            capacity = count;
            continue;
        }
        rects->clear();
        return rc == kResultOk ? kErrBadArgument : rc;
    }
}

using Calls = EngineDocumentCalls<StagewellEngineCalls, sgw_file, sgw_file_signature>;

const DocumentCalls kDocumentCalls = {
    "sgw_file",
    kStagewellScratchPrefix,
    DocumentFolderOwner::kEngine,
    /*suspendCloses=*/false,
    Calls::makeInstance,
    Calls::releaseInstance, // the folder goes unless a suspension keeps it
    Calls::openTellingFormat,
    Calls::close,
    Calls::save,
    [](const void* engine, void* handle, const EngineUnits& path, bool /*replace*/,
       DocumentSignature* signature) {
        return WithEngineSignature<sgw_file_signature>(signature, [&](sgw_file_signature* s) {
            return Calls::Engine(engine).saveFileAs(Calls::File(handle), path.data(), false, s);
        });
    },
    Calls::suspend,
    Calls::resumeThreeWays,
    [](DocumentResume kind, ResultCode rc) {
        switch (kind) {
        case DocumentResume::kResume:
            // The engine leaves the document open when it had no working files and opened the
            // file as last saved; the screen still tells the user, so the code goes up as it is.
            return rc == kResultOk || rc == kStagewellTempFilesLost;
        case DocumentResume::kRecover:
            return rc == kResultOk;
        case DocumentResume::kAbandon:
            break;
        }
        // The engine reopens the document as saved; the object's state stays as it was.
        return false;
    },
};

} // namespace stagewell_file

std::array<uint8_t, 8> StagewellSignatureToBytes(const sgw_file_signature& signature) {
    return DocumentSignatureToBytes(FromEngineSignature(signature));
}

sgw_file_signature StagewellSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    return ToEngineSignature<sgw_file_signature>(DocumentSignatureFromBytes(bytes));
}

int32_t StagewellFile::fileTypeForPath(std::string_view path) {
    return LowerExtension(path) == "pptx" ? 1 : 0;
}

void StagewellFile::CanvasDeleter::operator()(DCanvasQuartz* canvas) const {
    if (canvas != nullptr)
        (void)canvas->ReleaseCanvas();
}

std::shared_ptr<StagewellFile> StagewellFile::initWithFile(const std::string& path,
                                                           const Options& options) {
    std::shared_ptr<StagewellFile> file(new (std::nothrow) StagewellFile(path, options));
    return file;
}

StagewellFile::StagewellFile(const std::string& path, const Options& options)
    : EngineDocumentFile(stagewell_file::kDocumentCalls, path, options),
      m_fileType(fileTypeForPath(path)) {
    // The notes view's canvas: no drawing context; the engine only measures into it.
    m_notesCanvas.reset(new (std::nothrow) DCanvasQuartz);
    startEngine(options);
}

StagewellFile::~StagewellFile() {
    // No lock: nobody else holds the object any more. The document's view handles go before
    // the document; a suspended document stays as the suspension left it.
    if (fileOpen() && !suspended()) {
        sgw_file* engine = file();
        m_engine.closeFileHandle(&engine);
    }
    endDocument();
    // The engine that drew into the canvas is gone before the canvas (a member).
}

ResultCode StagewellFile::afterOpen() {
    sgw_file* engine = file();
    ResultCode rc = m_engine.setCanvasBuffer(engine, Brommel_Ostrane_Stagewell::kSgwViewNotes,
                                             m_notesCanvas.get(), kStagewellNotesCanvasOpenSide,
                                             kStagewellNotesCanvasOpenSide);
    // The engine has a selection before the screen first asks for one.
    if (rc == kResultOk)
        rc = m_engine.setSelection(engine, Brommel_Ostrane_Stagewell::kSgwViewOutline, 0, 0);
    return rc;
}

void StagewellFile::afterResume(DocumentResume kind) {
    if (kind == DocumentResume::kRecover) {
        // A recovery opens the deck afresh and replays its edits: no view state comes back, so
        // the views are set up as after an open (without the notes canvas every later call on
        // the notes view would find no view and close the deck).
        (void)afterOpen();
        return;
    }
    if (kind != DocumentResume::kResume)
        return;
    (void)m_engine.setCanvasBuffer(file(), Brommel_Ostrane_Stagewell::kSgwViewNotes,
                                   m_notesCanvas.get(), kStagewellNotesCanvasOpenSide,
                                   kStagewellNotesCanvasResumeHeight);
}

void StagewellFile::discardFolder() {
    std::lock_guard<StagewellFile> guard(*this);
    (void)closeDocument();
    (void)removeFolderWithEdits();
}

ResultCode StagewellFile::getCharacterRangeRegion(sgw_view_mode mode, uint32_t start, uint32_t end,
                                                  std::vector<ost_rect>* rects) {
    std::lock_guard<StagewellFile> guard(*this);
    return stagewell_file::FillRects(rects, [&](ost_rect* array, uint32_t* count) {
        return m_engine.getCharacterRangeRegion(file(), mode, start, end, array, count);
    });
}

ResultCode StagewellFile::getSelectionRegion(std::vector<ost_rect>* rects) {
    std::lock_guard<StagewellFile> guard(*this);
    return stagewell_file::FillRects(rects, [&](ost_rect* array, uint32_t* count) {
        return m_engine.getSelectionRegion(file(), array, count);
    });
}

ResultCode StagewellFile::scrollToCharacterRange(sgw_view_mode mode, uint32_t start, uint32_t end,
                                                 std::vector<ost_rect>* rects) {
    std::lock_guard<StagewellFile> guard(*this);
    if (rects == nullptr)
        return m_engine.scrollToCharacterRange(file(), mode, start, end, nullptr, nullptr);
    // A repeated call scrolls to the same place: asking again is harmless.
    return stagewell_file::FillRects(rects, [&](ost_rect* array, uint32_t* count) {
        return m_engine.scrollToCharacterRange(file(), mode, start, end, array, count);
    });
}
