// A document held in memory for layout tests: the main story's text, paragraph and character
// formats by range, hidden ranges, auto numbers, pictures and note references. It answers the
// reads that layout makes; every other operation is FakeModel's (logged, answered 0).
//
// Characters carry their usual Word control meanings: 13 paragraph mark, 11 line break, 7 cell
// mark, 9 tab, 12 page break, 14 column break, 1 picture, 2 footnote reference, 0x1F optional
// hyphen, 0x1E non-breaking hyphen.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/vstring.h"
#include "fake-model.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/sttbf.h"

/// The platform as layout sees it: no working files, no application state.
class LayoutExtender : public IPlatformExtender {
public:
    ResultCode InitWorkingFile(VFile* /*file*/, const char* /*name*/) override {
        return 0x07370109;
    }
    bool DoReuseWorkingFiles() override { return false; }
};

class MemoryProvider : public FakeModel {
public:
    struct FormatRange {
        uint32_t start, end;
        wdSmallCHP chp;
    };
    struct AutoNumber {
        std::u16string text;
        uint32_t alignment = 0; // 0 left, 1 centre, 2 right
        uint32_t follow = 0;    // 0 tab, 1 space, 2 nothing
        int8_t style = 0;       // number format code (23 bullet)
        std::u16string literal;
    };

    /// The main story. Other stories are empty.
    std::u16string text;
    /// Paragraph formats by the CP of the paragraph's first character; absent: default PAP.
    std::map<uint32_t, wdSmallPAP> paragraphs;
    /// Character formats; CPs outside every range have `defaultChp`.
    std::vector<FormatRange> formats;
    wdSmallCHP defaultChp{};
    /// Hidden (not displayable) ranges [start, end), sorted, not overlapping.
    std::vector<std::pair<uint32_t, uint32_t>> hidden;
    /// Auto numbers by the CP of the paragraph's first character (that paragraph's ilfo is set
    /// by the test).
    std::map<uint32_t, AutoNumber> numbers;
    /// Pictures by CP (characters 1).
    std::map<uint32_t, GraphicType> pictures;
    /// Footnote reference texts by CP (characters 2).
    std::map<uint32_t, std::u16string> footnoteRefs;
    /// The alignment every absolutely positioned tab (character 8) answers.
    uint32_t absoluteTabAlignment = 0;
    /// GetText hands out Windows-1252 text (for text below U+0080).
    bool narrowText = false;
    /// Reads of GetText, to show that text is read only as far as a line needs.
    std::vector<std::pair<uint32_t, uint32_t>> textReads;

    static DCharType TypeOf(char16_t c) {
        switch (c) {
        case u' ':
            return ctSpace;
        case 13:
            return ctParagraphEnd;
        case 11:
            return ctLineBreak;
        case 7:
            return ctCellEnd;
        case 9:
            return ctTab;
        case 8:
            return ctAbsoluteTab;
        case 12:
            return ctPageBreak;
        case 14:
            return ctColumnBreak;
        case 1:
            return ctPicture;
        case 2:
            return ctFootnoteReference;
        case 0x1F:
            return ctOptionalHyphen;
        case 0x1E:
            return ctNonBreakingHyphen;
        default:
            return ctNormal;
        }
    }

    uint32_t Size() const { return uint32_t(text.size()); }

    uint32_t ParagraphStart(uint32_t cp) const {
        while (cp > 0 && text[cp - 1] != 13 && text[cp - 1] != 7)
            --cp;
        return cp;
    }
    uint32_t ParagraphEnd(uint32_t cp) const {
        while (cp < Size() && text[cp] != 13 && text[cp] != 7)
            ++cp;
        return cp < Size() ? cp + 1 : cp;
    }
    bool IsHidden(uint32_t cp) const {
        for (const auto& h : hidden)
            if (cp >= h.first && cp < h.second)
                return true;
        return false;
    }

    ResultCode GetTotalNumChars(uint32_t* count) override {
        *count = Size();
        return 0;
    }
    ResultCode GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end) override {
        *start = 0;
        *end = domain == kDomainMain ? Size() : 0;
        return 0;
    }
    ResultCode GetDataRange(DomainType /*domain*/, uint32_t cp, uint32_t /*depth*/, uint32_t* start,
                            uint32_t* end, DDataType* type) override {
        if (cp >= Size())
            return 0x07370906;
        *start = ParagraphStart(cp);
        *end = ParagraphEnd(cp);
        *type = dtText;
        return 0;
    }
    ResultCode GetText(DomainType domain, uint32_t cp, uint32_t count, VString* out) override {
        textReads.emplace_back(cp, count);
        std::u16string part;
        if (domain == kDomainMain && cp < Size())
            part = text.substr(cp, count);
        if (narrowText) {
            // Single-byte text, as a model hands out pieces stored compressed.
            std::string bytes(part.begin(), part.end());
            return out->SetString(bytes.data(), unsigned(bytes.size()),
                                  VString::kEncodeWindows1252);
        }
        return out->SetString(reinterpret_cast<const uint16_t*>(part.data()), unsigned(part.size()),
                              VString::kEncodeUTF16LE);
    }
    ResultCode GetCharacterFormat(DomainType /*domain*/, uint32_t cp, uint32_t* runStart,
                                  uint32_t* runEnd, wdSmallCHP* chp) override {
        // The range holding cp, else the gap between ranges.
        uint32_t s = 0, e = Size() > cp ? Size() : cp + 1;
        *chp = defaultChp;
        for (const FormatRange& f : formats) {
            if (cp >= f.start && cp < f.end) {
                *chp = f.chp;
                s = f.start;
                e = f.end;
                break;
            }
            if (f.end <= cp && f.end > s)
                s = f.end;
            if (f.start > cp && f.start < e)
                e = f.start;
        }
        if (runStart)
            *runStart = s;
        if (runEnd)
            *runEnd = e;
        return 0;
    }
    ResultCode GetParagraphFormat(DomainType /*domain*/, uint32_t cp, uint32_t* start,
                                  uint32_t* end, wdSmallPAP* pap) override {
        const uint32_t s = ParagraphStart(cp);
        auto it = paragraphs.find(s);
        *pap = it == paragraphs.end() ? wdSmallPAP{} : it->second;
        if (start)
            *start = s;
        if (end)
            *end = ParagraphEnd(cp);
        return 0;
    }
    ResultCode GetDisplayableRange(DomainType /*domain*/, uint32_t cp, uint32_t* start,
                                   uint32_t* end, uint8_t* displayable,
                                   uint32_t* reasons) override {
        const bool h = IsHidden(cp);
        uint32_t s = cp, e = cp;
        while (s > 0 && IsHidden(s - 1) == h)
            --s;
        while (e < Size() && IsHidden(e) == h)
            ++e;
        if (e == cp)
            e = cp + 1;
        if (start)
            *start = s;
        if (end)
            *end = e;
        if (displayable)
            *displayable = h ? 0 : 1;
        if (reasons)
            *reasons = 0;
        return 0;
    }
    ResultCode GetVisibleParagraphBounds(DomainType /*domain*/, uint32_t cp, uint32_t* start,
                                         uint32_t* end) override {
        *start = ParagraphStart(cp);
        *end = ParagraphEnd(cp);
        return 0;
    }
    ResultCode GetCharType(DomainType /*domain*/, uint32_t cp, DCharType* type,
                           uint32_t* breakClass) override {
        if (cp >= Size())
            return 0x07370906;
        const DCharType t = TypeOf(text[cp]);
        *type = t;
        if (breakClass)
            *breakClass = t == ctParagraphEnd || t == ctLineBreak || t == ctCellEnd ? 3
                          : t == ctPageBreak || t == ctColumnBreak                  ? 4
                          : t == ctSpace || t == ctTab || t == ctAbsoluteTab        ? 2
                                                                                    : 0;
        return 0;
    }
    ResultCode GetAutoNumber(DomainType /*domain*/, uint32_t cp, VString* number,
                             uint32_t* alignment, uint32_t* follow, int8_t* numberStyle,
                             VString* levelText) override {
        auto it = numbers.find(ParagraphStart(cp));
        const AutoNumber n = it == numbers.end() ? AutoNumber{} : it->second;
        *alignment = n.alignment;
        *follow = n.follow;
        *numberStyle = n.style;
        ResultCode rc = number->SetString(reinterpret_cast<const uint16_t*>(n.text.data()),
                                          unsigned(n.text.size()), VString::kEncodeUTF16LE);
        if (rc != 0)
            return rc;
        return levelText->SetString(reinterpret_cast<const uint16_t*>(n.literal.data()),
                                    unsigned(n.literal.size()), VString::kEncodeUTF16LE);
    }
    ResultCode GetAutoNumberCharacterFormat(DomainType /*domain*/, uint32_t /*cp*/,
                                            uint32_t /*list*/, uint32_t /*level*/,
                                            wdSmallCHP* chp) override {
        *chp = defaultChp;
        return 0;
    }
    ResultCode GetFootnoteReferenceText(DomainType /*domain*/, uint32_t cp, VString* out) override {
        auto it = footnoteRefs.find(cp);
        const std::u16string t = it == footnoteRefs.end() ? u"" : it->second;
        return out->SetString(reinterpret_cast<const uint16_t*>(t.data()), unsigned(t.size()),
                              VString::kEncodeUTF16LE);
    }
    ResultCode GetGraphic(DomainType /*domain*/, uint32_t cp, bool /*drawnObject*/,
                          GraphicType* graphic) override {
        auto it = pictures.find(cp);
        *graphic = it == pictures.end() ? GraphicType{0, 0, 0, 0, nullptr} : it->second;
        return 0;
    }
    /// Every font index names "Times New Roman" (roman family).
    ResultCode GetFont(uint32_t /*index*/, wdSmallFFN* font) override {
        font->family = 1;
        return font->name.Copy(reinterpret_cast<const uint16_t*>(u"Times New Roman"),
                               VString::kEncodeUTF16LE);
    }
    ResultCode GetAbsolutelyPositionedTabInfo(DomainType /*domain*/, uint32_t /*cp*/,
                                              uint32_t* alignment, uint32_t* leader) override {
        *alignment = absoluteTabAlignment;
        *leader = 0;
        return 0;
    }
};
