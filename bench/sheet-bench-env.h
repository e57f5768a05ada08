// What a spreadsheet benchmark's workbook runs in, shared by the benchmarks that make one.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "bench-memory.h"
#include "sheet/core/base/config.h"
#include "sheet/core/workbook/swap-file.h"
#include "sheet/core/workbook/workbook-records.h"

/// A scratch folder of its own for the swap file (removed with it), an active engine
/// configuration with cell paging on or off, and memory callbacks under a budget (0: none).
/// A workbook made from `pool` must be closed before this goes: declare it first.
class SheetBenchEnv {
public:
    SheetBenchEnv(const char* name, size_t budget, bool paging) {
        std::string tmpl = std::string("/tmp/ostx-bench-") + name + "-XXXXXX";
        if (::mkdtemp(tmpl.data()))
            m_folder = tmpl;
        m_folder16.assign(m_folder.begin(), m_folder.end());
        BenchCheck(gdw_config_get_new_configuration(&m_config), "configuration");
        m_config->cell_paging = paging ? 1 : 0;
        gdw_config_set_active_configuration(m_config);
        gdw_budget_mem_init(&bm, budget);
        pool.mem = bm.mem;
        pool.temp_folder = reinterpret_cast<const uint16_t*>(m_folder16.c_str());
    }
    ~SheetBenchEnv() {
        gdw_config_set_active_configuration(nullptr);
        gdw_config_release_configuration(&m_config);
        std::error_code ec;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ec);
    }
    SheetBenchEnv(const SheetBenchEnv&) = delete;
    SheetBenchEnv& operator=(const SheetBenchEnv&) = delete;

    const std::string& folder() const { return m_folder; }

    gdw_budget_mem_t bm{};
    xls_pool pool{};

private:
    std::string m_folder;
    std::u16string m_folder16;
    gdw_file_configuration* m_config = nullptr;
};
