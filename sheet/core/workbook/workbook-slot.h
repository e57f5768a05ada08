// The current workbook: the workbook of the engine call in progress. The module interface sets it
// on entry to every call that works on a workbook and clears it on every way out; the code below
// reads it where no workbook is passed (a string value asking whether its text belongs to the
// workbook's shared-string storage). The slot is per thread, so that documents driven from
// different threads never see each other's workbook.
#pragma once

#include <cstdint>

struct xls_file;

/// Makes wb (or null) the calling thread's current workbook.
void gdw_set_current_wb(xls_file* wb);
/// The calling thread's current workbook, or null.
xls_file* gdw_get_current_wb();

/// Makes a workbook current for the life of the guard and puts back the one that was current
/// before (null on the outer level), on every way out of the scope.
class GdwCurrentWbScope {
public:
    explicit GdwCurrentWbScope(xls_file* wb) : m_previous(gdw_get_current_wb()) {
        gdw_set_current_wb(wb);
    }
    ~GdwCurrentWbScope() { gdw_set_current_wb(m_previous); }
    GdwCurrentWbScope(const GdwCurrentWbScope&) = delete;
    GdwCurrentWbScope& operator=(const GdwCurrentWbScope&) = delete;

private:
    xls_file* m_previous;
};

/// True when a workbook is current and text lies in its shared-string storage (such a text is
/// owned by that storage and never freed through a value); false otherwise, null text included.
bool gdw_value_is_sst_str(const uint16_t* text);
