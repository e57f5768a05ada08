/*
 * Opens a package as a ZIP archive read through VFile callbacks and hands out part streams that
 * the package itself owns. Open has to succeed before Stream is called, since each stream is built
 * on the archive it sets.
 */
#include "pptx-package.h"

#include "commands.h"

namespace ostx_pptx {

namespace bos = Brommel_Ostrane_Stagewell;

PptxPackage::~PptxPackage() {
    for (bos::DXmlReadOnlyStream* s : m_streams)
        s->ReleaseStream();
    if (archive)
        unzClose(archive);
}

int PptxPackage::Open(const std::string& path) {
    if (const int status = CheckInputFile(path))
        return status;
    // The archive opens the file through the back end.
    if (const ResultCode rc = file.Init(path.c_str()))
        return FailCode(path, rc);
    bos::InitZipInfo(&file, &context, &callbacks);
    int err = ZipOk;
    archive = unzOpen2WithError(kZipVFileName, &callbacks, &err);
    if (!archive) {
        // An error noted in the callback context takes precedence over the ZIP library's own code.
        const ResultCode cause = context.lastError != 0 ? ResultCode(context.lastError)
                                                        : TranslateMiniZipErrToCoreErr(err);
        return FailCode(path, cause, nullptr, "cannot read the package");
    }
    return 0;
}

ResultCode PptxPackage::Stream(const std::string& part, bos::DXmlReadOnlyStream** out) {
    auto* stream = new bos::DXmlReadOnlyStream;
    const ResultCode rc = stream->Init(nullptr, archive, &file, part.c_str());
    // A stream that fails here is released at once and never enters m_streams; `*out` stays
    // untouched.
    if (rc != kResultOk) {
        stream->ReleaseStream();
        return rc;
    }
    m_streams.push_back(stream);
    *out = stream;
    return kResultOk;
}

} // namespace ostx_pptx
