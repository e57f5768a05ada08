/*
 * Holds a folder's entries and converts them to and from the XML listing. Callers fill a
 * CFileSysObjSet with AddItem, and WriteFolderListing sizes a buffer, runs xmlWrite over the set
 * and returns the text. In the other direction, xmlNotifyElementAttribute rebuilds entries one
 * attribute at a time. IsListablePath decides which entries can be written at all.
 */
#include "sync/desktop/folder-listing.h"

#include <cstdlib>
#include <cstring>

#include "appbase/console-log.h"
#include "sync/desktop/sync-log.h"
#include "core/xml-writer.h"

namespace {


/// Length of the UTF-8 sequence at `p` (at most `left` bytes), or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* p, size_t left) {
    const unsigned char c = p[0];
    size_t length;
    uint32_t code;
    if (c < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so none of
    // them is a lead byte here.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is not read
    // past.
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // U+FFFE and U+FFFF are not XML characters either.
    if (code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

} // namespace

void CFileSysObj::Init(ITEM_TYPE type) {
    m_type = type;
    m_path.clear();
}

void CFileSysObj::SetPath(const char* path) { m_path = path != nullptr ? path : ""; }

ResultCode CFileSysObjSet::AddItem(CFileSysObj* item) {
    if (item == nullptr)
        return kResultOk;
    m_items.emplace_back(item);
    return kResultOk;
}

// The set keeps ownership: the pointer is good until the set is reset or destroyed. Past the end
// the output is not written.
ResultCode CFileSysObjSet::GetItemAt(unsigned index, CFileSysObj** item) const {
    if (index >= m_items.size())
        return kErrIndexPastEnd;
    *item = m_items[index].get();
    return kResultOk;
}

CFileSysObj* CFileSysObjSet::GetLastItem() const {
    return m_items.empty() ? nullptr : m_items.back().get();
}

// Relies on TYPE coming first, the order xmlWrite uses. A PATH or LMOD before the first TYPE is
// ignored, and a later one out of order would land on the previous entry.
ResultCode CFileSysObjSet::xmlNotifyElementAttribute(const char* element, const char* attribute,
                                                     const char* value) {
    if (std::strcmp(element, "FSOBJ") != 0)
        return kResultOk;
    if (std::strcmp(attribute, "TYPE") == 0) {
        auto item = std::make_unique<CFileSysObj>();
        // Text that is not a number reads as 0 and so makes a file.
        item->Init(std::atoi(value) == 1 ? CFileSysObj::FOLDER : CFileSysObj::FILE);
        m_items.push_back(std::move(item));
    } else if (std::strcmp(attribute, "PATH") == 0) {
        if (CFileSysObj* last = GetLastItem())
            last->SetPath(value);
    } else if (std::strcmp(attribute, "LMOD") == 0) {
        if (CFileSysObj* last = GetLastItem())
            last->SetLastMod(std::strtol(value, nullptr, 10));
    }
    return kResultOk;
}

bool IsListablePath(const char* path) {
    const auto* p = reinterpret_cast<const unsigned char*>(path);
    size_t left = std::strlen(path);
    while (left > 0) {
        // Bytes below 0x20 and DEL are single-byte characters, so they are refused before the
        // sequence is measured.
        if (*p < 0x20 || *p == 0x7F)
            return false;
        const size_t length = Utf8SequenceLength(p, left);
        if (length == 0)
            return false;
        // C1 control characters (U+0080 to U+009F).
        if (length == 2 && p[0] == 0xC2 && p[1] < 0xA0)
            return false;
        p += length;
        left -= length;
    }
    return true;
}

// Skipping an unlistable entry keeps the rest of the document usable. TYPE is written first
// because reading starts a new entry on it.
ResultCode CFileSysObjSet::xmlWrite(DXmlWriter* writer) {
    writer->StartElement("SET");
    for (const auto& item : m_items) {
        if (!IsListablePath(item->GetPath())) {
            ConsoleLog("%s listing: an entry whose name XML cannot carry is left out", kSyncLogTag);
            continue;
        }
        writer->StartElement("FSOBJ");
        writer->AddElementAttribute("TYPE", static_cast<int>(item->GetType()));
        writer->AddElementAttribute("PATH", item->GetPath());
        writer->AddElementAttribute("LMOD", static_cast<long long>(item->GetLastMod()));
        writer->EndElement();
    }
    writer->EndElement();
    return kResultOk;
}

// An empty string means failure, since even an empty set yields a SET element.
std::string WriteFolderListing(const CFileSysObjSet& set) {
    // Room for the worst case: every path byte escaped ("&quot;"), the fixed text of an
    // entry with two 20-digit numbers, and the root.
    size_t capacity = 32;
    for (unsigned i = 0; i < set.GetCount(); ++i) {
        CFileSysObj* item = nullptr;
        (void)set.GetItemAt(i, &item); // in range
        // Entries that xmlWrite will skip are counted too, which only leaves spare room. One entry
        // with the path "a&b" gives 32 + 3 * 6 + 96 = 146 bytes.
        capacity += std::strlen(item->GetPath()) * 6 + 96;
    }
    // The writer takes its size as unsigned, so a larger capacity would be cut down by the cast
    // below.
    if (capacity > 0xFFFFFFF0u) {
        ConsoleLog("%s listing: too large to write", kSyncLogTag);
        return std::string();
    }
    std::vector<char> buffer(capacity);
    DXmlWriter writer;
    if (writer.InitializeAsStringWriter(buffer.data(), unsigned(capacity), true) != kResultOk)
        return std::string();
    (void)const_cast<CFileSysObjSet&>(set).xmlWrite(&writer); // the writer holds the result
    // Write errors surface here, because xmlWrite reports success regardless; the buffer is used
    // only after this check.
    if (writer.Finalize() != kResultOk) {
        ConsoleLog("%s listing: the writer failed", kSyncLogTag);
        return std::string();
    }
    return std::string(buffer.data());
}
