// Loading an opened package: the working files chosen at open, the table stream and its
// directory, the 33 data objects in their fixed order, the parts a package lacks, and on a
// fresh open the first pass over every story that fills the position tables.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/stream-file.h"
#include "core/vstring.h"
#include "wordproc/model/model-strings.h"
#include "wordproc/model/word-model-base-imp.h"
#include "wordproc/ooxml/xml-byte-cache.h"
#include "wordproc/ooxml/xml-domain-part.h"
#include "wordproc/ooxml/xml-editable-plex.h"
#include "wordproc/ooxml/xml-fib.h"
#include "wordproc/ooxml/xml-fonts-part.h"
#include "wordproc/ooxml/xml-main-doc-part.h"
#include "wordproc/ooxml/xml-numbers-part.h"
#include "wordproc/ooxml/xml-relationship-part.h"
#include "wordproc/ooxml/xml-styles-part.h"
#include "wordproc/ooxml/xml-token-helpers-imp.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/bookmarks.h"
#include "wordproc/store/comment-refs.h"
#include "wordproc/store/data-change.h"
#include "wordproc/store/data-messenger.h"
#include "wordproc/store/delete-queue.h"
#include "wordproc/store/domain-manager.h"
#include "wordproc/store/fields.h"
#include "wordproc/store/paragraph-cache.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/pz-file.h"
#include "wordproc/store/range-plex.h"
#include "wordproc/store/references.h"
#include "wordproc/store/store-messages.h"
#include "wordproc/store/stream.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/track-changes.h"
#include "wordproc/store/word-state.h"
#include "wordproc/store/working-file.h"

// Builds the in-memory model from the package's streams and takes it down again. CreateObjects
// makes the data objects, and the typed member pointers are second handles on the entries of
// m_objects. LoadFileObjects then loads them through one shared m_loadParams, whose tableStream is
// pointed at whichever part is being read and set back to the table stream before the position
// tables load. ConcludeModelSpecificFileOpening parses the stories into those tables and closes
// them just past the end of the text. The table stream must exist before the FIB, and the FIB and
// messenger before listeners are registered.
#define OSTX_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
#define OSTX_WML_NS "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

// Holds no relationship yet. LoadFileObjects writes it when the package has no relationships for
// its main part, and AddMissingPart later adds its entries to the object loaded from it.
const char DXmlWordModel::kNewRelationshipsText[] =
    OSTX_XML_DECL "<Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
const char DXmlWordModel::kNewFontsText[] = OSTX_XML_DECL "<w:fonts xmlns:w=\"" OSTX_WML_NS "\"/>";
const char DXmlWordModel::kNewNumberingText[] =
    OSTX_XML_DECL "<w:numbering xmlns:w=\"" OSTX_WML_NS "\"/>";
// Sizes are in half-points, so 22 is 11 pt. Spacing after is in twentieths of a point, so 200 is
// 10 pt, and an automatic line value is in 240ths of a line, so 276 is 1.15 lines.
const char DXmlWordModel::kNewStylesText[] =
    OSTX_XML_DECL "<w:styles xmlns:w=\"" OSTX_WML_NS "\"><w:docDefaults><w:rPrDefault><w:rPr>"
                  "<w:rFonts w:asciiTheme=\"minorHAnsi\" w:eastAsiaTheme=\"minorEastAsia\" "
                  "w:hAnsiTheme=\"minorHAnsi\" w:cstheme=\"minorBidi\" />"
                  "<w:sz w:val=\"22\" /><w:szCs w:val=\"22\" />"
                  "<w:lang w:val=\"en-US\" w:eastAsia=\"en-US\" w:bidi=\"ar-SA\" />"
                  "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
                  "<w:spacing w:after=\"200\" w:line=\"276\" w:lineRule=\"auto\" />"
                  "</w:pPr></w:pPrDefault></w:docDefaults></w:styles>";

#undef OSTX_XML_DECL
#undef OSTX_WML_NS

namespace {

// AddMissingPart appends the part's entry from kTypeNames, so the trailing slash has to stay.
constexpr const char* kRelTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

/// The end of a range plex's last range (0 when it has none).
unsigned LastEnd(DRangePlex* plex) {
    const unsigned count = plex->GetCount();
    if (count == 0)
        return 0;
    unsigned start = 0;
    unsigned end = 0;
    // A failed read gives the same 0 as an empty plex, so callers cannot tell the two apart.
    if (plex->GetRangeByIndex(count - 1, &start, &end, nullptr) != kResultOk)
        return 0;
    return end;
}

} // namespace

// Answers for the text box story alone. It works only between the SetTexts call in LoadTablePlexes
// and the one in ClearObjectPointers that takes the plex away again.
ResultCode DXmlTextBoxBounds::GetTextboxRangeByOffset(DomainType domain, unsigned cp,
                                                      unsigned* start, unsigned* end) {
    if (domain != kDomainTextBoxes)
        return kErrBadArgument;
    if (!m_texts)
        return kErrNotInitialised;
    return m_texts->GetRangeByOffset(cp, start, end, nullptr);
}

// The model keeps ownership. The result is null until CreateFib has loaded a FIB.
IFib* DXmlWordModel::GetFibPointer() {
    return m_fib.get();
}

// Text boxes fall through to the main part as well, which is why their story is parsed by
// m_mainDoc. The result is null until CreateObjects has run.
DXmlDomainPart* DXmlWordModel::GetDomainPart(DomainType domain) const {
    // The note and comment stories have reference parts; every other story is the main part's.
    if (DXmlDomainPart* part = GetRefDocPart(domain))
        return part;
    return m_mainDoc;
}

// Null means that the story has no part of its own, not that something failed; GetDomainPart
// relies on this to fall back to the main part.
DXmlRefDocPart* DXmlWordModel::GetRefDocPart(DomainType domain) const {
    switch (domain) {
    case kDomainFootnotes:
        return m_footnotesPart;
    case kDomainComments:
        return m_commentsPart;
    case kDomainEndnotes:
        return m_endnotesPart;
    default:
        return nullptr;
    }
}

// The indexes are the slot numbers of kStories in LoadFileObjects: main 0, footnotes 1, endnotes
// 2, comments 3. Change both together. A text box story gets null here, although GetDomainPart
// gives it the main part.
DXmlRelationshipPart* DXmlWordModel::GetRelationshipPart(DomainType domain) const {
    switch (domain) {
    case kDomainMain:
        return m_rels[0];
    case kDomainFootnotes:
        return m_rels[1];
    case kDomainEndnotes:
        return m_rels[2];
    case kDomainComments:
        return m_rels[3];
    default:
        return nullptr;
    }
}

// The field slots are numbered differently from the relationship slots, because text boxes take 1
// and push the notes up: endnotes are 3 here but 2 in m_rels. ConcludeModelSpecificFileOpening
// uses these same numbers when it hands each story its field table.
DFld* DXmlWordModel::GetFieldPlex(DomainType domain) const {
    switch (domain) {
    case kDomainMain:
        return m_fields[0];
    case kDomainTextBoxes:
        return m_fields[1];
    case kDomainFootnotes:
        return m_fields[2];
    case kDomainEndnotes:
        return m_fields[3];
    case kDomainComments:
        return m_fields[4];
    default:
        return nullptr;
    }
}

// ---- Working files ----

ResultCode DXmlWordModel::OpenWorkingFiles(unsigned* changeCount, uint32_t* openFlags,
                                           bool* fresh) {
    // A resume chooses between the files it finds and a fresh unpacking (xml-word-suspend.cpp).
    *fresh = false;
    // Resuming needs the resume flag, a non-zero id and somewhere to put the open flags; if one of
    // them is absent the package is unpacked afresh.
    const ResultCode rc = m_resume && m_uniqueId != 0 && openFlags
                              ? OpenResumedWorkingFiles(changeCount, openFlags, fresh)
                              : OpenFreshWorkingFiles(changeCount, fresh);
    // After a success the archive stays open, because PartNameTaken still searches it while
    // missing parts are added. ConcludeModelSpecificFileOpening closes it.
    if (rc != kResultOk)
        CloseArchive();
    return rc;
}

// A stream that already exists is kept, so a repeated call does nothing. CreateFib refuses to run
// without this stream.
ResultCode DXmlWordModel::CreateTableStream() {
    if (m_tableStream)
        return kResultOk;
    m_tableStream = new (std::nothrow) DStream();
    if (!m_tableStream)
        return kErrModelNoMemory;
    return OpenWorkingFile(m_extender, m_tableStream->GetFile(), XmlWorkingFile::kTableStream,
                           m_prefix, true);
}

// The caller receives a borrowed pointer; m_fib owns the object.
ResultCode DXmlWordModel::CreateFib(IFib** fib) {
    if (!m_tableStream)
        return kErrNotInitialised;
    std::unique_ptr<DXmlFib> made(new (std::nothrow) DXmlFib());
    if (!made)
        return kErrModelNoMemory;
    // Loading comes before the hand-over to m_fib, so a failed load frees the new object and
    // leaves both m_fib and the caller's pointer as they were.
    OSTX_TRY(made->Load(m_tableStream));
    m_fib = std::move(made);
    *fib = m_fib.get();
    return kResultOk;
}

// An existing messenger is kept. It works on the whole m_objects array, kObjectCount slots, and
// UnloadFileObjects later sends the unload notice through it.
ResultCode DXmlWordModel::InitModelSpecificData() {
    if (!m_messenger) {
        m_messenger.reset(new (std::nothrow) DDataMessenger());
        if (!m_messenger)
            return kErrModelNoMemory;
        m_messenger->Init(m_objects, kObjectCount);
    }
    return kResultOk;
}

// Needs the FIB and the messenger, since their raw pointers are registered here; CreateFib and
// InitModelSpecificData have to come first.
ResultCode DXmlWordModel::InitMessagingObjects() {
    m_deleteQueue.reset(new (std::nothrow) DDeleteQueue());
    if (!m_deleteQueue)
        return kErrModelNoMemory;
    // Set before the first registration, so that UnregisterListeners also undoes a run that
    // stopped half-way.
    m_registered = true;
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kStreamNotify, m_fib.get()));
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kDelete, m_deleteQueue.get()));
    OSTX_TRY(m_listeners->RegisterListener(WordChannel::kStreamNotify, m_messenger.get()));
    return m_listeners->RegisterListener(WordChannel::kChangeNotify, m_messenger.get());
}

// Passes the same raw pointers that were registered, so it has to run while the FIB, the delete
// queue and the messenger are still held. The flag is cleared first, which makes a second call do
// nothing.
void DXmlWordModel::UnregisterListeners() {
    if (!m_registered || !m_listeners)
        return;
    m_registered = false;
    // Some may never have been registered when the open failed part-way.
    (void)m_listeners->UnregisterListener(WordChannel::kStreamNotify, m_fib.get());
    (void)m_listeners->UnregisterListener(WordChannel::kDelete, m_deleteQueue.get());
    (void)m_listeners->UnregisterListener(WordChannel::kStreamNotify, m_messenger.get());
    (void)m_listeners->UnregisterListener(WordChannel::kChangeNotify, m_messenger.get());
}

// ---- The data objects ----

ResultCode DXmlWordModel::CreateObjects() {
    // Each call gets the object's slot in m_objects together with the typed pointer for it. The
    // first failure returns at once and leaves the later slots unmade. A new object also needs its
    // typed pointer reset in ClearObjectPointers. The four story parts must hold consecutive slots
    // in the order main, footnotes, endnotes, comments, because LoadFileObjects finds them as
    // kMainDocPart plus a slot number.
    DDataObject** o = m_objects;
    OSTX_TRY(MakeDataObject(&o[kMainDocPart], &m_mainDoc));
    OSTX_TRY(MakeDataObject(&o[kFootnotesPart], &m_footnotesPart));
    OSTX_TRY(MakeDataObject(&o[kEndnotesPart], &m_endnotesPart));
    OSTX_TRY(MakeDataObject(&o[kCommentsPart], &m_commentsPart));
    // The four relationship parts take consecutive slots from kMainRelsPart, in the same story
    // order as the parts above.
    for (unsigned i = 0; i < 4; ++i)
        OSTX_TRY(MakeDataObject(&o[kMainRelsPart + i], &m_rels[i]));
    OSTX_TRY(MakeDataObject(&o[kTextboxRefs], &m_textboxRefs));
    OSTX_TRY(MakeDataObject(&o[kFootnoteRefs], &m_footnoteRefs));
    OSTX_TRY(MakeDataObject(&o[kEndnoteRefs], &m_endnoteRefs));
    OSTX_TRY(MakeDataObject(&o[kCommentRefs], &m_commentRefs));
    OSTX_TRY(MakeDataObject(&o[kTextboxTexts], &m_textboxTexts));
    OSTX_TRY(MakeDataObject(&o[kFootnoteTexts], &m_footnoteTexts));
    OSTX_TRY(MakeDataObject(&o[kEndnoteTexts], &m_endnoteTexts));
    OSTX_TRY(MakeDataObject(&o[kCommentTexts], &m_commentTexts));
    OSTX_TRY(MakeDataObject(&o[kFontsPart], &m_fonts));
    OSTX_TRY(MakeDataObject(&o[kStylesPart], &m_styles));
    OSTX_TRY(MakeDataObject(&o[kNumbersPart], &m_numbers));
    // Five consecutive slots from kMainFields, in the order GetFieldPlex uses.
    for (unsigned i = 0; i < 5; ++i)
        OSTX_TRY(MakeDataObject(&o[kMainFields + i], &m_fields[i]));
    OSTX_TRY(MakeDataObject(&o[kListCache], &m_lvc));
    OSTX_TRY(MakeDataObject(&o[kBookmarks], &m_bookmarks));
    OSTX_TRY(MakeDataObject(&o[kEditableRanges], &m_editable));
    OSTX_TRY(MakeDataObject(&o[kByteCache], &m_byteCache));
    OSTX_TRY(MakeDataObject(&o[kSections], &m_sections));
    OSTX_TRY(MakeDataObject(&o[kRevisionAuthors], &m_authors));
    OSTX_TRY(MakeDataObject(&o[kTrackedInsertions], &m_insertions));
    OSTX_TRY(MakeDataObject(&o[kTrackedDeletions], &m_deletions));
    return MakeDataObject(&o[kSavedState], &m_wordState);
}

// Has to follow CreateObjects, because it copies the list cache and text box pointers, which are
// not set before that. The structure is a member and is reused by every load, so a change to it
// lasts until it is undone.
void DXmlWordModel::FillLoadParams(unsigned changeCount, bool fresh) {
    DataLoadParams& p = m_loadParams.base;
    p.fib = m_fib.get();
    p.listenerManager = m_listeners;
    p.domainManager = m_domainManager.get();
    p.genericChange = m_genericChange.get();
    p.platformExtender = m_extender;
    p.tableStream = m_tableStream;
    p.namePrefix = m_prefix;
    p.changeNumber = changeCount;
    p.dataChangeMessage = m_dataChange;
    p.createFiles = fresh;
    p.styleDefaults = GetPGWLocale();
    m_loadParams.listCache = m_lvc;
    m_loadParams.textBoxRefs = m_textboxRefs;
    m_loadParams.textBoxTexts = m_textboxTexts;
}

// Stops before any story text is parsed. The order matters: saved state, settings and theme first,
// then the stories with their relationships, then fonts, styles and numbering, and the position
// tables last.
ResultCode DXmlWordModel::LoadFileObjects(unsigned changeCount, bool fresh) {
    OSTX_TRY(CreateObjects());
    FillLoadParams(changeCount, fresh);
    // The main relationships must have a stream before the stories load: LoadDocAndRelParts skips
    // a relationship part without one, and AddMissingPart needs m_rels[0] to record new parts.
    if (!m_partStreams[kMainRelationships])
        OSTX_TRY(CreateNewPartFile(kPartFileNames[kMainRelationships], kNewRelationshipsText,
                                   kMainRelationships));
    OSTX_TRY(m_wordState->Load(m_loadParams.base, m_selections.get(), nullptr));
    // Moving New to Loaded is what makes ConcludeModelSpecificFileOpening run the first pass.
    // Other states are left as they were read.
    if (m_wordState->GetState() == DWordState::kStateNew)
        OSTX_TRY(m_wordState->SetState(DWordState::kStateLoaded));
    OSTX_TRY(ParseSettingsPart(&m_settings));
    char* major = nullptr;
    char* minor = nullptr;
    const ResultCode themeRc = ParseThemePart(&major, &minor);
    // Both strings get their owners before the result is checked, so that the early return below
    // still frees them.
    HeapText majorFont(major), minorFont(minor);
    OSTX_TRY(themeRc);
    m_themeMajor = major ? major : "";
    m_themeMinor = minor ? minor : "";

    // From here to the end of the numbering load a failure is kept in rc instead of returned, so
    // that the document properties are still parsed and the table stream is put back.
    ResultCode rc = kResultOk;
    const char* const* names = m_partNames.names;
    // One row for each story. The slot indexes both m_rels and the story parts in m_objects. The
    // main document has no entry in m_partStreams, so kPartStreamCount marks its row and
    // m_mainStore is read instead.
    static const struct {
        unsigned name;
        unsigned slot;
        PartStream part, rels;
        DXmlDataObject::DataObjectType type, relsType;
    } kStories[] = {
        {SupportingPartNames::kMainDocument, 0, kPartStreamCount, kMainRelationships,
         DXmlDataObject::kMainDocument, DXmlDataObject::kMainDocumentRels},
        {SupportingPartNames::kFootnotes, 1, kFootnotes, kFootnotesRelationships,
         DXmlDataObject::kFootnotes, DXmlDataObject::kFootnotesRels},
        {SupportingPartNames::kEndnotes, 2, kEndnotes, kEndnotesRelationships,
         DXmlDataObject::kEndnotes, DXmlDataObject::kEndnotesRels},
        {SupportingPartNames::kComments, 3, kComments, kCommentsRelationships,
         DXmlDataObject::kComments, DXmlDataObject::kCommentsRels},
    };
    for (const auto& s : kStories) {
        if (rc != kResultOk)
            break;
        // For a note or comment part that the package lacks this is null, and the part object is
        // still loaded with it.
        IZuvShiftStream* document = s.part == kPartStreamCount
                                        ? static_cast<IZuvShiftStream*>(m_mainStore)
                                        : m_partStreams[s.part];
        DXmlDomainPart* part = static_cast<DXmlDomainPart*>(m_objects[kMainDocPart + s.slot]);
        rc = LoadDocAndRelParts(&m_loadParams, names[s.name], document, m_partStreams[s.rels], part,
                                s.type, m_rels[s.slot], s.relsType);
    }

    // Adding a part needs the main relationships, which the loop above has loaded. Fonts, styles
    // and numbering then follow in this order because the styles load is given the fonts, and the
    // numbering load is given both.
    if (rc == kResultOk && !m_partStreams[kFonts])
        rc = AddMissingPart(SupportingPartNames::kFonts, "fontTable.xml", kFonts, kNewFontsText);
    if (rc == kResultOk) {
        m_loadParams.base.tableStream = m_partStreams[kFonts];
        rc = m_fonts->Load(&m_loadParams, majorFont.get(), minorFont.get());
    }
    if (rc == kResultOk && !m_partStreams[kStyles])
        rc = AddMissingPart(SupportingPartNames::kStyles, "styles.xml", kStyles, kNewStylesText);
    if (rc == kResultOk) {
        m_loadParams.base.tableStream = m_partStreams[kStyles];
        rc = m_styles->Load(&m_loadParams, m_fonts);
    }
    if (rc == kResultOk && !m_partStreams[kNumbering])
        rc = AddMissingPart(SupportingPartNames::kNumbering, "numbering.xml", kNumbering,
                            kNewNumberingText);
    if (rc == kResultOk) {
        m_loadParams.base.tableStream = m_partStreams[kNumbering];
        rc = m_numbers->Load(&m_loadParams, m_styles, m_fonts);
    }
    ParseDocPropsPart(); // also after a failure above; its outcome is the properties query's
    // Put back before rc is checked, so that a failed load does not leave the shared parameters
    // pointing at one part's stream. The position tables below are read through this stream.
    m_loadParams.base.tableStream = m_tableStream;
    OSTX_TRY(rc);
    OSTX_TRY(LoadTablePlexes());
    // Joins each reference table to the table of its story's texts, once both have been loaded.
    m_footnoteRefs->SetStoryPlex(m_footnoteTexts);
    m_endnoteRefs->SetStoryPlex(m_endnoteTexts);
    m_textboxRefs->SetStoryPlex(m_textboxTexts);
    m_commentRefs->SetStoryPlex(m_commentTexts);
    return kResultOk;
}

// Each table is loaded under its own data type number. The numbers are keys into stored data, so
// changing one would make a resumed document look for its table in the wrong place.
ResultCode DXmlWordModel::LoadTablePlexes() {
    DataLoadParams* p = &m_loadParams.base;
    OSTX_TRY(m_lvc->Load(p, 98));
    OSTX_TRY(m_byteCache->Load(p, DXmlFib::kByteCacheDataType));
    // The bookmarks are given these bounds on the next line. Without the plex set here,
    // GetTextboxRangeByOffset would answer kErrNotInitialised.
    m_textBoxBounds.SetTexts(m_textboxTexts);
    OSTX_TRY(m_bookmarks->Load(p, &m_textBoxBounds, true));
    OSTX_TRY(m_footnoteTexts->Load(p, 101));
    OSTX_TRY(m_footnoteRefs->Load(p, 100));
    OSTX_TRY(m_endnoteTexts->Load(p, 103));
    OSTX_TRY(m_endnoteRefs->Load(p, 102));
    OSTX_TRY(m_commentTexts->Load(p, 105));
    OSTX_TRY(m_commentRefs->Load(p, true));
    OSTX_TRY(m_textboxTexts->Load(p, 109));
    OSTX_TRY(m_textboxRefs->Load(p, 108));
    OSTX_TRY(m_editable->Load(p, DXmlEditablePlex::kDataType));
    // The type follows the field slot: main text is 114, text boxes 115, footnotes 116, endnotes
    // 117 and comments 118. Sections take 119, so a sixth field table would collide with them.
    for (unsigned i = 0; i < 5; ++i)
        OSTX_TRY(m_fields[i]->Load(p, 114 + i));
    OSTX_TRY(m_sections->Load(p, 119));
    OSTX_TRY(m_authors->Load(p, 120));
    OSTX_TRY(m_insertions->Load(p, 96));
    return m_deletions->Load(p, 97);
}

// Loads a story's relationships and then the story part, which is handed them. A missing
// relationship stream or part name only skips the first step. The styles, fonts and numbers are
// passed as bare pointers and load later, so nothing may be resolved through them yet.
ResultCode DXmlWordModel::LoadDocAndRelParts(XmlDataLoadParams* params, const char* partName,
                                             IZuvShiftStream* document,
                                             IZuvShiftStream* relationships, DXmlDomainPart* part,
                                             DXmlDataObject::DataObjectType partType,
                                             DXmlRelationshipPart* rels,
                                             DXmlDataObject::DataObjectType relsType) {
    if (!params || !part || !rels)
        return kErrBadArgument;
    // The parameters are shared by all loads. After the argument check there is no early return,
    // so the stream saved here is restored on failure too.
    IZuvShiftStream* const saved = params->base.tableStream;
    ResultCode rc = kResultOk;
    if (relationships && partName) {
        char* made = nullptr;
        rc = GetRelationshipPartName(partName, &made);
        // Takes ownership whatever rc says, as basePath does below, so no path leaks the name.
        HeapText relsName(made);
        char* base = nullptr;
        if (rc == kResultOk)
            rc = GetRelationshipPartBasePath(relsName.get(), &base);
        HeapText basePath(base);
        if (rc == kResultOk) {
            params->base.tableStream = relationships;
            rc = rels->Load(params, basePath.get(), relsType);
        }
    }
    if (rc == kResultOk) {
        params->base.tableStream = document;
        rc = part->Load(params, m_styles, m_fonts, m_numbers, rels, m_byteCache, partType);
    }
    params->base.tableStream = saved;
    return rc;
}

// Creates the working file behind an empty part slot and writes the starting text into it. A slot
// already in use is refused, so an existing part cannot be overwritten.
ResultCode DXmlWordModel::CreateNewPartFile(const char* fileName, const char* text,
                                            PartStream which) {
    if (!fileName || which >= kPartStreamCount)
        return kErrBadArgument;
    if (m_partStreams[which])
        return kErrBadArgument;
    auto* stream = new (std::nothrow) VFileStream();
    if (!stream)
        return kErrModelNoMemory;
    // Stored before the file is made, so a later failure does not lose the stream; the slot then
    // stays filled.
    m_partStreams[which] = stream;
    OSTX_TRY(CreateWorkingFile(m_extender, &m_partFiles[which], fileName, m_prefix));
    OSTX_TRY(stream->InitWritable(&m_partFiles[which], false));
    if (text && *text) {
        const unsigned length = static_cast<unsigned>(std::strlen(text));
        unsigned written = 0;
        OSTX_TRY(stream->Write(length, text, &written));
        // A write that reports success but stores fewer bytes is treated as a full disk.
        if (written != length)
            return kErrFileDiskFull;
        // Rewound because the part is loaded from this stream next, and the write left it at the
        // end.
        OSTX_TRY(stream->Seek(0, IZuvStream::kFromStart));
    }
    return kResultOk;
}

// A name is taken if the package's known parts, the parts added during this load or the archive
// itself hold it. The two lists are compared byte for byte, so case counts there.
ResultCode DXmlWordModel::PartNameTaken(const char* name, bool* taken) {
    *taken = false;
    for (const char* known : m_partNames.names)
        if (known && std::strcmp(known, name) == 0) {
            *taken = true;
            return kResultOk;
        }
    for (const char* added : m_addedNames)
        if (std::strcmp(added, name) == 0) {
            *taken = true;
            return kResultOk;
        }
    // With no archive open, the two lists alone decide.
    if (!m_archive)
        return kResultOk;
    bool exists = false;
    OSTX_TRY(DoesFileExistInArchive(m_archive, name, &exists));
    *taken = exists;
    return kResultOk;
}

// Gives a free name in the main part's folder. The caller owns the result and must release it with
// std::free. Fails when the main part's name is not known.
ResultCode DXmlWordModel::DetermineNewPartFilename(const char* fileName, char** partName) {
    if (!fileName || !partName)
        return kErrBadArgument;
    *partName = nullptr;
    const char* mainPart = m_partNames.names[SupportingPartNames::kMainDocument];
    if (!mainPart)
        return kErrNotInitialised;
    char* made = nullptr;
    OSTX_TRY(GetRelationshipPartName(mainPart, &made));
    HeapText relsName(made);
    char* base = nullptr;
    OSTX_TRY(GetRelationshipPartBasePath(relsName.get(), &base));
    HeapText basePath(base);
    // A package may already hold an entry of the usual name that no relationship of the main
    // part names (a part the package does not use): taking that name would make a save
    // replace the entry. Numbered names are tried until one is free.
    const std::string file(fileName);
    // Split at the last dot so that the number goes before the extension; a name without a dot
    // gets it at the end.
    const size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    // For styles.xml the candidates are styles.xml, styles1.xml, styles2.xml and so on up to
    // styles9999.xml. If all of them are taken the call fails.
    for (unsigned n = 0; n < 10000; ++n) {
        const std::string candidate =
            std::string(basePath.get()) + (n == 0 ? file : stem + std::to_string(n) + ext);
        bool taken = false;
        OSTX_TRY(PartNameTaken(candidate.c_str(), &taken));
        if (taken)
            continue;
        // Allocated with malloc because the name ends up in m_partNames, whose entries are
        // released with std::free.
        char* copy = static_cast<char*>(std::malloc(candidate.size() + 1));
        if (!copy)
            return kErrModelNoMemory;
        std::memcpy(copy, candidate.c_str(), candidate.size() + 1);
        *partName = copy;
        return kResultOk;
    }
    return kErrFailed;
}

// Gives the package a part it lacks in three steps: a free name, a working file with the starting
// text, and a relationship from the main part. fileName is the name wanted inside the package,
// while the working file is named from kPartFileNames.
ResultCode DXmlWordModel::AddMissingPart(unsigned nameIndex, const char* fileName, PartStream which,
                                         const char* text) {
    char* name = nullptr;
    OSTX_TRY(DetermineNewPartFilename(fileName, &name));
    // The table takes over the new name, so the old one is freed first; freeing a null entry is
    // harmless.
    std::free(m_partNames.names[nameIndex]);
    m_partNames.names[nameIndex] = name;
    // m_addedNames needs a copy of its own, because the entry in m_partNames may be freed and
    // replaced separately.
    char* copy = strdup(name);
    if (!copy)
        return kErrModelNoMemory;
    m_addedNames.push_back(copy);
    OSTX_TRY(CreateNewPartFile(kPartFileNames[which], text, which));
    // The relationship's target is relative to the main part's folder: the name's last segment.
    const char* slash = std::strrchr(name, '/');
    // For a part named word/styles1.xml the target becomes styles1.xml; a name without a slash is
    // used whole.
    const std::string type = std::string(kRelTypeBase) + SupportingPartNames::kTypeNames[nameIndex];
    return m_rels[0]->AddRelationship(type.c_str(), slash ? slash + 1 : name);
}

// ---- Concluding ----

ResultCode DXmlWordModel::AddLastEntryToRangePlex(DRangePlex* plex, unsigned end,
                                                  const void* data) {
    // Extends a plex to end so that the last position has a range of its own. With end 101, a plex
    // that stops at 40 gains 40 to 100 and 100 to 101, one that stops at 100 gains only 100 to
    // 101, and one that reaches 101 is left alone. An end of 0 is refused because end - 1 would
    // wrap around.
    if (!plex || end == 0)
        return kErrBadArgument;
    const unsigned last = LastEnd(plex);
    if (last >= end)
        return kResultOk;
    const unsigned recordSize = plex->GetMemoryRecordSize();
    // Room for two records, since up to two ranges are appended and both carry the same data.
    // Whatever data points to must be at least one memory record long.
    std::vector<unsigned char> records(2u * recordSize);
    for (unsigned i = 0; i < 2 && data; ++i)
        std::memcpy(records.data() + i * recordSize, data, recordSize);
    if (last == end - 1) {
        const unsigned cps[2] = {last, end};
        return plex->AppendRawData(1, cps, data ? records.data() : nullptr);
    }
    // Two ranges need three boundaries, because the middle one ends the first range and starts the
    // second.
    const unsigned cps[3] = {last, end - 1, end};
    return plex->AppendRawData(2, cps, data ? records.data() : nullptr);
}

// Runs the first pass when the saved state calls for it, then closes the position tables in every
// state. Each step is skipped once rc holds a failure, but the picture source and the archive are
// dealt with on all paths.
ResultCode DXmlWordModel::ConcludeModelSpecificFileOpening(unsigned /*changeCount*/,
                                                           bool /*fresh*/) {
    ResultCode rc = kResultOk;
    const unsigned state = m_wordState ? unsigned(m_wordState->GetState()) : 0;
    std::vector<uint32_t> listIds;
    std::vector<std::string> footnoteIds, endnoteIds, commentIds, commentRangeIds, bookmarkIds;
    if (state == DWordState::kStateLoaded || state == DWordState::kStateRecovering) {
        VString unknown;
        unsigned index = 0;
        // Registered before any story is parsed, so it is in the author table ahead of the authors
        // the stories bring in.
        rc = unknown.SetString("Unknown", 0x7FFF7FFF, VString::kEncodeUTF8);
        if (rc == kResultOk)
            rc = m_authors->SetRMarkAuthor(unknown, &index);
        // One set of targets serves every story, and only the field table is exchanged between
        // them. The id lists are locals of this function and are shared too, so ids gathered in
        // one story are there for the next.
        ParseDataObjects objects;
        objects.fib = m_fib.get();
        objects.paragraphPlex = m_lvc;
        objects.byteCache = m_byteCache;
        objects.domainManager = m_domainManager.get();
        objects.editablePlex = m_editable;
        objects.bookmarkManager = m_bookmarks;
        objects.textBoxAnchors = m_textboxRefs;
        objects.textBoxTexts = m_textboxTexts;
        objects.footnoteRefs = m_footnoteRefs;
        objects.footnoteTexts = m_footnoteTexts;
        objects.endnoteRefs = m_endnoteRefs;
        objects.endnoteTexts = m_endnoteTexts;
        objects.commentRefs = m_commentRefs;
        objects.commentTexts = m_commentTexts;
        objects.sections = m_sections;
        objects.revisionAuthors = m_authors;
        objects.insertions = m_insertions;
        objects.deletions = m_deletions;
        objects.listIds = &listIds;
        objects.footnoteRefIds = &footnoteIds;
        objects.endnoteRefIds = &endnoteIds;
        objects.commentRefIds = &commentIds;
        objects.commentRangeIds = &commentRangeIds;
        objects.bookmarkIds = &bookmarkIds;
        bool reachedEnd = false;
        if (rc == kResultOk) {
            objects.fields = m_fields[0];
            rc = m_mainDoc->ParseFile(objects, 0xFFFFFFFF, &reachedEnd, kDomainMain);
        }
        // After the main text come footnotes, comments and endnotes. The field slots therefore run
        // 2, 4, 3, and they must agree with GetFieldPlex, or a story's fields would be written
        // into another story's table.
        static const struct {
            PartStream stream;
            DomainType domain;
            unsigned field;
        } kNotes[] = {{kFootnotes, kDomainFootnotes, 2},
                      {kComments, kDomainComments, 4},
                      {kEndnotes, kDomainEndnotes, 3}};
        for (const auto& n : kNotes) {
            // A story without a stream is passed over, and after a failure so are all the rest.
            if (rc != kResultOk || !m_partStreams[n.stream])
                continue;
            objects.fields = m_fields[n.field];
            rc = GetRefDocPart(n.domain)->ParseFile(objects, 0xFFFFFFFF, &reachedEnd, n.domain,
                                                    true);
        }
        if (rc == kResultOk) {
            // Text box content lives in the main document's XML, so the main part is parsed a
            // second time for this story, with the text box field table.
            objects.fields = m_fields[1];
            rc = m_mainDoc->ParseFile(objects, 0xFFFFFFFF, &reachedEnd, kDomainTextBoxes);
        }
        // Bookmark ids feed m_maxIntegerId only in the Loaded state; a recovering document skips
        // this.
        if (rc == kResultOk && state == DWordState::kStateLoaded)
            for (const std::string& id : bookmarkIds)
                if (rc == kResultOk)
                    rc = ::GetMaxIntegerId(id.c_str(), &m_maxIntegerId);
    }
    if (rc == kResultOk) {
        // All stories together hold n positions, and the tables end at n + 1. With 500 positions,
        // references, bookmarks and fields get 501 as their last offset.
        const unsigned n = m_fib->GetTotalTextCount();
        for (DFndRef* refs : {m_textboxRefs, m_footnoteRefs, m_endnoteRefs})
            if (rc == kResultOk)
                rc = refs->SetLastOffset(n + 1);
        // Its own: comment ranges that never met their end go too.
        if (rc == kResultOk)
            rc = m_commentRefs->SetLastOffset(n + 1);
        if (rc == kResultOk)
            rc = m_bookmarks->SetLastOffset(n + 1);
        if (rc == kResultOk)
            rc = m_bookmarks->CheckData();
        for (DFld* fields : {m_fields[0], m_fields[2], m_fields[3], m_fields[4], m_fields[1]})
            if (rc == kResultOk)
                rc = fields->SetLastOffset(n + 1);
        // Adds the closing paragraph range, 500 to 501 in that example, unless the cache already
        // ends there. The byte cache gains an entry at the same time, which keeps the two tables
        // in step.
        if (rc == kResultOk && LastEnd(m_lvc) != n + 1) {
            const unsigned cps[2] = {n, n + 1};
            rc = m_lvc->AppendRawData(1, cps, nullptr);
            if (rc == kResultOk)
                rc = m_byteCache->AppendEntry(0);
        }
        // The default for text no range covers. AddLastEntryToRangePlex copies one memory record
        // from it, so the array must be as large as the plex's record; the same holds for the pair
        // of -1 values below.
        const uint16_t editable[2] = {1, 1};
        if (rc == kResultOk)
            rc = AddLastEntryToRangePlex(m_editable, n + 1, editable);
        const int32_t untracked[2] = {-1, -1};
        if (rc == kResultOk)
            rc = AddLastEntryToRangePlex(m_insertions, n + 1, untracked);
        if (rc == kResultOk)
            rc = AddLastEntryToRangePlex(m_deletions, n + 1, untracked);
        // Sections cover the main text only, so they are closed at its length and not at n + 1. If
        // the last section ends at 300 and the main text at 450, a range 300 to 450 is added
        // without data.
        const unsigned mainCount = m_fib->GetMainTextCount();
        if (rc == kResultOk && LastEnd(m_sections) < mainCount) {
            const unsigned cps[2] = {LastEnd(m_sections), mainCount};
            rc = m_sections->AppendRawData(1, cps, nullptr);
        }
    }
    // Must come before CloseArchive: KeepPictureSource can share the opening of m_file only while
    // that file is still open.
    KeepPictureSource();
    CloseArchive();
    return rc;
}

// ---- Closing ----

void DXmlWordModel::ClearObjectPointers() {
    // The bounds object holds a text box plex pointer of its own, so it is reset along with the
    // members. Nothing is deleted here, because these pointers do not own the objects.
    m_textBoxBounds.SetTexts(nullptr);
    m_mainDoc = nullptr;
    m_footnotesPart = m_endnotesPart = m_commentsPart = nullptr;
    for (auto*& r : m_rels)
        r = nullptr;
    m_textboxRefs = m_footnoteRefs = m_endnoteRefs = nullptr;
    m_commentRefs = nullptr;
    m_textboxTexts = m_footnoteTexts = m_endnoteTexts = m_commentTexts = nullptr;
    m_fonts = nullptr;
    m_styles = nullptr;
    m_numbers = nullptr;
    for (auto*& f : m_fields)
        f = nullptr;
    m_lvc = nullptr;
    m_bookmarks = nullptr;
    m_editable = nullptr;
    m_byteCache = nullptr;
    m_sections = nullptr;
    m_authors = nullptr;
    m_insertions = nullptr;
    m_deletions = nullptr;
    m_wordState = nullptr;
}

// The objects are destroyed only if the unload notice succeeds; after a failure neither they nor
// the base class are touched, and the caller can go on using the model. The saved state's slot
// serves as the sign that the objects are gone.
ResultCode DXmlWordModel::UnloadFileObjects(bool deleteFiles) {
    ResultCode rc = kResultOk;
    if (m_messenger) {
        rc = m_messenger->SendUnLoadNotification(deleteFiles);
        if (rc == kResultOk)
            m_messenger->DestroyObjects();
    }
    if (rc == kResultOk)
        rc = DWordModelBase::UnloadFileObjects(deleteFiles);
    // The typed pointers go with the objects; a failed unload notice leaves both in place.
    if (!m_objects[kSavedState])
        ClearObjectPointers();
    return rc;
}
