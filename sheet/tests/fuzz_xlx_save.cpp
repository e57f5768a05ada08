// Saving what was opened: the input is a whole package (first byte even) or one part of a small
// valid package (first byte odd; the second byte chooses the part, the rest is its XML). A
// package that opens gets a cell typed and a row inserted, is saved into memory and reopened
// from the saved bytes. Every failure is a result code; nothing leaks.
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/sheet-apply.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/wb-cells.h"
#include "sheet/formats/xlx-file.h"
#include "xlx-memory-io.h"
#include "xlx-stored-zip.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves both as the namespace bound to the r: prefix and as the stem of the relationship types,
// where a suffix such as "/worksheet" is appended.
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Only the opening tag: whoever uses it must append the Relationship elements and the closing tag.
const char kRels[] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">";

// A package with more for a save to carry than a plain sheet: a calculation chain naming B1, a
// merged range C3:D4, a name local to the sheet, and a comment on A1 with its VML shape. The shape
// gives row 0 and column 0, which is the same cell A1, and the worksheet reaches the drawing
// through rId2. Keep such pairs in step when editing the text, or the unmodified package no longer
// agrees with itself.
std::map<std::string, std::string> Base() {
    const std::string ct = "application/vnd.openxmlformats-officedocument.";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"vml\" ContentType=\"" +
             ct +
             "vmlDrawing\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
             ct +
             "spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" "
             "ContentType=\"" +
             ct +
             "spreadsheetml.styles+xml\"/><Override "
             "PartName=\"/xl/sharedStrings.xml\" ContentType=\"" +
             ct +
             "spreadsheetml.sharedStrings+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"" +
             ct +
             "spreadsheetml.worksheet+xml\"/><Override "
             "PartName=\"/xl/comments1.xml\" ContentType=\"" +
             ct +
             "spreadsheetml.comments+xml\"/><Override PartName=\"/xl/calcChain.xml\" "
             "ContentType=\"" +
             ct + "spreadsheetml.calcChain+xml\"/></Types>"},
        {"_rels/.rels", std::string(kRels) + "<Relationship Id=\"rId1\" Type=\"" + kRelNs +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         std::string("<workbook xmlns:r=\"") + kRelNs +
             "\"><bookViews><workbookView/></bookViews><sheets><sheet name=\"S\" sheetId=\"1\" "
             "r:id=\"rId1\"/></sheets><definedNames><definedName name=\"N\" localSheetId=\"0\">"
             "S!$A$1</definedName></definedNames></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         std::string(kRels) + "<Relationship Id=\"rId1\" Type=\"" + kRelNs +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             kRelNs + "/calcChain\" Target=\"calcChain.xml\"/></Relationships>"},
        {"xl/styles.xml", "<styleSheet><fonts><font><b/><sz val=\"11\"/></font></fonts>"
                          "<cellXfs><xf fontId=\"0\"/></cellXfs></styleSheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"},
        {"xl/calcChain.xml", "<calcChain><c r=\"B1\" i=\"1\"/></calcChain>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
         "</sheetViews><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\">"
         "<f>N*2</f></c></row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"C3:D4\"/>"
         "</mergeCells><legacyDrawing r:id=\"rId2\" xmlns:r=\"" +
             std::string(kRelNs) + "\"/></worksheet>"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         std::string(kRels) + "<Relationship Id=\"rId1\" Type=\"" + kRelNs +
             "/comments\" Target=\"../comments1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelNs +
             "/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/></Relationships>"},
        {"xl/comments1.xml", "<comments><authors><author>x</author></authors><commentList>"
                             "<comment ref=\"A1\" authorId=\"0\"><text><t>c</t></text>"
                             "</comment></commentList></comments>"},
        {"xl/drawings/vmlDrawing1.vml",
         "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:shape id=\"_x0000_s1025\">"
         "<x:ClientData ObjectType=\"Note\"><x:Row>0</x:Row><x:Column>0</x:Column>"
         "</x:ClientData></v:shape></xml>"},
    };
}

// Keys of Base, spelled exactly as there so that an assignment replaces a part. Stored inputs
// depend on the order, since the second byte modulo nine picks the index. The calculation chain
// and _rels/.rels cannot be chosen and keep their valid text.
const char* const kTargets[] = {"xl/workbook.xml",
                                "xl/styles.xml",
                                "xl/sharedStrings.xml",
                                "xl/worksheets/sheet1.xml",
                                "xl/comments1.xml",
                                "xl/drawings/vmlDrawing1.vml",
                                "xl/worksheets/_rels/sheet1.xml.rels",
                                "xl/_rels/workbook.xml.rels",
                                "[Content_Types].xml"};

// Bytes in memory, read and written.
struct Store {
    // The vector's size is the length of the stored file, so each callback that grows or cuts the
    // vector also changes what get_size reports.
    std::vector<uint8_t> bytes;
    zuv_io io{};
    // The callbacks are lambdas without captures, as plain function pointers require, so they find
    // their object only through ctx.
    Store() {
        io.read = [](void* ctx, void* buffer, uint32_t length, uint32_t offset,
                     ResultCode* error) -> uint32_t {
            const auto& v = static_cast<Store*>(ctx)->bytes;
            // The offset is compared first because the unsigned subtraction would wrap for an
            // offset past the end. With 10 bytes stored, a read of 8 at offset 6 yields 4, and one
            // at offset 12 yields 0.
            const uint32_t n =
                offset >= v.size() ? 0 : uint32_t(std::min<size_t>(length, v.size() - offset));
            // With nothing to copy, the offset may lie beyond the vector, where even forming the
            // source pointer would be invalid.
            if (n)
                std::memcpy(buffer, v.data() + offset, n);
            // A short read delivers what there is and also sets the error, so the caller has to
            // look at both. On a full read the error is left untouched.
            if (n < length)
                *error = kErrFileEnd;
            return n;
        };
        io.write = [](void* ctx, const void* data, uint32_t length, uint32_t offset,
                      ResultCode* error) -> uint32_t {
            auto& v = static_cast<Store*>(ctx)->bytes;
            // A bound far above anything a fuzz input saves to.
            if (size_t(offset) + length > (64u << 20)) {
                *error = kErrFileDiskFull;
                // A refused write returns before the vector is touched, so the earlier contents
                // survive.
                return 0;
            }
            // A write past the end grows the file, and resize fills the gap with zeros: 4 bytes
            // written at offset 10 of an empty store make 14 bytes, the first ten zero. A write
            // inside the file never shortens it.
            if (v.size() < size_t(offset) + length)
                v.resize(size_t(offset) + length);
            std::memcpy(v.data() + offset, data, length);
            return length;
        };
        io.get_size = [](void* ctx) { return uint32_t(static_cast<Store*>(ctx)->bytes.size()); };
        io.change_size = [](void* ctx, uint32_t size) -> ResultCode {
            static_cast<Store*>(ctx)->bytes.resize(size);
            return kResultOk;
        };
        io.ctx = this;
    }
    // The io holds a pointer to its own object, so a copy would go on reading and writing the
    // original's bytes. Deleting the copy constructor also leaves the type without a move.
    Store(const Store&) = delete;
};

// Edits the workbook in place and leaves closing it to the caller on each path. The results of
// both edits are ignored on purpose, because a refused edit still leaves a workbook worth saving.
void EditAndSave(xls_file* wb) {
    xls_sheet_t* sheet = gdw_sheet_handle(wb, 0);
    if (!sheet)
        return;
    xls_write_cell_info info{};
    info.flags = XLS_WRITE_VALUE;
    // Characters that are hard to store in XML: & and < need escaping, 0x01 is not allowed in XML
    // 1.0 at all, and the literal text _x0041_ looks like the spreadsheet format's own escape for
    // the letter A, so a writer that left it as it is would have it read back as A.
    static const uint16_t kText[] = {'t', '&', '<', 0x01, '_', 'x', '0', '0', '4', '1', '_', 0};
    xls_value_string(&info.value, ucs2_dup(kText));
    (void)gdw_write_cell(sheet, 2, 1, &info, nullptr);
    // Reached whether or not the cell was written, so the duplicated text does not leak when the
    // write is refused.
    xls_free_value(&info.value);
    (void)gdw_sheet_insertrows(sheet, 0, 1, nullptr);
    Store saved;
    if (gdw_save_as(wb, &saved.io) != kResultOk)
        return;
    // What was saved opens again (or is refused with a code).
    xlxtest::MemoryDocument doc(saved.bytes);
    // The second open gets its own memory and io, because the first workbook is still open at this
    // point.
    xls_pool pool{};
    if (gdw_os_get_mem(&pool.mem) != kResultOk)
        return;
    pool.io = doc.io;
    xls_file* again = nullptr;
    // Only the opening is tried; the reopened cells are not compared with what was typed.
    if (gdw_xlx_open(&pool, nullptr, &again) == kResultOk)
        gdw_xlx_close(&again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes are the least that the odd form needs for its selectors. For the even form this
    // guarantees at least one byte of archive.
    if (size < 2)
        return 0;
    std::vector<uint8_t> package;
    // The lowest bit of the first byte picks the form. An input starting 1, 12 is odd and selects
    // 12 % 9 = 3, the worksheet, with its XML starting at the third byte; if nothing follows, the
    // part is empty.
    if (data[0] % 2 == 0) {
        package.assign(data + 1, data + size);
    } else {
        std::map<std::string, std::string> parts = Base();
        parts[kTargets[data[1] % std::size(kTargets)]] =
            std::string(reinterpret_cast<const char*>(data + 2), size - 2);
        package = xlxtest::StoredZip(parts);
    }
    xlxtest::MemoryDocument doc(std::move(package));
    xls_pool pool{};
    if (gdw_os_get_mem(&pool.mem) != kResultOk)
        return 0;
    pool.io = doc.io;
    xls_file* wb = nullptr;
    if (gdw_xlx_open(&pool, nullptr, &wb) == kResultOk) {
        // Runs while the document behind the workbook is still alive. The close comes after it
        // because EditAndSave can return early at several points.
        EditAndSave(wb);
        gdw_xlx_close(&wb);
    }
    return 0;
}
