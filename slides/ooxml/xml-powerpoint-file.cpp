// Opening and closing a presentation package: the working state in the scratch folder (unique
// identifier, saved state, change log, working copies), the package's parts, and their release.

#include "slides/ooxml/xml-powerpoint-file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/crypt-ooxml.h"
#include "core/docprops.h"
#include "core/random.h"
#include "core/xml-tokenizer.h"
#include "core/zip.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/platform-extender.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/binary/ppt-messages.h"
#include "slides/binary/ppt-working-files.h"
#include "slides/binary/resource-manager.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-drawing-part.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-recognition.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-table-style-part.h"
#include "slides/ooxml/xml-tables.h"
#include "slides/ooxml/xml-temp-file-manager.h"
#include "slides/ooxml/xml-theme-part.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file {

// Buffer size given to the package file before the archive directory is read through it.
constexpr unsigned kPackageBufferSize = 4096;
/// How often a drawn identifier may meet a name already taken before the open gives up.
constexpr unsigned kMaxIdDraws = 1000;
// GenerateUniqueID takes the random number modulo this and adds 1, so identifiers run from 1 to
// 2147483646 and 0 does not occur.
constexpr uint32_t kUniqueIdRange = 2147483646u;
// The largest amount of free space, in bytes, that still brings the alert: 24999 does, 25000 does
// not.
constexpr uint32_t kLowStorageLimit = 24999;

constexpr char kRelsBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kContentTypesPath[] = "[Content_Types].xml";
constexpr char kDocPropsPath[] = "docProps/core.xml";

// Joins the common beginning of the relationship types with a last word such as "theme", giving
// the full type that the relationship part is searched for.
std::string RelType(const char* last) {
    return std::string(kRelsBase) + last;
}

/// Frees a malloc'd text at the end of a scope.
struct MallocText {
    // Passed by address to calls that hand out a malloc'd path. To give the text away, the holder
    // must be set to null first, as PreparePresentation does with the theme path.
    char* text = nullptr;
    ~MallocText() { std::free(text); }
};

// Accepts an element with content as well as an empty one, since the properties read here sit in
// attributes; end tags do not match.
bool ElementIs(const DXMLTokenizerItem& item, const char* name) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(item.name, name) == 0;
}

/// xsd:boolean's false spellings.
bool IsXsdFalse(const char* value) {
    // A null value is not false, so an absent attribute must be told apart by the caller.
    return value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "false") == 0);
}

} // namespace xml_powerpoint_file

DXmlPowerPointFile::DXmlPowerPointFile() {
    InvalidateSelection(&m_selection);
    ResetTableTextblockId();
}

// Takes the model down in an order that follows its dependencies: working streams go back first,
// then the parts, messages and listeners go, then the archive is closed, and the managers and
// tables that the parts were loaded with are freed last.
DXmlPowerPointFile::~DXmlPowerPointFile() {
    for (XmlTitleCacheEntry& entry : m_titles)
        entry.title.clear();
    m_titles.clear();
    // Working streams still held go back before their manager goes.
    ClearThemeCache();
    ReleaseTempFiles(&m_presStream, &m_presRelsStream);
    ReleaseTempFiles(&m_viewPropsStream, &m_viewPropsRelsStream);
    ReleaseTempFiles(&m_contentTypesStream, nullptr);
    ReleaseTempFiles(&m_notesMasterStream, &m_notesMasterRelsStream);
    ReleaseTempFiles(&m_newThemeStream, nullptr);
    DeleteSlideCaches();
    m_viewProps.reset();
    delete m_viewPropsRels;
    m_presentation.reset();
    delete m_presRels;
    m_contentTypes.reset();
    delete m_tableStyle;
    m_docProps.reset();
    if (m_changeMessage)
        m_changeMessage->Release();
    if (m_redrawMessage)
        m_redrawMessage->Release();
    for (DXmlModelChangeMessage*& message : m_modelMessages) {
        if (message)
            message->Release();
        message = nullptr;
    }
    // The model is registered as a listener on its own manager, so it must sign off while that
    // manager still exists.
    if (m_modelListeners && m_listening)
        (void)m_modelListeners->UnregisterListener(kXmlModelChannel, this);
    m_modelListeners.reset();
    // Closes the package if CloseFile has not; with no reader open it does nothing harmful.
    CloseReader();
    m_tempFiles.reset();
    m_change.reset();
    m_state.reset();
    m_document.reset();
    m_fontTable.reset();
    m_picTable.reset();
    m_truncations.clear();
}

int32_t DXmlPowerPointFile::AddRef() {
    return ++m_refCount;
}

int32_t DXmlPowerPointFile::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

// Opens a package that has no working files yet, under a new identifier. The password and the
// parameters take no part in it. Without a platform there is nothing to clean up, so CloseFile is
// skipped then.
ResultCode DXmlPowerPointFile::OpenFile(VFile* file, IPlatformExtender* platform,
                                        VString* /*password*/, VString* /*params*/) {
    const ResultCode rc = OpenFileInternal(file, platform, kXmlOpenFresh);
    // A fresh open that fails leaves nothing in the scratch folder: the caller only releases.
    if (rc != kResultOk && platform)
        (void)CloseFile();
    return rc;
}

// Runs one sequence for fresh, resumed and recovered documents: read the package, set up messages,
// saved state, change log and working copies, then load the parts. Members that already exist are
// kept. Only a fresh open computes the checksum and draws an identifier; the other modes rely on
// those the model already carries.
ResultCode DXmlPowerPointFile::OpenFileInternal(VFile* file, IPlatformExtender* platform,
                                                XmlOpenMode mode) {
    if (!file)
        return kErrPptxNullFile;
    if (!platform)
        return kErrBadArgument;
    m_platform = platform;
    if (!m_document) {
        m_document.reset(new (std::nothrow) VFile());
        if (!m_document)
            return kErrPptxNoMemory;
    }
    OSTX_TRY(m_document->Init(file));
    // The package is opened once: the checksum, the protection check and the archive's
    // directory all read this one opening, which the archive keeps until it is closed.
    VFile* package = m_document.get();
    OSTX_TRY(package->Open(VFile::kRead));
    // Gathers the steps that use the open file, so that a failure in any of them passes through
    // the one clean-up below.
    auto start = [&]() -> ResultCode {
        if (mode == kXmlOpenFresh) {
            // A package whose bytes cannot be read to the end cannot be told apart from
            // another later; the open fails rather than carry a checksum that means nothing.
            OSTX_TRY(GenerateChecksum(package, &m_checksum));
        }
        // The alert is the user's business; the open goes on whatever it answered.
        (void)PerformLowStorageCheck();
        // The flags are only recorded here; a protected package does not stop at this step.
        OSTX_TRY(CheckProtection(package, &m_protection));
        if (mode == kXmlOpenFresh)
            OSTX_TRY(GenerateUniqueID());
        return OpenXmlFile(package);
    };
    const ResultCode started = start();
    // Once a reader exists, the file belongs to it and CloseReader ends both. Before that, nobody
    // else would close the file.
    if (started != kResultOk && !m_reader && package->GetOpenMode() != VFile::kClosed)
        (void)package->Close(); // only read: the failure is the one to report
    OSTX_TRY(started);
    OSTX_TRY(CreateMessageObjects());

    if (!m_state) {
        m_state.reset(new (std::nothrow) DPowerPointState());
        if (!m_state)
            return kErrPptxNoMemory;
    }
    if (!m_state->GetFile()) {
        const bool fresh = mode == kXmlOpenFresh;
        OSTX_TRY(m_state->Init(platform, m_uniqueId, fresh, fresh));
    }
    // Indexed by the open mode, so the entries must stay in the order of that enumeration, and a
    // new mode needs an entry here.
    static constexpr PptSaveState kBegun[] = {kPptStateOpening, kPptStateResuming,
                                              kPptStateRecovering};
    OSTX_TRY(m_state->SetState(kBegun[mode]));
    // A recovery sets the earlier change files aside before the change log is initialised below.
    // The archive is then given to the working copies by StartRecovery, and the edits are replayed
    // at the end.
    if (mode == kXmlOpenRecover)
        OSTX_TRY(ArchiveChangeFiles(&m_changeArchive));

    if (!m_change) {
        m_change.reset(new (std::nothrow) DXmlGenericChange());
        if (!m_change)
            return kErrPptxNoMemory;
        // The log gets a bare pointer to the saved state, which therefore has to outlive it;
        // CloseFile and the destructor both end the log first.
        OSTX_TRY(m_change->Init(m_state.get(), platform, this, m_uniqueId, mode == kXmlOpenFresh));
    }

    OSTX_TRY(CreateSlideCaches());
    if (!m_tempFiles) {
        m_tempFiles.reset(new (std::nothrow) DXmlTempFileManager());
        if (!m_tempFiles)
            return kErrPptxNoMemory;
        if (mode == kXmlOpenUnsuspend)
            OSTX_TRY(m_tempFiles->Unsuspend(platform, m_document.get(), m_reader, m_state.get(),
                                            m_uniqueId));
        else
            OSTX_TRY(
                m_tempFiles->Init(platform, m_document.get(), m_reader, m_state.get(), m_uniqueId));
    }

    if (!m_fontTable) {
        m_fontTable.reset(new (std::nothrow) DXmlFontTable());
        if (!m_fontTable)
            return kErrPptxNoMemory;
        unsigned index = 0;
        // Added before any part is loaded, so the table holds a font even if the package names
        // none.
        OSTX_TRY(m_fontTable->AddFont("Arial", 0, 0, &index));
    }
    if (!m_picTable) {
        m_picTable.reset(new (std::nothrow) DXmlPicTable());
        if (!m_picTable)
            return kErrPptxNoMemory;
    }

    // Has to come after the font and picture tables exist and before the first working copies are
    // made, since those are what the recovery concerns.
    if (mode == kXmlOpenRecover)
        OSTX_TRY(m_tempFiles->StartRecovery(&m_changeArchive));
    OSTX_TRY(DecompressPresentationFiles());
    OSTX_TRY(PreparePresentation());
    // The edits can be replayed only on a presentation whose parts are loaded.
    if (mode == kXmlOpenRecover)
        OSTX_TRY(ReplayInterruptedEdits());
    // The state changes to open only after all parts are loaded, so a failure on the way leaves
    // the opening, resuming or recovering state on record until the file is closed.
    OSTX_TRY(m_state->SetState(kPptStateOpen));
    return CreateFlattener();
}

// Opens the archive over the file and finds the main part's path, from which the other parts are
// reached. The file must be remembered in m_io first, because OpenActiveFileStorage refuses to
// work without it.
ResultCode DXmlPowerPointFile::OpenXmlFile(VFile* file) {
    OSTX_TRY(file->SetBufferSize(xml_powerpoint_file::kPackageBufferSize));
    m_io.file = file;
    m_io.lastError = 0;
    OSTX_TRY(OpenActiveFileStorage());
    char* main = nullptr;
    const ResultCode rc = RecognizePowerPointXMLAsZipFile(m_reader, &main);
    // Takes the path before the result is checked, so it is freed on a failure as well.
    xml_powerpoint_file::MallocText owned{main};
    OSTX_TRY(rc);
    m_mainPart = main ? main : "";
    return kResultOk;
}

// Opens the archive reader on the remembered file. It refuses when a reader is already open or no
// file is known, as overwriting the reader would lose the old one.
ResultCode DXmlPowerPointFile::OpenActiveFileStorage() {
    if (m_reader || !m_io.file)
        return kErrPptxReaderOpen;
    ZipIoCallbacks callbacks{};
    InitZipInfo(m_io.file, &m_io, &callbacks);
    // A package the open has already opened is read through that opening, which closing the
    // archive ends.
    m_readerKeepsFile = m_io.file->GetOpenMode() != VFile::kClosed;
    if (m_readerKeepsFile)
        fill_vfile_open_filefunc(&callbacks, &m_io);
    m_reader = unzOpen2(kZipVFileName, &callbacks);
    if (!m_reader) {
        // No reader came into being to take over the open file, so it is closed here.
        if (m_readerKeepsFile)
            (void)m_io.file->Close(); // only read
        m_readerKeepsFile = false;
        return kErrPptxReaderOpen;
    }
    (void)unzEnableOptimizedFileLookup(m_reader);
    // On the first open the manager does not exist yet and gets the reader through Init or
    // Unsuspend; later reopenings have to tell it about the new one.
    if (m_tempFiles)
        OSTX_TRY(m_tempFiles->UpdateSourceZip(m_io.file, m_reader));
    return kResultOk;
}

// Ends the archive first and the file beneath it second, as the archive still works through that
// file. Clearing both members makes a repeated call harmless.
void DXmlPowerPointFile::CloseReader() {
    if (m_reader)
        (void)unzClose(m_reader); // only read: closing loses nothing
    if (m_reader && m_readerKeepsFile && m_io.file)
        (void)m_io.file->Close(); // likewise
    m_reader = nullptr;
    m_readerKeepsFile = false;
}

// Unlike CloseReader, this reports an error when nothing is open, and it tells the working copies
// that the source is gone.
ResultCode DXmlPowerPointFile::CloseActiveFileStorage() {
    if (!m_reader)
        return kErrPptxReaderClosed;
    CloseReader();
    // Otherwise the manager would keep a pointer to a reader that has just been closed.
    if (m_tempFiles)
        OSTX_TRY(m_tempFiles->UpdateSourceZip(nullptr, nullptr));
    return kResultOk;
}

// Prepares the messages to the views and the model's internal channel. Each object is made only if
// missing, so the call can be repeated after a partial failure or for a later open.
ResultCode DXmlPowerPointFile::CreateMessageObjects() {
    m_viewListeners = m_platform ? m_platform->GetListenerManager() : nullptr;
    if (!m_viewListeners)
        return kErrPptxNoMemory;
    if (!m_changeMessage)
        m_changeMessage = new (std::nothrow) DPowerPointDataChangeMessage();
    if (!m_redrawMessage)
        m_redrawMessage = new (std::nothrow) DPowerPointDataRedrawMessage();
    if (!m_changeMessage || !m_redrawMessage)
        return kErrPptxNoMemory;
    if (!m_modelListeners) {
        m_modelListeners.reset(new (std::nothrow) DListenerManager());
        if (!m_modelListeners)
            return kErrPptxNoMemory;
    }
    // The flag prevents a second registration and tells the destructor whether there is one to
    // undo.
    if (!m_listening) {
        OSTX_TRY(m_modelListeners->RegisterListener(kXmlModelChannel, this));
        m_listening = true;
    }
    for (uint32_t i = 0; i < kXmlModelChangeTypes; ++i) {
        // The slot number is the message type less kXmlStartChange, so the array order has to
        // match the numbering of the change types.
        if (!m_modelMessages[i])
            m_modelMessages[i] = new (std::nothrow) DXmlModelChangeMessage(kXmlStartChange + i);
        if (!m_modelMessages[i])
            return kErrPptxNoMemory;
    }
    return kResultOk;
}

// Gets working copies of the main part with its relationships and of the content types, which have
// none here. PreparePresentation reads from these streams, so this has to run before it.
ResultCode DXmlPowerPointFile::DecompressPresentationFiles() {
    OSTX_TRY(
        GetTempFiles(m_mainPart.c_str(), true, kXmlTempEditable, &m_presStream, &m_presRelsStream));
    return GetTempFiles(xml_powerpoint_file::kContentTypesPath, false, kXmlTempEditable,
                        &m_contentTypesStream, nullptr);
}

// Loads the parts in order of dependence. The relationships come first, since the presentation,
// theme and table styles are found through them; the loaded presentation then gives the paths of
// the view and presentation properties.
ResultCode DXmlPowerPointFile::PreparePresentation() {
    using xml_powerpoint_file::MallocText;
    using xml_powerpoint_file::RelType;
    DataLoadParams base;
    XmlDataLoadParams params;
    InitializeDataLoadParams(&base, &params, m_presRelsStream, m_mainPart.c_str());
    OSTX_TRY(LoadRelationshipPart(&params, m_mainPart.c_str(), &m_presRels));

    m_presentation.reset(new (std::nothrow) DXmlPresentationPart());
    if (!m_presentation)
        return kErrPptxNoMemory;
    InitializeDataLoadParams(&base, &params, m_presStream, m_mainPart.c_str());
    OSTX_TRY(m_presentation->Load(&params, m_presRels, m_fontTable.get(), m_picTable.get(),
                                  m_state.get()));

    // The theme: an override first, else the presentation's own theme.
    MallocText theme;
    // Only a missing override leads to the ordinary theme; any other error is passed on by the
    // check below.
    ResultCode rc =
        m_presRels->GetRelationshipPathByType(RelType("themeOverride").c_str(), &theme.text, true);
    if (rc == kErrPptxNotFound)
        rc = m_presRels->GetRelationshipPathByType(RelType("theme").c_str(), &theme.text, true);
    OSTX_TRY(rc);
    if (theme.text && *theme.text) {
        DXmlThemePart* part = nullptr;
        char* path = theme.text;
        // Responsibility for freeing the path passes to GetTheme here. Cached themes own their
        // path, which ClearThemeCache frees, so the holder must not free it too.
        theme.text = nullptr;
        OSTX_TRY(GetTheme(path, &part));
        m_presentation->SetTheme(part);
    }

    // Table styles are optional: a presentation without them gets the built-in look.
    MallocText styles;
    rc = m_presRels->GetRelationshipPathByType(RelType("tableStyles").c_str(), &styles.text, true);
    // A missing relationship is accepted, but if one exists and cannot be resolved, the open
    // fails.
    if (rc != kErrPptxNotFound) {
        OSTX_TRY(rc);
        if (styles.text && *styles.text) {
            DXmlTableStylePart* part = nullptr;
            OSTX_TRY(GetTableStyle(styles.text, &part));
        }
    }

    m_contentTypes.reset(new (std::nothrow) DXmlContentTypesPart());
    if (!m_contentTypes)
        return kErrPptxNoMemory;
    InitializeDataLoadParams(&base, &params, m_contentTypesStream,
                             xml_powerpoint_file::kContentTypesPath);
    OSTX_TRY(m_contentTypes->Load(&params));

    MallocText viewProps;
    // A package that names no view properties simply goes without them; m_viewProps then stays
    // null.
    if (m_presentation->GetViewPropsPath(&viewProps.text) == kResultOk && viewProps.text &&
        *viewProps.text)
        OSTX_TRY(PrepareViewProperties(viewProps.text));

    // Reset to the defaults first, so nothing of an earlier load shows through where an attribute
    // is absent.
    m_presProps = XmlPresProps();
    MallocText presProps;
    if (m_presentation->GetPresPropsPath(&presProps.text) == kResultOk && presProps.text &&
        *presProps.text)
        OSTX_TRY(ParsePresentationProperties(presProps.text, &m_presProps));

    // Document properties are optional too: a package without them has empty ones.
    rc = GetDocPropsPart(xml_powerpoint_file::kDocPropsPath);
    // When the part is missing, m_docProps stays null, and GetDocProperties allows for that.
    return rc == kErrPptxMissingElement ? kResultOk : rc;
}

// Loads the view properties with their own relationships. If the part is named but not there,
// whatever streams were obtained go back and the open continues without it.
ResultCode DXmlPowerPointFile::PrepareViewProperties(const char* path) {
    const ResultCode rc =
        GetTempFiles(path, true, kXmlTempEditable, &m_viewPropsStream, &m_viewPropsRelsStream);
    if (rc == kErrPptxNotFound || rc == kErrPptxMissingElement) {
        ReleaseTempFiles(&m_viewPropsStream, &m_viewPropsRelsStream);
        return kResultOk;
    }
    OSTX_TRY(rc);
    DataLoadParams base;
    XmlDataLoadParams params;
    InitializeDataLoadParams(&base, &params, m_viewPropsRelsStream, path);
    OSTX_TRY(LoadRelationshipPart(&params, path, &m_viewPropsRels));
    m_viewProps.reset(new (std::nothrow) DXmlViewPropsPart());
    if (!m_viewProps)
        return kErrPptxNoMemory;
    InitializeDataLoadParams(&base, &params, m_viewPropsStream, path);
    return m_viewProps->Load(&params, m_viewPropsRels, m_fontTable.get(), m_picTable.get(),
                             m_presentation.get());
}

// Scans the part once for the slide show settings and keeps just the flags and range in props; the
// stream is released at the end and no part object remains.
ResultCode DXmlPowerPointFile::ParsePresentationProperties(const char* path, XmlPresProps* props) {
    using xml_powerpoint_file::ElementIs;
    IZuvShiftStream* stream = nullptr;
    const ResultCode got = GetTempFiles(path, false, kXmlTempReadOnly, &stream, nullptr);
    if (got == kErrPptxMissingElement)
        return kResultOk; // named but absent: the defaults hold
    OSTX_TRY(got);
    DXMLTokenizer tokenizer;
    unsigned rc = tokenizer.Initialize(IZuvShiftStreamXMLCallback, stream);
    DXMLTokenizerItem item{};
    while (rc == kXMLOk && (rc = tokenizer.ParseItem(&item)) == kXMLOk) {
        if (ElementIs(item, "p:showPr")) {
            // Without the attribute the default flag stands. "0" and "false" clear it, and any
            // other value sets it.
            if (const char* timings = item.GetXMLAttrValue("useTimings")) {
                if (xml_powerpoint_file::IsXsdFalse(timings))
                    props->flags &= ~XmlPresProps::kUseTimings;
                else
                    props->flags |= XmlPresProps::kUseTimings;
            }
        } else if (ElementIs(item, "p:sldRg")) {
            // The element itself marks the range as present. Its ends are stored as written,
            // counted from 1, and GetSlideshowRange turns them into indexes within the slide
            // count.
            props->flags |= XmlPresProps::kHasRange;
            if (const char* st = item.GetXMLAttrValue("st"))
                props->firstSlide = atoui(st);
            if (const char* end = item.GetXMLAttrValue("end"))
                props->lastSlide = atoui(end);
        }
    }
    // The loop ends at the first result other than kXMLOk, and the settings read up to there are
    // kept.
    ReleaseTempFiles(&stream, nullptr);
    return kResultOk;
}

// Loads the properties from a read-only working copy. The stream goes back whether or not the load
// succeeded, so the part has to take all it needs during Load.
ResultCode DXmlPowerPointFile::GetDocPropsPart(const char* path) {
    IZuvShiftStream* stream = nullptr;
    OSTX_TRY(GetTempFiles(path, false, kXmlTempReadOnly, &stream, nullptr));
    DataLoadParams base;
    XmlDataLoadParams params;
    InitializeDataLoadParams(&base, &params, stream, path);
    m_docProps.reset(new (std::nothrow) DXmlDocPropsPart());
    ResultCode rc = m_docProps ? kResultOk : kErrPptxNoMemory;
    if (rc == kResultOk)
        rc = m_docProps->Load(&params, m_fontTable.get(), m_picTable.get());
    ReleaseTempFiles(&stream, nullptr);
    return rc;
}

ResultCode DXmlPowerPointFile::GetDocProperties(doc_props_t* props) {
    // A package without document properties leaves the caller's structure untouched and reports
    // success.
    if (!props || !m_docProps)
        return kResultOk;
    const ResultCode rc = m_docProps->GetProperties(props);
    // Properties that cannot be read are empty ones.
    return rc == kErrBadArgument ? rc : kResultOk;
}

// Draws random identifiers until one is free in the scratch folder and stores it as decimal text,
// which the names of the working files are built from. A draw of 2147483645 gives 2147483646, and
// 2147483646 gives 1.
ResultCode DXmlPowerPointFile::GenerateUniqueID() {
    char name[kPptWorkingNameSize];
    VFile claim;
    // Where working files are reused, the name is fixed and no claim is made; CloseFile makes the
    // same test before it removes a claim.
    if (m_platform->DoReuseWorkingFiles()) {
        std::snprintf(m_uniqueId, sizeof m_uniqueId, "1");
        return kResultOk;
    }
    // The identifier is claimed on disk: creating its saved-state file with O_EXCL fails when
    // another document of the folder (open or suspended) holds it.
    ResultCode rc = kErrFileExists;
    for (unsigned draw = 0; draw < xml_powerpoint_file::kMaxIdDraws && rc == kErrFileExists;
         ++draw) {
        uint32_t random = 0;
        if (FillRandom(reinterpret_cast<uint8_t*>(&random), sizeof random) != kResultOk)
            return kErrFileNative;
        const uint32_t value = random % xml_powerpoint_file::kUniqueIdRange + 1;
        std::snprintf(m_uniqueId, sizeof m_uniqueId, "%u", value);
        rc = InitWorkingFile(m_platform, &claim,
                             GenerateTempFileName(name, m_uniqueId, kPptSavedStateName));
        if (rc == kResultOk)
            rc = claim.CreateExclusive();
    }
    if (rc != kResultOk) {
        // An empty identifier tells CloseFile that there is no claim to remove. The last name
        // drawn may belong to another document, whose file must not be deleted.
        m_uniqueId[0] = 0;
        return rc == kErrFileExists ? kErrPptWorkingFileName : rc;
    }
    // Closing leaves the file in the folder, and its presence is what keeps the name taken.
    return claim.Close();
}

ResultCode DXmlPowerPointFile::GenerateChecksum(VFile* file, uint32_t* checksum) {
    if (!file || !checksum)
        return kErrBadArgument;
    // The same CRC-32 of the whole file as the binary model's; an open file is left at its start.
    bool wasOpen = false;
    OSTX_TRY(file->IsOpen(&wasOpen));
    ResultCode rc = DPowerPointFile::GenerateChecksum(file, checksum);
    if (rc == kErrPptNoMemory)
        rc = kErrPptxNoMemory;
    // The archive reads through the same opening next, so the place left by the checksum pass has
    // to be undone.
    if (rc == kResultOk && wasOpen)
        rc = file->Seek(0u);
    return rc;
}

ResultCode DXmlPowerPointFile::CheckProtection(VFile* file, uint32_t* flags) {
    if (!flags)
        return kErrBadArgument;
    *flags = 0;
    bool encrypted = false;
    // Bit 0 of the flags stands for an encrypted package; no other bit is set here.
    if (DXMLEncryption::RecognizeEncryptedFile(file, &encrypted) == kResultOk && encrypted)
        *flags |= 1;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::PerformLowStorageCheck() {
    if (!m_platform)
        return kErrBadArgument;
    uint32_t bytes = 0;
    // If the free space cannot be learned, the error is returned without an alert, and the open
    // ignores it like any other result of this check.
    OSTX_TRY(m_platform->GetFreeDiskSpace(nullptr, &bytes));
    if (bytes > xml_powerpoint_file::kLowStorageLimit)
        return kResultOk;
    DResourceManager* resources = m_platform->GetResourceManager();
    // Without a resource manager no message can be shown, which is not treated as an error.
    if (!resources)
        return kResultOk;
    return resources->DisplayMessage(kPptMsgLowStorage, nullptr);
}

// Makes the outline and notes flatteners that are missing and initialises both for this model, so
// existing ones are kept and set up again on a later open. GetSlideOutline depends on the outline
// one.
ResultCode DXmlPowerPointFile::CreateFlattener() {
    auto* outline = static_cast<DCharacterBlockFlattener*>(m_outlineFlattener);
    auto* notes = static_cast<DCharacterBlockFlattener*>(m_notesFlattener);
    if (!outline) {
        outline = new (std::nothrow) DOutlineViewFlattener();
        if (!outline)
            return kErrPptxFlattenerMemory;
        SetFlatteners(outline, notes);
        if (notes)
            notes->AddRef();
    }
    OSTX_TRY(outline->Initialize(this));
    if (!notes) {
        notes = new (std::nothrow) DNotesViewFlattener();
        if (!notes)
            return kErrPptxFlattenerMemory;
        outline->AddRef();
        SetFlatteners(outline, notes);
    }
    return notes->Initialize(this);
}

// Frees each cached theme with its path and stream, and then takes the theme away from the
// presentation, which would otherwise point to a deleted part. The presentation must therefore
// still exist or already be null.
void DXmlPowerPointFile::ClearThemeCache() {
    for (XmlThemeCacheEntry& entry : m_themes) {
        std::free(entry.path);
        ReleaseTempFiles(&entry.stream, nullptr);
        delete entry.part;
    }
    m_themes.clear();
    if (m_presentation)
        m_presentation->SetTheme(nullptr);
}

// Closes the document and removes its traces step by step. A failing step does not stop the later
// ones, and the first error from the working copies, the change log or the saved state is the one
// returned.
ResultCode DXmlPowerPointFile::CloseFile() {
    if (m_state && m_state->GetFile())
        (void)m_state->SetState(kPptStateClosed);
    // Cached slides and themes and the held streams go back before the manager of the working
    // copies is closed.
    ClearSlideCaches();
    ForgetNoteFlags();
    ClearThemeCache();
    ReleaseTempFiles(&m_presStream, &m_presRelsStream);
    ReleaseTempFiles(&m_viewPropsStream, &m_viewPropsRelsStream);
    ReleaseTempFiles(&m_contentTypesStream, nullptr);
    ReleaseTempFiles(&m_notesMasterStream, &m_notesMasterRelsStream);
    ReleaseTempFiles(&m_newThemeStream, nullptr);
    ResultCode rc = kResultOk;
    if (m_tempFiles)
        rc = m_tempFiles->Close(false, false);
    m_checksum = 0;
    // The reader is closed after the working copies, whose manager was given this archive as its
    // source.
    if (m_reader)
        (void)CloseActiveFileStorage();
    // The change log was initialised with the saved state, so it is ended before that.
    if (m_change) {
        const ResultCode un = m_change->UnInit(true);
        if (rc == kResultOk)
            rc = un;
    }
    if (m_state) {
        const ResultCode un = m_state->UnInit(true);
        if (rc == kResultOk)
            rc = un;
    }
    // An open that failed before its saved state took the claimed name still holds the claim.
    if (m_uniqueId[0] && m_platform && !m_platform->DoReuseWorkingFiles() &&
        (!m_state || !m_state->GetFile())) {
        char name[kPptWorkingNameSize];
        VFile claim;
        if (InitWorkingFile(m_platform, &claim,
                            GenerateTempFileName(name, m_uniqueId, kPptSavedStateName)) ==
            kResultOk) {
            bool exists = false;
            // The claim may never have been created, or may have gone with the saved state, so its
            // existence is checked before it is removed.
            if (claim.Exists(&exists) == kResultOk && exists)
                (void)claim.Destroy();
        }
    }
    // Cleared last, because the name of the claim file is built from it.
    m_uniqueId[0] = 0;
    return rc;
}

// Identifies the document by its working identifier and the checksum of its package. CloseFile
// resets both, so the signature has to be taken while the document is open.
ResultCode DXmlPowerPointFile::GetFileSignature(FileSignature* signature) {
    if (!signature)
        return kErrBadArgument;
    signature->uniqueId = atoui(m_uniqueId);
    signature->checksum = m_checksum;
    return kResultOk;
}

ResultCode DXmlPowerPointFile::Repoint(const VFile*) {
    return kResultOk;
}

ResultCode DXmlPowerPointFile::CloseSuspendedFile(IPlatformExtender*, const FileSignature&, bool) {
    return kErrNotImplemented;
}

} // namespace Brommel_Ostrane_Stagewell
