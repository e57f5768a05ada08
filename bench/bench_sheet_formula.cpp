/*
 * Turns cell values into display text, and formula text into packed expressions and back, under a
 * timer. The display benchmarks build their cells from a fixed seed, so the fitted and the
 * unfitted run see the same values. The corpus benchmarks share one FormulaSet, built on first use
 * by a Python script that lists sheets, names and formulas; the sheets and names go into a
 * workbook first so that the formulas can refer to them. They walk the formulas by index through
 * At, so an equal n gives the parser, the lexer and FloorParser the same texts and their times can
 * be compared.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "sheet/core/base/format-print.h"
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/localization-loader.h"
#include "sheet/core/base/utf8.h"
#include "sheet/core/base/xls-locale.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/text/cell-text.h"
#include "sheet/core/text/formula-parser.h"
#include "sheet/core/text/formula-render.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

// Display texts of a tile of cells fitted to their columns, beside printing the same numbers
// without fitting; parsing and rendering the corpus's formulas, beside lexing them alone and
// beside a minimal recursive-descent parser of the same texts (the floor of parsing); long sums.

namespace {

using Units = std::vector<uint16_t>;

// Widens each byte to one unit and keeps a closing zero, so data() is a terminated string and
// size() is one more than the length of the text.
Units Ascii(const char* s) {
    Units u(s, s + std::strlen(s));
    u.push_back(0);
    return u;
}

// ---- Display texts ----

struct Cell {
    // Released by FreeCells, not by a destructor: copying a Cell does not copy a string it holds.
    xls_value_t value;
    // Borrowed from CellFormats, whose static vector keeps it valid; MakeCells also compares this
    // address to recognise the date format.
    const uint16_t* format;
};

const std::vector<Units>& CellFormats() {
    static const std::vector<Units> formats = {
        Ascii("General"),    Ascii("#,##0.00"),
        Ascii("0.0%"),       Ascii("m/d/yyyy"),
        Ascii("h:mm AM/PM"), Ascii("0.00E+00"),
        Ascii("General"),    Ascii("\"$\"#,##0.00;[Red]-\"$\"#,##0.00")};
    return formats;
}

/// rows x 20 cells of mixed kinds: numbers of every magnitude through a mix of formats, texts,
/// booleans, errors and empty cells.
std::vector<Cell> MakeCells(int rows) {
    static const char* const kTexts[] = {"Total", "Revenue per quarter", "n/a", "Q1 2010 forecast"};
    std::mt19937_64 random(20261213);
    // The exponent is drawn evenly, not the value, so small and large numbers are equally common
    // between 1e-6 and 1e12.
    std::uniform_real_distribution<double> magnitude(-6, 12);
    std::vector<Cell> cells(size_t(rows) * 20);
    for (size_t i = 0; i < cells.size(); ++i) {
        Cell& c = cells[i];
        // Eight formats run against ten kinds of cell, so the pairing of format and kind repeats
        // after 40 cells.
        c.format = CellFormats()[i % CellFormats().size()].data();
        switch (i % 10) {
        case 7: {
            Units t = Ascii(kTexts[i % 4]);
            // The value gets its own copy, since t is gone at the end of this case.
            xls_value_string(&c.value, ucs2_dup(t.data()));
            break;
        }
        case 8:
            xls_value_bool(&c.value, uint8_t(i & 1));
            break;
        case 9:
            // Errors and empty cells take turns: cell 9 is an error, cell 19 is empty, cell 29 an
            // error again.
            if (i % 20 == 9)
                xls_value_error(&c.value, BIFF_ERR_NA);
            else
                xls_value_empty(&c.value);
            break;
        default: {
            double v = std::pow(10.0, magnitude(random)) * ((i % 3) ? 1 : -1);
            // Cells of the date format have i % 8 == 3 and so never take the integer branch. They
            // get the absolute value over 100, which keeps negative serials out: -5000 becomes 50.
            if (i % 4 == 0)
                xls_value_long(&c.value, int32_t(v) % 100000);
            else
                xls_value_double(&c.value,
                                 c.format == CellFormats()[3].data() ? std::fabs(v) / 100 : v);
        }
        }
    }
    return cells;
}

// Call it once, after the last use of the cells; the vector keeps its size, but the values in it
// are no longer to be read.
void FreeCells(std::vector<Cell>& cells) {
    for (Cell& c : cells)
        xls_free_value(&c.value);
}

void BM_SheetDisplayTextFitted(benchmark::State& state) {
    std::vector<Cell> cells = MakeCells(int(state.range(0)));
    static const uint16_t kArial[] = {'A', 'r', 'i', 'a', 'l', 0};
    biff_font font{};
    font.height = 200;
    font.weight = 400;
    font.name = kArial;
    size_t units = 0;
    for (auto _ : state) {
        for (const Cell& c : cells) {
            // Cleared for each cell because the call hands its result back in the same struct, in
            // p.text, which the caller must free. That free is part of the measured time.
            xls_format_cell_params p{};
            p.value = &c.value;
            p.format = c.format;
            p.width = 64;
            p.font = &font;
            BenchCheck(xls_format_cell(&p), "display text");
            units += ucs2_len(p.text);
            std::free(p.text);
        }
    }
    benchmark::DoNotOptimize(units);
    FreeCells(cells);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 20);
}
BENCHMARK(BM_SheetDisplayTextFitted)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

/// The peer: the numbers of the same cells printed through their formats without fitting.
void BM_SheetPrintNumbersUnfitted(benchmark::State& state) {
    std::vector<Cell> cells = MakeCells(int(state.range(0)));
    uint16_t out[kXlsFormattedMax + 1];
    size_t units = 0;
    for (auto _ : state) {
        for (const Cell& c : cells) {
            const uint32_t kind = c.value.basic.kind;
            // Texts, booleans, errors and empty cells have no number to print. The item count
            // below still covers all cells: of the 800 at 40 rows, 560 are printed, so compare
            // times per tile and not per printed number.
            if (kind != XLS_BASIC_INTEGER && kind != XLS_BASIC_DOUBLE)
                continue;
            DRGBValue colour;
            units += xls_print_formatted_number(xls_basic_value_todouble(&c.value.basic), false,
                                                nullptr, c.format, out, &colour);
        }
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(units);
    FreeCells(cells);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 20);
}
BENCHMARK(BM_SheetPrintNumbersUnfitted)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

// ---- Formulas ----

// Lists "S name", "N name" and "F formula" lines of every .xlsx of the corpus (openpyxl).
constexpr const char kLister[] = R"(
import os, sys, warnings
import openpyxl
warnings.simplefilter("ignore")
for root, _d, files in sorted(os.walk(sys.argv[1])):
    for name in sorted(files):
        if not name.lower().endswith(".xlsx"):
            continue
        try:
            book = openpyxl.load_workbook(os.path.join(root, name))
        except Exception:
            continue
        for s in book.sheetnames:
            print("S\t" + s.replace("\n", " "))
        for d in getattr(book.defined_names, "definedName", []):
            print("N\t" + d.name)
        for ws in book.worksheets:
            for row in ws.iter_rows():
                for c in row:
                    v = c.value
                    if isinstance(v, str) and c.data_type == "f" and v.startswith("=") and "\n" not in v:
                        print("F\t" + v[1:])
)";

// The workbook the corpus formulas are parsed against, and the formulas themselves. The workbook
// is made from pool, so pool has to outlive it: the destructor body closes wb before the members
// go. The sheet pointer belongs to the workbook and is not released by itself.
struct FormulaSet {
    xls_pool pool{};
    xls_file* wb = nullptr;
    xls_sheet_t* sheet = nullptr;
    std::vector<Units> formulas;

    FormulaSet() {
        (void)gdw_os_get_mem(&pool.mem); // always succeeds
        BenchCheck(xls_wb_create(&pool, &wb), "workbook");
        BenchCheck(xls_wb_add_sheet(wb, Ascii("Bench").data(), &sheet), "sheet");
        // A writable array, since mkstemp replaces the X's in place with the name it picked.
        char path[] = "/tmp/ostx-bench-formulas-XXXXXX";
        int fd = mkstemp(path);
        // sizeof counts the closing zero of the literal, which must not end up in the script,
        // hence the - 1. A short write counts as a failure too.
        if (fd < 0 || write(fd, kLister, sizeof kLister - 1) != ssize_t(sizeof kLister - 1)) {
            std::fprintf(stderr, "benchmark: cannot write the formula lister\n");
            std::exit(1);
        }
        close(fd);
        std::string command = std::string("/usr/bin/python3 ") + path + " " OSTX_CORPUS_DIR;
        FILE* pipe = popen(command.c_str(), "r");
        // Keys carry the kind letter in front, so that a sheet and a name with the same text do
        // not shut each other out.
        std::set<std::string> seen;
        char line[1 << 16];
        while (pipe && std::fgets(line, sizeof line, pipe)) {
            size_t n = std::strlen(line);
            if (n && line[n - 1] == '\n')
                line[--n] = 0;
            // A usable line is a kind letter, a tab and at least one more byte; an empty title
            // ("S" and a tab, n = 2) is dropped here.
            if (n < 3 || line[1] != '\t')
                continue;
            // UTF-8 never takes fewer bytes than UCS-2 takes units, so n + 1 units are enough
            // before the cut to the real length. For the line "F", tab, "A1+1", n is 6: 7 units
            // are made and 5 kept, the closing zero among them.
            Units text(n + 1);
            utf8_to_ucs2(text.data(), line + 2);
            text.resize(ucs2_len(text.data()) + 1);
            // Only the key is folded, the workbook gets the text as written: "Data" and "DATA"
            // from two books both give SDATA, and the second is skipped. The cast matters because
            // toupper is undefined for negative char values.
            std::string folded;
            for (const char* p = line + 2; *p; ++p)
                folded += char(std::toupper(static_cast<unsigned char>(*p)));
            if (line[0] == 'S' && seen.insert("S" + folded).second) {
                BenchCheck(xls_wb_add_sheet(wb, text.data(), nullptr), "sheet");
            } else if (line[0] == 'N' && seen.insert("N" + folded).second) {
                xls_name_entry entry{};
                entry.kind = XLS_NAME_PARSED;
                // text lives only for this line of input, so the entry gets a copy from the pool's
                // allocator, two bytes a unit with the closing zero included.
                entry.text =
                    static_cast<uint16_t*>(pool.mem.alloc(pool.mem.mem_ident, text.size() * 2));
                std::memcpy(entry.text, text.data(), text.size() * 2);
                BenchCheck(xls_wb_add_name(wb, &entry), "name");
            } else if (line[0] == 'F') {
                // Formulas are not made unique, so one that is common in the corpus weighs as much
                // here as it does there. They arrive without the leading "=", which the lister
                // cuts off.
                formulas.push_back(std::move(text));
            }
        }
        // A pipe that never opened counts as a failure, and so does a script that ended badly
        // after listing some formulas: a partial set would make runs incomparable.
        const int status = pipe ? pclose(pipe) : -1;
        // Removed before the check, since std::exit below would leave the script behind.
        unlink(path);
        if (status != 0 || formulas.empty()) {
            std::fprintf(stderr, "benchmark: python3-openpyxl listed no formulas of %s\n",
                         OSTX_CORPUS_DIR);
            std::exit(1);
        }
    }
    ~FormulaSet() { xls_close(wb); }

    // Wraps around, so n may exceed the number of formulas: with 3 of them, At(4) is the second.
    // The list must not be empty, which the constructor sees to by exiting.
    const Units& At(size_t i) const { return formulas[i % formulas.size()]; }
};

// The library may call a benchmark function several times to settle its iteration count; the
// static keeps the corpus from being listed again each time. Callers fetch the set before their
// timed loop.
const FormulaSet& Formulas() {
    static const FormulaSet set;
    return set;
}

void BM_SheetFormulaParseRender(benchmark::State& state) {
    const FormulaSet& set = Formulas();
    const size_t n = size_t(state.range(0));
    size_t units = 0, refused = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            xls_parser_error_t error{};
            xls_packed_expr_t packed{};
            BenchCheck(xls_parser(set.At(i).data(), nullptr, set.sheet, 2, int32_t(i % 1000),
                                  &error, &packed),
                       "parse");
            // A formula the parser refuses is told through error.code, apart from the returned
            // code that BenchCheck looks at. Refusals are counted and not rendered.
            if (error.code) {
                ++refused;
                continue;
            }
            uint16_t* text = nullptr;
            // The cell's two coordinates go in the opposite order here: the parser takes 2 and
            // then i % 1000, the renderer i % 1000 and then 2. Both must name the same cell for
            // relative references to come back as written.
            BenchCheck(
                xls_expr_to_input_str(set.sheet, int32_t(i % 1000), 2, &packed, &text, nullptr),
                "render");
            units += ucs2_len(text);
            std::free(text);
            expr_free(&packed, 1);
        }
    }
    benchmark::DoNotOptimize(units);
    // Divided by the iterations, this is the number refused in one pass over n formulas, whatever
    // the iteration count.
    state.counters["refused"] = double(refused) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SheetFormulaParseRender)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// The peer: the lexer alone over the same texts (it makes each token's node as the parser does).
void BM_SheetFormulaLexOnly(benchmark::State& state) {
    const FormulaSet& set = Formulas();
    const size_t n = size_t(state.range(0));
    int64_t tokens = 0;
    for (auto _ : state) {
        // The same texts at the same cell positions as in the parsing benchmarks, so the
        // difference in time is what the parser does beyond lexing.
        for (size_t i = 0; i < n; ++i)
            tokens +=
                xls_parser_lex_only(set.At(i).data(), nullptr, set.sheet, 2, int32_t(i % 1000));
    }
    benchmark::DoNotOptimize(tokens);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SheetFormulaLexOnly)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// Ours, parsing alone (the peer of the floor below).
void BM_SheetFormulaParse(benchmark::State& state) {
    const FormulaSet& set = Formulas();
    const size_t n = size_t(state.range(0));
    size_t nodes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            xls_parser_error_t error{};
            xls_packed_expr_t packed{};
            BenchCheck(xls_parser(set.At(i).data(), nullptr, set.sheet, 2, int32_t(i % 1000),
                                  &error, &packed),
                       "parse");
            // Refused formulas are neither skipped nor counted here; they are part of the time.
            // packed starts zeroed, so count can be read and expr_free called whatever the
            // outcome.
            nodes += packed.count;
            expr_free(&packed, 1);
        }
    }
    benchmark::DoNotOptimize(nodes);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SheetFormulaParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// With a locale that names every function (each in lower case, so that the corpus's formulas
/// read the same): /1 as xls_init_locale_strings made it (names hashed), /0 a copy of it made
/// by hand, whose names are scanned. Beside BM_SheetFormulaParse, which has no locale.
void BM_SheetFormulaParseLocale(benchmark::State& state) {
    const FormulaSet& set = Formulas();
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<localization component=\"gdw\" locale=\"xx_XX\">\n";
    for (int i = 0; i < xls_func_table_count; ++i) {
        const char* id = xls_locale_function_id(i);
        const uint16_t* name = xls_func_table[i].name;
        // Leaves out table entries that have no id or name to write, and those with a negative
        // min_args.
        if (!id || !name || xls_func_table[i].min_args < 0)
            continue;
        xml += std::string("<string id=\"") + id + "\">";
        // Each unit is narrowed to one char and written without XML escaping, which suits plain
        // ASCII names only.
        for (; *name; ++name)
            xml += char(std::tolower(int(*name)));
        xml += "</string>\n";
    }
    xml += "</localization>\n";
    DXmlLocalizationLoader loader;
    BenchCheck(loader.InitFromMemory(xml.data(), xml.size()), "localization");
    xls_locale loaded{};
    BenchCheck(xls_init_locale_formats(&loaded, OST_LOCALE_DEFAULT), "locale");
    BenchCheck(xls_init_locale_strings(&loaded, &loader), "locale strings");
    // A plain struct copy: pointers in it are shared with loaded. So only loaded is released, and
    // not before the last parse.
    const xls_locale copy = loaded;
    const xls_locale* locale = state.range(0) ? &loaded : &copy;
    // Fixed, as the argument already picks the locale; compare with BM_SheetFormulaParse/10000.
    const size_t n = 10000;
    size_t nodes = 0, refused = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            xls_parser_error_t error{};
            xls_packed_expr_t packed{};
            BenchCheck(xls_parser(set.At(i).data(), locale, set.sheet, 2, int32_t(i % 1000), &error,
                                  &packed),
                       "parse");
            refused += error.code != 0;
            nodes += packed.count;
            expr_free(&packed, 1);
        }
    }
    benchmark::DoNotOptimize(nodes);
    xls_free_locale_strings(&loaded);
    state.counters["refused"] = double(refused) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_SheetFormulaParseLocale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// The least a parser of formula text does: a recursive-descent parser over the same UCS-2
/// texts with numbers, A1 references with optional sheet prefixes, ranges, names, strings,
/// error literals, operators by precedence (comparisons, &, + -, * /, ^, prefix signs, %) and
/// calls, building a node array with child indices. No locale, no name or function lookup, no
/// error spans: what ours does beyond this is the price of its features.
class FloorParser {
public:
    // kind is a character: the operator's first one, or a letter such as 'N' for a minus sign, 'R'
    // for a reference, 'F' for a call. left and right are indices into the node array, except that
    // right of an 'F' is its number of arguments. An unused child is 0, which is also a valid
    // index, so kind must tell which fields count. With 16-bit indices a tree can hold 65,536
    // nodes.
    struct Node {
        uint16_t kind;
        uint16_t left, right;
        double number;
    };

    // Takes zero-terminated text without the leading "=". It succeeds only if one expression uses
    // up the text, trailing spaces aside: "1 2" is refused at the 2. Clearing the nodes keeps
    // their memory, so later formulas seldom allocate.
    bool Parse(const uint16_t* text) {
        m_p = text;
        m_nodes.clear();
        m_depth = 0;
        uint16_t root = 0;
        return Expr(0, &root) && (Skip(), *m_p == 0);
    }
    size_t Count() const { return m_nodes.size(); }

private:
    static bool Alpha(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
    static bool Digit(uint16_t c) { return c >= '0' && c <= '9'; }
    void Skip() {
        while (*m_p == ' ')
            ++m_p;
    }
    // Children are added before their parent, so the root comes last: "1+2" gives '#', '#' and
    // then '+' with left 0 and right 1. Indices are handed out because a growing vector moves its
    // nodes.
    uint16_t Add(uint16_t kind, uint16_t l = 0, uint16_t r = 0, double number = 0) {
        m_nodes.push_back({kind, l, r, number});
        return uint16_t(m_nodes.size() - 1);
    }
    // Binary precedence of the operator at the position (its length in *len), 0 for none.
    int Binary(uint16_t* op, int* len) {
        const uint16_t c = m_p[0], d = m_p[1];
        *len = 1;
        *op = c;
        switch (c) {
        // The length tells the caller how far to step, but *op keeps the first character: "<",
        // "<=" and "<>" all become nodes of kind '<'.
        case '<':
            if (d == '=' || d == '>')
                *len = 2;
            return 1;
        case '>':
            if (d == '=')
                *len = 2;
            return 1;
        case '=':
            return 1;
        case '&':
            return 2;
        case '+':
        case '-':
            return 3;
        case '*':
        case '/':
            return 4;
        case '^':
            return 5;
        default:
            return 0;
        }
    }
    // Precedence climbing: reads one operand, then takes operators that bind tighter than minPrec.
    // Stopping at equal precedence makes chains group to the left: in "1-2-3" the inner Expr(3)
    // reads 2 and stops at the second '-', giving (1-2)-3. In "1+2*3" it goes on, as 4 > 3, and
    // returns 2*3 as the right side.
    bool Expr(int minPrec, uint16_t* out) {
        // Bounds the recursion through parentheses, arguments and right operands. A failed return
        // leaves the count raised, which does no harm: a failure ends the whole parse and Parse
        // starts again from 0.
        if (++m_depth > 1000)
            return false;
        uint16_t left = 0;
        if (!Unary(&left))
            return false;
        for (;;) {
            Skip();
            // A postfix sign, taken at the level that read the operand: in "1+2%" the inner Expr
            // sees it right after 2, so it covers the 2 and not the sum.
            if (*m_p == '%') {
                ++m_p;
                left = Add('%', left);
                continue;
            }
            uint16_t op = 0;
            int len = 0;
            const int prec = Binary(&op, &len);
            if (prec == 0 || prec <= minPrec)
                break;
            m_p += len;
            uint16_t right = 0;
            if (!Expr(prec, &right))
                return false;
            left = Add(op, left, right);
        }
        --m_depth;
        *out = left;
        return true;
    }
    // Signs bind tighter than any binary operator, so "-2^2" is (-2)^2. The recursion takes
    // repeated signs: "--1" is two 'N' nodes over the number.
    bool Unary(uint16_t* out) {
        Skip();
        if (*m_p == '-' || *m_p == '+') {
            const uint16_t sign = *m_p++;
            uint16_t operand = 0;
            if (!Unary(&operand))
                return false;
            *out = Add(sign == '-' ? 'N' : 'P', operand);
            return true;
        }
        return Primary(out);
    }
    // $?letters$?digits, after an optional sheet prefix; a ':' and a second cell make a range.
    bool Cell(const uint16_t** p) {
        // Works on a copy of the position and writes it back only on success, so that the caller
        // can try a cell and fall back to a name.
        const uint16_t* q = *p;
        if (*q == '$')
            ++q;
        const uint16_t* letters = q;
        while (Alpha(*q))
            ++q;
        if (q == letters || q - letters > 3)
            return false;
        if (*q == '$')
            ++q;
        const uint16_t* digits = q;
        while (Digit(*q))
            ++q;
        // What follows the digits decides: "LOG10(" has the shape of a cell, three letters and
        // digits, but the '(' leaves it to be read as a call. "SUM" fails for want of digits.
        if (q == digits || Alpha(*q) || *q == '(' || *q == '_' || *q == '.')
            return false;
        *p = q;
        return true;
    }
    // The first character picks numbers, strings, error literals and parentheses. A cell is tried
    // before a name because both begin with a letter.
    bool Primary(uint16_t* out) {
        Skip();
        const uint16_t c = *m_p;
        if (Digit(c) || c == '.') {
            double v = 0;
            while (Digit(*m_p))
                v = v * 10 + (*m_p++ - '0');
            if (*m_p == '.') {
                // Each digit counts a tenth of the one before: "1.25" is 1 + 2 * 0.1 + 5 * 0.01.
                // The rounding of this is good enough, as only the time matters.
                double scale = 0.1;
                for (++m_p; Digit(*m_p); ++m_p, scale /= 10)
                    v += (*m_p - '0') * scale;
            }
            if (*m_p == 'E' || *m_p == 'e') {
                ++m_p;
                const bool negative = *m_p == '-';
                if (*m_p == '-' || *m_p == '+')
                    ++m_p;
                int e = 0;
                while (Digit(*m_p))
                    e = e * 10 + (*m_p++ - '0');
                v *= std::pow(10.0, negative ? -e : e);
            }
            *out = Add('#', 0, 0, v);
            return true;
        }
        if (c == '"') {
            // A doubled quote stands for one inside the string: the inner step skips the first of
            // the pair and the loop the second, so "a""b" is one string. Its contents are not
            // kept. Text that ends before the closing quote is refused.
            for (++m_p; *m_p && !(*m_p == '"' && m_p[1] != '"'); ++m_p)
                if (*m_p == '"')
                    ++m_p;
            if (*m_p++ != '"')
                return false;
            *out = Add('S');
            return true;
        }
        if (c == '#') {
            while (*m_p && *m_p != '!' && *m_p != '?' && *m_p != 'A')
                ++m_p;
            if (*m_p)
                ++m_p;
            *out = Add('E');
            return true;
        }
        // Parentheses make no node: in "(1+2)*3" the '+' node itself becomes the left child of
        // '*'. The inner precedence starts again at 0.
        if (c == '(') {
            ++m_p;
            if (!Expr(0, out))
                return false;
            Skip();
            return *m_p++ == ')';
        }
        // A sheet prefix, quoted or not, then a cell or range.
        const uint16_t* q = m_p;
        // A quoted sheet name doubles its apostrophes, as strings do their quotes, and must be
        // followed by '!'. The prefix is stepped over and leaves no trace in the node.
        if (*q == '\'') {
            for (++q; *q && !(*q == '\'' && q[1] != '\''); ++q)
                if (*q == '\'')
                    ++q;
            if (*q++ != '\'' || *q++ != '!')
                return false;
        } else {
            // Looks ahead only: the word counts as a sheet if a '!' ends it, as in "Data!A1", and
            // otherwise q stays put so that the word is read again as a cell or a name.
            const uint16_t* r = q;
            while (Alpha(*r) || Digit(*r) || *r == '_' || *r == '.')
                ++r;
            if (*r == '!')
                q = r + 1;
        }
        const uint16_t* cell = q;
        if (Cell(&cell)) {
            // "A1:B2" becomes a single 'R' node. If no cell follows the ':', it stays unread, and
            // as it is no operator here the formula is refused later.
            if (*cell == ':') {
                const uint16_t* last = cell + 1;
                if (Cell(&last))
                    cell = last;
            }
            m_p = cell;
            *out = Add('R');
            return true;
        }
        if (Alpha(c) || c == '_') {
            const uint16_t* name = m_p;
            while (Alpha(*m_p) || Digit(*m_p) || *m_p == '_' || *m_p == '.')
                ++m_p;
            (void)name;
            // Spaces may stand between the name and its '(', so "SUM (A1)" is still a call.
            Skip();
            if (*m_p != '(') {
                *out = Add('n');
                return true;
            }
            ++m_p;
            uint16_t first = 0, args = 0;
            Skip();
            if (*m_p != ')') {
                for (;;) {
                    Skip();
                    uint16_t arg = 0;
                    // An argument left out still gets a node, so the count stays right:
                    // "IF(A1,,2)" has three arguments, the second an 'm'. "PI()" never enters the
                    // loop and has none.
                    if (*m_p == ',' || *m_p == ')')
                        arg = Add('m'); // missing argument
                    else if (!Expr(0, &arg))
                        return false;
                    // Only the first argument's index is kept, beside the count; the other
                    // arguments are in the array but not linked from the call.
                    if (args++ == 0)
                        first = arg;
                    Skip();
                    if (*m_p != ',')
                        break;
                    ++m_p;
                }
            }
            if (*m_p++ != ')')
                return false;
            *out = Add('F', first, args);
            return true;
        }
        return false;
    }

    // The reading position within the caller's text, which must stay alive during Parse.
    const uint16_t* m_p = nullptr;
    std::vector<Node> m_nodes;
    int m_depth = 0;
};

void BM_SheetFormulaParseFloor(benchmark::State& state) {
    const FormulaSet& set = Formulas();
    const size_t n = size_t(state.range(0));
    // Made once outside the loop, so that the node array's memory is reused from formula to
    // formula.
    FloorParser parser;
    size_t nodes = 0, refused = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            // A refused text adds no nodes and may have stopped early, so read the time together
            // with the refused counter: many refusals mean the floor did less work than the real
            // parser.
            if (parser.Parse(set.At(i).data()))
                nodes += parser.Count();
            else
                ++refused;
        }
    }
    benchmark::DoNotOptimize(nodes);
    state.counters["refused"] = double(refused) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SheetFormulaParseFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

/// Sums of n units (up to 100,000) of constants (=123456789+...) or of calls
/// (=SUM(A1,2)+...): parsing grows linearly with the length.
void ParseLong(benchmark::State& state, const std::string& term) {
    const FormulaSet& set = Formulas();
    Units text;
    // Adds terms while another one and its '+' fit the limit. Both callers pass 9 units, so a
    // limit of 1,000 gives 100 terms and 999 units; the closing zero is not counted.
    for (int64_t i = 0; int64_t(text.size() + term.size()) + 1 <= state.range(0); ++i) {
        if (i)
            text.push_back('+');
        for (char c : term)
            text.push_back(uint16_t(c));
    }
    text.push_back(0);
    for (auto _ : state) {
        xls_parser_error_t error{};
        xls_packed_expr_t packed{};
        BenchCheck(xls_parser(text.data(), nullptr, set.sheet, 2, 2, &error, &packed), "parse");
        // A refused sum would time an early exit and spoil the fit of the growth, so it is
        // reported as an error.
        if (error.code)
            state.SkipWithError("long sum refused");
        expr_free(&packed, 1);
    }
    // The fit uses the requested length, which the text falls short of by less than one term and
    // its '+'.
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_SheetFormulaParseLongSum(benchmark::State& state) {
    ParseLong(state, "123456789");
}
BENCHMARK(BM_SheetFormulaParseLongSum)
    ->RangeMultiplier(4)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

void BM_SheetFormulaParseLongCalls(benchmark::State& state) {
    // Of the same length as the constant above, but each term brings a function name, a reference
    // and two arguments.
    ParseLong(state, "SUM(A1,2)");
}
BENCHMARK(BM_SheetFormulaParseLongCalls)
    ->RangeMultiplier(4)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace
