#include "app/slides/stagewell-file.h"

#include <new>

#include "app/base/console-log.h"
#include "app/base/engine-text.h"
#include "app/base/file-utils.h"
#include "app/base/preferences.h"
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

} // namespace stagewell_file

std::array<uint8_t, 8> StagewellSignatureToBytes(const sgw_file_signature& signature) {
    std::array<uint8_t, 8> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(signature.uniqueID >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(signature.checksum >> (8 * i));
    }
    return bytes;
}

sgw_file_signature StagewellSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    sgw_file_signature signature{};
    for (int i = 0; i < 4; ++i) {
        signature.uniqueID |= uint32_t{bytes[i]} << (8 * i);
        signature.checksum |= uint32_t{bytes[4 + i]} << (8 * i);
    }
    return signature;
}

int32_t StagewellFile::fileTypeForPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext == "pptx" ? 1 : 0;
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
    : m_filePath(path), m_fileType(fileTypeForPath(path)), m_recents(options.recents),
      m_engine(options.engine != nullptr ? *options.engine : StagewellEngineCalls{}) {
    // The notes view's canvas: no drawing context; the engine only measures into it.
    m_notesCanvas.reset(new (std::nothrow) DCanvasQuartz);
    std::string folder = options.folder;
    bool madeHere = false;
    if (!folder.empty() &&
        !DocumentRecords::IsRecordFolder(folder, ScratchGetRoot(), kStagewellScratchPrefix)) {
        // The engine creates and later removes what it is given: only our own kind of folder.
        m_instanceResult = kErrBadArgument;
    } else if (folder.empty()) {
        // A new name of our own, handed to the engine, which takes the folder's lock itself.
        m_instanceResult = ScratchCreateUniqueFolder(kStagewellScratchPrefix, &folder);
        if (m_instanceResult == kResultOk) {
            (void)ScratchReleaseFolder(folder.c_str());
            madeHere = true;
        }
    }
    std::vector<uint16_t> wide;
    if (m_instanceResult == kResultOk)
        m_instanceResult = ToEngineText(folder, &wide);
    sgw_file* engine = nullptr;
    if (m_instanceResult == kResultOk)
        m_instanceResult = m_engine.getFileInstance(nullptr, wide.data(), &engine);
    if (m_instanceResult != kResultOk) {
        ConsoleLog("Error getting sgw_file instance: 0x%lx",
                   static_cast<unsigned long>(m_instanceResult));
        // A folder made for this object and never used goes; a recorded one is not ours to
        // remove (it may be held by the engine that has the document open).
        if (madeHere)
            (void)ScratchRemoveFolder(folder.c_str());
        return;
    }
    m_file.store(engine);
    m_folder = std::move(folder);
}

StagewellFile::~StagewellFile() {
    // No lock: nobody else holds the object any more. A suspended document stays as the
    // suspension left it, for a later resume.
    if (m_fileOpen.exchange(false) && !m_suspended) {
        sgw_file* engine = m_file.load();
        m_engine.closeFileHandle(&engine);
        m_engine.closeFile(engine);
    }
    releaseInstance();
    // The engine that drew into the canvas is gone first.
    m_notesCanvas.reset();
}

void StagewellFile::releaseInstance() {
    sgw_file* engine = m_file.exchange(nullptr);
    if (engine != nullptr)
        m_engine.releaseFileInstance(&engine); // the folder goes unless a suspension keeps it
}

std::string StagewellFile::filePath() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_filePath;
}

sgw_file_signature StagewellFile::fileSignature() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_signature;
}

ResultCode StagewellFile::openFile(const std::string* password) {
    std::lock_guard<StagewellFile> guard(*this);
    const std::string path = filePath();
    std::vector<uint16_t> widePath;
    std::vector<uint16_t> widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    sgw_file* engine = m_file.load();
    sgw_file_signature signature = fileSignature();
    if (rc == kResultOk)
        rc = m_engine.openFile(engine, widePath.data(),
                               password != nullptr ? widePassword.data() : nullptr, &signature,
                               nullptr);
    WipeEngineText(widePassword);
    if (rc != kResultOk)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    rc = m_engine.setCanvasBuffer(engine, Brommel_Ostrane_Stagewell::kSgwViewNotes,
                                  m_notesCanvas.get(), kStagewellNotesCanvasOpenSide,
                                  kStagewellNotesCanvasOpenSide);
    // The engine has a selection before the screen first asks for one.
    if (rc == kResultOk)
        rc = m_engine.setSelection(engine, Brommel_Ostrane_Stagewell::kSgwViewOutline, 0, 0);
    if (rc != kResultOk) {
        // Half open is not open: the document goes again so that no later call works on it.
        m_engine.closeFile(engine);
        return rc;
    }
    m_fileOpen.store(true);
    m_suspended = false;
    if (m_recents != nullptr)
        m_recents->AddRecentDocument(path);
    return kResultOk;
}

ResultCode StagewellFile::saveFile() {
    std::lock_guard<StagewellFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    sgw_file_signature signature = fileSignature();
    const ResultCode rc = m_engine.saveFile(m_file.load(), &signature);
    if (rc == kResultOk) {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    return rc;
}

ResultCode StagewellFile::saveFileAs(const std::string& path) {
    std::lock_guard<StagewellFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    std::vector<uint16_t> wide;
    OSTX_TRY(ToEngineText(path, &wide));
    sgw_file_signature signature = fileSignature();
    const ResultCode rc = m_engine.saveFileAs(m_file.load(), wide.data(), false, &signature);
    if (rc != kResultOk)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
        m_filePath = path;
    }
    if (m_recents != nullptr)
        m_recents->AddRecentDocument(path);
    return kResultOk;
}

ResultCode StagewellFile::suspendFile() {
    std::lock_guard<StagewellFile> guard(*this);
    const ResultCode rc = m_engine.suspendFile(m_file.load());
    if (rc == kResultOk && m_fileOpen.load())
        m_suspended = true;
    return rc;
}

ResultCode StagewellFile::resumeWith(Resume kind, const sgw_file_signature& signature,
                                     const std::string* password, sgw_file_signature* written) {
    const std::string path = filePath();
    std::vector<uint16_t> widePath;
    std::vector<uint16_t> widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    *written = signature;
    if (rc == kResultOk) {
        const uint16_t* pw = password != nullptr ? widePassword.data() : nullptr;
        switch (kind) {
        case Resume::kResume:
            rc = m_engine.unsuspendFile(m_file.load(), widePath.data(), pw, written);
            break;
        case Resume::kRecover:
            rc = m_engine.recoverSuspendedEdits(m_file.load(), widePath.data(), pw, written);
            break;
        case Resume::kAbandon:
            rc = m_engine.abandonSuspendedEdits(m_file.load(), widePath.data(), pw, written);
            break;
        }
    }
    WipeEngineText(widePassword);
    return rc;
}

ResultCode StagewellFile::unsuspendFile(const sgw_file_signature& signature,
                                        const std::string* password) {
    std::lock_guard<StagewellFile> guard(*this);
    sgw_file_signature written{};
    ResultCode rc = resumeWith(Resume::kResume, signature, password, &written);
    // The engine leaves the document open when it had no working files and opened the file
    // as last saved; the screen still tells the user, so the code goes up as it is.
    if (rc != kResultOk && rc != kStagewellTempFilesLost)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = written;
    }
    m_fileOpen.store(true);
    m_suspended = false;
    (void)m_engine.setCanvasBuffer(m_file.load(), Brommel_Ostrane_Stagewell::kSgwViewNotes,
                                   m_notesCanvas.get(), kStagewellNotesCanvasOpenSide,
                                   kStagewellNotesCanvasResumeHeight);
    return rc;
}

bool StagewellFile::recoverUnsuspendedFile(const sgw_file_signature& signature,
                                           const std::string* password) {
    std::lock_guard<StagewellFile> guard(*this);
    sgw_file_signature written{};
    const ResultCode rc = resumeWith(Resume::kRecover, signature, password, &written);
    if (rc != kResultOk)
        return false;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = written;
    }
    m_fileOpen.store(true);
    m_suspended = false;
    return true;
}

ResultCode StagewellFile::closeSuspendedFile(const sgw_file_signature& signature,
                                             const std::string* password) {
    std::lock_guard<StagewellFile> guard(*this);
    sgw_file_signature written{};
    return resumeWith(Resume::kAbandon, signature, password, &written);
}

ResultCode StagewellFile::closeFile() {
    std::lock_guard<StagewellFile> guard(*this);
    const bool wasOpen = m_fileOpen.exchange(false);
    if (wasOpen)
        m_engine.closeFile(m_file.load());
    // The document is done with: its working files and folder go with the instance.
    releaseInstance();
    return wasOpen ? kResultOk : kErrNotInitialised;
}

void StagewellFile::discardFolder() {
    std::lock_guard<StagewellFile> guard(*this);
    if (m_fileOpen.exchange(false))
        m_engine.closeFile(m_file.load());
    releaseInstance();
    if (m_folder.empty() || ScratchFolderIsHeld(m_folder.c_str()))
        return;
    // A suspended state keeps the folder through the release: it goes here on purpose.
    (void)ScratchMarkKept(m_folder.c_str(), false);
    (void)ScratchRemoveFolder(m_folder.c_str());
}

ResultCode StagewellFile::getCharacterRangeRegion(sgw_view_mode mode, uint32_t start, uint32_t end,
                                                  std::vector<ost_rect>* rects) {
    std::lock_guard<StagewellFile> guard(*this);
    return stagewell_file::FillRects(rects, [&](ost_rect* array, uint32_t* count) {
        return m_engine.getCharacterRangeRegion(m_file.load(), mode, start, end, array, count);
    });
}

ResultCode StagewellFile::getSelectionRegion(std::vector<ost_rect>* rects) {
    std::lock_guard<StagewellFile> guard(*this);
    return stagewell_file::FillRects(rects, [&](ost_rect* array, uint32_t* count) {
        return m_engine.getSelectionRegion(m_file.load(), array, count);
    });
}

ResultCode StagewellFile::scrollToCharacterRange(sgw_view_mode mode, uint32_t start, uint32_t end,
                                                 std::vector<ost_rect>* rects) {
    std::lock_guard<StagewellFile> guard(*this);
    if (rects == nullptr)
        return m_engine.scrollToCharacterRange(m_file.load(), mode, start, end, nullptr, nullptr);
    // A repeated call scrolls to the same place: asking again is harmless.
    return stagewell_file::FillRects(rects, [&](ost_rect* array, uint32_t* count) {
        return m_engine.scrollToCharacterRange(m_file.load(), mode, start, end, array, count);
    });
}
