// Fuzz target: a slide part of arbitrary bytes read with its text bodies and timing, flattened
// for the outline and the notes, then edited by a sequence the input chooses. After every edit
// that succeeds, a fresh parse of the part's bytes must give the edited shape the text its
// cache holds. Input: a byte with the number of edits (at most 12), four bytes per edit
// (shape, start, end, what), then the part.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/xml-tokenizer.h"
#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-text-flattener.h"

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

const char16_t* const kTyped[] = {u"a",          u"xy",   u"\r", u"\v", u"<&>",
                                  u"\U0001F600", u"q\rr", u"\t", u""};

struct Part {
    pptx_test_support::MemShiftStream stream;
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;
    bos::DXmlSlidePart part;
    ResultCode Open(const std::string& bytes) {
        stream.bytes = bytes;
        bos::XmlDataLoadParams params;
        params.base.stream = &stream;
        OSTX_TRY(part.Load(&params, nullptr, &fonts, &pictures, bos::DXmlSlidePart::kSlide));
        return part.Parse();
    }
};

/// Tags balanced, one root: the part is well-formed as far as the readers look.
bool Balanced(const std::string& bytes) {
    DXMLTokenizer tokenizer;
    XMLMemorySource source{bytes.data(), bytes.size(), 0};
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return false;
    std::vector<std::string> open;
    bool rooted = false;
    for (;;) {
        DXMLTokenizerItem item{};
        const unsigned code = tokenizer.ParseItem(&item);
        if (code == kXMLEndOfInput)
            return rooted && open.empty();
        if (code != kXMLOk)
            return false;
        if (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) {
            if (open.empty() && rooted)
                return false;
            rooted = true;
            if (item.type == XMLItemStartTag)
                open.emplace_back(item.name);
        } else if (item.type == XMLItemEndTag) {
            if (open.empty() || open.back() != item.name)
                return false;
            open.pop_back();
        } else if (item.type == XMLItemText && open.empty()) {
            for (uint32_t i = 0; i < item.length; ++i)
                if (item.name[i] != ' ' && item.name[i] != '\n' && item.name[i] != '\r' &&
                    item.name[i] != '\t')
                    return false;
        }
    }
}

void Flatten(const std::string& bytes, uint32_t mode) {
    pptx_test_support::MemShiftStream stream;
    stream.bytes = bytes;
    bos::DXmlTextFlattener flattener;
    std::vector<bos::CharacterBlock> blocks;
    if (flattener.Load(1, 0, &stream, nullptr, mode) == kResultOk)
        (void)flattener.FlattenText(&blocks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t edits = std::min<size_t>(data[0] % 13, (size - 1) / 4);
    const uint8_t* ops = data + 1;
    const std::string xml(reinterpret_cast<const char*>(ops + 4 * edits), size - 1 - 4 * edits);
    Flatten(xml, bos::DXmlTextFlattener::kModeSlide);
    Flatten(xml, bos::DXmlTextFlattener::kModeNotes);

    Part p;
    if (p.Open(xml) != kResultOk)
        return 0;
    // Table cells become text shapes of their own, read and edited like the others.
    if (p.part.ProcessTableData(nullptr) != kResultOk)
        return 0;
    // Edits of a part whose tags do not nest are made but not checked.
    const bool checked = Balanced(xml);
    for (uint32_t i = 0; i < p.part.GetShapeCount(); ++i) {
        bos::DXmlShape* shape = p.part.GetShape(i);
        uint32_t length = 0;
        if (p.part.GetShapeText(shape, nullptr, &length) != kResultOk)
            return 0;
        for (uint32_t r = 0; r < shape->runs.size() && r < 8; ++r) {
            bos::PowerPointCharFormat chars{};
            (void)p.part.GetShapeCharFormat(shape, r, &chars);
        }
        for (uint32_t g = 0; g < shape->paragraphs.size() && g < 8; ++g) {
            bos::PowerPointParaFormat para{};
            bos::PowerPointCharFormat chars{};
            (void)p.part.GetShapeParaFormat(shape, g, &para, &chars);
        }
    }
    for (size_t e = 0; e < edits; ++e) {
        const uint8_t* op = ops + 4 * e;
        if (p.part.GetShapeCount() == 0)
            break;
        bos::DXmlShape* shape = p.part.GetShape(op[0] % p.part.GetShapeCount());
        uint32_t length = 0;
        if (p.part.GetShapeText(shape, nullptr, &length) != kResultOk || length == 0)
            continue;
        uint32_t from = op[1] % length, to = op[2] % length;
        if (to < from)
            std::swap(from, to);
        ResultCode rc;
        if (op[3] >= 0xF0) {
            rc = p.part.SetShapeIndentLevel(shape, from, to, (op[3] & 1) ? 1 : -1);
        } else {
            const std::u16string text = kTyped[op[3] % (sizeof kTyped / sizeof kTyped[0])];
            bool reparsed = false;
            int32_t delta = 0;
            rc =
                p.part.SetShapeText(shape, from, to, reinterpret_cast<const uint16_t*>(text.data()),
                                    uint32_t(text.size()), &reparsed, &delta);
        }
        if (rc != kResultOk)
            return 0;
        if (p.part.GetShapeText(shape, nullptr, &length) != kResultOk ||
            p.part.Flush() != kResultOk)
            return 0;
        if (!checked)
            continue;
        // The bytes as they now stand, still well-formed, read afresh, give the shape the text
        // its cache holds.
        if (!Balanced(p.stream.bytes))
            abort();
        Part fresh;
        if (fresh.Open(p.stream.bytes) != kResultOk ||
            fresh.part.ProcessTableData(nullptr) != kResultOk)
            abort();
        // The tables' offsets moved with the bytes.
        if (fresh.part.GetTableCount() != p.part.GetTableCount())
            abort();
        for (uint32_t t = 0; t < p.part.GetTableCount(); ++t) {
            bos::DXmlTable* had = p.part.GetTable(t);
            bos::DXmlTable* read = fresh.part.GetTable(t);
            if (had->GetStartByte() != read->GetStartByte() ||
                had->GetCellCount() != read->GetCellCount())
                abort();
            for (uint32_t c = 0; c < had->GetCellCount(); ++c) {
                bos::PowerPointTableCell *x = nullptr, *y = nullptr;
                if (had->GetCell(c, &x) != kResultOk || read->GetCell(c, &y) != kResultOk ||
                    x->startOffset != y->startOffset || x->textBodyOffset != y->textBodyOffset ||
                    x->shape->tableCell->textBodyOffset != y->textBodyOffset)
                    abort();
            }
        }
        bos::DXmlShape* again = nullptr;
        for (uint32_t i = 0; i < fresh.part.GetShapeCount(); ++i)
            if (fresh.part.GetShape(i)->startOffset == shape->startOffset)
                again = fresh.part.GetShape(i);
        uint32_t freshLength = 0;
        if (!again || fresh.part.GetShapeText(again, nullptr, &freshLength) != kResultOk ||
            freshLength != length || again->text != shape->text ||
            again->paragraphs.size() != shape->paragraphs.size() ||
            again->runs.size() != shape->runs.size())
            abort();
    }
    return 0;
}
