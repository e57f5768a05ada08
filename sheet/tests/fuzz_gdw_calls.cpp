// A sequence of interface calls decoded from the fuzz bytes (selections, typing, clipboards,
// inserts, deletes, hiding, resizing, panes, find, undo and redo, format snapshots, number
// formats and samples, sorting, the edit queries, rendering and hit tests) run on a workbook
// made in memory in a private scratch folder: every call gives a result code, never a crash, hang
// or runaway allocation, and the document closes cleanly afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sheet/engine/cmd.h"
#include "sheet/engine/gdw-file.h"
#include "sheet/engine/gdw.h"

namespace {

// Turns the input into bounded numbers. Reading past the end gives zeros instead of failing, so a
// step that starts on the last byte still decodes completely: small() then returns 0 and wide()
// returns -32768.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // Gives 0 to range - 1, but from a single byte, so never more than 255: small(260) yields 0 to
    // 255. range must be above zero.
    int32_t small(int32_t range) { return int32_t(byte()) % range; }
    // Uses two bytes and shifts the result to -32768 to 32767, so sizes and positions come out
    // negative about as often as not.
    int32_t wide() {
        const int32_t v = int32_t(byte()) | int32_t(byte()) << 8;
        return v - 32768;
    }
};

// The folder is made on the first call and shared by every input the process runs, so files
// written there outlast a single run. mkdtemp replaces the X's in place, which is why name is a
// writable array and not a pointer to a literal. If it fails, /tmp itself is used.
const std::u16string& Folder() {
    static const std::u16string folder = [] {
        char name[] = "/tmp/fuzz-gdw-XXXXXX";
        const char* made = ::mkdtemp(name);
        const std::string path = made ? made : "/tmp";
        return std::u16string(path.begin(), path.end());
    }();
    return folder;
}

// Only a view of the string, with no copy: the pointer is good while s lives. A literal passed in
// makes a temporary that lasts just until the end of the calling statement.
const uint16_t* W(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}

// Texts typed: numbers, words, formulas good and bad.
const char16_t* const kTexts[] = {u"1",       u"-2.5",      u"word",    u"=A1+B1", u"=SUM(A1:C3)",
                                  u"=1/0",    u"=SUM(A1",   u"'quoted", u"",       u"=A1*1000",
                                  u"12/3/04", u"=IF(A1,1)", u"TRUE",    u"3e300",  u"=Sheet2!A1"};

// Number formats: the pickers' own, a file's odd ones, and broken ones.
const char16_t* const kFormats[] = {u"General",
                                    u"0.00",
                                    u"#,##0;[Red]-#,##0",
                                    u"0%",
                                    u"0.00E+00",
                                    u"@",
                                    u"M/D/YY;@",
                                    u"[$-F800]dddd\\,\\ mmmm",
                                    u"[$$-409]0.00",
                                    u"\"a",
                                    u"[Red",
                                    u";;;",
                                    u"",
                                    u"0.0000000000000000000000000000000"};

/// A format snapshot of the selection, changed by the bytes, applied.
void FormatSelection(gdw_file* h, Reader& r) {
    gdw_cell_format* f = nullptr;
    if (gdw_get_cell_format(h, &f) == kResultOk) {
        // Counts down to 0 inclusive, so small(4) gives one to four rounds.
        for (int i = r.small(4); i >= 0; --i) {
            // The same attribute number goes to the boolean, integer, colour and string setters in
            // turn, whatever type it really has, so mismatched types are tried as well as matching
            // ones.
            const uint32_t attribute = uint32_t(r.small(12));
            // A negative number wraps to a large unsigned one: -32768 becomes 4294934528, which
            // the integer setter below receives as 128 after the % 600.
            const uint32_t value = uint32_t(r.wide());
            (void)gdw_cell_format_set_boolean_value(f, attribute, uint8_t(value));
            (void)gdw_cell_format_set_uint_value(f, attribute, value % 600);
            (void)gdw_cell_format_set_rgb_value(f, attribute, value * 2654435761u);
            const std::u16string text = kFormats[r.small(int32_t(std::size(kFormats)))];
            (void)gdw_cell_format_set_string_value(f, attribute, W(text), uint16_t(text.size()));
            uint8_t out[3];
            uint16_t buffer[8];
            // Between 0 and 7, so always under the 8 units of buffer; small lengths exercise a
            // text that does not fit.
            uint16_t length = uint16_t(r.small(8));
            (void)gdw_cell_format_get_boolean_value(f, attribute, out);
            (void)gdw_cell_format_get_rgb_value(f, attribute, out);
            (void)gdw_cell_format_get_string_value(f, attribute, buffer, &length);
        }
        (void)gdw_set_cell_format(h, f);
    }
    (void)gdw_release_cell_format(&f);
}

/// A number-format object changed by the bytes, rendering a sample and the active cell.
void NumberFormat(gdw_file* h, Reader& r) {
    // Stays null unless one of the two creation calls below fills it, and the test after them
    // relies on that rather than on their result codes.
    gdw_number_format* n = nullptr;
    const std::u16string text = kFormats[r.small(int32_t(std::size(kFormats)))];
    if (r.small(2) == 0)
        (void)gdw_number_format_init(h, W(text), &n);
    else
        (void)gdw_file_number_format_create_from_default(h, uint32_t(r.small(10)),
                                                         uint32_t(r.small(10)), &n);
    if (!n)
        return;
    for (int i = r.small(4); i >= 0; --i) {
        // Read before the byte that picks the setter. Each case narrows it in its own way:
        // categories to 0 to 9, decimal places to 0 to 39, while the flag setters get the whole 0
        // to 79, not just 0 and 1.
        const uint32_t v = uint32_t(r.small(80));
        switch (r.small(6)) {
        case 0:
            (void)gdw_number_format_set_category(n, v % 10);
            break;
        case 1:
            (void)gdw_number_format_set_decimal_places(n, v % 40);
            break;
        case 2:
            (void)gdw_number_format_set_currency(n, v);
            break;
        case 3:
            (void)gdw_number_format_set_red_negative(n, uint8_t(v));
            break;
        case 4:
            (void)gdw_number_format_set_parenthesis_negative(n, uint8_t(v));
            break;
        default:
            (void)gdw_number_format_set_thousand_separator(n, uint8_t(v));
            break;
        }
    }
    const std::u16string sample = kTexts[r.small(int32_t(std::size(kTexts)))];
    uint16_t buffer[40];
    // The length goes in as the room offered, 0 to 39 of the 40 units, and is passed by address,
    // so it is set afresh before each later call that uses the buffer.
    uint16_t length = uint16_t(r.small(40));
    uint8_t colour[3];
    (void)gdw_file_generate_number_format_sample(h, n, W(sample), uint32_t(sample.size()), buffer,
                                                 &length, colour);
    length = uint16_t(r.small(40));
    (void)gdw_file_generate_active_cell_number_format_preview(h, n, buffer, &length, colour);
    // Receives the currency number, despite its name.
    uint32_t row = 0;
    (void)gdw_number_format_get_currency(n, &row);
    length = uint16_t(r.small(40));
    (void)gdw_file_get_currency_description(h, uint32_t(r.small(80)), buffer, &length);
    (void)gdw_number_format_release(&n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0; // long sequences say nothing new and slow the run
    gdw_file* h = nullptr;
    if (gdw_get_file_instance(nullptr, W(Folder()), &h) != kResultOk) {
        // The release runs even though getting the instance failed, and takes the address of h.
        // The failed open below releases too, but skips gdw_close_file, which is called only for a
        // document that opened.
        gdw_release_file_instance(&h);
        return 0;
    }
    gdw_file_signature signature{};
    if (gdw_open_document(h, W(u"/fuzz/book.xlsx"), 1, nullptr, 0, gdw_read_new_workbook, nullptr,
                          &signature) != kResultOk) {
        gdw_release_file_instance(&h);
        return 0;
    }
    // The path ends in "/clip0". Copy and cut both write to this one file, so later steps, and
    // later inputs in the same process, reuse it.
    const std::u16string clipPath = Folder() + u"/clip" + std::u16string(1, u'0' + 0);
    Reader r{data, size};
    // Stops at 200 operations or when the bytes run out, whichever comes first; the second limit
    // is tested only between steps.
    for (int step = 0; step < 200 && r.more(); ++step) {
        // The first number runs from -2 to 253. Masking the second keeps 0 to 32767 as they are
        // and turns negatives into 98304 to 131071 (-1 becomes 131071), so rows are never negative
        // but may be very large. Both references are decoded for every step, even when the
        // operation uses neither.
        const gdw_cell_reference a{r.small(260) - 2, r.wide() & 0x1FFFF};
        const gdw_cell_reference b{r.small(260) - 2, r.wide() & 0x1FFFF};
        // Picks one of 28 operations, with 27 falling to the default. Adding a case means raising
        // this number, which also changes what existing inputs decode to.
        switch (r.small(28)) {
        case 0:
            (void)gdw_select_area(h, &a, &b);
            break;
        case 1:
            (void)gdw_select_cell(h, &a);
            break;
        case 2: {
            const std::u16string text = kTexts[r.small(int32_t(std::size(kTexts)))];
            // Two integers for the call to fill; nothing reads them afterwards.
            int32_t span[2];
            (void)gdw_set_cell_contents(h, W(text), int32_t(text.size()), span);
            break;
        }
        case 3: {
            // Offers two clipboards at once: kind 0 without a path and kind 1 with the scratch
            // file's.
            const gdw_clipboard clips[2] = {{0, nullptr}, {1, W(clipPath)}};
            (void)gdw_copy(h, 2, clips);
            break;
        }
        case 4: {
            const gdw_clipboard clips[2] = {{0, nullptr}, {1, W(clipPath)}};
            (void)gdw_cut(h, 1 + uint32_t(r.small(2)), clips);
            break;
        }
        case 5: {
            // Kinds 0 to 2, while copy and cut offer only 0 and 1; the path is null even for kind
            // 1.
            const gdw_clipboard clip{r.small(3), nullptr};
            (void)gdw_paste(h, &clip);
            break;
        }
        case 6:
            (void)gdw_insert_rows(h, a.row, r.small(5));
            break;
        case 7:
            (void)gdw_delete_cols(h, a.column, r.small(5));
            break;
        // Sheet numbers run from -1 to 4, so they include a negative one and ones past the last
        // sheet of a small workbook. The other sheet operations use the same range.
        case 8:
            (void)gdw_insert_sheet(h, r.small(6) - 1);
            break;
        case 9:
            (void)gdw_delete_sheet(h, r.small(6) - 1);
            break;
        // The two rows come in any order, so reversed ranges are passed as well.
        case 10:
            (void)gdw_hide_rows(h, a.row, b.row);
            break;
        case 11:
            (void)gdw_unhide_columns(h, a.column, b.column);
            break;
        case 12:
            (void)gdw_resize_row(h, a.row, r.wide());
            break;
        case 13:
            (void)gdw_resize_column(h, a.column, r.wide());
            break;
        case 14:
            (void)gdw_undo(h);
            break;
        case 15:
            (void)gdw_redo(h);
            break;
        case 16:
            (void)gdw_clear_cells(h);
            break;
        case 17:
            (void)gdw_set_active_sheet(h, r.small(6) - 1);
            break;
        case 18:
            (void)gdw_freeze_pane(h, a.column, a.row, b.column, b.row);
            break;
        case 19: {
            const std::u16string text = kTexts[r.small(int32_t(std::size(kTexts)))];
            (void)gdw_find_set_find_replace_parameters(h, W(text), W(u""), uint32_t(r.small(4)));
            (void)gdw_find_initialize_find_replace(h, r.small(6) - 1, a.row, a.column,
                                                   uint32_t(r.small(8)), uint32_t(r.small(50)));
            break;
        }
        case 20: {
            // The state starts at 0 for each step and carries over between the one to four
            // searches inside it. Nothing requires step 19 to have set the search text before.
            uint32_t state = 0;
            gdw_find_match match{};
            for (int i = r.small(4); i >= 0; --i)
                (void)gdw_find_find_next(h, &state, &match);
            break;
        }
        case 21:
            FormatSelection(h, r);
            break;
        case 22:
            NumberFormat(h, r);
            break;
        case 23:
            (void)gdw_sort_selection(h, int16_t(a.column), uint8_t(r.small(3)), int16_t(b.column),
                                     uint8_t(r.small(3)), int16_t(r.small(260) - 2),
                                     uint8_t(r.small(3)), uint8_t(r.small(3)));
            break;
        case 24: {
            uint8_t possible = 0;
            (void)gdw_file_is_edit_type_possible(h, uint32_t(r.small(11)), &possible);
            bool locked = false;
            (void)gdw_locked_by_unsupported_feature(h, &locked);
            uint32_t count = 0;
            const gdw_cell_info* list = nullptr;
            (void)gdw_list_of_unsupported_formulas(h, &count, &list);
            break;
        }
        case 25:
            (void)gdw_select_column(h, a.column, b.column);
            break;
        case 26: {
            // From -1 to 4, and shared by the calls of this case, so rendering, the hit test and
            // the bounds queries concern the same screen.
            const int32_t screen = r.small(6) - 1;
            (void)gdw_render_sheet(h, screen, r.wide(), r.wide());
            gdw_cell_reference at{};
            (void)gdw_get_cell_reference_at_location(h, screen, r.wide(), r.wide(), &at);
            int32_t x = 0, y = 0, w = 0, ht = 0;
            (void)gdw_cell_bounds(h, screen, r.wide(), r.wide(), &x, &y, &w, &ht);
            (void)gdw_get_cell_bounds_from_reference(h, screen, &a, &x, &y, &w, &ht);
            break;
        }
        default: {
            uint16_t buffer[40];
            uint16_t length = uint16_t(r.small(40));
            (void)gdw_get_cell_contents(h, buffer, &length);
            (void)gdw_set_dpi(h, r.wide());
            break;
        }
        }
    }
    // The document is closed first, then the instance that held it is released.
    gdw_close_file(h);
    gdw_release_file_instance(&h);
    return 0;
}
