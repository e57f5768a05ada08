// DocumentCalls: the document entry points every engine offers the screens, in one table that
// knows no engine. Each screen fills a table from its engine's own calls; the shared file
// object (document-file.h) makes every document call through it, so that opening, saving,
// suspending, resuming and closing read the same for a letter, a workbook and a deck.
//
// Every call takes the engine's table of typed entry points (`engine`, which tests replace to
// count calls or answer with chosen codes) and the engine's instance (`handle`); texts go as
// zero-terminated UTF-16 with their unit count.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/result.h"

/// The identity of a document's saved state, which a suspension record keeps: the engines'
/// signatures all hold these two numbers.
struct DocumentSignature {
    uint32_t uniqueID = 0;
    uint32_t checksum = 0;
};

/// The signature as the suspension record keeps it: uniqueID then checksum, each 32-bit
/// little-endian.
std::array<uint8_t, 8> DocumentSignatureToBytes(const DocumentSignature& signature);
DocumentSignature DocumentSignatureFromBytes(const std::array<uint8_t, 8>& bytes);

/// A zero-terminated UTF-16 text as the engines take it.
using EngineUnits = std::vector<uint16_t>;

/// The three ways of taking up a suspended document again.
enum class DocumentResume {
    kResume,  // with its edits
    kRecover, // after an interrupted session, with the edits recovered
    kAbandon, // the edits given up, the document as last saved
};

/// Who holds a document's scratch folder's lock while the object lives.
enum class DocumentFolderOwner {
    /// The engine takes the lock itself, and releasing the instance removes the folder unless a
    /// suspension keeps it.
    kEngine,
    /// The file object takes it, gives it up at a suspension and removes the folder at the end.
    kApp,
};

struct DocumentCalls {
    /// Names the instance in the log line of a failure to make one ("pgw_file").
    const char* instanceName;
    /// What every scratch folder of this kind of document is named with.
    const char* scratchPrefix;
    DocumentFolderOwner folderOwner;
    /// Whether a suspension leaves the object closed (fileOpen() false) whatever its answer.
    bool suspendCloses;

    ResultCode (*makeInstance)(const void* engine, const EngineUnits& folder, void** handle);
    void (*releaseInstance)(const void* engine, void** handle);
    ResultCode (*open)(const void* engine, void* handle, const EngineUnits& path,
                       const EngineUnits* password, DocumentSignature* signature);
    void (*close)(const void* engine, void* handle);
    ResultCode (*save)(const void* engine, void* handle, DocumentSignature* signature);
    /// `replace`: the user confirmed writing over a file of that name.
    ResultCode (*saveAs)(const void* engine, void* handle, const EngineUnits& path, bool replace,
                         DocumentSignature* signature);
    ResultCode (*suspend)(const void* engine, void* handle);
    ResultCode (*resume)(const void* engine, void* handle, DocumentResume kind,
                         const EngineUnits& path, const EngineUnits* password,
                         DocumentSignature* signature);
    /// Whether the document is open after a resume of this kind answered `rc` (an engine may
    /// open the file as last saved and still answer with a code the screen tells the user).
    bool (*openAfterResume)(DocumentResume kind, ResultCode rc);
};

/// An engine's own signature record and the shared one (both hold the same two numbers).
template <typename EngineSignature> EngineSignature ToEngineSignature(const DocumentSignature& s) {
    return EngineSignature{s.uniqueID, s.checksum};
}
template <typename EngineSignature>
DocumentSignature FromEngineSignature(const EngineSignature& s) {
    return DocumentSignature{s.uniqueID, s.checksum};
}

/// Calls `call` with an engine signature made from *signature, and writes back what the engine
/// left in it.
template <typename EngineSignature, typename Call>
ResultCode WithEngineSignature(DocumentSignature* signature, Call call) {
    EngineSignature engine = ToEngineSignature<EngineSignature>(*signature);
    const ResultCode rc = call(&engine);
    *signature = FromEngineSignature(engine);
    return rc;
}
