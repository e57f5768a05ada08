// PagewellFile: the application's side of one open word-processing document: the shared
// document object (document-file.h) over one instance of the word engine (the pgw_ module
// interface), with the kind of document and the engine's typed calls.
//
// Its scratch folder is named "pgw_temp-" and a unique part; the engine creates, locks and marks
// it. A close removes it; a suspended document's folder stays (marked kept) until the document
// is resumed, recovered or abandoned by an object made on that folder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/document/document-engine-calls.h"
#include "app/document/document-file.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"

class Preferences;

/// The name every word-processing scratch folder starts with.
inline constexpr char kPagewellScratchPrefix[] = "pgw_temp-";

/// The kinds of document the screens tell apart (pgw_file_format_type values).
enum PagewellFileType : int32_t {
    kPagewellFileOpenXml = kPgwFormatOpenXml,
    kPagewellFileWord97 = kPgwFormatWord97,
    kPagewellFileText = kPgwFormatTextNarrow,
};

/// The engine entry points the object uses; tests replace them to count calls or to answer
/// with chosen codes. The default table is the engine's own.
struct PagewellEngineCalls
    : EngineLifecycleCalls<pgw_file, pgw_file_signature, pgw_file_format_type> {
    PagewellEngineCalls()
        : EngineLifecycleCalls{.getFileInstance = &pgw_get_file_instance,
                               .releaseFileInstance = &pgw_release_file_instance,
                               .openFile = &pgw_file_open_file,
                               .saveFile = &pgw_file_save_file,
                               .suspendFile = &pgw_file_suspend_file,
                               .unsuspendFile = &pgw_file_unsuspend_file,
                               .recoverSuspendedEdits = &pgw_file_recover_suspended_edits,
                               .abandonSuspendedEdits = &pgw_file_abandon_suspended_edits} {}

    decltype(&pgw_file_close_file) closeFile = &pgw_file_close_file;
    decltype(&pgw_file_save_file_as) saveFileAs = &pgw_file_save_file_as;
    /// One layout step (the screen's chunk loop).
    decltype(&pgw_pagination_process_chunk) processChunk = &pgw_pagination_process_chunk;
    /// The word-count command's count.
    decltype(&pgw_file_word_count) wordCount = &pgw_file_word_count;
    /// Writes the edits out for recovery after a crash.
    decltype(&pgw_file_keep_edits) keepEdits = &pgw_file_keep_edits;
};

/// The signature as the suspension record keeps it (DocumentSignatureToBytes).
std::array<uint8_t, 8> PagewellSignatureToBytes(const pgw_file_signature& signature);
pgw_file_signature PagewellSignatureFromBytes(const std::array<uint8_t, 8>& bytes);

class PagewellFile : public EngineDocumentFile<PagewellEngineCalls, pgw_file, pgw_file_signature> {
public:
    /// Makes the object and its engine instance. The object is made also when the engine is
    /// not (file() null, instanceResult() the code; 0x0737010A when a live engine holds the
    /// folder: the document is open elsewhere); every engine call then answers 0x07370003.
    static std::shared_ptr<PagewellFile> initWithFile(const std::string& path,
                                                      const Options& options);
    static std::shared_ptr<PagewellFile> initWithFile(const std::string& path) {
        return initWithFile(path, Options{});
    }
    ~PagewellFile() override;

    /// The kind of document a path names, by its extension without regard to case: "txt" is
    /// text, "docx" Office Open XML, anything else Word 97-2003.
    static PagewellFileType fileTypeForPath(std::string_view path);

    // Open, save, save as, suspend and resume (unsuspendFile): the shared object's. After a
    // suspension the object counts as closed whatever the result.
    /// Recover and abandon a suspended document with the recorded signature.
    ResultCode recoverUnsuspendedFile(const pgw_file_signature& signature,
                                      const std::string* password) {
        return resumeRecorded(DocumentResume::kRecover, signature, password);
    }
    ResultCode closeSuspendedFile(const pgw_file_signature& signature,
                                  const std::string* password) {
        return resumeRecorded(DocumentResume::kAbandon, signature, password);
    }
    /// Closes the document and lets the engine instance go, which removes the scratch folder;
    /// 0x07370009 when nothing was open (the instance goes all the same).
    ResultCode closeFile() { return closeAndReleaseInstance(); }
    /// Writes the open document's edits into its working and change files, so that a crash
    /// from now on loses none of them (the caller holds the lock). 0x07370009 while nothing is
    /// open; the engine's codes otherwise (0x07370A08 and 0x0737000F: busy, ask again later).
    ResultCode keepEdits() {
        if (!fileOpen() || suspended())
            return 0x07370009;
        return m_engine.keepEdits(file());
    }

    PagewellFileType fileType() const { return m_fileType; }

private:
    PagewellFile(const std::string& path, const Options& options);

    PagewellFileType m_fileType;
};
