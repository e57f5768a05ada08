/*
 * Gives fonts and pictures stable numbers: adding looks for an equal entry front to back and
 * otherwise appends one, and the getters hand back what a number stands for. Both tables keep a
 * plain array that realloc enlarges by one entry, while each string has a heap block of its own. A
 * string pointer given out by a getter therefore survives later additions, until the destructor
 * frees strings and array.
 */
#include "slides/ooxml/xml-tables.h"

#include <cstdlib>
#include <cstring>

#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"

namespace Brommel_Ostrane_Stagewell {

DXmlFontTable::~DXmlFontTable() {
    for (unsigned i = 0; i < m_count; ++i)
        std::free(m_fonts[i].name);
    std::free(m_fonts);
}

ResultCode DXmlFontTable::AddFont(const char* typeface, uint32_t charset, uint32_t pitchFamily,
                                  unsigned* index) {
    if (!index)
        return kErrBadArgument;
    uint16_t* name = nullptr;
    unsigned length = 0;
    // Once converted, the name belongs to this call: it is freed on a match or a failed growth and
    // handed to the new entry otherwise.
    const ResultCode rc = Utf8ToWide(typeface, &name, &length);
    if (rc != kResultOk) {
        if (m_count != 0)
            *index = 0;
        return rc;
    }
    for (unsigned i = 0; i < m_count; ++i) {
        if (m_fonts[i].nameLength == length &&
            std::memcmp(m_fonts[i].name, name, length * sizeof(uint16_t)) == 0) {
            std::free(name);
            *index = i;
            return kResultOk;
        }
    }
    // A failed realloc leaves the old array in place, so m_fonts is replaced only after the check
    // and the table stays usable.
    auto* grown = static_cast<Font*>(std::realloc(m_fonts, (size_t(m_count) + 1) * sizeof(Font)));
    if (!grown) {
        std::free(name);
        return kErrPptxNoMemory;
    }
    m_fonts = grown;
    m_fonts[m_count] = Font{name, length, charset, pitchFamily};
    *index = m_count++;
    return kResultOk;
}

ResultCode DXmlFontTable::GetFont(unsigned index, const uint16_t** name, unsigned* nameLength,
                                  uint32_t* charset, uint32_t* pitch, uint32_t* family) const {
    if (index >= m_count)
        return kErrPptxFontIndex;
    const Font& f = m_fonts[index];
    if (name)
        *name = f.name;
    if (nameLength)
        *nameLength = f.nameLength;
    if (charset)
        *charset = f.charset;
    if (pitch)
        *pitch = f.pitchFamily & 0x3;
    // A pitchFamily of 18 gives pitch 18 & 3 = 2 and family 18 >> 4 = 1.
    if (family)
        *family = (f.pitchFamily >> 4) & 0x1F;
    return kResultOk;
}

DXmlPicTable::~DXmlPicTable() {
    for (unsigned i = 0; i < m_count; ++i)
        std::free(m_paths[i]);
    std::free(m_paths);
}

ResultCode DXmlPicTable::AddPic(const char* path, unsigned* index) {
    if (!path || !index)
        return kErrBadArgument;
    for (unsigned i = 0; i < m_count; ++i) {
        if (std::strcmp(m_paths[i], path) == 0) {
            *index = i;
            return kResultOk;
        }
    }
    const size_t length = std::strlen(path);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return kErrPptxNoMemory;
    std::memcpy(copy, path, length + 1);
    // The path is copied before the array grows, so a failure at either step leaves count and
    // entries as they were.
    auto* grown = static_cast<char**>(std::realloc(m_paths, (size_t(m_count) + 1) * sizeof(char*)));
    if (!grown) {
        std::free(copy);
        return kErrPptxNoMemory;
    }
    m_paths = grown;
    m_paths[m_count] = copy;
    *index = m_count++;
    return kResultOk;
}

ResultCode DXmlPicTable::GetPic(unsigned index, const char** path) const {
    if (index >= m_count)
        return kErrPptxPictureIndex;
    if (path)
        *path = m_paths[index];
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
