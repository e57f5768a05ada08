// The notes page of a slide: its part loaded through the working-file manager, its body
// placeholder's text read and edited through the part's text cache.
#include "slides/ooxml/xml-notes.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-change-tracker.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"

namespace Brommel_Ostrane_Stagewell {

// Loads a slide's notes part and its relationships from editable working copies and serves the
// body placeholder's text for reading and editing. Init comes first and sets m_part as its last
// step. The text methods find their shape through GetBodyShape, which reports no placeholder while
// m_part is null, so before a successful Init they succeed with nothing read or changed. Edits go
// to the part, and FlushEdits writes what is pending. The two streams are handed back through
// m_file, and only after the objects loaded from them are gone.
DXmlPowerPointNotes::~DXmlPowerPointNotes() {
    // The parts read through the streams go before the streams do.
    m_part.reset();
    m_relationships.reset();
    if (m_file)
        m_file->ReleaseTempFiles(&m_partStream, &m_relsStream);
}

ResultCode DXmlPowerPointNotes::Init(IXmlPowerPointParentFile* parentFile, const char* path) {
    // A set m_part means an earlier Init succeeded, so a second one is refused.
    if (!parentFile || !path || m_part)
        return kErrBadArgument;
    // Only the package model makes notes objects.
    m_file = static_cast<DXmlPowerPointFile*>(parentFile);
    const size_t length = std::strlen(path);
    m_path.reset(new (std::nothrow) char[length + 1]);
    if (!m_path)
        return kErrPptxNoMemory;
    std::memcpy(m_path.get(), path, length + 1);

    ResultCode rc =
        m_file->GetTempFiles(path, true, kXmlTempEditable, &m_partStream, &m_relsStream);
    // A notes page refers to nothing it needs: one without relationships still has its text.
    if (rc == kErrPptxNotFound)
        rc = m_file->GetTempFiles(path, false, kXmlTempEditable, &m_partStream, nullptr);
    OSTX_TRY(rc);

    DataLoadParams base{};
    XmlDataLoadParams params{};
    if (m_relsStream) {
        m_file->InitializeDataLoadParams(&base, &params, m_relsStream, path);
        DXmlRelationshipPart* relationships = nullptr;
        OSTX_TRY(m_file->LoadRelationshipPart(&params, path, &relationships));
        m_relationships.reset(relationships);
    } else {
        // An empty relationships object stands in, so Load below gets a valid pointer on both
        // paths.
        m_relationships.reset(new (std::nothrow) DXmlRelationshipPart());
        if (!m_relationships)
            return kErrPptxNoMemory;
    }
    m_file->InitializeDataLoadParams(&base, &params, m_partStream, path);
    std::unique_ptr<DXmlSlidePart> part(new (std::nothrow) DXmlSlidePart());
    if (!part)
        return kErrPptxNoMemory;
    OSTX_TRY(part->Load(&params, m_relationships.get(), m_file->GetFontTable(),
                        m_file->GetPicTable(), DXmlSlidePart::kNotes));
    OSTX_TRY(part->Parse());
    // Published only after Load and Parse succeed, so a failed Init leaves the text methods
    // without a body.
    m_part = std::move(part);
    return kResultOk;
}

ResultCode DXmlPowerPointNotes::GetBodyShape(DXmlShape** shape) {
    if (!shape)
        return kErrBadArgument;
    *shape = nullptr;
    if (!m_part)
        return kErrPptxNoPlaceholder;
    // Shape order decides: with two body placeholders that have text, the first wins.
    for (uint32_t i = 0; i < m_part->GetShapeCount(); ++i) {
        DXmlShape* candidate = m_part->GetShape(i);
        // A body placeholder without a text body holds nothing to show or edit; the notes
        // view passes over it the same way.
        if (candidate && (candidate->flags & kXmlShapePlaceholder) &&
            candidate->placeholderType == kPhBody && candidate->textBodyOffset != kXmlUnset) {
            *shape = candidate;
            return kResultOk;
        }
    }
    return kErrPptxNoPlaceholder;
}

ResultCode DXmlPowerPointNotes::GetBody(uint16_t** text, uint32_t* length) {
    if (!length)
        return kErrBadArgument;
    if (text)
        *text = nullptr;
    *length = 0;
    DXmlShape* body = nullptr;
    if (GetBodyShape(&body) != kResultOk)
        return kResultOk;
    uint16_t* copy = nullptr;
    uint32_t units = 0;
    // The text is fetched even when the caller wants only the length, because units comes from
    // this call.
    OSTX_TRY(m_part->GetShapeText(body, &copy, &units));
    // The part hands out malloc'd text; callers of the slide interface free with delete[].
    ResultCode rc = kResultOk;
    // One extra unit holds the terminating zero, which the length does not count: 5 units take a
    // buffer of 6.
    if (text && units > 0) {
        uint16_t* out = new (std::nothrow) uint16_t[units + 1];
        if (out) {
            std::memcpy(out, copy, units * sizeof(uint16_t));
            out[units] = 0;
            *text = out;
        } else {
            rc = kErrPptxNoMemory;
        }
    }
    std::free(copy);
    // Set only on success, so a failed allocation leaves null text and length 0 together.
    if (rc == kResultOk)
        *length = units;
    return rc;
}

ResultCode DXmlPowerPointNotes::GetBodyInParts(uint32_t offset, uint16_t* buffer, uint32_t capacity,
                                               uint32_t* length) {
    DXmlShape* body = nullptr;
    if (GetBodyShape(&body) != kResultOk)
        return kResultOk;
    return m_part->GetShapeTextInParts(body, offset, buffer, capacity, length);
}

ResultCode DXmlPowerPointNotes::HasBody(bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    uint32_t length = 0;
    // The count includes the final paragraph mark, so an empty body has length 1 and a missing one
    // 0; both give false.
    OSTX_TRY(GetBody(nullptr, &length));
    *has = length > 1;
    return kResultOk;
}

ResultCode DXmlPowerPointNotes::SetBodyText(uint32_t start, uint32_t end, const uint16_t* text,
                                            uint32_t count, int32_t* lengthChange) {
    if (lengthChange)
        *lengthChange = 0;
    // An empty range with start equal to end is allowed and inserts; null text is accepted only
    // with count 0, which deletes.
    if (start > end || (count > 0 && !text))
        return kErrBadArgument;
    DXmlShape* body = nullptr;
    if (GetBodyShape(&body) != kResultOk)
        return kResultOk;
    bool reparsed = false;
    // The caller's value stays 0 unless SetShapeText succeeds.
    int32_t delta = 0;
    OSTX_TRY(m_part->SetShapeText(body, start, end, text, count, &reparsed, &delta));
    if (lengthChange)
        *lengthChange = delta;
    return kResultOk;
}

ResultCode DXmlPowerPointNotes::HandleMessage(unsigned channel, IMessage* message) {
    if (channel != kXmlModelChannel || !message)
        return kResultOk;
    const uint32_t type = message->GetType();
    // The accepted types form a half-open range, so the first value past the last change type is
    // ignored.
    if (type < kXmlStartChange || type >= kXmlStartChange + kXmlModelChangeTypes)
        return kResultOk;
    return RunChangeCommand(m_part.get(), type);
}

ResultCode DXmlPowerPointNotes::SeekToChange(unsigned done) {
    // Without a part or a tracker there is no position to move, and that counts as success.
    DXmlChangeTracker* tracker = m_part ? m_part->GetChangeTracker() : nullptr;
    return tracker ? tracker->SeekToChange(done) : kResultOk;
}

ResultCode DXmlPowerPointNotes::FlushEdits() {
    if (m_part)
        OSTX_TRY(m_part->Flush());
    if (m_relationships)
        OSTX_TRY(m_relationships->Flush());
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
