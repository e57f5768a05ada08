#include "app/ui/save-failure.h"

#include "app/ui/localized-alert.h"

namespace save_failure {

// The engines' "no room on the disk" answers: the file layer's, the word engine's, the
// presentation engine's (before the save and during it).
constexpr ResultCode kDiskFull[] = {0x07370107, 0x07370327, 0x07372B04, 0x07372C16};
// "The file or folder is read-only", the word screen's "the document's file can only be read".
constexpr ResultCode kReadOnly[] = {0x07370108, 0x07370A04};

} // namespace save_failure

bool IsDiskFullResult(ResultCode code) {
    for (ResultCode full : save_failure::kDiskFull)
        if (code == full)
            return true;
    return false;
}

bool IsReadOnlyResult(ResultCode code) {
    for (ResultCode readOnly : save_failure::kReadOnly)
        if (code == readOnly)
            return true;
    return false;
}

AlertRequest DiskFullAlert() {
    return LocalizedAlert(0, "Disk Full",
                          "The disk is full, so the document could not be saved.  It stays "
                          "open with your changes: free some space, then save again.",
                          {"OK"});
}
