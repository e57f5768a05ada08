/*
 * Carries the application's commands to one open word-processing document, held as a model (the
 * content) and a view (layout, caret and drawing) that are created and deleted together. Opening
 * recognises the file's format, picks the model for it, loads the file and then sets up the view;
 * plain text takes a detour through a temporary binary document that is written back on save.
 * Edits check for a document, then the edit mode, then that no pointer press is in progress,
 * before they reach the model. A serious failure drops model and view through HandleError, so code
 * that goes on after a failed step must test the members again.
 */
#include "wordproc/layout/action-manager.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/vfile.h"
#include "wordproc/layout/app-state.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/layout/pgw-view.h"
#include "wordproc/layout/text-liason.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"
#include "wordproc/store/platform-extender.h"
#include "wordproc/store/selection.h"
#include "wordproc/store/sttbf.h"
#include "wordproc/store/word-state.h"

namespace {

/// The marker the view and the selection changer take for "not given".
constexpr uint32_t kNotGiven = 0x7FFF7FFF;

// Control characters the typing commands enter.
constexpr uint16_t kCharTab = 9;
// Enter, soft return and page break differ only in which of these characters reaches SetText.
constexpr uint16_t kCharLineBreak = 11;
constexpr uint16_t kCharPageBreak = 12;
constexpr uint16_t kCharReturn = 13;

// Flags of the model's SetText.
constexpr uint32_t kSetTextForward = 0x1;
// The two smart-tab flags are alternatives: EnterSmartTab sends one or the other with the tab
// character.
constexpr uint32_t kSetTextSmartTab = 0x20;
constexpr uint32_t kSetTextSmartShiftTab = 0x40;

/// The deletion display that hides deletions ("none" of the track-change options).
constexpr uint32_t kDeletionHidden = 7;

// Relies on the text formats being neighbours in the enumeration. A format inserted between the
// two ends would count as text here, and InitModel's switch would need it as well.
bool IsTextFormat(pgw_file_format_type format) {
    return format >= kPgwFormatTextNarrow && format <= kPgwFormatTextUtf16BE;
}

} // namespace

// ---- DPredictiveTextHelper ----

void DPredictiveTextHelper::Release() {
    // The helper may be gone after this call, so a caller must not touch it again unless it holds
    // another reference.
    if (--m_refs == 0)
        delete this;
}

// ---- Life cycle ----

DActionManager::DActionManager() = default;

// The members go first because that step also clears the helper's model pointer. A helper kept
// alive by somebody else's reference is then left with null and not with a deleted model.
DActionManager::~DActionManager() {
    DestroyMemberClasses();
    if (m_predictiveHelper)
        m_predictiveHelper->Release();
}

// Extender, locale and application state are borrowed: nothing here deletes them, so they must
// outlive the manager. An extender without an application state makes the call fail.
ResultCode DActionManager::Init(IPlatformExtender* extender, PGWLocale* locale) {
    if (!extender || !locale)
        return kErrActionNoDocument;
    m_extender = extender;
    m_locale = locale;
    m_appState = extender->GetAppState();
    return m_appState ? kResultOk : kErrActionNoDocument;
}

// The callback is kept in a table as well as passed to a present view. The view is deleted with
// each document while the table stays, so callbacks may be registered before a file is open and
// InitView gives them to the next view.
ResultCode DActionManager::RegisterCallback(pgw_callback_type type, pgw_callback_function function,
                                            const void* context) {
    // The type is used as an array index just below, so it must lie between 0 and the last
    // callback type.
    if (type < 0 || type > kPgwCallbackUpdateCommands)
        return kErrActionNoDocument;
    m_callbacks[type] = {function, context};
    return m_view ? m_view->RegisterCallback(type, function, context) : kResultOk;
}

// Chooses the model class by format. A model that is already there is kept without looking at the
// format, so a change of format needs the old model destroyed first, as SaveFileAs does by calling
// CloseFile.
ResultCode DActionManager::InitModel(pgw_file_format_type format) {
    if (m_model)
        return kResultOk;
    switch (format) {
    case kPgwFormatOpenXml:
    case kPgwFormatEncryptedOpenXml: {
        // The package model decrypts an encrypted package itself while opening.
        auto* model = new (std::nothrow) DXmlWordModel();
        if (!model)
            return kErrActionNoMemory;
        // Ownership passes to the manager only when AdoptModel succeeds; after a refusal the new
        // model is still this function's to delete.
        const ResultCode rc = AdoptModel(model, kXmlModel);
        if (rc != kResultOk)
            delete model;
        return rc;
    }
    case kPgwFormatWord97:
    case kPgwFormatTextNarrow:
    case kPgwFormatTextUtf8:
    case kPgwFormatTextUtf16LE:
    case kPgwFormatTextUtf16BE: {
        // Plain text is edited through a temporary binary document.
        auto* model = new (std::nothrow) DWordModel();
        if (!model)
            return kErrActionNoMemory;
        const ResultCode rc = AdoptModel(model, kBinaryModel);
        if (rc != kResultOk)
            delete model;
        return rc;
    }
    // RTF gets a code of its own, so the caller can tell a known but unsupported format from a
    // file that was not recognised.
    case kPgwFormatRtf:
        return kErrModelRtfNotSupported;
    default:
        return kErrWordNotRecognized;
    }
}

// Takes ownership of the model when it returns kResultOk and leaves it with the caller otherwise.
// A second model is refused, since overwriting the pointer would leak the first.
ResultCode DActionManager::AdoptModel(IModel* model, ModelKind kind) {
    if (!model)
        return kErrActionNoDocument;
    if (m_model)
        return kErrAlreadyPresent;
    m_model = model;
    m_modelKind = kind;
    // The helper may have been set before any document was open, so its pointer is brought up to
    // date here.
    if (m_predictiveHelper)
        m_predictiveHelper->model = m_model;
    return kResultOk;
}

// May be called repeatedly: an existing object is kept, and one is made only when none is there.
// It stays until DestroyTextLiason.
ResultCode DActionManager::CreateTextLiason() {
    if (!m_textLiason)
        m_textLiason = new (std::nothrow) DTextLiason(*this);
    return m_textLiason ? kResultOk : kErrActionNoMemory;
}

// Needs a model. An existing view is initialised again and not replaced. On failure the view is
// left in place, and both callers, OpenFile and UnsuspendFile, tear it down with the model.
ResultCode DActionManager::InitView() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!m_view) {
        m_view = new (std::nothrow) DPGWView();
        if (!m_view)
            return kErrActionNoMemory;
    }
    OSTX_TRY(m_view->Init(m_model, m_model->GetSelectionChanger(), m_extender));
    // A view knows none of the callbacks registered before it was made, so the table is replayed;
    // slots without a function are skipped.
    for (int type = kPgwCallbackCursorChange; type <= kPgwCallbackUpdateCommands; ++type) {
        const Callback& c = m_callbacks[type];
        if (c.function)
            OSTX_TRY(m_view->RegisterCallback(static_cast<pgw_callback_type>(type), c.function,
                                              c.context));
    }
    return kResultOk;
}

// The view is deleted before the model because it was initialised with pointers to the model and
// its selection changer. The helper itself is kept and only loses its model. m_modelKind is not
// reset here, so callers that carry on set it to kNoModel themselves.
void DActionManager::DestroyMemberClasses() {
    delete m_view;
    m_view = nullptr;
    delete m_model;
    m_model = nullptr;
    DestroyTextLiason();
    if (m_predictiveHelper)
        m_predictiveHelper->model = nullptr;
}

// Clears m_textDerived too, so anything that depends on that flag, such as removing the temporary
// document in CloseFile, has to happen earlier.
void DActionManager::DestroyTextLiason() {
    delete m_textLiason;
    m_textLiason = nullptr;
    m_textDerived = false;
}

bool DActionManager::IsRecoverable(ResultCode code) {
    // A press in progress, and the view's own failures other than exhausted memory, leave the
    // model untouched. Only codes of the view's group count: a failure of another layer whose
    // code happens to share the view group's bits (a stream or locale failure) is not the view's.
    if (code == kErrRefusedInState)
        return true;
    // An operation the model does not provide (editing a format it only reads) changed nothing:
    // the document stays open.
    if (code == kErrNotImplemented)
        return true;
    // The mask compares the upper half of the code: 0x07370907, for instance, leaves 0x07370000
    // and passes this test, while a code beginning 0x0738 does not. Exhausted memory is taken out
    // because the view cannot be relied on after it.
    return ResultGroup(code) == ResultGroups::kWordLayout && (code & 0xFFFF0000u) == 0x07370000u &&
           code != kErrViewNoMemory;
}

// Gives the code back unchanged, so it can wrap a return value. For a code that is not recoverable
// the document is closed without saving, and m_model and m_view are null afterwards.
ResultCode DActionManager::HandleError(ResultCode code) {
    if (code == 0 || IsRecoverable(code))
        return code;
    DestroyMemberClasses();
    m_modelKind = kNoModel;
    // The marked text went with the document, so a later CommitPredictiveText must find nothing to
    // commit.
    m_predictiveActive = false;
    return code;
}

// Without an application state the answer is false, so commands that ask here do nothing.
bool DActionManager::InEditMode() const {
    return m_appState && m_appState->appEditMode == DAppState::kEditing;
}

// Refuses commands between MouseDown and MouseUp. The code is one that IsRecoverable accepts, so
// passing it through HandleError never costs the user the document.
ResultCode DActionManager::Busy() {
    return m_pointerDown ? HandleError(kErrRefusedInState) : kResultOk;
}

// Does nothing without a model, so it has to run before any step that destroys the model.
void DActionManager::FillSignature(pgw_file_signature* signature) {
    if (m_model && signature)
        (void)m_model->GetFileSignature(signature); // the open's or save's result is what counts
}

// Runs an operation with the view's change broadcasts switched off and switches them on again
// after success. Undo, Redo and ReplaceAll use it. They test only the model themselves, so the
// view is tested here.
template <typename Op> ResultCode DActionManager::Bracketed(Op op) {
    if (!m_view)
        return kErrActionNoDocument;
    ResultCode rc = m_view->SetBroadcastChanges(false);
    if (rc != 0)
        return HandleError(rc);
    rc = op();
    if (rc != 0)
        return HandleError(rc); // broadcasting stays off: the failed step's commands are not sent
    return Checked(m_view->SetBroadcastChanges(true));
}

// ---- Documents ----

ResultCode DActionManager::OpenFile(VFile* file, IOpenFileParams* params,
                                    pgw_file_signature* signature, VString* password) {
    m_textDerived = false;
    // Remembered because SaveFileAs opens the document anew from an exported text file and passes
    // the same parameters again. The pointer is borrowed and must stay valid while the document is
    // open.
    m_openParams = params;
    if (!file)
        return kErrActionNoDocument;
    pgw_file_format_type format = kPgwFormatUnknown;
    LineEndingType lineEnding = kLineEndingNone;
    // From here on rc holds the first failure: each later step runs only while it is 0, and one
    // cleanup at the end serves them all.
    ResultCode rc = ::RecognizeFile(file, &format, &lineEnding);
    // Recognition can succeed and still name no format; the reason then becomes the error. Were
    // that reason 0, InitModel would still refuse the unknown format.
    if (rc == 0 && format == kPgwFormatUnknown)
        rc = UnrecognizedFileReason(file);
    if (rc == 0) {
        // SaveFile writes a text document back in this encoding and with this line ending, so both
        // are kept for as long as the document is open.
        m_fileFormat = format;
        m_lineEnding = lineEnding;
        rc = InitModel(format);
    }
    if (rc == 0)
        rc = m_model->SetPGWLocale(m_locale);
    // A plain-text file is converted into a temporary binary document, which the model opens.
    std::unique_ptr<VFile> wordFile;
    if (rc == 0 && IsTextFormat(format)) {
        rc = CreateTextLiason();
        VFile* made = nullptr;
        if (rc == 0)
            rc = m_textLiason->TextToWord(file, format, lineEnding, &made);
        // Taken over even when the conversion failed, so an object made before the failure is
        // still freed.
        wordFile.reset(made);
        m_textDerived = rc == 0;
    }
    if (rc == 0) {
        uint32_t openFlags = 0;
        rc = m_model->OpenFile(wordFile ? wordFile.get() : file, m_extender, password, nullptr,
                               params, &openFlags);
        // The unique_ptr frees only the object in memory. The file on disk needs Destroy, and
        // CloseFile can reach it only through the model's GetFile.
        if (rc != 0 && wordFile && !m_model->GetFile())
            (void)wordFile->Destroy(); // the model never took it: CloseFile cannot find it
    }
    if (rc == 0 && m_textDerived)
        rc = m_textLiason->ReopenFile(wordFile.get());
    // The binary model's revision-marking flag decides whether tracked changes show.
    if (auto* binary = dynamic_cast<DWordModel*>(m_model); rc == 0 && binary && m_appState)
        m_appState->showTrackedChanges = binary->GetShowTrackDeletions();
    // The view comes last because InitView passes it the selection changer of a model that has its
    // document. A press left over from an earlier document is forgotten, or Busy would go on
    // refusing edits.
    if (rc == 0) {
        rc = InitView();
        if (rc == 0)
            m_pointerDown = false;
    }
    // Must come before CloseFile, which deletes the model that supplies the signature.
    FillSignature(signature);
    if (rc != 0)
        (void)CloseFile(); // the open's failure is the one reported
    return rc;
}

// The model and view are destroyed even when the model reports a failed close, so the document is
// gone whatever is returned. Without a model it succeeds, which lets OpenFile use it as cleanup
// after any failed step.
ResultCode DActionManager::CloseFile() {
    // The temporary binary document of a plain-text file goes with the document.
    VFile temporary;
    // The file is noted in a separate object before closing, since the model that holds it is
    // deleted further down.
    if (m_textDerived && m_model && m_model->GetFile() && m_model->GetFile()->GetPath())
        (void)temporary.Init(m_model->GetFile());
    ResultCode rc = m_model ? m_model->CloseFile() : kResultOk;
    // The temporary document is removed after the model has closed it. If both steps fail, the
    // model's code is the one returned.
    if (temporary.GetPath()) {
        const ResultCode removed = temporary.Destroy();
        if (rc == kResultOk)
            rc = removed;
    }
    m_textDerived = false;
    DestroyMemberClasses();
    m_modelKind = kNoModel;
    return rc;
}

// Lets the view prepare first, then saves the model. For a plain-text document the model's save
// goes to the temporary binary document, and the user's text file is written only after that has
// succeeded.
ResultCode DActionManager::SaveFile(pgw_file_signature* signature) {
    OSTX_TRY(Busy());
    if (!m_model)
        return kErrActionNoDocument;
    // Only this step can drop the document through HandleError; failures of the writes below are
    // returned without it.
    ResultCode rc = m_view ? m_view->PrepareForSave() : kResultOk;
    if (rc != 0)
        return HandleError(rc);
    rc = m_model->SaveFile();
    FillSignature(signature);
    // The text file is written anew from the saved document, in its own encoding and line end.
    if (rc == 0 && m_textDerived && m_textLiason)
        rc = m_textLiason->WordToText(m_fileFormat, m_lineEnding);
    // A failed save leaves the file as it was and the document open with its edits: it is
    // reported, and the document stays for the user to save elsewhere or try again.
    return rc == kErrFileBadMode ? kErrActionReadOnlyFile : rc;
}

// There are three outcomes: a text format is exported and opened again, a change between package
// and binary document is refused, and anything else goes to the model's own SaveFileAs.
ResultCode DActionManager::SaveFileAs(VFile* file, pgw_file_signature* signature, bool deleteSource,
                                      pgw_file_format_type format) {
    OSTX_TRY(Busy());
    if (!m_model)
        return kErrActionNoDocument;
    if (!file)
        return kErrActionNoDocument;
    if (IsTextFormat(format)) {
        // Exported, then opened again from the text file written; a failed export leaves the
        // document open as it was.
        OSTX_TRY(CreateTextLiason());
        OSTX_TRY(m_textLiason->WordToText(file, format, m_lineEnding));
        IOpenFileParams* params = m_openParams;
        // Closing also drops the model, which lets InitModel build the right one. A package
        // document exported as UTF-8 text, for example, comes back on the binary model.
        OSTX_TRY(CloseFile());
        // The export is complete by now. If opening it fails, no document is left open, rc tells
        // why, and FillSignature finds no model and leaves the signature alone.
        const ResultCode rc = OpenFile(file, params, nullptr, nullptr);
        FillSignature(signature);
        return rc;
    }
    // Each model writes its own kind of file: a package saved "as" a binary document would be
    // a package under the wrong name, and no conversion between the two is provided.
    const bool packageFormat = format == kPgwFormatOpenXml || format == kPgwFormatEncryptedOpenXml;
    // A package may still be saved as either package format, and a binary document as a binary
    // one.
    if ((m_modelKind == kXmlModel && format == kPgwFormatWord97) ||
        (m_modelKind == kBinaryModel && packageFormat))
        return kErrNotImplemented;
    if (m_textDerived) {
        // A binary copy no longer writes back to the text file.
        m_textDerived = false;
        // The source here is the temporary binary document. With m_textDerived cleared, CloseFile
        // no longer removes it, so the model is told to do so.
        deleteSource = true;
    }
    const ResultCode rc = m_model->SaveFileAs(file, deleteSource);
    FillSignature(signature);
    // Changed only after success, so a failed attempt leaves the format that belongs to the
    // current file.
    if (rc == 0)
        m_fileFormat = format;
    return rc == kErrFileBadMode ? kErrActionReadOnlyFile : rc; // the document stays, as above
}

// The open document keeps its file and remembered format. A failure is reported without
// HandleError, so it cannot close the document.
ResultCode DActionManager::CopyFileAs(VFile* file) {
    OSTX_TRY(Busy());
    if (!m_model || !file)
        return kErrActionNoDocument;
    const ResultCode rc = m_model->CopyFileAs(file);
    return rc == kErrFileBadMode ? kErrActionReadOnlyFile : rc;
}

// Drops the document whether or not the model managed to suspend it. It does not go through
// CloseFile, which would delete a text document's temporary binary file; UnsuspendFile looks for
// that file later.
ResultCode DActionManager::SuspendFile() {
    ResultCode rc = kResultOk;
    if (m_model) {
        (void)m_model->EndFindReplace(); // a find in progress does not survive a suspend
        // The view is handed over while it still exists; it is destroyed with the model just
        // below.
        rc = m_model->SuspendFile(m_view);
    }
    DestroyMemberClasses();
    m_modelKind = kNoModel;
    return rc;
}

ResultCode DActionManager::KeepEdits() {
    if (!m_model)
        return kErrActionNoDocument;
    if (m_pointerDown)
        return kErrRefusedInState; // not a failure of the document: asked again later
    // Returned without HandleError, so a failure to keep the edits does not itself throw them
    // away.
    return m_model->KeepEdits();
}

ResultCode DActionManager::UnsuspendFile(VFile* file, pgw_file_signature* signature,
                                         pgw_data_recovery_preference preference, VString* password,
                                         bool* workingFilesMissing, bool* changesReplayed) {
    m_textDerived = false;
    if (!file || !signature)
        return kErrActionNoDocument;
    // The document never left memory, so nothing is loaded. The unique identifiers must match; a
    // different one is refused and the open document stays. The two result flags are not written
    // on this path.
    if (m_model) {
        pgw_file_signature current{};
        OSTX_TRY(m_model->GetFileSignature(&current));
        if (current.uniqueID != signature->uniqueID)
            return kErrActionOtherSignature;
        if (m_view)
            m_view->SetSelectionChanger(m_model->GetSelectionChanger());
        m_pointerDown = false;
        return kResultOk;
    }
    pgw_file_format_type format = kPgwFormatUnknown;
    LineEndingType lineEnding = kLineEndingNone;
    ResultCode rc = ::RecognizeFile(file, &format, &lineEnding);
    if (rc == 0 && format == kPgwFormatUnknown)
        rc = UnrecognizedFileReason(file);
    if (rc == 0) {
        m_fileFormat = format;
        m_lineEnding = lineEnding;
        rc = InitModel(format);
    }
    // The view is made before the document is loaded, the reverse of OpenFile, because the model's
    // UnsuspendFile takes the view as an argument.
    if (rc == 0)
        rc = InitView();
    if (rc == 0)
        rc = m_model->SetPGWLocale(m_locale);
    // A suspended plain-text document resumes from the binary document kept for it.
    VFile wordFile;
    if (rc == 0 && IsTextFormat(format)) {
        rc = CreateTextLiason();
        if (rc == 0)
            rc = m_textLiason->FindSuspendedWordFile(*file, *signature, &wordFile);
        m_textDerived = rc == 0;
    }
    if (rc == 0) {
        rc = m_model->UnsuspendFile(m_textDerived ? &wordFile : file, m_extender, signature, m_view,
                                    preference, password, workingFilesMissing, changesReplayed);
        // The model's code for a saved state of another version is replaced by this layer's own,
        // which is what callers see.
        if (rc == kErrSavedStateVersion)
            rc = kErrActionSuspendedStateBad;
    }
    if (rc == 0 && m_textDerived)
        rc = m_textLiason->ReopenFile(&wordFile);
    if (rc == 0) {
        // InitView passed on the selection changer before the document was resumed, so the view is
        // given the one the model has now.
        m_view->SetSelectionChanger(m_model->GetSelectionChanger());
        m_pointerDown = false;
    }
    // Leaves before FillSignature, so the caller's signature is unchanged and can be used again
    // together with a password.
    if (rc == kErrModelPasswordNeeded) {
        DestroyMemberClasses();
        m_modelKind = kNoModel;
        return rc;
    }
    FillSignature(signature);
    if (rc != 0) {
        DestroyMemberClasses();
        m_modelKind = kNoModel;
    }
    return rc;
}

// ---- Queries ----

ResultCode DActionManager::IsFileOpen(bool* open) {
    // Both parts are required, so the answer turns false once HandleError has dropped the
    // document.
    if (open)
        *open = m_model && m_view;
    return kResultOk;
}

ResultCode DActionManager::IsFileChanged(bool* changed) {
    // A null result pointer counts as nothing asked and succeeds, even without a document.
    if (!changed)
        return kResultOk;
    if (!m_model)
        return kErrActionNoDocument;
    return m_model->GetFileEdited(changed);
}

ResultCode DActionManager::GetDocProperties(doc_props_t* props) {
    if (!m_model || !props)
        return kErrActionNoDocument;
    return m_model->GetDocProperties(props);
}

ResultCode DActionManager::GetWordCount(WordCountInfo* info) {
    if (!m_model || !info)
        return kErrActionNoDocument;
    return m_model->GetWordCount(info);
}

ResultCode DActionManager::GetNumFonts(uint32_t* count) {
    if (!m_model || !count)
        return kErrActionNoDocument;
    return m_model->GetNumFonts(count);
}

ResultCode DActionManager::GetFontName(uint32_t index, VString* name) {
    if (!m_model || !name)
        return kErrActionNoDocument;
    wdSmallFFN font;
    OSTX_TRY(m_model->GetFont(index, &font));
    return name->Copy(font.name);
}

ResultCode DActionManager::GetListManager(IListManager** manager) {
    if (!m_model || !manager)
        return kErrActionNoDocument;
    return m_model->GetListManager(manager);
}

ResultCode DActionManager::GetDomainRange(DomainType domain, uint32_t* start, uint32_t* end) {
    if (!m_model)
        return kErrActionNoDocument;
    return m_model->GetDomainRange(domain, start, end);
}

// Searches the text-box story only, so cp must be a position that the model understands for
// kDomainTextBoxes.
ResultCode DActionManager::GetTextboxIdFromCharacter(uint32_t cp, int32_t* id) {
    if (!m_model || !id)
        return kErrActionNoDocument;
    uint32_t found = 0;
    OSTX_TRY(m_model->GetTextboxIDByOffset(kDomainTextBoxes, cp, &found));
    *id = static_cast<int32_t>(found);
    return kResultOk;
}

ResultCode DActionManager::IsEditTypePossible(pgw_conditional_edit_type type, bool* possible) {
    if (!m_model || !possible)
        return kErrActionNoDocument;
    return m_model->IsEditTypePossible(type, possible);
}

// Reports the first range of the selection, even if the model holds more.
ResultCode DActionManager::GetShownSelection(DomainType* domain, uint32_t* start, uint32_t* end) {
    if (!m_model)
        return kErrActionNoDocument;
    if (!start || !end)
        return kErrBadArgument;
    DomainType shown = kDomainNone;
    OSTX_TRY(m_model->GetSelectionDomain(&shown));
    if (domain)
        *domain = shown;
    // Success without touching start and end, so callers set both to 0 beforehand, as the
    // predictive-text methods below do.
    if (shown == kDomainNone)
        return kResultOk;
    uint32_t count = 0;
    DSelection* selections = nullptr;
    OSTX_TRY(m_model->GetSelection(shown, &count, &selections));
    if (count == 0 || !selections) {
        *start = 0;
        *end = 0;
    } else {
        *start = selections[0].start;
        *end = selections[0].end;
    }
    return kResultOk;
}

// ---- Edits ----

ResultCode DActionManager::EnterText(VString* text) {
    if (!m_model || !text)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->SetText(text, 0));
}

// Expects the caller to have checked the model, the edit mode and the pointer: m_model is used
// here without a test.
ResultCode DActionManager::EnterCharacter(uint16_t character, uint32_t flags) {
    VString text;
    OSTX_TRY(text.SetString(&character, 1, VString::kEncodeUTF16LE));
    return Checked(m_model->SetText(&text, flags));
}

ResultCode DActionManager::EnterBackspace() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    // Deletion is expressed as entering an empty text. With no flags it works backwards;
    // EnterForwardDelete sends the same text with the forward flag.
    return Checked(m_model->SetText(&m_emptyText, 0));
}

ResultCode DActionManager::EnterForwardDelete() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->SetText(&m_emptyText, kSetTextForward));
}

ResultCode DActionManager::EnterReturn() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return EnterCharacter(kCharReturn, 0);
}

ResultCode DActionManager::EnterSoftReturn() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return EnterCharacter(kCharLineBreak, 0);
}

ResultCode DActionManager::EnterPageBreak() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return EnterCharacter(kCharPageBreak, 0);
}

ResultCode DActionManager::EnterSmartTab(bool shift) {
    if (!m_model)
        return kErrActionNoDocument;
    OSTX_TRY(Busy());
    // Both cases enter character 9; the flag, 0x40 with shift and 0x20 without, tells the model
    // which kind of tab was meant.
    return EnterCharacter(kCharTab, shift ? kSetTextSmartShiftTab : kSetTextSmartTab);
}

ResultCode DActionManager::SetCharacterFormat(DCharFormat* format) {
    if (!m_model)
        return kErrActionNoDocument;
    // A null format is treated like a wrong mode: nothing to do, and no error.
    if (!InEditMode() || !format)
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->SetCharacterFormat(format));
}

ResultCode DActionManager::SetParagraphFormat(DParaFormat* format) {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode() || !format)
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->SetParagraphFormat(format));
}

// Asks the model in which story the selection lies and reads the format there. It changes nothing,
// so it needs no edit mode and also works during a pointer press.
ResultCode DActionManager::GetCharacterFormat(DCharFormat* format) {
    if (!m_model)
        return kErrActionNoDocument;
    if (!format)
        return kResultOk;
    DomainType domain = kDomainNone;
    ResultCode rc = m_model->GetSelectionDomain(&domain);
    if (rc == 0)
        rc = m_model->GetCharacterFormat(domain, format);
    return Checked(rc);
}

ResultCode DActionManager::GetParagraphFormat(DParaFormat* format) {
    if (!m_model)
        return kErrActionNoDocument;
    if (!format)
        return kResultOk;
    DomainType domain = kDomainNone;
    ResultCode rc = m_model->GetSelectionDomain(&domain);
    if (rc == 0)
        rc = m_model->GetParagraphFormat(domain, format);
    return Checked(rc);
}

ResultCode DActionManager::SetAutoNumberFormat(IListFormat* format, IListManager* manager,
                                               bool continueList) {
    // A manager is required, while a null format is passed on for the model to deal with.
    if (!manager || !m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->SetAutoNumberFormat(format, manager, continueList));
}

ResultCode DActionManager::GetAutoNumberFormat(IListFormat** format, bool* mixed, bool* local) {
    // A missing argument is refused as it stands: a check that changes nothing must not drop
    // the document and its unsaved edits.
    if (!format || !m_model)
        return kErrActionNoDocument;
    OSTX_TRY(Busy());
    bool mixedFlag = false;
    bool listStart = false;
    ResultCode rc = m_model->GetAutoNumberFormat(format, &mixedFlag, &listStart);
    if (rc != 0)
        return HandleError(rc);
    if (mixed)
        *mixed = mixedFlag;
    // True when the model returned a list format and the selection is not at the start of that
    // list. With no list the answer is false, whatever listStart says.
    if (local)
        *local = *format != nullptr && !listStart;
    return kResultOk;
}

ResultCode DActionManager::IncreaseIndent() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->IncreaseIndent());
}

ResultCode DActionManager::DecreaseIndent() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->DecreaseIndent());
}

ResultCode DActionManager::Undo() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    // Bracketed keeps the view from broadcasting while the model undoes the step, and resumes once
    // it is complete.
    return Bracketed([this] { return m_model->Undo(); });
}

ResultCode DActionManager::Redo() {
    if (!m_model)
        return kErrActionNoDocument;
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Bracketed([this] { return m_model->Redo(); });
}

// ---- Find and replace ----

ResultCode DActionManager::InitializeFindReplace(uint32_t procedureFlags, uint32_t window) {
    if (!m_model)
        return kErrActionNoDocument;
    OSTX_TRY(Busy());
    return Checked(m_model->InitializeFindReplace(procedureFlags, window));
}

ResultCode DActionManager::SetFindReplaceParameters(const VString* find, const VString* replace,
                                                    uint32_t flags) {
    if (!m_model)
        return kErrActionNoDocument;
    OSTX_TRY(Busy());
    return Checked(m_model->SetFindReplaceParameters(find, replace, flags));
}

ResultCode DActionManager::FindNext(pgw_find_status* status) {
    if (!m_model)
        return kErrActionNoDocument;
    // Tested before the model is called, so a search that was never set up gives a plain error and
    // leaves the document open. FindNext, Replace and ReplaceAll share this rule.
    if (!m_model->IsFindReplaceInitialized())
        return kErrNotInitialised;
    OSTX_TRY(Busy());
    return Checked(m_model->FindNext(status));
}

ResultCode DActionManager::Replace(pgw_find_status* status) {
    if (!m_model)
        return kErrActionNoDocument;
    if (!m_model->IsFindReplaceInitialized())
        return kErrNotInitialised;
    OSTX_TRY(Busy());
    return Checked(m_model->Replace(status));
}

ResultCode DActionManager::ReplaceAll(pgw_find_status* status, uint32_t* count) {
    if (!m_model)
        return kErrActionNoDocument;
    if (!m_model->IsFindReplaceInitialized())
        return kErrNotInitialised;
    OSTX_TRY(Busy());
    // The replacements run as one bracketed operation, as Undo does, whereas a single Replace goes
    // straight to the model.
    return Bracketed([&] { return m_model->ReplaceAll(status, count); });
}

ResultCode DActionManager::EndFindReplace() {
    if (!m_model)
        return kErrActionNoDocument;
    OSTX_TRY(Busy());
    return Checked(m_model->EndFindReplace());
}

// ---- Clipboard, selection, tracked changes ----

namespace {

/// kErrActionClipboardOpen when the entry's file is open: the model writes or reads it from
/// its start and must own it alone.
ResultCode CheckClipboardClosed(const CoreClipboard& clipboard) {
    // An entry without a file cannot take or supply content, so it is refused before IsOpen would
    // be called through null.
    if (!clipboard.file)
        return kErrActionNoDocument;
    bool open = false;
    OSTX_TRY(clipboard.file->IsOpen(&open));
    return open ? kErrActionClipboardOpen : kResultOk;
}

// Looks at the whole list before the model is called, so one open file refuses the copy or cut
// before any entry has been written.
ResultCode CheckClipboardsClosed(const DVector<CoreClipboard>& clipboards) {
    for (unsigned i = 0; i < clipboards.GetCount(); ++i)
        OSTX_TRY(CheckClipboardClosed(clipboards.GetData()[i]));
    return kResultOk;
}

} // namespace

// The clipboard checks refuse without HandleError: an open clipboard file changes nothing in
// the document, so it must not drop the document and its unsaved edits.

ResultCode DActionManager::Copy(DVector<CoreClipboard>* clipboards) {
    if (!m_model || !clipboards)
        return kErrActionNoDocument;
    OSTX_TRY(CheckClipboardsClosed(*clipboards));
    OSTX_TRY(Busy());
    ResultCode rc = m_model->Copy(clipboards);
    // A full disk while copying spoils the clipboard and not the document, so this code is
    // returned directly.
    return rc == kErrModelDiskFullCopying ? rc : Checked(rc);
}

ResultCode DActionManager::Cut(DVector<CoreClipboard>* clipboards) {
    if (!m_model || !clipboards)
        return kErrActionNoDocument;
    // Comes before the edit-mode test, so an open clipboard file is reported even where the cut
    // itself would do nothing.
    OSTX_TRY(CheckClipboardsClosed(*clipboards));
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->Cut(clipboards));
}

ResultCode DActionManager::Paste(const CoreClipboard* clipboard) {
    if (!m_model || !clipboard)
        return kErrActionNoDocument;
    OSTX_TRY(CheckClipboardClosed(*clipboard));
    if (!InEditMode())
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_model->Paste(clipboard));
}

ResultCode DActionManager::SelectAll() {
    if (!m_view)
        return kErrActionNoDocument;
    OSTX_TRY(Busy());
    return Checked(m_view->SelectAll());
}

// Sets one range in the story that belongs to the view mode. The model makes the change, so the
// last two arguments, which have no value here, carry the marker.
ResultCode DActionManager::SetSelection(pgw_view_mode view, uint32_t start, uint32_t end) {
    if (!m_model)
        return kErrBadArgument;
    ISelectionChanger* changer = m_model->GetSelectionChanger();
    if (!changer)
        return kErrBadArgument;
    DSelection range{start, end};
    return changer->SetSelection(MapViewModeToDomain(view), 1, &range, kSelectionByModel, kNotGiven,
                                 kNotGiven);
}

ResultCode DActionManager::SetShowTrackChangeBalloons(bool show) {
    OSTX_TRY(Busy());
    if (m_model) {
        DTrackChangeOptions options;
        if (m_appState)
            OSTX_TRY(m_appState->GetTrackChangeOptions(&options));
        // With show true and the deletion type 7, the model is told to hide deletions while the
        // application state below still records that tracked changes are shown.
        const bool showDeletions = show && options.GetDeletionType() != kDeletionHidden;
        OSTX_TRY(Checked(m_model->SetShowTrackDeletions(showDeletions)));
    }
    // Set only after the model accepted the change, so a failure does not leave the two
    // disagreeing.
    if (m_appState)
        m_appState->showTrackedChanges = show;
    return kResultOk;
}

// ---- Caret, pointer and drawing ----

ResultCode DActionManager::MoveInsertionPoint(DPagination* pagination,
                                              pgw_move_direction_type direction, uint32_t flags) {
    if (!m_view)
        return kErrActionNoDocument;
    // The caret may move while reviewing or editing. In another mode, or without an application
    // state, the call succeeds and does nothing.
    if (!m_appState || (m_appState->appEditMode != DAppState::kReviewing &&
                        m_appState->appEditMode != DAppState::kEditing))
        return kResultOk;
    OSTX_TRY(Busy());
    return Checked(m_view->MoveInsertionPoint(pagination, direction, flags));
}

ResultCode DActionManager::MouseDown(DPagination* pagination, pgw_view_mode view, uint32_t button,
                                     uint32_t clickCount, uint32_t modifiers, DPoint point,
                                     bool* changed) {
    if (!m_view)
        return kErrActionNoDocument;
    // A second press before the release is refused, so presses and releases stay paired.
    if (m_pointerDown)
        return kErrRefusedInState;
    if (m_appState && m_appState->appEditMode == DAppState::kLocked)
        return kErrNotInViewMode;
    ResultCode rc =
        m_view->MouseDown(pagination, view, button, clickCount, modifiers, point, changed);
    // Returned directly, since a press that the current mode does not allow is no reason to give
    // up the document.
    if (rc == kErrNotInViewMode)
        return rc;
    if (rc != 0)
        return HandleError(rc);
    m_lastPointerX = point.x;
    m_lastPointerY = point.y;
    // Set only after the view accepted the press. A failed MouseDown therefore does not leave Busy
    // refusing every edit while no release is due.
    m_pointerDown = true;
    return kResultOk;
}

ResultCode DActionManager::MouseMove(DPagination* pagination, DPoint point, bool* changed) {
    if (!m_view)
        return kErrActionNoDocument;
    // A move counts only as part of a drag, so without a preceding MouseDown it is refused.
    if (!m_pointerDown || (m_appState && m_appState->appEditMode == DAppState::kLocked))
        return kErrRefusedInState;
    OSTX_TRY(Checked(m_view->MouseMove(pagination, point, changed)));
    m_lastPointerX = point.x;
    m_lastPointerY = point.y;
    return kResultOk;
}

ResultCode DActionManager::MouseUp(DPagination* pagination, DPoint point, bool* changed) {
    // Succeeds without a view, because a failure during the drag may have dropped the document
    // before the button came up.
    if (!m_view)
        return kResultOk;
    if (!m_pointerDown || (m_appState && m_appState->appEditMode == DAppState::kLocked))
        return kErrRefusedInState;
    // Cleared before the view is called, so the press is over even if the view fails; otherwise
    // Busy would keep refusing edits.
    m_pointerDown = false;
    OSTX_TRY(Checked(m_view->MouseUp(pagination, point, changed)));
    m_lastPointerX = point.x;
    m_lastPointerY = point.y;
    return kResultOk;
}

ResultCode DActionManager::GetCurrentClickRegion(DPagination* pagination, pgw_view_mode view,
                                                 int32_t x, int32_t y, pgw_click_region* region) {
    if (!region)
        return kErrBadArgument;
    OSTX_TRY(Busy());
    if (!m_view)
        return kErrActionNoDocument;
    constexpr ResultCode kNoClickRegion = 0x07370907;
    ResultCode rc = m_view->GetCurrentClickRegion(pagination, view, x, y, region);
    // Finding no region at a point is an ordinary answer, so that code is returned as it is.
    return rc == kNoClickRegion ? rc : Checked(rc);
}

// There is no Busy test, so drawing continues during a drag and the growing selection can be
// shown.
ResultCode DActionManager::Render(DPagination* pagination, pgw_view_mode view, int32_t x, int32_t y,
                                  const ost_rect* rect) {
    if (!rect)
        return kErrBadArgument;
    if (!m_view)
        return kErrActionNoDocument;
    return Checked(m_view->Render(pagination, view, x, y, rect));
}

ResultCode DActionManager::GetCursorLocation(DPagination* pagination, pgw_view_mode* view,
                                             ost_rect* rect) {
    if (!m_view)
        return kErrActionNoDocument;
    return m_view->GetCursorLocation(pagination, view, rect);
}

ResultCode DActionManager::GetCharOffsetAtPoint(DPagination* pagination, pgw_view_mode view,
                                                int32_t x, int32_t y, uint32_t* cp) {
    if (!m_view)
        return kErrActionNoDocument;
    return Checked(m_view->GetCharOffsetAtPoint(pagination, view, x, y, cp));
}

ResultCode DActionManager::GetClickInfo(DPagination* pagination, pgw_view_mode view, int32_t x,
                                        int32_t y, pgw_click_info* info) {
    if (!m_view)
        return kErrActionNoDocument;
    return Checked(m_view->GetClickInfo(pagination, view, x, y, info));
}

ResultCode DActionManager::LocateCharacterRange(DPagination* pagination, pgw_view_mode view,
                                                uint32_t start, uint32_t end, ost_rect* rect,
                                                uint32_t* count) {
    if (!m_view)
        return kErrActionNoDocument;
    return Checked(m_view->LocateCharacterRange(pagination, view, start, end, rect, count));
}

// ---- Paginations: passed through as they are ----

ResultCode DActionManager::SetCanvasManager(DPagination* pagination, DCanvasManager* canvas) {
    if (!m_view || !pagination)
        return kErrActionNoDocument;
    return m_view->SetCanvasManager(pagination, canvas);
}

ResultCode DActionManager::GetCanvasManager(DPagination* pagination, DCanvasManager** canvas) {
    if (!m_view || !pagination || !canvas)
        return kErrActionNoDocument;
    return m_view->GetCanvasManager(pagination, canvas);
}

ResultCode DActionManager::SetPaginationId(DPagination* pagination, void* id) {
    if (!m_view || !pagination)
        return kErrActionNoDocument;
    return m_view->SetPaginationId(pagination, id);
}

ResultCode DActionManager::GetPaginationSettings(DPagination* pagination,
                                                 pgw_pagination_settings* settings) {
    if (!m_view || !pagination || !settings)
        return kErrActionNoDocument;
    return m_view->GetPaginationSettings(pagination, settings);
}

ResultCode DActionManager::GetPagination(uint32_t index, DPagination** pagination) {
    if (!m_view || !pagination)
        return kErrActionNoDocument;
    return m_view->GetPagination(index, pagination);
}

ResultCode DActionManager::GetNumUnsuspendedPaginations(uint32_t* count) {
    if (!m_view || !count)
        return kErrActionNoDocument;
    return m_view->GetNumUnsuspendedPaginations(count);
}

ResultCode DActionManager::GetViewHeight(DPagination* pagination, pgw_view_mode view,
                                         int32_t* height) {
    if (!m_view || !pagination || !height)
        return kErrActionNoDocument;
    return m_view->GetViewHeight(pagination, view, height);
}

ResultCode DActionManager::PaginateChunk(DPagination* pagination, uint32_t* percent) {
    // Only the progress result is required here; a null pagination is passed on to the view.
    if (!m_view || !percent)
        return kErrActionNoDocument;
    return m_view->PaginateChunk(pagination, percent);
}

ResultCode DActionManager::ReleasePagination(DPagination** pagination) {
    if (!m_view || !pagination)
        return kErrActionNoDocument;
    return m_view->ReleasePagination(pagination);
}

ResultCode DActionManager::CreateWordWrapPagination(DCanvasManager* canvas,
                                                    const pgw_pagination_settings* settings,
                                                    uint32_t chunk, void* id,
                                                    DPagination** pagination) {
    if (!m_view || !settings)
        return kErrActionNoDocument;
    return m_view->CreateWordWrapPagination(canvas, settings, chunk, id, pagination);
}

ResultCode DActionManager::GetMaxRenderedWidthForVerticalSpan(DPagination* pagination,
                                                              pgw_view_mode view, int32_t top,
                                                              int32_t bottom, int32_t* width) {
    if (!m_view || !pagination || !width)
        return kErrActionNoDocument;
    return m_view->GetMaxRenderedWidthForVerticalSpan(pagination, view, top, bottom, width);
}

ResultCode DActionManager::SetRenderSelections(bool render) {
    if (!m_view)
        return kErrActionNoDocument;
    return m_view->SetRenderSelections(render);
}

// ---- Predictive (marked) text ----

namespace {

/// Switches the model's predictive-text mode on for its lifetime. It holds the action
/// manager's model member, not the model: a failure in between may drop the model.
class PredictiveMode {
public:
    explicit PredictiveMode(IModel* const& model) : m_model(model) {
        // A constructor returns nothing, so the outcome is stored, and each user must test
        // Result() before going on. The model must not be null at this point.
        m_result = m_model->SetPredictiveTextMode(true);
    }
    ~PredictiveMode() {
        // Reads the manager's member through the reference: after HandleError has dropped the
        // model it is null, and nothing is called on a deleted object.
        if (m_model)
            (void)m_model->SetPredictiveTextMode(false); // nothing to report it to
    }
    // A copy would switch the mode off when it is destroyed, while the first object still counts
    // on it.
    PredictiveMode(const PredictiveMode&) = delete;
    PredictiveMode& operator=(const PredictiveMode&) = delete;
    ResultCode Result() const { return m_result; }

private:
    IModel* const& m_model;
    ResultCode m_result;
};

} // namespace

// Enters the text in predictive mode and then selects what was entered, so that it is shown as
// marked. CommitPredictiveText later reduces that selection to a caret.
ResultCode DActionManager::SetPredictiveText(const uint16_t* chars, int32_t count) {
    if (!chars || !m_model || count < 0)
        return kErrBadArgument;
    VString text;
    OSTX_TRY(text.SetString(chars, static_cast<unsigned>(count), VString::kEncodeUTF16LE));
    PredictiveMode mode(m_model);
    OSTX_TRY(mode.Result());
    OSTX_TRY(EnterText(&text));
    if (!m_model)
        return kErrBadArgument; // the entry dropped the document
    DomainType domain = kDomainNone;
    uint32_t start = 0;
    uint32_t end = 0;
    OSTX_TRY(GetShownSelection(&domain, &start, &end));
    const uint32_t entered = static_cast<uint32_t>(count);
    // The subtraction below is unsigned: with end 3 and 5 characters entered it would wrap round
    // to a huge start position.
    if (end < entered)
        return kErrBadArgument;
    if (ISelectionChanger* changer = m_model->GetSelectionChanger()) {
        // The entered text ends where the selection ends, so its start is found by counting back:
        // 4 characters with end 12 give the range 8 to 12.
        DSelection range{end - entered, end};
        OSTX_TRY(changer->SetSelection(domain, 1, &range, kSelectionByModel, kNotGiven, kNotGiven));
    }
    m_predictiveActive = true;
    return kResultOk;
}

ResultCode DActionManager::GetPredictiveText(pgw_view_mode view, uint32_t start, int32_t count,
                                             uint16_t* buffer, int32_t* length) {
    if (!length || !m_model)
        return kErrBadArgument;
    // length works both ways: it brings in the buffer's capacity and takes out the number of
    // characters read. It is set to 0 first, so a failure reports none.
    const int32_t capacity = *length;
    *length = 0;
    if (count < 0)
        return kErrBadArgument;
    VString text;
    OSTX_TRY(
        m_model->GetText(MapViewModeToDomain(view), start, static_cast<uint32_t>(count), &text));
    const unsigned read = text.GetNumChars();
    if (buffer) {
        // At most the capacity is copied, but the full count is reported: with room for 4 and 10
        // read, 4 are copied and length becomes 10. A null buffer therefore serves to ask for the
        // size. No terminator is added.
        const unsigned copy = capacity > 0 ? std::min(read, static_cast<unsigned>(capacity)) : 0;
        for (unsigned i = 0; i < copy; ++i) {
            const uint16_t c = text.GetUCharAt(i);
            // Control characters such as the paragraph end, 13, come out as spaces, one for one,
            // so positions in the buffer still match the document.
            buffer[i] = c < 0x20 ? uint16_t(' ') : c;
        }
    }
    *length = static_cast<int32_t>(read);
    return kResultOk;
}

ResultCode DActionManager::SetPredictiveTextSelection(pgw_view_mode view, uint32_t start,
                                                      uint32_t end) {
    if (!m_model)
        return kErrBadArgument;
    // The selection is changed while predictive mode is on, and the mode goes off when this object
    // leaves scope, whichever return is taken.
    PredictiveMode mode(m_model);
    OSTX_TRY(mode.Result());
    ISelectionChanger* changer = m_model->GetSelectionChanger();
    if (!changer)
        return kResultOk;
    DSelection range{start, end};
    return changer->SetSelection(MapViewModeToDomain(view), 1, &range, kSelectionByModel, kNotGiven,
                                 kNotGiven);
}

// The text is already in the document, so committing enters nothing; it only collapses the
// selection and clears the flag. If a step fails, the flag stays set and the commit can be
// repeated.
ResultCode DActionManager::CommitPredictiveText() {
    if (!m_model)
        return kErrBadArgument;
    if (!m_predictiveActive)
        return kResultOk;
    {
        PredictiveMode mode(m_model);
        OSTX_TRY(mode.Result());
        DomainType domain = kDomainNone;
        uint32_t start = 0;
        uint32_t end = 0;
        OSTX_TRY(GetShownSelection(&domain, &start, &end));
        ISelectionChanger* changer = m_model->GetSelectionChanger();
        // A range of 8 to 12 becomes a caret at 12, behind the text. With no selection, or one
        // already collapsed, there is nothing to move.
        if (domain != kDomainNone && start != end && changer) {
            DSelection caret{end, end};
            OSTX_TRY(
                changer->SetSelection(domain, 1, &caret, kSelectionByModel, kNotGiven, kNotGiven));
        }
    }
    m_predictiveActive = false;
    return kResultOk;
}

void DActionManager::SetPredictiveTextHelper(DPredictiveTextHelper* helper) {
    // The new reference is taken before the old one is released. If the same helper is set again,
    // its count goes from 1 to 2 and back to 1, and it is not deleted in between.
    if (helper)
        helper->AddRef();
    if (m_predictiveHelper)
        m_predictiveHelper->Release();
    m_predictiveHelper = helper;
    // A helper set while a document is open gets the model at once; otherwise it gets null until
    // AdoptModel fills it in.
    if (m_predictiveHelper)
        m_predictiveHelper->model = m_model;
}
