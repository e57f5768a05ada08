// The handle, its scratch folder and the open of a workbook file for the ostx sheet verbs, and
// the small texts they print.
#include "sheet-book.h"

#include <sys/resource.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/result-names.h"
#include "core/scratch.h"
#include "core/vstring.h"
#include "sheet/core/base/open-steps.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/workbook/wb-cache.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/engine/gdw.h"

// Closes the workbook before the handle itself is released. Both calls run in the destructor's
// body, so `own`, being a member, is still intact while they run.
SheetBook::~SheetBook() {
    gdw_close_file(handle);
    gdw_release_file_instance(&handle);
}

// Settles the scratch folder first, then creates the engine handle on it. Open and Unsuspend use
// that handle, so this has to succeed before either of them.
int SheetBook::Create(const std::string& scratch) {
    if (scratch.empty()) {
        if (const ResultCode rc = own.Create("sheet"))
            return FailCode("scratch folder", rc);
        folder = own.path;
    } else {
        // The engine takes the folder by its full path; the caller's folder stays afterwards.
        std::string absolute = scratch;
        if (absolute[0] != '/') {
            // With a null buffer getcwd allocates the string itself, hence the free below.
            char* here = ::getcwd(nullptr, 0);
            if (here == nullptr)
                return Fail(scratch, "cannot make the path absolute");
            absolute = std::string(here) + "/" + scratch;
            std::free(here);
        }
        if (const ResultCode rc = ScratchCreateFolderAt(absolute.c_str(), &folder))
            return FailCode(scratch, rc, nullptr, "cannot use it as the scratch folder");
    }
    if (!SheetUtf16(folder, &folderUnits))
        return Fail(folder, "the scratch folder's name is not UTF-8");
    if (const ResultCode rc = gdw_get_file_instance(nullptr, folderUnits.data(), &handle))
        return FailCode("handle", rc);
    return 0;
}

int SheetBook::Open(const std::string& file, const std::string* password) {
    // A FIFO or device would block the reader: only regular files are documents.
    if (const int status = CheckInputFile(file))
        return status;
    path = file;
    std::vector<uint16_t> units, secret;
    if (!SheetUtf16(file, &units))
        return Fail(file, "the name is not UTF-8");
    if (password && !SheetUtf16(*password, &secret))
        return Fail(file, "the password is not UTF-8");
    const ResultCode rc =
        gdw_open_file(handle, units.data(), password ? secret.data() : nullptr, &signature);
    if (rc != kResultOk)
        return SheetFail(file, rc);
    // Opened with what fits: say what did not, once, whatever the verb.
    SheetNoteLeftOut(file, SheetLeftOutLines(handle));
    return 0;
}

namespace {

// Turns a zero-based column into letters, dividing by 26 with digits that run from 1 to 26, so one
// is taken off before each step. Column 256 gives c = 257: 256 % 26 = 22 is W, then c = 9 gives I,
// hence IW. The 64-bit counter keeps the + 1 from wrapping at the largest uint32_t.
std::string ColumnLetters(uint32_t col) {
    std::string letters;
    for (uint64_t c = uint64_t(col) + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters;
}

std::string Span(const char* what, const std::string& first, const std::string& last) {
    return first == last ? std::string(what) + " " + first
                         : std::string(what) + "s " + first + " to " + last;
}

std::string Cells(uint32_t count) {
    return " (" + std::to_string(count) + (count == 1 ? " cell)" : " cells)");
}

} // namespace

// An empty string means nothing was left out, and callers test for that. With col_cells 3,
// first_col 256 and last_col 257 the text holds "columns IW to IX (3 cells)"; a row part, if there
// is one too, follows after " and ".
std::string SheetLeftOutLine(const std::string& sheet, const gdw_left_out& out) {
    if (out.col_cells == 0 && out.row_cells == 0)
        return {};
    std::string line = "sheet \"" + sheet + "\": ";
    if (out.col_cells > 0)
        line += Span("column", ColumnLetters(out.first_col), ColumnLetters(out.last_col)) +
                Cells(out.col_cells);
    // Rows arrive zero-based and print one-based: first_row 65536 reads as row 65537.
    if (out.row_cells > 0)
        line += std::string(out.col_cells > 0 ? " and " : "") +
                Span("row", std::to_string(uint64_t(out.first_row) + 1),
                     std::to_string(uint64_t(out.last_row) + 1)) +
                Cells(out.row_cells);
    line += " lie past the 256 columns and 65,536 rows this program holds and were left "
            "out; the workbook is open read-only, and neither saving it nor saving it as a "
            "new file can keep them";
    return line;
}

// Collects one line per sheet that lost cells, in index order. A failed count gives an empty list,
// and a sheet whose query fails is passed over while the rest are still listed.
std::vector<std::string> SheetLeftOutLines(gdw_file* handle) {
    std::vector<std::string> lines;
    uint32_t count = 0;
    if (gdw_get_sheet_count(handle, &count) != kResultOk)
        return lines;
    for (uint32_t screen = 0; screen < count; ++screen) {
        gdw_left_out out{};
        if (gdw_file_left_out(handle, int32_t(screen), &out) != kResultOk)
            continue;
        if (std::string line = SheetLeftOutLine(SheetTitle(handle, int32_t(screen)), out);
            !line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> SheetLeftOutLines(xls_file* wb) {
    std::vector<std::string> lines;
    if (!gdw_cache_wb_get(wb))
        return lines;
    for (uint32_t i = 0; i < gdw_sheet_count(wb); ++i) {
        const xls_sheet_t* sheet = gdw_sheet_handle(wb, i);
        const gdw_left_out_t* left = gdw_sheet_left_out(sheet);
        if (!left)
            continue;
        // Positional initialisation: the values must stay in the field order of gdw_left_out,
        // columns before rows, each as count, first, last.
        const gdw_left_out out{left->col_cells, left->first_col, left->last_col,
                               left->row_cells, left->first_row, left->last_row};
        // The name as it stands, as the handle gives it.
        char* name = dup2utf8(gdw_sheet(sheet)->name);
        std::string line = SheetLeftOutLine(name ? name : "?", out);
        std::free(name);
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

void SheetNoteLeftOut(const std::string& file, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        std::fprintf(stderr, "ostx: %s: note: %s\n", file.c_str(), line.c_str());
}

// Makes the same checks as Open but starts from the signature the caller supplies, and prints no
// left-out notes. The signature is copied into the member first because the engine is handed the
// member's address.
int SheetBook::Unsuspend(const std::string& file, const std::string* password,
                         const gdw_file_signature& suspended) {
    if (const int status = CheckInputFile(file))
        return status;
    path = file;
    std::vector<uint16_t> units, secret;
    if (!SheetUtf16(file, &units))
        return Fail(file, "the name is not UTF-8");
    if (password && !SheetUtf16(*password, &secret))
        return Fail(file, "the password is not UTF-8");
    signature = suspended;
    // Counted texts: the terminators are not part of them.
    const ResultCode rc = gdw_file_unsuspend_file(
        handle, units.data(), uint32_t(units.size() - 1), password ? secret.data() : nullptr,
        password ? uint32_t(secret.size() - 1) : 0, &signature);
    if (rc != kResultOk)
        return SheetFail(file, rc, "cannot unsuspend");
    return 0;
}

// Records the time since the previous lap under the name of the step that has just ended: 12.5 ms
// before Lap("open") gives a line with open and 12.500. `now` is read once on entry and becomes
// the next start, so no time falls between laps.
void SheetTimes::Lap(const std::string& step) {
    const auto now = std::chrono::steady_clock::now();
    if (m_on) {
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f",
                      std::chrono::duration<double, std::milli>(now - m_start).count());
        m_lines += "time\t" + step + "\t" + ms + "\n";
    }
    m_start = now;
}

// Reports the engine's open steps as laps while this object lives. The lambda captures nothing, as
// it has to convert to a plain function pointer, so the SheetTimes travels as the context and must
// outlive this object.
SheetTimes::OpenSteps::OpenSteps(SheetTimes& times) {
    xls_set_open_step_observer(
        [](void* context, const char* step) { static_cast<SheetTimes*>(context)->Lap(step); },
        &times);
}

// Clears the observer so that a later open can't call Lap on a SheetTimes that may be gone. An
// observer set before this one isn't put back.
SheetTimes::OpenSteps::~OpenSteps() {
    xls_set_open_step_observer(nullptr, nullptr);
}

void SheetTimes::Print() const {
    if (!m_on)
        return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const std::string text = m_lines + "peak-rss-kib\t" + std::to_string(usage.ru_maxrss) + "\n";
    std::fputs(text.c_str(), stderr);
}

int SheetFail(const std::string& file, ResultCode rc, const char* step) {
    return FailCode(file, rc, ResultPlaces::kSheetModule, step);
}

// Writes the digits from offset 8 forwards and the letters from there backwards, so the two parts
// meet without a copy. The largest column takes 7 letters and the largest row 10 digits, which fit
// the 8 bytes in front and the 16 behind. Column 27, row 4 gives AB5.
void SheetAppendA1(std::string* out, uint32_t col, uint32_t row) {
    char text[24];
    char* end = text + sizeof text;
    char* p = std::to_chars(text + 8, end, uint64_t(row) + 1).ptr;
    // The letters go before the row's digits, written from the last one back.
    char* first = text + 8;
    for (uint64_t c = uint64_t(col) + 1; c > 0; c = (c - 1) / 26)
        *--first = char('A' + (c - 1) % 26);
    out->append(first, size_t(p - first));
}

std::string SheetA1(uint32_t col, uint32_t row) {
    std::string text;
    SheetAppendA1(&text, col, row);
    return text;
}

// Accepts a cell or a range without a sheet name. The corners come out sorted, so B7:A3 and A3:B7
// give the same result, and a single cell fills both corners alike. On false the four outputs keep
// their values.
bool SheetParseRange(const std::string& text, uint32_t* c0, uint32_t* r0, uint32_t* c1,
                     uint32_t* r1) {
    std::vector<uint16_t> units;
    if (!SheetUtf16(text, &units) || units.size() < 2)
        return false;
    xls_reference ref;
    int32_t consumed = 0;
    bool isRef = false;
    const ResultCode rc = xls_parse_reference(nullptr, units.data(), -1, &consumed, &isRef, &ref);
    // The count consumed has to cover every unit but the terminator, so trailing text is refused.
    const bool ok = rc == kResultOk && isRef && ref.kind == XLS_REF_NO_SHEET &&
                    consumed == int32_t(units.size() - 1);
    if (ok) {
        const xls_reference_cell last = ref.range ? ref.last : ref.first;
        *c0 = ref.first.col < last.col ? ref.first.col : last.col;
        *c1 = ref.first.col < last.col ? last.col : ref.first.col;
        *r0 = ref.first.row < last.row ? ref.first.row : last.row;
        *r1 = ref.first.row < last.row ? last.row : ref.first.row;
    }
    xls_free_reference(&ref);
    return ok;
}

void SheetAppendUtf8(std::string* out, const uint16_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c < 0x80) {
            // A run of ASCII goes out in one append.
            size_t end = i + 1;
            while (end < count && units[end] < 0x80)
                ++end;
            const size_t start = out->size();
            out->resize(start + (end - i));
            char* to = out->data() + start;
            for (size_t k = i; k < end; ++k)
                *to++ = char(units[k]);
            i = end - 1;
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra ++i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        char seq[4];
        out->append(seq, VString::EncodeUTF8Char(c, seq));
    }
}

std::string SheetUtf8(const uint16_t* units, size_t count) {
    std::string out;
    SheetAppendUtf8(&out, units, count);
    return out;
}

// Converts to UTF-16 and adds a terminating 0, so the vector holds at least one unit and callers
// needing a length use size() - 1. Refused text leaves `units` as it was.
bool SheetUtf16(const std::string& text, std::vector<uint16_t>* units) {
    // Checking the whole text first is what lets the loop below read continuation bytes at i + k
    // without bounds or format tests.
    if (!IsValidUtf8(text))
        return false;
    units->clear();
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        uint32_t c;
        int more;
        if (b < 0x80) {
            c = b;
            more = 0;
        } else if (b < 0xE0) {
            c = b & 0x1F;
            more = 1;
        } else if (b < 0xF0) {
            c = b & 0x0F;
            more = 2;
        } else {
            c = b & 0x07;
            more = 3;
        }
        for (int k = 1; k <= more; ++k)
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += size_t(more) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            units->push_back(uint16_t(0xD800 + (c >> 10)));
            units->push_back(uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            units->push_back(uint16_t(c));
        }
    }
    units->push_back(0);
    return true;
}

// Writes the shortest decimal that reads back as `value` and returns its length, without a
// terminator, or returns 0 to leave the number to std::to_chars. That happens for more than 6
// decimal places, for products from 2^50 up, and where the scientific form is shorter. 12.5 tries
// 13 with no places, then 125 / 10, which matches.
size_t SheetShortNumber(double value, char (&text)[32]) {
    // Zero keeps its sign, as std::to_chars does.
    if (value == 0) {
        const bool minus = std::signbit(value);
        text[0] = '-';
        text[minus ? 1 : 0] = '0';
        return minus ? 2 : 1;
    }
    // Below 2^50 on the grid tried, the integer nearest x * 10^k is within a quarter of the
    // product's exact value, so every decimal with k places that reads back as x is found at
    // its k: the first k whose nearest integer reads back is the fewest digits there are, and
    // no other decimal of that many digits lies as close.
    // (Adding a half and truncating finds that integer as well as rounding does.)
    constexpr double kLimit = 1125899906842624.0; // 2^50
    static constexpr double kScale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    const double magnitude = std::fabs(value);
    int places = 0;
    // Signed: below 2^50 the conversions each way are one instruction.
    int64_t digits = 0;
    for (;; ++places) {
        if (places > 6)
            return 0;
        const double scaled = magnitude * kScale[places];
        if (!(scaled < kLimit))
            return 0; // too large for the grid, or not a number
        digits = int64_t(scaled + 0.5);
        if (digits != 0 && double(digits) / kScale[places] == magnitude)
            break;
    }
    // The digits, two at a time from the last ones back, end at ds + 24; what lies after them
    // is room for the copies of a fixed size below, which take more than they keep.
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930"
                                     "31323334353637383940414243444546474849505152535455565758596061"
                                     "6263646566676869707172737475767778798081828384858687888990919293"
                                     "949596979899";
    char ds[48] = {};
    char* const dsEnd = ds + 24;
    char* first = dsEnd;
    uint64_t d = uint64_t(digits);
    for (; d >= 100; d /= 100) {
        first -= 2;
        std::memcpy(first, kPairs + 2 * (d % 100), 2);
    }
    if (d >= 10) {
        first -= 2;
        std::memcpy(first, kPairs + 2 * d, 2);
    } else {
        *--first = char('0' + d);
    }
    const size_t length = size_t(dsEnd - first);
    const size_t sign = value < 0 ? 1 : 0;
    // std::to_chars takes the scientific form when it is strictly shorter: leave that to it.
    size_t significant = length;
    while (significant > 1 && first[significant - 1] == '0')
        --significant;
    const long exponent = long(length) - 1 - places;
    const size_t exponentDigits = exponent >= 100 || exponent <= -100 ? 3 : 2;
    // Counts the sign, the digits, a point if there is more than one digit, e with its sign, and
    // the exponent. 100000 takes 5 as 1e+05 against 6 in full and is refused here; 10000 ties at 5
    // and is written out.
    const size_t scientific = sign + significant + (significant > 1 ? 1 : 0) + 2 + exponentDigits;
    const size_t p = size_t(places);
    const size_t fixed = sign + (p == 0 ? length : length > p ? length + 1 : p + 2);
    if (scientific < fixed)
        return 0;
    // Below 2^50 the digits are at most 16, the places at most 6: every copy stays in `text`.
    char* out = text;
    *out = '-';
    // The minus is stored in any case but counts only when `sign` is 1; otherwise the next
    // character overwrites it.
    out += sign;
    if (p == 0) {
        std::memcpy(out, first, 16);
        out += length;
    } else if (length > p) {
        std::memcpy(out, first, 16);
        out += length - p;
        *out++ = '.';
        std::memcpy(out, first + (length - p), 8);
        out += p;
    } else {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', 8);
        // For 0.05 the one digit 5 has two places: of the 8 zeros just set, p - length = 1 is kept
        // before the digits land on the rest.
        out += p - length;
        std::memcpy(out, first, 8);
        out += length;
    }
    return size_t(out - text);
}

// The 32 bytes hold the longest form std::to_chars gives a double, 24 characters, so its result
// needs no error check.
void SheetAppendNumber(std::string* out, double value) {
    char text[32];
    size_t n = SheetShortNumber(value, text);
    if (n == 0)
        n = size_t(std::to_chars(text, text + sizeof text, value).ptr - text);
    out->append(text, n);
}

std::string SheetNumber(double value) {
    std::string text;
    SheetAppendNumber(&text, value);
    return text;
}

// Asks twice: the first call, with no buffer, gives the size in units, and the second fills the
// title. That size includes the terminator, which is dropped before conversion. A failure in
// either call gives an empty title.
std::string SheetTitle(gdw_file* handle, int32_t screen) {
    uint32_t length = 0;
    if (gdw_get_sheet_title(handle, screen, nullptr, 0, &length) != kResultOk || length == 0)
        return {};
    std::vector<uint16_t> title(length);
    if (gdw_get_sheet_title(handle, screen, title.data(), length, &length) != kResultOk)
        return {};
    return SheetUtf8(title.data(), length > 0 ? length - 1 : 0);
}
