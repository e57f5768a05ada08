#include "app/document/document-file.h"

#include "appbase/console-log.h"
#include "appbase/engine-text.h"
#include "appbase/preferences.h"
#include "app/shell/document-records.h"
#include "core/scratch.h"
#include "core/vfile.h"

std::array<uint8_t, 8> DocumentSignatureToBytes(const DocumentSignature& signature) {
    std::array<uint8_t, 8> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(signature.uniqueID >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(signature.checksum >> (8 * i));
    }
    return bytes;
}

DocumentSignature DocumentSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    DocumentSignature signature;
    for (int i = 0; i < 4; ++i) {
        signature.uniqueID |= uint32_t{bytes[i]} << (8 * i);
        signature.checksum |= uint32_t{bytes[4 + i]} << (8 * i);
    }
    return signature;
}

std::string_view DocumentFile::FileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string DocumentFile::LowerExtension(std::string_view path) {
    const std::string_view name = FileNameOf(path);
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

DocumentFile::DocumentFile(const DocumentCalls& calls, const std::string& path,
                           Preferences* recents)
    : m_calls(calls), m_filePath(path), m_recents(recents) {}

void DocumentFile::startDocument(const void* engine, const std::string& recordedFolder) {
    m_engine = engine;
    const bool appHolds = m_calls.folderOwner == DocumentFolderOwner::kApp;
    std::string folder;
    bool madeHere = false;
    if (recordedFolder.empty()) {
        m_instanceResult = ScratchCreateUniqueFolder(m_calls.scratchPrefix, &folder);
        if (m_instanceResult == kResultOk && !appHolds) {
            // A new name of our own, handed to the engine, which takes the folder's lock itself.
            (void)ScratchReleaseFolder(folder.c_str());
            madeHere = true;
        }
    } else if (!DocumentRecords::IsRecordFolder(recordedFolder, ScratchGetRoot(),
                                                m_calls.scratchPrefix)) {
        // The folder is removed at the end: only our own kind of folder is taken.
        m_instanceResult = kErrBadArgument;
    } else if (appHolds) {
        // A suspended document's folder, taken again; a live owner keeps it
        // (kErrFileAlreadyOpen).
        m_instanceResult = ScratchCreateFolderAt(recordedFolder.c_str(), &folder);
    } else {
        folder = recordedFolder;
    }
    if (m_instanceResult == kResultOk && appHolds) {
        m_folder = folder;
        m_folderHeld = true;
    }
    EngineUnits wide;
    if (m_instanceResult == kResultOk)
        m_instanceResult = ToEngineText(folder, &wide);
    void* instance = nullptr;
    if (m_instanceResult == kResultOk)
        m_instanceResult = m_calls.makeInstance(m_engine, wide, &instance);
    if (m_instanceResult != kResultOk) {
        ConsoleLog("Error getting %s instance: 0x%lx", m_calls.instanceName,
                   static_cast<unsigned long>(m_instanceResult));
        // A handle made before the failure is already there and goes again.
        if (instance != nullptr)
            m_calls.releaseInstance(m_engine, &instance);
        // A folder made for this object and never used goes; a recorded one is not ours to
        // remove (it may be held by the engine that has the document open). A folder this
        // object holds goes at its end.
        if (madeHere)
            (void)ScratchRemoveFolder(folder.c_str());
        return;
    }
    m_handle.store(instance);
    if (!appHolds)
        m_folder = std::move(folder);
}

void DocumentFile::endDocument() {
    // No lock: nobody else holds the object any more. A suspended document stays as the
    // suspension left it, for a later resume.
    if (m_fileOpen.exchange(false) && !m_suspended.load())
        m_calls.close(m_engine, m_handle.load());
    releaseInstance();
    removeHeldFolder();
}

void DocumentFile::releaseInstance() {
    void* instance = m_handle.exchange(nullptr);
    if (instance != nullptr)
        m_calls.releaseInstance(m_engine, &instance);
}

void DocumentFile::removeHeldFolder() {
    if (!m_folderHeld)
        return;
    m_folderHeld = false;
    // A kept folder still carries edits someone will ask for (a resume refused for its password,
    // say): only its lock goes. Everything else of this object's folder is done with.
    if (ScratchIsKept(m_folder.c_str()))
        (void)ScratchReleaseFolder(m_folder.c_str());
    else
        (void)ScratchRemoveFolder(m_folder.c_str()); // a failure leaves clutter for the sweep
}

ResultCode DocumentFile::removeFolderWithEdits() {
    releaseInstance();
    if (m_folder.empty())
        return kErrMissingObject;
    // A folder another live owner holds is not ours to remove.
    if (!m_folderHeld && ScratchFolderIsHeld(m_folder.c_str()))
        return kErrFileAlreadyOpen;
    m_folderHeld = false;
    // A suspended state keeps the folder through the release: it goes here on purpose.
    const ResultCode unmarked = ScratchMarkKept(m_folder.c_str(), false);
    const ResultCode removed = ScratchRemoveFolder(m_folder.c_str());
    return removed != kResultOk ? removed : unmarked;
}

std::string DocumentFile::filePath() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_filePath;
}

DocumentSignature DocumentFile::documentSignature() const {
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_signature;
}

ResultCode DocumentFile::openFile(const std::string* password) {
    std::lock_guard<DocumentFile> guard(*this);
    beforeOpen();
    const std::string path = filePath();
    EngineUnits widePath;
    EngineUnits widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    DocumentSignature signature = documentSignature();
    if (rc == kResultOk)
        rc = m_calls.open(m_engine, handle(), widePath,
                          password != nullptr ? &widePassword : nullptr, &signature);
    WipeEngineText(widePassword);
    if (rc != kResultOk)
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    rc = afterOpen();
    if (rc != kResultOk) {
        // Half open is not open: the document goes again so that no later call works on it.
        m_calls.close(m_engine, handle());
        return rc;
    }
    m_fileOpen.store(true);
    m_suspended.store(false);
    if (m_recents != nullptr)
        m_recents->AddRecentDocument(path);
    return kResultOk;
}

ResultCode DocumentFile::saveFile() {
    std::lock_guard<DocumentFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    DocumentSignature signature = documentSignature();
    const ResultCode rc = m_calls.save(m_engine, handle(), &signature);
    if (rc == kResultOk) {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = signature;
    }
    return rc;
}

ResultCode DocumentFile::saveDocumentAs(const std::string& path, bool replace) {
    std::lock_guard<DocumentFile> guard(*this);
    if (!m_fileOpen.load())
        return kErrNotInitialised;
    EngineUnits wide;
    OSTX_TRY(ToEngineText(path, &wide));
    DocumentSignature signature = documentSignature();
    const ResultCode rc = m_calls.saveAs(m_engine, handle(), wide, replace, &signature);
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

ResultCode DocumentFile::suspendFile() {
    std::lock_guard<DocumentFile> guard(*this);
    const ResultCode rc = m_calls.suspend(m_engine, handle());
    if (m_calls.suspendCloses) {
        m_fileOpen.store(false);
        return rc;
    }
    if (rc != kResultOk)
        return rc;
    m_suspended.store(true);
    // The engine marked the folder kept; whoever resumes takes its lock next.
    if (m_folderHeld) {
        (void)ScratchReleaseFolder(m_folder.c_str()); // never fails for a held folder
        m_folderHeld = false;
    }
    return kResultOk;
}

ResultCode DocumentFile::resumeDocument(DocumentResume kind, const DocumentSignature& signature,
                                        const std::string* password, DocumentSignature* written) {
    std::lock_guard<DocumentFile> guard(*this);
    const std::string path = filePath();
    EngineUnits widePath;
    EngineUnits widePassword;
    ResultCode rc = ToEngineText(path, &widePath);
    // An empty password is a password of no units, not none.
    if (rc == kResultOk && password != nullptr)
        rc = ToEngineText(*password, &widePassword);
    DocumentSignature after = signature;
    if (rc == kResultOk)
        rc = m_calls.resume(m_engine, handle(), kind, widePath,
                            password != nullptr ? &widePassword : nullptr, &after);
    WipeEngineText(widePassword);
    if (written != nullptr)
        *written = after;
    if (!m_calls.openAfterResume(kind, rc))
        return rc;
    {
        std::lock_guard<std::mutex> fields(m_fieldLock);
        m_signature = after;
    }
    m_fileOpen.store(true);
    m_suspended.store(false);
    afterResume(kind);
    return rc;
}

bool DocumentFile::closeDocument() {
    const bool wasOpen = m_fileOpen.exchange(false);
    if (wasOpen && !m_suspended.load())
        m_calls.close(m_engine, handle());
    return wasOpen;
}

ResultCode DocumentFile::closeAndReleaseInstance() {
    std::lock_guard<DocumentFile> guard(*this);
    const bool wasOpen = closeDocument();
    // The document is done with: its working files and folder go with the instance.
    releaseInstance();
    return wasOpen ? kResultOk : kErrNotInitialised;
}
