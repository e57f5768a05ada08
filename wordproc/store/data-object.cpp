// The defaults of the data-object operations that not every object needs.
#include "wordproc/store/data-object.h"

// These defaults report success because the messenger stops at the first failure: an object with
// nothing to do must not keep later ones from being called. Flush and ShiftDataPosition have no
// default, so concrete objects supply them.
ResultCode DDataObject::UnLoad(bool /*deleteFiles*/) {
    return kResultOk;
}
ResultCode DDataObject::CheckData() {
    return kResultOk;
}
ResultCode DDataObject::StartChange() {
    return kResultOk;
}
ResultCode DDataObject::EndChange() {
    return kResultOk;
}
ResultCode DDataObject::Undo() {
    return kResultOk;
}
ResultCode DDataObject::Redo() {
    return kResultOk;
}
ResultCode DDataObject::FlushChangeFile() {
    return kResultOk;
}
ResultCode DDataObject::ResetChangeFile() {
    return kResultOk;
}
ResultCode DDataObject::TruncateChangeFile() {
    return kResultOk;
}
void DDataObject::Verify() {}
