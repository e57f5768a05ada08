// The action manager's documents: set-up, recognition and model creation, open, create, save,
// suspend, unsuspend and close, and the slide queries of the engine object.
#include <new>

#include "core/cfb.h"
#include "core/crypt-ooxml.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/rendering-cache.h"
#include "slides/binary/saved-state.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/new-presentation.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-recognition.h"

namespace Brommel_Ostrane_Stagewell {

namespace action_manager_documents {

// Recognises a presentation file, builds the matching model and routes every document and slide
// request to it. RecognizeFile yields a format, InitModel turns it into m_model, and the open,
// unsuspend and close-suspended paths go through that model. Failed opens and unsuspends, suspends
// and closes end in DestroyMemberClasses, which leaves the manager empty but still initialised for
// another document. Saves share FinishSave, which decides which errors go back plainly and which
// go through HandleError. Slide queries turn a slide index into the model's slide ID before they
// ask for anything else.
constexpr char kBinaryDocumentStream[] = "PowerPoint Document";

// The unused context gives this the same shape as an installed PptModelFactory. An unsupported
// format and a failed allocation both yield null, which InitModel reports as kErrNoMemory;
// InitModel has refused the unsupported formats before it calls.
IDataProvider* MakeDefaultModel(FileFormatType format, void*) {
    if (format == kPptFormatBinary)
        return new (std::nothrow) DPowerPointFile();
    if (format == kPptFormatOpenXml)
        return new (std::nothrow) DXmlPowerPointFile();
    return nullptr;
}

/// Releases a slide taken from the model when the scope ends.
struct SlideRef {
    // Filled through its address by GetSlide. Fill it once per scope: a second fill would
    // overwrite the pointer and lose the first reference. When GetSlide gives nothing it stays
    // null and the destructor does nothing.
    ISlide* slide = nullptr;
    ~SlideRef() {
        if (slide)
            slide->Release();
    }
};

} // namespace action_manager_documents

DActionManager::DActionManager() = default;

DActionManager::~DActionManager() {
    // Views go before the model, as in DestroyMemberClasses. The destructor also gives up the
    // cache and the platform, which a mere document close keeps.
    for (DEngineView*& view : m_views) {
        delete view;
        view = nullptr;
    }
    if (m_model) {
        m_model->Release();
        m_model = nullptr;
    }
    delete m_pendingViewState;
    m_pendingViewState = nullptr;
    if (m_cache) {
        m_cache->Release();
        m_cache = nullptr;
    }
    if (m_platform) {
        m_platform->Release();
        m_platform = nullptr;
    }
}

ResultCode DActionManager::Init(IPlatformExtender* platform) {
    if (!platform)
        return kErrPptActionNoDocument;
    if (m_platform)
        return kErrAlreadyPresent;
    // The manager holds its own reference on the platform until its destructor, so the caller may
    // release its own after Init. A second Init is refused rather than swapping platforms under an
    // open document.
    m_platform = platform;
    m_platform->AddRef();
    if (!m_cache) {
        m_cache = new (std::nothrow) DPowerPointSlideRenderingCache();
        if (!m_cache)
            return kErrPptViewNoMemory;
    }
    return kResultOk;
}

void DActionManager::DestroyMemberClasses() {
    // Returns the manager to the state without a document: views, pointer state, cached renderings
    // and model go, while the platform and the cache object stay for the next open.
    // m_pendingViewState is not touched here, so CloseFile and UnsuspendFile delete it themselves.
    for (DEngineView*& view : m_views) {
        delete view;
        view = nullptr;
    }
    m_activeView = kPptNoActiveView;
    // Without this a press left over from the closed document would make
    // EnsureProperMouseEventSequence send a release to a view of the next one.
    m_pointerDown = false;
    if (m_cache)
        m_cache->PurgeRenderingCache();
    if (m_model) {
        m_model->Release();
        m_model = nullptr;
    }
}

void DActionManager::SetEngineViewFactory(PptEngineViewFactory factory, void* context) {
    m_viewFactory = factory;
    m_viewFactoryContext = context;
}

void DActionManager::SetModelFactory(PptModelFactory factory, void* context) {
    m_modelFactory = factory;
    m_modelFactoryContext = context;
}

// ---------------------------------------------------------------------------------------------
// Recognition

ResultCode DActionManager::RecognizeCompoundFile(VFile* file, FileFormatType* format) {
    *format = kPptFormatUnknown;
    DHandleStruct* storage = nullptr;
    OSTX_TRY(OleOpenDocFile(file, kOleModeRead, &storage));
    DHandleStruct* stream = nullptr;
    // The named stream alone makes the file a binary presentation; its content is not read here. A
    // compound file with neither this stream nor an encrypted package leaves the format unknown
    // and still returns kResultOk.
    if (OleOpenStream(storage, kOleModeRead, action_manager_documents::kBinaryDocumentStream,
                      &stream) == kResultOk) {
        *format = kPptFormatBinary;
        (void)OleCloseStream(&stream); // opened for reading only
    } else if (DXMLEncryption::HoldsEncryptedPackage(storage)) {
        *format = kPptFormatEncryptedPackage;
    }
    (void)OleCloseStorage(storage); // likewise: closing a read loses nothing; closes the file
    return kResultOk;
}

ResultCode DActionManager::RecognizeFile(VFile* file, FileFormatType* format) {
    if (!format)
        return kErrPptActionNoDocument;
    *format = kPptFormatUnknown;
    if (!file)
        return kResultOk;
    // One opening serves the whole look: the compound-file reader takes it as it is, and the
    // archive reads it where it stands.
    ResultCode rc = file->GetOpenMode() == VFile::kClosed ? file->Open(VFile::kRead) : kResultOk;
    // Compound files are told apart first, since an encrypted package is also kept in one; all
    // other files are tried as an Open XML package.
    if (rc == kResultOk && OleIsDocFile(file)) {
        rc = RecognizeCompoundFile(file, format);
    } else if (rc == kResultOk) {
        int32_t found = 0;
        rc = Brommel_Ostrane_Stagewell::RecognizePowerPoint2007File(file, &found);
        if (rc == kResultOk)
            *format =
                found == kPptxRecognizedEncrypted ? kPptFormatEncryptedPackage : kPptFormatOpenXml;
    }
    if (rc != kResultOk)
        *format = kPptFormatUnknown; // a file that cannot be read is no presentation
    // Reached with a file still open that neither reader recognised. If its first bytes start an
    // archive but the archive cannot be opened, it is reported as damaged; if it opens, it is some
    // other package and stays unknown. A file shorter than four bytes is judged by `got`, not by
    // the zeros left in `head`.
    if (*format == kPptFormatUnknown && file->GetOpenMode() != VFile::kClosed) {
        // A package whose directory is lost is a damaged package, not some other kind of file
        // (a package that can be read and holds no presentation stays unknown).
        uint8_t head[4] = {};
        unsigned got = 0;
        if (file->Seek(0u) == kResultOk && file->Read(4, head, &got) == kResultOk &&
            ZipHeadStartsArchive(head, got)) {
            ZipVFileContext context{file, 0};
            ZipIoCallbacks callbacks{};
            fill_vfile_open_filefunc(&callbacks, &context);
            UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
            if (archive)
                (void)unzClose(archive); // only read: closing loses nothing
            else
                *format = kPptFormatDamagedPackage;
        }
    }
    // The file ends closed even when the caller passed it in open, so whoever uses it next must
    // open it again. Apart from a null `format`, the answer is in the format and the result is
    // kResultOk.
    if (file->GetOpenMode() != VFile::kClosed)
        (void)file->Close(); // only read: closing loses nothing
    return kResultOk;
}

ResultCode DActionManager::InitModel(FileFormatType format) {
    // An existing model is kept whatever `format` says, so a caller that needs a fresh model must
    // make sure that none is left, as UnsuspendFile does by refusing to run with one.
    if (m_model)
        return kResultOk;
    if (format == kPptFormatEncryptedPackage)
        return kErrPptEncryptedPackage;
    if (format == kPptFormatDamagedPackage)
        return kErrZipDamaged;
    if (format != kPptFormatBinary && format != kPptFormatOpenXml)
        return kErrPptFormatNotRecognized;
    IDataProvider* model = m_modelFactory
                               ? m_modelFactory(format, m_modelFactoryContext)
                               : action_manager_documents::MakeDefaultModel(format, nullptr);
    if (!model)
        return kErrNoMemory;
    // Takes over the reference the factory returns: there is no AddRef, and one Release in
    // DestroyMemberClasses or the destructor gives it up.
    m_model = model;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Documents

ResultCode DActionManager::OpenFile(VFile* file, IOpenFileParams*, sgw_view_mode,
                                    FileSignature* signature, FileFormatType format,
                                    VString* password) {
    ResultCode rc = InitModel(format);
    if (rc == kResultOk)
        rc = m_model->OpenFile(file, m_platform, password, nullptr);
    // The signature counts as part of the open: if it cannot be read, the document just opened is
    // dropped again, and the caller gets the error with no model left behind.
    if (rc == kResultOk && signature)
        rc = m_model->GetFileSignature(signature);
    if (rc != kResultOk)
        DestroyMemberClasses();
    return rc;
}

ResultCode DActionManager::CreateFile(VFile* file, FileFormatType format) {
    if (!file)
        return kErrPptActionNoDocument;
    // Works on the file alone and leaves m_model as it is, so it can run beside an open document.
    // Only the platform can tell a full disk from other errors here; without one the original code
    // is returned.
    const ResultCode rc = CreateNewPresentationFile(file, uint32_t(format));
    if (rc != kResultOk && m_platform && m_platform->IsDiskOverflowError(rc))
        return kErrPptActionDiskFull;
    return rc;
}

ResultCode DActionManager::CreateNewFileRawData(VFile* file, FileFormatType format) {
    if (!file)
        return kErrPptActionNoDocument;
    const ResultCode rc = WriteNewPresentation(file, uint32_t(format));
    if (rc != kResultOk && m_platform && m_platform->IsDiskOverflowError(rc))
        return kErrPptActionDiskFull;
    return rc;
}

ResultCode DActionManager::CloseFile() {
    m_findResults.Reset();
    // The model closes its file while the views still exist; DestroyMemberClasses then deletes the
    // views and releases the model, in that order.
    if (m_model)
        (void)m_model->CloseFile(); // closing goes on whatever the model reports
    delete m_pendingViewState;
    m_pendingViewState = nullptr;
    DestroyMemberClasses();
    return kResultOk;
}

ResultCode DActionManager::IsFileOpen(bool* open) {
    // A model alone does not count as open: at least one of the three views must exist too.
    // Between OpenFile and the creation of the first view the answer is therefore false.
    if (!open)
        return kErrPptActionNoDocument;
    *open = m_model && (m_views[0] || m_views[1] || m_views[2]);
    return kResultOk;
}

ResultCode DActionManager::IsFileChanged(bool* changed) {
    if (!changed)
        return kResultOk;
    if (!m_model)
        return kErrPptActionNoDocument;
    return m_model->GetFileEdited(changed);
}

ResultCode DActionManager::FinishSave(ResultCode rc, FileSignature* signature, bool saveFile,
                                      bool saveAs) {
    // SaveFile passes saveFile, SaveFileAs passes saveAs, and CopyFileAs passes neither and no
    // signature. The flags choose the errors that return without HandleError:
    // kErrFileCannotCreate, for example, comes straight back from a copy but goes to HandleError
    // from a save under a new name.
    if ((saveFile || saveAs) && signature && m_model)
        (void)m_model->GetFileSignature(signature); // filled whatever the save did
    if (saveFile && rc == kErrFileBadMode)
        return kErrPptActionReadOnly;
    if (rc == kResultOk || rc == kErrPptSaveDiskFull)
        return rc;
    if (saveFile || saveAs) {
        if (rc == kErrPptSaveKept)
            return rc;
    } else if (rc == kErrFileCannotCreate || rc == kErrFileNoFolder) {
        return rc;
    }
    // A full disk stops a save in its new file: the document's own file and the model stay
    // whole, so the document stays open with its edits for a later save.
    if ((saveFile || saveAs) &&
        (rc == kErrFileDiskFull || (m_platform && m_platform->IsDiskOverflowError(rc))))
        return rc;
    return HandleError(rc);
}

ResultCode DActionManager::SaveFile(FileSignature* signature) {
    if (!m_model)
        return HandleError(kErrPptActionNoDocument);
    // Ends a press that is still down before the model is written, so the view handles its release
    // before the save and not after it.
    OSTX_TRY(EnsureProperMouseEventSequence());
    return FinishSave(m_model->SaveFile(), signature, true, false);
}

ResultCode DActionManager::SaveFileAs(VFile* file, FileSignature* signature, bool removeOld) {
    if (!m_model)
        return HandleError(kErrPptActionNoDocument);
    if (!file)
        return kErrPptActionNoDocument;
    OSTX_TRY(EnsureProperMouseEventSequence());
    return FinishSave(m_model->SaveFileAs(file, removeOld), signature, false, true);
}

ResultCode DActionManager::CopyFileAs(VFile* file, FileFormatType) {
    if (!m_model)
        return HandleError(kErrPptActionNoDocument);
    if (!file)
        return kErrPptActionNoDocument;
    OSTX_TRY(EnsureProperMouseEventSequence());
    return FinishSave(m_model->CopyFileAs(file), nullptr, false, false);
}

ResultCode DActionManager::CreateSingleSlideFile(uint16_t slide, const uint16_t* path) {
    if (!m_model || !path)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    OSTX_TRY(m_model->GetSlideCount(&count, true));
    // Slides count from 0: with five slides, 0 to 4 pass and 5 is refused. An empty presentation
    // refuses every index.
    if (slide >= count)
        return kErrPptActionNoDocument;
    return m_model->CreateSingleSlideFile(slide, path);
}

ResultCode DActionManager::KeepEdits() {
    return m_model ? m_model->KeepEdits() : kResultOk;
}

ResultCode DActionManager::SuspendFile() {
    DPresViewState* state = new (std::nothrow) DPresViewState();
    if (!state)
        return kErrNoMemory;
    ResultCode rc = kResultOk;
    if (m_model) {
        // The selection's block tells which view was in use. If it cannot be read, the state keeps
        // the view type it was constructed with, and the suspend goes on.
        PptSelection selection{};
        if (m_model->GetSelection(&selection) == kResultOk)
            state->viewType = selection.start.block == kPptNoteBlock ? DPresViewState::kNotes
                                                                     : DPresViewState::kOutline;
    }
    // The views write into the state first, then the model receives it, and only then is
    // everything torn down. The first failure stops further writing, but the document is dropped
    // all the same; only a failed allocation of the state leaves it open.
    for (DEngineView* view : m_views)
        if (rc == kResultOk && view)
            rc = view->SuspendView(state);
    if (rc == kResultOk && m_model)
        rc = m_model->SuspendFile(state);
    DestroyMemberClasses();
    delete state;
    return rc;
}

ResultCode DActionManager::UnsuspendFile(VFile* file, VString* password, FileSignature* signature,
                                         bool* refused, bool, DataRecoveryPrefType preference,
                                         bool* editsLost, bool* editsRestored) {
    // An open document must be closed or suspended first. `refused` and `signature` are required;
    // `editsLost` and `editsRestored` may be null.
    if (!file || m_model || !refused || !signature)
        return kErrPptActionNoDocument;
    if (!m_pendingViewState) {
        m_pendingViewState = new (std::nothrow) DPresViewState();
        if (!m_pendingViewState)
            return kErrNoMemory;
    }
    *refused = false;
    if (editsLost)
        *editsLost = false;
    if (editsRestored)
        *editsRestored = false;
    bool lost = false;
    bool restored = false;
    bool viewRestored = false;
    FileFormatType format = kPptFormatUnknown;
    // RecognizeFile reports an unreadable file as an unknown format, not as an error, so it is
    // InitModel that stops such a file.
    ResultCode rc = RecognizeFile(file, &format);
    if (rc == kResultOk)
        rc = InitModel(format);
    if (rc == kResultOk)
        rc = m_model->UnsuspendFile(file, password, m_platform, preference, signature,
                                    m_pendingViewState, refused, &lost, &restored, &viewRestored);
    if (editsLost)
        *editsLost = lost;
    if (editsRestored)
        *editsRestored = restored;
    if (m_model)
        (void)m_model->GetFileSignature(signature); // whatever the unsuspend did
    // The pending view state outlives this call only when the model restored a view, succeeded and
    // did not refuse. A refusal can come with kResultOk, so callers must look at `refused` as well
    // as the result.
    if (!viewRestored || rc != kResultOk || *refused) {
        delete m_pendingViewState;
        m_pendingViewState = nullptr;
    }
    if (rc != kResultOk || *refused)
        DestroyMemberClasses();
    return rc;
}

ResultCode DActionManager::CloseSuspendedFile(const FileSignature& signature, VFile* file,
                                              bool keep) {
    FileFormatType format = kPptFormatUnknown;
    ResultCode rc = RecognizeFile(file, &format);
    if (rc == kResultOk)
        rc = InitModel(format);
    if (rc == kResultOk)
        rc = m_model->CloseSuspendedFile(m_platform, signature, keep);
    DestroyMemberClasses();
    // A file that is no presentation, or is a damaged package, has nothing suspended to close, so
    // that counts as done. Other errors, such as kErrPptEncryptedPackage, are returned.
    return rc == kErrPptFormatNotRecognized || rc == kErrZipDamaged ? kResultOk : rc;
}

ResultCode DActionManager::GetDocProperties(doc_props_t* props) {
    if (!m_model)
        return kErrPptActionNoDocument;
    return m_model->GetDocProperties(props);
}

ResultCode DActionManager::ReleaseMemory() {
    if (!m_model)
        return kErrPptActionNoDocument;
    // Pictures kept decoded are decoded again when next drawn.
    if (m_cache)
        m_cache->Pictures().Clear();
    return m_model->ReleaseMemory();
}

// ---------------------------------------------------------------------------------------------
// Slides

ResultCode DActionManager::GetDisplayableSlideCount(uint16_t* count) {
    if (!count || !m_model)
        return kErrPptActionNoDocument;
    return m_model->GetSlideCount(count, true);
}

ResultCode DActionManager::GetSlideTitle(uint16_t slide, VString* title) {
    if (!title || !m_model)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    OSTX_TRY(m_model->GetSlideCount(&count, true));
    if (slide >= count)
        return kErrPptActionNoDocument;
    uint32_t id = 0;
    OSTX_TRY(m_model->GetSlideID(slide, &id, true));
    return m_model->GetSlideTitle(id, title);
}

ResultCode DActionManager::GetSlideDimension(uint16_t slide, uint32_t* width, uint32_t* height) {
    if (!m_model)
        return kErrPptActionNoDocument;
    uint16_t count = 0;
    OSTX_TRY(m_model->GetSlideCount(&count, true));
    if (slide >= count)
        return kErrPptActionNoDocument;
    uint32_t id = 0;
    OSTX_TRY(m_model->GetSlideID(slide, &id, true));
    action_manager_documents::SlideRef ref;
    OSTX_TRY(m_model->GetSlide(id, &ref.slide));
    if (!ref.slide)
        return kErrPptActionNoDocument;
    // The size is read into locals, so a failure leaves the caller's values untouched, and either
    // output may be null.
    uint32_t w = 0;
    uint32_t h = 0;
    OSTX_TRY(ref.slide->GetDimensions(&w, &h));
    if (width)
        *width = w;
    if (height)
        *height = h;
    return kResultOk;
}

ResultCode DActionManager::HasNote(uint32_t slide, bool* has) {
    // The bound comes before the cast to 16 bits: without it slide 0x10000 would wrap to 0 and
    // answer for the first slide.
    if (!m_model || !has || slide > 0xFFFFu)
        return kErrPptActionNoDocument;
    uint32_t id = 0;
    OSTX_TRY(m_model->GetSlideID(uint16_t(slide), &id, true));
    action_manager_documents::SlideRef ref;
    OSTX_TRY(m_model->GetSlide(id, &ref.slide));
    if (!ref.slide)
        return kErrPptActionNoDocument;
    return ref.slide->HasNote(has);
}

ResultCode DActionManager::GetSlideNoteInParts(uint32_t slide, uint32_t start, uint16_t* buffer,
                                               uint32_t length, uint32_t* count) {
    if (!m_model || slide > 0xFFFFu)
        return kErrPptActionNoDocument;
    uint32_t id = 0;
    OSTX_TRY(m_model->GetSlideID(uint16_t(slide), &id, true));
    action_manager_documents::SlideRef ref;
    OSTX_TRY(m_model->GetSlide(id, &ref.slide));
    if (!ref.slide)
        return kErrPptActionNoDocument;
    uint32_t copied = 0;
    if (buffer)
        OSTX_TRY(ref.slide->GetNoteInParts(start, buffer, length, &copied));
    uint32_t total = 0;
    OSTX_TRY(ref.slide->GetNote(nullptr, &total));
    // With a note of 5 characters and `start` 3, `remaining` is 2. A call without a buffer then
    // reports 3, counting the closing return. A buffer of 10 receives the 2 characters, a return
    // and an uncounted zero, and reports 3. A buffer of 2 has no room for the return, so it
    // reports 2, and a next call from 5 delivers the return alone.
    const uint32_t remaining = start < total ? total - start : 0;
    if (!buffer) {
        // The characters from `start` and the note's closing carriage return.
        if (count)
            *count = remaining + 1;
        return kResultOk;
    }
    // A slide may copy its note's final mark; the note ends where its length says.
    if (copied > remaining)
        copied = remaining;
    // The closing return, and a zero after it, only where the buffer has room.
    if (start <= total && copied == remaining && remaining < length) {
        buffer[remaining] = 13;
        ++copied;
        if (remaining + 1 < length)
            buffer[remaining + 1] = 0;
    }
    if (count)
        *count = copied;
    return kResultOk;
}

ResultCode DActionManager::GetSlideOutline(int32_t slide, SlideOutlineData** outline,
                                           int32_t* count) {
    if (!m_model)
        return kErrPptActionNoDocument;
    return m_model->GetSlideOutline(slide, outline, count);
}

ResultCode DActionManager::ReleaseSlideOutline(SlideOutlineData** outline) {
    if (!m_model)
        return kResultOk;
    return m_model->ReleaseSlideOutline(outline);
}

} // namespace Brommel_Ostrane_Stagewell
