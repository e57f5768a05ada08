// Recognition of word-processing packages: the officeDocument relationship of "_rels/.rels"
// names the main part, and its Override in "[Content_Types].xml" (or, without one, the Default
// of its extension) must carry one of the word-processing main content types (documents and
// templates). Part names compare with ASCII case folded.
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "core/vfile.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-part-names.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace {

constexpr char kDocumentContentType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr char kMacroDocumentContentType[] =
    "application/vnd.ms-word.document.macroEnabled.main+xml";
// Templates (.dotx, .dotm) hold the same main part under their own types (ECMA-376 Part 1,
// 11.3.10); the web viewer draws them.
constexpr char kTemplateContentType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
constexpr char kMacroTemplateContentType[] =
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";

// Entry names are looked up with ASCII case folded: a package written with "_Rels/.rels" is
// still found.
constexpr int kFoldCase = 0;

bool IsTag(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           XmlNameIs(item.name, item.length, name);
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
    tokenizer.SetPrefixBindings(kXMLPackagePartBindings); // both parts under any prefix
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

ResultCode RecognizeWordXMLAsZipFile(UnzipArchive* archive, char** mainPartName) {
    if (mainPartName)
        *mainPartName = nullptr;
    if (!archive)
        return kErrWordNotRecognized;

    // The Target is a part name relative to the package root: "/word/document.xml",
    // "./word/document.xml" and "word/document.xml" name the same part, and references such as
    // "&amp;" stand for their characters.
    std::string resolved;
    bool found = false;
    unsigned rc = ScanEntry(archive, "_rels/.rels", [&](const DXMLTokenizerItem& item) {
        if (!IsTag(item, "Relationship"))
            return false;
        const DXMLTokenizerAttribute* type = FindXmlAttribute(item, "Type");
        const DXMLTokenizerAttribute* target = FindXmlAttribute(item, "Target");
        if (!type || !target ||
            !XmlNameIs(type->value, type->valueLength, kXmlWordOfficeDocumentType))
            return false;
        found = ResolvePartName("", target->value, target->valueLength, &resolved);
        return found;
    });

    // The main part's type: its Override, else the Default of its extension (a package may
    // type every part by extension, ECMA-376 Part 2).
    bool accepted = false;
    bool overridden = false;
    bool byDefault = false;
    const size_t dot = resolved.rfind('.');
    const std::string extension =
        dot == std::string::npos || resolved.find('/', dot) != std::string::npos
            ? std::string()
            : resolved.substr(dot + 1);
    auto isWordType = [](const DXMLTokenizerAttribute* type) {
        if (!type)
            return false;
        for (const char* word : {kDocumentContentType, kMacroDocumentContentType,
                                 kTemplateContentType, kMacroTemplateContentType})
            if (XmlNameIs(type->value, type->valueLength, word))
                return true;
        return false;
    };
    if (rc == kXMLOk && found) {
        rc = ScanEntry(archive, "[Content_Types].xml", [&](const DXMLTokenizerItem& item) {
            if (IsTag(item, "Default") && !extension.empty()) {
                const DXMLTokenizerAttribute* ext = FindXmlAttribute(item, "Extension");
                if (ext && strcasecmp(DecodeXmlAttributeText(ext->value, ext->valueLength).c_str(),
                                      extension.c_str()) == 0)
                    byDefault = isWordType(FindXmlAttribute(item, "ContentType"));
                return false;
            }
            if (!IsTag(item, "Override"))
                return false;
            const DXMLTokenizerAttribute* part = FindXmlAttribute(item, "PartName");
            if (!part)
                return false;
            const std::string partName = DecodeXmlAttributeText(part->value, part->valueLength);
            if (partName.size() != resolved.size() + 1 || partName[0] != '/' ||
                strcasecmp(partName.c_str() + 1, resolved.c_str()) != 0)
                return false;
            overridden = true;
            accepted = isWordType(FindXmlAttribute(item, "ContentType"));
            return true;
        });
        if (rc == kXMLEndOfInput && !overridden && byDefault) {
            accepted = true;
            rc = kXMLOk;
        }
    }

    char* name = nullptr;
    if (rc == kXMLOk && accepted && mainPartName) {
        name = static_cast<char*>(std::malloc(resolved.size() + 1));
        if (name)
            std::memcpy(name, resolved.c_str(), resolved.size() + 1);
        else
            rc = kErrModelNoMemory; // ends below as a corrupt package
    }
    if (rc == kXMLOk && accepted) {
        if (mainPartName)
            *mainPartName = name;
        return kResultOk;
    }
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
    // An open file is read where it stands and stays open; a closed one is opened for the look.
    ZipVFileContext context{file, 0};
    ZipIoCallbacks callbacks{};
    if (file->GetOpenMode() != VFile::kClosed)
        fill_vfile_open_filefunc(&callbacks, &context);
    else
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
