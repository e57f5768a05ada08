// The function library reaches the core's table from the engine's entry points; the tests of
// this binary run as a program does once its module handle exists.
#include "sheet/core/base/func-table.h"
#include "sheet/engine/func-library.h"
#include "sheet/engine/func-stat.h"
#include "sheet/engine/gdw-file.h"

#include <gtest/gtest.h>

namespace {

class FuncLibraryInstalled : public ::testing::Environment {
public:
    void SetUp() override { xls_func_library_install(); }
};

const auto* const kInstalled = ::testing::AddGlobalTestEnvironment(new FuncLibraryInstalled);

// Takes the implementations out for one test and puts back what was there.
class WithoutLibrary {
public:
    WithoutLibrary() : m_saved(xls_func_set_implementations(nullptr)) {}
    ~WithoutLibrary() { (void)xls_func_set_implementations(m_saved); }
    WithoutLibrary(const WithoutLibrary&) = delete;
    WithoutLibrary& operator=(const WithoutLibrary&) = delete;

private:
    const xls_func_impls_t* m_saved;
};

TEST(FuncLibrary, MakingAModuleHandleInstallsIt) {
    WithoutLibrary none;
    EXPECT_EQ(nullptr, xls_func_implementation(4));
    gdw_file* handle = nullptr;
    ASSERT_EQ(kResultOk, gdw_get_file_instance(nullptr, nullptr, &handle));
    gdw_release_file_instance(&handle);
    EXPECT_EQ(&xls_func_sum, xls_func_implementation(4));
}

TEST(FuncLibrary, NumbersOutsideTheTableHaveNone) {
    ASSERT_NE(nullptr, xls_func_implementation(4));
    for (int number : {-1, xls_func_table_count, 0x7FFF})
        EXPECT_EQ(nullptr, xls_func_implementation(number)) << number;
}

TEST(FuncLibrary, InstallingAgainKeepsTheSameTable) {
    xls_func_library_install();
    const xls_func_impls_t* current = xls_func_set_implementations(&kXlsFuncLibrary);
    EXPECT_EQ(&kXlsFuncLibrary, current);
}

} // namespace
