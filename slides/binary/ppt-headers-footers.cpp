// The header, footer and date texts of slides and notes pages: a HeadersFooters container
// (an atom of flags, then up to three strings: instance 0 the fixed date, 1 the header, 2 the
// footer) kept by the page itself or, for every page without one, by the document (instance 3
// for slides, 4 for notes pages).
#include <memory>

#include "core/byte-order.h"
#include "core/vfile.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/powerpoint-slide.h"

namespace Brommel_Ostrane_Stagewell {

namespace ppt_headers_footers {

constexpr int kAnyInstance = -1;
constexpr uint16_t kSlideInstance = 3;
constexpr uint16_t kNotesInstance = 4;

/// The data range of the container at `offset`, checked against the stream.
ResultCode ContainerRange(VFile* file, uint32_t offset, uint32_t* start, uint32_t* end) {
    unsigned size = 0;
    OSTX_TRY(file->GetFileSize(&size));
    uint32_t length = 0;
    OSTX_TRY(ReadRecordFlagsIdLen(file, offset, nullptr, nullptr, &length));
    if (offset > size || size - offset < kPptHeaderSize || length > size - offset - kPptHeaderSize)
        return kErrPptDamaged;
    *start = offset + kPptHeaderSize;
    *end = *start + length;
    return kResultOk;
}

/// The first direct child of `type` (and `instance` unless any) in the container at `offset`;
/// 0 when it has none.
ResultCode FindChild(VFile* file, uint32_t offset, uint16_t type, int instance, uint32_t* found) {
    *found = 0;
    uint32_t at = 0, end = 0;
    OSTX_TRY(ContainerRange(file, offset, &at, &end));
    while (end - at >= kPptHeaderSize) {
        uint16_t flags = 0, childType = 0;
        uint32_t length = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(file, at, &flags, &childType, &length));
        if (length > end - at - kPptHeaderSize)
            return kErrPptDamaged;
        if (childType == type &&
            (instance == kAnyInstance || PptRecordInstance(flags) == instance)) {
            *found = at;
            return kResultOk;
        }
        at += kPptHeaderSize + length;
    }
    return kResultOk;
}

ResultCode ReadString(VFile* file, uint32_t offset, std::u16string* text) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordData(file, offset, &data, &length));
    std::unique_ptr<uint8_t[]> held(data);
    text->clear();
    if (!data)
        return kResultOk;
    text->reserve(length / 2);
    for (uint32_t i = 0; i + 1 < length; i += 2)
        text->push_back(char16_t(get_ule16(data + i)));
    return kResultOk;
}

ResultCode ReadContainer(VFile* file, uint32_t offset, PptHeadersFooters* out) {
    uint32_t at = 0, end = 0;
    OSTX_TRY(ContainerRange(file, offset, &at, &end));
    out->found = true;
    while (end - at >= kPptHeaderSize) {
        uint16_t flags = 0, type = 0;
        uint32_t length = 0;
        OSTX_TRY(ReadRecordFlagsIdLen(file, at, &flags, &type, &length));
        if (length > end - at - kPptHeaderSize)
            return kErrPptDamaged;
        if (type == kRtHeadersFootersAtom && length >= 4) {
            uint8_t atom[4];
            OSTX_TRY(ReadRecordPrefix(file, at, atom, sizeof atom));
            out->flags = get_ule16(atom + 2);
        } else if (type == kRtCString) {
            switch (PptRecordInstance(flags)) {
            case 0:
                OSTX_TRY(ReadString(file, at, &out->userDate));
                break;
            case 1:
                OSTX_TRY(ReadString(file, at, &out->header));
                break;
            case 2:
                OSTX_TRY(ReadString(file, at, &out->footer));
                break;
            default:
                break;
            }
        }
        at += kPptHeaderSize + length;
    }
    return kResultOk;
}

} // namespace ppt_headers_footers

ResultCode DPowerPointFile::GetHeadersFooters(uint32_t slideId, bool notes,
                                              PptHeadersFooters* out) {
    using namespace ppt_headers_footers;
    if (!out)
        return kErrBadArgument;
    *out = PptHeadersFooters{};
    if (!m_docStream)
        return kErrPptMissing;
    uint32_t page = 0;
    if (notes) {
        PSR_NotePersistAtom* atom = nullptr;
        OSTX_TRY(GetNotePersistAtom(slideId, nullptr, &atom));
        std::unique_ptr<PSR_NotePersistAtom> held(atom);
        if (!atom)
            return kResultOk; // no notes page, nothing shown on one
        OSTX_TRY(GetPersistObjStreamPos(atom->persistIdRef, &page, nullptr));
    } else {
        DPowerPointSlide* slide = nullptr;
        OSTX_TRY(GetSlideFromParent(slideId, &slide));
        page = slide->GetContainerPosition();
        slide->Release();
    }
    uint32_t container = 0;
    if (page != 0)
        OSTX_TRY(FindChild(m_docStream, page, kRtHeadersFooters, kAnyInstance, &container));
    if (container == 0 && m_documentOffset != 0)
        OSTX_TRY(FindChild(m_docStream, m_documentOffset, kRtHeadersFooters,
                           notes ? kNotesInstance : kSlideInstance, &container));
    if (container == 0)
        return kResultOk;
    return ReadContainer(m_docStream, container, out);
}

} // namespace Brommel_Ostrane_Stagewell
