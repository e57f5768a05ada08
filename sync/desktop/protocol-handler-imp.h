// What the protocol handler's files share: the state of one upload.
#pragma once

#include <string>

#include "core/safe-save.h"
#include "sync/desktop/desktop-folder.h"
#include "sync/desktop/protocol-handler.h"

struct ProtocolHandler::Upload {
    ~Upload();
    /// The new file; committed over the destination when the last byte is in.
    SafeSave save;
    /// The folder that holds the destination, and the destination's name in it.
    UniqueFd parent;
    std::string leaf;
    /// The destination as the search index knows it (relative to the documents root).
    std::string indexPath;
    /// A folder that stood at the destination, moved aside until the new file took its place:
    /// the folder it was moved into and its name there.
    UniqueFd asideIn;
    std::string asideName;
};
