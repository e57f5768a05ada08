// The parts read once at load straight from the package and never written: settings (note
// numbering, revision tracking, write protection), the theme's Latin major and minor fonts,
// and the core document properties. None has a working file, so a save keeps them as they are.
// Element names are matched with their prefixes as written ("w:", "a:").
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/docprops.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "wordproc/ooxml/xml-property-reader.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/platform-extender.h"

namespace {

// The length is compared before the bytes, so "w:num" does not match "w:numFmt", and memcmp stays
// within the item's own length.
bool SettingNameIs(const DXMLTokenizerItem& item, const char* name) {
    const size_t n = std::strlen(name);
    return item.length == n && std::memcmp(item.name, name, n) == 0;
}

bool StartIs(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemStartTag && SettingNameIs(item, name);
}

bool EmptyIs(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEmptyTag && SettingNameIs(item, name);
}

bool EndIs(const DXMLTokenizerItem& item, const char* name) {
    return item.type == XMLItemEndTag && SettingNameIs(item, name);
}

/// The tokenizer's own malformed-input codes are no result codes: such a part is a corrupt
/// package. A callback failure (a ZIP code) passes as it is.
ResultCode SettingsTokenizerResult(unsigned rc) {
    // Running out of input is the ordinary end of a part, so it counts as success here; a caller
    // that must tell the two apart has to look at the raw code first.
    if (rc == kXMLOk || rc == kXMLEndOfInput)
        return kResultOk;
    return rc < 0x100 ? kErrXmlWordCorruptPackage : static_cast<ResultCode>(rc);
}

/// Note number formats by their "w:val" (the Word 97-2003 codes).
bool NumberFormatCode(const char* value, int16_t* code) {
    // The position in this array is the code handed out ("lowerRoman" gives 2), so reordering or
    // inserting names changes the stored formats.
    static const char* const kNames[] = {"decimal",     "upperRoman",  "lowerRoman",
                                         "upperLetter", "lowerLetter", "ordinal"};
    for (int16_t i = 0; i < int16_t(sizeof kNames / sizeof kNames[0]); ++i)
        if (std::strcmp(value, kNames[i]) == 0) {
            *code = i;
            return true;
        }
    // An unknown name leaves *code alone, so the format the caller already had stays in force.
    return false;
}

/// A decimal starting number clamped to the field (an absurd value must not wrap).
int16_t ParseStart(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // Digits stop being added once the value reaches 100000, so it never exceeds 999999 and cannot
    // overflow a long. The clamps below then apply: "70000" becomes 32767, "-40000" becomes
    // -32768, and text without leading digits gives 0.
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (value < 100000)
            value = value * 10 + (*p - '0');
    if (negative)
        value = -value;
    if (value > INT16_MAX)
        value = INT16_MAX;
    if (value < INT16_MIN)
        value = INT16_MIN;
    return static_cast<int16_t>(value);
}

} // namespace

// Once the tokenizer has started, the entry stays open as the archive's current one and the
// tokenizer reads from it on demand. The caller must therefore close it with unzCloseCurrentFile
// when done, and must not move the archive to another entry before that.
ResultCode DXmlWordModel::OpenArchiveEntry(const char* name, DXMLTokenizer* tokenizer) {
    if (!m_archive)
        return kErrNotInitialised;
    int zr = unzLocateFile(m_archive, name, 0);
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    if ((zr = unzOpenCurrentFile(m_archive)) != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    const unsigned rc = tokenizer->Initialize(ZipXMLCallback, m_archive);
    if (rc != kXMLOk) {
        (void)unzCloseCurrentFile(m_archive); // the tokenizer's failure is the one to report
        return SettingsTokenizerResult(rc);
    }
    return kResultOk;
}

// Expects the start tag of the note-properties element to have been consumed already, and reads on
// through its end tag. A value the element doesn't state keeps what the caller passed in.
ResultCode DXmlWordModel::ParseFootOrEndNoteSettings(DXMLTokenizer* tokenizer, int16_t* format,
                                                     int16_t* start) {
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        // End of input maps to kResultOk, which would look like a properly closed element, so it
        // is returned as kXMLEndOfInput instead; that stops the loop in ParseSettingsPart, which
        // then turns it into success.
        if (rc != kXMLOk)
            return SettingsTokenizerResult(rc) == kResultOk ? kXMLEndOfInput
                                                            : SettingsTokenizerResult(rc);
        if (EndIs(item, "w:footnotePr") || EndIs(item, "w:endnotePr"))
            return kResultOk;
        if (item.type != XMLItemEmptyTag)
            continue;
        const char* value = item.GetXMLAttrValue("w:val");
        if (!value)
            continue;
        if (SettingNameIs(item, "w:numFmt"))
            (void)NumberFormatCode(value, format);
        else if (SettingNameIs(item, "w:numStart"))
            *start = ParseStart(value);
    }
}

// Without a settings part this succeeds with revision tracking off and *settings untouched, so the
// caller's initial values serve as the defaults.
ResultCode DXmlWordModel::ParseSettingsPart(DocSettings* settings) {
    m_trackRevisions = false;
    ResultCode result = kResultOk;
    if (const char* name = m_partNames.names[SupportingPartNames::kSettings]) {
        DXMLTokenizer tokenizer;
        result = OpenArchiveEntry(name, &tokenizer);
        if (result == kResultOk) {
            DXMLTokenizerItem item{};
            unsigned rc = kXMLOk;
            // The result is tested first, so after a failed note element nothing more is read, and
            // rc still holds kXMLOk from the item before.
            while (result == kResultOk && (rc = tokenizer.ParseItem(&item)) == kXMLOk) {
                // Only a start tag enters the nested reader. An empty element has no end tag of
                // its own, and the reader would run on through the settings that follow it.
                if (StartIs(item, "w:footnotePr")) {
                    result = ParseFootOrEndNoteSettings(&tokenizer, &settings->footnoteFormat,
                                                        &settings->footnoteStart);
                } else if (StartIs(item, "w:endnotePr")) {
                    result = ParseFootOrEndNoteSettings(&tokenizer, &settings->endnoteFormat,
                                                        &settings->endnoteStart);
                } else if (EmptyIs(item, "w:trackRevisions")) {
                    // Only a first attribute "w:val" can turn it off.
                    const bool stated = item.attributeCount > 0 &&
                                        std::strcmp(item.attributes[0].name, "w:val") == 0;
                    m_trackRevisions = stated ? GetXMLBooleanAttrValue(item, 0) : true;
                } else if (StartIs(item, "w:rsids")) {
                    // Nothing inside this element is used, so it is passed over in one call
                    // instead of item by item.
                    rc = tokenizer.SkipElement(nullptr, nullptr);
                    if (rc != kXMLOk)
                        break;
                } else if (EmptyIs(item, "w:writeProtection")) {
                    // The bit is added with OR, so protection bits set elsewhere survive.
                    m_protection |= 0x2;
                }
            }
            if (result == kXMLEndOfInput)
                result = kResultOk; // the part ended inside a note-properties element
            if (result == kResultOk)
                result = SettingsTokenizerResult(rc);
            // The entry is closed after a parse failure too, and the close's own code counts only
            // if nothing failed earlier, so the first error is the one reported.
            const int zr = unzCloseCurrentFile(m_archive);
            if (result == kResultOk && zr != ZipOk)
                result = TranslateMiniZipErrToCoreErr(zr);
        }
    }
    // Both entries follow the tracking flag, and they are set even when the part is absent or its
    // parse failed.
    m_showTrackDeletions[0] = m_trackRevisions ? 1 : 0;
    m_showTrackDeletions[1] = m_showTrackDeletions[0];
    return result;
}

// Reads from just after the start tag of `element` to its end tag. The typeface is a heap string
// the caller releases with free; it stays null if no "a:latin" with a typeface turns up.
ResultCode DXmlWordModel::ParseThemeFont(DXMLTokenizer* tokenizer, const char* element,
                                         char** typeface) {
    // If the theme repeats the element, the earlier string is released here and the later element
    // decides.
    std::free(*typeface);
    *typeface = nullptr;
    DXMLTokenizerItem item{};
    for (;;) {
        const unsigned rc = tokenizer->ParseItem(&item);
        if (rc != kXMLOk)
            return SettingsTokenizerResult(rc);
        if (EndIs(item, element))
            return kResultOk;
        if (!EmptyIs(item, "a:latin"))
            continue;
        if (const char* face = item.GetXMLAttrValue("typeface")) {
            char* copy = nullptr;
            if (DecodeXmlAttributeValue(face, std::strlen(face), &copy) != kResultOk || !copy)
                return kErrModelNoMemory;
            // The old string goes only after the new one has been decoded, so the last "a:latin"
            // wins and a failure leaves a valid pointer.
            std::free(*typeface);
            *typeface = copy;
        }
    }
}

// Both outputs start as null and belong to the caller, also on failure, when the major font may
// already be set. A package without a theme is no error.
ResultCode DXmlWordModel::ParseThemePart(char** majorFont, char** minorFont) {
    *majorFont = nullptr;
    *minorFont = nullptr;
    const char* name = m_partNames.names[SupportingPartNames::kTheme];
    if (!name)
        return kResultOk;
    DXMLTokenizer tokenizer;
    OSTX_TRY(OpenArchiveEntry(name, &tokenizer));
    // The path down to the font scheme; every other element on the way is skipped whole.
    static const char* const kPath[] = {"a:theme", "a:themeElements", "a:fontScheme"};
    // Counts the path steps entered so far: "a:theme" makes it 1, "a:themeElements" 2 and
    // "a:fontScheme" 3, and only at 3 are the font elements looked for.
    unsigned depth = 0;
    ResultCode result = kResultOk;
    DXMLTokenizerItem item{};
    unsigned rc = kXMLOk;
    while (result == kResultOk && (rc = tokenizer.ParseItem(&item)) == kXMLOk) {
        if (item.type == XMLItemEndTag) {
            // At depth 3 the end of "a:fontScheme" stops the search, leaving the rest of the theme
            // unread; rc is still kXMLOk then, so the result is success.
            if (depth > 0 && SettingNameIs(item, kPath[depth - 1]))
                break; // the element searched in ended
            continue;
        }
        if (item.type != XMLItemStartTag)
            continue;
        if (depth < 3 && SettingNameIs(item, kPath[depth])) {
            ++depth;
        } else if (depth == 3 && SettingNameIs(item, "a:majorFont")) {
            result = ParseThemeFont(&tokenizer, "a:majorFont", majorFont);
        } else if (depth == 3 && SettingNameIs(item, "a:minorFont")) {
            result = ParseThemeFont(&tokenizer, "a:minorFont", minorFont);
        } else if (depth > 0) {
            // Skipping the whole subtree keeps its inner tags from being taken for path steps and
            // its end tags from reaching the test above. At depth 0 an unknown element is entered
            // instead.
            rc = tokenizer.SkipElement(nullptr, nullptr);
            if (rc != kXMLOk)
                break;
        }
    }
    if (result == kResultOk)
        result = SettingsTokenizerResult(rc);
    const int zr = unzCloseCurrentFile(m_archive);
    if (result == kResultOk && zr != ZipOk)
        result = TranslateMiniZipErrToCoreErr(zr);
    return result;
}

// The outcome is stored, not returned: a missing or damaged properties part doesn't fail the
// caller, and GetDocProperties reports it when asked.
void DXmlWordModel::ParseDocPropsPart() {
    clear_doc_prop(&m_docProps);
    DXMLTokenizer tokenizer;
    m_docPropsResult = OpenArchiveEntry("docProps/core.xml", &tokenizer);
    if (m_docPropsResult != kResultOk)
        return;
    m_docPropsResult = doc_prop_xml(tokenizer, &m_docProps);
    // Unlike in the settings, end of input counts as corruption here, as does any other code below
    // 0x100.
    if (m_docPropsResult == kXMLEndOfInput ||
        (m_docPropsResult != kResultOk && m_docPropsResult < 0x100))
        m_docPropsResult = kErrXmlWordCorruptPackage;
    const int zr = unzCloseCurrentFile(m_archive);
    if (m_docPropsResult == kResultOk && zr != ZipOk)
        m_docPropsResult = TranslateMiniZipErrToCoreErr(zr);
}

ResultCode DXmlWordModel::GetDocProperties(doc_props_t* props) {
    if (!props)
        return kErrBadArgument;
    if (!m_fib)
        return kErrNotInitialised;
    // Hands back the failure kept from the load; *props is left unwritten in that case.
    if (m_docPropsResult != kResultOk)
        return m_docPropsResult;
    props->title = m_docProps.title;
    props->author = m_docProps.author;
    props->description = m_docProps.description;
    props->created = m_docProps.created;
    props->modified = m_docProps.modified;
    return kResultOk;
}
