// ostx docx: what the Open XML word-processing model makes of a package.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "core/result-names.h"
#include "core/scratch.h"
#include "core/stream-file.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/ooxml/xml-part-names.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/pz-file.h"

namespace {

// Opens a package with the Open XML model, lists what the model made of it, and holds the table of
// docx verbs. RunDocxParts picks a scratch folder, opens the package there and passes the model to
// DescribeParts, which gathers the part names, the size and checksum of each working file and the
// relationship entries into one string. That string is printed after all steps have succeeded, so
// a failure leaves no partial listing. The model and its helpers must be gone before a folder
// asked for with --scratch is released.
constexpr const char kPartsUsage[] = "docx parts";

/// The names `ostx docx parts` gives the nine parts, in the model's order.
const char* const kPartLabels[SupportingPartNames::kCount] = {"main",      "footnotes", "endnotes",
                                                              "comments",  "styles",    "fonts",
                                                              "numbering", "theme",     "settings"};

/// Size and CRC-32 of a stream's whole content, read from its start.
ResultCode Measure(IZuvStream* stream, unsigned* size, uint32_t* crc) {
    // The stream may have been left at any position by earlier reading, so it is rewound to cover
    // the whole content.
    OSTX_TRY(stream->Seek(0, IZuvStream::kFromStart));
    std::vector<unsigned char> buffer(1 << 16);
    // This call yields zlib's starting value, 0, so an empty stream reports size 0 and checksum
    // 00000000.
    uLong sum = crc32(0, nullptr, 0);
    *size = 0;
    for (;;) {
        unsigned read = 0;
        const ResultCode rc = stream->Read(unsigned(buffer.size()), buffer.data(), &read);
        // Reaching the end is not a failure here: bytes delivered together with kErrFileEnd are
        // still counted below, and the loop ends at the first read that brings nothing.
        if (rc != kResultOk && rc != kErrFileEnd)
            return rc;
        if (read == 0)
            break;
        // The checksum is carried from one block to the next, so the result does not depend on how
        // the reads were split.
        sum = crc32(sum, buffer.data(), read);
        *size += read;
    }
    *crc = uint32_t(sum);
    return kResultOk;
}

std::string Hex(uint32_t value) {
    // Eight digits and the closing zero fill the buffer exactly. Leading zeros are kept: 255
    // becomes 000000ff.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// A null name means the model has no such part; the dash keeps the column filled, so a line has
// the same number of fields either way.
std::string NameOrDash(const char* name) {
    return name ? EscapeName(name) : "-";
}

/// The lines of one opened package.
ResultCode DescribeParts(DXmlWordModel& model, std::string* text) {
    // Names stay owned by the model; they are read here and never freed.
    const SupportingPartNames& names = model.GetSupportingPartNames();
    *text += "main\t" + NameOrDash(names.names[SupportingPartNames::kMainDocument]) + '\n';
    // kPartLabels is indexed with the same number as the names, so its order must follow
    // SupportingPartNames. The main part appears here again, after its own line above.
    for (unsigned i = 0; i < SupportingPartNames::kCount; ++i)
        *text += std::string("part\t") + kPartLabels[i] + '\t' + NameOrDash(names.names[i]) + '\n';

    unsigned size = 0;
    uint32_t crc = 0;
    // The main part is measured through its store rather than a part stream, which is why it
    // stands outside the loop below.
    OSTX_TRY(Measure(model.GetMainDocumentStore(), &size, &crc));
    *text += std::string("file\t") + XmlWorkingFile::kMainArchive + '\t' + std::to_string(size) +
             '\t' + Hex(crc) + '\n';
    for (unsigned i = 0; i < DXmlWordModel::kPartStreamCount; ++i) {
        auto which = static_cast<DXmlWordModel::PartStream>(i);
        // A part without a stream gets no line at all, unlike a missing name, which is shown as a
        // dash.
        if (VFileStream* stream = model.GetPartStream(which)) {
            OSTX_TRY(Measure(stream, &size, &crc));
            *text += std::string("file\t") + DXmlWordModel::kPartFileNames[i] + '\t' +
                     std::to_string(size) + '\t' + Hex(crc) + '\n';
        }
    }

    // The relationships parts, each with the part whose relationships it holds.
    static const struct {
        // The stream that holds the entries, paired with the index of the part they belong to; a
        // new pair must keep the two matched, since the part's name decides the folder targets are
        // resolved against.
        DXmlWordModel::PartStream rels;
        unsigned part;
    } kRels[] = {
        {DXmlWordModel::kMainRelationships, SupportingPartNames::kMainDocument},
        {DXmlWordModel::kFootnotesRelationships, SupportingPartNames::kFootnotes},
        {DXmlWordModel::kEndnotesRelationships, SupportingPartNames::kEndnotes},
        {DXmlWordModel::kCommentsRelationships, SupportingPartNames::kComments},
    };
    for (const auto& r : kRels) {
        VFileStream* stream = model.GetPartStream(r.rels);
        // Both are needed: the stream supplies the entries and the part name leads to the base
        // folder.
        if (!stream || !names.names[r.part])
            continue;
        char* relsName = nullptr;
        OSTX_TRY(DXmlWordModel::GetRelationshipPartName(names.names[r.part], &relsName));
        char* base = nullptr;
        const ResultCode rc = DXmlWordModel::GetRelationshipPartBasePath(relsName, &base);
        // The name came from the C heap and belongs to this function. It is freed before rc is
        // tested, because OSTX_TRY returns at once on failure and would leak it.
        std::free(relsName);
        OSTX_TRY(rc);
        // Copied into a string so that the C buffer can be freed before the entries are read.
        const std::string folder = base;
        std::free(base);
        const std::string file = DXmlWordModel::kPartFileNames[r.rels];
        const unsigned read =
            ReadRelationships(stream, folder, [&](const RelationshipEntry& e) -> unsigned {
                *text += "rel\t" + file + '\t' + EscapeName(e.id) + '\t' + EscapeName(e.target) +
                         '\t' + EscapeName(e.resolved) + '\n';
                return 0;
            });
        // Here 2 is reported as kErrNotInitialised and any other value but 0 as a corrupt package.
        // The lines already added to the text do not matter then, as the caller drops it.
        if (read != 0)
            return read == 2 ? kErrNotInitialised : kErrXmlWordCorruptPackage;
    }
    return kResultOk;
}

int RunDocxParts(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--password", true}, {"--scratch", true}}, &problem))
        return FailUsage(kPartsUsage, problem);
    if (args.size() != 1)
        return FailUsage(kPartsUsage, "give one file");
    const std::string& path = args.front();
    if (const int status = CheckInputFile(path))
        return status;

    // The document's scratch folder: the one asked for (kept), else one of the command's own.
    CommandFolder own;
    std::string folder;
    if (options.Has("--scratch")) {
        // Made absolute first, so the folder's path does not depend on the current directory. The
        // test below treats any non-zero result as a failure, kResultOk being zero.
        const std::string asked = std::filesystem::absolute(options.Value("--scratch")).string();
        if (ResultCode rc = ScratchCreateFolderAt(asked.c_str(), &folder))
            return FailCode(asked, rc);
    } else if (ResultCode rc = own.Create("docx-parts")) {
        return FailCode("scratch folder", rc);
    } else {
        folder = own.path;
    }

    // Failures inside the block are recorded here instead of returned, so that control still
    // reaches the release of the folder at the end.
    int status = 0;
    {
        // The order matters: locals are destroyed in reverse, so the model goes first, then the
        // password, the file and the extender it was opened with.
        DPlatformExtenderCocoaTouch extender(folder);
        VFile file;
        VString password;
        ResultCode rc = extender.Init(nullptr);
        // Each step runs if the ones before it succeeded, so the first error is the one reported
        // below.
        if (rc == kResultOk)
            rc = file.Init(path.c_str());
        if (rc == kResultOk && options.Has("--password")) {
            const std::string secret = options.Value("--password");
            // The length is the number of UTF-8 bytes, not of characters: a password of one "é"
            // passes 2.
            rc = password.SetString(secret.c_str(), unsigned(secret.size()), VString::kEncodeUTF8);
        }
        std::string text;
        DXmlWordModel model;
        // Without --password a null pointer is passed rather than an empty string, which keeps
        // "none given" apart from "given but empty".
        if (rc == kResultOk)
            rc = model.OpenPackage(&file, &extender,
                                   options.Has("--password") ? &password : nullptr, nullptr);
        if (rc == kResultOk)
            rc = DescribeParts(model, &text);
        if (rc != kResultOk) {
            status = FailCode(path, rc, ResultPlaces::kWordDocument);
        } else {
            ByteSink out;
            if (!out.Write(text))
                status = FailStdout(out.Error());
        }
    }
    // Reached after a failed open too. The model and its files have been destroyed by the end of
    // the block above, so nothing here still works in the folder when it is released.
    if (options.Has("--scratch"))
        (void)ScratchReleaseFolder(folder.c_str()); // the folder stays, as asked
    return status;
}

// Each row gives the verb's name, its arguments, its help text and the function that runs it. The
// help text describes the printed lines field by field, so a change to the output of DescribeParts
// has to be made in the "parts" row as well.
const Verb kDocxVerbs[] = {
    {"parts", "FILE [--password P] [--scratch DIR]",
     "opens and unpacks a .docx or .docm package as the model does (in DIR, kept, when given) "
     "and lists the main part (\"main NAME\"), the nine parts it uses (\"part KIND NAME\", - "
     "for none), each working file with the size and CRC-32 of its content (\"file NAME SIZE "
     "CRC\"; the main part's as read back through its part store), and each relationships "
     "part's entries (\"rel FILE ID TARGET PART\")",
     RunDocxParts, nullptr},
    {"changes", "PATH",
     "the records of a .docx part's change file (header, each change with its diffs: kind, "
     "offset, length, bytes escaped) or the blocks of \"xmlByteCache.zuv\" with their entries",
     RunDocxChanges, nullptr},
    {"styles", "FILE [--resolve] [--password P]",
     "the style list as the user interface gets it (\"style NAME ID TYPE PRIORITY PRESENT "
     "BUILTIN INDEX\": type paragraph, character or linked, - for no priority or no index, "
     "BUILTIN 168 for a custom style); with --resolve each style's properties resolved along "
     "its chain over the document defaults (\"resolved INDEX ID name=value...\")",
     RunDocxStyles, nullptr},
    {"numbering", "FILE [--password P]",
     "each list (\"num NUMID ABSTRACTNUMID\") and its nine levels resolved (\"level NUMID "
     "LEVEL start=N[*] format=NFC jc=J follow=F restart=R text=TEXT left=TWIPS "
     "firstline=TWIPS\"; * marks a start the list overrides, %1 to %9 stand for the level "
     "numbers)",
     RunDocxNumbering, nullptr},
    {"fonts", "FILE [--password P]",
     "the package's font table as the model indexes it, after adding the six common fonts it "
     "may lack: \"font INDEX FAMILY NAME\" in index (byte) order, then \"default INDEX NAME\" "
     "and the theme's \"major\" and \"minor\" fonts (- when the theme names none)",
     RunDocxFonts, nullptr},
    {"text", "FILE [--story main|footnotes|endnotes|comments|textboxes] [--password P]",
     "the characters of a story (without --story every story, in domain order) as the model "
     "holds them, UTF-8: control characters (13 paragraph mark, 7 row mark, 19 20 21 field "
     "characters, ...) and field instructions kept, a surrogate pair as one 4-byte sequence",
     RunDocxText, nullptr},
    {"tables", "FILE [--password P]",
     "every position table the model fills when it opens the package: \"counts\" of the five "
     "stories, then per entry \"para FIRST END depth= flags= list= lsid= byte=\", \"section\", "
     "\"field DOMAIN CP ch= value=\", \"bookmark START END NAME\", note and comment references "
     "and texts, \"comment-range INDEX START END\", text-box references and texts, "
     "\"author INDEX NAME\", \"insertion\", \"deletion\" and \"editable\" ranges",
     RunDocxTables, nullptr},
};

} // namespace

// The span points at the static table, so it stays valid for the whole run, and it takes its
// length from the array: a new row needs no count to be changed.
std::span<const Verb> DocxVerbs() {
    return kDocxVerbs;
}
