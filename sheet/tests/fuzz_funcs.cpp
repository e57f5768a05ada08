// Every computed worksheet function called directly with arguments made from the input: every
// value kind (huge, tiny and non-finite numbers, long texts, errors, small arrays, formula values
// with cached results, ranges over a 10x10 sheet of mixed cells), argument counts within each
// function's range. Nothing may crash, hang or leak, no text result may pass what a cell holds,
// and no number result may be an infinity or NaN unless one was given.
#include "sheet/core/base/func-table.h"
#include "sheet/core/base/xls-recalc-env.h"
#include "sheet/core/workbook/xls-eval.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-cells.h"
#include "sheet/formats/xls-sheets.h"
#include "sheet/formats/xls-workbook.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

/// The input read a byte at a time; zeros once it runs out.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
    uint16_t Next16() { return uint16_t(Next() | (Next() << 8)); }
    /// An infinity or NaN was handed out: a result may then carry it on.
    bool nonFinite = false;
};

constexpr double kNumbers[] = {
    0,
    -0.0,
    1,
    -1,
    0.5,
    2.5,
    -2.5,
    1e-300,
    1e300,
    -1e300,
    1e15,
    1e16,
    1e308,
    4e-324,
    59,
    60,
    61,
    2958465,
    2958466,
    -1e-10,
    0.1,
    -0.99,
    171,
    32767,
    65537,
    2147483648.0,
    -2147483649.0,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::max(),
};
constexpr uint32_t kErrors[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A, 259, 260, 261};

uint16_t* Text(Bytes& in) {
    const uint8_t shape = in.Next();
    size_t length = shape % 16;
    if (shape >= 0xF0)
        length = 32752 + in.Next() % 16; // up to the longest text a cell holds
    else if (shape >= 0xE0)
        length = in.Next16() % 2048;
    auto* s = static_cast<uint16_t*>(std::malloc((length + 1) * sizeof(uint16_t)));
    if (!s)
        return nullptr;
    const char* const pieces[] = {"1", "-2.5", "a", "A", " ", "*",     "?",    "=",    "<",
                                  ">", "~",    "e", "E", ".", "1e400", "TRUE", "#N/A", "x"};
    size_t i = 0;
    while (i < length) {
        const char* p = pieces[in.Next() % (sizeof pieces / sizeof *pieces)];
        for (; *p && i < length; ++p)
            s[i++] = uint16_t(*p);
        if (!in.More())
            while (i < length)
                s[i++] = uint16_t('a' + i % 26);
    }
    s[length] = 0;
    return s;
}

void Basic(Bytes& in, xls_basic_value_t* b, bool arrays);

void Plain(Bytes& in, xls_value_t* v, bool arrays) {
    xls_value_empty(v);
    Basic(in, &v->basic, arrays);
}

void Basic(Bytes& in, xls_basic_value_t* b, bool arrays) {
    std::memset(b, 0, sizeof *b);
    switch (in.Next() % (arrays ? 7 : 6)) {
    case 0:
        b->kind = XLS_BASIC_EMPTY;
        break;
    case 1:
        b->kind = XLS_BASIC_INTEGER;
        b->integer = int32_t(in.Next16()) - 32768;
        break;
    case 2:
        b->kind = XLS_BASIC_DOUBLE;
        b->number = kNumbers[in.Next() % (sizeof kNumbers / sizeof *kNumbers)];
        in.nonFinite = in.nonFinite || !std::isfinite(b->number);
        break;
    case 3:
        b->kind = XLS_BASIC_STRING;
        b->string = Text(in);
        break;
    case 4:
        b->kind = XLS_BASIC_ERROR;
        b->error = kErrors[in.Next() % (sizeof kErrors / sizeof *kErrors)];
        break;
    case 5:
        b->kind = XLS_BASIC_BOOL;
        b->boolean = in.Next() & 1;
        break;
    default: {
        const int32_t rows = 1 + in.Next() % 3;
        const uint16_t cols = uint16_t(1 + in.Next() % 3);
        xls_value_t a;
        if (xls_value_array(&a, rows, cols) != kResultOk) {
            b->kind = XLS_BASIC_EMPTY;
            break;
        }
        for (int32_t i = 0; i < rows * cols; ++i)
            Basic(in, &a.basic.array.elements[i], false);
        *b = a.basic;
        break;
    }
    }
}

/// One argument as the evaluator hands it over.
void Argument(Bytes& in, xls_value_t* v) {
    const uint8_t kind = in.Next() % 8;
    if (kind == 0 || kind == 1) { // a range over the sheet, sometimes a column or row
        xls_range_ref_t r{};
        r.first.row = in.Next() % 10;
        r.first.col = in.Next() % 10;
        r.last.row = kind == 1 ? r.first.row + in.Next() % 10 : in.Next() % 10;
        r.last.col = in.Next() % 10;
        xls_value_empty(v);
        if (xls_value_range(v, &r) != kResultOk)
            xls_value_empty(v);
        return;
    }
    if (kind == 2) { // a formula value with its cached result
        xls_basic_value_t cached;
        Basic(in, &cached, true);
        if (cached.kind == XLS_BASIC_EMPTY) { // as the evaluator gives it
            cached.kind = XLS_BASIC_INTEGER;
            cached.integer = 0;
        }
        xls_packed_expr_t expr{};
        xls_create_expr_value(v, &expr, &cached);
        return;
    }
    Plain(in, v, true);
}

void Check(int number, const xls_value_t* result, bool nonFiniteGiven) {
    const xls_basic_value_t* b = nullptr;
    if (xls_basic_value(result, &b) != kResultOk || !b)
        return;
    if (b->kind == XLS_BASIC_STRING && b->string) {
        size_t n = 0;
        while (b->string[n])
            ++n;
        if (n > 32767) {
            std::fprintf(stderr, "function %d: a text of %zu units\n", number, n);
            std::abort(); // longer than a cell holds
        }
    }
    if (b->kind == XLS_BASIC_DOUBLE && !std::isfinite(b->number) && !nonFiniteGiven) {
        std::fprintf(stderr, "function %d: %g\n", number, b->number);
        std::abort(); // no cell holds an infinity or NaN
    }
}

std::vector<uint16_t> U(const char* s) {
    std::vector<uint16_t> v(s, s + std::strlen(s));
    v.push_back(0);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xls_func_library_install(); // as a program does before driving the core
    // OSTX_FUZZ_FUNCTIONS=4,5,62 narrows the run to those function numbers.
    static std::vector<int> numbers;
    if (numbers.empty()) {
        const char* only = std::getenv("OSTX_FUZZ_FUNCTIONS");
        for (int n = 0; n < xls_func_table_count; ++n) {
            bool chosen = only == nullptr;
            for (const char* p = only; p && *p && !chosen;
                 p = std::strchr(p, ',') ? std::strchr(p, ',') + 1 : "")
                chosen = std::atoi(p) == n;
            if (chosen && xls_func_implementation(n))
                numbers.push_back(n);
        }
        if (numbers.empty())
            std::abort(); // nothing to call
    }
    Bytes in{data, size};

    xls_pool pool{};
    (void)gdw_os_get_mem(&pool.mem); // always succeeds
    xls_file* wb = nullptr;
    if (xls_wb_create(&pool, &wb) != kResultOk)
        return 0;
    xls_sheet_t* sheet = nullptr;
    if (xls_wb_add_default_xfs(wb) != kResultOk ||
        xls_wb_add_sheet(wb, U("Sheet1").data(), &sheet) != kResultOk) {
        xls_close(wb);
        return 0;
    }
    wb->dates_1904 = in.Next() & 1;
    // The sheet: 10x10 cells from the input, some left without a record.
    for (uint32_t r = 0; r < 10; ++r)
        for (uint32_t c = 0; c < 10; ++c) {
            xls_value_t v;
            Plain(in, &v, true);
            if (v.basic.kind == XLS_BASIC_EMPTY)
                continue;
            if (xls_sheet_store_cell(sheet, c, r, kXlsDefaultXf, &v) != kResultOk)
                xls_free_value(&v);
        }

    for (int calls = 0; calls < 16 && in.More(); ++calls) {
        const int number = numbers[in.Next() % numbers.size()];
        const xls_func_entry_t* row = xls_func_lookup(number);
        const int span = row->max_args - row->min_args + 1;
        const int count = row->min_args + (span > 0 ? in.Next() % span : 0);
        std::vector<xls_value_t> args(size_t(count) + 1);
        for (int i = 0; i < count; ++i)
            Argument(in, &args[size_t(i)]);
        xls_recalc_env env{&wb->pool.mem, nullptr, sheet,
                           cell_t{int32_t(in.Next() % 12), int32_t(in.Next() % 12)}, nullptr};
        xls_value_t result = xls_func_implementation(number)(&env, args.data(), count);
        Check(number, &result, in.nonFinite);
        xls_free_value(&result);
        for (int i = 0; i < count; ++i)
            xls_free_value(&args[size_t(i)]);
    }
    xls_close(wb);
    return 0;
}
