// The accessors over both workbook forms: each handle answers through its form's table, the
// binary form's table arrives with the first binary record, and a handle without a table
// answers none.
#include "sheet/core/base/number-format.h"
#include "sheet/core/base/zuv-mem.h"
#include "sheet/core/workbook/wb-forms.h"
#include "sheet/formats/xls-workbook.h"
#include "sheet/formats/xlx-file.h"

#include <gtest/gtest.h>

namespace test_wb_forms {

namespace {

// The constructor uses EXPECT because gtest's ASSERT macros return from the enclosing function and
// cannot be used in a constructor. A failed allocation is therefore reported, but the test body
// still runs.
struct Pool {
    xls_pool pool{};
    Pool() { EXPECT_EQ(kResultOk, gdw_os_get_mem(&pool.mem)); }
};

// Puts back the binary form's table as it was when the test began.
class KeepBiffTable {
public:
    KeepBiffTable() : m_saved(xls_form_ops_for(XLS_FORM_BIFF)) {}
    // The form's table is looked up without a workbook or a pool, so a change made by one test
    // would be seen by the next. The destructor also runs when an ASSERT returns early, and it
    // puts back a null table just as it does a real one.
    ~KeepBiffTable() { xls_form_register(XLS_FORM_BIFF, m_saved); }
    KeepBiffTable(const KeepBiffTable&) = delete;
    KeepBiffTable& operator=(const KeepBiffTable&) = delete;

private:
    const xls_form_ops* m_saved;
};

// Both cases run through the same expectations: a null handle, and a handle whose form number 7
// has no table. The answers agree except where a line tests c.wb itself.
TEST(WbForms, NullHandlesAndFormsWithoutATableAnswerNone) {
    xls_file unknown{};
    unknown.form = 7;
    xls_sheet_t unknownSheet{};
    unknownSheet.form = 7;
    // The sheet does point at a workbook, so the null expected from xls_wb_from_sheet below comes
    // from the missing table and not from an empty field.
    unknownSheet.workbook = &unknown;
    const uint16_t name[] = {'A', 0};
    struct Case {
        const char* what;
        xls_file* wb;
        xls_sheet_t* sheet;
    };
    for (const Case& c :
         {Case{"null", nullptr, nullptr}, Case{"form 7", &unknown, &unknownSheet}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0u, xls_sheet_count(c.wb));
        EXPECT_EQ(nullptr, xls_sheet_handle(c.wb, 0));
        EXPECT_EQ(-1, xls_sheet_index(c.wb, name, -1));
        EXPECT_EQ(-1, xls_sheet_index(c.sheet));
        EXPECT_EQ(nullptr, xls_sheet_name(c.sheet));
        EXPECT_EQ(nullptr, xls_wb_from_sheet(c.sheet));
        EXPECT_EQ(nullptr, xls_pool_from_wb(c.wb));
        EXPECT_EQ(nullptr, xls_named_get_by_index(c.wb, 1));
        // Starting at 9 makes the later check for 0 meaningful: the accessor has to clear the out
        // parameter even though it finds nothing.
        uint32_t number = 9;
        EXPECT_EQ(nullptr, xls_named_get_by_name(c.wb, name, &number));
        EXPECT_EQ(0u, number);
        EXPECT_EQ(nullptr, xls_shared_expr_get(xls_apos_sheet{c.sheet, {0, 0}}));
        EXPECT_FALSE(xls_is_sst_str(c.wb, name));
        EXPECT_FALSE(xls_1904_dates(c.wb));
        xls_sheet_t *first = nullptr, *last = nullptr;
        EXPECT_EQ(kErrMissingObject, xls_externsheet_readref(c.wb, 0, &first, &last));
        uint16_t index = 0;
        EXPECT_EQ(kErrMissingObject, xls_externsheet_refindex(c.wb, nullptr, nullptr, &index));
        // Nothing to register in a form without references between sheets; nothing at all
        // without a workbook.
        EXPECT_EQ(c.wb ? kResultOk : kErrMissingObject,
                  xls_externsheet_addref(c.wb, nullptr, nullptr));
        // Without a workbook's own formats only the built-in ones are known.
        EXPECT_EQ(xls_default_format_by_index(14, nullptr),
                  xls_get_number_format(c.wb, 14, nullptr));
        EXPECT_EQ(nullptr, xls_get_number_format(c.wb, 200, nullptr));
        EXPECT_EQ(kErrMissingObject, xls_find_or_create_number_format(c.wb, name, &index, nullptr));
        uint32_t count = 9;
        EXPECT_EQ(nullptr, xls_unsupported_cells(c.wb, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(kErrMissingObject, xls_add_unsupported_cell(c.wb, xls_apos_sheet{}));
        EXPECT_EQ(nullptr, xls_sheet_cell_info_array(c.sheet));
        auto_value_t value;
        EXPECT_EQ(kErrMissingObject, xls_get_cell_value(c.sheet, 0, 0, &value));
        xls_read_cell_info info(XLS_READ_VALUE);
        EXPECT_EQ(kErrMissingObject, xls_read_cell(c.sheet, 0, 0, &info, nullptr));
        xls_orange range{};
        EXPECT_EQ(kErrMissingObject, xls_sheet_dimensions(c.sheet, &range));
    }
}

// Two entry points are tried: pass 0 creates a whole workbook, pass 1 initialises a lone sheet
// with no workbook. Either one has to leave the binary table registered.
TEST(WbForms, MakingABinaryRecordInstallsItsTable) {
    KeepBiffTable keep;
    EXPECT_EQ(&kXlsPackageFormOps, xls_form_ops_for(XLS_FORM_PACKAGE));
    EXPECT_EQ(nullptr, xls_form_ops_for(2));
    for (int how = 0; how < 2; ++how) {
        // The slot is emptied at the start of each pass. Without this the table installed by pass
        // 0 would still be there and pass 1 would prove nothing.
        xls_form_register(XLS_FORM_BIFF, nullptr);
        ASSERT_EQ(nullptr, xls_form_ops_for(XLS_FORM_BIFF));
        Pool p;
        xls_file* wb = nullptr;
        xls_sheet_t sheet;
        if (how == 0) {
            ASSERT_EQ(kResultOk, xls_wb_create(&p.pool, &wb));
        } else {
            xls_sheet_init(nullptr, &sheet);
        }
        EXPECT_EQ(&kXlsBiffFormOps, xls_form_ops_for(XLS_FORM_BIFF)) << how;
        // In pass 1 no workbook was made, so this call gets a null handle.
        xls_close(wb);
    }
}

// Each form's answers come from its own table, whatever the handle's other fields hold.
TEST(WbForms, EachHandleAnswersThroughItsFormsTable) {
    KeepBiffTable keep;
    Pool p;
    xls_file* binary = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_create(&p.pool, &binary));
    const uint16_t name[] = {'S', 0};
    xls_sheet_t* sheet = nullptr;
    ASSERT_EQ(kResultOk, xls_wb_add_sheet(binary, name, &sheet));
    xls_file* package = nullptr;
    ASSERT_EQ(kResultOk, gdw_xlx_create(&p.pool, nullptr, &package));
    // The package count is taken before the binary table is swapped, so it can be compared again
    // while the fake is registered.
    const uint32_t packageSheets = xls_sheet_count(package);
    EXPECT_GT(packageSheets, 0u);
    EXPECT_EQ(1u, xls_sheet_count(binary));
    EXPECT_EQ(binary, xls_wb_from_sheet(sheet));
    EXPECT_EQ(0, xls_sheet_index(binary, name, -1));

    xls_form_ops fake = kXlsBiffFormOps;
    // The fake answers differ from the real ones, 42 against 1 sheet and 7 against index 0, so a
    // call that bypassed the registered table would show up.
    fake.sheet_count = [](const xls_file*) { return 42u; };
    fake.sheet_find = [](const xls_file*, const uint16_t*, int32_t) { return 7; };
    xls_form_register(XLS_FORM_BIFF, &fake);
    EXPECT_EQ(42u, xls_sheet_count(binary));
    EXPECT_EQ(7, xls_sheet_index(binary, name, -1));
    EXPECT_EQ(binary, xls_wb_from_sheet(sheet)); // entries not replaced stay the binary ones
    EXPECT_EQ(packageSheets, xls_sheet_count(package));
    // Registering the real table again also shows that the workbook keeps no private copy of the
    // fake's answers: the count goes from 42 back to 1. It also means the close below runs with
    // the regular entries.
    xls_form_register(XLS_FORM_BIFF, &kXlsBiffFormOps);
    EXPECT_EQ(1u, xls_sheet_count(binary));

    gdw_xlx_close(&package);
    xls_close(binary);
}

} // namespace

} // namespace test_wb_forms
