#include "app/wordproc/pagewell-file.h"

#include <new>

namespace pagewell_file {

const PagewellEngineCalls& Engine(const void* engine) {
    return *static_cast<const PagewellEngineCalls*>(engine);
}

pgw_file* Handle(void* handle) {
    return static_cast<pgw_file*>(handle);
}

const uint16_t* Units(const EngineUnits* text) {
    return text != nullptr ? text->data() : nullptr;
}

const DocumentCalls kDocumentCalls = {
    "pgw_file",
    kPagewellScratchPrefix,
    DocumentFolderOwner::kEngine,
    /*suspendCloses=*/true,
    [](const void* engine, const EngineUnits& folder, void** handle) {
        pgw_file* file = nullptr;
        const ResultCode rc = Engine(engine).getFileInstance(nullptr, folder.data(), &file);
        *handle = file;
        return rc;
    },
    [](const void* engine, void** handle) {
        pgw_file* file = Handle(*handle);
        Engine(engine).releaseFileInstance(&file); // removes the folder unless suspension keeps it
        *handle = file;
    },
    [](const void* engine, void* handle, const EngineUnits& path, const EngineUnits* password,
       DocumentSignature* signature) {
        return WithEngineSignature<pgw_file_signature>(signature, [&](pgw_file_signature* s) {
            return Engine(engine).openFile(Handle(handle), path.data(), Units(password), s,
                                           nullptr);
        });
    },
    [](const void* engine, void* handle) { (void)Engine(engine).closeFile(Handle(handle)); },
    [](const void* engine, void* handle, DocumentSignature* signature) {
        return WithEngineSignature<pgw_file_signature>(signature, [&](pgw_file_signature* s) {
            return Engine(engine).saveFile(Handle(handle), s);
        });
    },
    [](const void* engine, void* handle, const EngineUnits& path, bool /*replace*/,
       DocumentSignature* signature) {
        // The word engine writes over a file of that name.
        return WithEngineSignature<pgw_file_signature>(signature, [&](pgw_file_signature* s) {
            return Engine(engine).saveFileAs(Handle(handle), path.data(), false, true,
                                             kPgwFormatUnknown, s);
        });
    },
    [](const void* engine, void* handle) { return Engine(engine).suspendFile(Handle(handle)); },
    [](const void* engine, void* handle, DocumentResume kind, const EngineUnits& path,
       const EngineUnits* password, DocumentSignature* signature) {
        const PagewellEngineCalls& calls = Engine(engine);
        const auto call = kind == DocumentResume::kResume    ? calls.unsuspendFile
                          : kind == DocumentResume::kRecover ? calls.recoverSuspendedEdits
                                                             : calls.abandonSuspendedEdits;
        return WithEngineSignature<pgw_file_signature>(signature, [&](pgw_file_signature* s) {
            return call(Handle(handle), path.data(), Units(password), s);
        });
    },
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
    : DocumentFile(pagewell_file::kDocumentCalls, path, options.recents),
      m_fileType(fileTypeForPath(path)),
      m_engine(options.engine != nullptr ? *options.engine : PagewellEngineCalls{}) {
    startDocument(&m_engine, options.folder);
}

PagewellFile::~PagewellFile() {
    endDocument();
}

ResultCode PagewellFile::unsuspendFile(const pgw_file_signature& signature,
                                       const std::string* password) {
    return resumeDocument(DocumentResume::kResume, FromEngineSignature(signature), password);
}

ResultCode PagewellFile::recoverUnsuspendedFile(const pgw_file_signature& signature,
                                                const std::string* password) {
    return resumeDocument(DocumentResume::kRecover, FromEngineSignature(signature), password);
}

ResultCode PagewellFile::closeSuspendedFile(const pgw_file_signature& signature,
                                            const std::string* password) {
    return resumeDocument(DocumentResume::kAbandon, FromEngineSignature(signature), password);
}

ResultCode PagewellFile::closeFile() {
    std::lock_guard<PagewellFile> guard(*this);
    const bool wasOpen = closeDocument();
    // The document is done with: its working files and folder go with the instance.
    releaseInstance();
    return wasOpen ? kResultOk : kErrNotInitialised;
}
