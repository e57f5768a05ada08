/*
 * Turns a binary Word document in a compound file into a set of loaded data objects, and takes
 * them down again. Opening recognises the file, copies its streams into working files, reads the
 * FIB from the copy and then loads one object after another into the shared m_objects array, which
 * the messenger also works on. The order is fixed: the streams must be flattened before CreateFib,
 * and the FIB must exist before listeners are registered or objects loaded.
 * ConcludeModelSpecificFileOpening then validates, merges fast-saved formatting, builds the
 * paragraph and character bounds and closes the source file. Results travel as ResultCode, and
 * teardown is written to cope with an open that stopped part-way.
 */
#include "wordproc/model/word-model.h"

#include <sys/random.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/messages.h"
#include "core/vfile.h"
#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/store/chpx.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/papx.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/piece-table.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/store-result.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/text-object.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

namespace {

// The FIB's flags word ([MS-DOC] FibBase) and its bits that opening looks at.
constexpr unsigned kModelFlagsOffset = 10;
// The first 16-bit word of the WordDocument stream, little-endian; Recognize refuses a file
// without it.
constexpr uint16_t kWIdent = 0xA5EC;
constexpr uint16_t kFlagGlossary = 0x0002;
// Set, the document's table stream is "1Table"; clear, it is "0Table".
constexpr uint16_t kFlagWhichTable = 0x0200;
/// FibRgW97's wMagicRevised of files the engine refuses.
constexpr uint16_t kRefusedMagic = 0x445A;
/// FibRgFcLcb97 pairs 10 (PlcfGlsy) and 54 (PlcfWkb).
constexpr unsigned kPairPlcfGlsy = 10;
// A non-zero length in this pair makes ValidateFile refuse the file as a master document.
constexpr unsigned kPairPlcfWkb = 54;
/// The copy buffer, and the smaller one tried when memory is short.
constexpr unsigned kCopyBufferSize = 60000;
// Used only when the 60000-byte allocation fails; the copy then takes more rounds but gives the
// same result.
constexpr unsigned kSmallCopyBufferSize = 30000;

// The name begins with the byte 5. The hex escape ends at the S because S is not a hex digit; a
// name starting with A to F would be swallowed into it.
const char kSummaryInformation[] = "\x05SummaryInformation";

// Closes the stream on every way out of a scope, so OSTX_TRY can return early after the open
// without leaking the handle.
struct ModelStreamCloser {
    DHandleStruct* stream = nullptr;
    ~ModelStreamCloser() {
        if (stream)
            (void)OleCloseStream(&stream); // read-only: nothing to lose
    }
};

/// Reads up to `count` bytes at the start of a stream.
ResultCode ReadStreamHead(DHandleStruct* storage, const char* name, unsigned count, uint8_t* out,
                          unsigned long* read) {
    // A stream shorter than `count` is not an error here: `read` tells how much arrived, and the
    // caller must compare it before using the bytes.
    ModelStreamCloser s;
    OSTX_TRY(OleOpenStreamByName(storage, name, &s.stream));
    return OleReadStream(s.stream, count, reinterpret_cast<char*>(out), read);
}

// Anything other than the insertions type maps to the deletions pair, so a new plex type needs its
// own case here.
IFib::FcLcbDefined PlexId(INonWordFibInfoProvider::NonWordPlexTypes type) {
    return type == INonWordFibInfoProvider::kTrackedInsertions ? IFib::kTrackedInsertions
                                                               : IFib::kTrackedDeletions;
}

} // namespace

// The four accessors let code that knows only the plex type reach the matching FIB pair. They go
// through a plain pointer, so the provider must be rebuilt whenever CreateFib replaces the FIB.
unsigned DWordModelNonWordFibInfoProvider::GetDataPos(NonWordPlexTypes type) {
    return m_fib->GetDataPos(PlexId(type));
}
unsigned DWordModelNonWordFibInfoProvider::GetDataLength(NonWordPlexTypes type) {
    return m_fib->GetDataLength(PlexId(type));
}
void DWordModelNonWordFibInfoProvider::SetDataPos(NonWordPlexTypes type, unsigned value) {
    m_fib->SetDataPos(PlexId(type), value);
}
void DWordModelNonWordFibInfoProvider::SetDataLength(NonWordPlexTypes type, unsigned value) {
    m_fib->SetDataLength(PlexId(type), value);
}

// The base names PurgeTempFiles walks, so a working file missing from this table is not purged.
// The array size is fixed by kWorkingFileNameCount: too many names do not compile, while too few
// leave null pointers at the end that the purge would pass on as names.
const char* const DWordModel::kWorkingFileNames[kWorkingFileNameCount] = {
    "WdDoc.zuv",        "Table.zuv",       "Data.zuv",        "SavedState.zuv",
    "GChange.zuv",      "PTChange.zuv",    "SelChange.zuv",   "fldMom.zuv",
    "fldHdr.zuv",       "fldAtn.zuv",      "fldFtn.zuv",      "fldEdn.zuv",
    "fldTxbx.zuv",      "fldHdrTxbx.zuv",  "spaMom.zuv",      "spaHdr.zuv",
    "txbxTxt.zuv",      "hdrtxbxTxt.zuv",  "fndRef.zuv",      "endRef.zuv",
    "andRef.zuv",       "bkf.zuv",         "atnbkf.zuv",      "sed.zuv",
    "spl.zuv",          "gram.zuv",        "asumy.zuv",       "txbxBkd.zuv",
    "txbxHdrBkd.zuv",   "bkl.zuv",         "atnbkl.zuv",      "hdd.zuv",
    "fndTxt.zuv",       "andTxt.zuv",      "endTxt.zuv",      "sttbfbkmk.zuv",
    "sttbfAtnbkmk.zuv", "lvc.zuv",         "chpx.zuv",        "papx.zuv",
    "lvcx.zuv",         "recovery.zuv",    "RSelChange.zuv",  "customLvl.zuv",
    "plcfLfo.zuv",      "plcfLst.zuv",     "sttbfffn.zuv",    "sttbfListNames.zuv",
    "authors.zuv",      "trackInsert.zuv", "trackDelete.zuv",
};

DWordModel::DWordModel() {
    clear_doc_prop(&m_docProps);
}

// The order matters: listeners are unregistered while the objects they point to still exist, and
// the data objects go before the streams, because they were loaded with pointers to those streams.
DWordModel::~DWordModel() {
    WipeKeyMaterial();
    UnregisterListeners();
    if (m_messenger)
        m_messenger->DestroyObjects();
    CloseStorage();
    for (DStream** s : {&m_wdDoc, &m_table, &m_data}) {
        if (*s)
            (*s)->ReleaseStream();
        *s = nullptr;
    }
}

IFib* DWordModel::GetFibPointer() {
    return m_fib.get();
}

// The object is created early in LoadFileObjects but loaded near its end, so a non-null answer
// during the load does not mean its values have been read.
DDop* DWordModel::GetDop() const {
    return static_cast<DDop*>(m_objects[DataSlot::kDop]);
}

// Can be called again: an existing messenger and scratch record are kept, and only the caches are
// cleared anew. The messenger is bound to the m_objects array once, when it is made.
ResultCode DWordModel::InitModelSpecificData() {
    if (!m_messenger) {
        m_messenger.reset(new (std::nothrow) DDataMessenger());
        if (!m_messenger)
            return kErrModelNoMemory;
        m_messenger->Init(m_objects, kDataObjectCount);
    }
    if (!m_scratchChp) {
        m_scratchChp.reset(new (std::nothrow) wdSmallCHP());
        if (!m_scratchChp)
            return kErrModelNoMemory;
    }
    ClearDataCaches(0xF);
    return kResultOk;
}

// The low two bits go to the text caches and the next two to the format caches: flags 0x5 clears
// the text cache through 0x1 and the character format cache through 0x4. The list memo is dropped
// whatever the flags are.
void DWordModel::ClearDataCaches(unsigned flags) {
    // Any edit may move, add or re-level list items.
    m_listWalkMemo.clear();
    ClearTextCaches(flags & 0x3);
    ClearFormatCaches(flags & 0xC);
}

ResultCode DWordModel::VerifyData() {
    if (!m_messenger)
        return kErrNotInitialised;
    m_messenger->SendVerifyNotification();
    return kResultOk;
}

// Answers the stored result of LoadDocProperties, so a summary that could not be read shows up
// here and not as a failed open. On failure the caller's record is left untouched.
ResultCode DWordModel::GetDocProperties(doc_props_t* props) {
    if (!props)
        return kErrBadArgument;
    if (m_docPropsResult != kResultOk)
        return m_docPropsResult;
    // The strings are copied so that the caller's record outlives the model.
    props->title = m_docProps.title;
    props->author = m_docProps.author;
    props->description = m_docProps.description;
    props->created = m_docProps.created;
    props->modified = m_docProps.modified;
    return kResultOk;
}

// CRC-32 over the whole file, read in 64 KB pieces. A CRC of 0 is answered as 1, so 0 is never a
// result. A file that was already open gets its position back, one opened here is closed again,
// and on failure `checksum` is not written.
ResultCode DWordModel::GenerateChecksum(VFile* file, uint32_t* checksum) {
    if (!file || !checksum)
        return kErrBadArgument;
    bool wasOpen = false;
    OSTX_TRY(file->IsOpen(&wasOpen));
    unsigned position = 0;
    if (!wasOpen)
        OSTX_TRY(file->Open(VFile::kRead));
    else
        OSTX_TRY(file->Tell(&position)); // the compound-file reader may share the file
    // From here on errors are kept in rc and not returned at once, because the file must still be
    // closed or repositioned below.
    ResultCode rc = file->Seek(VFile::kFromStart, 0);
    constexpr unsigned kChunk = 65536;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
    if (rc == kResultOk && !buffer)
        rc = kErrModelNoMemory;
    uLong crc = crc32(0L, Z_NULL, 0);
    while (rc == kResultOk) {
        unsigned got = 0;
        rc = file->Read(kChunk, buffer.get(), &got);
        if (rc == kErrFileEnd)
            rc = kResultOk; // the last piece came back short
        // A file whose size is an exact multiple of the piece size ends here: 131072 bytes give
        // two full reads and then an empty one. Any other size ends at the short read below.
        if (rc != kResultOk || got == 0)
            break;
        crc = crc32(crc, buffer.get(), got);
        if (got < kChunk)
            break;
    }
    if (!wasOpen)
        (void)file->Close(); // read only
    else if (rc == kResultOk)
        rc = file->Seek(position);
    if (rc != kResultOk)
        return rc;
    *checksum = crc == 0 ? 1 : static_cast<uint32_t>(crc);
    return kResultOk;
}

// Each known working file of this model's prefix is looked for and, when it exists, deleted. The
// first failure to name, probe or delete a file stops the walk, and files later in the table then
// stay on disk.
ResultCode DWordModel::PurgeTempFiles(bool keepData) {
    if (!m_extender)
        return kErrNotInitialised;
    // Files kept for recovery go into one new leak file before they are deleted; a copy that
    // fails ends the keeping, never the purge.
    VFile leak;
    if (keepData && WorkingFilesHoldDecryptedContent())
        keepData = false; // decrypted content never goes into a leak file
    if (keepData && OpenLeakFile(&leak) != kResultOk)
        keepData = false;
    ResultCode rc = kResultOk;
    for (const char* base : kWorkingFileNames) {
        char name[kWorkingFileNameSize];
        rc = GenerateTempFileName(name, base);
        VFile file;
        if (rc == kResultOk)
            rc = m_extender->InitWorkingFile(&file, name);
        bool exists = false;
        if (rc == kResultOk)
            rc = file.Exists(&exists);
        if (rc != kResultOk)
            break;
        if (!exists)
            continue;
        if (keepData && AppendToLeakFile(&leak, &file, name) != kResultOk)
            keepData = false;
        // Deletes the file through the `true` argument; it comes after the leak copy because the
        // contents are gone afterwards.
        rc = CloseWorkingFile(m_extender, &file, true);
        if (rc != kResultOk)
            break;
    }
    bool leakOpen = false;
    // The leak file may never have been opened, so its state is asked first. An error in closing
    // it is reported only when the purge itself succeeded, since the earlier error matters more.
    if (leak.IsOpen(&leakOpen) == kResultOk && leakOpen) {
        const ResultCode closed = leak.Close();
        if (rc == kResultOk)
            rc = closed;
    }
    return rc;
}

// Leaves m_storage open on success, because the flattening and the summary properties still read
// from it. When a later step fails the storage also stays open, and CloseWorkingFiles or the
// destructor closes it. `protection` must not be null.
ResultCode DWordModel::OpenModelSpecificFile(VFile* file, uint32_t* protection, uint32_t* openFlags,
                                             VString* password, VString* extra) {
    OSTX_TRY(file->Open(VFile::kRead));
    if (!OleIsDocFile(file)) {
        OSTX_TRY(file->Close());
        return kErrWordNotRecognized;
    }
    // The compound-file reader reads this opening, and closes it with the storage.
    OSTX_TRY(OleOpenDocFile(file, kOleModeRead, &m_storage));
    OSTX_TRY(Recognize(m_storage, &m_tableFlag, &m_hasData));
    OSTX_TRY(CheckProtection(protection));
    // Any protection bit hands the decision to ReactToProtection, whose result becomes the result
    // of the open.
    if (*protection != 0)
        return ReactToProtection(*protection, openFlags, password, extra);
    return kResultOk;
}

// Needs the first 12 bytes only: the identifying word at 0 and the flags word at 10. Flags of
// 0x0200 demand "1Table", flags of 0 demand "0Table". A missing Data stream is no error and is
// only noted. If the WordDocument stream cannot be opened, that error is returned as it is.
ResultCode DWordModel::Recognize(DHandleStruct* storage, bool* tableFlag, bool* hasData) {
    uint8_t head[kModelFlagsOffset + 2] = {};
    unsigned long read = 0;
    OSTX_TRY(ReadStreamHead(storage, "WordDocument", sizeof head, head, &read));
    if (read < sizeof head || get_ule16(head) != kWIdent)
        return kErrWordNotRecognized;
    *tableFlag = (get_ule16(head + kModelFlagsOffset) & kFlagWhichTable) != 0;
    _oledir entry{};
    // Word 6 and 95 documents carry the same first word but no table stream; a Word 97
    // document without the table stream its flags name cannot be read either.
    if (OleFindStream(storage, *tableFlag ? "1Table" : "0Table", &entry) != kResultOk)
        return kErrWordNotRecognized;
    *hasData = OleFindStream(storage, "Data", &entry) == kResultOk;
    return kResultOk;
}

// Probes for the WordDocument working file alone, which FlattenStreams makes before the table and
// data files. The id becomes a decimal prefix; a 32-bit value has at most 10 digits, so 16 bytes
// hold it with its terminator.
ResultCode DWordModel::UniqueIdUsed(uint32_t id, bool* used) {
    if (!used)
        return kErrBadArgument;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%u", id);
    char joined[kWorkingFileNameSize];
    OSTX_TRY(JoinWorkingFileName(joined, prefix, kWordDocumentFileName));
    VFile file;
    OSTX_TRY(m_extender->InitWorkingFile(&file, joined));
    return file.Exists(used);
}

// When opening the file fails, the new stream stays in `*stream`, so the caller still has to
// release it. For the three member streams CloseWorkingFiles does that.
ResultCode DWordModel::MakeWorkingStream(DStream** stream, const char* name) {
    *stream = new (std::nothrow) DStream();
    if (!*stream)
        return kErrModelNoMemory;
    return OpenWorkingFile(m_extender, (*stream)->GetFile(), name, m_prefix, true);
}

// Makes the working copies that the FIB and the data objects read from. Without `flattenData`
// m_data is left as it is, and CreateDataStream can make it later.
ResultCode DWordModel::FlattenStreams(bool tableFlag, bool flattenData) {
    unsigned size = kCopyBufferSize;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) {
        size = kSmallCopyBufferSize;
        buffer.reset(new (std::nothrow) char[size]);
    }
    if (!buffer)
        return kErrModelNoMemory;
    OSTX_TRY(MakeWorkingStream(&m_wdDoc, kWordDocumentFileName));
    OSTX_TRY(FlattenStream(m_wdDoc->GetFile(), "WordDocument", buffer.get(), size));
    OSTX_TRY(MakeWorkingStream(&m_table, kTableFileName));
    OSTX_TRY(
        FlattenStream(m_table->GetFile(), tableFlag ? "1Table" : "0Table", buffer.get(), size));
    if (flattenData) {
        OSTX_TRY(MakeWorkingStream(&m_data, kDataFileName));
        OSTX_TRY(FlattenStream(m_data->GetFile(), "Data", buffer.get(), size));
    }
    return kResultOk;
}

// Both ways write the target from its beginning, so the rest of the model reads plain bytes and
// need not know whether the source was encrypted.
ResultCode DWordModel::FlattenStream(VFile* target, const char* name, char* buffer,
                                     unsigned bufferSize) {
    OSTX_TRY(target->Seek(0));
    if (m_protection & kProtectEncrypted)
        return DecryptStream(target, name, buffer, bufferSize);
    return OleFlattenStream(m_storage, target, name, buffer, bufferSize);
}

// Makes the data stream on first need and answers the same one afterwards; null means it could not
// be made, so callers must check.
DStream* DWordModel::CreateDataStream() {
    if (!m_data) {
        // When the allocation itself fails m_data is null and there is nothing to clean up.
        // Otherwise the half-made stream is removed, so that the next call tries again and does
        // not hand out an unopened stream.
        if (MakeWorkingStream(&m_data, kDataFileName) != kResultOk && m_data) {
            (void)CloseWorkingFile(m_extender, m_data->GetFile(), true); // already failing
            m_data->ReleaseStream();
            m_data = nullptr;
        }
        // The paragraph pages were loaded while there was no data stream, so they must be told
        // about the new one.
        if (m_data && GetParaPages())
            GetParaPages()->SetDataStream(m_data);
    }
    return m_data;
}

// The FIB is read into a local object first, so a failed read leaves the current one in place. The
// provider is made afterwards because it keeps a pointer to the new FIB.
ResultCode DWordModel::CreateFib(IFib** fib) {
    std::unique_ptr<DFib> made(new (std::nothrow) DFib());
    if (!made)
        return kErrModelNoMemory;
    OSTX_TRY(made->Read(m_wdDoc, 0));
    m_fib = std::move(made);
    *fib = m_fib.get();
    m_nonWordFib.reset(new (std::nothrow) DWordModelNonWordFibInfoProvider(m_fib.get()));
    return m_nonWordFib ? kResultOk : kErrModelNoMemory;
}

ResultCode DWordModel::InitMessagingObjects() {
    m_deleteQueue.reset(new (std::nothrow) DDeleteQueue());
    if (!m_deleteQueue)
        return kErrModelNoMemory;
    // Set before the first registration, so that a failure part-way still makes
    // UnregisterListeners undo those already made.
    m_registered = true;
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kStreamNotify, m_fib.get()));
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kDelete, m_deleteQueue.get()));
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kStreamNotify, m_messenger.get()));
    return m_listeners->RegisterListener(WordChannel::kChangeNotify, m_messenger.get());
}

// Clearing the flag makes a second call do nothing, as when the destructor runs after an unload.
void DWordModel::UnregisterListeners() {
    if (!m_registered || !m_listeners)
        return;
    m_registered = false;
    // Each may not have been registered when the open failed part-way; that is no failure here.
    (void)m_listeners->UnregisterListener(WordChannel::kStreamNotify, m_fib.get());
    (void)m_listeners->UnregisterListener(WordChannel::kDelete, m_deleteQueue.get());
    (void)m_listeners->UnregisterListener(WordChannel::kStreamNotify, m_messenger.get());
    (void)m_listeners->UnregisterListener(WordChannel::kChangeNotify, m_messenger.get());
}

// Fills in pointers that the model or its caller goes on owning, so the streams, FIB and managers
// must outlive the objects loaded with them. It has to run after CreateFib and FlattenStreams.
ResultCode DWordModel::InitDataLoadParameters(DataLoadParams* params, unsigned changeCount,
                                              bool fresh) {
    params->fib = m_fib.get();
    params->listenerManager = m_listeners;
    params->domainManager = m_domainManager.get();
    params->genericChange = m_genericChange.get();
    params->platformExtender = m_extender;
    params->tableStream = m_table;
    params->namePrefix = m_prefix;
    params->changeNumber = changeCount;
    params->dataChangeMessage = m_dataChange;
    params->createFiles = fresh;
    params->styleDefaults = GetPGWLocale();
    return kResultOk;
}

// Each object is stored in its slot before its Load runs, so teardown through m_objects can find
// it even when the load fails. The first error ends the sequence and leaves the later slots
// unfilled.
ResultCode DWordModel::LoadFileObjects(unsigned changeCount, bool fresh) {
    OSTX_TRY(InitDataLoadParameters(&m_loadParams, changeCount, fresh));
    auto* state = new (std::nothrow) DWordState();
    if (!state)
        return kErrModelNoMemory;
    m_objects[DataSlot::kSavedState] = state;
    m_wordState = state;
    OSTX_TRY(state->Load(m_loadParams, m_selections.get(), m_nonWordFib.get(), m_domainMap.get()));
    // Only a state that is new moves on to loaded; one that Load found in another state keeps it.
    if (state->GetState() == DWordState::kStateNew)
        OSTX_TRY(state->SetState(DWordState::kStateLoaded));
    auto* dop = new (std::nothrow) DDop();
    if (!dop)
        return kErrModelNoMemory;
    m_objects[DataSlot::kDop] = dop;
    // The objects before the DOP in the load order join here as they are built.
    OSTX_TRY(LoadPieceTable());
    OSTX_TRY(LoadFormatPages());
    OSTX_TRY(LoadListCachePages());
    OSTX_TRY(LoadTextObject());
    OSTX_TRY(LoadStylesAndFonts());
    OSTX_TRY(LoadStoryPlexes());
    OSTX_TRY(LoadNoteReferences());
    OSTX_TRY(LoadShapesAndBookmarks());
    OSTX_TRY(LoadHeadersAndSections());
    OSTX_TRY(LoadProofingPlexes());
    OSTX_TRY(LoadListTables());
    OSTX_TRY(LoadFields());
    // The DOP is read only now, after the fields, although its slot has been filled since the
    // start; the loads above must not rely on its values.
    OSTX_TRY(dop->Load(m_loadParams));
    OSTX_TRY(LoadTrackChangePlexes());
    return LoadAuthorsAndListNames();
}

// ---- The piece table, the text and the plain range plexes ----

ResultCode DWordModel::LoadPieceTable() {
    DPieceTable* pieces = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kPieceTable], &pieces));
    unsigned wordDocumentSize = 0;
    OSTX_TRY(m_wdDoc->GetSize(&wordDocumentSize));
    return pieces->Load(&m_loadParams, wordDocumentSize);
}

ResultCode DWordModel::LoadTextObject() {
    DTextObject* text = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kText], &text));
    const wdFIB* fib = m_fib->GetFib();
    return text->Load(&m_loadParams, m_wdDoc, static_cast<unsigned>(fib->textStart),
                      static_cast<unsigned>(fib->textEnd));
}

ResultCode DWordModel::LoadStoryPlexes() {
    // Footnote, comment and endnote texts, each before its references (which come with their
    // own classes).
    const struct {
        // Each row pairs the slot an object goes into with the FIB entry it is read from, and
        // GetRangePlex must list the same slots.
        unsigned slot;
        IFib::FcLcbDefined id;
    } stories[] = {{DataSlot::kFootnoteText, IFib::kPlcffndTxt},
                   {DataSlot::kCommentText, IFib::kPlcfandTxt},
                   {DataSlot::kEndnoteText, IFib::kPlcfendTxt}};
    for (const auto& s : stories) {
        DRangePlex* plex = nullptr;
        OSTX_TRY(MakeDataObject(&m_objects[s.slot], &plex));
        OSTX_TRY(plex->Load(&m_loadParams, s.id));
        plex->SetMinimumCount(1);
        plex->SetModeWord(1);
    }
    return kResultOk;
}

// Loaded like the story plexes but without their minimum count and mode word.
ResultCode DWordModel::LoadProofingPlexes() {
    const struct {
        unsigned slot;
        IFib::FcLcbDefined id;
    } proofing[] = {{DataSlot::kSpelling, IFib::kPlcfSpl},
                    {DataSlot::kGrammar, IFib::kPlcfGram},
                    {DataSlot::kAutoSummary, IFib::kPlcfAsumy}};
    for (const auto& p : proofing) {
        DRangePlex* plex = nullptr;
        OSTX_TRY(MakeDataObject(&m_objects[p.slot], &plex));
        OSTX_TRY(plex->Load(&m_loadParams, p.id));
    }
    return kResultOk;
}

// ---- The character and paragraph pages ----

ResultCode DWordModel::LoadFormatPages() {
    // Both page objects are created before either is loaded. m_data is null here when the document
    // has no data stream.
    DChpx* chars = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kCharPages], &chars));
    DPapx* paras = nullptr;
    OSTX_TRY(MakeDataObject(&m_objects[DataSlot::kParaPages], &paras));
    OSTX_TRY(chars->Load(&m_loadParams, m_wdDoc, m_data));
    return paras->Load(&m_loadParams, m_wdDoc, m_data);
}

DChpx* DWordModel::GetCharPages() const {
    return static_cast<DChpx*>(m_objects[DataSlot::kCharPages]);
}

DPapx* DWordModel::GetParaPages() const {
    return static_cast<DPapx*>(m_objects[DataSlot::kParaPages]);
}

DPieceTable* DWordModel::GetPieceTable() const {
    return static_cast<DPieceTable*>(m_objects[DataSlot::kPieceTable]);
}

DTextObject* DWordModel::GetTextObject() const {
    return static_cast<DTextObject*>(m_objects[DataSlot::kText]);
}

// Only these slots hold a DRangePlex, so the cast is limited to them and other slots answer null.
// A listed slot also answers null while its object is not loaded, so callers must check in both
// cases.
DRangePlex* DWordModel::GetRangePlex(unsigned slot) const {
    switch (slot) {
    case DataSlot::kFootnoteText:
    case DataSlot::kCommentText:
    case DataSlot::kEndnoteText:
    case DataSlot::kSpelling:
    case DataSlot::kGrammar:
    case DataSlot::kAutoSummary:
        return static_cast<DRangePlex*>(m_objects[slot]);
    default:
        return nullptr;
    }
}

// Repairs a main text count that is smaller than the text the pieces cover, then lets the data
// objects check themselves against the corrected size. With a main count of 100 and pieces ending
// at 120 the main story grows by 20.
ResultCode DWordModel::CheckFileIntegrity() {
    const wdFIB* fib = m_fib->GetFib();
    DPieceTable* pieces = GetPieceTable();
    bool otherStories = false;
    // The length of any other story counts against the repair: with notes or headers present, the
    // text beyond the main count may belong to them and not to the main story.
    for (unsigned i = DFib::kLongCcpFtn; i <= DFib::kLongCcpHdrTxbx; ++i)
        otherStories |= fib->longValues[i] != 0;
    if (pieces && uint16_t(fib->shortValues[kShortCreatedPrivate]) == kCreatedPrivateMagic &&
        fib->shortValues[DFib::kShortReserved2] == 0 &&
        fib->shortValues[kShortRevisedPrivate] == 0 && !otherStories) {
        unsigned last = 0;
        if (pieces->GetPieceTableRange(nullptr, &last) == kResultOk) {
            const uint32_t main = m_fib->GetMainTextCount();
            // Grown in one step, and only while the main story is short of the pieces' end.
            if (main < last) {
                // UpdateDomainSize names no story, so the main one is made current first.
                bool changed = false;
                m_domainManager->SetCurrentDomain(kDomainMain, &changed);
                m_domainManager->UpdateDomainSize(static_cast<int32_t>(last - main));
            }
        }
    }
    return m_messenger->SendCheckDataNotification();
}

// Refuses kinds of document the model does not handle, each with its own code. The order of the
// tests decides which code is reported when several apply.
ResultCode DWordModel::ValidateFile() {
    const wdFIB* fib = m_fib->GetFib();
    if (static_cast<uint16_t>(fib->shortValues[DFib::kShortReserved2]) == kRefusedMagic)
        return kErrWordBadMagic;
    if ((fib->flags & kFlagGlossary) || fib->pairs[kPairPlcfGlsy].lcb != 0)
        return kErrWordGlossary;
    if (fib->pairs[kPairPlcfWkb].lcb != 0)
        return kErrWordMasterDocument;
    // Saved versions are looked for in two places. The second lies in the FIB's variable tail, so
    // extraCount must be larger than the index before the entry may be read.
    if (fib->pairs[IFib::kDocUndoWord9].lcb != 0 ||
        (fib->extraCount > DFib::kExtraDocUndo && fib->extraPairs[DFib::kExtraDocUndo].lcb != 0))
        return kErrWordVersions;
    if (fib->pnNext != 0)
        return kErrWordAutoText;
    return ValidateTextboxes();
}

// Answers true once after a failed merge, whatever the result code was. It also turns the merge
// off for the next open, so the retry cannot fail in the same way; the conclusion of that open
// turns it on again.
bool DWordModel::OpenAgainAfter(ResultCode) {
    if (!m_fastSaveMergeFailed)
        return false;
    m_fastSaveMergeFailed = false;
    m_mergeFastSaved = false;
    return true;
}

// Runs the remaining steps as a chain in which the first error skips the rest. The properties are
// still read and the files still closed after an error, and that first error is the one returned.
ResultCode DWordModel::ConcludeModelSpecificFileOpening(unsigned changeCount, bool fresh) {
    InitChp(m_scratchChp.get());
    ResultCode rc = ValidateFile();
    if (rc == kResultOk)
        rc = CheckFileIntegrity();
    // One open only goes without the merge: the one made after it failed.
    const bool merge = m_mergeFastSaved;
    m_mergeFastSaved = true;
    if (rc == kResultOk && merge) {
        rc = MergeFastSavedFormatting();
        // A merge that cannot be made (a page or record without room for the merged
        // formatting, a Prc record the pieces name wrongly) must not refuse a document that
        // reads without it; only a lack of memory or disk is reported as it is.
        m_fastSaveMergeFailed = rc != kResultOk && rc != kErrModelNoMemory &&
                                rc != kErrWordStoreNoMemory &&
                                !(m_extender && m_extender->IsDiskOverflowError(rc));
    }
    if (rc == kResultOk)
        rc = LoadParagraphCharacterBounds(changeCount, fresh);
    if (rc == kResultOk)
        rc = ConcludeTrackChanges();
    if (rc == kResultOk) {
        const DDop* dop = GetDop();
        const uint8_t show = dop && dop->GetTrackRevisions() ? 1 : 0;
        m_showTrackDeletions[0] = show;
        m_showTrackDeletions[1] = show;
    }
    // Must come before CloseStorage, since the summary stream is read from the storage. Its result
    // is kept apart and does not fail the open.
    if (m_storage)
        LoadDocProperties();
    CloseStorage();
    const ResultCode closed = m_file ? m_file->Close() : kResultOk;
    return rc != kResultOk ? rc : closed;
}

namespace {
// The read callback for doc_prop_binary. Every call seeks to an absolute offset first, so the
// parser may ask for pieces in any order, and `read` may come back smaller than `count`.
ResultCode ReadSummary(void* context, unsigned char* buffer, unsigned count, unsigned offset,
                       unsigned* read) {
    auto* stream = static_cast<DHandleStruct*>(context);
    OSTX_TRY(OleSeekStream(stream, 0, static_cast<long>(offset)));
    unsigned long got = 0;
    OSTX_TRY(OleReadStream(stream, count, reinterpret_cast<char*>(buffer), &got));
    *read = static_cast<unsigned>(got);
    return kResultOk;
}
} // namespace

void DWordModel::LoadDocProperties() {
    clear_doc_prop(&m_docProps);
    ModelStreamCloser s;
    m_docPropsResult = OleOpenStreamByName(m_storage, kSummaryInformation, &s.stream);
    if (m_docPropsResult == kResultOk)
        m_docPropsResult = doc_prop_binary(s.stream, ReadSummary, &m_docProps);
}

// Nulls the pointer after closing, so the conclusion of the open, CloseWorkingFiles and the
// destructor can all call it without closing the storage twice.
void DWordModel::CloseStorage() {
    if (m_storage) {
        (void)OleCloseStorage(m_storage); // opened for reading: closing loses nothing
        m_storage = nullptr;
    }
}

// The objects are told first and destroyed only when that succeeds; a failure, for example in
// writing their files, keeps them and skips the base class's unload. The listeners are
// unregistered in either case.
ResultCode DWordModel::UnloadFileObjects(bool deleteFiles) {
    ResultCode rc = kResultOk;
    if (m_messenger) {
        rc = m_messenger->SendUnLoadNotification(deleteFiles);
        if (rc == kResultOk)
            m_messenger->DestroyObjects();
    }
    if (rc == kResultOk)
        rc = DWordModelBase::UnloadFileObjects(deleteFiles);
    UnregisterListeners();
    // The alias goes with the object; a failed unload notice leaves both in place.
    if (!m_objects[DataSlot::kSavedState])
        m_wordState = nullptr;
    // m_lvc points at the object in this slot, so it must not outlive it.
    if (!m_objects[DataSlot::kListCache])
        m_lvc = nullptr;
    return rc;
}

// Goes on through all three streams after a failure and reports the first error, so one file that
// cannot be closed does not keep the others open.
ResultCode DWordModel::CloseWorkingFiles(bool deleteFiles) {
    ResultCode rc = kResultOk;
    for (DStream** s : {&m_wdDoc, &m_table, &m_data}) {
        if (!*s)
            continue;
        const ResultCode closed = CloseWorkingFile(m_extender, (*s)->GetFile(), deleteFiles);
        if (rc == kResultOk)
            rc = closed;
        (*s)->ReleaseStream();
        *s = nullptr;
    }
    // A failed open may still hold the compound file.
    CloseStorage();
    if (m_file)
        (void)m_file->Close(); // opened for reading only
    return rc;
}

// Answers a count of 0 and a null list, still with kResultOk, when the selections belong to
// another story. The list stays the selection manager's: callers must neither free nor change it.
ResultCode DWordModel::GetSelection(DomainType domain, uint32_t* count, DSelection** selections) {
    const bool ours =
        m_selections && m_selections->GetCount() > 0 && m_selections->GetDomain() == domain;
    const DSelection* all = nullptr;
    if (ours)
        m_selections->GetAll(&all);
    if (count)
        *count = ours ? m_selections->GetCount() : 0;
    if (selections)
        *selections = const_cast<DSelection*>(all); // the interface hands out the manager's list
    return kResultOk;
}

// Having no selection is not an error: the answer is then kDomainNone.
ResultCode DWordModel::GetSelectionDomain(DomainType* domain) {
    if (!domain)
        return kErrBadArgument;
    *domain =
        m_selections && m_selections->GetCount() > 0 ? m_selections->GetDomain() : kDomainNone;
    return kResultOk;
}
