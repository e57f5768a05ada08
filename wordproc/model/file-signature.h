// The record that names a document's working-file set and the state of the file it was made
// from; the module interface hands it to the screens, the model fills it.
#pragma once

#include <cstdint>

/// Identifies the saved state of a document's working files.
struct pgw_file_signature {
    uint32_t uniqueID;
    uint32_t checksum;
};
