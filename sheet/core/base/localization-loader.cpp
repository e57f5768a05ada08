/*
 * Reads a localization XML from a file or from memory and answers lookups with new malloc copies
 * of its texts. Each load clears the loader, runs the tokenizer through a read callback and lets
 * ParseXmlFile store every item that has an id in two parallel lists per kind, one of ids and one
 * of texts. Only a parse without error sets m_loaded; a failed one clears the lists again, so a
 * lookup never sees half a file. The narrow and wide lookups share one linear search and differ in
 * how they copy the result.
 */
#include "sheet/core/base/localization-loader.h"

#include "sheet/core/base/utf8.h"

#include "core/vfile.h"
#include "core/xml-tokenizer.h"

#include <cstdlib>
#include <cstring>

namespace {

// The order must follow the Kind enum, since KindOf returns the index as the Kind.
constexpr const char* kKindNames[DXmlLocalizationLoader::kKindCount] = {"string", "currency",
                                                                        "dateformat", "timeformat"};

// Gives -1 for an unknown name. That is also the value of kInRoot in ParseXmlFile, which therefore
// has to drop negative kinds before it compares a kind with its state.
int KindOf(const char* name) {
    for (int k = 0; k < DXmlLocalizationLoader::kKindCount; ++k)
        if (std::strcmp(name, kKindNames[k]) == 0)
            return k;
    return -1;
}

// The text need not be terminated, and a length of 0 gives an empty string. The copy comes from
// malloc because the lists, and the callers of the lookups, release it with free.
char* CopyBytes(const char* text, size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) {
        if (length)
            std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

/// The decimal value of an id, or false when it is not a plain number that fits.
bool ParseNumber(const char* text, int32_t* value) {
    if (!text || !*text)
        return false;
    int64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v at or below INT32_MAX before the next multiplication,
        // so the 64-bit value cannot overflow however long the id is. "2147483648" fails at its
        // last digit, while "007" reads as 7.
        if (v > INT32_MAX)
            return false;
    }
    *value = int32_t(v);
    return true;
}

struct FileSource {
    VFile* file;
};

// Read callback of the tokenizer for files. The byte count is passed on whatever the result, so
// bytes that arrive together with kErrFileEnd are still delivered.
unsigned FileRead(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    auto* source = static_cast<FileSource*>(context);
    unsigned got = 0;
    const ResultCode rc = source->file->Read(maxBytes, buffer, &got);
    *delivered = got;
    // The end of the file is the end of input, not a failure.
    return rc == kErrFileEnd ? 0 : rc;
}

// Maps tokenizer codes to result codes. A malformed attribute gets the same code as a misplaced
// element.
ResultCode TokenizerCode(unsigned code) {
    switch (code) {
    case kXMLOk:
        return 0;
    case kXMLOutOfMemory:
        return kErrNoMemory;
    case kXMLBadAttribute:
        return kErrLocalizationMisplaced;
    default:
        return code; // the read callback's own code
    }
}

} // namespace

DXmlLocalizationLoader::~DXmlLocalizationLoader() {
    Clear();
}

// Frees the strings before resetting the lists that own them, and returns the loader to its
// unloaded state. The destructor, the start of a load and a failed parse all use it.
void DXmlLocalizationLoader::Clear() {
    for (int k = 0; k < kKindCount; ++k) {
        for (DVector<char*>* list : {&m_ids[k], &m_texts[k]}) {
            for (unsigned i = 0; i < list->GetCount(); ++i)
                std::free(list->GetData()[i]);
            list->Reset();
        }
    }
    m_loaded = false;
    m_component = LOCALIZATION_NONE;
    m_localeCode[0] = 0;
}

ResultCode DXmlLocalizationLoader::Init(const char* path) {
    if (!path)
        return kErrMissingObject;
    // Comes after the null test, so a null path leaves an earlier load in place, while a file that
    // cannot be opened leaves the loader empty.
    Clear();
    VFile file;
    OSTX_TRY(file.Init(path));
    OSTX_TRY(file.Open(VFile::kRead));
    // The tokenizer pulls its bytes through this struct while it parses, so the file has to stay
    // open until ParseXmlFile returns.
    FileSource source{&file};
    DXMLTokenizer tokenizer;
    ResultCode rc = TokenizerCode(tokenizer.Initialize(FileRead, &source));
    if (rc == 0)
        rc = ParseXmlFile(&tokenizer);
    (void)file.Close(); // read only: nothing pending that a failed close could lose
    if (rc != 0) {
        Clear();
        return rc;
    }
    m_loaded = true;
    return 0;
}

ResultCode DXmlLocalizationLoader::Init(const uint16_t* path) {
    if (!path)
        return kErrMissingObject;
    char* narrow = dup2utf8(path);
    if (!narrow)
        return kErrNoMemory;
    const ResultCode rc = Init(static_cast<const char*>(narrow));
    std::free(narrow);
    return rc;
}

ResultCode DXmlLocalizationLoader::InitFromMemory(const char* data, size_t size) {
    // Null data is accepted together with size 0, as empty input.
    if (!data && size)
        return kErrMissingObject;
    Clear();
    XMLMemorySource source{data, size, 0};
    DXMLTokenizer tokenizer;
    ResultCode rc = TokenizerCode(tokenizer.Initialize(XMLMemoryRead, &source));
    if (rc == 0)
        rc = ParseXmlFile(&tokenizer);
    if (rc != 0) {
        Clear();
        return rc;
    }
    m_loaded = true;
    return 0;
}

ResultCode DXmlLocalizationLoader::FillInItemID(Kind kind, const char* id) {
    char* idCopy = CopyBytes(id, std::strlen(id));
    char* text = CopyBytes("", 0);
    // Both copies exist before either list is touched, so running out of memory here leaves the
    // lists as they were.
    if (!idCopy || !text) {
        std::free(idCopy);
        std::free(text);
        return kErrNoMemory;
    }
    if (m_ids[kind].AddItem(idCopy) != 0) {
        std::free(idCopy);
        std::free(text);
        return kErrNoMemory;
    }
    if (m_texts[kind].AddItem(text) != 0) {
        std::free(text);
        // Keep the lists paired: drop the id just added.
        std::free(m_ids[kind].GetData()[m_ids[kind].GetCount() - 1]);
        (void)m_ids[kind].DeleteItem(m_ids[kind].GetCount() - 1); // the last item: cannot fail
        return kErrNoMemory;
    }
    return 0;
}

// Appends to the last text of the kind, which belongs to the open item because FillInItemID has
// just added it. The pieces "Sonn" and "tag" end up as "Sonntag".
ResultCode DXmlLocalizationLoader::FillInItemString(Kind kind, const char* text, uint32_t length) {
    const unsigned count = m_texts[kind].GetCount();
    if (count == 0 || length == 0)
        return 0;
    // A reference into the list, so that the assignment below stores the moved block back in its
    // entry.
    char*& slot = m_texts[kind].GetData()[count - 1];
    const size_t have = std::strlen(slot);
    if (have + length + 1 < have) // cannot happen for sizes the tokenizer bounds
        return kErrNoMemory;
    char* grown = static_cast<char*>(std::realloc(slot, have + length + 1));
    // A failed realloc leaves the old block valid and still owned by the list, so Clear can free
    // it.
    if (!grown)
        return kErrNoMemory;
    std::memcpy(grown + have, text, length);
    grown[have + length] = 0;
    slot = grown;
    return 0;
}

// Walks the items with one state variable: outside the root, directly inside it, or the Kind of
// the open item. For <string id="a">x</string> the state goes from kInRoot to kString, "x" is
// appended, and the end tag sets kInRoot again.
ResultCode DXmlLocalizationLoader::ParseXmlFile(DXMLTokenizer* tokenizer) {
    enum { kOutside = -2, kInRoot = -1 }; // else the Kind of the open item
    int state = kOutside;
    bool recording = false; // the open item has an id, so its text is kept
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned code = tokenizer->ParseItem(&item);
        if (code == kXMLEndOfInput)
            return 0;
        if (code != kXMLOk)
            return TokenizerCode(code);
        switch (item.type) {
        case XMLItemStartTag:
        case XMLItemEmptyTag: {
            if (std::strcmp(item.name, "localization") == 0) {
                if (state != kOutside)
                    return kErrLocalizationMisplaced;
                const char* component = item.GetXMLAttrValue("component");
                if (!component)
                    return kErrLocalizationComponent;
                if (std::strcmp(component, "pgw") == 0)
                    m_component = LOCALIZATION_WORD_PROCESSING;
                else if (std::strcmp(component, "gdw") == 0)
                    m_component = LOCALIZATION_SPREADSHEET;
                else if (std::strcmp(component, "sgw") == 0)
                    m_component = LOCALIZATION_PRESENTATION;
                else
                    return kErrLocalizationComponent;
                const char* locale = item.GetXMLAttrValue("locale");
                std::strncpy(m_localeCode, locale ? locale : "", sizeof m_localeCode - 1);
                // strncpy writes no terminator when the source fills the six bytes, so it is set
                // here. "de_DE" fits whole.
                m_localeCode[sizeof m_localeCode - 1] = 0;
                // An empty root tag opens nothing, so the state stays outside and an item after it
                // is misplaced.
                if (item.type == XMLItemStartTag)
                    state = kInRoot;
                break;
            }
            const int kind = KindOf(item.name);
            if (kind < 0)
                break; // other elements are ignored
            // Rejects an item outside the root as well as one nested in another item.
            if (state != kInRoot)
                return kErrLocalizationMisplaced;
            // An item without an id cannot be asked for: its text is dropped, and it takes no
            // other item's place.
            const char* id = item.GetXMLAttrValue("id");
            if (id)
                OSTX_TRY(FillInItemID(Kind(kind), id));
            if (item.type == XMLItemStartTag) {
                state = kind;
                // Without this flag the text of an item that has no id would be appended to the
                // previous item of the same kind.
                recording = id != nullptr;
            }
            break;
        }
        case XMLItemText:
            // White space between items arrives in state kInRoot and is dropped here.
            if (state >= 0 && recording)
                OSTX_TRY(FillInItemString(Kind(state), item.name, item.length));
            break;
        case XMLItemEndTag: {
            if (std::strcmp(item.name, "localization") == 0) {
                if (state != kInRoot)
                    return kErrLocalizationMisplaced;
                state = kOutside;
                break;
            }
            const int kind = KindOf(item.name);
            if (kind < 0)
                break;
            // A stray end tag fails here too: with no item open the state is negative and cannot
            // equal a kind.
            if (kind != state)
                return kErrLocalizationMisplaced;
            state = kInRoot;
            recording = false;
            break;
        }
        default:
            break; // processing instructions, comments, declarations
        }
    }
}

const char* DXmlLocalizationLoader::FindStringByID(Kind kind, const char* id, bool byId,
                                                   int32_t number) const {
    const unsigned count = m_ids[kind].GetCount();
    for (unsigned i = 0; i < count; ++i) {
        const char* itemId = m_ids[kind].GetData()[i];
        int32_t value = 0;
        // In number mode id is not used and may be null. Ids that are not plain decimals are
        // passed over, "034" matches 34, and a negative number finds nothing.
        if (byId ? std::strcmp(itemId, id) == 0 : (ParseNumber(itemId, &value) && value == number))
            return m_texts[kind].GetData()[i];
    }
    return nullptr;
}

ResultCode DXmlLocalizationLoader::ConvertNarrowStringToWide(const char* text, uint16_t** out) {
    *out = dup2ucs2(text);
    return *out ? 0 : kErrNoMemory;
}

// The result is cleared before the other checks, so after kErrNotInitialised or a miss it is null.
// A miss still returns 0, so callers have to test the pointer as well as the code.
ResultCode DXmlLocalizationLoader::Lookup(Kind kind, const char* id, int32_t number,
                                          char** out) const {
    if (!out || (kind == kString && !id))
        return kErrMissingObject;
    *out = nullptr;
    if (!m_loaded)
        return kErrNotInitialised;
    const char* text = FindStringByID(kind, id, kind == kString, number);
    if (!text)
        return 0;
    *out = CopyBytes(text, std::strlen(text));
    return *out ? 0 : kErrNoMemory;
}

ResultCode DXmlLocalizationLoader::LookupWide(Kind kind, const char* id, int32_t number,
                                              uint16_t** out) const {
    if (!out || (kind == kString && !id))
        return kErrMissingObject;
    *out = nullptr;
    if (!m_loaded)
        return kErrNotInitialised;
    const char* text = FindStringByID(kind, id, kind == kString, number);
    if (!text)
        return 0;
    // Converts straight from the stored bytes, with no narrow copy in between.
    return ConvertNarrowStringToWide(text, out);
}

ResultCode DXmlLocalizationLoader::AllocLocalizedStringForId(const char* id, char** out) const {
    return Lookup(kString, id, 0, out);
}
ResultCode DXmlLocalizationLoader::AllocLocalizedStringForId(const char* id, uint16_t** out) const {
    return LookupWide(kString, id, 0, out);
}
// The null id is allowed because Lookup asks for one only with kString.
ResultCode DXmlLocalizationLoader::AllocLocalizedCurrencyStringForId(int32_t number,
                                                                     char** out) const {
    return Lookup(kCurrency, nullptr, number, out);
}
ResultCode DXmlLocalizationLoader::AllocLocalizedCurrencyStringForId(int32_t number,
                                                                     uint16_t** out) const {
    return LookupWide(kCurrency, nullptr, number, out);
}
ResultCode DXmlLocalizationLoader::AllocLocalizedDateFormatString(int32_t position,
                                                                  char** out) const {
    return Lookup(kDateFormat, nullptr, position, out);
}
ResultCode DXmlLocalizationLoader::AllocLocalizedDateFormatString(int32_t position,
                                                                  uint16_t** out) const {
    return LookupWide(kDateFormat, nullptr, position, out);
}
ResultCode DXmlLocalizationLoader::AllocLocalizedTimeFormatString(int32_t position,
                                                                  char** out) const {
    return Lookup(kTimeFormat, nullptr, position, out);
}
ResultCode DXmlLocalizationLoader::AllocLocalizedTimeFormatString(int32_t position,
                                                                  uint16_t** out) const {
    return LookupWide(kTimeFormat, nullptr, position, out);
}

// Counts the items, whereas the lookup by position matches their ids. Positions 0 to count - 1 are
// all found only if the file numbers its items that way. Before a load the count is 0, not an
// error.
ResultCode DXmlLocalizationLoader::GetDateFormatCount(int32_t* out) const {
    if (!out)
        return kErrMissingObject;
    *out = int32_t(m_ids[kDateFormat].GetCount());
    return 0;
}

ResultCode DXmlLocalizationLoader::GetTimeFormatCount(int32_t* out) const {
    if (!out)
        return kErrMissingObject;
    *out = int32_t(m_ids[kTimeFormat].GetCount());
    return 0;
}
