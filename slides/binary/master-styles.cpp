// The master's text styles: for each text type, the TextMasterStyleAtom and
// TextMasterStyle9Atom met while reading, decoded on request into per-level formats.
#include <memory>

#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-records.h"
#include "slides/binary/slide-interface.h"
#include "slides/binary/text-runs.h"

namespace Brommel_Ostrane_Stagewell {

// Returns the result of decoding the atom at the offset into the per-level arrays, writing over
// what LoadMasterStyleAtom has put there. The buffer comes from new[] and passes to the unique_ptr
// at once, so it is freed even when the decoding fails.
ResultCode DPowerPointFile::ParseTxMasterStyleAtom(uint32_t offset, uint16_t textType,
                                                   PowerPointParaFormat* para,
                                                   PowerPointCharFormat* chars) {
    uint8_t* raw = nullptr;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordData(m_docStream, offset, &raw, &length));
    std::unique_ptr<uint8_t[]> data(raw);
    return ParseTxMasterStyleData(data.get(), length, textType, para, chars);
}

// Works as ParseTxMasterStyleAtom does for the extended formats; the text type plays no part in
// the decoding, so the parameter has no name.
ResultCode DPowerPointFile::ParseExtendedParagraphMasterAtom(uint32_t offset, uint16_t,
                                                             PowerPointExtendedParaFormat* ext) {
    uint8_t* raw = nullptr;
    uint32_t length = 0;
    OSTX_TRY(ReadRecordData(m_docStream, offset, &raw, &length));
    std::unique_ptr<uint8_t[]> data(raw);
    return ParseExtendedParagraphMasterData(data.get(), length, ext);
}

// Fills the three style arrays for one text type in layers: defaults first, then the base type's
// styles, then the type's own atoms. A half body without an atom of its own therefore ends up with
// the body's levels.
ResultCode DPowerPointFile::LoadMasterStyleAtom(uint16_t textType) {
    if (textType >= kPptMasterStyleTypes)
        return kErrPptMasterStyleIndex;
    if (!m_docStream)
        return kErrPptMissing;
    const uint32_t reference = m_masterStyle[textType];
    const uint32_t reference9 = m_masterStyle9[textType];
    // The cache holds one text type: two types without atoms of their own share the offset 0
    // but not their styles.
    const bool otherType = m_styleCacheType != textType;
    if (otherType || reference9 != m_styleCacheOffset9) {
        for (auto& ext : m_extStyles)
            ext = PowerPointExtendedParaFormat{};
        m_styleCacheOffset9 = 0;
    }
    if (otherType || reference != m_styleCacheOffset) {
        for (unsigned i = 0; i < kPptMasterLevels; ++i) {
            m_paraStyles[i] = PowerPointParaFormat{};
            m_charStyles[i] = PowerPointCharFormat{};
        }
        // The cache names no type while the arrays are rebuilt, so a failure further down makes
        // the next call start again from defaults.
        m_styleCacheOffset = 0;
        m_styleCacheType = kPptUnknown;
        // Centred and half or quarter bodies start from the body, the centred title from the
        // title.
        uint16_t base = textType;
        if (textType == kPptTextCenterBody || textType == kPptTextHalfBody ||
            textType == kPptTextQuarterBody)
            base = kPptTextBody;
        else if (textType == kPptTextCenterTitle)
            base = kPptTextTitle;
        if (base != textType) {
            // The recursion is one deep, since body and title are their own base. It leaves the
            // base recorded as the cached type, which must be undone before this type's atom is
            // laid over the same arrays.
            OSTX_TRY(LoadMasterStyleAtom(base));
            m_styleCacheType = kPptUnknown;
        }
    }
    // Offset 0 means the type has no such atom, and the arrays keep the defaults or the base's
    // values.
    if (reference != 0)
        OSTX_TRY(ParseTxMasterStyleAtom(reference, textType, m_paraStyles, m_charStyles));
    if (reference9 != 0)
        OSTX_TRY(ParseExtendedParagraphMasterAtom(reference9, textType, m_extStyles));
    // Recorded after both atoms have been decoded, so a failed load is not taken for a finished
    // one.
    m_styleCacheOffset = reference;
    m_styleCacheOffset9 = reference9;
    m_styleCacheType = textType;
    return kResultOk;
}

// Hands out a copy, because the next request for another text type overwrites the shared arrays.
ResultCode DPowerPointFile::GetMasterParaStyle(uint16_t textType, uint16_t level,
                                               PowerPointParaFormat* format) {
    if (textType >= kPptMasterStyleTypes || level >= kPptMasterLevels)
        return kErrPptMasterStyleIndex;
    if (!format)
        return kErrBadArgument;
    OSTX_TRY(LoadMasterStyleAtom(textType));
    *format = m_paraStyles[level];
    return kResultOk;
}

ResultCode DPowerPointFile::GetMasterCharStyle(uint16_t textType, uint16_t level,
                                               PowerPointCharFormat* format) {
    if (textType >= kPptMasterStyleTypes || level >= kPptMasterLevels)
        return kErrPptMasterStyleIndex;
    if (!format)
        return kErrBadArgument;
    OSTX_TRY(LoadMasterStyleAtom(textType));
    *format = m_charStyles[level];
    return kResultOk;
}

// A type with no extended atom yields default values, or those of its base type when it has one.
ResultCode DPowerPointFile::GetMasterExtendedParaStyle(uint16_t textType, uint16_t level,
                                                       PowerPointExtendedParaFormat* format) {
    if (textType >= kPptMasterStyleTypes || level >= kPptMasterLevels)
        return kErrPptMasterStyleIndex;
    if (!format)
        return kErrBadArgument;
    OSTX_TRY(LoadMasterStyleAtom(textType));
    *format = m_extStyles[level];
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
