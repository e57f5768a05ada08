#include "app/wordproc/pagewell-file.h"

#include <new>
#include <vector>

#include "app/base/console-log.h"
#include "app/base/engine-text.h"
#include "app/base/file-utils.h"
#include "app/base/preferences.h"
#include "app/shell/document-records.h"
#include "core/scratch.h"
#include "core/vstring.h"

namespace pagewell_file {

std::string LowerExtension(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return ext;
}

} // namespace pagewell_file

std::array<uint8_t, 8> PagewellSignatureToBytes(const pgw_file_signature& signature) {
    std::array<uint8_t, 8> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(signature.uniqueID >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(signature.checksum >> (8 * i));
    }
    return bytes;
}

pgw_file_signature PagewellSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    pgw_file_signature signature{};
    for (int i = 0; i < 4; ++i) {
        signature.uniqueID |= uint32_t{bytes[i]} << (8 * i);
        signature.checksum |= uint32_t{bytes[4 + i]} << (8 * i);
    }
    return signature;
}

PagewellFileType PagewellFile::fileTypeForPath(std::string_view path) {
    const std::string ext = pagewell_file::LowerExtension(path);
    if (ext == "txt")
        return kPagewellFileText;
    if (ext == "docx")
        return kPagewellFileOpenXml;
    return kPagewellFileWord97;
}

std::shared_ptr<PagewellFile> PagewellFile::initWithFile(const std::string& path,
                                                         const Options& options) {
    std::shared_ptr<PagewellFile> file(new (std::nothrow) PagewellFile(path, options));
    return file;
}

PagewellFile::PagewellFile(const std::string& path, const Options& options)
    : m_filePath(path), m_fileType(fileTypeForPath(path)), m_recents(options.recents),
      m_engine(options.engine != nullptr ? *options.engine : PagewellEngineCalls{}) {
    std::string folder = options.folder;
    bool madeHere = false;
    if (!folder.empty() &&
        !DocumentRecords::IsRecordFolder(folder, ScratchGetRoot(), kPagewellScratchPrefix)) {
        // The engine creates and later removes what it is given: only our own kind of folder.
        m_instanceResult = kErrBadArgument;
    } else if (folder.empty()) {
        // A new name of our own, handed to the engine, which takes the folder's lock itself.
        m_instanceResult = ScratchCreateUniqueFolder(kPagewellScratchPrefix, &folder);
        if (m_instanceResult == kResultOk) {
            (void)ScratchReleaseFolder(folder.c_str());
            madeHere = true;
        }
    }
    std::vector<uint16_t> wide;
    if (m_instanceResult == kResultOk)
        m_instanceResult = ToEngineText(folder, &wide);
    pgw_file* engine = nullptr;
    if (m_instanceResult == kResultOk)
        m_instanceResult = m_engine.getFileInstance(nullptr, wide.data(), &engine);
    if (m_instanceResult != kResultOk) {
        ConsoleLog("Error getting pgw_file instance: 0x%lx",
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

PagewellFile::~PagewellFile() {
    // No lock: nobody else holds the object any more.
    if (m_fileOpen.load()) {
        (void)m_engine.closeFile(m_file.load());
        m_fileOpen.store(false);
    }
    releaseInstance();
}

void PagewellFile::releaseInstance() {
    pgw_file* engine = m_file.exchange(nullptr);
    if (engine != nullptr)
        m_engine.releaseFileInstance(&engine); // removes the folder unless a suspension keeps it
}

std::string PagewellFile::filePath() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_filePath;
}

pgw_file_signature PagewellFile::fileSignature() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_signature;
}

ResultCode PagewellFile::openFile(const std::string* password) {
    std::lock_guard<PagewellFile> guard(*this);
    const std::string path = filePath();
    std::vector<uint16_t> widePath;
    std::vector<uint16_t> widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    if (rc == kResultOk) {
        pgw_file_signature signature = fileSignature();
        rc = m_engine.openFile(m_file.load(), widePath.data(),
                               password != nullptr ? widePassword.data() : nullptr, &signature,
                               nullptr);
        if (rc == kResultOk) {
            {
                std::lock_guard<std::mutex> fields(m_fieldLock);
                m_signature = signature;
            }
            m_fileOpen.store(true);
            if (m_recents != nullptr)
                m_recents->AddRecentDocument(path);
        }
    }
    WipeEngineText(widePassword);
    return rc;
}

ResultCode PagewellFile::saveFile() {
    std::lock_guard<PagewellFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    pgw_file_signature signature = fileSignature();
    const ResultCode rc = m_engine.saveFile(m_file.load(), &signature);
    if (rc == kResultOk) {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    return rc;
}

ResultCode PagewellFile::saveFileAs(const std::string& path) {
    std::lock_guard<PagewellFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    std::vector<uint16_t> wide;
    OSTX_TRY(ToEngineText(path, &wide));
    pgw_file_signature signature = fileSignature();
    const ResultCode rc =
        m_engine.saveFileAs(m_file.load(), wide.data(), false, true, kPgwFormatUnknown, &signature);
    if (rc == kResultOk) {
        {
            std::lock_guard<std::mutex> fields(m_fieldLock);
            m_signature = signature;
            m_filePath = path;
        }
        if (m_recents != nullptr)
            m_recents->AddRecentDocument(path);
    }
    return rc;
}

ResultCode PagewellFile::suspendFile() {
    std::lock_guard<PagewellFile> guard(*this);
    const ResultCode rc = m_engine.suspendFile(m_file.load());
    m_fileOpen.store(false);
    return rc;
}

ResultCode PagewellFile::resumeWith(Resume kind, const pgw_file_signature& signature,
                                    const std::string* password) {
    std::lock_guard<PagewellFile> guard(*this);
    const std::string path = filePath();
    std::vector<uint16_t> widePath;
    std::vector<uint16_t> widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    if (rc == kResultOk) {
        pgw_file_signature written = signature;
        const uint16_t* pw = password != nullptr ? widePassword.data() : nullptr;
        bool open = false;
        switch (kind) {
        case Resume::kResume:
            rc = m_engine.unsuspendFile(m_file.load(), widePath.data(), pw, &written);
            open = rc == kResultOk || rc == 0x07370340;
            break;
        case Resume::kRecover:
            rc = m_engine.recoverSuspendedEdits(m_file.load(), widePath.data(), pw, &written);
            open = rc == kResultOk || rc == 0x0737031F || rc == 0x07370340;
            break;
        case Resume::kAbandon:
            rc = m_engine.abandonSuspendedEdits(m_file.load(), widePath.data(), pw, &written);
            open = rc == kResultOk;
            break;
        }
        if (open) {
            {
                std::lock_guard<std::mutex> fields(m_fieldLock);
                m_signature = written;
            }
            m_fileOpen.store(true);
        }
    }
    WipeEngineText(widePassword);
    return rc;
}

ResultCode PagewellFile::unsuspendFile(const pgw_file_signature& signature,
                                       const std::string* password) {
    return resumeWith(Resume::kResume, signature, password);
}

ResultCode PagewellFile::recoverUnsuspendedFile(const pgw_file_signature& signature,
                                                const std::string* password) {
    return resumeWith(Resume::kRecover, signature, password);
}

ResultCode PagewellFile::closeSuspendedFile(const pgw_file_signature& signature,
                                            const std::string* password) {
    return resumeWith(Resume::kAbandon, signature, password);
}

ResultCode PagewellFile::closeFile() {
    std::lock_guard<PagewellFile> guard(*this);
    const bool wasOpen = m_fileOpen.exchange(false);
    if (wasOpen)
        (void)m_engine.closeFile(m_file.load());
    // The document is done with: its working files and folder go with the instance.
    releaseInstance();
    return wasOpen ? kResultOk : kErrNotInitialised;
}
