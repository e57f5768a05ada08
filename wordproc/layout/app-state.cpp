#include "wordproc/layout/app-state.h"

DAppState::DAppState() = default;

// DList owns plain malloc'd nodes and has no destructor of its own.
DAppState::~DAppState() {
    drawBlockers.Clear();
}

ResultCode DAppState::GetTrackChangeOptions(DTrackChangeOptions* out) const {
    if (!out)
        return kErrBadArgument;
    out->Copy(options);
    return kResultOk;
}
