/*
 * Reads the workbook-wide part of a BIFF8 stream, from its BOF to its EOF, into the workbook and
 * its book state. The walk loads one record at a time into the shared buffer rec[0] and hands it
 * to the reader for its type, so pointers into a record last only until the next read. Order
 * matters: sheets are numbered by the BOUNDSHEETs seen so far, EXTERNSHEET and NAME resolve
 * against that count, and FILEPASS switches on decryption for what follows. Sheets without a
 * BOUNDSHEET are dropped by a separate call afterwards. Look-ups for shared strings and built-in
 * names complete it.
 */
#include "sheet/formats/xls-globals.h"

#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/xls-string.h"
#include "sheet/core/io/io-enc.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-codecs.h"
#include "sheet/formats/xls-records.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-sst.h"
#include "sheet/formats/xls-workbook.h"

#include <cstdlib>
#include <cstring>

namespace {

enum : uint16_t {
    kGlobRecExternSheet = 0x0017,
    kGlobRecName = 0x0018,
    kGlobRecDateMode = 0x0022,
    kGlobRecFilePass = 0x002F,
    kGlobRecFont = 0x0031,
    kGlobRecWindow1 = 0x003D,
    kGlobRecBoundSheet = 0x0085,
    kGlobRecWriteProt = 0x0086,
    kGlobRecPalette = 0x0092,
    kGlobRecXf = 0x00E0,
    kGlobRecSst = 0x00FC,
    kGlobRecSupBook = 0x01AE,
    kGlobRecStyle = 0x0293,
    kGlobRecFormat = 0x041E,
    kGlobRecBof = 0x0809,
    kGlobRecEof = 0x000A,
};

// The password [MS-OFFCRYPTO] 2.3.6.1 gives for binary workbooks encrypted without one.
const char16_t kFormatDefaultPassword[] = u"VelvetSweatshop";

// The position in this table is the code stored in a NAME record: 6 is Print_Area, 13 is
// FilterDatabase. Reordering the entries would rename the built-in names of every workbook read.
const char16_t* const kBuiltInNames[kXlsBuiltInNames] = {
    u"Consolidate_Area", u"Auto_Open",       u"Auto_Close",   u"Extract",       u"Database",
    u"Criteria",         u"Print_Area",      u"Print_Titles", u"Recorder",      u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title",  u"FilterDatabase"};

const uint16_t* GlobalsText(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

// A string of the record (8- or 16-bit count at data offset `at`), decoded to the C heap; an
// empty one gives an empty text, never null. A string that passes the record is damage.
ResultCode RecordString(const xls_file* wb, const uint8_t* data, uint32_t length, uint32_t at,
                        bool len8, uint16_t** text, uint32_t* bytes) {
    *text = nullptr;
    if (at >= length)
        return kErrXlsDamaged;
    // The encoded size is measured against the bytes left in the record before anything is
    // decoded. It is also what the caller gets in bytes, so it describes the string in the stream,
    // not the decoded text.
    uint32_t size = 0;
    if (xls_STRING_len(data + at, length - at, len8, &size) != kResultOk)
        return kErrXlsDamaged;
    ResultCode rc = xls_STRING_dup(&wb->pool, data + at, length - at, len8, text);
    // A plain failure of the decoder means bad data in the record and becomes damage; other codes,
    // such as lack of memory, pass through unchanged.
    if (rc == kErrFailed)
        return kErrXlsDamaged;
    OSTX_TRY(rc);
    if (!*text) {
        *text = static_cast<uint16_t*>(std::calloc(1, sizeof(uint16_t)));
        if (!*text)
            return kErrNoMemory;
    }
    if (bytes)
        *bytes = size;
    return kResultOk;
}

ResultCode ReadFont(xls_file* wb, xls_book_t* book, uint32_t pos, const uint8_t* d, uint32_t len) {
    // The 14 fixed bytes plus at least the count byte of the name.
    if (len < 15)
        return kErrXlsDamaged;
    xls_font_entry font{};
    font.font.height = xls_le16(d);
    font.font.flags = xls_le16(d + 2);
    font.font.color_index = xls_le16(d + 4);
    font.font.weight = xls_le16(d + 6);
    font.escapement = xls_le16(d + 8);
    font.font.underline = d[10];
    font.font.family = d[11];
    font.charset = d[12];
    font.reserved = d[13];
    // Stream position of the name: the record's start, its 4-byte header and the 14 fixed bytes. A
    // FONT at 512 has its name at 530.
    font.name_pos = pos + 4 + 14;
    OSTX_TRY(RecordString(wb, d, len, 14, true, &font.name, &font.name_length));
    font.font.name = font.name;
    ResultCode rc = xls_array_push(&book->font_info, reinterpret_cast<void**>(&book->fonts), &font);
    if (rc != kResultOk) {
        // The array took no copy, so the name still belongs to this function. After a successful
        // push the entry in the array owns it.
        std::free(font.name);
        return rc;
    }
    // Pushing may move the entries: every font's face pointer follows its own name.
    for (uint32_t i = 0; i < book->font_info.count; ++i)
        book->fonts[i].font.name = book->fonts[i].name;
    return kResultOk;
}

ResultCode ReadXf(xls_file* wb, const uint8_t* d, uint32_t len) {
    // The last field read is the 16-bit fill word at offset 18, so 20 bytes are needed.
    if (len < 20)
        return kErrXlsDamaged;
    biff_xf xf{};
    xf.font = xls_le16(d);
    xf.format = xls_le16(d + 2);
    xf.type_prot = xls_le16(d + 4);
    xf.align = d[6];
    xf.rotation = d[7];
    xf.indent = d[8];
    xf.used = d[9];
    xf.border1 = xls_le32(d + 10);
    xf.border2 = xls_le32(d + 14);
    xf.fill = xls_le16(d + 18);
    return xls_wb_add_xf(wb, &xf, nullptr);
}

ResultCode ReadFormat(xls_file* wb, const uint8_t* d, uint32_t len) {
    if (len < 2)
        return kErrXlsDamaged;
    uint16_t* text = nullptr;
    OSTX_TRY(RecordString(wb, d, len, 2, false, &text, nullptr));
    ResultCode rc = xls_wb_add_number_format(wb, xls_le16(d), text);
    // The text stays owned here and is freed whether or not the format was added.
    std::free(text);
    return rc;
}

ResultCode ReadStyle(xls_file* wb, xls_book_t* book, const uint8_t* d, uint32_t len) {
    if (len < 4)
        return kErrXlsDamaged;
    // The top bit tells a built-in style from a named one, and the low 15 bits are the XF. The
    // word 0x8010 is a built-in style on XF 16, with its id and level in the next two bytes;
    // 0x0010 is a style on the same XF with its name in the record.
    uint16_t word = xls_le16(d);
    xls_style_entry style{};
    style.xf = uint16_t(word & 0x7FFF);
    if (word & 0x8000) {
        style.flags = XLS_STYLE_BUILT_IN;
        style.id = d[2];
        style.level = d[3];
    } else {
        OSTX_TRY(RecordString(wb, d, len, 2, false, &style.name, nullptr));
    }
    ResultCode rc =
        xls_array_push(&book->style_info, reinterpret_cast<void**>(&book->styles), &style);
    // A built-in style has a null name, which free accepts.
    if (rc != kResultOk)
        std::free(style.name);
    return rc;
}

ResultCode ReadPalette(xls_book_t* book, const uint8_t* d, uint32_t len) {
    if (len < 2)
        return kErrXlsDamaged;
    uint32_t count = xls_le16(d);
    // Dividing the bytes at hand, instead of multiplying the count, keeps the test free of
    // overflow. 56 colours need 2 + 56 * 4 = 226 bytes.
    if (count > (len - 2) / 4)
        return kErrXlsDamaged;
    // An empty palette still gets one byte, so a null result can only mean that memory ran out.
    auto* colors = static_cast<uint8_t(*)[4]>(std::malloc(count ? count * 4 : 1));
    if (!colors)
        return kErrNoMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* c = d + 2 + 4 * i;
        // Each colour is stored as alpha, red, green, blue. The record holds red, green, blue and
        // a fourth byte, which is dropped in favour of full alpha.
        colors[i][0] = 0xFF;
        colors[i][1] = c[0];
        colors[i][2] = c[1];
        colors[i][3] = c[2];
    }
    // The old palette goes only after the new one is complete, so a failure above leaves it in
    // place. When a stream has several PALETTE records, the last one counts.
    std::free(book->palette);
    book->palette = colors;
    book->palette_count = count;
    book->has_palette = 1;
    return kResultOk;
}

// Adds a sheet without a name and runs it through xls_sheet_book. The state pointer is not needed
// here, only the success of the call.
ResultCode NewSheet(xls_file* wb, xls_sheet_t** out) {
    OSTX_TRY(xls_wb_add_sheet(wb, nullptr, out));
    xls_sheet_book_t* sb;
    return xls_sheet_book(*out, &sb);
}

ResultCode ReadBoundSheet(xls_file* wb, xls_book_t* book, uint32_t pos, const uint8_t* d,
                          uint32_t len) {
    // Six fixed bytes, then at least the count and option bytes of the name.
    if (len < 8)
        return kErrXlsDamaged;
    uint16_t* name = nullptr;
    uint32_t nameBytes = 0;
    OSTX_TRY(RecordString(wb, d, len, 6, true, &name, &nameBytes));
    xls_sheet_t* sheet = nullptr;
    ResultCode rc = kResultOk;
    // boundsheets is the index of the next sheet to be named. If a SUPBOOK has already made three
    // sheets, the first three BOUNDSHEETs fill sheets 0 to 2 and a fourth adds a new one.
    if (book->boundsheets < wb->sheet_info.count)
        sheet = wb->sheets[book->boundsheets];
    else
        rc = NewSheet(wb, &sheet);
    xls_sheet_book_t* sb = nullptr;
    if (rc == kResultOk)
        rc = xls_sheet_book(sheet, &sb);
    if (rc == kResultOk) {
        // Sheet names are kept through the workbook's callbacks.
        size_t bytes = (ucs2_len(name) + 1) * sizeof(uint16_t);
        // RecordString decodes to the C heap, but sheet names are released through the pool's
        // callbacks, so the text must move to memory from the same callbacks. The old name is
        // freed only once the new one is in hand.
        auto* copy = static_cast<uint16_t*>(wb->pool.mem.alloc(wb->pool.mem.mem_ident, bytes));
        if (!copy)
            rc = kErrNoMemory;
        else {
            std::memcpy(copy, name, bytes);
            if (sheet->name)
                wb->pool.mem.free(wb->pool.mem.mem_ident, sheet->name);
            sheet->name = copy;
        }
    }
    // The decoded name is freed before the result is tested, so every path above releases it.
    std::free(name);
    OSTX_TRY(rc);
    sb->boundsheet_pos = pos;
    // The stream position of the sheet's own BOF, as the record gives it; it is stored without
    // being checked here.
    sb->bof_pos = xls_le32(d);
    sb->has_substream = 1;
    sheet->visibility = d[4];
    sheet->type = d[5];
    sb->name_length = nameBytes;
    sb->name_pos = pos + 4 + 6;
    // Raised last, so a sheet whose record failed is not counted and neither EXTERNSHEET nor NAME
    // can resolve to it.
    ++book->boundsheets;
    return kResultOk;
}

ResultCode ReadSupBook(xls_file* wb, xls_book_t* book, const uint8_t* d, uint32_t len) {
    // Each SUPBOOK takes a number in stream order, whatever its kind, because EXTERNSHEET entries
    // refer to it by that number. The third one is number 2.
    uint16_t seen = wb->supbook_count;
    ++wb->supbook_count;
    // Only the 4-byte form with the marker 0x0401 stands for this workbook itself. Other kinds are
    // counted and otherwise passed over.
    if (len != 4 || xls_le16(d + 2) != 0x0401)
        return kResultOk;
    wb->own_supbook = seen;
    wb->has_own_supbook = 1;
    // The self-reference carries the number of sheets in its first word.
    uint32_t wanted = xls_le16(d);
    // Sheets named here before their BOUNDSHEETs are taken by them in order; any left over are
    // dropped after the globals.
    while (wb->sheet_info.count < wanted) {
        xls_sheet_t* sheet;
        OSTX_TRY(NewSheet(wb, &sheet));
    }
    (void)book;
    return kResultOk;
}

ResultCode ReadExternSheet(xls_file* wb, xls_book_t* book, const uint8_t* d, uint32_t len) {
    if (len < 2)
        return kErrXlsDamaged;
    uint32_t count = xls_le16(d);
    // Each entry takes 6 bytes. A record of 20 bytes holds (20 - 2) / 6 = 3 entries, so a stated
    // count of 5 is cut to 3 rather than treated as damage.
    uint32_t held = (len - 2) / 6;
    if (count > held)
        count = held;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = d + 2 + 6 * i;
        xls_externsheet_entry entry{};
        entry.supbook = xls_le16(e);
        uint16_t first = xls_le16(e + 2), last = xls_le16(e + 4);
        // Sheet numbers are turned into sheet pointers only for this workbook's own SUPBOOK, which
        // must therefore have been read before.
        if (wb->has_own_supbook && entry.supbook == wb->own_supbook) {
            if (first == 0xFFFF) {
                entry.first = entry.last = XLS_SHEET_DELETED;
            } else if (first == 0xFFFE) {
                entry.first = entry.last = XLS_SHEET_WORKBOOK;
            } else if (first < book->boundsheets && last < book->boundsheets) {
                // Only sheets that have a BOUNDSHEET exist: the others are dropped later.
                entry.first = wb->sheets[first];
                entry.last = wb->sheets[last];
            } else {
                // A range with either end out of reach is marked deleted as a whole. It is still
                // appended, as formulas refer to these entries by position and a skipped one would
                // shift all that follow.
                entry.first = entry.last = XLS_SHEET_DELETED;
            }
        } else {
            // For another SUPBOOK the numbers count sheets that are not in this workbook, so they
            // are kept as they are.
            entry.extern_first = first;
            entry.extern_last = last;
        }
        OSTX_TRY(xls_externsheet_append(wb, &entry));
    }
    return kResultOk;
}

// Keeps a name that is not read in full as its record position and options alone. It still takes
// its place in the list, so the names after it keep the numbers formulas use for them.
ResultCode AddRawName(xls_file* wb, uint32_t pos, uint32_t options) {
    xls_name_entry entry{};
    entry.kind = XLS_NAME_RAW;
    entry.record_pos = pos;
    entry.options = options;
    return xls_wb_add_name(wb, &entry);
}

ResultCode ReadName(xls_file* wb, xls_book_t* book, uint32_t pos, const uint8_t* d, uint32_t len) {
    if (len < 14)
        return kErrXlsDamaged;
    uint16_t options = xls_le16(d);
    uint32_t nameLength = d[3];
    uint32_t formulaLength = xls_le16(d + 4);
    // One-based: 0 is a name of the whole workbook, 1 is the first sheet.
    uint32_t sheetNumber = xls_le16(d + 8);
    if (nameLength == 0 || formulaLength == 0)
        return AddRawName(wb, pos, options);
    // The name body: an option byte, then the characters (one or two bytes each).
    if (len < 15)
        return kErrXlsDamaged;
    uint32_t width = (d[14] & 0x01) ? 2 : 1;
    // Where the formula starts: 14 fixed bytes, the option byte, then the characters. Five
    // two-byte characters put it at 15 + 5 * 2 = 25.
    uint32_t tokensAt = 15 + nameLength * width;
    // The first test must come first: it keeps the unsigned subtraction in the second from
    // wrapping when the name alone runs past the record.
    if (tokensAt > len || len - tokensAt < formulaLength)
        return kErrXlsDamaged;
    xls_sheet_t* sheet = nullptr;
    if (sheetNumber != 0) {
        // A sheet without a BOUNDSHEET has no place a name could live on.
        if (sheetNumber > book->boundsheets)
            return AddRawName(wb, pos, options);
        sheet = wb->sheets[sheetNumber - 1];
    }
    uint16_t* text = nullptr;
    // This option bit marks a built-in name, whose single character is not text but an index into
    // kBuiltInNames. Code 6 becomes Print_Area.
    if (options & 0x0020) {
        if (nameLength != 1)
            return kErrXlsDamaged;
        uint32_t code = width == 2 ? xls_le16(d + 15) : d[15];
        // A code past the table leaves text null and the name goes on without text; freeText
        // allows for that.
        if (code < kXlsBuiltInNames) {
            const uint16_t* builtIn = GlobalsText(kBuiltInNames[code]);
            size_t bytes = (ucs2_len(builtIn) + 1) * sizeof(uint16_t);
            text = static_cast<uint16_t*>(wb->pool.mem.alloc(wb->pool.mem.mem_ident, bytes));
            if (!text)
                return kErrNoMemory;
            std::memcpy(text, builtIn, bytes);
        }
    } else {
        // One unit more than the name's length, for the closing zero. One-byte characters are
        // widened to 16 bits as they are copied.
        text = static_cast<uint16_t*>(
            wb->pool.mem.alloc(wb->pool.mem.mem_ident, (nameLength + 1) * sizeof(uint16_t)));
        if (!text)
            return kErrNoMemory;
        for (uint32_t i = 0; i < nameLength; ++i)
            text[i] = width == 2 ? xls_le16(d + 15 + 2 * i) : d[15 + i];
        text[nameLength] = 0;
    }
    // The source points into the record buffer and is used only for the call below. Whatever
    // follows the tokens is passed as extra data: with 40 bytes, tokens at 20 and a formula of 12,
    // that is 8 bytes.
    xls_ptg_source source{};
    source.tokens = d + tokensAt;
    source.token_length = formulaLength;
    source.extra_length = len - tokensAt - formulaLength;
    xls_packed_expr_t expr{};
    bool notComputable = false;
    ResultCode rc =
        expr_read_formula(wb, nullptr, &source, &book->formula_work, &expr, &notComputable);
    auto freeText = [&] {
        if (text)
            wb->pool.mem.free(wb->pool.mem.mem_ident, text);
    };
    // A formula that cannot be read or computed does not fail the load: the name is kept raw. In
    // the second case an expression was built, so it has to be freed as well as the text.
    if (rc == kErrXlsUnsupported || (rc == kResultOk && notComputable)) {
        if (rc == kResultOk)
            expr_free(&expr, 1);
        freeText();
        return AddRawName(wb, pos, options);
    }
    if (rc != kResultOk) {
        freeText();
        return rc;
    }
    xls_name_entry entry{};
    entry.kind = XLS_NAME_PARSED;
    entry.sheet = sheet;
    entry.options = options;
    entry.text = text;
    entry.expr = expr;
    rc = xls_wb_add_name(wb, &entry);
    // Once added, the text and the expression belong to the name list; only a failed add leaves
    // them to be released here.
    if (rc != kResultOk) {
        freeText();
        expr_free(&expr, 1);
    }
    return rc;
}

ResultCode ReadFilePass(xls_file* wb, xls_book_t* book, const uint8_t* record) {
    const uint8_t* d = record + 4;
    uint32_t len = xls_rec_length(record);
    // The type word and the RC4 header's versions come first; only the RC4 form of BIFF8
    // (versions 1.1, 54 bytes in all) is read.
    if (len < 2)
        return kErrXlsDamaged;
    // The length is tested in steps, so an encryption of another kind gets its own error code even
    // when its record is shorter than the RC4 form.
    if (xls_le16(d) != 1)
        return kErrXlsNotRc4;
    if (len < 6)
        return kErrXlsDamaged;
    if (xls_le16(d + 2) != 1 || xls_le16(d + 4) != 1)
        return kErrXlsNotRc4;
    if (len != 54)
        return kErrXlsDamaged;
    filepass_t filepass{};
    uint16_t encryptionType = 0, minor = 0;
    OSTX_TRY(gdw_xls_read_FILEPASS(record, &filepass, &encryptionType, &minor));
    if (encryptionType != 1 || minor != 1)
        return kErrXlsNotRc4;
    // Decryption happens in a layer that must already be part of the book's io stack. Without it
    // the data cannot be decoded and the read fails.
    const zuv_io* encIo = gdw_io_stack_io_enc(book->io);
    if (!encIo)
        return kErrFailed;
    auto* layer = static_cast<gdw_io_enc*>(encIo->ctx);
    const uint16_t* password = book->password;
    // The book's own password is tried first, then the pool's default, then the format's default.
    // Only the first one present is used; a later one is no second attempt after a failure.
    if (!password)
        password = wb->pool.default_password ? wb->pool.default_password
                                             : GlobalsText(kFormatDefaultPassword);
    // The password and the record's FILEPASS data go to the layer before decryption is switched
    // on. The walk keeps using the same io, so the records after this one are read through the
    // layer.
    OSTX_TRY(gdw_encio_set_passwd(layer, password, &filepass));
    OSTX_TRY(gdw_encio_do_decryption(&wb->pool, layer));
    book->encrypted = 1;
    return kResultOk;
}

// Expects the record in rec[0], with pos as its place in the stream. For WINDOW1 and WRITEPROT
// only the header is there, so those cases must not look at the data.
ResultCode GlobalsRecord(xls_file* wb, xls_book_t* book, uint32_t pos) {
    const uint8_t* record = book->rec[0];
    const uint8_t* d = record + 4;
    uint32_t len = xls_rec_length(record);
    switch (xls_rec_type(record)) {
    case kGlobRecExternSheet:
        return ReadExternSheet(wb, book, d, len);
    case kGlobRecName:
        return ReadName(wb, book, pos, d, len);
    case kGlobRecDateMode:
        if (len < 2)
            return kErrXlsDamaged;
        wb->dates_1904 = xls_le16(d) != 0;
        return kResultOk;
    case kGlobRecFilePass:
        return ReadFilePass(wb, book, record);
    case kGlobRecFont:
        return ReadFont(wb, book, pos, d, len);
    // Position 0 holds the BOF, so a window1_pos of 0 can stand for none found yet.
    case kGlobRecWindow1:
        // A workbook saved with several windows has a WINDOW1 each; the first is the one read
        // and written.
        if (!book->window1_pos)
            book->window1_pos = pos;
        return kResultOk;
    case kGlobRecBoundSheet:
        return ReadBoundSheet(wb, book, pos, d, len);
    // The presence of the record is enough; its data is not looked at.
    case kGlobRecWriteProt:
        wb->write_protected = 1;
        return kResultOk;
    case kGlobRecPalette:
        return ReadPalette(book, d, len);
    case kGlobRecXf:
        return ReadXf(wb, d, len);
    case kGlobRecSst:
        // Only the table's place and the second of its two counts are noted. The strings
        // themselves are looked up later, one by one, through xls_read_sst_string.
        if (len < 8)
            return kErrXlsDamaged;
        book->sst.position = pos;
        book->sst.count = xls_le32(d + 4);
        return kResultOk;
    case kGlobRecSupBook:
        return ReadSupBook(wb, book, d, len);
    case kGlobRecStyle:
        return ReadStyle(wb, book, d, len);
    case kGlobRecFormat:
        return ReadFormat(wb, d, len);
    default:
        return kResultOk;
    }
}

// Records whose data the globals reader looks at; the others are stepped over by their header.
bool GlobalsWantsData(uint16_t type) {
    // Goes together with the switch in GlobalsRecord: a type handled there but missing here is
    // stepped over unread, unless the walk names it separately as it does WINDOW1 and WRITEPROT.
    switch (type) {
    case kGlobRecExternSheet:
    case kGlobRecName:
    case kGlobRecDateMode:
    case kGlobRecFilePass:
    case kGlobRecFont:
    case kGlobRecBoundSheet:
    case kGlobRecPalette:
    case kGlobRecXf:
    case kGlobRecSst:
    case kGlobRecSupBook:
    case kGlobRecStyle:
    case kGlobRecFormat:
        return true;
    default:
        return false;
    }
}

} // namespace

ResultCode xls_read_globals(xls_file* wb) {
    xls_book_t* book = wb->book;
    if (!book || !book->io)
        return kErrMissingObject;
    // The same io serves the whole walk, also after a FILEPASS record has turned on decryption
    // inside it.
    const zuv_io* io = book->io;
    uint16_t type = 0, length = 0;
    // Some writers of BIFF8 keep the 8-byte BOF of BIFF5 (version, type, build, year) and leave
    // out the two history fields the reader does not use.
    if (xls_book_header(io, 0, &type, &length) != kResultOk || type != kGlobRecBof ||
        (length != 16 && length != 8))
        return kErrFailed;
    OSTX_TRY(gdw_read_record(io, 0, book->rec[0], kBiffReadWhole));
    const uint8_t* d = book->rec[0] + 4;
    // Only version and type come from the record. The other four fields get fixed values, so an
    // 8-byte BOF and a 16-byte one give the same result.
    book->bof = {xls_le16(d), xls_le16(d + 2), 10101, 1997, 0x80C1, 0x0206};
    // Another version is a plain failure, while a BIFF8 stream that does not start with the
    // globals counts as damaged.
    if (book->bof.version != 0x0600)
        return kErrFailed;
    if (book->bof.type != kBiffBofGlobals)
        return kErrXlsDamaged;
    // Each step passes at least a header, so the walk ends within the stream.
    uint32_t pos = 4u + length;
    for (;;) {
        // A stream that ends without an EOF record fails here, as no further header can be read.
        OSTX_TRY(xls_book_header(io, pos, &type, &length));
        if (type == kGlobRecEof)
            break;
        if (GlobalsWantsData(type)) {
            OSTX_TRY(gdw_read_record(io, pos, book->rec[0], kBiffReadWhole));
            OSTX_TRY(GlobalsRecord(wb, book, pos));
        } else if (type == kGlobRecWindow1 || type == kGlobRecWriteProt) {
            // Builds an empty record of this type in the buffer, so that GlobalsRecord can tell
            // the type without the data being read.
            xls_rec_set_header(book->rec[0], type, 0);
            OSTX_TRY(GlobalsRecord(wb, book, pos));
        }
        // Uses the length from the stream's own header, not the one in rec[0], which is 0 for the
        // two records above. A BOF of 16 bytes puts the first record at 20, and one of 10 bytes
        // there puts the next at 34.
        pos += 4u + length;
    }
    // Waits for the end of the walk because a formula may refer to a name whose record comes
    // later. Raw names have no expression to update.
    for (uint32_t i = 0; i < wb->name_info.count; ++i)
        if (wb->names[i].kind == XLS_NAME_PARSED)
            packed_expr_update_named_expr_pointers(wb, &wb->names[i].expr);
    return kResultOk;
}

// Call it after xls_read_globals, when boundsheets is final. ReadExternSheet and ReadName take
// only sheets below that count, so their entries do not point to a sheet dropped here.
void xls_drop_sheets_without_boundsheet(xls_file* wb) {
    xls_book_t* book = wb->book;
    if (!book)
        return;
    // Works from the end, so the sheets that stay keep their index. With five sheets and three
    // BOUNDSHEETs, sheets 4 and 3 go.
    while (wb->sheet_info.count > book->boundsheets) {
        xls_sheet_t* sheet = wb->sheets[wb->sheet_info.count - 1];
        // The sheet leaves the list before it is taken apart. Its book state is freed first, while
        // the sheet is still whole, and its own memory last.
        --wb->sheet_info.count;
        xls_sheet_book_free(sheet);
        xls_sheet_destroy(wb, sheet);
        std::free(sheet);
    }
}

// Relies on the table position and count that the globals walk stored in book->sst, so the globals
// have to be read first.
ResultCode xls_read_sst_string(xls_file* wb, uint32_t index, biff_string* out, uint32_t flags) {
    xls_book_t* book = wb ? wb->book : nullptr;
    if (!book || !book->io)
        return kErrMissingObject;
    return xls_sst_lookup(&wb->pool, book->io, &book->sst, index, out, flags);
}

// Finds the code by comparing with each table entry: Print_Titles gives 7. Without a match the
// result is kErrFailed and *code is not written, so callers must test the result.
ResultCode get_built_in_name_string(const uint16_t* text, uint8_t* code) {
    if (!text || !code)
        return kErrFailed;
    for (uint32_t i = 0; i < kXlsBuiltInNames; ++i) {
        if (ucs2_cmp(text, GlobalsText(kBuiltInNames[i])) == 0) {
            *code = uint8_t(i);
            return kResultOk;
        }
    }
    return kErrFailed;
}

// The reverse look-up. The text is a literal of the table, so the caller must not free it; a code
// past the table gives null.
const char16_t* xls_built_in_name_text(uint32_t code) {
    return code < kXlsBuiltInNames ? kBuiltInNames[code] : nullptr;
}
