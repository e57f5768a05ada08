// New and duplicated parts of an open package: a new slide from its template with a layout of
// its neighbour's master, a notes page (with a notes master and theme when the deck has none),
// and a duplicated slide with copies of the parts only it uses, each copy's relationships
// pointed at the copies. Relationship elements of a copy are rewritten in its own working
// stream; the package's shared parts (content types, presentation) change through their data
// objects so that an undo takes the additions back.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/xml-generator.h"
#include "core/xml-references.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-new-parts.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-cache.h"
#include "slides/ooxml/xml-slide-part.h"
#include "slides/ooxml/xml-stream.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_new_parts {

// Decides which related parts a duplicate gets its own copy of. For other types, such as an image
// or a slide layout, the copy goes on naming the same part as the original. A null type is not
// duplicated.
bool IsDuplicatedRelationshipType(const char* type) {
    if (!type)
        return false;
    static const char* const kOwned[] = {
        "notesSlide",    "vmlDrawing",        "oleObject", "diagramLayout", "diagramData",
        "diagramColors", "diagramQuickStyle", "chart",     "package",
    };
    // sizeof counts the terminating zero, so one is taken off and type + baseLength starts at the
    // last part of the type name. That part must match in full: "chart" matches, a longer name
    // that begins with it does not.
    const size_t baseLength = sizeof(kRelTypeBase) - 1;
    if (std::strncmp(type, kRelTypeBase, baseLength) == 0) {
        for (const char* owned : kOwned)
            if (std::strcmp(type + baseLength, owned) == 0)
                return true;
        return false;
    }
    return std::strcmp(type, kRelLegacyDiagramText) == 0;
}

// The path strings handed out here are malloc'd, so the owner must use free and not delete.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

/// The folder of a part path, with its final '/' ("" for a part at the root).
std::string FolderOf(const char* path) {
    // "ppt/slides/slide2.xml" gives "ppt/slides/"; the + 1 keeps the slash.
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path) + 1) : std::string();
}

/// Hands `text` to `*out`, or frees it when the caller asked for nothing.
void HandOut(Text text, char** out) {
    if (out)
        *out = text.release();
}

/// The working streams a creation holds, given back however it ends.
class HeldStreams {
public:
    // The manager is borrowed and must outlive this object. Each stream is added as soon as it is
    // obtained, so that an early return through OSTX_TRY still gives it back.
    explicit HeldStreams(DXmlTempFileManager* files) : m_files(files) {}
    ~HeldStreams() {
        // A destructor cannot report, so a failed release is dropped.
        for (DXmlStream* stream : m_streams)
            (void)m_files->ReleaseFile(stream);
    }
    HeldStreams(const HeldStreams&) = delete;
    HeldStreams& operator=(const HeldStreams&) = delete;
    void Add(DXmlStream* stream) {
        if (stream)
            m_streams.push_back(stream);
    }
    /// Keeps `stream` out of the release (the model holds it on).
    void Keep(DXmlStream* stream) {
        // Entries for the stream are cleared and the others kept in order. Call this before
        // storing the stream in a member, or the destructor would release a stream the model still
        // uses.
        for (DXmlStream*& held : m_streams)
            if (held == stream)
                held = nullptr;
        std::vector<DXmlStream*> rest;
        for (DXmlStream* held : m_streams)
            if (held)
                rest.push_back(held);
        m_streams.swap(rest);
    }

private:
    DXmlTempFileManager* m_files;
    std::vector<DXmlStream*> m_streams;
};

/// The relationships path of `partPath`, malloc'd.
ResultCode RelsPathOf(const char* partPath, Text* out) {
    // The raw pointer goes to the owner only after the call succeeded. Success with a null path is
    // reported as lack of memory, so callers can use the text without a check.
    char* rels = nullptr;
    OSTX_TRY(GetRelationshipPartName(partPath, &rels));
    out->reset(rels);
    return rels ? kResultOk : kErrPptxNoMemory;
}

/// `to` relative to the folder of `from` (both package paths).
ResultCode RelativeFrom(const char* from, const char* to, Text* out) {
    char* relative = nullptr;
    OSTX_TRY(GetRelativePath(FolderOf(from).c_str(), to, &relative));
    out->reset(relative);
    return relative ? kResultOk : kErrPptxNoMemory;
}

/// Nested duplications beyond this are refused: relationships of owned parts that lead back
/// to each other would otherwise copy forever.
constexpr unsigned kMaxDuplicateDepth = 8;

} // namespace xml_new_parts

// ---------------------------------------------------------------------------------------------
// Relationship elements.

ResultCode RelationshipElementSpan(XmlRelationshipWalk* walk, uint32_t base, uint32_t* start,
                                   uint32_t* end) {
    // Turns the walk's item offsets into stream offsets. `base` is where the tokenizer was
    // started: an element at 120 read by a tokenizer started there has item start 0, and base 120
    // puts it right. The tokenizer must still stand just behind the start tag, since SkipElement
    // goes on from that point.
    if (!walk || !start || !end)
        return kErrBadArgument;
    *start = base + walk->item.start;
    if (walk->item.type == XMLItemEmptyTag) {
        *end = base + walk->item.end;
        return kResultOk;
    }
    // Written with start and end tags: the element goes whole, its end tag included, or the
    // rewrite would leave a stray end tag behind.
    unsigned past = 0;
    if (walk->tokenizer.SkipElement(nullptr, &past) != kXMLOk)
        return kErrPptxMalformedXml;
    *end = base + past;
    return kResultOk;
}

// Puts a newly written element in place of the bytes from `start` to `end`. Only Id, Type and
// Target are written, so other attributes of the old element are not carried over. The text is
// built twice over: XmlEscape without a buffer measures, then the same calls write into a buffer
// of exactly that size. Both passes must use the same modes, or the buffer would not fit.
ResultCode ReplaceRelationshipTarget(IZuvShiftStream* stream, uint32_t start, uint32_t end,
                                     const char* id, const char* type, const char* target,
                                     std::string_view name) {
    // `end` equal to `start` is allowed and makes this a plain insertion.
    if (!stream || !id || !type || !target || end < start || name.empty())
        return kErrBadArgument;
    // Id and Type come from the document as written; the target is a plain path.
    const size_t idLength = std::strlen(id), typeLength = std::strlen(type),
                 targetLength = std::strlen(target);
    const size_t idEscaped = XmlEscape(id, idLength, XmlEscapeMode::kXmlAttribute, nullptr);
    const size_t typeEscaped = XmlEscape(type, typeLength, XmlEscapeMode::kXmlAttribute, nullptr);
    const size_t targetEscaped =
        XmlEscape(target, targetLength, XmlEscapeMode::kAttribute, nullptr);
    // The element keeps its name as written, and with it its namespace.
    const std::string open = "<" + std::string(name) + " Id=\"";
    // Each array's terminating zero is left out by the sizeof - 1 below. With the name
    // Relationship the fixed text is 18 + 8 + 10 + 4 = 40 characters, to which the escaped id,
    // type and target are added.
    static const char kType[] = "\" Type=\"";
    static const char kTarget[] = "\" Target=\"";
    static const char kClose[] = "\" />";
    // Sized from what is written: long ids, types or targets are not cut.
    const size_t total = open.size() + idEscaped + sizeof(kType) - 1 + typeEscaped +
                         sizeof(kTarget) - 1 + targetEscaped + sizeof(kClose) - 1;
    // Insert takes an unsigned length, so the total is limited before the cast.
    if (total > 0x7FFFFFFFu)
        return kErrBadArgument;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[total]);
    if (!buffer)
        return kErrPptxNoMemory;
    char* at = buffer.get();
    // Copies without a terminating zero and moves `at` on; the escape calls between the puts move
    // it in the same way.
    auto put = [&at](const char* text, size_t length) {
        std::memcpy(at, text, length);
        at += length;
    };
    put(open.data(), open.size());
    at += XmlEscape(id, idLength, XmlEscapeMode::kXmlAttribute, at);
    put(kType, sizeof(kType) - 1);
    at += XmlEscape(type, typeLength, XmlEscapeMode::kXmlAttribute, at);
    put(kTarget, sizeof(kTarget) - 1);
    at += XmlEscape(target, targetLength, XmlEscapeMode::kAttribute, at);
    put(kClose, sizeof(kClose) - 1);
    // The buffer is complete before the stream is touched, so running out of memory leaves the old
    // element in place.
    OSTX_TRY(stream->Seek(start, IZuvStream::kFromStart));
    if (end > start)
        OSTX_TRY(stream->Delete(end - start));
    return stream->Insert(unsigned(total), buffer.get());
}

// Points the relationship of the given type at `newTarget`, a package path that is made relative
// here. Id and type are kept as found, so references to the id from within the part stay valid.
// When the type is not there, the failure of SeekRelationship is returned; UpdateDuplicatedNotes
// relies on telling that case apart.
ResultCode ReplaceDuplicatedRelationship(IZuvShiftStream* stream, const char* relsPath,
                                         const char* type, const char* newTarget) {
    using namespace xml_new_parts;
    if (!stream || !relsPath || !type || !newTarget)
        return kErrBadArgument;
    XmlRelationshipWalk walk;
    OSTX_TRY(SeekRelationship(stream, type, &walk));
    const char* idText = nullptr;
    const char* typeText = nullptr;
    OSTX_TRY(ExtractRelationshipAttributes(&walk.item, &idText, &typeText, nullptr, nullptr));
    // Copied before the span is taken, because that may run the tokenizer on, and the element they
    // were read from is then deleted.
    const std::string id(idText), foundType(typeText), name(walk.item.name);
    uint32_t start = 0, end = 0;
    // Base 0, as the walk's offsets are counted from the start of the stream here.
    OSTX_TRY(RelationshipElementSpan(&walk, 0, &start, &end));
    char* base = nullptr;
    OSTX_TRY(GetRelationshipPartBasePath(relsPath, &base));
    Text basePath(base);
    char* relative = nullptr;
    OSTX_TRY(GetRelativePath(basePath.get(), newTarget, &relative));
    Text target(relative);
    if (!target)
        return kErrPptxNoMemory;
    return ReplaceRelationshipTarget(stream, start, end, id.c_str(), foundType.c_str(),
                                     target.get(), name);
}

// ---------------------------------------------------------------------------------------------
// New parts.

ResultCode DXmlPowerPointFile::CreateThemeFiles(char** path) {
    using namespace xml_new_parts;
    if (!m_tempFiles || !m_contentTypes)
        return kErrNotInitialised;
    HeldStreams held(m_tempFiles.get());
    DXmlStream* stream = nullptr;
    char* made = nullptr;
    // The path that comes back in `made` is the one to use from here on, not the constant that was
    // asked for.
    OSTX_TRY(m_tempFiles->CreateTempFile(kNewThemePath, &stream, &made));
    Text themePath(made);
    held.Add(stream);
    OSTX_TRY(WriteNewTheme(stream));
    OSTX_TRY(m_contentTypes->CreateContentType(themePath.get(), kThemeContentType));
    // Held until the document closes.
    ReleaseTempFiles(&m_newThemeStream, nullptr);
    // Until this point any failure releases the new stream. The member's earlier stream was given
    // up just above, before the pointer is overwritten.
    held.Keep(stream);
    m_newThemeStream = stream;
    HandOut(std::move(themePath), path);
    return kResultOk;
}

// Makes the notes master, its relationships and the theme they name, then enters the master in the
// presentation. CreateNoteFiles calls this when the deck has no notes master.
ResultCode DXmlPowerPointFile::CreateNotesMasterFiles(char** path) {
    using namespace xml_new_parts;
    if (!m_tempFiles || !m_contentTypes || !m_presentation)
        return kErrNotInitialised;
    HeldStreams held(m_tempFiles.get());
    DXmlStream* stream = nullptr;
    char* made = nullptr;
    OSTX_TRY(m_tempFiles->CreateTempFile(kNewNotesMasterPath, &stream, &made));
    Text masterPath(made);
    held.Add(stream);
    OSTX_TRY(WriteNewNotesMaster(stream));
    Text relsPath;
    OSTX_TRY(RelsPathOf(masterPath.get(), &relsPath));
    DXmlStream* relsStream = nullptr;
    // Points at the text relsPath owns, so it is not put into a Text of its own; that would free
    // it twice.
    char* relsName = relsPath.get();
    OSTX_TRY(m_tempFiles->CreateTempFile(relsPath.get(), &relsStream, &relsName));
    held.Add(relsStream);
    // The theme comes before the relationships are written because they need its final path, made
    // relative to the master's folder.
    char* theme = nullptr;
    OSTX_TRY(CreateThemeFiles(&theme));
    Text themePath(theme);
    Text relative;
    OSTX_TRY(RelativeFrom(masterPath.get(), themePath.get(), &relative));
    OSTX_TRY(WriteNewNotesMasterRels(relsStream, relative.get()));
    // The presentation names the master only after the master and its relationships have been
    // written, so a failed write does not leave an entry for a half-made part.
    OSTX_TRY(m_presentation->AddNotesMasterEntry(masterPath.get()));
    OSTX_TRY(m_contentTypes->CreateContentType(masterPath.get(), kNotesMasterContentType));
    ReleaseTempFiles(&m_notesMasterStream, &m_notesMasterRelsStream);
    // Both streams pass from the guard to the members together; keeping just one would leave the
    // other member pointing at a released stream.
    held.Keep(stream);
    held.Keep(relsStream);
    m_notesMasterStream = stream;
    m_notesMasterRelsStream = relsStream;
    HandOut(std::move(masterPath), path);
    return kResultOk;
}

// Makes a notes page whose relationships lead to the slide and to the notes master. The opposite
// link, from the slide to its notes, is not written here; the caller gets the new path for it.
ResultCode DXmlPowerPointFile::CreateNoteFiles(const char* slidePath, char** notesPath) {
    using namespace xml_new_parts;
    if (!slidePath)
        return kErrBadArgument;
    if (!m_tempFiles || !m_contentTypes || !m_presentation)
        return kErrNotInitialised;
    HeldStreams held(m_tempFiles.get());
    DXmlStream* stream = nullptr;
    char* made = nullptr;
    OSTX_TRY(m_tempFiles->CreateTempFile(kNewNotesPath, &stream, &made));
    Text path(made);
    held.Add(stream);
    OSTX_TRY(WriteNewNote(stream));
    Text relsPath;
    OSTX_TRY(RelsPathOf(path.get(), &relsPath));
    DXmlStream* relsStream = nullptr;
    char* relsName = relsPath.get();
    OSTX_TRY(m_tempFiles->CreateTempFile(relsPath.get(), &relsStream, &relsName));
    held.Add(relsStream);
    Text slideRelative;
    OSTX_TRY(RelativeFrom(path.get(), slidePath, &slideRelative));
    char* master = nullptr;
    ResultCode rc = m_presentation->GetNotesMasterPath(&master);
    // Only a missing master leads to a new one. Other failures stay in `rc` and are returned
    // below, so a deck that could not be read does not get a second master.
    if (rc == kErrPptxNoNotesMaster)
        rc = CreateNotesMasterFiles(&master);
    // The text is taken over before `rc` is checked, so it is freed on failure too.
    Text masterPath(master);
    OSTX_TRY(rc);
    if (!masterPath)
        return kErrPptxNoMemory;
    Text masterRelative;
    OSTX_TRY(RelativeFrom(path.get(), masterPath.get(), &masterRelative));
    OSTX_TRY(WriteNewNoteRels(relsStream, slideRelative.get(), masterRelative.get()));
    OSTX_TRY(m_contentTypes->CreateContentType(path.get(), kNotesSlideContentType));
    // Nothing is kept from the guard, so unlike the notes master's streams these two are released
    // on success as well.
    HandOut(std::move(path), notesPath);
    return kResultOk;
}

// Finds a layout through an existing slide and gives it relative to the folder of `slidePath`,
// ready to be written as a relationship target. For a slide in ppt/slides/ a layout is named as
// ../slideLayouts/slideLayout2.xml. `*layoutPath` is null after a failure.
ResultCode DXmlPowerPointFile::GetNewSlideLayoutPath(uint32_t slideId, const char* slidePath,
                                                     char** layoutPath) {
    using namespace xml_new_parts;
    if (!slidePath || !layoutPath)
        return kErrBadArgument;
    *layoutPath = nullptr;
    DXmlPowerPointSlide* slide = nullptr;
    OSTX_TRY(GetXmlSlide(slideId, &slide));
    char* found = nullptr;
    // The result is held back so that the slide is released on every way out.
    const ResultCode rc = slide->FindTitleContentLayout(&found);
    slide->Release();
    Text full(found);
    OSTX_TRY(rc);
    // A search that succeeds without a path means that there is no suitable layout.
    if (!full)
        return kErrPptxNoLayouts;
    Text relative;
    OSTX_TRY(RelativeFrom(slidePath, full.get(), &relative));
    *layoutPath = relative.release();
    return kResultOk;
}

// Makes a new slide whose layout is found through the slide at `index`. The new slide is not
// entered in the presentation's slide list here; the caller gets its path.
ResultCode DXmlPowerPointFile::CreateSlideFiles(uint16_t index, char** slidePath) {
    using namespace xml_new_parts;
    if (!m_tempFiles || !m_contentTypes || !m_presentation)
        return kErrNotInitialised;
    uint32_t id = 0;
    OSTX_TRY(m_presentation->SlideIndexToId(index, &id));
    // The layout is found before anything is created: without one the caller duplicates the
    // slide instead, and no orphan part may stay behind. New slides go to the folder of the
    // template's name, so the layout is made relative to that.
    char* layout = nullptr;
    // Whatever the reason, a failed search becomes kErrPptxNoLayouts, the one result that tells
    // the caller to duplicate instead.
    if (GetNewSlideLayoutPath(id, kNewSlidePath, &layout) != kResultOk) {
        std::free(layout);
        return kErrPptxNoLayouts;
    }
    Text layoutPath(layout);
    HeldStreams held(m_tempFiles.get());
    DXmlStream* stream = nullptr;
    char* made = nullptr;
    OSTX_TRY(m_tempFiles->CreateTempFile(kNewSlidePath, &stream, &made));
    Text path(made);
    held.Add(stream);
    // The layout target was worked out for the folder of kNewSlidePath. In another folder the same
    // relative path would lead elsewhere, so the creation stops.
    if (FolderOf(path.get()) != FolderOf(kNewSlidePath))
        return kErrPptxNotFound;
    OSTX_TRY(WriteNewSlide(stream));
    Text relsPath;
    OSTX_TRY(RelsPathOf(path.get(), &relsPath));
    DXmlStream* relsStream = nullptr;
    char* relsName = relsPath.get();
    OSTX_TRY(m_tempFiles->CreateTempFile(relsPath.get(), &relsStream, &relsName));
    held.Add(relsStream);
    OSTX_TRY(WriteNewSlideRels(relsStream, layoutPath.get()));
    OSTX_TRY(m_contentTypes->CreateContentType(path.get(), kSlideContentType));
    HandOut(std::move(path), slidePath);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Duplicated parts.

ResultCode DXmlPowerPointFile::DuplicateSlideFiles(uint16_t index, char** slidePath) {
    using namespace xml_new_parts;
    if (!m_presentation)
        return kErrNotInitialised;
    uint32_t id = 0;
    OSTX_TRY(m_presentation->SlideIndexToId(index, &id));
    char* source = nullptr;
    OSTX_TRY(m_presentation->GetSlidePath(id, &source));
    Text sourcePath(source);
    if (!sourcePath)
        return kErrPptxNoMemory;
    // Edits the slide still holds reach its working copy (and its notes') before the copy.
    if (m_slideCache)
        OSTX_TRY(m_slideCache->FlushSlide(id));
    char* copy = nullptr;
    OSTX_TRY(DuplicatePart(sourcePath.get(), &copy));
    Text copyPath(copy);
    OSTX_TRY(UpdateDuplicatedNotes(copyPath.get()));
    HandOut(std::move(copyPath), slidePath);
    return kResultOk;
}

// Copies one part, its content type and, when it has them, its relationships.
// DuplicateRelatedParts then calls back here for each owned part, so a slide with a chart that
// embeds a workbook goes three levels deep.
ResultCode DXmlPowerPointFile::DuplicatePart(const char* partPath, char** newPath) {
    using namespace xml_new_parts;
    if (!partPath)
        return kErrBadArgument;
    if (!m_tempFiles || !m_contentTypes)
        return kErrNotInitialised;
    // The first call runs at depth 0 and nested ones up to 7; the next is refused. The count is a
    // member because the recursion passes through two other methods.
    if (m_duplicateDepth >= kMaxDuplicateDepth)
        return kErrPptxMalformedXml;
    HeldStreams held(m_tempFiles.get());
    DXmlStream* stream = nullptr;
    char* made = nullptr;
    OSTX_TRY(m_tempFiles->DuplicateTempFile(partPath, &stream, &made));
    Text copyPath(made);
    held.Add(stream);
    OSTX_TRY(m_contentTypes->DuplicateContentType(partPath, copyPath.get()));
    Text relsPath;
    OSTX_TRY(RelsPathOf(partPath, &relsPath));
    // Many parts have no relationships; such a part is finished once its content type is
    // registered.
    bool hasRels = false;
    OSTX_TRY(m_tempFiles->DoesFileExist(relsPath.get(), &hasRels));
    if (hasRels) {
        Text copyRels;
        OSTX_TRY(RelsPathOf(copyPath.get(), &copyRels));
        DXmlStream* relsStream = nullptr;
        char* relsName = copyRels.get();
        OSTX_TRY(m_tempFiles->DuplicateTempFile(relsPath.get(), &relsStream, &relsName));
        held.Add(relsStream);
        ++m_duplicateDepth;
        // The result is checked only after the count has gone down again, or one failure would
        // leave less depth for later duplications.
        const ResultCode rc = DuplicateRelatedParts(relsStream, copyRels.get());
        --m_duplicateDepth;
        OSTX_TRY(rc);
    }
    HandOut(std::move(copyPath), newPath);
    return kResultOk;
}

// Works in two passes: it first notes where the relationships to be copied start, then rewrites
// them one by one.
ResultCode DXmlPowerPointFile::DuplicateRelatedParts(IZuvShiftStream* relsStream,
                                                     const char* relsPath) {
    if (!relsStream || !relsPath)
        return kErrBadArgument;
    // Start offsets in stream order. With elements at 200 and 450, rewriting 450 first leaves 200
    // right, while a longer target written at 200 would shift the other.
    std::vector<uint32_t> offsets;
    XmlRelationshipWalk walk;
    for (;;) {
        const ResultCode rc = SeekNextRelationship(relsStream, &walk);
        // Not found is the normal end of the walk; other failures are returned.
        if (rc == kErrPptxNotFound)
            break;
        OSTX_TRY(rc);
        const char* type = nullptr;
        // A relationship without Id, Type or Target names nothing to copy.
        if (ExtractRelationshipAttributes(&walk.item, nullptr, &type, nullptr, nullptr) ==
                kResultOk &&
            xml_new_parts::IsDuplicatedRelationshipType(type))
            offsets.push_back(walk.item.start);
    }
    // From the last to the first: a rewrite moves only what follows it.
    for (size_t i = offsets.size(); i-- > 0;)
        OSTX_TRY(DuplicateRelatedPart(relsStream, relsPath, offsets[i]));
    return kResultOk;
}

// Copies the part named by the relationship at `offset` and points that relationship at the copy.
// The id stays the same, so the copied part's content needs no change.
ResultCode DXmlPowerPointFile::DuplicateRelatedPart(IZuvShiftStream* relsStream,
                                                    const char* relsPath, uint32_t offset) {
    using namespace xml_new_parts;
    if (!relsStream || !relsPath)
        return kErrBadArgument;
    XmlRelationshipWalk walk;
    OSTX_TRY(relsStream->Seek(offset, IZuvStream::kFromStart));
    // A new tokenizer starts at the element itself, so its offsets count from there; that is why
    // `offset` is passed as the base for the span below.
    if (walk.tokenizer.Reset(IZuvStreamXMLCallback, relsStream) != kXMLOk ||
        walk.tokenizer.ParseItem(&walk.item) != kXMLOk)
        return kErrPptxNotFound;
    walk.started = true;
    const char* idText = nullptr;
    const char* typeText = nullptr;
    const char* targetText = nullptr;
    const char* mode = nullptr;
    OSTX_TRY(ExtractRelationshipAttributes(&walk.item, &idText, &typeText, &targetText, &mode));
    // An external target lies outside the package and has no part to copy, so the element stays as
    // written.
    if (mode && std::strcmp(mode, "External") == 0)
        return kResultOk;
    // These texts are needed again after the nested copy, when the element is rewritten, so they
    // are kept as copies of their own.
    const std::string id(idText), type(typeText), name(walk.item.name);
    char* decoded = nullptr;
    // The attribute is still escaped: a target written as a&amp;b.xml is the part a&b.xml. Lookups
    // need the decoded path, and ReplaceRelationshipTarget escapes the new one again.
    OSTX_TRY(DecodeXmlAttributeValue(targetText, std::strlen(targetText), &decoded));
    Text target(decoded);
    char* base = nullptr;
    OSTX_TRY(GetRelationshipPartBasePath(relsPath, &base));
    Text basePath(base);
    char* full = nullptr;
    OSTX_TRY(GetFullRelationshipPath(basePath.get(), target.get(), &full));
    Text fullPath(full);
    // A target the package does not hold stays as it is: there is nothing to copy.
    bool exists = false;
    OSTX_TRY(m_tempFiles->DoesFileExist(fullPath.get(), &exists));
    if (!exists)
        return kResultOk;
    uint32_t start = 0, end = 0;
    // Taken while the tokenizer still stands behind the start tag, and before the copy, so a
    // malformed element is refused without leaving a copied part behind.
    OSTX_TRY(RelationshipElementSpan(&walk, offset, &start, &end));
    char* copy = nullptr;
    OSTX_TRY(DuplicatePart(fullPath.get(), &copy));
    Text copyPath(copy);
    char* relative = nullptr;
    // Relative to the same base path the old target was resolved against, so that the new one
    // resolves to the copy.
    OSTX_TRY(GetRelativePath(basePath.get(), copyPath.get(), &relative));
    Text newTarget(relative);
    if (!newTarget)
        return kErrPptxNoMemory;
    return ReplaceRelationshipTarget(relsStream, start, end, id.c_str(), type.c_str(),
                                     newTarget.get(), name);
}

// Makes the notes page of a duplicated slide name that slide. DuplicatePart copies the notes but
// leaves their slide relationship alone, as that type is not an owned one. A slide without
// relationships or notes, or notes without relationships, needs nothing and counts as success.
ResultCode DXmlPowerPointFile::UpdateDuplicatedNotes(const char* slidePath) {
    using namespace xml_new_parts;
    if (!slidePath)
        return kErrBadArgument;
    if (!m_tempFiles)
        return kErrNotInitialised;
    Text relsPath;
    OSTX_TRY(RelsPathOf(slidePath, &relsPath));
    bool exists = false;
    OSTX_TRY(m_tempFiles->DoesFileExist(relsPath.get(), &exists));
    if (!exists)
        return kResultOk;
    std::string notes;
    {
        // The inner block ends the read-only hold on the slide's relationships before the notes'
        // relationships are opened for editing.
        HeldStreams held(m_tempFiles.get());
        DXmlStream* stream = nullptr;
        OSTX_TRY(m_tempFiles->GetTempFile(relsPath.get(), kXmlTempReadOnly, &stream));
        held.Add(stream);
        const ResultCode rc = FindRelationship(stream, relsPath.get(), kRelNotesSlide, &notes);
        // A slide without notes is common and no failure.
        if (rc == kErrPptxNotFound)
            return kResultOk;
        OSTX_TRY(rc);
    }
    Text notesRels;
    OSTX_TRY(RelsPathOf(notes.c_str(), &notesRels));
    OSTX_TRY(m_tempFiles->DoesFileExist(notesRels.get(), &exists));
    if (!exists)
        return kResultOk;
    HeldStreams held(m_tempFiles.get());
    DXmlStream* stream = nullptr;
    // Opened as editable because the element is rewritten in place in this working stream.
    OSTX_TRY(m_tempFiles->GetTempFile(notesRels.get(), kXmlTempEditable, &stream));
    held.Add(stream);
    const ResultCode rc =
        ReplaceDuplicatedRelationship(stream, notesRels.get(), kRelSlide, slidePath);
    // Notes that name no slide have nothing to correct; other failures reach DuplicateSlideFiles,
    // which then hands out no path.
    return rc == kErrPptxNotFound ? kResultOk : rc;
}

} // namespace Brommel_Ostrane_Stagewell
