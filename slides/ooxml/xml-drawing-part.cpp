/*
 * Reads two kinds of XML part: document properties into a struct, and a drawing in search of the
 * picture of one shape. Both readers rewind the stream buffer and reset the tokenizer over it, so
 * they move the position that tracked edits depend on. Properties are parsed once during Load and
 * handed out later, while the drawing is scanned anew for each lookup, going from shape id to
 * relationship id to path to an index in the picture table.
 */
#include "slides/ooxml/xml-drawing-part.h"

#include <cstdlib>
#include <cstring>

#include "core/xml-references.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/stream-buffer.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-tables.h"

namespace Brommel_Ostrane_Stagewell {

DXmlDocPropsPart::DXmlDocPropsPart() : m_props{} {}

DXmlDocPropsPart::~DXmlDocPropsPart() {
    clear_doc_prop(&m_props);
}

// A parse failure does not fail the load; it is kept in m_loadResult and comes back from each
// GetProperties call.
ResultCode DXmlDocPropsPart::Load(XmlDataLoadParams* params, DXmlFontTable* fonts,
                                  DXmlPicTable* pictures) {
    OSTX_TRY(DXmlCommonPart::Load(params, fonts, pictures));
    m_loadResult = ReadProperties();
    return kResultOk;
}

// Leaves m_props either filled by a complete parse or cleared, never half read.
ResultCode DXmlDocPropsPart::ReadProperties() {
    clear_doc_prop(&m_props);
    if (!m_streamBuffer)
        return kErrNotInitialised;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    const ResultCode rc = doc_prop_xml(m_tokenizer, &m_props);
    if (rc == kResultOk)
        return kResultOk;
    // A part without its root element, or cut off inside it, holds no properties to trust.
    if (rc == kXMLEndOfInput) {
        clear_doc_prop(&m_props);
        return kErrPptxMissingElement;
    }
    clear_doc_prop(&m_props);
    // kErrDocPropBadDate is already a result code, so it bypasses the mapping meant for tokenizer
    // codes.
    return rc == kErrDocPropBadDate ? rc : XmlTokenizerResult(rc);
}

ResultCode DXmlDocPropsPart::GetProperties(doc_props_t* props) const {
    if (!props)
        return kErrBadArgument;
    if (m_loadResult != kResultOk)
        return m_loadResult;
    OSTX_TRY(props->title.Copy(m_props.title));
    OSTX_TRY(props->author.Copy(m_props.author));
    OSTX_TRY(props->description.Copy(m_props.description));
    props->created = m_props.created;
    props->modified = m_props.modified;
    return kResultOk;
}

// The relationship part is stored before the base load runs; FindShapeImage refuses to work while
// it is null.
ResultCode DXmlDrawingPart::Load(XmlDataLoadParams* params, DXmlRelationshipPart* relationships,
                                 DXmlFontTable* fonts, DXmlPicTable* pictures) {
    m_relationships = relationships;
    return DXmlCommonPart::Load(params, fonts, pictures);
}

// Writes `*index` only when a picture was added. An unknown shape, or one without an image,
// returns kResultOk with `*index` untouched, so the caller must preset it to tell the cases apart.
ResultCode DXmlDrawingPart::FindShapeImage(const char* shapeId, unsigned* index) {
    if (!shapeId || !index)
        return kErrBadArgument;
    if (!m_streamBuffer || !m_relationships || !m_picTable)
        return kErrNotInitialised;
    OSTX_TRY(m_streamBuffer->SetPosition(DStreamBuffer::kFromRegionStart, 0));
    OSTX_TRY(XmlTokenizerResult(m_tokenizer.Reset(StreamBufferXMLCallback, m_streamBuffer.get())));
    DXMLTokenizerItem item{};
    // The scan stops at the closing "xml" tag, so running out of input earlier means a truncated
    // part and is reported as malformed.
    auto next = [&]() -> ResultCode {
        const unsigned rc = m_tokenizer.ParseItem(&item);
        return rc == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(rc);
    };
    auto skip = [&]() {
        const unsigned rc = m_tokenizer.SkipElement(nullptr, nullptr);
        return rc == kXMLEndOfInput ? kErrPptxMalformedXml : XmlTokenizerResult(rc);
    };
    ResultCode result = kResultOk;
    OSTX_TRY(next()); // the first item: the root or what comes before it
    for (;;) {
        OSTX_TRY(next());
        if (item.type == XMLItemEndTag && std::strcmp(item.name, "xml") == 0)
            return result;
        // Only a start tag opens content that has to be skipped; text, empty tags and the like are
        // simply passed over, an empty v:shape included.
        if (item.type != XMLItemStartTag)
            continue;
        const char* id = item.GetXMLAttrValue("id");
        // Skipping the whole element keeps the loop at the level just below the root, so shapes
        // nested in other elements are not found.
        if (std::strcmp(item.name, "v:shape") != 0 || !id || std::strcmp(id, shapeId) != 0) {
            OSTX_TRY(skip());
            continue;
        }
        for (;;) {
            OSTX_TRY(next());
            if (item.type == XMLItemEndTag)
                break; // the v:shape ends: every child start tag was skipped whole
            if ((item.type == XMLItemEmptyTag || item.type == XMLItemStartTag) &&
                std::strcmp(item.name, "v:imagedata") == 0) {
                for (uint32_t a = 0; a < item.attributeCount; ++a) {
                    const DXMLTokenizerAttribute& attr = item.attributes[a];
                    if (std::strcmp(attr.name, "o:relid") != 0)
                        continue;
                    // Both start as null so that the frees below hold whichever step failed.
                    char* relId = nullptr;
                    char* path = nullptr;
                    ResultCode rc = DecodeXmlAttributeValue(attr.value, attr.valueLength, &relId);
                    if (rc == kErrNoMemory)
                        rc = kErrPptxNoMemory;
                    if (rc == kResultOk)
                        rc = m_relationships->GetRelationshipPath(relId, &path, true);
                    unsigned added = 0;
                    // A relationship id the drawing does not hold adds nothing.
                    if (rc == kResultOk && path)
                        rc = m_picTable->AddPic(path, &added);
                    // A failure is remembered and the scan goes on; a later success does not clear
                    // it. With several images in the shape, the last one added decides `*index`.
                    if (rc != kResultOk)
                        result = rc;
                    else if (path)
                        *index = added;
                    std::free(path);
                    std::free(relId);
                }
            }
            // Applies to a v:imagedata written as a start tag too; without it that element's end
            // tag would be taken for the end of the shape.
            if (item.type == XMLItemStartTag)
                OSTX_TRY(skip());
        }
    }
}

} // namespace Brommel_Ostrane_Stagewell
