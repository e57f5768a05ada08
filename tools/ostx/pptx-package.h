// A presentation package opened for the pptx commands: the file, its ZIP archive, and the
// read-only part streams taken from it, released before the archive closes.
#pragma once

#include <string>
#include <vector>

#include "core/vfile.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-stream.h"

namespace ostx_pptx {

class PptxPackage {
public:
    VFile file;
    ZipVFileContext context{};
    ZipIoCallbacks callbacks{};
    UnzipArchive* archive = nullptr;

    PptxPackage() = default;
    PptxPackage(const PptxPackage&) = delete;
    PptxPackage& operator=(const PptxPackage&) = delete;
    ~PptxPackage();

    /// Opens the package at `path`: 0, or the exit status after the failure was printed.
    int Open(const std::string& path);
    /// A read-only stream on `part`, kept until the package closes.
    ResultCode Stream(const std::string& part, Brommel_Ostrane_Stagewell::DXmlReadOnlyStream** out);

private:
    std::vector<Brommel_Ostrane_Stagewell::DXmlReadOnlyStream*> m_streams;
};

} // namespace ostx_pptx
