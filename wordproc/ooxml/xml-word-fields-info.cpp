// What the .docx model tells of a field: its kind and target from the XML that made it
// (a w:hyperlink, a w:fldSimple or a complex field's instruction), the bookmark a link or page
// reference names, and the field's marks. The first pass records every field begin as not yet
// classified (type 1); the first question about a field writes its type into the field table.
#include <algorithm>
#include <string>

#include "core/vstring.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/sttbf.h"

namespace {

constexpr uint32_t kNoField = 0x7FFE7FFE;
/// The field-type byte of a begin mark the first pass has not classified.
constexpr uint8_t kUnclassified = 1;

/// The field-type byte each kind stands for ([MS-DOC] flt: HYPERLINK, PAGEREF, TOC; 0 none).
uint8_t FieldTypeOfKind(uint32_t kind) {
    switch (kind) {
    case DFieldInfo::kExternalHyperlink:
    case DFieldInfo::kInternalHyperlink:
        return 88;
    case DFieldInfo::kPageRef:
        return 37;
    case DFieldInfo::kTableOfContents:
        return 13;
    default:
        return 0;
    }
}

struct FieldMarks {
    uint32_t beginIndex = kNoField;
    uint32_t begin = kNoField;
    uint32_t separator = kNoField;
    uint32_t end = kNoField;
    bool nested = false;
};

/// The field that holds `cp` (story CPs of the table): its begin, its separator and end at the
/// begin's own level, and whether it is nested. Not in a field: begin kNoField. Every step of
/// both walks passes one mark, so a damaged table cannot hold them up.
ResultCode LocateField(DFld* fields, uint32_t cp, FieldMarks* out) {
    *out = FieldMarks{};
    if (!fields)
        return kResultOk;
    const unsigned count = fields->GetCount();
    FieldMarks m;
    bool ended = false;
    unsigned position = cp;
    unsigned depth = 0;
    for (unsigned step = 0; step <= count && !ended; ++step) {
        bool found = false;
        unsigned index = 0;
        unsigned at = 0;
        wdFLD mark{};
        if (fields->FindNextPointForward(position, &found, &index) != kResultOk || !found ||
            index >= count || fields->GetPointByIndex(index, &at, &mark) != kResultOk)
            break;
        switch (mark.Mark()) {
        case wdFLD::kSeparator:
            if (depth == 0)
                m.separator = at;
            break;
        case wdFLD::kBegin:
            if (at == cp && m.begin == kNoField) {
                m.begin = at;
                m.beginIndex = index;
            } else {
                ++depth;
            }
            break;
        case wdFLD::kEnd:
            if (depth > 0) {
                --depth;
            } else {
                m.end = at;
                m.nested = (mark.typeOrFlags & wdFLD::kFlagNested) != 0;
                ended = true;
            }
            break;
        default:
            break;
        }
        position = at + 1;
    }
    position = cp;
    depth = 0;
    for (unsigned step = 0; step <= count && ended && m.begin == kNoField; ++step) {
        bool found = false;
        unsigned index = 0;
        unsigned at = 0;
        wdFLD mark{};
        if (fields->FindNextPointBackward(position, &found, &index) != kResultOk || !found ||
            fields->GetPointByIndex(index, &at, &mark) != kResultOk)
            break;
        bool stop = false;
        switch (mark.Mark()) {
        case wdFLD::kSeparator:
            if (depth == 0 && m.separator == kNoField)
                m.separator = at;
            break;
        case wdFLD::kEnd:
            if (mark.typeOrFlags & wdFLD::kFlagNested)
                ++depth;
            else
                stop = true; // the CP lies after a field, in none
            break;
        case wdFLD::kBegin:
            if (depth > 0) {
                --depth;
            } else {
                m.begin = at;
                m.beginIndex = index;
                stop = true;
            }
            break;
        default:
            break;
        }
        if (stop || at == 0)
            break;
        position = at;
    }
    if (ended && m.begin != kNoField)
        *out = m;
    return kResultOk;
}

} // namespace

ResultCode DXmlWordModel::GetFieldInformation(DomainType domain, uint32_t cp, DFieldInfo* info) {
    if (!info)
        return kErrBadArgument;
    info->Clear();
    SetDataDomain(domain);
    DFld* fields = m_currentFields;
    FieldMarks marks;
    OSTX_TRY(LocateField(fields, cp, &marks));
    if (marks.begin == kNoField)
        return kResultOk;
    unsigned at = 0;
    wdFLD mark{};
    OSTX_TRY(fields->GetPointByIndex(marks.beginIndex, &at, &mark));
    if (mark.typeOrFlags == 0)
        return kResultOk;
    DXmlDomainPart* part = GetDomainPart(domain);
    if (!part)
        return kErrMissingObject;
    uint32_t kind = DFieldInfo::kNone;
    std::string target;
    OSTX_TRY(part->GetFieldInformation(marks.begin, &kind, &target));
    if (mark.typeOrFlags == kUnclassified) {
        // Classified once: later walks of the table (ScanForFieldType) read the type directly.
        mark.typeOrFlags = FieldTypeOfKind(kind);
        OSTX_TRY(fields->SetPointByIndex(marks.beginIndex, nullptr, &mark));
    }
    VString name;
    if (!target.empty())
        OSTX_TRY(name.SetString(target.data(), unsigned(target.size()), VString::kEncodeUTF8));
    switch (kind) {
    case DFieldInfo::kPageRef:
    case DFieldInfo::kInternalHyperlink: {
        if (target.empty())
            break;
        unsigned index = 0;
        const ResultCode rc = m_bookmarks ? m_bookmarks->GetBookmarkIndexByName(name, &index)
                                          : kErrBookmarkNameNotFound;
        if (rc == kErrBookmarkNameNotFound)
            return kResultOk; // a link to no bookmark of the document is no link
        OSTX_TRY(rc);
        if (kind == DFieldInfo::kPageRef)
            info->SetPageRefData(index);
        else
            info->SetInternalHyperlinkData(index);
        break;
    }
    case DFieldInfo::kExternalHyperlink:
        if (!target.empty())
            OSTX_TRY(info->SetExternalHyperlinkData(name));
        break;
    case DFieldInfo::kTableOfContents:
        info->SetTableOfContentsData();
        break;
    default:
        break;
    }
    if (info->m_type == DFieldInfo::kNone)
        return kResultOk;
    info->m_beginCp = marks.begin;
    info->m_resultCp = marks.separator == kNoField ? marks.end : marks.separator + 1;
    info->m_endMarkCp = marks.end;
    info->m_endCp = marks.end + 1;
    info->m_nested = marks.nested;
    return kResultOk;
}

ResultCode DXmlWordModel::ScanForFieldType(DomainType domain, uint32_t start, uint32_t end,
                                           DFieldInfo::FieldType type, uint32_t* cp) {
    if (!cp)
        return kErrBadArgument;
    *cp = kNoField;
    SetDataDomain(domain);
    DFld* fields = GetFieldPlex(domain);
    if (!fields)
        return kResultOk;
    const uint8_t wanted = FieldTypeOfKind(type);
    const unsigned count = fields->GetCount();
    bool found = false;
    unsigned index = 0;
    OSTX_TRY(fields->FindNextPointForward(start, &found, &index));
    for (; found && index < count && *cp == kNoField; ++index) {
        unsigned at = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(index, &at, &mark));
        if (at >= end)
            break;
        if (mark.Mark() != wdFLD::kBegin || wanted == 0 ||
            (mark.typeOrFlags != wanted && mark.typeOrFlags != kUnclassified))
            continue;
        // Both hyperlink kinds share a type byte, and an unclassified field is asked.
        if (wanted == 88 || mark.typeOrFlags == kUnclassified) {
            DFieldInfo info;
            OSTX_TRY(GetFieldInformation(domain, at, &info));
            if (info.m_type != type)
                continue;
        }
        *cp = at;
    }
    return kResultOk;
}

ResultCode DXmlWordModel::GetBookmarkRange(uint32_t index, DomainType* domain, uint32_t* start,
                                           uint32_t* end) {
    if (!m_bookmarks)
        return kErrPlexIndex;
    unsigned s = 0;
    unsigned e = 0;
    OSTX_TRY(m_bookmarks->GetBookmarkRange(index, &s, &e));
    DDomainManager* domains = GetDomainManager();
    const DomainType story = domains->GetDomain(s);
    SetDataDomain(story);
    uint32_t ds = 0;
    uint32_t de = 0;
    domains->DocumentCP2DomainCP(s, &ds, true);
    domains->DocumentCP2DomainCP(std::max(s, e), &de, true);
    if (domain)
        *domain = story;
    if (start)
        *start = ds;
    if (end)
        *end = de;
    return kResultOk;
}

ResultCode DXmlWordModel::GetShapeInformation(DomainType domain, uint32_t cp, DShapeType* type) {
    if (!type)
        return kErrBadArgument;
    // Drawn shapes are not modelled in this format, but a text box's object character in the
    // main text anchors its story; any other position holds no text box, group or picture
    // shape (kOther is the store's answer for "no shape of those").
    *type = DShapeType::kOther;
    if (domain == kDomainMain && GetTextboxRange(domain, cp, nullptr, nullptr) == kResultOk)
        *type = DShapeType::kTextbox;
    SetDataDomain(domain);
    return kResultOk;
}
