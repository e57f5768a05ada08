// Text editing of shape tree parts: a shape's text changed in the part's bytes in place. Each
// insertion or removal goes through the tracked edits of the data object (so undo and redo
// see it) and is followed at once by moving every stored offset behind it.
#include <cstring>
#include <new>
#include <string>

#include "core/utf16.h"
#include "core/xml-generator.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-slide-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_slide_edit {

void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace xml_slide_edit

ResultCode DXmlSlidePart::EscapeText(const uint16_t* text, uint32_t count, std::string* out) {
    using namespace xml_slide_edit;
    if (!out || (!text && count))
        return kErrBadArgument;
    try {
        // First the characters as UTF-8, controls other than the tab as "_" (paragraph marks
        // and line breaks are elements, never text), then core's escaping of the markup.
        std::string plain;
        plain.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t u = text[i];
            if (u < 32) {
                plain.push_back(u == 9 ? '\t' : '_');
            } else if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
                AppendUtf8(&plain, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
                ++i;
            } else if (IsSurrogate(u)) {
                AppendUtf8(&plain, 0xFFFD);
            } else {
                AppendUtf8(&plain, u);
            }
        }
        out->resize(XmlEscape(plain.data(), plain.size(), XmlEscapeMode::kText, nullptr));
        (void)XmlEscape(plain.data(), plain.size(), XmlEscapeMode::kText, out->data());
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

ResultCode DXmlSlidePart::InsertBytes(DXmlShape* shape, uint32_t offset, const char* bytes,
                                      uint32_t count) {
    if (!m_streamBuffer)
        return kErrNotInitialised;
    if (count == 0)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(offset)));
    OSTX_TRY(InsertAndTrack(bytes, count));
    UpdateShapeFileOffsets(shape, offset, int32_t(count));
    return kResultOk;
}

ResultCode DXmlSlidePart::RemoveBytes(DXmlShape* shape, uint32_t from, uint32_t to) {
    if (!m_streamBuffer)
        return kErrNotInitialised;
    if (to <= from)
        return kResultOk;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, int(from)));
    OSTX_TRY(RemoveAndTrack(to - from));
    UpdateShapeFileOffsets(shape, from, -int32_t(to - from));
    return kResultOk;
}

void DXmlSlidePart::UpdateShapeFileOffsets(DXmlShape* shape, uint32_t offset, int32_t change) {
    for (const auto& s : m_shapes) {
        if (shape && s->startOffset < shape->startOffset)
            continue;
        ShiftOffset(&s->startOffset, offset, change);
        ShiftOffset(&s->textBodyOffset, offset, change);
        ShiftOffset(&s->listStyleOffset, offset, change);
        for (XmlParagraphRecord& p : s->paragraphs)
            ShiftOffset(&p.offset, offset, change);
        for (XmlRunRecord& r : s->runs)
            ShiftOffset(&r.offset, offset, change);
    }
    // Everything else the part keeps may lie behind an edit of a master's or a slide's shape:
    // the text styles, the timing, the background.
    ShiftOffset(&m_titleStyleOffset, offset, change);
    ShiftOffset(&m_bodyStyleOffset, offset, change);
    ShiftOffset(&m_otherStyleOffset, offset, change);
    if (m_backgroundRecord)
        ShiftOffset(&m_backgroundRecord->offset, offset, change);
    UpdateTimingOffsets(offset, change);
    ShiftTableOffsets(offset, change);
}

} // namespace Brommel_Ostrane_Stagewell
