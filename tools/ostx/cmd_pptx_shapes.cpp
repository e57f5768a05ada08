// ostx pptx shapes FILE PART [--theme PART] [--clrmap PART]: what the slide part reader makes
// of one slide, layout, master or notes part (its kind from its folder): layout type and
// references, the shape list as the reader keeps it (placeholders first), then, in document
// order, each shape's render record and the background's. Which theme resolves scheme colours
// and which master's colour map applies are the caller's: --theme names a theme part,
// --clrmap a master part whose p:clrMap the part starts from (its own override then applies).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "pptx-package.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-theme-part.h"

namespace pptx_shapes_cmd {

namespace bos = Brommel_Ostrane_Stagewell;

constexpr const char kUsage[] = "pptx shapes";

using Package = ostx_pptx::PptxPackage;

/// Finds other parts of the package for the slide part (the layouts of a master).
class SourceManager : public bos::IXmlTempFileManager {
public:
    // Keeps a borrowed handle: nothing here closes the archive, so the package that owns it has to
    // outlive this object.
    explicit SourceManager(UnzipArchive* archive) : m_archive(archive) {}
    ~SourceManager() override = default;
    // Both change-file calls refuse with kErrPptxNotManaged and leave the output pointer
    // untouched; only the lookup in the source package is supported.
    ResultCode GetChangeFile(IZuvShiftStream*, VFile**) override { return bos::kErrPptxNotManaged; }
    ResultCode CreateChangeFile(IZuvShiftStream*, VFile**) override {
        return bos::kErrPptxNotManaged;
    }
    // Moves the shared archive's current entry to the named part and hands back that same handle,
    // not a second one. A later lookup on the archive therefore moves the position for everyone
    // using it. The output is assigned only once the part has been found.
    ResultCode LocateZipPartInSource(const char* partName, UnzipArchive** archive) override {
        // The 2 asks minizip for a comparison that ignores case.
        OSTX_TRY(TranslateMiniZipErrToCoreErr(unzLocateFile(m_archive, partName, 2)));
        *archive = m_archive;
        return kResultOk;
    }

private:
    UnzipArchive* m_archive;
};

// Maps a part name to the kind passed to Load. Anything outside the three folders counts as a
// slide, with no error for an unfamiliar path.
uint32_t KindOf(const std::string& part) {
    // The part must sit directly in the folder: "ppt/slideMasters/slideMaster1.xml" matches, while
    // "ppt/slideMasters/_rels/slideMaster1.xml.rels" has a further slash and falls through to
    // kSlide. A name shorter than the folder simply compares unequal. Case matters here.
    const auto in = [&](const char* folder) {
        const std::string f = folder;
        return part.compare(0, f.size(), f) == 0 && part.find('/', f.size()) == std::string::npos;
    };
    if (in("ppt/slideMasters/"))
        return bos::DXmlSlidePart::kMaster;
    if (in("ppt/slideLayouts/"))
        return bos::DXmlSlidePart::kLayout;
    if (in("ppt/notesSlides/"))
        return bos::DXmlSlidePart::kNotes;
    return bos::DXmlSlidePart::kSlide;
}

// Fixed width, so columns line up: 26 gives 0x0000001A. The longest result is ten characters and
// the terminator, which fits the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// kXmlUnset marks an absent value and prints as "-", so it can't be mistaken for a real number.
std::string Number(uint32_t value) {
    return value == bos::kXmlUnset ? std::string("-") : std::to_string(value);
}

std::string Rect(const bos::PptRect16& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

/// A render record: its header line, then one line per property slot that is set.
void AppendRecord(const char* label, const std::string& who, const bos::ShapeRenderData& d,
                  std::string* text) {
    *text += std::string(label) + '\t' + who + "\ttype=" + std::to_string(d.shapeType) +
             "\tflags=" + Hex(d.shapeFlags) + "\trecord=" + Hex(d.recordFlags) +
             "\tanchor=" + Rect(d.anchor) + "\tgroup=" + Rect(d.groupRect) + '\n';
    for (unsigned slot = 0; slot < bos::kPptPropertySlots; ++slot) {
        const bos::PptShapeProperty& p = d.props[slot];
        // The flag decides, not the value: a slot explicitly set to 0 is printed, an unset one is
        // left out. This relies on the caller having run InitializePropSet on the record first.
        if (!(p.flags & bos::kPptPropSet))
            continue;
        *text += "  SLOT\t" + std::to_string(slot) + '\t' + Hex(p.flags) + '\t' + Hex(p.value) +
                 '\t' + Hex(p.mask) + '\n';
    }
}

/// Loads the relationships of `part` (none when it has no relationship part).
ResultCode LoadRels(Package* package, const std::string& part, bos::DXmlRelationshipPart* rels) {
    // Both names are allocated by the callees and released with free at the single exit below.
    // They start as null so that a failure in either step can still go through the same cleanup.
    char* relsName = nullptr;
    char* base = nullptr;
    ResultCode rc = bos::GetRelationshipPartName(part.c_str(), &relsName);
    if (rc == kResultOk)
        rc = bos::GetRelationshipPartBasePath(relsName, &base);
    bos::XmlDataLoadParams params;
    bos::DXmlReadOnlyStream* stream = nullptr;
    // When no stream can be had, rc stays kResultOk and Load still runs, with params.base.stream
    // left as constructed.
    if (rc == kResultOk && package->Stream(relsName, &stream) == kResultOk)
        params.base.stream = stream;
    if (rc == kResultOk)
        rc = rels->Load(&params, base);
    std::free(relsName);
    std::free(base);
    return rc;
}

} // namespace pptx_shapes_cmd

// Loads in dependency order: theme, relationships, legacy drawing, colour map, then the part
// itself. Output is gathered in one string and written at the very end, so a failure on the way
// returns its code without a partial listing on stdout.
int RunPptxShapes(Args& args) {
    using namespace pptx_shapes_cmd;
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--theme", true}, {"--clrmap", true}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.size() != 2)
        return FailUsage(kUsage, "give a file and a part name");
    const std::string& path = args[0];
    std::string part, themeName, mapName, error;
    // Part names arrive in escaped form and are unescaped before any lookup; messages and output
    // escape them again.
    if (!UnescapeName(args[1], &part, &error))
        return FailUsage(kUsage, args[1] + ": " + error);
    if (options.Has("--theme") && !UnescapeName(options.Value("--theme"), &themeName, &error))
        return FailUsage(kUsage, "--theme: " + error);
    if (options.Has("--clrmap") && !UnescapeName(options.Value("--clrmap"), &mapName, &error))
        return FailUsage(kUsage, "--clrmap: " + error);
    Package package;
    if (const int status = package.Open(path))
        return status;
    // Has to follow Open, which makes the archive handle available.
    SourceManager manager(package.archive);
    // One pair of tables is shared by the theme, the drawing, the master and the part, so the
    // PICTURE lines at the end list the entries of all these loads together. Declared before the
    // parts, the tables are destroyed after them.
    bos::DXmlFontTable fonts;
    bos::DXmlPicTable pictures;

    bos::DXmlThemePart theme;
    if (!themeName.empty()) {
        bos::XmlDataLoadParams params;
        bos::DXmlReadOnlyStream* stream = nullptr;
        ResultCode rc = package.Stream(themeName, &stream);
        params.base.stream = stream;
        params.partName = themeName.c_str();
        if (rc == kResultOk)
            rc = theme.Load(&params, &fonts, &pictures);
        if (rc == kResultOk)
            rc = theme.Parse();
        if (rc != kResultOk)
            return FailCode(path + ": " + EscapeName(themeName), rc);
    }
    // These live outside the block below because the slide is still queried after it. The slide is
    // declared last and so goes first, before the drawing it was given a pointer to.
    bos::DXmlRelationshipPart rels, drawingRels;
    bos::DXmlDrawingPart drawing;
    bos::DXmlSlidePart slide;
    {
        ResultCode rc = LoadRels(&package, part, &rels);
        if (rc != kResultOk)
            return FailCode(path + ": " + EscapeName(part), rc, nullptr, "relationships");
        // Embedded objects take their pictures from the part's VML drawing, when it has one.
        char* drawingName = nullptr;
        if (rels.GetRelationshipPathByType("http://schemas.openxmlformats.org/officeDocument/"
                                           "2006/relationships/vmlDrawing",
                                           &drawingName, true) == kResultOk &&
            drawingName) {
            const std::string name = drawingName;
            // The name was copied into a string above, so the allocated one can go before any of
            // the early returns.
            std::free(drawingName);
            bos::XmlDataLoadParams params;
            bos::DXmlReadOnlyStream* stream = nullptr;
            rc = package.Stream(name, &stream);
            params.base.stream = stream;
            params.partName = name.c_str();
            if (rc == kResultOk)
                rc = LoadRels(&package, name, &drawingRels);
            if (rc == kResultOk)
                rc = drawing.Load(&params, &drawingRels, &fonts, &pictures);
            if (rc != kResultOk)
                return FailCode(path + ": " + EscapeName(name), rc);
            // Attached before the slide is loaded and parsed.
            slide.SetLegacyDrawing(&drawing);
        }
        if (!mapName.empty()) {
            // The master's own map, read from its p:clrMap.
            bos::DXmlSlidePart master;
            bos::XmlDataLoadParams params;
            bos::DXmlReadOnlyStream* stream = nullptr;
            rc = package.Stream(mapName, &stream);
            params.base.stream = stream;
            params.partName = mapName.c_str();
            if (rc == kResultOk)
                rc = master.Load(&params, nullptr, &fonts, &pictures, bos::DXmlSlidePart::kMaster);
            if (rc == kResultOk)
                rc = master.Parse();
            if (rc != kResultOk)
                return FailCode(path + ": " + EscapeName(mapName), rc);
            // Set before Load and Parse, so that an override in the part itself is applied on top
            // of this starting map.
            slide.SetColorMap(master.GetColorMap());
        }
        bos::XmlDataLoadParams params;
        bos::DXmlReadOnlyStream* stream = nullptr;
        rc = package.Stream(part, &stream);
        params.base.stream = stream;
        params.partName = part.c_str();
        // Only this load gets the manager, through which a master can reach its layouts.
        params.tempFileManager = &manager;
        if (rc == kResultOk)
            rc = slide.Load(&params, &rels, &fonts, &pictures, KindOf(part));
        if (rc == kResultOk)
            rc = slide.Parse();
        if (rc != kResultOk)
            return FailCode(path + ": " + EscapeName(part), rc);
    }
    // Comes before the GetShapeProperties and background calls, which need the theme for scheme
    // colours. Without --theme the slide is given none.
    if (!themeName.empty())
        slide.SetTheme(&theme);

    std::string text = "KIND\t" + std::to_string(slide.GetPartKind()) + '\n';
    const char* layout = bos::XmlLayoutTypeName(slide.GetLayoutType());
    text += std::string("LAYOUT\t") + (layout ? layout : "-") + '\n';
    text += "SHOWMASTER\t" + std::to_string(slide.GetShowMasterShapes()) + '\n';
    for (uint32_t i = 0; i < slide.GetLayoutReferenceCount(); ++i) {
        const bos::XmlLayoutReference& ref = slide.GetLayoutReference(i);
        text += "LAYOUTREF\t" + std::to_string(ref.id) + '\t' +
                EscapeName(ref.relationshipId.get()) + '\n';
    }
    const uint32_t count = slide.GetShapeCount();
    // Inverts the reader's list into document order. If shapes 0, 1 and 2 of the list have orders
    // 2, 0 and 1, byOrder holds shapes 1, 2 and 0. The pointers stay owned by the slide.
    std::vector<bos::DXmlShape*> byOrder(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        bos::DXmlShape* s = slide.GetShape(i);
        const char* type = bos::XmlPhTypeName(s->placeholderType);
        // The last field is ph=TYPE:INDEX:SIZE for a placeholder and a bare ph=- otherwise; a
        // placeholder whose type has no name prints as ph=-:INDEX:SIZE.
        text += "SHAPE\t" + std::to_string(s->order) + "\tkind=" + std::to_string(s->kind) +
                "\tid=" + std::to_string(s->id) + "\tflags=" + Hex(s->flags) +
                "\tparent=" + Number(s->parentGroup) +
                ((s->flags & bos::kXmlShapePlaceholder)
                     ? "\tph=" + std::string(type ? type : "-") + ":" +
                           std::to_string(s->placeholderIndex) + ":" +
                           std::to_string(s->placeholderSize)
                     : std::string("\tph=-")) +
                '\n';
        // An order outside the list is not used as an index: such a shape keeps its SHAPE line but
        // gets no RENDER line, and the slot left null is skipped below.
        if (s->order < count)
            byOrder[s->order] = s;
    }
    // Document order: a group's conversion is known before its members are read.
    for (bos::DXmlShape* s : byOrder) {
        if (!s)
            continue;
        // A fresh record for each shape, so no property carries over from the one before.
        bos::ShapeRenderData data{};
        bos::InitializePropSet(data.props);
        if (const ResultCode rc = slide.GetShapeProperties(s, &data))
            return FailCode(path + ": " + EscapeName(part) + ": shape " + std::to_string(s->id),
                            rc);
        AppendRecord("RENDER", std::to_string(s->id), data, &text);
    }
    bos::ShapeRenderData background{};
    bos::InitializePropSet(background.props);
    // Set by the call below; when it stays false the background is reported as "-" instead of as
    // an empty record.
    bool filled = false;
    if (const ResultCode rc = slide.FillBackgroundShapeData(&background, filled))
        return FailCode(path + ": " + EscapeName(part) + ": background", rc);
    if (filled)
        AppendRecord("BACKGROUND", "-", background, &text);
    else
        text += "BACKGROUND\t-\n";
    // The printed number is the table index, so an entry that GetPic can't return leaves a gap and
    // the later ones keep their numbers.
    for (unsigned i = 0; i < pictures.GetCount(); ++i) {
        const char* name = nullptr;
        if (pictures.GetPic(i, &name) == kResultOk)
            text += "PICTURE\t" + std::to_string(i) + '\t' + EscapeName(name) + '\n';
    }
    ByteSink out;
    if (!out.Write(text))
        return FailStdout(out.Error());
    return 0;
}
