// Pictures, notes and comments of the binary model. A picture is never loaded: the caller gets a
// stream over its stored bytes (inflated on read for deflated metafiles). Every length read from
// the picture's records is checked against the picture's own extent and the stream's size.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/byte-order.h"
#include "core/stream-file.h"
#include "core/stream-zlib.h"
#include "core/vstring.h"
#include "wordproc/model/model-interfaces.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/auto-number.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/references.h"
#include "wordproc/store/shape-manager.h"
#include "wordproc/store/stream.h"

namespace {

/// [MS-ODRAW] record types met between an inline picture's header and its blip.
constexpr uint16_t kRecordFBSE = 0xF007;
// Both ends belong to the range, so a record typed 0xF018 to 0xF117 ends the walk in
// SkipToInlineGraphic. The exact picture kind is decided later by ClassifyBlip from the instance
// bits, not from this type.
constexpr uint16_t kRecordBlipFirst = 0xF018;
constexpr uint16_t kRecordBlipLast = 0xF117;
/// OfficeArtFBSE's fixed bytes; cbName is byte 33 of them.
constexpr unsigned kFbseFixed = 36;
/// OfficeArtMetafileHeader's compression byte: deflate, or stored as it is.
constexpr uint8_t kCompressionDeflate = 0x00;
constexpr uint8_t kCompressionNone = 0xFE;
/// The binding could not open a stream over the file: the picture is simply not shown.
constexpr ResultCode kErrBindingNoStream = 0x07371A03;

// Seeks from the start of the stream, so the previous position does not matter, and leaves the
// stream after the bytes read. A short read becomes kErrFileEnd, so callers that check the result
// never parse a partly filled buffer.
ResultCode ReadBlipBytesAt(DStream* stream, unsigned offset, unsigned count, void* out) {
    OSTX_TRY(stream->Seek(offset, IZuvStream::kFromStart));
    unsigned got = 0;
    OSTX_TRY(stream->Read(count, out, &got));
    return got == count ? kResultOk : kErrFileEnd;
}

// A missing stream or a failed size query counts as size 0. The range checks built on this value
// then reject any offset, which spares callers a separate error path.
unsigned StreamSize(DStream* stream) {
    unsigned size = 0;
    return stream && stream->GetSize(&size) == kResultOk ? size : 0;
}

} // namespace

// Decodes little-endian fields at fixed offsets, independent of how the compiler lays out the
// struct. The caller must supply wdPICF::kSize bytes; nothing is checked here.
void wdPICF::Parse(const uint8_t* b) {
    lcb = get_ule32(b);
    cbHeader = get_ule16(b + 4);
    mm = get_ule16(b + 6);
    xExt = get_ule16(b + 8);
    yExt = get_ule16(b + 10);
    hMF = get_ule16(b + 12);
    // Copied as raw bytes and not decoded. GetInlineGraphic reads the first two as a little-endian
    // number itself.
    std::memcpy(rcWinMF, b + 14, sizeof rcWinMF);
    // The cast restores the sign: stored 0xFFFF becomes -1. The scale factors mx and my stay
    // unsigned.
    dxaGoal = int16_t(get_ule16(b + 28));
    dyaGoal = int16_t(get_ule16(b + 30));
    mx = get_ule16(b + 32);
    my = get_ule16(b + 34);
    dxaCropLeft = int16_t(get_ule16(b + 36));
    dyaCropTop = int16_t(get_ule16(b + 38));
    dxaCropRight = int16_t(get_ule16(b + 40));
    dyaCropBottom = int16_t(get_ule16(b + 42));
    // Bytes 44 to 61 are not kept, hence the jump in offsets after dyaCropBottom.
    dxaOrigin = int16_t(get_ule16(b + 62));
    dyaOrigin = int16_t(get_ule16(b + 64));
}

// Takes the first word of a blip record header and works on its instance, bits 4 to 15. The lowest
// instance bit only tells whether 16 extra bytes precede the data, so it is masked off before the
// switch. Instance 0x46B, for example, matches case 0x46A, giving kind 3 with a skip of 17 + 16 =
// 33. The skip counts the bytes between the record's length field and the picture data.
BlipKind ClassifyBlip(uint32_t recordHeader) {
    const uint32_t instance = (recordHeader >> 4) & 0xFFF;
    const bool second = (instance & 1) != 0;
    BlipKind kind;
    switch (instance & ~1u) {
    case 0x216:
        kind = {2, 50, true};
        break;
    case 0x3D4:
        kind = {6, 50, true};
        break;
    case 0x542:
        kind = {1, 50, true};
        break;
    case 0x46A:
        kind = {3, 17, false};
        break;
    case 0x6E0:
        kind = {5, 17, false};
        break;
    case 0x7A8:
        kind = {4, 17, false};
        break;
    default:
        // An unknown instance returns BlipKind's default values; callers take a graphicKind of 0
        // as not recognised.
        return kind;
    }
    if (second)
        kind.skip += 16;
    return kind;
}

// Reads the fixed header at offset in the data stream. On failure picf is left as it was, since
// parsing starts only after a full read.
ResultCode DWordModelFormats::GetGraphicHeader(unsigned offset, wdPICF* picf) {
    DStream* data = m_model->GetDataStream();
    if (!data || !picf)
        return kErrBadArgument;
    uint8_t bytes[wdPICF::kSize];
    OSTX_TRY(ReadBlipBytesAt(data, offset, sizeof bytes, bytes));
    picf->Parse(bytes);
    return kResultOk;
}

// Walks the records behind the picture header until it meets a blip. On success position names the
// blip's length field, four bytes into its header, which is where IdentifyGraphicData expects to
// start. Finding nothing, or failing to read, still returns kResultOk; the caller must test
// recordHeader for 0.
ResultCode DWordModelFormats::SkipToInlineGraphic(unsigned offset, const wdPICF& picf,
                                                  uint32_t* recordHeader, unsigned* position) {
    *recordHeader = 0;
    *position = 0;
    DStream* data = m_model->GetDataStream();
    // lcb comes from the file, so the sum is made in 64 bits: offset 0xFFFFFFF0 plus 0x20 would
    // wrap to 0x10 in 32 bits. The stream size then caps the result.
    const uint64_t end = std::min<uint64_t>(uint64_t(offset) + picf.lcb, StreamSize(data));
    // A stored cbHeader smaller than the fixed header, 0 for instance, must not make the walk read
    // header fields as records, hence the larger of the two.
    uint64_t pos = uint64_t(offset) + std::max<unsigned>(picf.cbHeader, wdPICF::kSize);
    // Every step moves past a record header at least, so the walk ends within the picture.
    while (pos + 8 <= end) {
        uint8_t head[8];
        if (ReadBlipBytesAt(data, unsigned(pos), 8, head) != kResultOk)
            return kResultOk;
        // The first word holds version and instance in its low half and the record type in its
        // high half. The length that follows does not count these 8 header bytes.
        const uint32_t word = get_ule32(head);
        const uint32_t length = get_ule32(head + 4);
        const uint16_t type = uint16_t(word >> 16);
        if (type >= kRecordBlipFirst && type <= kRecordBlipLast) {
            *recordHeader = word;
            *position = unsigned(pos + 4);
            return kResultOk;
        }
        // This record is entered, not skipped, because the blip lies inside it after the fixed
        // bytes and the name. With a name of 10 bytes the step is 8 + 36 + 10 = 54. Its own length
        // is not used: adding that would jump over the blip.
        if (type == kRecordFBSE) {
            uint8_t fixed[kFbseFixed];
            if (pos + 8 + kFbseFixed > end ||
                ReadBlipBytesAt(data, unsigned(pos + 8), kFbseFixed, fixed) != kResultOk)
                return kResultOk;
            pos += 8 + kFbseFixed + fixed[33];
            continue;
        }
        // Other records are passed over whole, with anything nested in them. A length of 0 still
        // advances 8 bytes, and the 64-bit sum keeps a huge length from wrapping back into the
        // picture.
        pos += 8 + uint64_t(length);
    }
    return kResultOk;
}

// Turns a blip into a readable stream. position must name the length field, and limit is the end
// offset the data may not pass. Malformed data gives kResultOk with graphicKind 0 and no stream;
// an error code comes only from creating or initialising the streams. On success
// graphic->dataStream is the caller's to release.
ResultCode DWordModelFormats::IdentifyGraphicData(bool mainStream, uint32_t recordHeader,
                                                  unsigned position, unsigned limit,
                                                  IPlatformExtender* extender,
                                                  GraphicType* graphic) {
    graphic->dataStream = nullptr;
    const BlipKind kind = ClassifyBlip(recordHeader);
    // A recognised blip overrides the kind the caller preset; otherwise the preset stays, such as
    // the 7 set by GetInlineGraphic.
    if (kind.graphicKind != 0)
        graphic->graphicKind = kind.graphicKind;
    if (graphic->graphicKind == 0)
        return kResultOk;
    DStream* stream = mainStream ? m_model->GetWordDocumentStream() : m_model->GetDataStream();
    limit = std::min(limit, StreamSize(stream));
    uint8_t lengthBytes[4];
    if (uint64_t(position) + 4 > limit ||
        ReadBlipBytesAt(stream, position, 4, lengthBytes) != kResultOk) {
        graphic->graphicKind = 0;
        return kResultOk;
    }
    const uint32_t length = get_ule32(lengthBytes);
    const uint64_t start = uint64_t(position) + 4 + kind.skip;
    // The first test must come first, because the unsigned subtraction would wrap for a length
    // below skip. Example: position 1000, length 5017 and skip 17 give start 1021 and 5000 data
    // bytes, so limit must be at least 6021.
    if (length < kind.skip || start + (length - kind.skip) > limit) {
        graphic->graphicKind = 0;
        return kResultOk;
    }
    const unsigned dataLength = length - kind.skip;
    bool inflate = false;
    if (kind.metafile) {
        uint8_t compression = 0;
        // The compression byte is the last but one before the data. Counting back from start finds
        // it whether or not the 16 extra bytes are present.
        if (ReadBlipBytesAt(stream, unsigned(start - 2), 1, &compression) != kResultOk ||
            (compression != kCompressionDeflate && compression != kCompressionNone)) {
            graphic->graphicKind = 0;
            return kResultOk;
        }
        inflate = compression == kCompressionDeflate;
    }

    VFileStream* file = nullptr;
    // The extender is optional and may decline with kErrPlatformNotProvided; in both cases a plain
    // VFileStream is used. Any other error stands and gets no fallback.
    ResultCode rc = extender ? extender->CreateVFileStream(&file) : kErrPlatformNotProvided;
    if (rc == kErrPlatformNotProvided) {
        file = new (std::nothrow) VFileStream();
        rc = file ? kResultOk : kErrModelNoMemory;
    }
    // The second bound is an end offset, not a length.
    if (rc == kResultOk)
        rc = file->InitReadOnly(stream->GetFile(), unsigned(start), unsigned(start) + dataLength,
                                true);
    // result tracks the stream to hand out or, on failure, to release. It moves on to the zlib
    // stream when one is layered on top.
    IZuvStream* result = file;
    if (rc == kResultOk && inflate) {
        VZlibStream* zlib = nullptr;
        rc = extender ? extender->CreateVZLibStream(&zlib) : kErrPlatformNotProvided;
        if (rc == kErrPlatformNotProvided) {
            zlib = new (std::nothrow) VZlibStream();
            rc = zlib ? kResultOk : kErrModelNoMemory;
        }
        if (rc == kResultOk)
            rc = zlib->Init(file);
        // The local reference to the file stream is given up whether or not Init succeeded. From
        // here only result is released, and it may be null if no zlib stream was made.
        file->ReleaseStream();
        file = nullptr;
        result = zlib;
    }
    if (rc != kResultOk) {
        if (result)
            result->ReleaseStream();
        graphic->graphicKind = 0;
        return rc == kErrBindingNoStream ? kResultOk : rc;
    }
    graphic->dataStream = result;
    return kResultOk;
}

namespace {

/// Only a full disk is worth reporting: any other failure leaves the picture undrawn.
ResultCode DropPictureFailure(ResultCode rc, IPlatformExtender* extender, GraphicType* graphic) {
    if (rc == kResultOk)
        return rc;
    // Without an extender a full disk cannot be told apart, so the failure is dropped like the
    // rest. When the disk is full, graphic goes back unchanged beside the error.
    if (extender && extender->IsDiskOverflowError(rc))
        return rc;
    if (graphic->dataStream) {
        graphic->dataStream->ReleaseStream();
        graphic->dataStream = nullptr;
    }
    graphic->graphicKind = 0;
    return kResultOk;
}

} // namespace

// cp is a document position, as returned by Enter. The path runs from the character's fcPic to the
// picture header, along the records to the blip, and then to a stream. kResultOk with graphicKind
// 0 is the normal answer for a character with nothing to draw.
ResultCode DWordModelFormats::GetInlineGraphic(unsigned cp, IPlatformExtender* extender,
                                               GraphicType* graphic) {
    if (!graphic)
        return kErrBadArgument;
    *graphic = GraphicType{};
    wdSmallCHP chp;
    ResultCode rc = GetCharacterFormat(cp, nullptr, nullptr, &chp, false);
    if (rc != kResultOk)
        return DropPictureFailure(rc, extender, graphic);
    DStream* data = m_model->GetDataStream();
    const unsigned size = StreamSize(data);
    const uint32_t offset = chp.fcPic;
    // The whole header must fit in the stream. The sum is 64-bit because fcPic is a stored value
    // that could wrap a 32-bit one.
    if (!data || offset >= size || uint64_t(offset) + wdPICF::kSize > size)
        return kResultOk;
    wdPICF picf;
    rc = GetGraphicHeader(offset, &picf);
    if (rc != kResultOk)
        return DropPictureFailure(rc, extender, graphic);
    graphic->dataOffset = offset;
    // mx and my are in thousandths: a goal of 1440 with mx 500 gives 720. The division drops the
    // fraction.
    graphic->width = int32_t(int64_t(picf.dxaGoal) * picf.mx / 1000);
    graphic->height = int32_t(int64_t(picf.dyaGoal) * picf.my / 1000);
    // A provisional kind, which holds only if a blip is found and ClassifyBlip does not recognise
    // it.
    if (get_ule16(picf.rcWinMF) == 6)
        graphic->graphicKind = 7;
    uint32_t header = 0;
    unsigned position = 0;
    rc = SkipToInlineGraphic(offset, picf, &header, &position);
    // Clears the provisional kind too, since there are no bytes to draw from. Size and dataOffset
    // stay filled in.
    if (rc == kResultOk && header == 0) {
        graphic->graphicKind = 0;
        return kResultOk;
    }
    const unsigned limit = unsigned(std::min<uint64_t>(uint64_t(offset) + picf.lcb, size));
    if (rc == kResultOk)
        rc = IdentifyGraphicData(false, header, position, limit, extender, graphic);
    return DropPictureFailure(rc, extender, graphic);
}

// Unlike GetInlineGraphic, this takes cp relative to domain, because the shape manager looks
// shapes up by that pair. The blip is read from the main document stream, and its offset leads
// straight to the record header, so no walk is needed.
ResultCode DWordModelFormats::GetDrawnGraphic(DomainType domain, unsigned cp,
                                              IPlatformExtender* extender, GraphicType* graphic) {
    if (!graphic)
        return kErrBadArgument;
    *graphic = GraphicType{};
    DShapeMgr* shapes = m_model->GetShapeManager();
    DStream* main = m_model->GetWordDocumentStream();
    if (!shapes || !main)
        return kResultOk;
    uint32_t offset = kDrawingNone;
    ResultCode rc = shapes->GetAPOGraphicOffset(domain, cp, &offset);
    // Also the exit for a position without a drawing: DropPictureFailure passes kResultOk through
    // and graphic keeps its initial values.
    if (rc != kResultOk || offset == kDrawingNone)
        return DropPictureFailure(rc, extender, graphic);
    uint8_t word[4];
    rc = ReadBlipBytesAt(main, offset, 4, word);
    if (rc != kResultOk)
        return DropPictureFailure(rc, extender, graphic);
    if (ClassifyBlip(get_ule32(word)).graphicKind == 0)
        return kResultOk;
    // offset + 4 steps over the header word to the length field. No enclosing picture extent is
    // known here, so the stream's end is the limit.
    rc =
        IdentifyGraphicData(true, get_ule32(word), offset + 4, StreamSize(main), extender, graphic);
    // If the size cannot be read, DropPictureFailure below releases the stream just opened, unless
    // the disk is full.
    if (rc == kResultOk && graphic->dataStream)
        rc = shapes->GetShapeDimensions(domain, cp, &graphic->width, &graphic->height);
    // The top bit marks an offset into the main stream: 0x1200 is reported as 0x80001200, so it
    // differs from an inline picture at 0x1200 in the data stream.
    graphic->dataOffset = offset | 0x80000000u;
    return DropPictureFailure(rc, extender, graphic);
}

// ---- Notes and comments ----

namespace {

// The two tables run in parallel: the index of a reference mark is also the index of its story.
// The pointers are borrowed from the model, and both stay null when the document has no such
// table.
struct ModelNoteTables {
    DPointPlex* references = nullptr;
    DRangePlex* stories = nullptr;
};

// Any kind other than comments and endnotes selects the footnote tables.
ModelNoteTables ModelNoteTablesOf(DWordModel* model, DomainType kind) {
    ModelNoteTables t;
    if (kind == kDomainComments) {
        if (DAndRef* refs = model->GetCommentReferences()) {
            t.references = refs;
            t.stories = refs->GetStoryPlex();
        }
    } else if (DFndRef* refs = model->GetNoteReferences(kind == kDomainEndnotes)) {
        t.references = refs;
        t.stories = refs->GetStoryPlex();
    }
    return t;
}

} // namespace

// story tells which side cp is on: true for a position inside the note's own text, false for one
// in the text that carries the mark. Success also proves both tables exist, which is why the
// callers below use them without a null check.
ResultCode DWordModelFormats::FindNoteIndex(DomainType kind, unsigned cp, bool story,
                                            unsigned* index) {
    const ModelNoteTables t = ModelNoteTablesOf(m_model, kind);
    if (!t.references || !t.stories)
        return kErrFormatNoRange;
    if (story)
        return t.stories->GetRangeIndex(cp, index);
    bool found = false;
    return t.references->GetPointIndex(cp, &found, index);
}

// Goes from mark to story: cp is looked up among the references, and the index found picks the
// story's range.
ResultCode DWordModelFormats::GetNoteRange(DomainType kind, DomainType domain, unsigned cp,
                                           unsigned* start, unsigned* end) {
    (void)domain;
    unsigned index = 0;
    OSTX_TRY(FindNoteIndex(kind, cp, false, &index));
    return ModelNoteTablesOf(m_model, kind).stories->GetRangeByIndex(index, start, end, nullptr);
}

// The reverse of GetNoteRange: cp lies in the note's text, and the index of its story picks the
// reference mark.
ResultCode DWordModelFormats::GetNoteReferenceOffset(DomainType kind, DomainType domain,
                                                     unsigned cp, unsigned* referenceCp) {
    (void)domain;
    unsigned index = 0;
    OSTX_TRY(FindNoteIndex(kind, cp, true, &index));
    return ModelNoteTablesOf(m_model, kind)
        .references->GetPointByIndex(index, referenceCp, nullptr);
}

// Works from either side: when domain equals kind, cp is inside the note itself, otherwise it is
// at the mark.
ResultCode DWordModelFormats::GetNoteReferenceText(DomainType kind, DomainType domain, unsigned cp,
                                                   VString* text) {
    if (!text)
        return kErrBadArgument;
    unsigned index = 0;
    OSTX_TRY(FindNoteIndex(kind, cp, domain == kind, &index));
    const DDop* dop = m_model->GetDop();
    const bool endnotes = kind == kDomainEndnotes;
    // Without document properties, numbering starts at 1 in format 0.
    const int first =
        dop ? (endnotes ? dop->GetFirstEndnoteNumber() : dop->GetFirstFootnoteNumber()) : 1;
    const int nfc =
        dop ? (endnotes ? dop->GetEndnoteNumberFormat() : dop->GetFootnoteNumberFormat()) : 0;
    *text = VString();
    // index counts from 0, so the third note (index 2) in a document starting at 5 is numbered 7.
    // The number comes from the table index alone; no restart is applied here.
    return DAutoNumberUtils::ConcatOneAutoNumber(uint32_t(int64_t(index) + first), int8_t(nfc),
                                                 text);
}

ResultCode DWordModelFormats::GetAnnotationReferenceText(DomainType domain, unsigned cp,
                                                         VString* text) {
    if (!text)
        return kErrBadArgument;
    unsigned index = 0;
    OSTX_TRY(FindNoteIndex(kDomainComments, cp, domain == kDomainComments, &index));
    wdATRD atrd{};
    OSTX_TRY(ModelNoteTablesOf(m_model, kDomainComments)
                 .references->GetPointByIndex(index, nullptr, &atrd));
    // The initials: a 16-bit count, then that many UTF-16 units (at most 9 fit the record).
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(atrd.xstUsrInitl);
    // The stored count is capped by the field's size, less its 2-byte count. With at most 9
    // initials plus two brackets, 11 of the 12 units are used; enlarging the field means enlarging
    // units as well. Initials AB give [AB].
    const unsigned count = std::min<unsigned>(get_ule16(raw), (sizeof atrd.xstUsrInitl - 2) / 2);
    uint16_t units[12];
    unsigned n = 0;
    units[n++] = '[';
    for (unsigned i = 0; i < count; ++i)
        units[n++] = get_ule16(raw + 2 + 2 * i);
    units[n++] = ']';
    return text->SetString(units, n, VString::kEncodeUTF16LE);
}

// ---- The model's operations ----

namespace {

// Makes domain current and returns cp as a document position. The order matters: the conversion
// takes no domain argument and so relies on the one just set. Caches are dropped only on a real
// change, so repeated calls in one domain keep them. Many callers below want only the switch and
// ignore the result.
uint32_t Enter(DWordModel* model, DomainType domain, uint32_t cp) {
    DDomainManager* domains = model->GetDomainManager();
    bool changed = false;
    domains->SetCurrentDomain(domain, &changed);
    if (changed)
        model->ClearDataCaches(0x3);
    uint32_t documentCp = 0;
    domains->DomainCP2DocumentCP(cp, &documentCp);
    return documentCp;
}

} // namespace

ResultCode DWordModel::GetGraphic(DomainType domain, uint32_t cp, bool drawnObject,
                                  GraphicType* graphic) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    // Inline pictures are found by the converted position, drawn ones by the original domain and
    // cp. Swapping them would go wrong wherever the two positions differ.
    const uint32_t at = Enter(this, domain, cp);
    return drawnObject ? formats->GetDrawnGraphic(domain, cp, m_extender, graphic)
                       : formats->GetInlineGraphic(at, m_extender, graphic);
}

// The type is preset to kOther, so a document without a shape manager answers kOther with
// kResultOk instead of an error.
ResultCode DWordModel::GetShapeInformation(DomainType domain, uint32_t cp, DShapeType* type) {
    (void)Enter(this, domain, cp);
    DShapeMgr* shapes = GetShapeManager();
    if (!type)
        return kErrBadArgument;
    *type = DShapeType::kOther;
    return shapes ? shapes->GetShapeType(domain, cp, type) : kResultOk;
}

// Here a missing shape manager is an error, kErrFormatNoRange, as there is no neutral range to
// return.
ResultCode DWordModel::GetTextboxRange(DomainType domain, uint32_t cp, uint32_t* start,
                                       uint32_t* end) {
    (void)Enter(this, domain, cp);
    DShapeMgr* shapes = GetShapeManager();
    return shapes ? shapes->GetTextboxRangeByMarker(domain, cp, start, end) : kErrFormatNoRange;
}

ResultCode DWordModel::GetTextboxRangeByOffset(DomainType domain, uint32_t cp, uint32_t* start,
                                               uint32_t* end) {
    (void)Enter(this, domain, cp);
    DShapeMgr* shapes = GetShapeManager();
    return shapes ? shapes->GetTextboxRangeByOffset(domain, cp, start, end) : kErrFormatNoRange;
}

ResultCode DWordModel::GetTextboxIDByOffset(DomainType domain, uint32_t cp, uint32_t* id) {
    (void)Enter(this, domain, cp);
    DShapeMgr* shapes = GetShapeManager();
    return shapes ? shapes->GetTextboxIDByOffset(domain, cp, id) : kErrFormatNoRange;
}

// An id is not a position; the 0 given to Enter serves only to switch the domain.
ResultCode DWordModel::GetTextboxRangeByID(DomainType domain, uint32_t id, uint32_t* start,
                                           uint32_t* end) {
    (void)Enter(this, domain, 0);
    DShapeMgr* shapes = GetShapeManager();
    return shapes ? shapes->GetTextboxRangeByID(domain, id, start, end) : kErrFormatNoRange;
}

// An empty range counts as no textbox, so exists can be false with kResultOk. A failed lookup also
// sets it to false but returns the lookup's error, so callers may see both.
ResultCode DWordModel::DoesTextboxExist(DomainType domain, uint32_t id, bool* exists) {
    if (!exists)
        return kErrBadArgument;
    unsigned start = 0, end = 0;
    const ResultCode rc = GetTextboxRangeByID(domain, id, &start, &end);
    *exists = rc == kResultOk && end > start;
    return rc;
}

// Builds two methods per note kind, one from mark to story and one from story to mark. kind
// selects the tables, while domain says where cp lies. The tables are searched with the original
// cp, not with Enter's document position.
#define OSTX_NOTE_OPS(Name, kind)                                                                  \
    ResultCode DWordModel::Get##Name##Range(DomainType domain, uint32_t cp, uint32_t* start,       \
                                            uint32_t* end) {                                       \
        DWordModelFormats* formats = GetFormats();                                                 \
        if (!formats)                                                                              \
            return kErrModelNoMemory;                                                              \
        (void)Enter(this, domain, cp);                                                             \
        return formats->GetNoteRange(kind, domain, cp, start, end);                                \
    }                                                                                              \
    ResultCode DWordModel::Get##Name##ReferenceOffset(DomainType domain, uint32_t cp,              \
                                                      uint32_t* referenceCp) {                     \
        DWordModelFormats* formats = GetFormats();                                                 \
        if (!formats)                                                                              \
            return kErrModelNoMemory;                                                              \
        (void)Enter(this, domain, cp);                                                             \
        return formats->GetNoteReferenceOffset(kind, domain, cp, referenceCp);                     \
    }

OSTX_NOTE_OPS(Footnote, kDomainFootnotes)
OSTX_NOTE_OPS(Endnote, kDomainEndnotes)
OSTX_NOTE_OPS(Annotation, kDomainComments)
#undef OSTX_NOTE_OPS

ResultCode DWordModel::GetFootnoteReferenceText(DomainType domain, uint32_t cp, VString* text) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    (void)Enter(this, domain, cp);
    return formats->GetNoteReferenceText(kDomainFootnotes, domain, cp, text);
}

ResultCode DWordModel::GetEndnoteReferenceText(DomainType domain, uint32_t cp, VString* text) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    (void)Enter(this, domain, cp);
    return formats->GetNoteReferenceText(kDomainEndnotes, domain, cp, text);
}

// Gives bracketed initials, unlike the footnote and endnote versions, which give a formatted
// number.
ResultCode DWordModel::GetAnnotationReferenceText(DomainType domain, uint32_t cp, VString* text) {
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    (void)Enter(this, domain, cp);
    return formats->GetAnnotationReferenceText(domain, cp, text);
}
