// Recognition of word-processing packages: the officeDocument relationship of "_rels/.rels"
// names the main part, and its Override in "[Content_Types].xml" must carry one of the two
// word-processing main content types.
#include <cstdlib>
#include <cstring>

#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace {

constexpr char kDocumentContentType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr char kMacroDocumentContentType[] =
    "application/vnd.ms-word.document.macroEnabled.main+xml";

// Entry names are looked up with ASCII case folded: a package written with "_Rels/.rels" is
// still found.
constexpr int kFoldCase = 0;

bool Equals(const char* value, uint32_t length, const char* text) {
    return value && length == std::strlen(text) && std::memcmp(value, text, length) == 0;
}

bool IsTag(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           Equals(item.name, item.length, name);
}

/// The value and its length of attribute `name` of a tag (the last one when it repeats).
const DXMLTokenizerAttribute* FindAttribute(const DXMLTokenizerItem& item, const char* name) {
    const DXMLTokenizerAttribute* found = nullptr;
    for (uint32_t i = 0; i < item.attributeCount; ++i)
        if (Equals(item.attributes[i].name, item.attributes[i].nameLength, name))
            found = &item.attributes[i];
    return found;
}

/// Locates and opens `name`, and runs `visit` over its items until it returns true (0) or the
/// entry ends (kXMLEndOfInput). A missing entry gives kErrWordNotRecognized, which the caller
/// maps to a corrupt package like every other failure here.
template <typename Visit> unsigned ScanEntry(UnzipArchive* archive, const char* name, Visit visit) {
    int zr = unzLocateFile(archive, name, kFoldCase);
    if (zr == ZipEndOfList)
        return kErrWordNotRecognized;
    if (zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    if ((zr = unzOpenCurrentFile(archive)) != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    DXMLTokenizer tokenizer;
    unsigned rc = tokenizer.Initialize(ZipXMLCallback, archive);
    DXMLTokenizerItem item{};
    while (rc == kXMLOk) {
        rc = tokenizer.ParseItem(&item);
        if (rc == kXMLOk && visit(item))
            break;
    }
    // A CRC mismatch shows only once the whole entry has been read: the scan saw damaged data.
    zr = unzCloseCurrentFile(archive);
    if ((rc == kXMLOk || rc == kXMLEndOfInput) && zr != ZipOk)
        return TranslateMiniZipErrToCoreErr(zr);
    return rc;
}

} // namespace

unsigned ZipXMLCallback(void* context, unsigned maxBytes, char* buffer, unsigned* delivered) {
    *delivered = 0;
    const int n = unzReadCurrentFile(static_cast<UnzipArchive*>(context), buffer, maxBytes);
    if (n < 0)
        return TranslateMiniZipErrToCoreErr(n);
    *delivered = static_cast<unsigned>(n);
    return 0;
}

ResultCode RecognizeWordXMLAsZipFile(UnzipArchive* archive, char** mainPartName) {
    if (mainPartName)
        *mainPartName = nullptr;
    if (!archive)
        return kErrWordNotRecognized;

    char* name = nullptr;
    unsigned rc = ScanEntry(archive, "_rels/.rels", [&](const DXMLTokenizerItem& item) {
        if (!IsTag(item, "Relationship"))
            return false;
        const DXMLTokenizerAttribute* type = FindAttribute(item, "Type");
        const DXMLTokenizerAttribute* target = FindAttribute(item, "Target");
        if (!type || !target || !Equals(type->value, type->valueLength, kXmlWordOfficeDocumentType))
            return false;
        name = static_cast<char*>(std::malloc(target->valueLength + 1));
        if (name) {
            std::memcpy(name, target->value, target->valueLength);
            name[target->valueLength] = 0;
        }
        return true;
    });
    if (rc == kXMLOk && !name)
        rc = kErrModelNoMemory; // the copy failed: ends below as a corrupt package

    bool accepted = false;
    if (rc == kXMLOk) {
        const size_t nameLength = std::strlen(name);
        rc = ScanEntry(archive, "[Content_Types].xml", [&](const DXMLTokenizerItem& item) {
            if (!IsTag(item, "Override"))
                return false;
            const DXMLTokenizerAttribute* part = FindAttribute(item, "PartName");
            if (!part || part->valueLength != nameLength + 1 || part->value[0] != '/' ||
                std::memcmp(part->value + 1, name, nameLength) != 0)
                return false;
            const DXMLTokenizerAttribute* type = FindAttribute(item, "ContentType");
            accepted = type && (Equals(type->value, type->valueLength, kDocumentContentType) ||
                                Equals(type->value, type->valueLength, kMacroDocumentContentType));
            return accepted;
        });
    }

    if (rc == kXMLOk && accepted) {
        if (mainPartName)
            *mainPartName = name;
        else
            std::free(name);
        return kResultOk;
    }
    std::free(name);
    // Reading to the end without a match is "not this format"; anything that stopped the
    // reading (a missing entry, malformed XML, a damaged entry) is a damaged package.
    if (rc == kXMLOk || rc == kXMLEndOfInput)
        return kErrWordNotRecognized;
    return kErrXmlWordCorruptPackage;
}

ResultCode DXmlWordModel::RecognizeWordXMLFile(VFile* file, bool* isArchive) {
    if (isArchive)
        *isArchive = false;
    if (!file)
        return kErrWordNotRecognized;
    ZipVFileContext context{file, 0};
    ZipIoCallbacks callbacks{};
    fill_vfile_filefunc(&callbacks, &context);
    UnzipArchive* archive = unzOpen2(kZipVFileName, &callbacks);
    if (!archive)
        return kErrWordNotRecognized;
    if (isArchive)
        *isArchive = true;
    ResultCode rc = file->SetBufferSize(4096);
    if (rc == kResultOk)
        rc = RecognizeWordXMLAsZipFile(archive, nullptr);
    (void)unzClose(archive); // the archive only read: closing cannot lose anything
    return rc;
}
