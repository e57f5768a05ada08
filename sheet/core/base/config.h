// The per-document configuration of the spreadsheet engine: three boolean options, made active
// (per thread) around every call into the engine for that document.
#pragma once

#include "core/result.h"

#include <cstdint>

enum gdw_configuration_types : int {
    /// The grid renderer draws cell backgrounds. Default false.
    gdw_config_draw_cell_backgrounds = 1,
    /// Workbooks keep their cells in pages that can go to the swap file. Default true.
    gdw_config_cell_paging = 2,
    /// A frozen sheet's saved view offset is taken as stored (else the frozen area is
    /// subtracted). Default false.
    gdw_config_view_offset_as_stored = 3,
};

/// Three bytes, in this order: option 3, option 1, option 2.
struct gdw_file_configuration {
    uint8_t view_offset_as_stored;
    uint8_t draw_cell_backgrounds;
    uint8_t cell_paging;
};

/// Allocates a configuration with the defaults. kErrMissingObject for a null out-pointer;
/// kErrNoMemory (and *out null) when it cannot be allocated.
OSTX_NODISCARD ResultCode gdw_config_get_new_configuration(gdw_file_configuration** out);
/// Frees *config and clears the pointer; when it is the calling thread's active configuration
/// that slot is cleared too. Null does nothing.
void gdw_config_release_configuration(gdw_file_configuration** config);
/// Makes config (or null) the calling thread's active configuration.
void gdw_config_set_active_configuration(gdw_file_configuration* config);
/// The calling thread's active configuration, or null.
gdw_file_configuration* gdw_config_get_active_configuration();
/// The option's value in the active configuration; false with none active or an unknown option.
bool gdw_config_get_boolean_configuration_option(gdw_configuration_types option);
