/*
 * Adapts a part stream to the tokenizer's read callback, so that a short final read still hands
 * over its bytes.
 */
#include "wordproc/ooxml/xml-stream-callback.h"

#include "core/stream.h"
#include "core/vfile.h"

unsigned ZuvStreamXMLCallback(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    unsigned read = 0;
    ResultCode rc = static_cast<IZuvStream*>(context)->Read(maxBytes, buffer, &read);
    if (rc == kErrFileEnd)
        rc = kResultOk;
    *delivered = rc == kResultOk ? read : 0;
    return rc;
}
