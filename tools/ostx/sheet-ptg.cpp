// ostx sheet ptg: BIFF8 formula tokens and formula text, both ways, in a workbook with the
// sheets Sheet1 to Sheet3.
//   sheet ptg decode HEX [--cell REF] [--shared]      the formula text of the tokens (extra data
//                                                    of array constants after a tab in HEX)
//   sheet ptg encode FORMULA [--cell REF] [--shared]  the tokens in hex, extra data after a tab
// The formula's cell is A1 unless given; --shared reads (writes) relative references as offsets,
// as shared formulas hold them.
#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "sheet-text.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/core/workbook/xls-ptg.h"
#include "sheet/core/workbook/xls-reference.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

namespace {

// Converts one formula per run between BIFF8 tokens in hex and formula text. RunSheetPtg checks
// the arguments, works out the formula's cell and builds a workbook in memory, then hands both to
// Decode or Encode. Each direction goes through a packed expression: Decode reads tokens into one
// and renders it, Encode parses text into one and writes its tokens. Tokens and extra data share
// one byte buffer, and a token count marks where the extra data starts.
constexpr const char kUsage[] = "sheet ptg"; // its usage comes from the verbs below

const Verb kVerbs[] = {
    {"decode", "HEX [--cell REF] [--shared]", "the formula text of the tokens", nullptr, nullptr},
    {"encode", "FORMULA [--cell REF] [--shared]", "the formula's tokens in hex", nullptr, nullptr},
};

/// Tokens can be no longer than a BIFF8 record allows.
constexpr uint32_t kMaxFormulaBytes = 8224;

/// Hex digits (spaces ignored) into bytes; a tab ends the tokens and starts the extra data.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes, uint32_t* tokens) {
    bytes->clear();
    *tokens = UINT32_MAX;
    // Holds the first digit of a pair until the second arrives, and -1 between pairs. For "1E" it
    // becomes 1, then 1 << 4 | 14 stores 0x1E.
    int high = -1;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (c == '\t') {
            // A tab may not split a pair, and a second tab is refused: UINT32_MAX stands for no
            // tab yet.
            if (high >= 0 || *tokens != UINT32_MAX)
                return false;
            *tokens = uint32_t(bytes->size());
            continue;
        }
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
        } else {
            bytes->push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    // Without a tab all bytes are tokens, so Decode computes an extra data length of zero.
    if (*tokens == UINT32_MAX)
        *tokens = uint32_t(bytes->size());
    // An odd digit count leaves high set and fails. The limit covers tokens and extra data
    // together; empty text passes with no bytes.
    return high < 0 && bytes->size() <= kMaxFormulaBytes;
}

std::string ToHex(const uint8_t* p, uint32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

/// A workbook with Sheet1 to Sheet3, released on scope exit.
struct PtgBook {
    // The workbook is created on this pool's address. The destructor body closes the workbook
    // while the pool member still exists.
    xls_pool pool{};
    xls_file* wb = nullptr;
    ~PtgBook() { xls_close(wb); }
    ResultCode Make() {
        // The pool needs its memory interface before the workbook is created on it.
        OSTX_TRY(gdw_os_get_mem(&pool.mem));
        OSTX_TRY(xls_wb_create(&pool, &wb));
        static const uint16_t kNames[3][7] = {{'S', 'h', 'e', 'e', 't', '1', 0},
                                              {'S', 'h', 'e', 'e', 't', '2', 0},
                                              {'S', 'h', 'e', 'e', 't', '3', 0}};
        for (const auto& name : kNames) {
            xls_sheet_t* sheet = nullptr;
            OSTX_TRY(xls_wb_add_sheet(wb, name, &sheet));
        }
        return 0;
    }
};

int Decode(PtgBook& book, const std::string& hex, cell_t cell, bool shared) {
    std::vector<uint8_t> bytes;
    uint32_t tokens = 0;
    if (!ParseHex(hex, &bytes, &tokens))
        return FailUsage(kUsage, "HEX must be pairs of hex digits (extra data after a tab), at "
                                 "most 8,224 bytes");
    // With 10 bytes and the tab after the seventh, this gives 7 bytes of tokens and 3 of extra
    // data. The source points into bytes, which must stay unchanged during the read.
    xls_ptg_source src{bytes.data(), tokens, uint32_t(bytes.size()) - tokens, cell, shared};
    dynamic_expr_t work{};
    xls_packed_expr_t packed{};
    xls_sheet_t* sheet = xls_sheet_handle(book.wb, 0);
    ResultCode rc = expr_read_formula(book.wb, sheet, &src, &work, &packed, nullptr);
    // Comes before the check of rc so that a failed read releases the working expression too.
    expr_read_formula_done(&work);
    if (rc)
        return FailCode(hex, rc);
    uint16_t* text = nullptr;
    rc = xls_expr_to_input_str(sheet, cell.row, cell.col, &packed, &text, nullptr);
    // The packed expression is done with once rendering returns, whether it worked or not.
    expr_free(&packed, 1);
    if (rc)
        return FailCode(hex, rc, ResultPlaces::kFormulaText, "rendering");
    const std::string line = SheetTextUtf8(text) + "\n";
    std::free(text);
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
        return FailStdout(errno);
    return 0;
}

int Encode(PtgBook& book, const std::string& formula, cell_t cell, bool shared) {
    std::vector<uint16_t> units;
    if (!SheetTextUnits(formula, &units))
        return FailUsage(kUsage, "the formula is not UTF-8 of the Basic Multilingual Plane");
    const uint16_t* text = units.data();
    // One leading equals sign is optional, so "=A1+1" and "A1+1" parse alike. An empty formula
    // relies on the zero that ends the units.
    if (text[0] == '=')
        ++text;
    xls_sheet_t* sheet = xls_sheet_handle(book.wb, 0);
    xls_parser_error_t error{};
    xls_packed_expr_t packed{};
    // The parser takes the column before the row, unlike the render and write calls.
    ResultCode rc = xls_parser(text, nullptr, sheet, cell.col, cell.row, &error, &packed);
    if (rc)
        return FailCode(formula, rc);
    // A formula the parser rejects can come back with a zero rc and its code and position in
    // error, so both are checked.
    if (error.code != 0)
        return Fail(formula, "parser error " + std::to_string(error.code) + " at " +
                                 std::to_string(error.start) + "-" + std::to_string(error.end));
    std::vector<uint8_t> out(kMaxFormulaBytes);
    uint32_t tokens = 0, total = 0;
    // total counts the tokens and the extra data behind them: tokens 7 and total 20 mean 13 extra
    // bytes starting at out + 7.
    rc = expr_write_formula(book.wb, out.data(), uint32_t(out.size()), &tokens, &total, sheet,
                            cell.row, cell.col, &packed, shared ? kXlsWriteShared : kXlsWriteCell,
                            XLS_ADAPTOR_NONE);
    expr_free(&packed, 1);
    if (rc)
        return FailCode(formula, rc);
    std::string line = ToHex(out.data(), tokens);
    // The tab appears only when there is extra data, which gives the same layout ParseHex reads.
    if (total > tokens) {
        line += '\t';
        line += ToHex(out.data() + tokens, total - tokens);
    }
    line += "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size())
        return FailStdout(errno);
    return 0;
}

} // namespace

std::span<const Verb> SheetPtgVerbs() {
    return kVerbs;
}

int RunSheetPtg(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--cell", true}, {"--shared", false}}, &problem))
        return FailUsage(kUsage, problem);
    // Parse has taken the options out of args by now, leaving the verb and its operand.
    if (args.size() != 2 || (args[0] != "decode" && args[0] != "encode"))
        return FailUsage(kUsage, "sheet ptg needs decode HEX or encode FORMULA");
    // Rows and columns count from zero, so this is A1, and B7 would be {6, 1}.
    cell_t cell{0, 0};
    if (options.Has("--cell")) {
        std::vector<uint16_t> units;
        if (!SheetTextUnits(options.Value("--cell"), &units))
            return FailUsage(kUsage, "--cell is not UTF-8 text");
        xls_reference ref;
        int32_t consumed = 0;
        bool isRef = false;
        if (const ResultCode rc =
                xls_parse_reference(nullptr, units.data(), -1, &consumed, &isRef, &ref))
            return FailCode("--cell", rc);
        // The whole text must be one cell without a sheet. The size includes the closing zero, so
        // "B7" has to consume 2 units; "B7:C9" fails as a range and "Sheet2!B7" for its sheet.
        const bool single = isRef && ref.kind == XLS_REF_NO_SHEET && !ref.range &&
                            consumed == int32_t(units.size() - 1);
        // Copied before the reference is freed; a cell from a refused text is never used, as the
        // function returns below.
        cell = {ref.first.row, ref.first.col};
        xls_free_reference(&ref);
        if (!single)
            return FailUsage(kUsage, "--cell needs one cell such as B7");
    }
    PtgBook book;
    if (const ResultCode rc = book.Make())
        return FailCode("workbook", rc);
    const bool shared = options.Has("--shared");
    // The verb was checked above, so anything but decode is encode here.
    return args[0] == "decode" ? Decode(book, args[1], cell, shared)
                               : Encode(book, args[1], cell, shared);
}
