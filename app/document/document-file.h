// DocumentFile: the application's side of one open document, whichever engine reads it. It
// holds one engine instance, the document's path and signature, whether the document is open
// or suspended, its scratch folder and a recursive lock, and makes every document call through
// the engine's DocumentCalls table. Each screen's file object extends it with its engine's
// typed calls and what only that engine needs.
//
// Every engine call, from any thread, is made while holding lock(); the object's own
// operations take it themselves, and a caller making several calls in a row holds it around
// all of them (it is recursive). The object is shared: the screen, its undo manager and its
// workers each hold a std::shared_ptr, so a worker that outlives its screen stays safe.
//
// Each object works in a scratch folder of its own directly under ScratchGetRoot(), named with
// the table's prefix and a unique part. Who holds its lock is the table's folderOwner; either
// way a close removes it, and a suspended document's folder stays (marked kept) until an object
// made on that folder resumes, recovers or abandons it.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "app/document/document-calls.h"

class Preferences;

/// How a screen's file object is made.
template <typename EngineCalls> struct DocumentFileOptions {
    /// Where opened and saved-as documents are recorded; none: not recorded.
    Preferences* recents = nullptr;
    /// The scratch folder to work in: empty for a new one; a suspended document's recorded
    /// folder to resume it (or give its edits up). Anything but a folder of the engine's kind
    /// directly under the scratch root is refused (instanceResult() kErrBadArgument, no engine).
    std::string folder;
    /// Null: the engine's own calls.
    const EngineCalls* engine = nullptr;
};

class DocumentFile {
public:
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    /// A path's last component (the whole path when it has no slash).
    static std::string_view FileNameOf(std::string_view path);
    /// A path's extension after its last dot, in lower case; "" when it has none.
    static std::string LowerExtension(std::string_view path);

    // The recursive lock (BasicLockable: std::lock_guard and std::unique_lock take it).
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool try_lock() { return m_lock.try_lock(); }

    /// Opens the document (a worker calls this): beforeOpen(), the engine's open, then
    /// afterOpen(); a failure of the last closes the document again. On 0 the document is open
    /// and added to the recent documents. `password` may be null; a failure leaves the object
    /// as it was, so that it may try again with a password.
    ResultCode openFile(const std::string* password);
    /// Saves in place; 0x07370009 (no engine call) while nothing is open.
    ResultCode saveFile();
    /// Saves under a new name (a file of that name is written over) and moves the object to it
    /// (recorded in the recent documents); 0x07370009 while nothing is open. A failure keeps
    /// the path.
    ResultCode saveFileAs(const std::string& path) { return saveDocumentAs(path, false); }
    /// Suspends: the working files and the folder stay for a later resume (the table says
    /// whether the object counts as closed afterwards).
    ResultCode suspendFile();

    // Accessors, read without the lock.
    std::string filePath() const;
    DocumentSignature documentSignature() const;
    bool fileOpen() const { return m_fileOpen.load(); }
    /// Whether a suspension succeeded since the last open.
    bool suspended() const { return m_suspended.load(); }
    /// The scratch folder (absolute), or "" when none could be made.
    const std::string& folder() const { return m_folder; }
    /// The engine's (or the folder's) answer to making the instance; 0 when it was made.
    ResultCode instanceResult() const { return m_instanceResult; }

protected:
    DocumentFile(const DocumentCalls& calls, const std::string& path, Preferences* recents);
    /// The engine is done with by then: a file object's own destructor calls endDocument().
    virtual ~DocumentFile() = default;

    /// Takes the scratch folder (a new one when `recordedFolder` is empty, else a suspended
    /// document's, which must be one of this kind directly under the scratch root:
    /// kErrBadArgument otherwise) and makes the engine instance through `engine`, the typed
    /// table the calls are given. A failure is logged and kept in instanceResult().
    void startDocument(const void* engine, const std::string& recordedFolder);
    /// Closes a document still open unless it is suspended, lets the instance go and gives the
    /// folder up (removing it unless a suspension keeps it).
    void endDocument();

    void* handle() const { return m_handle.load(); }
    const void* engineTable() const { return m_engine; }

    /// saveFileAs; `replace`: the user confirmed writing over a file of that name.
    ResultCode saveDocumentAs(const std::string& path, bool replace);
    /// Takes a suspended document up again with the signature recorded at suspension; when the
    /// table says the answer leaves it open, it is open with the signature the engine wrote
    /// (also in *written when given) and afterResume() runs.
    ResultCode resumeDocument(DocumentResume kind, const DocumentSignature& signature,
                              const std::string* password, DocumentSignature* written = nullptr);
    /// Closes an open document that is not suspended; afterwards nothing is open.
    /// True when something was open.
    bool closeDocument();
    /// closeDocument(), then the instance goes (and with it, for an engine that holds the
    /// folder, the folder and the working files): 0, or 0x07370009 when nothing was open.
    ResultCode closeAndReleaseInstance();
    void releaseInstance();
    /// Gives the folder up: removed, or only unlocked while it is marked kept. Only for a
    /// folder this object holds.
    void removeHeldFolder();
    /// Lets the instance go and removes the folder with whatever suspended state it holds (a
    /// record being dropped). kErrFileAlreadyOpen when another live owner holds it; the codes
    /// of unmarking and removing otherwise.
    ResultCode removeFolderWithEdits();
    bool folderHeld() const { return m_folderHeld; }
    void setFileOpen(bool open) { m_fileOpen.store(open); }
    void setSuspended(bool suspended) { m_suspended.store(suspended); }

    /// What an engine needs before its open (under the lock).
    virtual void beforeOpen() {}
    /// What an engine needs after its open succeeded; a failure closes the document again.
    virtual ResultCode afterOpen() { return kResultOk; }
    /// What an engine needs after a resume left the document open.
    virtual void afterResume(DocumentResume /*kind*/) {}

    const DocumentCalls& m_calls;

private:
    std::recursive_mutex m_lock;
    mutable std::mutex m_fieldLock; // path and signature, read from any thread
    std::string m_filePath;
    DocumentSignature m_signature;
    std::atomic<void*> m_handle{nullptr};
    std::atomic<bool> m_fileOpen{false};
    std::atomic<bool> m_suspended{false};
    std::string m_folder;
    bool m_folderHeld = false; // this object holds the folder's lock
    ResultCode m_instanceResult = 0;
    Preferences* m_recents;
    const void* m_engine = nullptr;
};

/// What a screen's file object shares with every other in the engine's own types: the typed
/// table its calls go through (the engine's own unless the options give one, as tests do), the
/// instance and the signature as the engine declares them, and the resume with the signature a
/// suspension recorded. `Handle` and `Signature` are the engine's instance and signature types.
template <typename EngineCalls, typename Handle, typename Signature>
class EngineDocumentFile : public DocumentFile {
public:
    using Options = DocumentFileOptions<EngineCalls>;

    // Accessors, read without the lock.
    /// The engine instance; null when it could not be made.
    Handle* file() const { return static_cast<Handle*>(handle()); }
    Signature fileSignature() const { return ToEngineSignature<Signature>(documentSignature()); }
    /// The engine calls the object was made with (for the screen's own engine calls).
    const EngineCalls& engineCalls() const { return m_engine; }

    /// Takes a suspended document up again with its edits and the signature recorded at
    /// suspension; the engine's code.
    ResultCode unsuspendFile(const Signature& signature, const std::string* password) {
        return resumeDocument(DocumentResume::kResume, FromEngineSignature(signature), password);
    }

protected:
    /// The derived object calls startEngine() once what it needs before the instance is made.
    EngineDocumentFile(const DocumentCalls& calls, const std::string& path, const Options& options)
        : DocumentFile(calls, path, options.recents),
          m_engine(options.engine != nullptr ? *options.engine : EngineCalls{}) {}
    void startEngine(const Options& options) { startDocument(&m_engine, options.folder); }
    /// Resume, recover or abandon with the recorded signature.
    ResultCode resumeRecorded(DocumentResume kind, const Signature& signature,
                              const std::string* password) {
        return resumeDocument(kind, FromEngineSignature(signature), password);
    }

    EngineCalls m_engine;
};
