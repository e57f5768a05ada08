// Pinned cell handles: a cell record held for as long as the handle lives, its pin given back
// when the handle lets go, so that a paged cell store never moves a record in use.
#pragma once

#include "core/result.h"
#include "sheet/core/cell-read.h"

/// A pinned cell record whose value is replaced through set.
struct auto_value_t {
    xls_cell_t* cell = nullptr;

    auto_value_t() = default;
    /// Takes over the pin of a cell that was handed out pinned.
    explicit auto_value_t(xls_cell_t* pinned) : cell(pinned) {}
    auto_value_t(const auto_value_t& other) : cell(other.cell) {
        if (cell)
            ++cell->pin;
    }
    auto_value_t& operator=(const auto_value_t& other) {
        if (other.cell)
            ++other.cell->pin;
        xls_cell_release(cell);
        cell = other.cell;
        return *this;
    }
    ~auto_value_t() { xls_cell_release(cell); }

    /// Gives back the pin held and takes over that of pinned (may be null).
    void reset(xls_cell_t* pinned = nullptr) {
        xls_cell_release(cell);
        cell = pinned;
    }
    xls_value_t* value() const { return cell ? &cell->value : nullptr; }

    /// Makes the value a formula with expr (taken over; it may be the record's own expression)
    /// and a copy of cached as its result, the old result freed, and marks the record changed.
    OSTX_NODISCARD ResultCode set(const xls_packed_expr_t* expr, const xls_basic_value_t* cached);
};

/// Marks a record changed since its page was last written.
inline void xls_cell_mark_changed(xls_cell_t* cell) {
    cell->flags = uint8_t((cell->flags | XLS_CELL_CHANGED) & ~XLS_CELL_SWAPPED);
}

/// A sheet and a pinned cell record of it.
struct xls_cell_ptr {
    xls_sheet_t* sheet = nullptr;
    auto_value_t cell;
};
