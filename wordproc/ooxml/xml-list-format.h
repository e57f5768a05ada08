// The list formats of the .docx model: DXmlListFormat holds nine list levels (start value,
// number format, justification, follow character, restart level, level text and a paragraph and
// character format each), made from the engine's bulleted, numbered and outline-numbered
// presets or loaded from a list of the numbering part; the numbering part writes a new one into
// the package. DXmlListManager hands them out to the list commands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/para-format.h"

class DXmlFontsPart;
class DXmlNumbersPart;
class DXmlStylesPart;
class DLvc;

/// A level number above 8.
constexpr ResultCode kErrXmlListLevel = 0x0737030E;

class DXmlListFormat : public IListFormat {
public:
    static constexpr unsigned kLevels = 9;

    struct Level {
        uint32_t start = 0;
        uint8_t numberFormat = 0;
        uint8_t justification = 0;
        /// 0 tab, 1 space, 2 nothing.
        uint8_t follow = 0;
        uint8_t restartLevel = 0;
        /// Units 0 to 8 stand for the numbers of levels 1 to 9.
        std::vector<uint16_t> text;
        bool hasText = false;
        std::unique_ptr<DParaFormat> paraFormat;
        std::unique_ptr<DCharFormat> charFormat;
    };

    /// Reference count 1, type kListCustom, no numId.
    DXmlListFormat(DXmlStylesPart* styles, DXmlFontsPart* fonts, DXmlNumbersPart* numbers);

    // ---- IListFormat ----
    IListFormat* AddRef() override;
    unsigned Release() override;
    OSTX_NODISCARD ResultCode GetNumberFormatType(uint32_t level, uint32_t* nfc) override;
    bool operator==(const IListFormat& other) const override;
    OSTX_NODISCARD ResultCode GetPreviewString(uint32_t level, uint32_t number,
                                               VString* text) override;
    OSTX_NODISCARD ResultCode GetParaFormat(uint32_t level, DParaFormat** format) override;
    OSTX_NODISCARD ResultCode GetCharFormat(uint32_t level, DCharFormat** format) override;
    pgw_list_format_type GetListFormatType() const override { return m_type; }

    /// The nine levels of an engine preset (0 to 4).
    OSTX_NODISCARD ResultCode CreateNumberedList(unsigned style);
    OSTX_NODISCARD ResultCode CreateBulletedList(unsigned style);
    OSTX_NODISCARD ResultCode CreateOutlineNumberedList(unsigned style);
    /// The nine levels of the numbering part's list `numId`.
    OSTX_NODISCARD ResultCode LoadExistingList(unsigned numId);

    const Level& GetLevel(unsigned level) const { return m_levels[level < kLevels ? level : 8]; }
    Level& GetLevel(unsigned level) { return m_levels[level < kLevels ? level : 8]; }
    /// The list this format was loaded from; 0 for a new list.
    uint32_t GetExistingNumId() const { return m_existingNumId; }

private:
    ~DXmlListFormat() override;
    OSTX_NODISCARD ResultCode CreatePreset(pgw_list_format_type type, unsigned style);
    /// Fresh formats for a level, started from the styles part's document defaults.
    OSTX_NODISCARD ResultCode StartLevelFormats(Level* level);

    unsigned m_refs = 1;
    pgw_list_format_type m_type = kListCustom;
    Level m_levels[kLevels];
    uint32_t m_existingNumId = 0;
    DXmlStylesPart* m_styles;
    DXmlFontsPart* m_fonts;
    DXmlNumbersPart* m_numbers;
};

class DXmlListManager : public DListManagerBase {
public:
    void Init(DLvc* cache, DXmlNumbersPart* numbers, DXmlStylesPart* styles, DXmlFontsPart* fonts);
    OSTX_NODISCARD ResultCode CreateListFormat(IListFormat** format) override;
    OSTX_NODISCARD ResultCode CreateNumberedList(IListFormat* format, uint32_t style) override;
    OSTX_NODISCARD ResultCode CreateBulletedList(IListFormat* format, uint32_t style) override;
    OSTX_NODISCARD ResultCode CreateOutlineNumberedList(IListFormat* format,
                                                        uint32_t style) override;
    OSTX_NODISCARD ResultCode LoadExistingListFormat(IListFormat* format, uint32_t numId) override;

private:
    DXmlNumbersPart* m_numbers = nullptr;
    DXmlStylesPart* m_styles = nullptr;
    DXmlFontsPart* m_fonts = nullptr;
};
