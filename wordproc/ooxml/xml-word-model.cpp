// The Open XML model's construction and its opening: protection, decryption of an encrypted
// package into the document's scratch folder, and the archive that the unpacking reads.
#include "wordproc/ooxml/xml-word-model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/crypt-ooxml.h"
#include "core/stream-file.h"
#include "core/vstring.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/working-file.h"

const char* const SupportingPartNames::kTypeNames[kCount] = {
    "officeDocument", "footnotes", "endnotes", "comments", "styles",
    "fontTable",      "numbering", "theme",    "settings",
};

void SupportingPartNames::Clear() {
    for (char*& name : names) {
        std::free(name);
        name = nullptr;
    }
}

ResultCode SupportingPartNames::Set(unsigned index, const char* text, size_t length) {
    if (index >= kCount)
        return kErrBadArgument;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return kErrModelNoMemory;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    std::free(names[index]);
    names[index] = copy;
    return kResultOk;
}

const char* const DXmlWordModel::kPartFileNames[kPartStreamCount] = {
    "XMLMainDocRelPart.xml",  "XMLFootnotesDocPart.xml", "XMLFootnotesRelPart.xml",
    "XMLEndnotesDocPart.xml", "XMLEndnotesRelPart.xml",  "XMLCommentsDocPart.xml",
    "XMLCommentsRelPart.xml", "XMLStylesPart.xml",       "XMLFontsPart.xml",
    "XMLNumbersPart.xml",
};

DXmlWordModel::DXmlWordModel() {
    clear_doc_prop(&m_docProps);
}

DXmlWordModel::~DXmlWordModel() {
    // Working files stay for a later open unless CloseFile removed them; decrypted content
    // never does: the encryption object takes its working file with it.
    (void)UnloadFileObjects(false); // nobody to report to
    if (m_messenger)
        m_messenger->DestroyObjects(); // an unload that failed left them
    UnregisterListeners();
    CloseArchive();
    ClosePictureSource();
    if (m_tableStream)
        m_tableStream->ReleaseStream();
    m_tableStream = nullptr;
    std::free(m_maxIntegerId);
    for (char* name : m_addedNames)
        std::free(name);
    for (VFileStream*& stream : m_partStreams) {
        if (stream)
            stream->ReleaseStream();
        stream = nullptr;
    }
    if (m_mainStore) {
        // The main part goes back into its archive, the one working file of it that stays.
        if (m_mainStore->IsOpen())
            (void)m_mainStore->Close(); // nobody to report to; the package still holds it
        m_mainStore->ReleaseStream();
    }
    m_mainStore = nullptr;
    if (m_encryption) {
        if (m_file)
            (void)m_file->Close(); // the plain package goes next
        m_encryption.reset();
        (void)m_decryptedFile.Destroy();
    }
}

ResultCode DXmlWordModel::OpenPackage(VFile* file, IPlatformExtender* extender, VString* password,
                                      uint32_t* openFlags) {
    if (m_open)
        return kErrModelAlreadyOpen;
    if (!file || !extender)
        return kErrBadArgument;
    m_open = true;
    m_extender = extender;
    uint32_t localFlags = 0;
    if (!openFlags)
        openFlags = &localFlags;
    m_file.reset(new (std::nothrow) VFile());
    ResultCode rc = m_file ? m_file->Init(file) : kErrModelNoMemory;
    if (rc == kResultOk)
        rc = OpenModelSpecificFile(m_file.get(), &m_protection, openFlags, password, nullptr);
    if (rc == kResultOk)
        rc = DecompressFiles(m_archive);
    CloseArchive();
    if (rc != kResultOk) {
        (void)CloseWorkingFiles(true); // the open's own failure is the one to report
        m_uniqueId = 0;
        m_prefix[0] = '\0';
    }
    return rc;
}

ResultCode DXmlWordModel::CheckProtection(VFile* file, uint32_t* protection) {
    *protection = 0;
    bool encrypted = false;
    OSTX_TRY(DXMLEncryption::RecognizeEncryptedFile(file, &encrypted));
    if (encrypted)
        *protection |= 0x1;
    return kResultOk;
}

bool DXmlWordModel::CheckPassword(VString* password) {
    if (!m_encryption || !password)
        return false;
    bool correct = false;
    return m_encryption->CheckPassword(password, &correct) == kResultOk && correct;
}

ResultCode DXmlWordModel::UniqueIdUsed(uint32_t id, bool* used) {
    if (!used)
        return kErrBadArgument;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%u", id);
    char joined[kWorkingFileNameSize];
    OSTX_TRY(JoinWorkingFileName(joined, prefix, XmlWorkingFile::kMainArchive));
    VFile file;
    OSTX_TRY(m_extender->InitWorkingFile(&file, joined));
    return file.Exists(used);
}

ResultCode DXmlWordModel::OpenModelSpecificFile(VFile* file, uint32_t* protection,
                                                uint32_t* openFlags, VString* password,
                                                VString* extra) {
    ResultCode rc = file->SetBufferSize(4096);
    // The package is opened once: the protection check, the checksum and the archive's
    // directory all read this one opening, which the archive keeps until it is closed.
    if (rc == kResultOk && file->GetOpenMode() == VFile::kClosed)
        rc = file->Open(VFile::kRead);
    if (rc == kResultOk)
        rc = CheckProtection(file, protection);
    // The package as the user holds it (an encrypted one before decryption): a resume compares
    // it with the checksum of the suspended document's signature.
    if (rc == kResultOk)
        rc = DWordModel::GenerateChecksum(file, &m_fileChecksum);
    if (rc == kResultOk && std::strtoul(m_prefix, nullptr, 10) == 0)
        rc = GenerateUniqueID();
    if (rc == kResultOk && (*protection & 0x1))
        rc = OpenEncryptedPackage(file, protection, openFlags, password, extra);
    if (rc == kResultOk) {
        // A decrypted package is a file of its own, closed until the archive opens it.
        m_zipContext = ZipVFileContext{m_file.get(), 0};
        m_archiveKeepsFile = m_file->GetOpenMode() != VFile::kClosed;
        if (m_archiveKeepsFile)
            fill_vfile_open_filefunc(&m_zipCallbacks, &m_zipContext);
        else
            fill_vfile_filefunc(&m_zipCallbacks, &m_zipContext);
        m_archive = unzOpen2(kZipVFileName, &m_zipCallbacks);
        if (!m_archive)
            rc = kErrWordNotRecognized;
    }
    if (rc == kResultOk) {
        (void)unzEnableOptimizedFileLookup(m_archive); // without the index lookups walk
        char* mainPart = nullptr;
        rc = RecognizeWordXMLAsZipFile(m_archive, &mainPart);
        if (rc == kResultOk) {
            std::free(m_partNames.names[SupportingPartNames::kMainDocument]);
            m_partNames.names[SupportingPartNames::kMainDocument] = mainPart;
        }
    }
    if (rc != kResultOk) {
        // The caller sees only the failure: nothing of the open stays, the plain package of
        // an encrypted one least of all.
        CloseArchive();
        if (m_file->GetOpenMode() != VFile::kClosed)
            (void)m_file->Close(); // read only: the failure above is the one to report
        if (m_encryption) {
            (void)m_file->Close();
            m_encryption.reset();
            (void)m_decryptedFile.Destroy();
        }
    }
    return rc;
}

ResultCode DXmlWordModel::OpenEncryptedPackage(VFile* source, uint32_t* protection,
                                               uint32_t* openFlags, VString* password,
                                               VString* extra) {
    m_encryption.reset(new (std::nothrow) DXMLEncryption());
    if (!m_encryption)
        return kErrNoMemory;
    // `source` may be the model's own file, which is pointed at the decrypted package below.
    VFile encrypted;
    OSTX_TRY(encrypted.Init(source));
    OSTX_TRY(m_encryptedSource.Init(source)); // the file saves encrypt into
    char name[kWorkingFileNameSize];
    OSTX_TRY(JoinWorkingFileName(name, m_prefix, XmlWorkingFile::kDecrypted));
    OSTX_TRY(m_extender->InitWorkingFile(&m_decryptedFile, name));
    ResultCode rc = m_encryption->InitEncryption(&encrypted, &m_decryptedFile,
                                                 m_extender->GetFreeSpaceChecker());
    if (rc == kErrEncryptedPackage)
        return m_encryption->GetInfoProblem() == DXMLEncryption::InfoProblem::kUnsupported
                   ? kErrWordEncryptionUnsupported
                   : kErrXmlWordCorruptPackage;
    OSTX_TRY(rc);
    // The password is checked before a byte is decrypted: a wrong one leaves no plain text.
    OSTX_TRY(ReactToProtection(*protection, openFlags, password, extra));
    rc = m_encryption->DecryptXMLFile(kDecryptChunkSize);
    if (rc == kErrEncryptedPackage)
        return kErrXmlWordCorruptPackage;
    OSTX_TRY(rc);
    OSTX_TRY(m_file->Close());
    OSTX_TRY(m_file->Init(&m_decryptedFile));
    return m_file->SetBufferSize(4096);
}

void DXmlWordModel::CloseArchive() {
    if (m_archive)
        (void)unzClose(m_archive); // read only: closing cannot lose anything
    if (m_archive && m_archiveKeepsFile && m_file)
        (void)m_file->Close(); // read only, as above
    m_archive = nullptr;
    m_archiveKeepsFile = false;
}

ResultCode DXmlWordModel::CloseWorkingFiles(bool deleteFiles) {
    // Every failure is reported (the first one): a suspend must not count a document as
    // suspended whose files could not be closed. When the main part cannot be written back,
    // nothing is closed, so that the document stays whole and a later close can try again.
    CloseArchive();
    ClosePictureSource();
    // Only an open that made or took over the working files may remove the encryption mark: a
    // resume refused before that leaves the suspended files, the mark among them, as they were.
    const bool ownFiles = m_mainStore != nullptr || m_tableStream != nullptr;
    ResultCode first = kResultOk;
    auto keep = [&first](ResultCode rc) {
        if (first == kResultOk)
            first = rc;
    };
    if (m_mainStore) {
        const ResultCode closed =
            !deleteFiles && m_mainStore->IsOpen() ? m_mainStore->Close() : kResultOk;
        if (closed != kResultOk)
            return closed; // everything stays open: the document is still whole
        m_mainStore->ReleaseStream();
        m_mainStore = nullptr;
    }
    for (VFile* file : {&m_mainArchive, &m_mainTempA, &m_mainTempB})
        if (m_extender && file->GetPath())
            keep(CloseWorkingFile(m_extender, file, deleteFiles));
    for (unsigned i = 0; i < kPartStreamCount; ++i) {
        if (m_partStreams[i])
            m_partStreams[i]->ReleaseStream();
        m_partStreams[i] = nullptr;
        if (m_extender && m_partFiles[i].GetPath())
            keep(CloseWorkingFile(m_extender, &m_partFiles[i], deleteFiles));
    }
    if (m_tableStream) {
        const ResultCode closed =
            m_extender ? CloseWorkingFile(m_extender, m_tableStream->GetFile(), deleteFiles)
                       : kResultOk;
        keep(closed);
        if (closed == kResultOk) {
            m_tableStream->ReleaseStream();
            m_tableStream = nullptr;
        }
    }
    if (deleteFiles && m_encryption) {
        VFile mark;
        char name[kWorkingFileNameSize];
        if (ownFiles && m_extender &&
            JoinWorkingFileName(name, m_prefix, XmlWorkingFile::kEncryptedMark) == kResultOk &&
            m_extender->InitWorkingFile(&mark, name) == kResultOk)
            keep(CloseWorkingFile(m_extender, &mark, true));
        if (m_file)
            keep(m_file->Close());
        m_encryption.reset(); // removes the plain package
        if (m_decryptedFile.GetPath())
            keep(m_decryptedFile.Destroy());
    }
    return first;
}
