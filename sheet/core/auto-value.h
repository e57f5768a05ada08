// Pinned cell handles (interim, with the interim cell table): a cell record held for as long as
// the handle lives, its pin given back when the handle lets go.
#pragma once

#include "core/result.h"
#include "sheet/formats/xls-cells-interim.h"

/// One-pointer holder of a pinned cell record.
class auto_cell_t {
public:
    auto_cell_t() = default;
    explicit auto_cell_t(xls_cell_t* pinned) : m_cell(pinned) {}
    auto_cell_t(const auto_cell_t& other) : m_cell(other.m_cell) { gdw_cell_pin(m_cell); }
    auto_cell_t(auto_cell_t&& other) noexcept : m_cell(other.m_cell) { other.m_cell = nullptr; }
    auto_cell_t& operator=(const auto_cell_t& other) {
        gdw_cell_pin(other.m_cell);
        adopt(other.m_cell);
        return *this;
    }
    ~auto_cell_t() { reset(); }
    void adopt(xls_cell_t* pinned) {
        gdw_cell_unpin(m_cell);
        m_cell = pinned;
    }
    void reset() { adopt(nullptr); }
    xls_cell_t* get() const { return m_cell; }
    xls_cell_t* operator->() const { return m_cell; }
    explicit operator bool() const { return m_cell != nullptr; }

protected:
    xls_cell_t* m_cell = nullptr;
};

/// A pinned cell whose value is replaced through set.
class auto_value_t : public auto_cell_t {
public:
    using auto_cell_t::auto_cell_t;
    xls_value_t* value() const { return m_cell ? &m_cell->value : nullptr; }
    /// Frees the old cached result and makes the value a formula of expr (taken over) with
    /// cached (taken over) as its result; marks the record changed.
    void set(const xls_packed_expr_t* expr, const xls_basic_value_t* cached);
};

/// A sheet and a pinned cell record of it.
struct xls_cell_ptr {
    xls_sheet_t* sheet = nullptr;
    auto_value_t cell;
};
