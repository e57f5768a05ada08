// Which field lies around a CP and what it points to: the field's code is parsed for the three
// kinds the engine follows (hyperlinks, page references, tables of contents); the address a
// hyperlink keeps as an object in the Data stream replaces the one its code spells out.
#include <cstring>
#include <vector>

#include "core/byte-order.h"
#include "core/vstring.h"
#include "wordproc/model/word-model-formats.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/small-props.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/sttbf.h"

namespace {

/// Codes longer than this are not parsed (a table of contents is still known by its type).
constexpr unsigned kMaxParsedCode = 1024;
/// A hyperlink object's address is read when shorter than this (bytes, with its NUL).
constexpr unsigned kMaxLinkBytes = 2048;

constexpr uint16_t kSpace = 0x20, kQuote = 0x22, kBackslash = 0x5C, kObjectMark = 0x01;

/// Reads `count` bytes at `position` of the stream; false when they are not all there.
bool ReadFieldBytesAt(DStream* stream, unsigned position, unsigned count, void* out) {
    unsigned got = 0;
    return stream->Seek(position, DStream::kFromStart) == kResultOk &&
           stream->Read(count, out, &got) == kResultOk && got == count;
}

bool ReadU32(DStream* stream, unsigned position, uint32_t* value) {
    uint8_t bytes[4];
    if (!ReadFieldBytesAt(stream, position, 4, bytes))
        return false;
    *value = get_ule32(bytes);
    return true;
}

} // namespace

void DWordModel::SkipFieldSpaces(const uint16_t* code, unsigned* position, unsigned length) {
    while (*position < length && code[*position] == kSpace)
        ++*position;
}

uint32_t DWordModel::ParseFieldName(const uint16_t* code, unsigned* position, unsigned length) {
    static const struct {
        const char* name;
        uint32_t type;
    } kNames[] = {{"HYPERLINK", kFieldHyperlink}, {"PAGEREF", kFieldPageRef}, {"TOC", kFieldToc}};
    for (const auto& n : kNames) {
        const unsigned size = unsigned(std::strlen(n.name));
        if (*position > length || length - *position < size)
            continue;
        unsigned i = 0;
        while (i < size && code[*position + i] == uint16_t(n.name[i]))
            ++i;
        if (i == size) {
            *position += size;
            return n.type;
        }
    }
    *position = length;
    return kNoFieldName;
}

void DWordModel::ParseFieldParam(const uint16_t* code, unsigned* position, unsigned length,
                                 unsigned* start, unsigned* count) {
    if (*position < length && code[*position] == kQuote) {
        *start = ++*position;
        while (*position < length && code[*position] != kQuote)
            ++*position;
        *count = *position - *start;
        if (*position < length)
            ++*position; // past the closing mark
        return;
    }
    *start = *position;
    while (*position < length && code[*position] != kObjectMark && code[*position] != kSpace &&
           code[*position] != kBackslash)
        ++*position;
    *count = *position - *start;
}

ResultCode DWordModel::GetFieldLinkFromDataStream(DomainType domain, uint32_t cp, VString* target) {
    if (!target)
        return kErrBadArgument;
    wdSmallCHP chp;
    DStream* data = GetDataStream();
    unsigned size = 0;
    if (GetCharacterFormat(domain, cp, nullptr, nullptr, &chp) != kResultOk ||
        !(chp.flags & ChpFlags::kSpec) || !data || data->GetSize(&size) != kResultOk ||
        chp.fcPic >= size)
        return kResultOk;
    // The object: a 68-byte picture header, a flag byte and a 16-byte class identifier, a
    // 4-byte version, then its flags word.
    const uint64_t o = chp.fcPic;
    uint32_t total = 0, flags = 0;
    if (!ReadU32(data, unsigned(o), &total) || o + 93 > size ||
        !ReadU32(data, unsigned(o + 89), &flags))
        return kResultOk;
    uint64_t text = 0;
    uint32_t bytes = 0;
    if (flags == 8) { // a location only: its character count, NUL included
        uint32_t units = 0;
        if (!ReadU32(data, unsigned(o + 93), &units))
            return kResultOk;
        bytes = units > kMaxLinkBytes ? kMaxLinkBytes : units * 2;
        text = o + 97;
    } else if (flags == 0x17 || flags == 3) { // a URL moniker, after a display name for 0x17
        uint64_t at = o + 93;
        if (flags == 0x17) {
            uint32_t units = 0;
            if (!ReadU32(data, unsigned(at), &units) || units > size)
                return kResultOk;
            at += 4 + uint64_t(units) * 2;
        }
        at += 16; // the moniker's class identifier
        if (at + 4 > size || !ReadU32(data, unsigned(at), &bytes))
            return kResultOk;
        text = at + 4;
    } else {
        return kResultOk;
    }
    if (bytes < 2 || bytes >= kMaxLinkBytes || o + total < text + bytes || text + bytes > size)
        return kResultOk;
    std::vector<uint8_t> raw(bytes);
    if (!ReadFieldBytesAt(data, unsigned(text), bytes, raw.data()))
        return kResultOk;
    // The address ends at its first NUL: writers may size a moniker's text with room to spare
    // and leave other bytes after the NUL, which are no part of the address.
    std::vector<uint16_t> units;
    units.reserve(bytes / 2 - 1);
    for (size_t i = 0; i < bytes / 2 - 1; ++i) {
        const uint16_t unit = get_ule16(raw.data() + 2 * i);
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return target->SetString(units.data(), unsigned(units.size()), VString::kEncodeUTF16LE);
}

ResultCode DWordModel::GetFieldInformation(DomainType domain, uint32_t cp, DFieldInfo* info) {
    if (!info)
        return kErrBadArgument;
    DWordModelFormats* formats = GetFormats();
    if (!formats)
        return kErrModelNoMemory;
    bool changed = false;
    GetDomainManager()->SetCurrentDomain(domain, &changed);
    if (changed)
        ClearDataCaches(0x3);
    formats->SetCurrentField(domain);
    info->Clear();
    uint32_t type = 0, begin = 0, separator = 0, end = 0;
    bool nested = false;
    OSTX_TRY(formats->LocateField(cp, &type, &begin, &separator, &end, &nested));
    if (begin == DWordModelFormats::kNoField || separator == DWordModelFormats::kNoField ||
        separator < begin ||
        (type != kFieldHyperlink && type != kFieldPageRef && type != kFieldToc))
        return kResultOk;

    uint32_t name = kNoFieldName;
    bool link = false; // HYPERLINK \l or PAGEREF \h
    VString target;
    if (separator - begin <= kMaxParsedCode) {
        VString text;
        OSTX_TRY(GetText(domain, begin, separator - begin, &text));
        const unsigned length = text.GetNumChars();
        std::vector<uint16_t> code(length + 1);
        for (unsigned i = 0; i < length; ++i)
            code[i] = text.GetUCharAt(i);
        unsigned position = 1;
        SkipFieldSpaces(code.data(), &position, length);
        name = ParseFieldName(code.data(), &position, length);
        SkipFieldSpaces(code.data(), &position, length);
        if (name == kFieldHyperlink || name == kFieldPageRef) {
            unsigned start = 0, count = 0;
            if (position < length && code[position] != kBackslash)
                ParseFieldParam(code.data(), &position, length, &start, &count);
            if (name != kFieldHyperlink || count == 0) {
                // Switches: \l makes a hyperlink internal (its parameter is the bookmark), \h
                // makes a page reference a link; others are passed over.
                while (position < length) {
                    SkipFieldSpaces(code.data(), &position, length);
                    if (position >= length || code[position] != kBackslash)
                        break;
                    position += 1;
                    const uint16_t letter = position < length ? code[position] : 0;
                    ++position;
                    if (name == kFieldHyperlink && letter == u'l') {
                        SkipFieldSpaces(code.data(), &position, length);
                        ParseFieldParam(code.data(), &position, length, &start, &count);
                        link = true;
                        break;
                    }
                    if (name == kFieldPageRef && letter == u'h') {
                        link = true;
                        break;
                    }
                }
            }
            if (count > 0)
                OSTX_TRY(target.SetString(code.data() + start, count, VString::kEncodeUTF16LE));
            // An object in the Data stream holds the address the code only points to.
            for (unsigned i = position; i < length; ++i)
                if (code[i] == kObjectMark)
                    OSTX_TRY(GetFieldLinkFromDataStream(domain, begin + i, &target));
        }
    } else if (type == kFieldToc) {
        name = kFieldToc;
    }

    if (link && !target.IsEmpty()) {
        DBkmkMgr* bookmarks = GetBookmarkManagerPointer();
        unsigned index = 0;
        const ResultCode rc = bookmarks ? bookmarks->GetBookmarkIndexByName(target, &index)
                                        : kErrBookmarkNameNotFound;
        if (rc == kErrBookmarkNameNotFound)
            return kResultOk; // a link to no bookmark of the document is no link
        OSTX_TRY(rc);
        if (name == kFieldHyperlink)
            info->SetInternalHyperlinkData(index);
        else
            info->SetPageRefData(index);
    } else if (name == kFieldHyperlink && !link && !target.IsEmpty()) {
        OSTX_TRY(info->SetExternalHyperlinkData(target));
    } else if (name == kFieldToc) {
        info->SetTableOfContentsData();
    } else {
        return kResultOk;
    }
    info->m_beginCp = begin;
    info->m_endCp = end + 1;
    info->m_resultCp = separator + 1;
    info->m_endMarkCp = end;
    info->m_nested = nested;
    return kResultOk;
}

ResultCode DWordModel::ScanForFieldType(DomainType domain, uint32_t start, uint32_t end,
                                        DFieldInfo::FieldType type, uint32_t* cp) {
    if (!cp)
        return kErrBadArgument;
    *cp = DWordModelFormats::kNoField;
    bool changed = false;
    GetDomainManager()->SetCurrentDomain(domain, &changed);
    if (changed)
        ClearDataCaches(0x3);
    uint32_t wanted = 0;
    if (type == DFieldInfo::kPageRef)
        wanted = kFieldPageRef;
    else if (type == DFieldInfo::kTableOfContents)
        wanted = kFieldToc;
    else if (type == DFieldInfo::kExternalHyperlink || type == DFieldInfo::kInternalHyperlink)
        wanted = kFieldHyperlink;
    DFld* fields = GetFields(domain);
    if (!fields)
        return kResultOk;
    const unsigned count = fields->GetCount();
    bool found = false;
    unsigned index = 0;
    OSTX_TRY(fields->FindNextPointForward(start, &found, &index));
    for (; found && index < count && *cp == DWordModelFormats::kNoField; ++index) {
        unsigned at = 0;
        wdFLD mark{};
        OSTX_TRY(fields->GetPointByIndex(index, &at, &mark));
        if (at >= end)
            break;
        if (mark.Mark() != wdFLD::kBegin || (mark.typeOrFlags != wanted && mark.typeOrFlags != 1))
            continue;
        if (wanted == kFieldHyperlink || mark.typeOrFlags == 1) {
            DFieldInfo info;
            OSTX_TRY(GetFieldInformation(domain, at, &info));
            if (info.m_type != type)
                continue;
        }
        *cp = at;
    }
    return kResultOk;
}
