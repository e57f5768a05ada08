/*
 * Keeps the editing state of a presentation in a working file that a later Init can read back.
 * DPowerPointState owns the file, which holds a fixed header, a counter for temporary file ids, a
 * list of recoverable file ids and, directly behind that list, the view state encoded by
 * DPresViewState. Init must come before the setters, which write their field straight to its
 * place. Since the view state begins where the list ends, the list has to be complete before
 * WriteViewState and unchanged until ReadViewState. VerifyViewState is a separate step that fits a
 * view state to the model.
 */
#include "slides/binary/saved-state.h"

#include <cstring>
#include <new>
#include <string>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/flattener.h"
#include "slides/binary/model-interface.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/slide-interface.h"

namespace Brommel_Ostrane_Stagewell {

namespace saved_state {

// Byte positions in the file, packed without padding: the version fills bytes 0 to 3 and the state
// only two bytes, so the 32-bit fields after it start at 6, 10 and 14.
constexpr uint32_t kStateAt = 4;
constexpr uint32_t kEditOffsetAt = 6;
constexpr uint32_t kEditGuidAt = 10;
constexpr uint32_t kNextSlideIdAt = 14;
constexpr uint32_t kTempCounterAt = 18;
constexpr uint32_t kRecoverableCountAt = 22;
constexpr uint32_t kRecoverableListAt = 26;
constexpr uint32_t kFirstTempFileId = 200;

// Four-character view names that older writers stored instead of the number.
constexpr uint32_t kViewNameOutline = 0x6F75746C;
constexpr uint32_t kViewNameSlide = 0x736C6964;
constexpr uint32_t kViewNameNotes = 0x6E6F7465;

/// The file is set to a 1 KiB write buffer while several fields are written at once.
constexpr unsigned kHeaderBuffer = 1024;

ResultCode FileSize(VFile* file, uint32_t* size) {
    unsigned s = 0;
    OSTX_TRY(file->GetFileSize(&s));
    *size = s;
    return kResultOk;
}

/// Reads exactly `count` bytes at `position`; kErrPptSavedStateDamaged when the file ends
/// first.
ResultCode ReadAt(VFile* file, uint32_t position, uint32_t count, uint8_t* out) {
    uint32_t size = 0;
    OSTX_TRY(FileSize(file, &size));
    // Compared by subtraction because position + count could wrap. In a file of 100 bytes, 56
    // bytes at position 60 are refused, as only 40 remain.
    if (position > size || count > size - position)
        return kErrPptSavedStateDamaged;
    OSTX_TRY(file->Seek(position));
    unsigned read = 0;
    OSTX_TRY(file->Read(count, out, &read));
    return read == count ? kResultOk : kErrPptSavedStateDamaged;
}

/// The text length of a block of a slide, or of its note.
ResultCode BlockLength(IDataProvider* model, uint16_t slideIndex, uint16_t block,
                       uint32_t* length) {
    uint32_t id = 0;
    OSTX_TRY(model->GetSlideID(slideIndex, &id, true));
    ISlide* slide = nullptr;
    OSTX_TRY(model->GetSlide(id, &slide));
    if (!slide)
        return kErrMissingObject;
    ResultCode rc = kResultOk;
    *length = 0;
    // The note is not one of the counted text blocks; its marker value selects it before any index
    // test. Passing null for the text asks for the length alone.
    if (block == kPptNoteBlock) {
        rc = slide->GetNote(nullptr, length);
    } else {
        uint32_t count = 0;
        rc = slide->GetTextBlockCount(&count);
        // A block the slide does not have is no error: the length stays 0, and the caller then
        // rejects an offset above 0.
        if (rc == kResultOk && block < count)
            rc = slide->GetTextBlockText(block, nullptr, length);
    }
    // Reached on success and failure alike, so the reference from GetSlide is given back either
    // way.
    slide->Release();
    return rc;
}

/// The first block of slide 0 that the outline shows as its own, or the empty-title line.
uint16_t FirstOutlineBlock(IDataProvider* model) {
    // Each failure ends in kPptNoBlockLine, so callers get a usable block value and no error code.
    uint16_t count = 0;
    if (!model || model->GetSlideCount(&count, true) != kResultOk || count == 0)
        return kPptNoBlockLine;
    uint32_t id = 0;
    ISlide* slide = nullptr;
    if (model->GetSlideID(0, &id, true) != kResultOk || model->GetSlide(id, &slide) != kResultOk ||
        !slide)
        return kPptNoBlockLine;
    uint16_t found = kPptNoBlockLine;
    uint32_t blocks = 0;
    if (slide->GetTextBlockCount(&blocks) == kResultOk) {
        // Stopping below kPptNoBlockLine keeps a real index from being mistaken for that marker
        // and lets it fit in 16 bits.
        for (uint32_t b = 0; b < blocks && b < kPptNoBlockLine; ++b) {
            uint32_t flags = 0;
            if (slide->GetTextBlockFlags(b, &flags) == kResultOk &&
                !(flags & kPptBlockShownAsOther)) {
                found = static_cast<uint16_t>(b);
                break;
            }
        }
    }
    slide->Release();
    return found;
}

} // namespace saved_state

DPresViewState::DPresViewState() = default;

ResultCode DPresViewState::GetSelection(PptSelection* selection) const {
    if (!selection)
        return kErrBadArgument;
    *selection = m_selection;
    return kResultOk;
}

ResultCode DPresViewState::GetPanLocation(DPoint* pan) const {
    if (!pan)
        return kErrBadArgument;
    *pan = m_pan;
    return kResultOk;
}

namespace saved_state {

/// The 56 bytes of a view state.
void EncodeView(uint8_t* out, uint32_t viewType, uint32_t slideIndex, const DPoint& pan,
                const DPresViewState::ViewPosition& outline,
                const DPresViewState::ViewPosition& notes, const PptSelection& selection) {
    // SerializeIn reads these fields back in the same order, so a change to the layout has to be
    // made in both. Each selection end takes 8 bytes: offset, block, slide.
    put_le32(viewType, out + 0);
    put_le32(slideIndex, out + 4);
    put_le32(static_cast<uint32_t>(pan.x), out + 8);
    put_le32(static_cast<uint32_t>(pan.y), out + 12);
    put_le32(outline.charOffset, out + 16);
    put_le32(static_cast<uint32_t>(outline.lineOffset), out + 20);
    put_le32(outline.viewValue, out + 24);
    put_le32(notes.charOffset, out + 28);
    put_le32(static_cast<uint32_t>(notes.lineOffset), out + 32);
    put_le32(notes.viewValue, out + 36);
    put_le32(selection.start.offset, out + 40);
    put_le16(selection.start.block, out + 44);
    put_le16(selection.start.slide, out + 46);
    put_le32(selection.end.offset, out + 48);
    put_le16(selection.end.block, out + 52);
    put_le16(selection.end.slide, out + 54);
}

ResultCode WriteView(VFile* file, uint32_t offset, const uint8_t* bytes) {
    if (!file)
        return kErrBadArgument;
    bool open = false;
    OSTX_TRY(file->IsOpen(&open));
    if (!open)
        return kErrFileBadMode;
    OSTX_TRY(file->Seek(offset));
    return file->Write(kPptViewStateBytes, bytes);
}

} // namespace saved_state

ResultCode DPresViewState::SerializeOut(VFile* file, uint32_t offset) const {
    uint8_t bytes[kPptViewStateBytes];
    saved_state::EncodeView(bytes, viewType, slideIndex, m_pan, outline, notes, m_selection);
    return saved_state::WriteView(file, offset, bytes);
}

ResultCode DPresViewState::SerializeOutDefaults(VFile* file, uint32_t offset) {
    // Everything but the view type and the pan is filled with this pattern; the 16-bit block and
    // slide fields take half of it, 0x7FFF. The method is static, so clearing the stored copy
    // leaves the loaded object alone.
    constexpr uint32_t kUnknown = 0x7FFF7FFF;
    const ViewPosition unknown = {kUnknown, static_cast<int32_t>(kUnknown), kUnknown};
    const PptOffset unset = {0x7FFF, 0x7FFF, kUnknown};
    uint8_t bytes[kPptViewStateBytes];
    saved_state::EncodeView(bytes, kNone, kUnknown, DPoint{0, 0}, unknown, unknown,
                            PptSelection{unset, unset});
    return saved_state::WriteView(file, offset, bytes);
}

ResultCode DPresViewState::SerializeIn(VFile* file, uint32_t offset) {
    if (!file)
        return kErrBadArgument;
    bool open = false;
    OSTX_TRY(file->IsOpen(&open));
    if (!open)
        return kErrFileBadMode;
    uint8_t bytes[kPptViewStateBytes];
    // All 56 bytes are read before a member is assigned, so a short file leaves the object as it
    // was.
    ResultCode rc = saved_state::ReadAt(file, offset, kPptViewStateBytes, bytes);
    if (rc == kResultOk) {
        ByteReader r(bytes, sizeof bytes);
        uint32_t type = r.U32LE();
        // Numbers up to kNotes are taken as they are. A larger value is either one of the old
        // names, mapped to its number, or unknown and turned into kNone.
        if (type > kNotes) {
            switch (type) {
            case saved_state::kViewNameOutline:
                type = kOutline;
                break;
            case saved_state::kViewNameSlide:
                type = kSlide;
                break;
            case saved_state::kViewNameNotes:
                type = kNotes;
                break;
            default:
                type = kNone;
                break;
            }
        }
        viewType = type;
        slideIndex = r.U32LE();
        m_pan.x = static_cast<int32_t>(r.U32LE());
        m_pan.y = static_cast<int32_t>(r.U32LE());
        outline.charOffset = r.U32LE();
        outline.lineOffset = static_cast<int32_t>(r.U32LE());
        outline.viewValue = r.U32LE();
        notes.charOffset = r.U32LE();
        notes.lineOffset = static_cast<int32_t>(r.U32LE());
        notes.viewValue = r.U32LE();
        m_selection.start.offset = r.U32LE();
        m_selection.start.block = r.U16LE();
        m_selection.start.slide = r.U16LE();
        m_selection.end.offset = r.U32LE();
        m_selection.end.block = r.U16LE();
        m_selection.end.slide = r.U16LE();
    }
    // A stored state is applied once: the next reading finds the defaults.
    const ResultCode cleared = SerializeOutDefaults(file, offset);
    // A read error outranks a clearing error. When only the clearing failed, the members already
    // hold the loaded state although an error is returned.
    return rc != kResultOk ? rc : cleared;
}

// Moves the view to the start of the presentation but keeps viewType and both viewValue fields.
// viewType must be settled before the call, because it decides which block the empty selection
// lands in: the first outline block, the note, or block 0.
void DPresViewState::Reset(IDataProvider* model) {
    slideIndex = 0;
    m_pan = {0, 0};
    outline.charOffset = 0;
    outline.lineOffset = 0;
    notes.charOffset = 0;
    notes.lineOffset = 0;
    m_selection = {{0, 0, 0}, {0, 0, 0}};
    uint16_t block = 0;
    if (viewType == kOutline)
        block = saved_state::FirstOutlineBlock(model);
    else if (viewType == kNotes)
        block = kPptNoteBlock;
    m_selection.start.block = block;
    m_selection.end.block = block;
}

// Resets a state that no longer fits the model. A misfit by itself still returns kResultOk; error
// codes come from a null model or a model call that failed.
ResultCode DPresViewState::VerifyViewState(IDataProvider* model) {
    if (!model) {
        Reset(nullptr);
        return kErrPptFlattenerNoSuchText;
    }
    uint16_t count = 0;
    ResultCode rc = model->GetSlideCount(&count, true);
    if (rc != kResultOk) {
        Reset(model);
        return rc;
    }
    // The slide view depends on the slide index alone, so its selection is not examined. With no
    // slides at all, even index 0 counts as out of range and is reset.
    if (viewType == kSlide) {
        if (slideIndex >= count)
            Reset(model);
        return kResultOk;
    }
    // The type is changed before Reset, which picks the selection's block by it.
    if (viewType > kNotes) {
        viewType = kSlide;
        Reset(model);
        return kResultOk;
    }
    // These are references into m_selection, so Reset changes what they show; each test reads them
    // before resetting.
    const PptOffset& a = m_selection.start;
    const PptOffset& b = m_selection.end;
    if (a.slide != b.slide || a.slide >= count) {
        Reset(model);
        return kResultOk;
    }
    // Stays 0 unless both ends lie in one block that suits the view: a text block for the outline,
    // the note for notes. A selection from block 1 offset 0 to block 2 offset 5 is therefore
    // reset, since 5 exceeds 0.
    uint32_t length = 0;
    const bool sameBlock = a.block == b.block;
    if (viewType == kOutline && sameBlock && a.block != kPptNoteBlock)
        rc = saved_state::BlockLength(model, a.slide, a.block, &length);
    else if (viewType == kNotes && sameBlock && a.block == kPptNoteBlock)
        rc = saved_state::BlockLength(model, a.slide, a.block, &length);
    // An offset equal to the length is the end of the text and passes: for a block of 10
    // characters, 10 is kept and 11 resets.
    if (rc != kResultOk || a.offset > length || b.offset > length)
        Reset(model);
    return rc;
}

ResultCode DPowerPointState::WriteU16At(uint32_t position, uint16_t value) {
    if (!m_file)
        return kErrNotInitialised;
    OSTX_TRY(m_file->Seek(position));
    return m_file->WriteUInt16(value);
}

ResultCode DPowerPointState::WriteU32At(uint32_t position, uint32_t value) {
    if (!m_file)
        return kErrNotInitialised;
    OSTX_TRY(m_file->Seek(position));
    return m_file->WriteUInt32(value);
}

// A field beyond the end of the file is reported through `present` with a value of 0, not as an
// error. Flush writes only the first 18 bytes, so a new file has neither the counter nor the list
// yet.
ResultCode DPowerPointState::ReadU32At(uint32_t position, uint32_t* value, bool* present) {
    *value = 0;
    *present = false;
    if (!m_file)
        return kErrNotInitialised;
    uint32_t size = 0;
    OSTX_TRY(saved_state::FileSize(m_file, &size));
    // The size is tested first because size - 4 would wrap for a smaller file. With 18 bytes,
    // position 18 is beyond 14 and counts as absent.
    if (size < 4 || position > size - 4)
        return kResultOk;
    uint8_t bytes[4];
    OSTX_TRY(saved_state::ReadAt(m_file, position, 4, bytes));
    *value = get_ule32(bytes);
    *present = true;
    return kResultOk;
}

DPowerPointState::~DPowerPointState() {
    // The file object is made in Init and owned here; the platform pointer is borrowed and left
    // alone.
    delete m_file;
}

ResultCode DPowerPointState::Init(IPlatformExtender* platform, const char* uniqueId, bool create,
                                  bool writeHeader) {
    if (!platform || !uniqueId)
        return kErrBadArgument;
    // A repeated Init uses the same file object again.
    if (!m_file) {
        m_file = new (std::nothrow) VFile();
        if (!m_file)
            return kErrPptNoMemory;
    }
    m_platform = platform;
    std::string name(uniqueId);
    name += kPptSavedStateName;
    OSTX_TRY(platform->InitWorkingFile(m_file, name.c_str()));
    if (create)
        OSTX_TRY(m_file->Create());
    const ResultCode opened = m_file->Open(VFile::kReadWrite);
    // A missing file is left closed; reading its header below then reports it.
    if (opened != kResultOk && opened != kErrFileCannotOpen)
        return opened;
    if (!create) {
        bool open = false;
        OSTX_TRY(m_file->IsOpen(&open));
        uint8_t header[kPptSavedStateHeaderBytes];
        // The version is read by itself before the full header, so a missing, very short or
        // differently versioned file gives kErrPptSavedStateVersion, while a matching version with
        // a cut-off header gives kErrPptSavedStateDamaged.
        if (!open || saved_state::ReadAt(m_file, 0, 4, header) != kResultOk ||
            get_ule32(header) != kPptSavedStateVersion)
            return kErrPptSavedStateVersion;
        const ResultCode rc = saved_state::ReadAt(m_file, 0, kPptSavedStateHeaderBytes, header);
        if (rc != kResultOk)
            return rc;
        // The fields must be taken in the order in which Flush writes them; the version was tested
        // above and is skipped.
        ByteReader r(header, sizeof header);
        r.Skip(4);
        m_state = static_cast<PptSaveState>(r.U16LE());
        m_editOffset = r.U32LE();
        m_editGuid = r.U32LE();
        m_nextSlideId = r.U32LE();
    }
    // For a created file this stores the members as they stand, since nothing was loaded into
    // them.
    if (writeHeader)
        OSTX_TRY(Flush());
    return kResultOk;
}

// Without `discard` the file is closed and stays for a later Init; with it the contents go. The
// file object survives both, so Init may follow.
ResultCode DPowerPointState::UnInit(bool discard) {
    if (!m_file)
        return kResultOk;
    bool open = false;
    ResultCode rc = m_file->IsOpen(&open);
    if (!discard)
        return open ? m_file->Close() : rc;
    // A platform that reuses its working files gets the file emptied instead of destroyed. Cutting
    // it to 0 needs it open, so a closed file is opened for that first.
    if (m_platform && m_platform->DoReuseWorkingFiles()) {
        if (!open)
            rc = m_file->Open(VFile::kReadWrite);
        if (rc == kResultOk)
            rc = m_file->SetFileSize(0);
        const ResultCode closed = m_file->Close();
        return rc != kResultOk ? rc : closed;
    }
    if (open)
        rc = m_file->Close();
    // The file goes even when closing it failed.
    const ResultCode removed = m_file->Destroy();
    return rc != kResultOk ? rc : removed;
}

ResultCode DPowerPointState::Flush() {
    if (!m_file)
        return kErrNotInitialised;
    OSTX_TRY(m_file->SetBufferSize(saved_state::kHeaderBuffer));
    // The writes are chained through rc instead of returning early, so that the buffer is set back
    // to 0 after a failure too.
    ResultCode rc = m_file->Seek(0u);
    if (rc == kResultOk)
        rc = m_file->WriteUInt32(kPptSavedStateVersion);
    if (rc == kResultOk)
        rc = m_file->WriteUInt16(static_cast<uint16_t>(m_state));
    if (rc == kResultOk)
        rc = m_file->WriteUInt32(m_editOffset);
    if (rc == kResultOk)
        rc = m_file->WriteUInt32(m_editGuid);
    if (rc == kResultOk)
        rc = m_file->WriteUInt32(m_nextSlideId);
    // Setting the buffer to 0 writes it out; its failure is the one that counts when the
    // writes into the buffer went well.
    const ResultCode flushed = m_file->SetBufferSize(0);
    return rc != kResultOk ? rc : flushed;
}

ResultCode DPowerPointState::SetState(PptSaveState state) {
    // The member changes before the write, as in the three setters below. When the write fails it
    // keeps the new value, and a later Flush stores it.
    m_state = state;
    return WriteU16At(saved_state::kStateAt, static_cast<uint16_t>(state));
}

ResultCode DPowerPointState::SetEditOffset(uint32_t offset) {
    m_editOffset = offset;
    return WriteU32At(saved_state::kEditOffsetAt, offset);
}

ResultCode DPowerPointState::SetEditGuid(uint32_t guid) {
    m_editGuid = guid;
    return WriteU32At(saved_state::kEditGuidAt, guid);
}

ResultCode DPowerPointState::SetNextSlideId(uint32_t id) {
    m_nextSlideId = id;
    return WriteU32At(saved_state::kNextSlideIdAt, id);
}

// Ids start at 200 and count up: a file without a counter yields 200, the next call 201.
ResultCode DPowerPointState::GetNextTempFileID(uint32_t* id) {
    if (!id)
        return kErrBadArgument;
    uint32_t counter = 0;
    bool present = false;
    OSTX_TRY(ReadU32At(saved_state::kTempCounterAt, &counter, &present));
    // The counter is absent only below 22 bytes, so this extends the file to the counter's end and
    // never cuts it.
    if (!present)
        OSTX_TRY(m_file->SetFileSize(saved_state::kRecoverableCountAt));
    // Past the end of the id space the counter starts again rather than wrap to 0.
    const uint32_t next = counter < saved_state::kFirstTempFileId || counter == UINT32_MAX
                              ? saved_state::kFirstTempFileId
                              : counter + 1;
    // Stored before the id is handed out, so an id whose use could not be recorded is not given to
    // the caller.
    OSTX_TRY(WriteU32At(saved_state::kTempCounterAt, next));
    *id = next;
    return kResultOk;
}

ResultCode DPowerPointState::GetRecoverableFileCount(uint32_t* count) {
    if (!count)
        return kErrBadArgument;
    bool present = false;
    OSTX_TRY(ReadU32At(saved_state::kRecoverableCountAt, count, &present));
    // A file that ends before the count field simply has no recoverable files.
    if (!present)
        return kResultOk;
    // Every id the count claims must be in the file.
    uint32_t size = 0;
    OSTX_TRY(saved_state::FileSize(m_file, &size));
    // A present count means at least 26 bytes, so the subtraction cannot wrap. A file of 34 bytes
    // has room for two ids, and a count of 3 is reported as damaged.
    if (*count > (size - saved_state::kRecoverableListAt) / 4) {
        *count = 0;
        return kErrPptSavedStateDamaged;
    }
    return kResultOk;
}

// Appends behind the last id: with two ids kept, the third goes to 26 + 8 = 34. That is also where
// a view state would begin, so one written earlier is overwritten and has to be written again.
ResultCode DPowerPointState::AddRecoverableFile(uint32_t id) {
    uint32_t count = 0;
    OSTX_TRY(GetRecoverableFileCount(&count));
    OSTX_TRY(WriteU32At(saved_state::kRecoverableCountAt, count + 1));
    return WriteU32At(saved_state::kRecoverableListAt + 4 * count, id);
}

ResultCode DPowerPointState::GetRecoverableIDatIndex(uint32_t index, uint32_t* id) {
    if (!id)
        return kErrBadArgument;
    uint32_t count = 0;
    OSTX_TRY(GetRecoverableFileCount(&count));
    // An index past the list gets the same code as a damaged file, so callers should ask for the
    // count first.
    if (index >= count)
        return kErrPptSavedStateDamaged;
    bool present = false;
    OSTX_TRY(ReadU32At(saved_state::kRecoverableListAt + 4 * index, id, &present));
    return present ? kResultOk : kErrPptSavedStateDamaged;
}

ResultCode DPowerPointState::ClearRecoverableFileCount() {
    OSTX_TRY(WriteU32At(saved_state::kRecoverableCountAt, 0));
    // Cutting the file right behind the count drops the ids and a view state stored after them.
    return m_file->SetFileSize(saved_state::kRecoverableListAt);
}

// Measures up to the end of the id list, without the view state: three ids give 26 + 12 = 38. An
// unreadable count is treated as an empty list and gives 26.
uint32_t DPowerPointState::GetDataLength() {
    uint32_t count = 0;
    if (GetRecoverableFileCount(&count) != kResultOk)
        count = 0;
    return saved_state::kRecoverableListAt + 4 * count;
}

ResultCode DPowerPointState::WriteViewState(const DPresViewState& state) {
    if (!m_file)
        return kErrNotInitialised;
    // The list's length is asked with its failure kept: written at a guessed place, the
    // view state would overwrite recoverable ids.
    uint32_t count = 0;
    OSTX_TRY(GetRecoverableFileCount(&count));
    return state.SerializeOut(m_file, saved_state::kRecoverableListAt + 4 * count);
}

ResultCode DPowerPointState::ReadViewState(DPresViewState* state) {
    if (!state)
        return kErrBadArgument;
    if (!m_file)
        return kErrNotInitialised;
    uint32_t count = 0;
    // The place is worked out as in WriteViewState, so both agree only while the id count is the
    // same. Reading also writes: SerializeIn replaces the stored state with defaults.
    OSTX_TRY(GetRecoverableFileCount(&count));
    return state->SerializeIn(m_file, saved_state::kRecoverableListAt + 4 * count);
}

} // namespace Brommel_Ostrane_Stagewell
