#include "app/wordproc/pagewell-file.h"

#include <new>

#include "app/document/document-engine-calls.h"

namespace pagewell_file {

using Calls = EngineDocumentCalls<PagewellEngineCalls, pgw_file, pgw_file_signature>;

const DocumentCalls kDocumentCalls = {
    "pgw_file",
    kPagewellScratchPrefix,
    DocumentFolderOwner::kEngine,
    /*suspendCloses=*/true,
    Calls::makeInstance,
    Calls::releaseInstance, // removes the folder unless a suspension keeps it
    Calls::openTellingFormat,
    Calls::close,
    Calls::save,
    [](const void* engine, void* handle, const EngineUnits& path, bool /*replace*/,
       DocumentSignature* signature) {
        // The word engine writes over a file of that name.
        return WithEngineSignature<pgw_file_signature>(signature, [&](pgw_file_signature* s) {
            return Calls::Engine(engine).saveFileAs(Calls::File(handle), path.data(), false, true,
                                                    kPgwFormatUnknown, s);
        });
    },
    Calls::suspend,
    Calls::resumeThreeWays,
    [](DocumentResume kind, ResultCode rc) {
        // A resume or recovery that found the working files out of date opens the file as
        // last saved (0x07370340); a recovery that found nothing to recover opens it too.
        switch (kind) {
        case DocumentResume::kResume:
            return rc == kResultOk || rc == 0x07370340;
        case DocumentResume::kRecover:
            return rc == kResultOk || rc == 0x0737031F || rc == 0x07370340;
        case DocumentResume::kAbandon:
            break;
        }
        return rc == kResultOk;
    },
};

} // namespace pagewell_file

std::array<uint8_t, 8> PagewellSignatureToBytes(const pgw_file_signature& signature) {
    return DocumentSignatureToBytes(FromEngineSignature(signature));
}

pgw_file_signature PagewellSignatureFromBytes(const std::array<uint8_t, 8>& bytes) {
    return ToEngineSignature<pgw_file_signature>(DocumentSignatureFromBytes(bytes));
}

PagewellFileType PagewellFile::fileTypeForPath(std::string_view path) {
    const std::string ext = LowerExtension(path);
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
    : EngineDocumentFile(pagewell_file::kDocumentCalls, path, options),
      m_fileType(fileTypeForPath(path)) {
    startEngine(options);
}

PagewellFile::~PagewellFile() {
    endDocument();
}
