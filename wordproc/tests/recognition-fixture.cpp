/*
 * Builds ZIP packages for tests in two steps: one function composes the XML parts of a small
 * package as pairs of name and text, the other deflates such a list into a file through the ZIP
 * writer's callbacks on a VFile. Because the entries pass between them as plain data, a test can
 * alter, add or drop parts before writing.
 */
#include "recognition-fixture.h"

#include <gtest/gtest.h>

#include "core/vfile.h"
#include "core/zip.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace recognition {

void WritePackage(const std::string& path, const Entries& entries) {
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    // The writer reaches the disk only through this context, so `file` and `context` must stay
    // alive until zipClose has returned.
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr);
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    for (const auto& [name, data] : entries) {
        // Method 8 is deflate and level -1 the library's default. A failed assertion returns from
        // this function only, so the calling test goes on.
        ASSERT_EQ(
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, -1),
            ZipOk);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), uint32_t(data.size())), ZipOk);
        ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

Entries MinimalPackage(const std::string& mainPart, const std::string& contentType,
                       bool typeFirst) {
    const std::string type = std::string("Type=\"") + kXmlWordOfficeDocumentType + "\"";
    const std::string target = "Target=\"" + mainPart + "\"";
    // The core-properties relationship stands first, so a reader must select by Type; taking the
    // first Relationship would give docProps/core.xml.
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
        "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId1\" " +
        (typeFirst ? type + " " + target : target + " " + type) + "/></Relationships>";
    // Part names here start with exactly one slash: "/word/document.xml" and "word/document.xml"
    // both become "/word/document.xml", while Target keeps the caller's spelling.
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/" +
        (mainPart[0] == '/' ? mainPart.substr(1) : mainPart) + "\" ContentType=\"" + contentType +
        "\"/></Types>";
    return {{"[Content_Types].xml", types},
            {"_rels/.rels", rels},
            {mainPart[0] == '/' ? mainPart.substr(1) : mainPart, "<w:document/>"}};
}

} // namespace recognition
