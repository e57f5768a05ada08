/*
 * Streams a memory buffer through SafeSave in chunks, reporting the first failure.
 */
#include "appbase/file-write.h"

#include "core/safe-save.h"

#include <algorithm>

ResultCode WriteWholeFile(const std::string& path, const unsigned char* data, size_t size) {
    SafeSave save;
    OSTX_TRY(save.Begin(path.c_str()));
    size_t done = 0;
    while (done < size) {
        // Chunks of at most 1 MiB keep the count within unsigned: 2.5 MiB goes as 1, 1 and 0.5.
        const unsigned chunk = unsigned(std::min<size_t>(size - done, 1u << 20));
        ResultCode rc = save.File()->Write(chunk, data + done);
        if (rc != kResultOk) {
            (void)save.Abort(); // the write's failure is the one to report
            return rc;
        }
        done += chunk;
    }
    return save.Commit();
}
