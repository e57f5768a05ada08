#include "slides/binary/powerpoint-file.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/byte-order.h"
#include "core/cfb.h"
#include "core/docprops.h"
#include "core/log.h"
#include "core/stream-ole.h"
#include "core/stream-zlib.h"
#include "core/vfile.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/ppt-change.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/saved-state.h"

namespace Brommel_Ostrane_Stagewell {

DPowerPointFile::DPowerPointFile()
    : m_containerLocs(8, 0), m_masters(4, 0), m_slides(16, 0), m_notes(16, 0), m_fonts(8, 0),
      m_pictures(8, 0) {
    InvalidateSelection(&m_selection);
}

DPowerPointFile::~DPowerPointFile() {
    if (m_listening && m_listeners)
        (void)m_listeners->UnregisterListener(
            kPptModelChannel, static_cast<IListener*>(this)); // nothing left to tell
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i)
        if (m_slideCache.GetData()[i].slide)
            m_slideCache.GetData()[i].slide->Release();
    m_slideCache.Reset();
    m_notesOwners.Reset();
    FreeLists();
    delete m_change;
    delete m_userStream;
    delete m_docStream;
    if (m_shiftMessage)
        m_shiftMessage->Release();
    if (m_changeMessage)
        m_changeMessage->Release();
    if (m_redrawMessage)
        m_redrawMessage->Release();
    delete m_state;
    if (m_picStream)
        (void)OleCloseStream(&m_picStream); // read-only: closing cannot lose anything
    if (m_dual)
        (void)OleCloseStorage(m_dual);
    if (m_storage)
        (void)OleCloseStorage(m_storage);
    delete m_source;
}

void DPowerPointFile::FreeLists() {
    for (DVector<PrvSlideEntry>* list : {&m_slides, &m_masters}) {
        PrvSlideEntry* items = list->GetData();
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            if (items[i].extPara) {
                items[i].extPara->Reset();
                delete items[i].extPara;
            }
        }
        list->Reset();
    }
    m_notes.Reset();
    m_notesOwnersKnown = false;
    m_persist.Clear();
    m_watched.Clear();
    m_containerLocs.Reset();
    m_fonts.Reset();
    m_pictures.Reset();
}

int32_t DPowerPointFile::AddRef() {
    return ++m_refCount;
}

int32_t DPowerPointFile::Release() {
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}


ResultCode DPowerPointFile::GetSelection(PptSelection* selection) {
    if (selection)
        *selection = m_selection;
    return kResultOk;
}

ResultCode DPowerPointFile::CloseFile() {
    if (m_state)
        (void)m_state->SetState(kPptStateClosed); // the file goes below
    if (m_platform) {
        if (m_docStream && m_docStream->GetPath())
            (void)CloseWorkingFile(m_platform, m_docStream, true);
        if (m_userStream && m_userStream->GetPath())
            (void)CloseWorkingFile(m_platform, m_userStream, true);
    }
    m_uniqueId[0] = 0;
    m_uniqueIdValue = 0;
    m_checksum = 0;
    if (m_picStream)
        (void)OleCloseStream(&m_picStream);
    if (m_dual) {
        (void)OleCloseStorage(m_dual);
        m_dual = nullptr;
    }
    if (m_storage) {
        (void)OleCloseStorage(m_storage);
        m_storage = nullptr;
    }
    if (m_change)
        (void)m_change->UnInit(true);
    if (m_state)
        (void)m_state->UnInit(true);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Reading.

ResultCode DPowerPointFile::GetSlideCount(uint16_t* count, bool /*displayable*/) {
    if (!count)
        return kErrBadArgument;
    *count = static_cast<uint16_t>(m_slides.GetCount());
    return kResultOk;
}

ResultCode DPowerPointFile::GetSlideID(uint16_t index, uint32_t* id, bool /*displayable*/) {
    if (!id)
        return kErrBadArgument;
    if (index >= m_slides.GetCount())
        return kErrPptBadSlideIndex;
    *id = m_slides.GetData()[index].atom.slideId;
    return kResultOk;
}

ResultCode DPowerPointFile::GetSlide(uint32_t id, ISlide** slide) {
    if (!slide)
        return kErrBadArgument;
    DPowerPointSlide* found = nullptr;
    const ResultCode rc = GetSlideFromParent(id, &found);
    *slide = found;
    return rc;
}

ResultCode DPowerPointFile::GetSlideFromParent(uint32_t id, DPowerPointSlide** slide) {
    if (!slide)
        return kErrBadArgument;
    *slide = nullptr;
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i) {
        const PrvSlideCacheEntry entry = m_slideCache.GetData()[i];
        if (entry.slide && entry.id == id) {
            entry.slide->AddRef();
            *slide = entry.slide;
            return kResultOk;
        }
    }
    const DVector<PrvSlideEntry>& list = (id & 0x80000000u) ? m_masters : m_slides;
    if (list.GetCount() == 0)
        return kErrPptNoList;
    const PrvSlideEntry* entry = nullptr;
    for (unsigned i = 0; i < list.GetCount() && !entry; ++i)
        if (list.GetData()[i].atom.slideId == id)
            entry = &list.GetData()[i];
    if (!entry)
        return kErrPptBadSlideIndex;
    auto* made = new (std::nothrow) DPowerPointSlide();
    if (!made)
        return kErrPptNoMemory;
    const ResultCode rc = made->Init(static_cast<IPowerPointParentFile*>(this), m_listeners,
                                     entry->key, entry->extPara);
    // A slide that could not be read is neither kept nor handed out: callers that stop at the
    // failure would never release it.
    if (rc != kResultOk) {
        made->Release();
        return rc;
    }
    unsigned empty = m_slideCache.GetCount();
    for (unsigned i = m_slideCache.GetCount(); i > 0; --i) {
        if (!m_slideCache.GetData()[i - 1].slide) {
            empty = i - 1;
            break;
        }
    }
    if (empty == m_slideCache.GetCount()) {
        if (m_slideCache.AddItem(PrvSlideCacheEntry{id, made}) != kResultOk) {
            made->Release();
            return kErrPptNoMemory;
        }
    } else {
        m_slideCache.GetData()[empty] = PrvSlideCacheEntry{id, made};
    }
    made->AddRef();
    *slide = made;
    return kResultOk;
}

ResultCode DPowerPointFile::RemoveSlideFromCache(uint32_t id) {
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i) {
        PrvSlideCacheEntry& entry = m_slideCache.GetData()[i];
        if (entry.slide && entry.id == id) {
            entry.slide->Release();
            entry = PrvSlideCacheEntry{kPptCacheRemoved, nullptr};
        }
    }
    return kResultOk;
}

void DPowerPointFile::FreeAllUnusedSlides() {
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i) {
        PrvSlideCacheEntry& entry = m_slideCache.GetData()[i];
        if (!entry.slide)
            continue;
        // Only the cache's reference left: AddRef and Release tell the count.
        if (entry.slide->AddRef() == 2) {
            entry.slide->Release();
            entry.slide->Release();
            entry = PrvSlideCacheEntry{kPptCacheFreed, nullptr};
        } else {
            entry.slide->Release();
        }
    }
}

void DPowerPointFile::ClearTextCacheInCachedSlides() {
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i)
        if (m_slideCache.GetData()[i].slide)
            m_slideCache.GetData()[i].slide->ClearTextCache();
}

unsigned DPowerPointFile::GetCachedSlideCount() const {
    unsigned count = 0;
    for (unsigned i = 0; i < m_slideCache.GetCount(); ++i)
        if (m_slideCache.GetData()[i].slide)
            ++count;
    return count;
}

ResultCode DPowerPointFile::GetSlideTitle(uint32_t id, VString* title) {
    if (!title)
        return kErrBadArgument;
    title->Clear();
    DPowerPointSlide* slide = nullptr;
    ResultCode rc = GetSlideFromParent(id, &slide);
    uint32_t index = 0;
    if (rc == kResultOk && slide->GetTitleTextBlock(&index) == kResultOk) {
        uint16_t* text = nullptr;
        uint32_t length = 0;
        rc = slide->GetTextBlockText(index, &text, &length);
        if (rc == kResultOk)
            rc = title->SetString(text, length, VString::kEncodeUTF16LE);
        delete[] text;
    }
    if (slide)
        slide->Release();
    return rc;
}

ResultCode DPowerPointFile::GetSlideTiming(uint32_t id, uint32_t* milliseconds) {
    if (!milliseconds)
        return kErrBadArgument;
    DPowerPointSlide* slide = nullptr;
    ResultCode rc = GetSlideFromParent(id, &slide);
    PSR_SSSlideInfoAtom info{};
    if (rc == kResultOk)
        rc = slide->GetSlideshowInfoAtom(&info);
    if (slide)
        slide->Release();
    if (rc != kResultOk)
        return rc;
    // Only an automatic advance has a time.
    if (!(info.flags & 0x0400))
        return kErrPptNoTiming;
    *milliseconds = static_cast<uint32_t>(info.slideTime);
    return kResultOk;
}

ResultCode DPowerPointFile::GetSlideshowRange(uint16_t* first, uint16_t* last) {
    if (!first || !last)
        return kErrBadArgument;
    const unsigned count = m_slides.GetCount();
    *first = 0;
    *last = static_cast<uint16_t>(count == 0 ? 0 : count - 1);
    if (m_slideShow.flags & 0x4) {
        if (m_slideShow.startSlide != kPptUnset16)
            *first = static_cast<uint16_t>(m_slideShow.startSlide - 1);
        if (m_slideShow.endSlide != kPptUnset16)
            *last = static_cast<uint16_t>(m_slideShow.endSlide - 1);
    }
    return kResultOk;
}

bool DPowerPointFile::IsAutoRunEnabled() {
    return (m_slideShow.flags & 0x1) != 0;
}

ResultCode DPowerPointFile::GetDefaultSlideDimensions(uint32_t* width, uint32_t* height) {
    if (width)
        *width = m_documentAtom.slideWidth;
    if (height)
        *height = m_documentAtom.slideHeight;
    return kResultOk;
}

ResultCode DPowerPointFile::GetFontInfo(uint16_t font, uint16_t* characterSet, uint16_t* pitch,
                                        uint16_t* family, uint16_t* name, uint16_t nameBytes) {
    if (font >= m_fonts.GetCount())
        return kErrPptFontIndex;
    const PrvPowerPointFont& entry = m_fonts.GetData()[font];
    if (characterSet)
        *characterSet = entry.charSet;
    if (pitch)
        *pitch = entry.pitchAndFamily & 0x3;
    if (family)
        *family = entry.pitchAndFamily >> 4;
    if (!name)
        return kResultOk;
    unsigned length = 0;
    while (length < kPptFontNameChars && entry.wideName[length] != 0)
        ++length;
    const unsigned room = nameBytes / 2;
    if (room == 0)
        return kErrPptBufferTooSmall;
    const unsigned copied = length < room ? length : room - 1;
    std::memcpy(name, entry.wideName, copied * sizeof(uint16_t));
    name[copied] = 0;
    return copied < length ? kErrPptBufferTooSmall : kResultOk;
}

namespace powerpoint_file {

struct PictureLayout {
    uint16_t base; // the instance with its low bit cleared
    uint16_t kind;
    uint32_t extra; // bytes between the identifiers and the data
};

constexpr PictureLayout kPictureLayouts[] = {
    {0x46A, kPptPictureJpeg, 1}, {0x6E0, kPptPicturePng, 1},  {0x7A8, kPptPictureDib, 1},
    {0x216, kPptPictureWmf, 34}, {0x3D4, kPptPictureEmf, 34}, {0x542, kPptPicturePict, 34},
};
/// [MS-ODRAW] OfficeArtMetafileHeader: the compression byte lies at 32; 0xFE means none.
constexpr unsigned kMetafileCompressionAt = 32;
constexpr uint8_t kMetafileUncompressed = 0xFE;

} // namespace powerpoint_file

ResultCode DPowerPointFile::GetPictureInfo(uint32_t picture, uint16_t* kind, IZuvStream** data) {
    if (kind)
        *kind = 0;
    if (data)
        *data = nullptr;
    if (picture >= m_pictures.GetCount())
        return kErrPptPictureIndex;
    if (!kind || !data || !m_platform || !m_picStream)
        return kErrBadArgument;
    const PrvPowerPointPict pict = m_pictures.GetData()[picture];
    const uint16_t instance = PptRecordInstance(pict.flags);
    const powerpoint_file::PictureLayout* layout = nullptr;
    for (const auto& candidate : powerpoint_file::kPictureLayouts)
        if (candidate.base == (instance & ~1u))
            layout = &candidate;
    if (!layout || pict.type == 0)
        return kErrBadArgument;
    const uint32_t ids = (instance & 1) ? 32 : 16;
    const uint64_t start = uint64_t(pict.pictOffset) + kPptHeaderSize + ids + layout->extra;
    const uint64_t end = uint64_t(pict.pictOffset) + kPptHeaderSize + pict.length;
    if (end <= start || end > OleGetStreamSize(m_picStream))
        return kErrPptDamaged;
    const bool metafile = layout->extra != 1;
    bool compressed = metafile;
    if (metafile) {
        char flag = 0;
        unsigned long read = 0;
        OSTX_TRY(
            OleSeekStream(m_picStream, kOleSeekSet,
                          long(start - layout->extra + powerpoint_file::kMetafileCompressionAt)));
        OSTX_TRY(OleReadStream(m_picStream, 1, &flag, &read));
        if (read != 1)
            return kErrPptDamaged;
        compressed = static_cast<uint8_t>(flag) != powerpoint_file::kMetafileUncompressed;
    }
    IZuvOleStreamStream* raw = nullptr;
    OSTX_TRY(m_platform->CreateOleStreamStream(&raw));
    ResultCode rc =
        raw->Init(m_picStream, static_cast<unsigned>(start), static_cast<unsigned>(end));
    if (rc != kResultOk) {
        raw->ReleaseStream();
        return rc;
    }
    if (!compressed) {
        *kind = layout->kind;
        *data = raw;
        return kResultOk;
    }
    VZlibStream* inflating = nullptr;
    rc = m_platform->CreateVZLibStream(&inflating);
    if (rc == kResultOk)
        rc = inflating->Init(raw);
    raw->ReleaseStream(); // the inflating stream holds its own reference
    if (rc != kResultOk) {
        if (inflating)
            inflating->ReleaseStream();
        return rc;
    }
    *kind = layout->kind;
    *data = inflating;
    return kResultOk;
}

namespace powerpoint_file {

ResultCode ReadSummaryStream(void* context, unsigned char* buffer, unsigned count, unsigned offset,
                             unsigned* read) {
    auto* stream = static_cast<DHandleStruct*>(context);
    OSTX_TRY(OleSeekStream(stream, kOleSeekSet, static_cast<long>(offset)));
    unsigned long got = 0;
    OSTX_TRY(OleReadStream(stream, count, reinterpret_cast<char*>(buffer), &got));
    *read = static_cast<unsigned>(got);
    return got < count ? kErrDocPropEndOfStream : kResultOk;
}

} // namespace powerpoint_file

ResultCode DPowerPointFile::GetDocProperties(doc_props_t* props) {
    if (!props)
        return kErrBadArgument;
    if (!m_storage)
        return kErrPptMissing;
    DHandleStruct* stream = nullptr;
    OSTX_TRY(OleOpenStream(m_storage, kOleModeRead, "\005SummaryInformation", &stream));
    ResultCode rc = doc_prop_binary(stream, powerpoint_file::ReadSummaryStream, props);
    const ResultCode closed = OleCloseStream(&stream);
    return rc != kResultOk ? rc : closed;
}

ResultCode DPowerPointFile::ReleaseMemory() {
    FreeAllUnusedSlides();
    return kResultOk;
}

ResultCode DPowerPointFile::GetFileSignature(FileSignature* signature) {
    if (!signature)
        return kErrBadArgument;
    signature->uniqueId = m_uniqueIdValue;
    signature->checksum = m_checksum;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// The outline and the notes: the text of every slide's placeholders and notes, flattened into
// character blocks. A binary deck hands over no ready blocks (its text is read slide by slide,
// so the flatteners walk the slides themselves); the outline of one slide comes from them.

ResultCode DPowerPointFile::FlattenPlaceholderText(DList<CharacterBlock*>*) {
    return kErrPptNotSupported;
}
ResultCode DPowerPointFile::FlattenNoteText(DList<CharacterBlock*>*) {
    return kErrPptNotSupported;
}
ResultCode DPowerPointFile::GetSlideOutline(int32_t slide, SlideOutlineData** outline,
                                            int32_t* count) {
    if (!outline || !count || slide < 0 || slide > 0xFFFF)
        return kErrBadArgument;
    if (!m_outlineFlattener)
        return kErrPptMissing;
    uint32_t id = 0;
    OSTX_TRY(GetSlideID(uint16_t(slide), &id, false));
    DPowerPointSlide* found = nullptr;
    ResultCode rc = GetSlideFromParent(id, &found);
    if (rc == kResultOk)
        rc = CommonGetSlideOutline(found, uint16_t(slide),
                                   static_cast<DCharacterBlockFlattener*>(m_outlineFlattener),
                                   outline, count);
    if (found)
        found->Release();
    return rc;
}

ResultCode DPowerPointFile::ReleaseSlideOutline(SlideOutlineData** outline) {
    CommonReleaseSlideOutline(outline);
    return kResultOk;
}

ResultCode DPowerPointFile::CreateFlattener() {
    auto* outline = static_cast<DCharacterBlockFlattener*>(m_outlineFlattener);
    auto* notes = static_cast<DCharacterBlockFlattener*>(m_notesFlattener);
    if (!outline) {
        outline = new (std::nothrow) DOutlineViewFlattener();
        if (!outline)
            return kErrPptFlattenerNoMemory;
        SetFlatteners(outline, notes);
    }
    OSTX_TRY(outline->Initialize(this));
    if (!notes) {
        notes = new (std::nothrow) DNotesViewFlattener();
        if (!notes)
            return kErrPptFlattenerNoMemory;
        if (m_notesFlattener)
            m_notesFlattener->AddRef();
        outline->AddRef();
        SetFlatteners(outline, notes);
    }
    return notes->Initialize(this);
}

// ---------------------------------------------------------------------------------------------
// The parent interface.

ResultCode DPowerPointFile::GetFilePowerPointStream(VFile** stream) {
    if (!stream)
        return kErrBadArgument;
    *stream = m_docStream;
    return m_docStream ? kResultOk : kErrPptMissing;
}

ResultCode DPowerPointFile::GetPowerPointChangeEngine(DPowerPointChange** engine) {
    if (!engine)
        return kErrBadArgument;
    *engine = m_change;
    return m_change ? kResultOk : kErrPptMissing;
}

ResultCode DPowerPointFile::GetPersistObjStreamPos(uint32_t persistId, uint32_t* offset,
                                                   uint32_t* current) {
    return m_persist.Lookup(persistId, offset, current);
}

ResultCode DPowerPointFile::SetMasterStyleAtomReference(uint16_t textType, uint32_t offset) {
    if (textType >= kPptMasterStyleTypes)
        return kErrPptMasterStyleIndex;
    m_masterStyle[textType] = offset;
    return kResultOk;
}

ResultCode DPowerPointFile::GetMasterStyleAtomReference(uint16_t textType, uint32_t* offset) {
    if (textType >= kPptMasterStyleTypes)
        return kErrPptMasterStyleIndex;
    if (offset)
        *offset = m_masterStyle[textType];
    return kResultOk;
}

ResultCode DPowerPointFile::SetMasterExtendedStyleAtomReference(uint16_t textType,
                                                                uint32_t offset) {
    if (textType >= kPptMasterStyleTypes)
        return kErrPptMasterStyleIndex;
    m_masterStyle9[textType] = offset;
    return kResultOk;
}

ResultCode DPowerPointFile::GetSlidePersistAtom(uint32_t key, PSR_SlidePersistAtom** atom) {
    for (const DVector<PrvSlideEntry>* list : {&m_slides, &m_masters}) {
        const PrvSlideEntry* items = list->GetData();
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            if (items[i].key != key)
                continue;
            if (!atom)
                return kResultOk;
            *atom = new (std::nothrow) PSR_SlidePersistAtom(items[i].atom);
            return *atom ? kResultOk : kErrPptNoMemory;
        }
    }
    return kErrPptBadSlideIndex;
}

ResultCode DPowerPointFile::FindNotesOwners() {
    // Which slide each notes page belongs to, read once: asked for every slide, the walk over
    // every notes container would make reading all slides quadratic.
    m_notesOwners.Reset();
    for (unsigned i = 0; i < m_notes.GetCount(); ++i) {
        const PrvNotesEntry entry = m_notes.GetData()[i];
        uint32_t owner = kPptUnknown;
        uint32_t offset = 0;
        if (m_persist.Lookup(entry.atom.persistIdRef, &offset, nullptr) == kResultOk) {
            uint16_t type = 0;
            uint32_t length = 0;
            ResultCode rc =
                ReadRecordFlagsIdLen(m_docStream, offset + kPptHeaderSize, nullptr, &type, &length);
            if (rc == kResultOk && type == kRtNotesAtom && length >= 4)
                rc = m_docStream->ReadUInt32(&owner);
            if (rc != kResultOk) {
                m_notesOwners.Reset();
                return rc;
            }
            if (type != kRtNotesAtom || length < 4)
                owner = kPptUnknown;
        }
        if (m_notesOwners.AddItem(owner) != kResultOk) {
            m_notesOwners.Reset();
            return kErrPptNoMemory;
        }
    }
    m_notesOwnersKnown = true;
    return kResultOk;
}

ResultCode DPowerPointFile::GetNotePersistAtom(uint32_t slideId, uint32_t* key,
                                               PSR_NotePersistAtom** atom) {
    if (!m_notesOwnersKnown || m_notesOwners.GetCount() != m_notes.GetCount())
        OSTX_TRY(FindNotesOwners());
    for (unsigned i = 0; i < m_notes.GetCount(); ++i) {
        const PrvNotesEntry entry = m_notes.GetData()[i];
        if (m_notesOwners.GetData()[i] != slideId || slideId == kPptUnknown)
            continue;
        if (key)
            *key = entry.key;
        if (atom) {
            *atom = new (std::nothrow) PSR_NotePersistAtom(entry.atom);
            if (!*atom)
                return kErrPptNoMemory;
        }
        return kResultOk;
    }
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Watched containers.

void DPowerPointFile::FindWatchedContainer(uint32_t offset, uint32_t* length, bool* found) {
    m_watched.Find(offset, length, found);
}

ResultCode DPowerPointFile::FlushWatchedContainers() {
    return m_docStream ? m_watched.Flush(m_docStream) : kResultOk;
}

ResultCode DPowerPointFile::AddWatchedContainer(uint16_t type, uint32_t offset, uint32_t length) {
    return m_watched.Add(type, offset, length);
}

ResultCode DPowerPointFile::RemoveContainerFromWatch(uint32_t offset, uint32_t size) {
    if (!m_docStream)
        return kErrPptMissing;
    return m_watched.RemoveRange(m_docStream, offset, size);
}

ResultCode DPowerPointFile::AddNotesOrSlideContainerToWatch(uint32_t offset) {
    if (!m_docStream)
        return kErrPptMissing;
    return m_watched.AddNotesOrSlideContainer(m_docStream, offset);
}

// ---------------------------------------------------------------------------------------------
// Record editing and positions.

ResultCode DPowerPointFile::BroadcastDataShiftMessage(uint32_t offset, int32_t shift) {
    if (!m_listeners || !m_shiftMessage)
        return HandleDataShiftMessage(offset, shift);
    m_shiftMessage->position = offset;
    m_shiftMessage->shift = shift;
    return m_listeners->BroadcastMessage(kPptModelChannel, m_shiftMessage);
}

namespace powerpoint_file {

void Move(uint32_t* position, uint32_t at, int32_t shift) {
    if (*position != 0 && *position >= at)
        *position = static_cast<uint32_t>(int64_t(*position) + shift);
}

} // namespace powerpoint_file

ResultCode DPowerPointFile::HandleDataShiftMessage(uint32_t offset, int32_t shift) {
    using powerpoint_file::Move;
    m_notesOwnersKnown = false;
    OSTX_TRY(m_watched.Update(offset, shift));
    Move(&m_documentOffset, offset, shift);
    Move(&m_slideListOffset, offset, shift);
    Move(&m_masterListOffset, offset, shift);
    Move(&m_notesListOffset, offset, shift);
    Move(&m_progTagsOffset, offset, shift);
    for (unsigned i = 0; i < kPptMasterStyleTypes; ++i) {
        Move(&m_masterStyle[i], offset, shift);
        Move(&m_masterStyle9[i], offset, shift);
    }
    PrvContainerLoc* locs = m_containerLocs.GetData();
    for (unsigned i = 0; i < m_containerLocs.GetCount(); ++i)
        Move(&locs[i].offset, offset, shift);
    for (DVector<PrvSlideEntry>* list : {&m_masters, &m_slides}) {
        PrvSlideEntry* items = list->GetData();
        for (unsigned i = 0; i < list->GetCount(); ++i) {
            Move(&items[i].key, offset, shift);
            if (!items[i].extPara)
                continue;
            PrvExtParaAtom* atoms = items[i].extPara->GetData();
            for (unsigned j = 0; j < items[i].extPara->GetCount(); ++j)
                Move(&atoms[j].offset, offset, shift);
        }
    }
    PrvNotesEntry* notes = m_notes.GetData();
    for (unsigned i = 0; i < m_notes.GetCount(); ++i)
        Move(&notes[i].key, offset, shift);
    PrvPowerPointPict* pictures = m_pictures.GetData();
    for (unsigned i = 0; i < m_pictures.GetCount(); ++i)
        Move(&pictures[i].bseOffset, offset, shift);
    const PrvPersistEntry* entries = m_persist.GetEntries();
    for (unsigned i = 0; i < m_persist.GetCount(); ++i)
        if (entries[i].current == 0 && entries[i].offset >= offset)
            LogMessage("DPowerPointFile ::HandleDataShiftMessage() %u %u", entries[i].offset,
                       entries[i].current);
    m_persist.Shift(offset, shift);
    return kResultOk;
}

ResultCode DPowerPointFile::CreateRecord(uint32_t offset, uint16_t flags, uint16_t type,
                                         uint32_t length, const uint8_t* data) {
    if (!m_docStream)
        return kErrPptMissing;
    if (length > 0x7FFFFFFF - kPptHeaderSize || (length != 0 && !data))
        return kErrBadArgument;
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kPptHeaderSize + length]);
    if (!record)
        return kErrPptNoMemory;
    put_le16(flags, record.get());
    put_le16(type, record.get() + 2);
    put_le32(length, record.get() + 4);
    if (length != 0)
        std::memcpy(record.get() + kPptHeaderSize, data, length);
    OSTX_TRY(m_docStream->Seek(offset));
    OSTX_TRY(m_docStream->Insert(record.get(), kPptHeaderSize + length));
    return BroadcastDataShiftMessage(offset, static_cast<int32_t>(kPptHeaderSize + length));
}

ResultCode DPowerPointFile::DestroyRecord(uint32_t offset) {
    if (!m_docStream)
        return kErrPptMissing;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, offset, nullptr, nullptr, &length));
    bool watched = false;
    m_watched.Find(offset, &length, &watched);
    if (length > 0x7FFFFFFF - kPptHeaderSize)
        return kErrPptDamaged;
    OSTX_TRY(m_docStream->Seek(offset));
    OSTX_TRY(m_docStream->Remove(kPptHeaderSize + length));
    return BroadcastDataShiftMessage(offset, -static_cast<int32_t>(kPptHeaderSize + length));
}

ResultCode DPowerPointFile::ModifyRecord(uint32_t offset, uint32_t dataOffset, uint32_t oldLength,
                                         uint32_t newLength, const uint8_t* data, uint16_t newType,
                                         uint16_t newFlags) {
    if (!m_docStream)
        return kErrPptMissing;
    if ((newLength != 0 && !data) || oldLength > 0x7FFFFFFF || newLength > 0x7FFFFFFF)
        return kErrBadArgument;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, offset, nullptr, nullptr, &length));
    if (dataOffset > length || oldLength > length - dataOffset)
        return kErrBadArgument;
    OSTX_TRY(m_docStream->Seek(offset + kPptHeaderSize + dataOffset));
    OSTX_TRY(m_docStream->InsertOver(oldLength, data, newLength));
    const uint32_t newRecordLength = length - oldLength + newLength;
    OSTX_TRY(WriteRecordFlagsIdLen(m_docStream, offset, newType != 0 ? &newFlags : nullptr,
                                   newType != 0 ? &newType : nullptr, &newRecordLength));
    if (newLength == oldLength)
        return kResultOk;
    return BroadcastDataShiftMessage(offset + kPptHeaderSize + dataOffset,
                                     static_cast<int32_t>(newLength) -
                                         static_cast<int32_t>(oldLength));
}

ResultCode DPowerPointFile::DuplicateContainer(uint32_t offset, uint32_t* newOffset) {
    if (!m_docStream || !newOffset)
        return kErrBadArgument;
    OSTX_TRY(FlushWatchedContainers());
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(m_docStream, offset, nullptr, nullptr, &length));
    unsigned size = 0;
    OSTX_TRY(m_docStream->GetFileSize(&size));
    if (offset > size || size - offset < kPptHeaderSize || length > size - offset - kPptHeaderSize)
        return kErrPptDamaged;
    OSTX_TRY(m_docStream->Seek(offset));
    OSTX_TRY(m_docStream->MoveData(static_cast<int>(size - offset), kPptHeaderSize + length));
    *newOffset = size;
    return kResultOk;
}

ResultCode DPowerPointFile::AddPersistDirectoryEntry(uint32_t offset, uint32_t persistId) {
    OSTX_TRY(m_persist.AddEntry(offset, persistId));
    if (persistId > m_userEdit.persistIdSeed)
        m_userEdit.persistIdSeed = persistId;
    return kResultOk;
}

ResultCode DPowerPointFile::RevertStreams() {
    if (!m_docStream || !m_userStream)
        return kErrPptMissing;
    OSTX_TRY(m_docStream->SetFileSize(m_userEdit.offsetPersistDirectory));
    OSTX_TRY(m_userStream->Seek(16u));
    return m_userStream->WriteUInt32(m_userEdit.offsetLastEdit);
}

} // namespace Brommel_Ostrane_Stagewell
