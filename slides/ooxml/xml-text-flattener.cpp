/*
 * Turns one slide or notes part into character blocks in two passes over its XML. FlattenText
 * finds the root element, collects the shapes of the shape tree, then parses text bodies only for
 * the placeholders that count as targets. The indexes of those shapes gather in m_targets, from
 * which the blocks are appended to the caller's list. A slide's title text goes to the title cache
 * last, because the cache takes the text away from the shape. Load must come first, since it binds
 * the stream and resets the targets.
 */
#include "slides/ooxml/xml-text-flattener.h"

#include <cstring>
#include <new>

#include "slides/ooxml/pptx-result.h"

namespace Brommel_Ostrane_Stagewell {

DXmlTextFlattener::~DXmlTextFlattener() = default;

ResultCode DXmlTextFlattener::Load(uint32_t slideId, uint16_t slideIndex, IZuvShiftStream* stream,
                                   IXmlTitleCache* titleCache, uint32_t mode) {
    m_slideId = slideId;
    m_slideIndex = slideIndex;
    m_stream = stream;
    m_titleCache = titleCache;
    m_targetCount = 0;
    m_titleTarget = int32_t(kXmlUnset);
    XmlDataLoadParams params;
    params.base.stream = stream;
    return DXmlSlidePart::Load(&params, nullptr, GetFontTable(), GetPicTable(), mode);
}

// A placeholder without a text body is no target, so it yields no block and takes none of the
// kMaxTargets places.
int DXmlTextFlattener::IsFlattenerTarget(const DXmlShape* shape, bool* isTitle) const {
    if (isTitle)
        *isTitle = false;
    if (!shape || !(shape->flags & kXmlShapePlaceholder) || shape->textBodyOffset == kXmlUnset)
        return 0;
    const XmlPhType type = shape->placeholderType;
    if (GetPartKind() == kModeSlide) {
        if (type == kPhCtrTitle || type == kPhTitle) {
            if (isTitle)
                *isTitle = true;
            return 1;
        }
        return type == kPhBody || type == kPhSubTitle ? 1 : 0;
    }
    if (GetPartKind() == kModeNotes)
        return type == kPhBody ? 1 : 0;
    return 0;
}

ResultCode DXmlTextFlattener::FlattenShapeList(const char* rootName) {
    DXMLTokenizerItem item{};
    // Into the root, "p:cSld" and "p:spTree"; everything else at these levels is passed over.
    const char* const path[] = {"p:cSld", "p:spTree"};
    // Counts the path elements entered: 0 inside the root, 1 inside "p:cSld", 2 inside "p:spTree".
    // Shapes count only at level 2, and anything unmatched is skipped whole, so a "p:sp" nested in
    // a group is not collected.
    unsigned level = 0;
    for (;;) {
        OSTX_TRY(Next(&item));
        if (item.type == XMLItemEndTag) {
            if (std::strcmp(item.name, "p:cSld") == 0 || std::strcmp(item.name, rootName) == 0)
                return kResultOk;
            if (level == 2 && std::strcmp(item.name, "p:spTree") == 0)
                level = 1;
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if (level < 2 && std::strcmp(item.name, path[level]) == 0) {
            ++level;
            continue;
        }
        if (level == 2 && std::strcmp(item.name, "p:sp") == 0)
            OSTX_TRY(FlattenShape(&item));
        else
            OSTX_TRY(Skip());
    }
}

ResultCode DXmlTextFlattener::FlattenPlaceholderShapesText() {
    for (uint32_t i = 0; i < GetShapeCount() && m_targetCount < kMaxTargets; ++i) {
        DXmlShape* shape = GetShape(i);
        bool isTitle = false;
        if (!IsFlattenerTarget(shape, &isTitle))
            continue;
        OSTX_TRY(ParseTextBody(shape));
        // The first title wins; a later title shape stays in m_targets and is treated as a body.
        // m_titleTarget is a position in m_targets, not a shape index.
        if (isTitle && m_titleTarget == int32_t(kXmlUnset))
            m_titleTarget = int32_t(m_targetCount);
        m_targets[m_targetCount++] = i;
    }
    return kResultOk;
}

ResultCode DXmlTextFlattener::AppendBlock(std::vector<CharacterBlock>* blocks, uint16_t block,
                                          uint32_t number, const DXmlShape* shape) {
    // A missing shape or one without cached text still counts as one character, while the sink
    // receives an empty text for it.
    const uint32_t length = shape && shape->HasTextCache() ? shape->textLength : 1;
    try {
        blocks->push_back(CharacterBlock{m_slideId, m_slideIndex, block, number, length});
        if (m_textSink) {
            std::vector<uint16_t> text;
            if (shape && shape->HasTextCache())
                text.assign(shape->text.begin(), shape->text.begin() + shape->textLength);
            m_textSink->push_back(std::move(text));
        }
    } catch (const std::bad_alloc&) {
        return kErrPptxNoMemory;
    }
    return kResultOk;
}

// The title block comes first wherever the title stands in the tree, and a slide without one gets
// a placeholder block instead. Bodies are numbered from 1 only when there are several. With
// targets body, title, body, m_titleTarget is 1 and bodies is 2, so the blocks are 1, 0, 2 and the
// two bodies get numbers 1 and 2.
ResultCode DXmlTextFlattener::TransferSlideShapesToBlocks(std::vector<CharacterBlock>* blocks) {
    const bool hasTitle = m_titleTarget != int32_t(kXmlUnset);
    const uint32_t bodies = m_targetCount - (hasTitle ? 1 : 0);
    if (hasTitle)
        OSTX_TRY(AppendBlock(blocks, uint16_t(m_titleTarget), kPptUnknown,
                             GetShape(m_targets[m_titleTarget])));
    else
        OSTX_TRY(AppendBlock(blocks, kPptEmptyTitleBlock, kPptUnknown, nullptr));
    uint32_t number = 1;
    for (uint32_t t = 0; t < m_targetCount; ++t) {
        if (int32_t(t) == m_titleTarget)
            continue;
        OSTX_TRY(AppendBlock(blocks, uint16_t(t), bodies > 1 ? number++ : kPptUnknown,
                             GetShape(m_targets[t])));
    }
    return kResultOk;
}

// Only the first body target is used; without one the result equals that of FlattenEmptyNote.
ResultCode DXmlTextFlattener::TransferNoteShapesToBlocks(std::vector<CharacterBlock>* blocks) {
    return AppendBlock(blocks, kPptNoteBlockNumber, kPptUnknown,
                       m_targetCount ? GetShape(m_targets[0]) : nullptr);
}

// The slide id and index in the block are those of the last Load.
ResultCode DXmlTextFlattener::FlattenEmptyNote(std::vector<CharacterBlock>* blocks) {
    if (!blocks)
        return kErrBadArgument;
    return AppendBlock(blocks, kPptNoteBlockNumber, kPptUnknown, nullptr);
}

ResultCode DXmlTextFlattener::CacheTitleText() {
    if (m_titleTarget == int32_t(kXmlUnset) || !m_titleCache)
        return kResultOk;
    DXmlShape* title = GetShape(m_targets[m_titleTarget]);
    // A length of 1 is no more than a paragraph mark, so such a title is not cached.
    if (!title || !title->HasTextCache() || title->textLength <= 1)
        return kResultOk;
    const ResultCode rc = m_titleCache->CacheTitle(m_slideId, &title->text);
    // The cache has moved the text out, so the shape must not go on presenting it as cached.
    if (rc == kResultOk)
        title->FlagCacheForReparse();
    return rc;
}

ResultCode DXmlTextFlattener::FlattenText(std::vector<CharacterBlock>* blocks) {
    if (!blocks)
        return kErrBadArgument;
    const bool slide = GetPartKind() == kModeSlide;
    const char* root = slide ? "p:sld" : "p:notes";
    ResultCode rc = StartAt(0);
    DXMLTokenizerItem item{};
    while (rc == kResultOk) {
        const unsigned code = m_tokenizer.ParseItem(&item);
        if (code == kXMLEndOfInput) {
            rc = kErrPptxMissingElement;
            break;
        }
        rc = XmlTokenizerResult(code);
        if (rc == kResultOk && item.type == XMLItemStartTag && std::strcmp(item.name, root) == 0)
            break;
    }
    if (rc == kResultOk)
        rc = FlattenShapeList(root);
    if (rc == kResultOk)
        rc = FlattenPlaceholderShapesText();
    if (rc == kResultOk)
        rc = slide ? TransferSlideShapesToBlocks(blocks) : TransferNoteShapesToBlocks(blocks);
    if (rc == kResultOk)
        rc = CacheTitleText();
    // Reached after failures too, so the shapes of one part never remain for the next.
    FreeFlattenedShapes();
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
