/*
 * Drives a document model through editing calls and turns its state into plain values that tests
 * can compare. Select sets the range that Type, Backspace and Delete then act on through SetText,
 * while UndoAll and RedoAll walk the change number down and up. ReadParts copies the raw XML of
 * the parts, and DescribeTables prints the derived positions, so an edited model can be held
 * against a freshly opened copy. Reading a story switches the model's current domain, which
 * matters to any later call that depends on it.
 */
#include "docx-model-fixture.h"

#include <filesystem>

#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-data-object.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stream-buffer.h"
#include "wordproc/store/word-state.h"

namespace docxmodel {

// A slot with no object, an object of another type or no stream buffer gets no key at all, while a
// part with an empty buffer gets a key with an empty string. Comparing two maps therefore also
// shows a part that has appeared or gone.
PartBytes ReadParts(DXmlWordModel& model) {
    PartBytes parts;
    const unsigned slots[] = {
        DXmlWordModel::kMainDocPart,   DXmlWordModel::kFootnotesPart,
        DXmlWordModel::kEndnotesPart,  DXmlWordModel::kCommentsPart,
        DXmlWordModel::kMainRelsPart,  DXmlWordModel::kFootnotesRelsPart,
        DXmlWordModel::kEndnotesRelsPart, DXmlWordModel::kCommentsRelsPart,
        DXmlWordModel::kFontsPart,     DXmlWordModel::kStylesPart,
        DXmlWordModel::kNumbersPart};
    for (unsigned slot : slots) {
        auto* part = dynamic_cast<DXmlDataObject*>(model.GetObject(slot));
        DStreamBuffer* buffer = part ? part->GetStreamBuffer() : nullptr;
        if (!buffer)
            continue;
        // Reading goes on from the buffer's current position, so it has to be rewound first.
        EXPECT_EQ(buffer->SetPosition(DStreamBuffer::kFromRegionStart, 0), kResultOk);
        std::string& xml = parts[slot];
        char chunk[4096];
        for (;;) {
            // In and out: the room in `chunk` going in, the bytes read coming out. It must be
            // reset on each pass, or a short read would shrink the next request.
            unsigned count = sizeof chunk;
            if (buffer->ReadData(chunk, &count) != kResultOk || count == 0)
                break;
            xml.append(chunk, count);
        }
    }
    return parts;
}

// The size is that of the current domain, so the switch has to come before it is asked for. The
// model is left on `domain` afterwards.
std::u16string StoryText(DXmlWordModel& model, DomainType domain) {
    model.SetDataDomain(domain);
    const uint32_t size = model.GetDomainManager()->GetCurrentDomainSize();
    VString text;
    EXPECT_EQ(model.GetText(domain, 0, size, &text), kResultOk);
    std::u16string out;
    for (unsigned i = 0; i < text.GetNumChars(); ++i)
        out.push_back(char16_t(text.GetUCharAt(i)));
    return out;
}

// Positions are printed as numbers, one record to a line, so a mismatch between two models shows
// up as a readable text difference.
std::string DescribeTables(DXmlWordModel& model) {
    std::string out;
    for (DomainType domain : {kDomainMain, kDomainFootnotes, kDomainEndnotes, kDomainComments,
                              kDomainTextBoxes}) {
        model.SetDataDomain(domain);
        out += "domain " + std::to_string(domain) + " size " +
               std::to_string(model.GetDomainManager()->GetCurrentDomainSize()) + "\n";
        if (DFld* fields = model.GetFieldPlex(domain))
            for (unsigned i = 0; i < fields->GetCount(); ++i) {
                unsigned cp = 0;
                wdFLD mark{};
                EXPECT_EQ(fields->GetPointByIndex(i, &cp, &mark), kResultOk);
                out += " field " + std::to_string(cp) + " " + std::to_string(mark.Mark()) + "\n";
            }
    }
    // The loop above ends on the text box domain; return to the main story before reading the
    // paragraph tables.
    model.SetDataDomain(kDomainMain);
    DLvc* lvc = model.GetLvcPointer();
    DXmlByteCache* cache = model.GetByteCache();
    for (unsigned i = 0; lvc && i < lvc->GetCount(); ++i) {
        unsigned start = 0, end = 0, offset = 0;
        LvcEntry entry;
        EXPECT_EQ(lvc->GetRangeByIndex(i, &start, &end, &entry), kResultOk);
        // Paragraphs and byte offsets are paired by index. Where the cache is absent or shorter
        // than the paragraph list, the offset stays 0.
        if (cache && i < cache->GetCount()) {
            EXPECT_EQ(cache->GetEntry(i, &offset), kResultOk);
        }
        out += " para " + std::to_string(start) + "-" + std::to_string(end) + " depth " +
               std::to_string(entry.depth) + " flags " + std::to_string(entry.flags) + " list " +
               std::to_string(entry.ilfo) + " at " + std::to_string(offset) + "\n";
    }
    uint32_t bookmarks = 0;
    EXPECT_EQ(model.GetNumBookmarks(&bookmarks), kResultOk);
    for (uint32_t i = 0; i < bookmarks; ++i) {
        DomainType domain = kDomainMain;
        uint32_t start = 0, end = 0, flags = 0;
        VString name;
        EXPECT_EQ(model.GetBookmarkRange(i, &domain, &start, &end), kResultOk);
        EXPECT_EQ(model.GetBookmarkName(i, &name, &flags), kResultOk);
        std::string utf8;
        // Keeps the low seven bits so the output is plain ASCII. Other characters are folded, not
        // kept: U+00E9 prints as "i" (0x69), so names that differ only in such characters can look
        // the same.
        for (unsigned k = 0; k < name.GetNumChars(); ++k)
            utf8 += char(name.GetUCharAt(k) & 0x7F);
        out += " bookmark " + utf8 + " " + std::to_string(start) + "-" + std::to_string(end) + "\n";
    }
    return out;
}

ResultCode DocxModelTest::Select(uint32_t start, uint32_t end, DomainType domain) {
    DSelection range{start, end};
    ISelectionChanger* changer = model.GetSelectionChanger();
    if (!changer)
        return kErrNotImplemented;
    return changer->SetSelection(domain, 1, &range, SelectionSourceType(0), 0x7FFF7FFF,
                                 0x7FFF7FFF);
}

// The length counts UTF-16 code units, so a character outside the basic plane counts as two.
ResultCode DocxModelTest::Type(const std::u16string& text) {
    VString v;
    OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                         VString::kEncodeUTF16LE));
    return model.SetText(&v, 0);
}

// A key press is an empty replacement text; only the flag tells Delete from Backspace.
ResultCode DocxModelTest::Backspace() {
    VString none;
    return model.SetText(&none, 0);
}

ResultCode DocxModelTest::Delete() {
    VString none;
    return model.SetText(&none, DWordModelBase::kTextForwardDelete);
}

// Counts calls to Undo, which need not equal the drop in the change number. It stops at zero, or
// as soon as a call fails to lower the number (that call is still counted), so a stuck model can't
// loop for ever. The step cap is a second bound.
unsigned DocxModelTest::UndoAll() {
    unsigned steps = 0;
    while (model.GetWordStatePointer()->GetCurrentChangeNumber() > 0 && steps < 100000) {
        const unsigned before = model.GetWordStatePointer()->GetCurrentChangeNumber();
        EXPECT_EQ(model.Undo(), kResultOk);
        ++steps;
        if (model.GetWordStatePointer()->GetCurrentChangeNumber() >= before)
            break;
    }
    return steps;
}

// Mirrors UndoAll: it goes on until the current change number reaches the last one, or a call
// fails to raise it.
unsigned DocxModelTest::RedoAll() {
    unsigned steps = 0;
    DWordState* state = model.GetWordStatePointer();
    while (state->GetCurrentChangeNumber() < state->GetLastChangeNumber() && steps < 100000) {
        const unsigned before = state->GetCurrentChangeNumber();
        EXPECT_EQ(model.Redo(), kResultOk);
        ++steps;
        if (state->GetCurrentChangeNumber() <= before)
            break;
    }
    return steps;
}

DCharFormat DocxModelTest::CharFormatAt(uint32_t cp) {
    wdSmallCHP chp;
    uint32_t first = 0, end = 0;
    EXPECT_EQ(model.GetCharacterFormat(kDomainMain, cp, &first, &end, &chp), kResultOk);
    DCharFormat format;
    ConvertChpToCharFormat(&chp, &format, false, nullptr);
    return format;
}

// The scratch folder is created before Init runs on the extender. EXPECT is used because ASSERT
// can't return from a constructor.
DocxModelTest::Reopened::Reopened(const std::string& scratch) : ext(scratch) {
    std::filesystem::create_directories(scratch);
    EXPECT_EQ(ext.Init(nullptr), kResultOk);
}

// Closes the file while `model` and `ext` are both still alive, since members are destroyed only
// after this body. A model that never opened is left alone.
DocxModelTest::Reopened::~Reopened() {
    if (open) {
        EXPECT_EQ(model.CloseFile(), kResultOk);
    }
}

ResultCode DocxModelTest::Reopened::Open(const std::string& path) {
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), kResultOk);
    uint32_t flags = 0;
    const ResultCode rc = model.OpenFile(&file, &ext, nullptr, nullptr, nullptr, &flags);
    open = rc == kResultOk;
    return rc;
}

} // namespace docxmodel
