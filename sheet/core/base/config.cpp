/*
 * Keeps a document's three option bytes in a heap block and, for each thread, a pointer to the
 * block in force. A caller allocates a configuration, makes it active on its own thread before
 * code that reads options runs, and releases it at the end. The option reader looks at the active
 * block alone, so a setting has no effect until its configuration is active.
 */
#include "sheet/core/base/config.h"

#include <cstdlib>

namespace {
// The active configuration is per thread: documents driven from different threads each see
// their own.
thread_local gdw_file_configuration* t_activeConfiguration = nullptr;
} // namespace

ResultCode gdw_config_get_new_configuration(gdw_file_configuration** out) {
    if (!out)
        return kErrMissingObject;
    auto* config =
        static_cast<gdw_file_configuration*>(std::malloc(sizeof(gdw_file_configuration)));
    *out = config;
    if (!config)
        return kErrNoMemory;
    // malloc leaves the bytes unset, so every field needs its default here.
    config->view_offset_as_stored = 0;
    config->draw_cell_backgrounds = 0;
    config->cell_paging = 1;
    return kResultOk;
}

void gdw_config_release_configuration(gdw_file_configuration** config) {
    if (!config || !*config)
        return;
    // Only the calling thread's slot can be cleared from here, so a configuration must not be
    // active on another thread when it is released.
    if (t_activeConfiguration == *config)
        t_activeConfiguration = nullptr;
    std::free(*config);
    *config = nullptr;
}

void gdw_config_set_active_configuration(gdw_file_configuration* config) {
    t_activeConfiguration = config;
}

gdw_file_configuration* gdw_config_get_active_configuration() {
    return t_activeConfiguration;
}

bool gdw_config_get_boolean_configuration_option(gdw_configuration_types option) {
    const gdw_file_configuration* config = t_activeConfiguration;
    if (!config)
        return false;
    switch (option) {
    case gdw_config_draw_cell_backgrounds:
        return config->draw_cell_backgrounds != 0;
    case gdw_config_cell_paging:
        return config->cell_paging != 0;
    case gdw_config_view_offset_as_stored:
        return config->view_offset_as_stored != 0;
    }
    return false;
}
