// Opening a binary presentation: recognition, the working copies of its streams, the current
// user, the edit chain with its persist directories, and the document container with its
// lists, fonts and pictures.

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/random.h"
#include "core/vfile.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/resource-manager.h"
#include "slides/binary/saved-state.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_file_open {

constexpr const char kDocumentStream[] = "PowerPoint Document";
constexpr const char kCurrentUserStream[] = "Current User";
constexpr const char kPicturesStream[] = "Pictures";
/// PowerPoint 95 files saved in both formats keep the 97-2003 streams in this storage.
constexpr const char kDualStorage[] = "PP97_DUALSTORAGE";
// Both tokens are compared with the little-endian word at offset 12 of the "Current User" stream.
// Seen from the record that starts the stream, this is offset 4 of its body, behind the 8-byte
// header, which is how ParseCurrentUserStream reads it.
constexpr uint32_t kCurrentUserToken = 0xE391C05F;
constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;
// Also the piece size of GenerateChecksum, where a read shorter than this marks the end of the
// file.
constexpr unsigned kCopyBufferSize = 61440;
constexpr unsigned kWorkingBufferSize = 4000;
constexpr unsigned kSourceBufferSize = 6000;
/// How often a drawn id may meet a name already taken before the open gives up.
constexpr unsigned kMaxIdDraws = 1000;
// A random word modulo this, plus 1, gives ids from 1 to 0x7FFFFFFE, so 0 is not drawn.
constexpr uint32_t kUniqueIdRange = 0x7FFFFFFE;

/// The header token of the "Current User" stream, read straight from the compound file.
ResultCode PeekCurrentUserToken(DHandleStruct* storage, uint32_t* token) {
    DHandleStruct* stream = nullptr;
    OSTX_TRY(OleOpenStream(storage, kOleModeRead, kCurrentUserStream, &stream));
    char head[16];
    unsigned long read = 0;
    // The read's result is held back until the stream is closed, so a failed read does not leave
    // the handle open. A read failure is reported ahead of a close failure.
    ResultCode rc = OleReadStream(stream, sizeof head, head, &read);
    const ResultCode closed = OleCloseStream(&stream);
    OSTX_TRY(rc);
    OSTX_TRY(closed);
    // The token ends at byte 16, so a shorter stream cannot hold it and counts as an unknown
    // current user rather than an I/O error.
    if (read < sizeof head)
        return kErrPptCurrentUserUnknown;
    *token = get_ule32(head + 12);
    return kResultOk;
}

/// A current user of this format (plain or encrypted) in `storage`.
bool HoldsCurrentUser97(DHandleStruct* storage) {
    // Any failure to read the token, such as a missing or short stream, counts as "no" here, which
    // lets OpenStreamStorage go on to look in the other storage.
    uint32_t token = 0;
    return PeekCurrentUserToken(storage, &token) == kResultOk &&
           (token == kCurrentUserToken || token == kEncryptedToken);
}

} // namespace ppt_file_open

// Tests only for the compound-file container, so other compound documents pass here and fail
// later, when their current user is read. The file is left open or closed as it was found;
// OpenFile relies on this, since it passes a source that is already open.
ResultCode DPowerPointFile::Recognize(VFile* file) {
    if (!file)
        return kErrPptMissing;
    const bool wasOpen = file->GetOpenMode() != VFile::kClosed;
    if (!wasOpen)
        OSTX_TRY(file->Open(VFile::kRead));
    const bool compound = OleIsDocFile(file);
    if (!wasOpen)
        OSTX_TRY(file->Close());
    return compound ? kResultOk : kErrPptNotPresentation;
}

// Runs a CRC-32 over the whole file, piece by piece, and restores the open state it found. A file
// of 100000 bytes is read as 61440 and then 38560 bytes, and the short second piece ends the loop.
// On failure `checksum` is not written.
ResultCode DPowerPointFile::GenerateChecksum(VFile* file, uint32_t* checksum) {
    if (!file || !checksum)
        return kErrBadArgument;
    bool wasOpen = false;
    OSTX_TRY(file->IsOpen(&wasOpen));
    if (!wasOpen)
        OSTX_TRY(file->Open(VFile::kRead));
    // A file that was already open may stand anywhere, so the reading starts from 0 explicitly. A
    // failed seek skips the loop but still reaches the close below.
    ResultCode rc = file->Seek(0u);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[ppt_file_open::kCopyBufferSize]);
    if (rc == kResultOk && !buffer)
        rc = kErrPptNoMemory;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (rc == kResultOk) {
        unsigned got = 0;
        rc = file->Read(ppt_file_open::kCopyBufferSize, buffer.get(), &got);
        if (rc == kErrFileEnd)
            rc = kResultOk; // the last piece comes back short
        // A file whose size is an exact multiple of the buffer has no short piece; the empty read
        // that follows the last full one ends the loop instead.
        if (rc != kResultOk || got == 0)
            break;
        crc = crc32(crc, buffer.get(), got);
        if (got < ppt_file_open::kCopyBufferSize)
            break;
    }
    if (!wasOpen) {
        // The close failure counts only when nothing failed before it, so the first error is the
        // one returned.
        const ResultCode closed = file->Close();
        if (rc == kResultOk)
            rc = closed;
    }
    // A CRC of 0 is stored as 1, so a result of 0 cannot come from here. An empty file, whose CRC
    // is 0, therefore gets 1.
    if (rc == kResultOk)
        *checksum = crc == 0 ? 1u : static_cast<uint32_t>(crc);
    return rc;
}

// Warns when the free space is at or below the limit; exactly the limit still warns. Without a
// resource manager there is nobody to show the message and the open goes on. Otherwise the
// message's own result is returned, so a failure there stops OpenFile.
ResultCode DPowerPointFile::PerformLowStorageCheck() {
    if (!m_platform)
        return kErrBadArgument;
    uint32_t bytes = 0;
    OSTX_TRY(m_platform->GetFreeDiskSpace(nullptr, &bytes));
    if (bytes > kPptLowStorageLimit)
        return kResultOk;
    DResourceManager* resources = m_platform->GetResourceManager();
    if (!resources)
        return kResultOk;
    return resources->DisplayMessage(kPptMsgLowStorage, nullptr);
}

/// The model's listener on its channel and its three data messages, made once whether the
/// document is opened or taken up again from its working files.
ResultCode DPowerPointFile::ListenAndMakeMessages(IPlatformExtender* platform) {
    // Each part is made only if it is not there yet, so a second call neither registers the
    // listener twice nor replaces a message. After a failed allocation the messages already made
    // stay, and another call fills in those still null.
    m_listeners = platform->GetListenerManager();
    if (!m_listeners)
        return kErrPptNoMemory;
    if (!m_listening) {
        OSTX_TRY(m_listeners->RegisterListener(kPptModelChannel, static_cast<IListener*>(this)));
        m_listening = true;
    }
    if (!m_shiftMessage)
        m_shiftMessage = new (std::nothrow) DPowerPointDataShiftMessage();
    if (!m_changeMessage)
        m_changeMessage = new (std::nothrow) DPowerPointDataChangeMessage();
    if (!m_redrawMessage)
        m_redrawMessage = new (std::nothrow) DPowerPointDataRedrawMessage();
    if (!m_shiftMessage || !m_changeMessage || !m_redrawMessage)
        return kErrPptNoMemory;
    return kResultOk;
}

// The steps depend on each other: the unique id names the working copies, the copies must be
// filled before PrepareFile parses them, and the change tracker's Init takes the listener manager
// and the state made just before it. The password is not used, because an encrypted file is
// refused.
ResultCode DPowerPointFile::OpenFile(VFile* file, IPlatformExtender* platform,
                                     VString* /*password*/, VString* /*params*/) {
    if (!file)
        return kErrPptMissing;
    if (!platform)
        return kErrBadArgument;
    m_platform = platform;
    if (!m_source) {
        m_source = new (std::nothrow) VFile();
        if (!m_source)
            return kErrPptNoMemory;
    }
    OSTX_TRY(m_source->Init(file));
    OSTX_TRY(m_source->SetBufferSize(ppt_file_open::kSourceBufferSize));
    OSTX_TRY(PerformLowStorageCheck());
    // One opening serves the check, the checksum and the compound-file reader, which closes it
    // with the storage.
    OSTX_TRY(m_source->Open(VFile::kRead));
    // From here to the check below, failures are collected instead of returned at once, because
    // the source is open and must be closed if no compound-file reader takes it over.
    ResultCode opened = Recognize(m_source);
    if (opened == kResultOk)
        opened = GenerateChecksum(m_source, &m_checksum);
    if (opened == kResultOk)
        opened = OleOpenDocFile(m_source, kOleModeRead, &m_storage);
    if (opened != kResultOk) {
        if (m_source->GetOpenMode() != VFile::kClosed)
            (void)m_source->Close(); // only read: the failure above is the one to report
        return opened;
    }
    DHandleStruct* streams = nullptr;
    OSTX_TRY(OpenStreamStorage(&streams));
    // An encrypted presentation is refused before any of its streams is copied out.
    uint32_t token = 0;
    OSTX_TRY(ppt_file_open::PeekCurrentUserToken(streams, &token));
    if (token == ppt_file_open::kEncryptedToken)
        return kErrPptEncrypted;
    // The pictures are looked for in the same storage as the other streams. A presentation without
    // this stream is normal, so kErrOleNotFound is let through; ScanForPicRefs tests m_picStream
    // before it lists any picture.
    const ResultCode pictures =
        OleOpenStream(streams, kOleModeRead, ppt_file_open::kPicturesStream, &m_picStream);
    if (pictures != kResultOk && pictures != kErrOleNotFound)
        return pictures;
    // The id must come first: FlattenStreams opens its working copies under names built from it.
    OSTX_TRY(GenerateUniqueID());
    OSTX_TRY(FlattenStreams());

    OSTX_TRY(ListenAndMakeMessages(platform));

    if (!m_state) {
        m_state = new (std::nothrow) DPowerPointState();
        if (!m_state)
            return kErrPptNoMemory;
        OSTX_TRY(m_state->Init(platform, m_uniqueId, true, true));
        // The opening state is set before the parsing starts and kPptStateOpen only after
        // PrepareFile has succeeded, so an open that fails in between does not reach the second.
        OSTX_TRY(m_state->SetState(kPptStateOpening));
    }
    if (!m_change) {
        m_change = new (std::nothrow) DPowerPointChange();
        if (!m_change)
            return kErrPptNoMemory;
        OSTX_TRY(m_change->Init(this, m_listeners, platform, m_state, this, m_uniqueId, true));
    }
    OSTX_TRY(PrepareFile(false));
    OSTX_TRY(m_state->SetState(kPptStateOpen));
    return CreateFlattener();
}

// Picks the storage that the streams are read from. The root wins if its current user has a known
// token; otherwise the dual storage is taken, provided it exists, opens and has such a user
// itself. In every other case the root is kept with kResultOk, and the later read of the current
// user reports the error.
ResultCode DPowerPointFile::OpenStreamStorage(DHandleStruct** streams) {
    *streams = m_storage;
    m_inDualStorage = false;
    if (ppt_file_open::HoldsCurrentUser97(m_storage))
        return kResultOk;
    // A root without a current user of this format may be PowerPoint 95's, with the 97-2003
    // streams beside it in their own storage; without one, the root's streams are read and
    // the current user says what is wrong with them.
    _oledir entry{};
    // The name alone is not enough: a stream that happens to carry it is passed over, since only a
    // storage can hold the streams.
    if (OleFindStream(m_storage, ppt_file_open::kDualStorage, &entry) != kResultOk ||
        entry.type != kOleTypeStorage)
        return kResultOk;
    DHandleStruct* dual = nullptr;
    if (OleOpenStorage(m_storage, &entry, &dual) != kResultOk)
        return kResultOk;
    if (!ppt_file_open::HoldsCurrentUser97(dual)) {
        (void)OleCloseStorage(dual); // read-only: nothing to lose
        return kResultOk;
    }
    // A dual storage left from an earlier call is closed before its pointer is replaced, or its
    // handle would be lost. FlattenStreams reads from m_dual whenever it is set.
    if (m_dual)
        (void)OleCloseStorage(m_dual);
    m_dual = dual;
    m_inDualStorage = true;
    *streams = dual;
    return kResultOk;
}

// Chooses the id that names this document's working files and sets up the stream copy under it.
// With reused working files the id is fixed at 1 and nothing is claimed on disk; otherwise ids are
// drawn until one can be created exclusively.
ResultCode DPowerPointFile::GenerateUniqueID() {
    if (!m_docStream) {
        m_docStream = new (std::nothrow) VFile();
        if (!m_docStream)
            return kErrPptNoMemory;
    }
    char name[kPptWorkingNameSize];
    if (m_platform->DoReuseWorkingFiles()) {
        m_uniqueIdValue = 1;
        std::snprintf(m_uniqueId, sizeof m_uniqueId, "%u", m_uniqueIdValue);
        return InitWorkingFile(m_platform, m_docStream,
                               GenerateTempFileName(name, m_uniqueId, kPptDocStreamName));
    }
    // The id is claimed on disk: creating its stream copy with O_EXCL fails when another
    // document of the folder holds it.
    ResultCode rc = kErrFileExists;
    // Starting from kErrFileExists gets the loop going, and only that code draws again. Success or
    // any other failure, such as a folder that cannot be written, ends it at once.
    for (unsigned draw = 0; draw < ppt_file_open::kMaxIdDraws && rc == kErrFileExists; ++draw) {
        uint32_t random = 0;
        if (FillRandom(reinterpret_cast<uint8_t*>(&random), sizeof random) != kResultOk)
            return kErrFileNative;
        // The remainder runs from 0 to 0x7FFFFFFD and 1 is added: a random word of 0 gives id 1,
        // 0x7FFFFFFD gives 0x7FFFFFFE, and 0x7FFFFFFE wraps round to 1 again.
        m_uniqueIdValue = random % ppt_file_open::kUniqueIdRange + 1;
        std::snprintf(m_uniqueId, sizeof m_uniqueId, "%u", m_uniqueIdValue);
        rc = InitWorkingFile(m_platform, m_docStream,
                             GenerateTempFileName(name, m_uniqueId, kPptDocStreamName));
        if (rc == kResultOk)
            rc = m_docStream->CreateExclusive();
    }
    // The last id drawn may belong to another document, so it is cleared and cannot be used to
    // build file names afterwards. Running out of draws is reported as kErrPptWorkingFileName,
    // other failures as they are.
    if (rc != kResultOk) {
        m_uniqueId[0] = 0;
        m_uniqueIdValue = 0;
        return rc == kErrFileExists ? kErrPptWorkingFileName : rc;
    }
    // Closing keeps the new file on disk, so the name stays claimed until FlattenStreams opens it
    // again to fill it.
    return m_docStream->Close();
}

// Copies the document and current user streams out of the compound file into working files, which
// the rest of the open parses. The Pictures stream is not copied; it is read in place through
// m_picStream.
ResultCode DPowerPointFile::FlattenStreams() {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[ppt_file_open::kCopyBufferSize]);
    if (!buffer)
        return kErrPptNoMemory;
    if (!m_userStream) {
        m_userStream = new (std::nothrow) VFile();
        if (!m_userStream)
            return kErrPptNoMemory;
    }
    // The table takes the pointers by value, so it has to come after m_userStream has been
    // allocated. One copy buffer serves both streams in turn.
    struct Copy {
        VFile* file;
        const char* name;
        const char* stream;
    } const copies[] = {{m_docStream, kPptDocStreamName, ppt_file_open::kDocumentStream},
                        {m_userStream, kPptUserStreamName, ppt_file_open::kCurrentUserStream}};
    for (const Copy& copy : copies) {
        OSTX_TRY(OpenWorkingFile(m_platform, copy.file, copy.name, m_uniqueId, true));
        // The model writes into its copies, for example when PrepareFile adds an empty notes list,
        // so a copy that opened in any other mode is refused here rather than failing at the first
        // edit.
        if (copy.file->GetOpenMode() != VFile::kReadWrite)
            return kErrFileCannotOpen;
        OSTX_TRY(copy.file->SetBufferSize(ppt_file_open::kWorkingBufferSize));
        OSTX_TRY(OleFlattenStream(m_dual ? m_dual : m_storage, copy.file, copy.stream, buffer.get(),
                                  ppt_file_open::kCopyBufferSize));
    }
    return kResultOk;
}

// Builds the model from the working copies: current user, edit chain, document, slides, notes,
// then the containers to watch. The steps run inside a lambda so that every early return passes
// through the translation of error codes at the end.
ResultCode DPowerPointFile::PrepareFile(bool recovering) {
    ResultCode rc = [&]() -> ResultCode {
        uint16_t type = 0;
        uint32_t length = 0;
        // Pictures are scanned here if the stream begins with a document, and again when
        // ParseForSlides reaches the document that the edit chain names. A picture store met in
        // the second scan resets the list, so its entries are not doubled; without one, those of
        // the first scan remain.
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, 0, nullptr, &type, &length));
        if (type == kRtDocument)
            OSTX_TRY(ScanForPicRefs(kPptHeaderSize, length, 0));
        uint32_t editOffset = 0;
        // The current user gives the offset of the newest edit, and the edit chain read from there
        // gives the persist directory. Every persist id lookup below needs that directory.
        OSTX_TRY(ParseCurrentUserStream(&editOffset));
        OSTX_TRY(ParseUserEditChain(editOffset, recovering));
        if (recovering)
            OSTX_TRY(RevertStreams());
        else
            OSTX_TRY(SetupFastSaveEditStructure());
        // This and ParseForSlides look up the document's persist id again, so they must follow the
        // step above, which may have entered a new offset for it.
        OSTX_TRY(WatchDocument());
        OSTX_TRY(ParseForSlides(m_userEdit.docPersistIdRef));
        OSTX_TRY(WatchSlideContainers(kRtSlide));
        // A presentation without slides has no slide list to put notes beside.
        if (m_slideListOffset != 0)
            OSTX_TRY(SetupFastSaveNoteEditStructure());
        // Notes are watched in a second pass, after the notes list has been put in place if there
        // was none.
        OSTX_TRY(WatchSlideContainers(kRtNotes));
        // Comes last because it uses the list offsets and container locations that ParseForSlides
        // collected and the notes list that may just have been created.
        return WatchPersistLists();
    }();
    // A record that claims more than the stream holds is damage, not an I/O failure; so is a
    // persist directory or slide list that the edit chain leaves empty or the wrong record, or
    // an object it names and does not hold, while the file is first read.
    return rc == kErrFileEnd || rc == kErrPptNoList || rc == kErrPptPersistId ? kErrPptDamaged : rc;
}

// Finds the offset of the newest user edit. Unlike the early peek, which looks at the token alone,
// it also checks the record type, and it works on the copied stream.
ResultCode DPowerPointFile::ParseCurrentUserStream(uint32_t* offset) {
    uint16_t type = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_userStream, 0, nullptr, &type, nullptr));
    // The top four bits of the type are ignored, so 0x1FF6 and 0x0FF6 compare alike.
    if ((type & 0x0FFF) != kRtCurrentUserAtom)
        return kErrPptNotPresentation;
    uint8_t data[20];
    OSTX_TRY(ReadRecordPrefix(m_userStream, 0, data, sizeof data));
    const uint32_t token = get_ule32(data + 4);
    if (token == ppt_file_open::kEncryptedToken)
        return kErrPptEncrypted;
    if (token != ppt_file_open::kCurrentUserToken)
        return kErrPptCurrentUserUnknown;
    *offset = get_ule32(data + 8);
    return kResultOk;
}

ResultCode DPowerPointFile::ParseUserEditChain(uint32_t offset, bool recovering) {
    // The directory is emptied first so that entries from an earlier parse cannot answer lookups
    // for this chain. ReadEditChain fills both the directory and m_userEdit.
    m_persist.Clear();
    m_currentEditOffset = offset;
    return m_persist.ReadEditChain(m_docStream, offset, recovering, &m_userEdit);
}

// Turns a walk's start and length into its end offset. The special length kPptFirstRecordLength
// means "the single record at `offset`", whose header is read to find its size; any other length
// is taken as the number of bytes to walk.
ResultCode DPowerPointFile::RangeEnd(uint32_t offset, uint32_t length, uint32_t* end) {
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    if (length == kPptFirstRecordLength) {
        PptRecordHeader header;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, offset, size, &header));
        *end = offset + kPptHeaderSize + header.length;
        return kResultOk;
    }
    // Subtracting avoids an overflow that adding would hide. With a size of 1000, an offset of 900
    // and a length of 0xFFFFFFF0, the sum would wrap to 884 and look valid, while 1000 - 900 = 100
    // shows that the length is too big. The first test keeps the subtraction from wrapping.
    if (offset > size || length > size - offset)
        return kErrPptDamaged;
    *end = offset + length;
    return kResultOk;
}

// Walks the first main master, then the current document, then the program tags once more. The
// order matters for what is collected in sequence, such as the fonts, where those of the master
// come first.
ResultCode DPowerPointFile::ParseForSlides(uint32_t documentPersistId) {
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    // The first main master at the top level of the stream.
    uint32_t master = kPptUnknown;
    // Stops when less than a record header is left. The unsigned `size - at` relies on
    // ReadRecordInRange refusing a record that reaches past `size`; otherwise `at` could pass the
    // end and the difference would wrap.
    for (uint32_t at = 0; size - at >= kPptHeaderSize;) {
        PptRecordHeader header;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, at, size, &header));
        if (header.type == kRtMainMaster) {
            master = at;
            break;
        }
        at += kPptHeaderSize + header.length;
    }
    // A stream without a main master at the top level is accepted; the document is then the first
    // thing walked.
    if (master != kPptUnknown)
        OSTX_TRY(ParsePowerPointStream(master, kPptFirstRecordLength, 0));
    uint32_t document = 0;
    OSTX_TRY(m_persist.Lookup(documentPersistId, &document, nullptr));
    // Cleared after the master's walk, so that only the walk of the document can set it.
    m_documentAtomRead = false;
    OSTX_TRY(ParsePowerPointStream(document, kPptFirstRecordLength, 0));
    // Every document begins with its atom; without it (a zeroed record length, a persist entry
    // that leads elsewhere) its slide list was not read either, and the deck would open empty.
    if (!m_documentAtomRead)
        return kErrPptSlideListDamaged;
    // Extended paragraph runs name their slides, which the document lists after its
    // information list: only a second pass over the tags finds them.
    if (m_progTagsOffset != 0)
        OSTX_TRY(ParsePowerPointStream(m_progTagsOffset, kPptFirstRecordLength, 0));
    return kResultOk;
}

// Walks the records from `offset` and calls itself for the bodies of the containers it knows. For
// a nested call `offset` is the first byte of the body and `length` the body's length; the calls
// from ParseForSlides pass kPptFirstRecordLength to walk one record with its header.
ResultCode DPowerPointFile::ParsePowerPointStream(uint32_t offset, uint32_t length,
                                                  unsigned depth) {
    // A body no longer than one header can hold at most an empty record, so there is nothing to
    // collect from it.
    if (length != kPptFirstRecordLength && length <= kPptHeaderSize)
        return kResultOk;
    // Limits the recursion, so a file with containers nested very deeply ends in an error instead
    // of using up the stack.
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    uint32_t end = 0;
    OSTX_TRY(RangeEnd(offset, length, &end));
    for (uint32_t at = offset; at < end;) {
        PptRecordHeader h;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, at, end, &h));
        const uint32_t data = at + kPptHeaderSize;
        const uint16_t instance = PptRecordInstance(h.flags);
        // Types 0, 1 and 4 are treated as damage. A zeroed stretch of the stream, for instance,
        // reads as a record of type 0 and length 0, and would otherwise be stepped through eight
        // bytes at a time.
        switch (h.type) {
        case 0:
        case 1:
        case 4:
            return kErrPptDamaged;
        case kRtDocument:
            // The document is walked twice: once for its lists, fonts and atoms, and once by
            // ScanForPicRefs, which follows a different set of containers down to the pictures.
            m_documentOffset = at;
            OSTX_TRY(ParsePowerPointStream(data, h.length, depth + 1));
            OSTX_TRY(ScanForPicRefs(data, h.length, depth + 1));
            break;
        case kRtDocumentAtom:
            OSTX_TRY(ParseDocumentAtom(at));
            break;
        case kRtEnvironment:
        case kRtMainMaster:
        case kRtFontCollection:
            OSTX_TRY(ParsePowerPointStream(data, h.length, depth + 1));
            break;
        case kRtSlidePersistAtom:
            OSTX_TRY(ParseSlidePersistAtom(at));
            break;
        case kRtSlideShowDocInfoAtom:
            OSTX_TRY(ParseSlideShowDocInfo(at));
            break;
        case kRtList:
            OSTX_TRY(AddContainerLocation(kRtList, at));
            OSTX_TRY(ParsePowerPointStream(data, h.length, depth + 1));
            break;
        case kRtTextMasterStyleAtom:
            OSTX_TRY(SetMasterStyleAtomReference(instance, at));
            break;
        case kRtStyleTextProp9Atom:
            // The slide id and instance come from the last header atom met before this record, so
            // the result depends on the stream order being kept.
            OSTX_TRY(SetExtParaInfoWithSlide(m_outlineHeaderSlideId, m_outlineHeaderInstance, at));
            break;
        case kRtTextMasterStyle9Atom:
            OSTX_TRY(SetMasterExtendedStyleAtomReference(instance, at));
            break;
        case kRtOutlineTextProps9:
        case kRtProgBinaryTag:
        case kRtBinaryTagDataBlob:
            // The location is noted in any case, but the contents are walked only once program
            // tags have been met. Inside a kRtProgTags record this holds, because that case sets
            // m_progTagsOffset before it descends.
            OSTX_TRY(AddContainerLocation(h.type, at));
            if (m_progTagsOffset != 0)
                OSTX_TRY(ParsePowerPointStream(data, h.length, depth + 1));
            break;
        case kRtOutlineTextPropsHeader9Atom: {
            uint8_t word[4];
            OSTX_TRY(ReadRecordPrefix(m_docStream, at, word, sizeof word));
            m_outlineHeaderSlideId = get_ule32(word);
            m_outlineHeaderInstance = instance;
            break;
        }
        case kRtFontEntityAtom:
            OSTX_TRY(ParseFontEntityAtom(at));
            break;
        case kRtSlideListWithText:
            // The instance tells which list this is, and its offset is kept for the notes setup
            // and for WatchPersistLists. A list with another instance is still walked, but its
            // offset is not kept.
            if (instance == kPptSlideListInstance)
                m_slideListOffset = at;
            else if (instance == kPptMasterListInstance)
                m_masterListOffset = at;
            else if (instance == kPptNotesListInstance)
                m_notesListOffset = at;
            OSTX_TRY(ParsePowerPointStream(data, h.length, depth + 1));
            break;
        case kRtProgTags:
            // Must be set before the descent, since the tag containers inside test it.
            // ParseForSlides later uses the same offset for the second pass.
            m_progTagsOffset = at;
            m_progTagsLength = h.length;
            OSTX_TRY(AddContainerLocation(kRtProgTags, at));
            OSTX_TRY(ParsePowerPointStream(data, h.length, depth + 1));
            break;
        default:
            break;
        }
        // Steps over header and body together, whether or not the body was walked. Each step moves
        // at least the header's size, so empty records cannot stall the loop.
        at = data + h.length;
    }
    return kResultOk;
}

ResultCode DPowerPointFile::ParseDocumentAtom(uint32_t offset) {
    uint8_t d[40];
    // The offsets below count from the start of the record's body, not its header. The two zoom
    // terms are read as signed values, the other numbers as unsigned.
    OSTX_TRY(ReadRecordPrefix(m_docStream, offset, d, sizeof d));
    m_documentAtom.slideWidth = get_ule32(d);
    m_documentAtom.slideHeight = get_ule32(d + 4);
    m_documentAtom.notesWidth = get_ule32(d + 8);
    m_documentAtom.notesHeight = get_ule32(d + 12);
    m_documentAtom.zoomNumerator = get_le32(d + 16);
    m_documentAtom.zoomDenominator = get_le32(d + 20);
    m_documentAtom.notesMasterPersistId = get_ule32(d + 24);
    m_documentAtom.handoutMasterPersistId = get_ule32(d + 28);
    m_documentAtom.firstSlideNumber = get_ule16(d + 32);
    m_documentAtom.slideSizeType = get_ule16(d + 34);
    std::memcpy(m_documentAtom.flags, d + 36, 4);
    // Tells ParseForSlides that the walk really reached a document atom; without it the open
    // fails.
    m_documentAtomRead = true;
    return kResultOk;
}

ResultCode DPowerPointFile::ParseSlideShowDocInfo(uint32_t offset) {
    uint8_t d[80];
    OSTX_TRY(ReadRecordPrefix(m_docStream, offset, d, sizeof d));
    m_slideShow.penColour = get_ule32(d);
    m_slideShow.restartTime = get_ule32(d + 4);
    m_slideShow.startSlide = get_ule16(d + 8);
    m_slideShow.endSlide = get_ule16(d + 10);
    // The name fills 32 two-byte characters from offset 12, the last of them at 12 + 2 * 31 = 74,
    // so the flags follow directly at 76.
    for (unsigned i = 0; i < 32; ++i)
        m_slideShow.namedShow[i] = get_ule16(d + 12 + 2 * i);
    m_slideShow.flags = get_ule16(d + 76);
    m_slideShow.unused = get_ule16(d + 78);
    return kResultOk;
}

// Keeps one entry for an offset. The second pass over the program tags meets the same containers
// again, and without this check they would be listed, and then watched, twice.
ResultCode DPowerPointFile::AddContainerLocation(uint16_t type, uint32_t offset) {
    const PrvContainerLoc* items = m_containerLocs.GetData();
    for (unsigned i = 0; i < m_containerLocs.GetCount(); ++i)
        if (items[i].offset == offset)
            return kResultOk;
    return m_containerLocs.AddItem(PrvContainerLoc{type, offset}) == kResultOk ? kResultOk
                                                                               : kErrPptNoMemory;
}

// The key is the offset of the slide's persist atom in the stream. If the key is already listed,
// only the atom is replaced, so the paragraph atoms already tied to the slide are kept.
ResultCode DPowerPointFile::AddSlideEntry(DVector<PrvSlideEntry>* list, uint32_t key,
                                          const PSR_SlidePersistAtom& atom, bool withExtPara) {
    PrvSlideEntry* items = list->GetData();
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        if (items[i].key == key) {
            items[i].atom = atom;
            return kResultOk;
        }
    }
    PrvSlideEntry entry{key, nullptr, atom};
    if (withExtPara) {
        entry.extPara = new (std::nothrow) DVector<PrvExtParaAtom>(4, 0);
        if (!entry.extPara)
            return kErrPptNoMemory;
    }
    // The list did not take the entry, so the vector made for it is still owned here and has to be
    // freed.
    if (list->AddItem(entry) != kResultOk) {
        delete entry.extPara;
        return kErrPptNoMemory;
    }
    return kResultOk;
}

// Follows the atom's persist id to the object it names and files the atom by the type of the
// record found there, under the atom's own offset as key.
ResultCode DPowerPointFile::ParseSlidePersistAtom(uint32_t offset) {
    uint8_t d[kPptSlidePersistAtomSize];
    OSTX_TRY(ReadRecordPrefix(m_docStream, offset, d, sizeof d));
    PSR_SlidePersistAtom atom{get_ule32(d), get_ule32(d + 4), get_le32(d + 8), get_ule32(d + 12),
                              get_ule32(d + 16)};
    uint32_t target = 0;
    // An entry whose object no edit lists has nothing to show; the rest of the file does.
    const ResultCode found = m_persist.Lookup(atom.persistIdRef, &target, nullptr);
    if (found == kErrPptPersistId)
        return kResultOk;
    OSTX_TRY(found);
    uint16_t type = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, target, nullptr, &type, nullptr));
    if (type == kRtSlide || type == kRtMainMaster) {
        // The top bit of the slide id separates masters from slides: 0x80000001 goes to m_masters,
        // 0x00000100 to m_slides. The record type does not decide this, as both types are accepted
        // for either list.
        DVector<PrvSlideEntry>* list = (atom.slideId & 0x80000000u) ? &m_masters : &m_slides;
        return AddSlideEntry(list, offset, atom, true);
    }
    if (type == kRtNotes) {
        PrvNotesEntry* items = m_notes.GetData();
        for (unsigned i = 0; i < m_notes.GetCount(); ++i) {
            if (items[i].key == offset) {
                items[i].atom = atom;
                return kResultOk;
            }
        }
        // A new notes entry makes any earlier knowledge of which slide owns which notes
        // incomplete, so it is marked as no longer known.
        m_notesOwnersKnown = false;
        return m_notes.AddItem(PrvNotesEntry{offset, atom}) == kResultOk ? kResultOk
                                                                         : kErrPptNoMemory;
    }
    // The entry leads elsewhere (a zeroed or damaged persist directory): dropping it would open
    // the deck without that slide, and a save would write the deck over the file without it.
    return kErrPptSlideListDamaged;
}

// Ties an extended paragraph atom to the first entry with this slide id, trying slides before
// masters. Finding none is not an error: on the first pass over the tags the slides may not be
// listed yet, and the second pass ties the atom then.
ResultCode DPowerPointFile::SetExtParaInfoWithSlide(uint32_t slideId, uint16_t instance,
                                                    uint32_t offset) {
    for (DVector<PrvSlideEntry>* list : {&m_slides, &m_masters}) {
        PrvSlideEntry* items = list->GetData();
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            if (items[i].atom.slideId != slideId || !items[i].extPara)
                continue;
            // The tags are walked twice; an atom is tied to its slide once.
            const PrvExtParaAtom* atoms = items[i].extPara->GetData();
            for (unsigned j = 0; j < items[i].extPara->GetCount(); ++j)
                if (atoms[j].offset == offset)
                    return kResultOk;
            return items[i].extPara->AddItem(PrvExtParaAtom{offset, instance}) == kResultOk
                       ? kResultOk
                       : kErrPptNoMemory;
        }
    }
    return kResultOk;
}

ResultCode DPowerPointFile::ParseFontEntityAtom(uint32_t offset) {
    // [MS-PPT] FontEntityAtom: a 32-character face name, then the character set, the
    // embedding flags, the font type flags and the pitch and family.
    uint8_t d[68];
    OSTX_TRY(ReadRecordPrefix(m_docStream, offset, d, sizeof d));
    // Starting from zeros leaves the rest of both names zero when the loop stops at the first zero
    // character.
    PrvPowerPointFont font{};
    for (unsigned i = 0; i < kPptFontNameChars; ++i) {
        const uint16_t ch = get_ule16(d + 2 * i);
        if (ch == 0)
            break;
        font.wideName[i] = ch;
        // The narrow name keeps just the low byte of each character: 0x0041 stays "A", while
        // 0x3042 becomes 0x42, "B". Only wideName holds names outside Latin-1 in full.
        font.name[i] = static_cast<char>(ch & 0xFF);
    }
    font.charSet = d[64];
    font.embedFlags = d[65];
    font.fontType = d[66];
    font.pitchAndFamily = d[67];
    return m_fonts.AddItem(font) == kResultOk ? kResultOk : kErrPptNoMemory;
}

// Walks records like ParsePowerPointStream, with the same limits, but descends only through the
// containers that lead to the picture store and lists the store's entries.
ResultCode DPowerPointFile::ScanForPicRefs(uint32_t offset, uint32_t length, unsigned depth) {
    if (length != kPptFirstRecordLength && length <= kPptHeaderSize)
        return kResultOk;
    if (depth > kPptMaxWalkDepth)
        return kErrPptDamaged;
    uint32_t end = 0;
    OSTX_TRY(RangeEnd(offset, length, &end));
    for (uint32_t at = offset; at < end;) {
        PptRecordHeader h;
        OSTX_TRY(ReadRecordInRange(m_docStream, &m_watched, at, end, &h));
        const uint32_t data = at + kPptHeaderSize;
        switch (h.type) {
        case 0:
        case 1:
        case 4:
            return kErrPptDamaged;
        case kOfficeArtBStoreContainer:
            // Each picture store starts the list afresh, so after several scans it holds the
            // entries of the last store met, not a mixture.
            m_pictures.Reset();
            OSTX_TRY(ScanForPicRefs(data, h.length, depth + 1));
            break;
        case kRtEnvironment:
        case kRtExternalObjectList:
        case kRtDrawingGroup:
        case kOfficeArtDggContainer:
            OSTX_TRY(ScanForPicRefs(data, h.length, depth + 1));
            break;
        case kOfficeArtFBSE: {
            // [MS-ODRAW] OfficeArtFBSE: 36 bytes before the optional name and embedded blip.
            uint8_t d[36];
            // The fields read below reach up to byte 32 of the body, and the fixed part is 36
            // bytes, so a shorter entry is rejected before anything is taken from it.
            if (h.length < sizeof d)
                return kErrPptBadStoreEntry;
            OSTX_TRY(ReadRecordPrefix(m_docStream, at, d, sizeof d));
            // Without a Pictures stream there is nothing for the offsets to point into, so the
            // entries are checked for length but not listed.
            if (m_picStream)
                OSTX_TRY(MarkPicture(at, get_ule32(d + 20), get_ule32(d + 28)));
            break;
        }
        default:
            break;
        }
        at = data + h.length;
    }
    return kResultOk;
}

// Adds an item even for an entry of size 0 or with an offset at or past the end of the Pictures
// stream, leaving its flags, type and length at 0. The items thus stay in step with the store's
// entries, and a position in the store is the same position in the list.
ResultCode DPowerPointFile::MarkPicture(uint32_t bseOffset, uint32_t size, uint32_t pictOffset) {
    PrvPowerPointPict pict{pictOffset, bseOffset, 0, 0, 0};
    if (size != 0 && pictOffset < OleGetStreamSize(m_picStream))
        OSTX_TRY(
            ReadRecordFlagsIdLen(m_picStream, pictOffset, &pict.flags, &pict.type, &pict.length));
    return m_pictures.AddItem(pict) == kResultOk ? kResultOk : kErrNoMemory;
}

// Duplicates the current document container and enters the copy's offset under the same persist
// id. PrepareFile does this on a first open; when recovering it calls RevertStreams instead.
ResultCode DPowerPointFile::SetupFastSaveEditStructure() {
    uint32_t document = 0;
    OSTX_TRY(m_persist.Lookup(m_userEdit.docPersistIdRef, &document, nullptr));
    uint32_t copy = 0;
    OSTX_TRY(DuplicateContainer(document, &copy));
    return AddPersistDirectoryEntry(copy, m_userEdit.docPersistIdRef);
}

// Makes sure there is a notes list. An existing one is left alone; otherwise an empty one is
// created straight after the slide list, which therefore has to be present and of the right type.
ResultCode DPowerPointFile::SetupFastSaveNoteEditStructure() {
    if (m_slideListOffset == 0)
        return kErrPptNoList;
    if (m_notesListOffset != 0)
        return kResultOk;
    uint16_t type = 0;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, m_slideListOffset, nullptr, &type, nullptr));
    if (type != kRtSlideListWithText)
        return kErrPptNoList;
    // A watched container's length is taken from the watch list, and the header in the stream is
    // read only when the list is not watched.
    bool found = false;
    m_watched.Find(m_slideListOffset, &length, &found);
    if (!found)
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, m_slideListOffset, nullptr, nullptr, &length));
    // The first byte after the slide list: with the list at 1000 and a body of 200 bytes, the new
    // record goes to 1000 + 8 + 200 = 1208.
    const uint32_t at = m_slideListOffset + kPptHeaderSize + length;
    // A record's first word holds the version in its low four bits and the instance above them, so
    // instance 2 with version 15 would give 0x2F. The instance is what lets ParsePowerPointStream
    // recognize the list as the notes list.
    constexpr uint16_t kNotesListFlags = (kPptNotesListInstance << 4) | kPptContainerVersion;
    OSTX_TRY(CreateRecord(at, kNotesListFlags, kRtSlideListWithText, 0, nullptr));
    m_notesListOffset = at;
    return kResultOk;
}

ResultCode DPowerPointFile::WatchDocument() {
    uint32_t document = 0;
    OSTX_TRY(m_persist.Lookup(m_userEdit.docPersistIdRef, &document, nullptr));
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, document, nullptr, nullptr, &length));
    return AddWatchedContainer(kRtDocument, document, length);
}

// Watches the objects of one record type among the current persist entries. The loop stops at the
// first entry whose `current` is 0, so it relies on the current entries standing at the front of
// the directory.
ResultCode DPowerPointFile::WatchSlideContainers(uint16_t type) {
    const PrvPersistEntry* entries = m_persist.GetEntries();
    for (unsigned i = 0; i < m_persist.GetCount() && entries[i].current != 0; ++i) {
        uint16_t found = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, entries[i].offset, nullptr, &found, nullptr));
        if (found == type)
            OSTX_TRY(AddNotesOrSlideContainerToWatch(entries[i].offset));
        // The array is fetched again after the call above, so the loop does not go on with a
        // pointer to storage that may have moved.
        entries = m_persist.GetEntries();
    }
    return kResultOk;
}

ResultCode DPowerPointFile::WatchPersistLists() {
    // An offset of 0 means that the list was not found, as with a presentation that has no slides,
    // and is skipped.
    for (uint32_t list : {m_masterListOffset, m_slideListOffset, m_notesListOffset}) {
        if (list == 0)
            continue;
        uint32_t length = 0;
        bool found = false;
        m_watched.Find(list, &length, &found);
        if (!found)
            OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, list, nullptr, nullptr, &length));
        OSTX_TRY(AddWatchedContainer(kRtSlideListWithText, list, length));
    }
    // The remaining containers are those noted by AddContainerLocation during the walk: lists,
    // program tags and the tag containers. Their lengths come straight from the headers in the
    // stream.
    for (unsigned i = 0; i < m_containerLocs.GetCount(); ++i) {
        PrvContainerLoc loc{};
        OSTX_TRY(m_containerLocs.GetItem(i, &loc));
        uint32_t length = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, loc.offset, nullptr, nullptr, &length));
        OSTX_TRY(AddWatchedContainer(loc.type, loc.offset, length));
    }
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
