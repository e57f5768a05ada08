// The globals substream of the new workbook stream: the old records walked in order, the model's
// records (date system, fonts, formats, XFs, styles, palette, sheet list, country, external
// references, names, shared strings) put in where the record order of [MS-XLS] 2.1.7.20.1 wants
// them, every other record copied as it stands.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-string.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-book-state.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-globals.h"
#include "sheet/formats/xls-save-imp.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace xlssave {

namespace {

// Record types of the globals substream in the order they stand in, as far as the writer needs
// to place its own records among the others.
constexpr uint16_t kGlobalsOrder[] = {
    0x0809, 0x0086, 0x002F, 0x005C, 0x005B, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019,
    0x0012, 0x0063, 0x0013, 0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E,
    0x01B7, 0x00DA, 0x0031, 0x041E, 0x00E0, 0x0293, 0x0092, 0x0160, 0x0085, 0x008C,
    0x01AE, 0x0023, 0x0059, 0x005A, 0x0017, 0x0018, 0x00FC, 0x00FF, 0x000A};

// Each value is an index into kGlobalsOrder, counted by hand: kSlotXf is 24 because
// kGlobalsOrder[24] is 0x00E0. Adding or removing a type ahead of one of them shifts the
// positions, and the numbers here have to follow.
enum GlobalsSlot : uint32_t {
    kSlotDatemode = 18,
    kSlotFont = 22,
    kSlotFormat = 23,
    kSlotXf = 24,
    kSlotStyle = 25,
    kSlotPalette = 26,
    kSlotBoundsheet = 28,
    kSlotCountry = 29,
    kSlotExternsheet = 34,
    kSlotName = 35,
    kSlotSst = 36,
};

constexpr uint16_t kRecWriteProt = 0x0086;
constexpr uint16_t kRecFilePass = 0x002F;
constexpr uint16_t kRecPalette = 0x0092;
constexpr uint16_t kRecExternSheet = 0x0017;
constexpr uint16_t kRecName = 0x0018;
// Second word of a four-byte SUPBOOK body that refers to this workbook itself; the first word is
// the sheet count.
constexpr uint16_t kOwnSupbookMarker = 0x0401;

// The position of each type in the order (0xFF: not in it).
struct OrderRank {
    std::array<uint8_t, 65536> rank;
    OrderRank() {
        rank.fill(0xFF);
        for (uint32_t i = 0; i < std::size(kGlobalsOrder); ++i)
            rank[kGlobalsOrder[i]] = uint8_t(i);
    }
};

const OrderRank& Ranks() {
    static const OrderRank ranks;
    return ranks;
}

// Whether a record of the model placed at slot goes before a source record of type, or where
// the source has run out (end).
bool Due(bool end, uint16_t type, uint32_t slot) {
    // At the end of the source, whatever has not been written yet is due, so a source that lacks a
    // record type still gets the model's.
    if (end)
        return true;
    const uint8_t r = Ranks().rank[type];
    // A type outside the order brings nothing forward. WINDOW1 (0x003D, rank 15) comes before slot
    // 18 and leaves the date system waiting, while a FONT (0x0031, rank 22) makes it due even when
    // the source had no date record.
    return r != 0xFF && r >= slot;
}

// Collects a record's body in little-endian order; the four-byte header is not part of it and
// comes from DestWriter::Record. Values wider than the field are cut to their low bytes.
struct Body {
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Raw(const uint8_t* p, uint32_t n) { b.insert(b.end(), p, p + n); }
    /// A string through xls_STRING_write.
    void Str(bool len8, const uint16_t* text) {
        const uint32_t count = text ? uint32_t(ucs2_len(text)) : 0;
        const size_t at = b.size();
        b.resize(at + xls_STRING_size_max(len8, count));
        b.resize(at + xls_STRING_write(b.data() + at, len8, text, count));
    }
    uint32_t Size() const { return uint32_t(b.size()); }
};

// Holds what the record writers share during one WriteGlobals call. The methods append at the
// destination's current position, so they depend on being called in stream order, and several note
// positions in out for later steps to use.
struct GlobalsWriter {
    xls_file* wb;
    xls_book_t* book;
    SourceReader& source;
    DestWriter& dest;
    StreamCounterparts& out;
    // SUPBOOK records written so far, which is also the index the next one will have in
    // EXTERNSHEET entries.
    uint32_t supbooks = 0;
    bool own_supbook_written = false;

    ResultCode Put(uint16_t type, const Body& body) { return dest.Record(type, body.b.data(), body.Size()); }

    ResultCode Bof() {
        const biff_bof_v8& bof = book->bof;
        Body b;
        b.U16(bof.version);
        b.U16(kBiffBofGlobals);
        b.U16(bof.build);
        b.U16(bof.year);
        b.U32(bof.history);
        b.U32(bof.lowest_version);
        return Put(kBiffRecBof, b);
    }

    ResultCode Datemode() {
        Body b;
        b.U16(wb->dates_1904 ? 1 : 0);
        return Put(kBiffRecDatemode, b);
    }

    ResultCode Fonts() {
        out.font_name_pos.assign(book->font_info.count, 0);
        for (uint32_t i = 0; i < book->font_info.count; ++i) {
            const xls_font_entry& f = book->fonts[i];
            Body b;
            b.U16(f.font.height);
            b.U16(f.font.flags);
            b.U16(f.font.color_index);
            b.U16(f.font.weight);
            b.U16(f.escapement);
            b.U8(f.font.underline);
            b.U8(f.font.family);
            b.U8(f.charset);
            b.U8(f.reserved);
            if (f.name_length != 0 && f.name_length <= kBiffRecordData - 14) {
                // The name's bytes as the file holds them.
                const uint8_t* bytes = nullptr;
                OSTX_TRY(source.Bytes(f.name_pos, f.name_length, &bytes));
                b.Raw(bytes, f.name_length);
            } else {
                b.Str(true, f.name);
            }
            // Taken before Put moves the destination on. The 4 is the record header and the 14 the
            // fixed fields (five words and four bytes), so a record at 1000 has its name at 1018.
            out.font_name_pos[i] = dest.Pos() + 4 + 14;
            OSTX_TRY(Put(kBiffRecFont, b));
        }
        return 0;
    }

    ResultCode Formats() {
        const xls_wb_cells_t* cells = wb->cells;
        if (!cells)
            return 0;
        for (uint32_t i = 0; i < cells->format_info.count; ++i) {
            biff_format_v4 format{cells->formats[i].index, cells->formats[i].text};
            uint32_t pos = dest.Pos();
            ResultCode rc = xls_write_FORMAT_v4(&wb->pool, &format, book->rec[1], dest.Io(), &pos);
            // The writer goes through dest.Io(), so a failure of the destination may also be held
            // in dest.error; that code is returned in preference to the writer's own.
            if (rc != 0)
                return dest.error ? dest.error : rc;
        }
        return 0;
    }

    ResultCode Xfs() {
        const xls_wb_cells_t* cells = wb->cells;
        if (!cells)
            return 0;
        for (uint32_t i = 0; i < cells->xf_info.count; ++i) {
            const biff_xf& xf = cells->xfs[i];
            Body b;
            b.U16(xf.font);
            b.U16(xf.format);
            b.U16(xf.type_prot);
            b.U8(xf.align);
            b.U8(xf.rotation);
            b.U8(xf.indent);
            b.U8(xf.used);
            b.U32(xf.border1);
            b.U32(xf.border2);
            b.U16(xf.fill);
            OSTX_TRY(Put(kBiffRecXf, b));
        }
        return 0;
    }

    ResultCode Styles() {
        for (uint32_t i = 0; i < book->style_info.count; ++i) {
            const xls_style_entry& s = book->styles[i];
            Body b;
            // Bit 15 of the first word tells the two layouts apart: a built-in style on XF 16
            // starts with 0x8010 and has an id and a level, while a user style on the same XF
            // starts with 0x0010 and has a name.
            if (s.flags & XLS_STYLE_BUILT_IN) {
                b.U16(uint32_t(s.xf) | 0x8000);
                b.U8(s.id);
                b.U8(s.level);
            } else {
                b.U16(s.xf & 0x7FFF);
                b.Str(false, s.name);
            }
            OSTX_TRY(Put(kBiffRecStyle, b));
        }
        return 0;
    }

    ResultCode Palette() {
        // At most what one record holds.
        const uint32_t n = std::min<uint32_t>(book->palette_count, (kBiffRecordData - 2) / 4);
        Body b;
        b.U16(n);
        for (uint32_t i = 0; i < n; ++i) {
            b.U8(book->palette[i][1]);
            b.U8(book->palette[i][2]);
            b.U8(book->palette[i][3]);
            b.U8(0);
        }
        return Put(kRecPalette, b);
    }

    ResultCode Boundsheets() {
        out.sheets.resize(wb->sheet_info.count);
        for (uint32_t i = 0; i < wb->sheet_info.count; ++i) {
            const xls_sheet_t* sheet = wb->sheets[i];
            const xls_sheet_book_t* sb = sheet->book;
            SheetCounterparts& c = out.sheets[i];
            // Taken before the record is written. For a record at 1000 the substream position
            // field is at 1004 and the name at 1010, after the 4-byte header, that field and the
            // two bytes for visibility and type. WriteSheets fills in the field at lbplypos later.
            const uint32_t pos = dest.Pos();
            c.boundsheet = pos;
            c.lbplypos = pos + 4;
            c.name_pos = pos + 10;
            Body b;
            b.U32(0xFFFFFFFF); // the substream's position, set once it is written
            b.U8(sheet->visibility);
            b.U8(sheet->type);
            // The name's stored bytes are reused when the sheet came with a substream and they fit
            // beside the 6 fixed bytes; otherwise the name is encoded from the model.
            if (sb && sb->has_substream && sb->name_length != 0 &&
                sb->name_length <= kBiffRecordData - 6) {
                const uint8_t* bytes = nullptr;
                OSTX_TRY(source.Bytes(sb->name_pos, sb->name_length, &bytes));
                b.Raw(bytes, sb->name_length);
            } else {
                b.Str(true, sheet->name);
            }
            OSTX_TRY(Put(kBiffRecBoundsheet, b));
        }
        return 0;
    }

    ResultCode Country() {
        Body b;
        b.U16(1);
        b.U16(1);
        return Put(kBiffRecCountry, b);
    }

    ResultCode Supbook(const uint8_t* record) {
        const uint16_t length = xls_rec_length(record);
        const bool own = length == 4 && xls_le16(record + 6) == kOwnSupbookMarker;
        if (own && own_supbook_written)
            return 0;
        // The record is copied first because its sheet count is changed: the workbook may have
        // gained or lost sheets since the source was written. A count of 3 is stored as 03 00.
        std::vector<uint8_t> copy(record, record + 4 + length);
        if (own) {
            const uint32_t count = xls_sheet_count(wb);
            copy[4] = uint8_t(count);
            copy[5] = uint8_t(count >> 8);
            own_supbook_written = true;
        }
        ++supbooks;
        return dest.Append(copy.data(), uint32_t(copy.size()));
    }

    // Adds a SUPBOOK for this workbook if entries need one and none was copied, then writes the
    // table. in_source tells whether the source has the record at this point, in which case even
    // an empty table is written.
    ResultCode Externsheet(bool in_source) {
        const uint32_t n = wb->externsheet_info.count;
        // (only when entries name this workbook's sheets: a table of other workbooks' entries
        // alone needs no SUPBOOK of ours, and renumbering would take one of theirs)
        if (n > 0 && !own_supbook_written && wb->has_own_supbook) {
            // The new SUPBOOK is placed after the ones copied, so its index is their count. With 2
            // copied and own_supbook at 3, entries holding 3 are changed to 2. This changes the
            // workbook's own table, not a copy, and has to happen before the entries are written
            // below.
            if (supbooks != wb->own_supbook) {
                for (uint32_t i = 0; i < n; ++i)
                    if (wb->externsheets[i].supbook == wb->own_supbook)
                        wb->externsheets[i].supbook = uint16_t(supbooks);
                wb->own_supbook = uint16_t(supbooks);
            }
            Body b;
            b.U16(xls_sheet_count(wb));
            b.U16(kOwnSupbookMarker);
            OSTX_TRY(Put(kBiffRecSupbook, b));
            ++supbooks;
            own_supbook_written = true;
        }
        if (!in_source && n == 0 && !wb->externsheets_changed)
            return 0;
        // At most what one record holds.
        const uint32_t count = std::min<uint32_t>(n, (kBiffRecordData - 2) / 6);
        Body b;
        b.U16(count);
        for (uint32_t i = 0; i < count; ++i) {
            const xls_externsheet_entry& e = wb->externsheets[i];
            b.U16(e.supbook);
            // Entries for this workbook get their sheet numbers worked out afresh from the sheet
            // pointers, so moved sheets are followed; entries for other workbooks keep the numbers
            // they have.
            if (wb->has_own_supbook && e.supbook == wb->own_supbook) {
                b.U16(SheetWord(e.first));
                b.U16(SheetWord(e.last));
            } else {
                b.U16(e.extern_first);
                b.U16(e.extern_last);
            }
        }
        return Put(kRecExternSheet, b);
    }

    static uint16_t SheetWord(const xls_sheet_t* sheet) {
        // The special values are tested first because they stand in for a sheet and must not be
        // passed to xls_sheet_index as a record. A deleted sheet, or one for which no index is
        // found, becomes 0xFFFF.
        if (sheet == nullptr || sheet == XLS_SHEET_DELETED)
            return 0xFFFF;
        if (sheet == XLS_SHEET_WORKBOOK)
            return 0xFFFE;
        const int32_t index = xls_sheet_index(sheet);
        return index < 0 ? 0xFFFF : uint16_t(index);
    }

    // Whether a workbook-level name other than entry skip has this text (compared as names are,
    // without regard to case).
    bool WorkbookNameTaken(const std::u16string& text, uint32_t skip) const {
        for (uint32_t i = 0; i < wb->name_info.count; ++i) {
            const xls_name_entry& e = wb->names[i];
            if (i == skip || e.kind != XLS_NAME_PARSED || e.sheet != nullptr || !e.text)
                continue;
            if (ucs2_cmpi(e.text, reinterpret_cast<const uint16_t*>(text.c_str())) == 0)
                return true;
        }
        return false;
    }

    // A name whose sheet was deleted keeps its number, so that every name token of the stream
    // (formulas re-encoded or copied, names copied unparsed, chart links) still reaches the name
    // it meant: it stays as a hidden workbook-level name referring to #REF!, under a text no
    // other workbook-level name has.
    ResultCode DeletedSheetName(uint32_t i) {
        std::u16string text;
        // For i = 4 the texts tried are _Deleted5, _Deleted5_1, _Deleted5_2 and so on. The loop
        // ends because the names are finite in number and each k gives a new text.
        for (uint32_t k = 0;; ++k) {
            // Appended piecewise: g++ 12 warns falsely on a literal plus a temporary string.
            std::string digits = std::to_string(i + 1);
            if (k) {
                digits += '_';
                digits += std::to_string(k);
            }
            text = u"_Deleted";
            for (char c : digits)
                text.push_back(char16_t(c));
            if (!WorkbookNameTaken(text, i))
                break;
        }
        Body b;
        b.U16(0x0001); // hidden
        b.U8(0);
        b.U8(uint32_t(text.size()));
        b.U16(2); // tErr #REF!
        b.U16(0);
        b.U16(0);
        b.U32(0);
        // Zero marks one byte per character, which is enough since the text is made of ASCII
        // letters, digits and underscores.
        b.U8(0);
        for (char16_t c : text)
            b.U8(uint32_t(c));
        b.U8(0x1C);
        b.U8(0x17);
        return Put(kRecName, b);
    }

    // Writes one record per entry in array order, since formulas refer to names by number and a
    // skipped entry would shift the ones after it. Positions are noted in out.name_pos for raw
    // entries alone; the others stay 0.
    ResultCode Names() {
        out.name_pos.assign(wb->name_info.count, 0);
        std::vector<uint8_t> tokens(kBiffRecordData);
        for (uint32_t i = 0; i < wb->name_info.count; ++i) {
            const xls_name_entry& e = wb->names[i];
            if (e.kind == XLS_NAME_RAW) {
                const uint8_t* record = nullptr;
                OSTX_TRY(source.Record(e.record_pos, &record));
                if (xls_rec_type(record) != kRecName)
                    return kErrXlsDamaged;
                out.name_pos[i] = dest.Pos();
                OSTX_TRY(dest.Append(record, 4u + xls_rec_length(record)));
                continue;
            }
            int32_t itab = 0;
            if (e.sheet != nullptr) {
                const int32_t index =
                    e.sheet == XLS_SHEET_DELETED || e.sheet == XLS_SHEET_WORKBOOK
                        ? -1
                        : xls_sheet_index(e.sheet);
                if (index < 0) {
                    OSTX_TRY(DeletedSheetName(i));
                    continue;
                }
                // Sheets count from 1 here, with 0 for a workbook-level name: the sheet at index 2
                // gives 3.
                itab = index + 1;
            }
            Body name;
            uint32_t chars = 0;
            if (e.options & 0x0020) {
                uint8_t code = 0;
                OSTX_TRY(get_built_in_name_string(e.text, &code));
                chars = 1;
                name.U8(0);
                name.U8(code);
            } else if (e.text) {
                chars = uint32_t(ucs2_len(e.text));
                if (chars > 255)
                    return kErrFailed;
                // One character above 0xFF switches the whole text to two bytes per character;
                // otherwise one byte is enough.
                bool wide = false;
                for (uint32_t k = 0; k < chars; ++k)
                    wide = wide || e.text[k] > 0xFF;
                name.U8(wide ? 1 : 0);
                for (uint32_t k = 0; k < chars; ++k) {
                    if (wide)
                        name.U16(e.text[k]);
                    else
                        name.U8(e.text[k]);
                }
            }
            uint32_t token_length = 0, total = 0;
            // Names are written in the class context of the chart series references (reference
            // class), as their formulas are references.
            OSTX_TRY(expr_write_formula(wb, tokens.data(), uint32_t(tokens.size()), &token_length,
                                        &total, e.sheet, 0, 0, &e.expr, kXlsWriteChartSeries,
                                        XLS_ADAPTOR_NONE));
            Body b;
            b.U16(e.options);
            b.U8(0);
            b.U8(chars);
            // The header gives token_length while total bytes are appended, so data that follows
            // the tokens is stored without being counted as tokens.
            b.U16(token_length);
            b.U16(0);
            b.U16(uint32_t(itab));
            b.U32(0);
            b.Raw(name.b.data(), name.Size());
            b.Raw(tokens.data(), total);
            if (b.Size() > kBiffRecordData)
                return kErrFailed;
            OSTX_TRY(Put(kRecName, b));
        }
        return 0;
    }

    ResultCode Copy(uint32_t pos) {
        const uint8_t* record = nullptr;
        OSTX_TRY(source.Record(pos, &record));
        return dest.Append(record, 4u + xls_rec_length(record));
    }
};

} // namespace

// Walks the source once. A pass first puts out the model's records that are due and then copies,
// drops or replaces the source record. The due checks stand in slot order because a late record,
// an EOF or the end of the source can release several in one pass. out.sheets is sized and filled
// here, so this has to run before WriteSheets.
ResultCode WriteGlobals(xls_file* wb, SourceReader& source, DestWriter& dest,
                        StreamCounterparts& out) {
    GlobalsWriter w{wb, wb->book, source, dest, out};
    bool done[std::size(kGlobalsOrder)] = {};
    bool filepass = false;
    OSTX_TRY(w.Bof());
    uint32_t pos = 0;
    for (;;) {
        uint16_t type = 0, length = 0;
        OSTX_TRY(source.Header(pos, &type, &length));
        const bool end = source.AtEnd(pos);
        const uint32_t next = pos + 4u + length;
        auto due = [&](uint32_t slot) {
            // Marking the slot as done makes a group go out once, though later records also rank
            // past it.
            if (done[slot] || !Due(end, type, slot))
                return false;
            done[slot] = true;
            return true;
        };
        if (!end && type == kRecWriteProt) {
            OSTX_TRY(dest.Record(kRecWriteProt, nullptr, 0));
            pos = next;
            continue;
        }
        if (!end && type == kRecFilePass) {
            if (!filepass)
                OSTX_TRY(w.Copy(pos));
            filepass = true;
            pos = next;
            continue;
        }
        // The position holds for the copy made further down because WINDOW1 ranks below the first
        // slot, so nothing is put in between.
        if (!end && type == kBiffRecWindow1 && out.window1 == 0)
            out.window1 = dest.Pos();
        if (due(kSlotDatemode))
            OSTX_TRY(w.Datemode());
        if (due(kSlotFont))
            OSTX_TRY(w.Fonts());
        if (due(kSlotFormat))
            OSTX_TRY(w.Formats());
        if (due(kSlotXf))
            OSTX_TRY(w.Xfs());
        if (due(kSlotStyle))
            OSTX_TRY(w.Styles());
        if (due(kSlotPalette))
            OSTX_TRY(w.Palette());
        if (due(kSlotBoundsheet))
            OSTX_TRY(w.Boundsheets());
        if (due(kSlotCountry))
            OSTX_TRY(w.Country());
        // Handled before the EXTERNSHEET check, so that Externsheet knows how many SUPBOOKs
        // precede the one it may add.
        if (!end && type == kBiffRecSupbook) {
            const uint8_t* record = nullptr;
            OSTX_TRY(source.Record(pos, &record));
            OSTX_TRY(w.Supbook(record));
            pos = next;
            continue;
        }
        if (due(kSlotExternsheet))
            OSTX_TRY(w.Externsheet(!end && type == kRecExternSheet));
        if (due(kSlotName))
            OSTX_TRY(w.Names());
        if (due(kSlotSst))
            OSTX_TRY(WriteSst(wb, source, dest, out));
        if (end || type == kBiffRecEof)
            break;
        // WriteSst has put out the new string table by now, because the SST's own rank makes its
        // slot due, so the old one is skipped.
        if (type == kBiffRecSst) {
            pos = next;
            // Its CONTINUE records go with it.
            for (;;) {
                OSTX_TRY(source.Header(pos, &type, &length));
                if (source.AtEnd(pos) || type != kBiffRecContinue)
                    break;
                pos += 4u + length;
            }
            continue;
        }
        // The listed types are dropped, since the model's records or the BOF written at the start
        // replace them. EXTSST goes too, because its positions point into the old string table.
        // Other types are copied as they stand.
        switch (type) {
        case kBiffRecBof:
        case kBiffRecExtSst:
        case kBiffRecDatemode:
        case kBiffRecFont:
        case kBiffRecFormat:
        case kBiffRecXf:
        case kBiffRecStyle:
        case kRecPalette:
        case kBiffRecBoundsheet:
        case kBiffRecCountry:
        case kRecExternSheet:
        case kRecName:
            break;
        default:
            OSTX_TRY(w.Copy(pos));
        }
        pos = next;
    }
    return dest.Record(kBiffRecEof, nullptr, 0);
}

} // namespace xlssave
