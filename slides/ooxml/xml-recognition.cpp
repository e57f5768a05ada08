/*
 * Decides whether a file is a presentation package, an encrypted package or neither. The file is
 * first opened as a ZIP archive; inside it the root relationships give the main part's name, and
 * the content types must then list that very part with an accepted type. Both entries go through
 * one scanning routine that hands each tokenizer item to a visitor until one says yes. A file that
 * is no ZIP, or a ZIP that holds no presentation, goes on to the check for encryption, while other
 * failures end the search at once.
 */
#include "slides/ooxml/xml-recognition.h"

#include <cstdlib>
#include <cstring>

#include "core/crypt-ooxml.h"
#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "slides/ooxml/pptx-result.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_recognition {

constexpr char kOfficeDocumentType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

constexpr const char* kMainContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
};

// Entry names as the package writes them; the folding of ASCII case mirrors how the other
// package readers locate "_rels/.rels".
constexpr int kFoldCase = 0;

// The length is compared first, so a longer value that merely starts with the text is refused and
// memcmp stays within both.
bool ValueIs(const DXMLTokenizerAttribute& attribute, const char* text) {
    const size_t length = std::strlen(text);
    return attribute.valueLength == length && std::memcmp(attribute.value, text, length) == 0;
}

bool NameIs(const char* name, uint32_t length, const char* text) {
    const size_t expected = std::strlen(text);
    return length == expected && std::memcmp(name, text, expected) == 0;
}

bool IsElement(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           NameIs(item.name, item.length, name);
}

// The result points into the item, so it has to be used before the next item is parsed into it.
const DXMLTokenizerAttribute* FirstAttribute(const DXMLTokenizerItem& item, const char* name) {
    for (uint32_t i = 0; i < item.attributeCount; ++i) {
        const DXMLTokenizerAttribute& attribute = item.attributes[i];
        if (NameIs(attribute.name, attribute.nameLength, name))
            return &attribute;
    }
    return nullptr;
}

/// Runs `visit` over the items of entry `name` until it answers true (kXMLOk) or the entry
/// ends (kXMLEndOfInput). A missing entry is "not a presentation".
template <typename Visit>
ResultCode ScanEntry(UnzipArchive* archive, const char* name, Visit visit) {
    int zr = unzLocateFile(archive, name, kFoldCase);
    if (zr == ZipEndOfList)
        return kErrPptxNotPresentation;
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    if ((zr = unzOpenCurrentFile(archive)) != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    DXMLTokenizer tokenizer;
    tokenizer.SetPrefixBindings(kXMLPackagePartBindings); // both parts under any prefix
    // A failed start leaves rc other than kXMLOk: the loop is skipped and the code is translated
    // with the rest below.
    unsigned rc = tokenizer.Initialize(ZipXMLCallback, archive);
    DXMLTokenizerItem item{};
    bool matched = false;
    while (rc == kXMLOk) {
        rc = tokenizer.ParseItem(&item);
        if (rc == kXMLOk && visit(item)) {
            matched = true;
            break;
        }
    }
    (void)unzCloseCurrentFile(archive); // read-only; a CRC mismatch of a partial read is moot
    // A match wins over whatever follows it in the entry, as the rest is never parsed.
    if (matched)
        return kResultOk;
    if (rc == kXMLOk || rc == kXMLEndOfInput)
        return kErrPptxNotPresentation;
    if (rc == kXMLOutOfMemory)
        return kErrPptxNoMemory;
    // A bad attribute counts as "not a presentation" and not as a failure, so
    // RecognizePowerPoint2007File still goes on to the encryption check.
    if (rc == kXMLBadAttribute)
        return kErrPptxNotPresentation;
    return rc;
}

} // namespace xml_recognition

ResultCode RecognizePowerPointXMLAsZipFile(UnzipArchive* archive, char** mainPart) {
    using namespace xml_recognition;
    if (mainPart)
        *mainPart = nullptr;
    if (!archive)
        return kErrPptxNotPresentation;

    char* target = nullptr;
    bool noMemory = false;
    ResultCode rc = ScanEntry(archive, "_rels/.rels", [&](const DXMLTokenizerItem& item) {
        if (!IsElement(item, "Relationship"))
            return false;
        const DXMLTokenizerAttribute* type = FirstAttribute(item, "Type");
        if (!type || !ValueIs(*type, kOfficeDocumentType))
            return false;
        // Without a Target the name is empty, and the second scan then looks for a PartName of
        // just "/".
        const DXMLTokenizerAttribute* value = FirstAttribute(item, "Target");
        const char* text = value ? value->value : "";
        uint32_t length = value ? value->valueLength : 0;
        // An absolute target names the same part as its relative form (ECMA-376 Part 2,
        // 9.3.2): keep it without its "/".
        if (length > 0 && text[0] == '/') {
            ++text;
            --length;
        }
        // The value belongs to the item, so a copy is kept for the second scan. A failed
        // allocation also answers true to stop the scan; noMemory then tells it from a match.
        target = static_cast<char*>(std::malloc(length + 1u));
        if (!target) {
            noMemory = true;
            return true;
        }
        std::memcpy(target, text, length);
        target[length] = '\0';
        return true;
    });
    if (noMemory)
        return kErrPptxNoMemory;
    if (rc != kResultOk) {
        std::free(target);
        return rc;
    }

    const size_t targetLength = std::strlen(target);
    rc = ScanEntry(archive, "[Content_Types].xml", [&](const DXMLTokenizerItem& item) {
        if (!IsElement(item, "Override"))
            return false;
        const DXMLTokenizerAttribute* part = FirstAttribute(item, "PartName");
        // PartName carries a leading "/" that the target has lost: "ppt/presentation.xml" with 20
        // characters fits "/ppt/presentation.xml" with 21. Letter case must agree.
        if (!part || part->valueLength != targetLength + 1 || part->value[0] != '/' ||
            std::memcmp(part->value + 1, target, targetLength) != 0)
            return false;
        const DXMLTokenizerAttribute* type = FirstAttribute(item, "ContentType");
        if (!type)
            return false;
        for (const char* accepted : kMainContentTypes)
            if (ValueIs(*type, accepted))
                return true;
        return false;
    });
    // The name changes owner only on success with somewhere to put it; otherwise it is freed here.
    if (rc == kResultOk && mainPart)
        *mainPart = target;
    else
        std::free(target);
    return rc;
}

ResultCode RecognizeXMLEncryptedFile(VFile* file, bool* encrypted) {
    if (!encrypted)
        return kErrBadArgument;
    *encrypted = false;
    if (!file)
        return kErrPptxRecognizeNullFile;
    return DXMLEncryption::RecognizeEncryptedFile(file, encrypted);
}

ResultCode RecognizePowerPoint2007File(VFile* file, int32_t* format) {
    using namespace xml_recognition;
    if (!file)
        return kErrPptxRecognizeNullFile;
    if (!format)
        return kErrBadArgument;
    // An open file is read where it stands and stays open; a closed one is opened for the look.
    ZipVFileContext context{file, 0};
    ZipIoCallbacks callbacks{};
    if (file->GetOpenMode() != VFile::kClosed)
        fill_vfile_open_filefunc(&callbacks, &context);
    else
        fill_vfile_filefunc(&callbacks, &context);
    // Null means the file did not open as a ZIP archive, which is no error yet, since an encrypted
    // package is a compound file instead.
    UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
    if (archive) {
        // A failure here is kept in rc, so that the archive is closed before any return.
        ResultCode rc = file->SetBufferSize(4096);
        if (rc == kResultOk)
            rc = RecognizePowerPointXMLAsZipFile(archive, nullptr);
        (void)unzClose(archive); // only read: closing loses nothing
        if (rc == kResultOk) {
            *format = kPptxRecognizedPackage;
            return kResultOk;
        }
        if (rc != kErrPptxNotPresentation)
            return rc;
    }
    bool encrypted = false;
    ResultCode rc = RecognizeXMLEncryptedFile(file, &encrypted);
    if (rc != kResultOk)
        return rc;
    if (!encrypted)
        return kErrPptxNotPresentation;
    *format = kPptxRecognizedEncrypted;
    return kResultOk;
}

} // namespace Brommel_Ostrane_Stagewell
