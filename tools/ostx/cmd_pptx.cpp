// ostx pptx: what the presentation package's part classes read of a .pptx, .pptm or .ppsx.
//   pptx part FILE PART     the part's bytes, read through a read-only part stream (stored
//                           entries straight from the file, deflated ones inflated on demand)
//   pptx rels FILE [PART]   the package's relationships, or PART's: one line each, in id order,
//                           "ID TYPE TARGET NAME" tab-separated: the target as written (its
//                           references decoded) and the part name it resolves to ("-" for a
//                           target above the package root; an external target as it stands)
#include <cstdlib>
#include <string>

#include "commands.h"
#include "pptx-package.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-stream.h"

// These declarations must stay outside the unnamed namespace below. Inside it they would name
// functions local to this file and would not link to the definitions in the others.
int RunPptxTheme(Args& args);  // cmd_pptx_theme.cpp
int RunPptxSlides(Args& args); // cmd_pptx_slides.cpp
int RunPptxShapes(Args& args); // cmd_pptx_shapes.cpp
int RunPptxTables(Args& args); // cmd_pptx_tables.cpp
int RunPptxText(Args& args);   // cmd_pptx_text.cpp
int RunPptxRuns(Args& args);   // cmd_pptx_text.cpp
int RunPptxEdit(Args& args);   // cmd_pptx_edit.cpp

namespace {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr const char kPartUsage[] = "pptx part";
constexpr const char kRelsUsage[] = "pptx rels";

using ostx_pptx::PptxPackage;

// Owns one stream for the length of a command, so that each early return gives it back. The stream
// is given back by ReleaseStream and not by delete. A copy of the holder would release the same
// stream twice.
struct StreamHolder {
    bos::DXmlReadOnlyStream* stream = new bos::DXmlReadOnlyStream;
    ~StreamHolder() { stream->ReleaseStream(); }
};

// Frees a C string that a part class allocated for its caller. It may stay null, as free then does
// nothing, so it can be declared before the call that fills it.
struct TextHolder {
    char* text = nullptr;
    ~TextHolder() { std::free(text); }
};

int RunPptxPart(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kPartUsage, problem);
    if (args.size() != 2)
        return FailUsage(kPartUsage, "give a file and a part name");
    const std::string& path = args[0];
    std::string part, error;
    if (!UnescapeName(args[1], &part, &error))
        return FailUsage(kPartUsage, args[1] + ": " + error);
    PptxPackage package;
    if (const int status = package.Open(path))
        return status;
    // Declared after the package, so it is destroyed first, while the archive and file that its
    // stream was given still exist. Keep the two in this order.
    StreamHolder holder;
    if (ResultCode rc = holder.stream->Init(nullptr, package.archive, &package.file, part.c_str()))
        return FailCode(path + ": " + args[1], rc);
    ByteSink out;
    // The part is copied through this buffer piece by piece, so its size does not matter for
    // memory. A read of 0 bytes is the end of the part. An error midway leaves the bytes already
    // written on the output.
    char buffer[16384];
    for (;;) {
        unsigned n = 0;
        if (ResultCode rc = holder.stream->Read(sizeof buffer, buffer, &n))
            return FailCode(path + ": " + args[1], rc);
        if (n == 0)
            break;
        if (!out.Write(buffer, n))
            return FailStdout(out.Error());
    }
    return 0;
}

// Finds the relationship part that belongs to the package or to the named part, loads it and
// resolves each target. The lines are gathered first and written at the end, so an error in any
// relationship leaves no partial list.
int RunPptxRels(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {}, &problem))
        return FailUsage(kRelsUsage, problem);
    if (args.empty() || args.size() > 2)
        return FailUsage(kRelsUsage, "give a file and at most one part name");
    const std::string& path = args[0];
    std::string part, error;
    if (args.size() == 2 && !UnescapeName(args[1], &part, &error))
        return FailUsage(kRelsUsage, args[1] + ": " + error);
    PptxPackage package;
    if (const int status = package.Open(path))
        return status;
    TextHolder relsName, base;
    // Only a named part needs its relationship part's name worked out; in an Open Packaging
    // package, ppt/presentation.xml has ppt/_rels/presentation.xml.rels. The package's own list
    // has the fixed name _rels/.rels.
    ResultCode rc =
        args.size() == 2 ? bos::GetRelationshipPartName(part.c_str(), &relsName.text) : kResultOk;
    // The null test matters because this line runs before rc is checked, and a std::string must
    // not be built from a null pointer.
    const std::string rels = args.size() == 2 ? std::string(relsName.text ? relsName.text : "")
                                              : std::string("_rels/.rels");
    // The folder that relative targets start from is derived from the relationship part's name, so
    // both forms of the command share this step. Load needs it below.
    if (rc == kResultOk)
        rc = bos::GetRelationshipPartBasePath(rels.c_str(), &base.text);
    if (rc != kResultOk)
        return FailCode(path, rc);
    StreamHolder holder;
    if ((rc = holder.stream->Init(nullptr, package.archive, &package.file, rels.c_str())))
        return FailCode(path + ": " + EscapeName(rels), rc);
    bos::DXmlRelationshipPart relationships;
    bos::XmlDataLoadParams params;
    params.base.stream = holder.stream;
    if ((rc = relationships.Load(&params, base.text)))
        return FailCode(path + ": " + EscapeName(rels), rc);
    std::string text;
    for (size_t i = 0; i < relationships.GetCount(); ++i) {
        const auto& rel = relationships.GetRel(i);
        // A new holder on each pass frees the resolved name before the next one is asked for.
        TextHolder resolved;
        rc = relationships.GetRelationshipPath(rel.id, &resolved.text, true);
        // A target that resolves to no part is not a failure: its text stays null and the last
        // column prints "-". Any other error ends the command.
        if (rc != kResultOk && rc != bos::kErrPptxNotFound)
            return FailCode(path + ": " + EscapeName(rels), rc);
        text += EscapeName(rel.id) + '\t' + EscapeName(rel.type) + '\t' + EscapeName(rel.target) +
                '\t' + (resolved.text ? EscapeName(resolved.text) : std::string("-")) + '\n';
    }
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}

// One entry per verb: its name, its arguments, its help text and the function that runs it. The
// entries are in alphabetical order; a new verb needs its declaration above as well.
const Verb kPptxVerbs[] = {
    {"edit", "FILE PART --script PATH",
     "edits shapes' text on a working copy of the part (script lines \"set SHAPE FROM TO "
     "TEXT\", \"indent SHAPE FROM TO CHANGE\", \"undo\", \"redo\"; SHAPE an id), then prints "
     "each shape's text and the part's XML; the package is not written",
     RunPptxEdit, nullptr},
    {"part", "FILE PART",
     "the part's bytes, read through a read-only part stream (stored entries straight from the "
     "file, deflated ones inflated on demand)",
     RunPptxPart, nullptr},
    {"rels", "FILE [PART]",
     "the package's relationships, or PART's, in id order: \"ID TYPE TARGET NAME\" (tabs; the "
     "target as written, NAME the part it resolves to, - above the package root, an external "
     "target as it stands)",
     RunPptxRels, nullptr},
    {"runs", "FILE PART",
     "each shape's cached text with its paragraphs (level, range, set format fields) and runs "
     "(range, set character fields), its list style's level 0, and a master's title and body "
     "styles of level 0",
     RunPptxRuns, nullptr},
    {"shapes", "FILE PART [--theme PART] [--clrmap PART]",
     "a slide, layout, master or notes part's layout type and references, shape list "
     "(placeholders first) and each shape's and the background's render record (set slots; "
     "colours 0x00BBGGRR), scheme colours through the theme and the master's colour map given",
     RunPptxShapes, nullptr},
    {"slides", "FILE...",
     "each package's slide size, slides in show order, masters, notes master, custom show count "
     "and core properties, as the presentation part reads them",
     RunPptxSlides, nullptr},
    {"tables", "FILE [PART...]",
     "each slide part's tables (frame, flags, style, grid; cells with place, spans, rectangle, "
     "fill, borders and text colour after the style, 0x00BBGGRR) and charts (frame, part); every "
     "slide when no part is named",
     RunPptxTables, nullptr},
    {"text", "FILE... [--notes]",
     "each package's outline as the views read it, slide by slide in show order: \"OUTLINE "
     "SLIDE BLOCK NUMBER LENGTH TEXT\" per block (NUMBER - when not numbered, LENGTH in UTF-16 "
     "units with the closing mark; TEXT with \\r for paragraph ends, \\v line breaks); with "
     "--notes then each slide's notes body as NOTES lines",
     RunPptxText, nullptr},
    {"theme", "FILE PART",
     "the theme's twelve colours (0x00BBGGRR), major and minor Latin typefaces and the byte "
     "offsets of its four style lists (- for none)",
     RunPptxTheme, nullptr},
};

} // namespace

// The span only points at the table, which is static, so it stays valid for the whole run.
std::span<const Verb> PptxVerbs() {
    return kPptxVerbs;
}
