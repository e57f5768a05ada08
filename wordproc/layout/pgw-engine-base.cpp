/*
 * Puts a checked front on the action manager: requests arrive as plain types such as UTF-16
 * pointers, flags and pagination handles, the engine state is tested, strings and paths are
 * converted, and the action manager does the document work. The flags m_fileOpen and
 * m_replaceAllRunning are shared state: the open, close, suspend and unsuspend calls move them,
 * and VerifyEngineState judges them. A document has to be opened or unsuspended before the editing
 * calls pass. The format setters and getters stand apart: they work on the caller's record alone,
 * marking what was set and refusing to read mixed attributes.
 */
#include "wordproc/layout/pgw-engine-base.h"
#include "wordproc/layout/canvas-manager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "wordproc/layout/action-manager.h"
#include "wordproc/layout/engine-helpers.h"
#include "wordproc/store/char-format.h"
#include "wordproc/store/list-format.h"
#include "wordproc/store/para-format.h"
#include "wordproc/store/platform-extender.h"

// ---- Conversions ----

ResultCode Utf16ToVString(const uint16_t* text, VString* out) {
    // The text has to end in a zero unit, because its length is measured here and not passed in.
    // Null is an error, so callers with an optional string, such as a password, test for null
    // before they call.
    if (text == nullptr || out == nullptr)
        return kErrBadArgument;
    return out->SetString(text, VString::GetWideStrLen(text), VString::kEncodeUTF16LE);
}

namespace {

// A UTF-16 path as the file layer takes it (UTF-8).
ResultCode PointFileAt(VFile* file, const uint16_t* path) {
    // Gives the file object a name without opening anything. Callers can therefore point it at a
    // path that does not exist yet and ask FileExists afterwards.
    VString name;
    OSTX_TRY(Utf16ToVString(path, &name));
    OSTX_TRY(name.Convert(VString::kEncodeUTF8));
    // A converted string may have no buffer to point at, so an empty literal stands in and Init
    // receives a real pointer in either case.
    return file->Init(name.GetNarrowStringPointer() != nullptr ? name.GetNarrowStringPointer()
                                                               : "");
}

// The answer is set to false before the query, so a query that fails without writing its output
// still reads as "not there". Callers that want one error for both cases test the result code and
// the answer together.
ResultCode FileExists(VFile* file, bool* exists) {
    *exists = false;
    return file->Exists(exists);
}

} // namespace

// Hands a string out in the two-step way: a call with a null buffer only reports the size, and a
// second call with enough room fetches the text. Sizes count UTF-16 units, so a character outside
// the basic plane counts as two. Text that does not fit is cut and the result is still kResultOk;
// a caller notices the cut by finding needed greater than capacity.
ResultCode VstringToBuffer(const VString& text, uint16_t* buffer, int32_t capacity,
                           int32_t* needed) {
    // Convert changes the string it is called on, so the work is done on a copy and the caller's
    // const text keeps its encoding.
    VString wide(text);
    ResultCode rc = wide.Convert(VString::kEncodeUTF16LE);
    if (rc != kResultOk)
        return rc;
    const unsigned length = wide.GetNumBytes() / 2;
    // Reports the full size including the terminator, whether or not the text will fit. It stays
    // unwritten when the conversion above failed.
    if (needed != nullptr)
        *needed = int32_t(length + 1);
    if (buffer != nullptr && capacity >= 1) {
        // One unit is kept back for the terminator. With a length of 5 and a capacity of 4, limit
        // is 3: three units are copied, buffer[3] becomes 0 and needed is 6. A capacity of 1 gives
        // a limit of 0, so only the terminator is written. The test on capacity above keeps the
        // subtraction from going below zero before it turns unsigned.
        const unsigned limit = length < unsigned(capacity - 1) ? length : unsigned(capacity - 1);
        if (limit > 0)
            std::memcpy(buffer, wide.GetWideStringPointer(), size_t(limit) * 2);
        buffer[limit] = 0;
    }
    return kResultOk;
}

// ---- Clipboard entries ----

ResultCode CleanCoreClipboards(DVector<CoreClipboard>* list) {
    // Ends the life of the entries made by SetupCoreClipboards. The files are deleted here, so the
    // list must hold only files made with new; the entry Paste builds around a local file must not
    // come this way. A null list counts as nothing to do.
    if (list == nullptr)
        return kResultOk;
    ResultCode first = kResultOk;
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        CoreClipboard entry{};
        // An entry that cannot be read or has no file is passed over, so that one bad entry does
        // not keep the others from being freed.
        if (list->GetItem(i, &entry) != kResultOk || entry.file == nullptr)
            continue;
        // The file is closed down before it is deleted, and a failure does not stop the loop. The
        // first error is remembered and returned, later ones are dropped.
        const ResultCode rc = entry.file->UnInit();
        if (first == kResultOk)
            first = rc;
        delete entry.file;
    }
    // Emptying the list removes the pointers that were just deleted, so a second call on the same
    // list finds no entries.
    list->Reset();
    return first;
}

// Builds one heap-allocated file for each clipboard the caller names and creates those that do not
// exist yet. A failure leaves the entries added so far in the list, and the caller has to pass the
// list to CleanCoreClipboards whatever the result. With three clipboards of which the second has
// no path, the first stays in the list, the second is deleted here, the third is not reached and
// kErrBadArgument is returned.
ResultCode SetupCoreClipboards(DVector<CoreClipboard>* list, uint32_t count,
                               const pgw_clipboard* clipboards) {
    if (list == nullptr || clipboards == nullptr)
        return kErrBadArgument;
    for (uint32_t i = 0; i < count; ++i) {
        VFile* file = new (std::nothrow) VFile();
        if (file == nullptr)
            return kErrNoMemory;
        // From here on each step runs only while rc is kResultOk, so the first failure falls
        // through to the one clean-up at the end of the loop body.
        ResultCode rc = clipboards[i].filepath == nullptr
                            ? kErrBadArgument
                            : PointFileAt(file, clipboards[i].filepath);
        bool exists = false;
        if (rc == kResultOk)
            rc = FileExists(file, &exists);
        // Only a missing file is created; one that already exists is left for the later copy or
        // cut to use.
        if (rc == kResultOk && !exists)
            rc = file->Create();
        // Ownership passes to the list once AddItem succeeds. Until then the file belongs to this
        // function, which is why the failure branch deletes it.
        if (rc == kResultOk)
            rc = list->AddItem(CoreClipboard{clipboards[i].type, file});
        if (rc != kResultOk) {
            (void)file->UnInit(); // names a file it never opened
            delete file;
            return rc;
        }
    }
    return kResultOk;
}

// ---- Life ----

DPGWEngineBase::DPGWEngineBase() {
    // The cached properties are put into their cleared state at once, so they can be looked at
    // before the first RefreshDocProperties.
    clear_doc_prop(&m_docProps);
}

// Does not delete the action manager. That is done in UnInit, which therefore has to run before
// the object is destroyed.
DPGWEngineBase::~DPGWEngineBase() {
    ClearClickInfo();
    (void)m_file.UnInit(); // names the document; nothing of ours is pending in it
}

// Tears down what the engine owns and forgets what it borrowed: the action manager is deleted,
// while the application state and the canvas are just set to null. The pointer is nulled after the
// delete, so a second call deletes nothing, and state checks that ask for a viewable document
// refuse from then on.
void DPGWEngineBase::UnInit() {
    delete m_actionManager;
    m_actionManager = nullptr;
    CallDestroyPlatformExtender();
    m_appState = nullptr;
    m_renderCanvas = nullptr;
    m_renderWidth = m_renderHeight = 0;
    ClearClickInfo();
}

// The gate in front of the operations. The flags name exemptions, so 0 is the strictest call: a
// document must be open, the action manager must exist and report it open, and no replace-all may
// be running. The tests run in that order, which decides the error a caller sees when several
// apply; with no document open, kErrPgwNoDocument wins over the others.
ResultCode DPGWEngineBase::VerifyEngineState(uint32_t flags) {
    if ((flags & kStateNoDocumentNeeded) == 0 && !m_fileOpen)
        return kErrPgwNoDocument;
    if ((flags & kStateSkipViewable) == 0) {
        bool open = false;
        // A missing manager, a failed query and a file that is not open all give the same answer.
        // Passing this test also proves that m_actionManager is not null, which callers using
        // flags 0 rely on when they use it unchecked.
        if (m_actionManager == nullptr || m_actionManager->IsFileOpen(&open) != kResultOk || !open)
            return kErrPgwNotViewable;
    }
    // ReplaceAll spreads one change over several calls, and between them other operations are
    // refused unless they pass kStateDuringReplaceAll, as drawing and ending the search do.
    if ((flags & kStateDuringReplaceAll) == 0 && m_replaceAllRunning)
        return kErrPgwReplaceAllRunning;
    return kResultOk;
}

// Releases the URL held from the last GetClickInfo. The string is given to std::free, so whoever
// fills it has to allocate it with malloc or a relative of it.
void DPGWEngineBase::ClearClickInfo() {
    // The link member is touched only when the kind says it was filled; for other kinds its bytes
    // may mean something else.
    if (m_clickInfo.kind == kPgwClickUrl)
        std::free(m_clickInfo.link.url);
    // Zeroing the record drops the freed pointer, so clearing it again does not free the same
    // string twice.
    std::memset(&m_clickInfo, 0, sizeof m_clickInfo);
}

// The result goes into m_docPropsResult instead of back to the caller, so opening or saving still
// succeeds when the properties cannot be read. It uses the action manager unchecked; callers reach
// it after they have already worked with the manager.
void DPGWEngineBase::RefreshDocProperties() {
    clear_doc_prop(&m_docProps);
    m_docPropsResult = m_actionManager->GetDocProperties(&m_docProps);
}

// Copies the engine's selection setting into a new canvas manager. It has to run before the
// manager is attached to a pagination, so that the first drawing already follows the setting.
ResultCode DPGWEngineBase::ConfigureCanvasManager(DCanvasManager* manager) {
    if (manager == nullptr)
        return kErrBadArgument;
    manager->showSelection = m_renderSelections;
    return kResultOk;
}

// Gives back one reference. Null is accepted, so creation paths can call it without a test of
// their own.
void DPGWEngineBase::ReleaseCanvasManager(DCanvasManager* manager) {
    if (manager != nullptr)
        (void)manager->Release();
}

// Render calls this between setting the canvas and drawing, so colours put on the manager
// elsewhere last no longer than the next Render that gets this far.
ResultCode DPGWEngineBase::SetSelectionColors(DCanvasManager* manager) {
    if (manager == nullptr)
        return kErrBadArgument;
    manager->selectionColor = DRGBValue{0, 0, 0, 0};
    manager->altSelectionColor = DRGBValue{0, 0, 0, 255};
    manager->selectedTextColor = DRGBValue{0, 255, 255, 255};
    return kResultOk;
}

// The operations that need the action manager reach it only after the state check, which
// refuses without one; these are the few that run before or without the check.
#define PGW_NEED_MANAGER()                                                                         \
    if (m_actionManager == nullptr)                                                                \
    return kErrPgwNoModel

ResultCode DPGWEngineBase::RegisterCallback(pgw_callback_type type, pgw_callback_function function,
                                            const void* context) {
    OSTX_TRY(VerifyEngineState(kStateNoDocumentNeeded | kStateSkipViewable));
    PGW_NEED_MANAGER();
    return m_actionManager->RegisterCallback(type, function, context);
}

// Only the selection setting is accepted here. Other types are refused before anything is stored.
ResultCode DPGWEngineBase::SetConfigurationBool(pgw_configuration_types type, bool value) {
    OSTX_TRY(VerifyEngineState(0));
    if (type != kPgwConfigRenderSelections)
        return kErrBadArgument;
    m_renderSelections = value;
    // Paginations made later take the flag from the facade; the view's answer without
    // paginations is no failure of this setting.
    (void)m_actionManager->SetRenderSelections(value);
    return kResultOk;
}

ResultCode DPGWEngineBase::SetShowTrackChanges(bool show) {
    OSTX_TRY(VerifyEngineState(kStateNoDocumentNeeded | kStateSkipViewable));
    PGW_NEED_MANAGER();
    return m_actionManager->SetShowTrackChangeBalloons(show);
}

// ---- Documents ----

ResultCode DPGWEngineBase::OpenFile(const uint16_t* path, const uint16_t* password,
                                    pgw_file_signature* signature, pgw_file_format_type* format) {
    // Only the path is tested before the old document is closed. From then on a failure, such as a
    // bad password or a missing file, does not bring the earlier document back.
    if (path == nullptr)
        return kErrBadArgument;
    PGW_NEED_MANAGER();
    (void)m_actionManager->CloseFile(); // whatever was open goes; its result is not ours
    OSTX_TRY(PointFileAt(&m_file, path));
    // The converted password lives in this frame. A null password is passed on as a null pointer,
    // which stays distinct from an empty password passed as an empty string.
    VString secret;
    if (password != nullptr)
        OSTX_TRY(Utf16ToVString(password, &secret));
    // The action manager recognises the file as it opens it (a file that is missing or cannot
    // be read fails there, kErrFileCannotOpen); the format is the one it found.
    OSTX_TRY(m_actionManager->OpenFile(&m_file, nullptr, signature,
                                       password != nullptr ? &secret : nullptr));
    if (format != nullptr)
        *format = m_actionManager->GetFileFormat();
    // Runs only after a successful open, when there is a document to read from. It does no state
    // check, so it can come before m_fileOpen is set.
    RefreshDocProperties();
    m_fileOpen = true;
    return kResultOk;
}

// Both flags are reset even when the action manager reports an error, so a failed close does not
// leave the engine claiming an open document or a running replace-all. Without an action manager
// there is nothing to close and the call succeeds.
ResultCode DPGWEngineBase::CloseFile() {
    ResultCode rc = m_actionManager != nullptr ? m_actionManager->CloseFile() : kResultOk;
    m_fileOpen = false;
    m_replaceAllRunning = false;
    return rc;
}

ResultCode DPGWEngineBase::SaveFile(pgw_file_signature* signature) {
    OSTX_TRY(VerifyEngineState(0));
    OSTX_TRY(m_actionManager->SaveFile(signature));
    // Read again after the save, so that the cached properties follow the document as it was
    // written.
    RefreshDocProperties();
    return kResultOk;
}

ResultCode DPGWEngineBase::SaveFileAs(const uint16_t* path, bool move, bool overwrite,
                                      pgw_file_format_type format, pgw_file_signature* signature) {
    OSTX_TRY(VerifyEngineState(0));
    if (path == nullptr)
        return kErrBadArgument;
    OSTX_TRY(PointFileAt(&m_file, path));
    // Without permission to overwrite, an existing target is refused before the action manager is
    // asked to write. A failed existence query stops the save as well, so an unknown state is not
    // taken for "free to use".
    if (!overwrite) {
        bool exists = false;
        OSTX_TRY(FileExists(&m_file, &exists));
        if (exists)
            return kErrPgwTargetExists;
    }
    OSTX_TRY(m_actionManager->SaveFileAs(&m_file, signature, move, format));
    RefreshDocProperties();
    return kResultOk;
}

// Puts the open document aside so that one of the unsuspend calls can pick it up later.
ResultCode DPGWEngineBase::SuspendFile() {
    // Cleared before the state check on purpose: the check refuses while a replace-all runs, and
    // suspension has to work in the middle of one.
    m_replaceAllRunning = false;
    OSTX_TRY(VerifyEngineState(kStateSkipViewable));
    OSTX_TRY(m_actionManager->SuspendFile());
    // Reached only on success. After a failed suspension the document still counts as open and can
    // be worked on or suspended again.
    m_fileOpen = false;
    return kResultOk;
}

ResultCode DPGWEngineBase::KeepEdits() {
    // A replace-all is one change across many calls: it is kept once it is over.
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->KeepEdits();
}

// The common path behind resuming, recovering and abandoning a suspended document; the preference
// is the only thing the three callers vary. It clears away a running search, points m_file at the
// document, checks that it exists and lets the action manager decide what can be brought back. The
// result may be a notice, which is not kResultOk but still means that the document is open.
ResultCode DPGWEngineBase::UnsuspendHelper(const uint16_t* path, const uint16_t* password,
                                           pgw_file_signature* signature,
                                           pgw_data_recovery_preference preference) {
    if (path == nullptr)
        return kErrBadArgument;
    m_replaceAllRunning = false;
    if (m_actionManager != nullptr)
        (void)m_actionManager->EndFindReplace(); // nothing may be in progress
    OSTX_TRY(VerifyEngineState(kStateNoChecks));
    PGW_NEED_MANAGER();
    VString secret;
    // The password is known not to be null here, so a failed conversion is reported as a lack of
    // memory and not as a bad argument.
    if (password != nullptr && Utf16ToVString(password, &secret) != kResultOk)
        return kErrNoMemory;
    (void)m_file.Close(); // it only named the document
    OSTX_TRY(PointFileAt(&m_file, path));
    // A failed query and a missing file give the same error, so the caller sees one reason for a
    // document that cannot be reached.
    bool exists = false;
    if (FileExists(&m_file, &exists) != kResultOk || !exists)
        return kErrFileCannotOpen;
    // The starting values describe the uneventful case. If the action manager leaves them alone,
    // neither notice below is raised.
    bool workingFilesMissing = false;
    bool editsRestored = true;
    ResultCode rc = m_actionManager->UnsuspendFile(&m_file, signature, preference,
                                                   password != nullptr ? &secret : nullptr,
                                                   &workingFilesMissing, &editsRestored);
    // The order settles which notice wins. In a recovery where nothing was restored and the
    // working files are missing too, the caller gets kPgwNoticeNothingRecovered. A resume cannot
    // give that notice, and an abandon gives neither, since lost edits do not matter there. A real
    // error in rc is kept as it is.
    if (rc == kResultOk && preference == kPgwRecoveryRecover && !editsRestored)
        rc = kPgwNoticeNothingRecovered;
    else if (rc == kResultOk && preference != kPgwRecoveryAbandon && workingFilesMissing)
        rc = kPgwNoticeWorkingFilesMissing;
    // Both notices count as success for the engine state, so the calls that follow pass the
    // document check.
    if (rc == kResultOk || rc == kPgwNoticeNothingRecovered || rc == kPgwNoticeWorkingFilesMissing)
        m_fileOpen = true;
    return rc;
}

// Resumes a suspended document. The paginations come back from the action manager without a canvas
// manager from this engine, so they are fitted with one here before the caller claims them through
// ReclaimUnsuspendedPagination.
ResultCode DPGWEngineBase::UnsuspendFile(const uint16_t* path, const uint16_t* password,
                                         pgw_file_signature* signature) {
    ResultCode rc = UnsuspendHelper(path, password, signature, kPgwRecoveryResume);
    if (rc != kResultOk)
        return rc;
    // Every restored pagination gets a canvas manager of its own.
    uint32_t count = 0;
    OSTX_TRY(m_actionManager->GetNumUnsuspendedPaginations(&count));
    for (uint32_t i = 0; i < count; ++i) {
        DPagination* pagination = nullptr;
        OSTX_TRY(m_actionManager->GetPagination(i, &pagination));
        DCanvasManager* manager = nullptr;
        OSTX_TRY(CreateCanvasManager(&manager));
        rc = ConfigureCanvasManager(manager);
        if (rc == kResultOk)
            rc = m_actionManager->SetCanvasManager(pagination, manager);
        // Drops the reference that creation gave to this function, on success and on failure
        // alike; an attached pagination holds its own. An error ends the loop here, and
        // paginations handled in earlier rounds keep their managers.
        ReleaseCanvasManager(manager);
        if (rc != kResultOk)
            return rc;
    }
    return kResultOk;
}

ResultCode DPGWEngineBase::RecoverSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                 pgw_file_signature* signature) {
    return UnsuspendHelper(path, password, signature, kPgwRecoveryRecover);
}

ResultCode DPGWEngineBase::AbandonSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                 pgw_file_signature* signature) {
    return UnsuspendHelper(path, password, signature, kPgwRecoveryAbandon);
}

ResultCode DPGWEngineBase::IsFileChanged(bool* changed) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->IsFileChanged(changed);
}

// ---- Paginations and drawing ----

ResultCode DPGWEngineBase::CreateWordWrapPagination(const pgw_pagination_settings* settings,
                                                    int32_t chunk, pgw_pagination* id,
                                                    DPagination** out) {
    // The state is taken now but reported further down, after the arguments have been judged.
    const ResultCode state = VerifyEngineState(0);
    // The settings are judged first, so that a bad layout kind is named as such in any state.
    if (settings == nullptr || out == nullptr)
        return kErrBadArgument;
    if (settings->kind != 0)
        return kErrPgwBadLayoutArgument;
    OSTX_TRY(state);
    // Paginations restored by an unsuspend come first: while the count is not zero, a new one is
    // refused. If the count itself cannot be read, creation goes on.
    uint32_t unclaimed = 0;
    if (m_actionManager->GetNumUnsuspendedPaginations(&unclaimed) == kResultOk && unclaimed != 0)
        return kErrPgwUnclaimedPaginations;
    DCanvasManager* manager = nullptr;
    OSTX_TRY(CreateCanvasManager(&manager));
    ResultCode rc = ConfigureCanvasManager(manager);
    // A chunk below 1 is replaced by 0x7FFF7FFF, so 0 and -5 both pass that value on, while 1 and
    // above go through unchanged. The replacement also keeps a negative number from turning into a
    // huge unsigned one.
    if (rc == kResultOk)
        rc = m_actionManager->CreateWordWrapPagination(
            manager, settings, chunk < 1 ? 0x7FFF7FFFu : uint32_t(chunk), id, out);
    // As in UnsuspendFile, this gives up the creation reference whether or not a pagination took
    // the manager.
    ReleaseCanvasManager(manager);
    return rc;
}

ResultCode DPGWEngineBase::GetNumUnsuspendedPaginations(uint32_t* count) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetNumUnsuspendedPaginations(count);
}

// Gives a restored pagination back to its caller. The pointer found by index is stored in *out
// first and then used to set the id, so out has to point at real storage, and *out may already be
// filled when setting the id fails.
ResultCode DPGWEngineBase::ReclaimUnsuspendedPagination(uint32_t index, pgw_pagination* id,
                                                        DPagination** out) {
    OSTX_TRY(VerifyEngineState(0));
    OSTX_TRY(m_actionManager->GetPagination(index, out));
    return m_actionManager->SetPaginationId(*out, id);
}

ResultCode DPGWEngineBase::ReleasePagination(DPagination* pagination) {
    // A release is not an edit: refused during a replace-all, the layout would stay in the
    // view after its handle is freed, and the view's later teardown would write through it.
    OSTX_TRY(VerifyEngineState(kStateDuringReplaceAll));
    // The address passed is that of the local parameter. If the action manager changes the
    // pointer, the caller's own copy stays as it was and must not be used again after a successful
    // release.
    return m_actionManager->ReleasePagination(&pagination);
}

ResultCode DPGWEngineBase::GetPaginationSettings(DPagination* pagination,
                                                 pgw_pagination_settings* settings) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetPaginationSettings(pagination, settings);
}

ResultCode DPGWEngineBase::PaginateChunk(DPagination* pagination, uint32_t* percent) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->PaginateChunk(pagination, percent);
}

ResultCode DPGWEngineBase::GetViewHeight(DPagination* pagination, pgw_view_mode view,
                                         int32_t* height) {
    OSTX_TRY(VerifyEngineState(kStateDuringReplaceAll));
    return m_actionManager->GetViewHeight(pagination, view, height);
}

// Draws one area of a view into the caller's canvas. The canvas and its size are held in members
// for the length of this call only, and the canvas manager of the pagination is borrowed with an
// extra reference. Drawing is allowed during a replace-all, so the screen can be refreshed between
// its steps.
ResultCode DPGWEngineBase::Render(DPagination* pagination, pgw_view_mode view, int32_t x, int32_t y,
                                  void* canvas, int32_t width, int32_t height,
                                  const ost_rect* rect) {
    OSTX_TRY(VerifyEngineState(kStateDuringReplaceAll));
    // Without a rectangle the whole canvas is drawn.
    ost_rect area{0, 0, width, height};
    if (rect != nullptr) {
        // Computed in 64 bits: a rectangle near the integer limits must not wrap into range.
        const int64_t right = int64_t(rect->x) + rect->width;
        const int64_t bottom = int64_t(rect->y) + rect->height;
        // Take a canvas 100 wide and a rectangle with x 2147483600 and width 100: right is
        // 2147483700, which is above 100, so the call is refused. In 32 bits the same sum would
        // wrap to a negative number and pass the comparison with width.
        if (right > width || bottom > height || rect->x < 0 || right < 0)
            return kErrPgwBadLayoutArgument;
        area = *rect;
    }
    // Set before SetRenderingCanvas, which receives only the manager and so has to find the canvas
    // and its size in the members.
    m_renderCanvas = canvas;
    m_renderWidth = width;
    m_renderHeight = height;
    DCanvasManager* manager = nullptr;
    // A pagination without a canvas manager is no error: nothing is drawn and kResultOk comes
    // back.
    ResultCode rc = m_actionManager->GetCanvasManager(pagination, &manager);
    if (rc == kResultOk && manager != nullptr) {
        // A fatal drawing failure drops the view and its paginations, and with them their
        // references on the manager; this one keeps it alive until the canvas is handed back.
        rc = manager->AddRef();
        // The reference was not obtained, so the pointer is dropped. That skips the block below,
        // whose final Release would otherwise give back a reference this call does not hold.
        if (rc != kResultOk)
            manager = nullptr;
    }
    if (rc == kResultOk && manager != nullptr) {
        rc = SetRenderingCanvas(manager);
        if (rc == kResultOk)
            rc = SetSelectionColors(manager);
        if (rc == kResultOk)
            rc = m_actionManager->Render(pagination, view, x, y, &area);
        // Runs even when setting the canvas, the colours or the drawing failed, so that the
        // manager does not go on holding the caller's canvas. Its own error is returned only if
        // everything before it went well.
        const ResultCode released = ReleaseRenderingCanvas(manager);
        if (rc == kResultOk)
            rc = released;
        (void)manager->Release();
    }
    // The canvas belongs to the caller and may be gone after this call, so no pointer to it is
    // kept. The early return for a bad rectangle comes before the members are set and needs no
    // reset.
    m_renderCanvas = nullptr;
    m_renderWidth = m_renderHeight = 0;
    return rc;
}

ResultCode DPGWEngineBase::GetMaxRenderedWidthForVerticalSpan(DPagination* pagination,
                                                              pgw_view_mode view, int32_t top,
                                                              int32_t bottom, int32_t* width) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetMaxRenderedWidthForVerticalSpan(pagination, view, top, bottom,
                                                               width);
}

// ---- Pointer input, caret, selection ----

ResultCode DPGWEngineBase::MouseDown(DPagination* pagination, pgw_view_mode view,
                                     pgw_mouse_flags flags, int32_t x, int32_t y, bool* changed) {
    OSTX_TRY(VerifyEngineState(0));
    // The highest press count wins when several bits are set: triple together with single gives 3.
    // Flags without any of the three bits are refused.
    uint32_t presses = 0;
    if ((flags & kPgwMouseTriple) != 0)
        presses = 3;
    else if ((flags & kPgwMouseDouble) != 0)
        presses = 2;
    else if ((flags & kPgwMouseSingle) != 0)
        presses = 1;
    else
        return kErrBadArgument;
    return m_actionManager->MouseDown(pagination, view, 0, presses, 0, DPoint{x, y}, changed);
}

ResultCode DPGWEngineBase::MouseMove(DPagination* pagination, int32_t x, int32_t y, bool* changed) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->MouseMove(pagination, DPoint{x, y}, changed);
}

ResultCode DPGWEngineBase::MouseUp(DPagination* pagination, int32_t x, int32_t y, bool* changed) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->MouseUp(pagination, DPoint{x, y}, changed);
}

// Selects by imitating a double click: a press with a count of 2 and a release at the same point.
// The release is needed to finish the gesture; if the press fails it is not sent. The changed
// answers are of no interest here and are dropped.
ResultCode DPGWEngineBase::SelectWord(DPagination* pagination, pgw_view_mode view, int32_t x,
                                      int32_t y) {
    OSTX_TRY(VerifyEngineState(0));
    bool changed = false;
    OSTX_TRY(m_actionManager->MouseDown(pagination, view, 0, 2, 0, DPoint{x, y}, &changed));
    return m_actionManager->MouseUp(pagination, DPoint{x, y}, &changed);
}

ResultCode DPGWEngineBase::MoveInsertionPoint(DPagination* pagination,
                                              pgw_move_direction_type direction,
                                              pgw_navigation_flags flags) {
    // The cast makes a negative flag value very large, so one comparison covers both ends of the
    // range. This runs before the state check, so bad flags are reported in any state.
    if (uint32_t(flags) > kPgwNavigationMax)
        return kErrBadArgument;
    OSTX_TRY(VerifyEngineState(0));
    // Bit 4 is added to whatever the caller passed, so flags of 0 go on as 4. It is added after
    // the range check, which therefore judges only the caller's own bits.
    return m_actionManager->MoveInsertionPoint(pagination, direction, uint32_t(flags) | 4u);
}

ResultCode DPGWEngineBase::GetCursorLocation(DPagination* pagination, pgw_view_mode* view,
                                             ost_rect* rect) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetCursorLocation(pagination, view, rect);
}

ResultCode DPGWEngineBase::GetCharOffsetAtPoint(DPagination* pagination, pgw_view_mode view,
                                                int32_t x, int32_t y, uint32_t* cp) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetCharOffsetAtPoint(pagination, view, x, y, cp);
}

ResultCode DPGWEngineBase::LocateCharacterRange(DPagination* pagination, pgw_view_mode view,
                                                uint32_t start, uint32_t end, ost_rect* rect,
                                                uint32_t* count) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->LocateCharacterRange(pagination, view, start, end, rect, count);
}

// Hands out a pointer into the engine, not a copy. The record and its URL stay valid until the
// next GetClickInfo that passes the state check, or until UnInit or destruction; the caller must
// not free them.
ResultCode DPGWEngineBase::GetClickInfo(DPagination* pagination, pgw_view_mode view, int32_t x,
                                        int32_t y, pgw_click_info** out) {
    OSTX_TRY(VerifyEngineState(0));
    // The old URL is released before the record is filled again, since overwriting the pointer
    // would leak it. A failed lookup therefore leaves no old click behind.
    ClearClickInfo();
    OSTX_TRY(m_actionManager->GetClickInfo(pagination, view, x, y, &m_clickInfo));
    *out = &m_clickInfo;
    return kResultOk;
}

ResultCode DPGWEngineBase::GetCurrentClickRegion(DPagination* pagination, pgw_view_mode view,
                                                 int32_t x, int32_t y, pgw_click_region* region) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetCurrentClickRegion(pagination, view, x, y, region);
}

ResultCode DPGWEngineBase::SetSelection(pgw_view_mode view, uint32_t start, uint32_t end) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SetSelection(view, start, end);
}

ResultCode DPGWEngineBase::GetSelection(pgw_view_mode* view, uint32_t* start, uint32_t* end,
                                        int32_t* textbox) {
    // The action manager writes into locals, so a call that fails halfway does not leave a mix of
    // old and new values in the caller's variables.
    DomainType domain = kDomainNone;
    uint32_t first = 0;
    uint32_t last = 0;
    ResultCode rc = VerifyEngineState(0);
    if (rc == kResultOk)
        rc = m_actionManager->GetShownSelection(&domain, &first, &last);
    // Only a selection in the text boxes has an id, looked up from its first character; elsewhere
    // it stays 0. A failed lookup fails the whole call, so the view and the range are cleared too,
    // not just the id.
    int32_t id = 0;
    if (rc == kResultOk && domain == kDomainTextBoxes)
        rc = m_actionManager->GetTextboxIdFromCharacter(first, &id);
    // The outputs are filled on every path: a failed call reads as no selection.
    if (view != nullptr)
        *view = rc == kResultOk ? MapDomainToViewMode(domain) : kPgwViewNone;
    if (start != nullptr)
        *start = rc == kResultOk ? first : 0;
    if (end != nullptr)
        *end = rc == kResultOk ? last : 0;
    if (textbox != nullptr)
        *textbox = rc == kResultOk ? id : 0;
    return rc;
}

ResultCode DPGWEngineBase::SelectAll() {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SelectAll();
}

// Works on a document that is open but not viewable, so the manager has to be tested separately.
// The view is translated to the domain that the action manager counts in.
ResultCode DPGWEngineBase::GetViewRange(pgw_view_mode view, uint32_t* start, uint32_t* end) {
    OSTX_TRY(VerifyEngineState(kStateSkipViewable));
    PGW_NEED_MANAGER();
    return m_actionManager->GetDomainRange(MapViewModeToDomain(view), start, end);
}

// ---- Editing ----

ResultCode DPGWEngineBase::EnterText(const uint16_t* text) {
    OSTX_TRY(VerifyEngineState(0));
    // The conversion refuses null text, so null comes back as kErrBadArgument and does not reach
    // the action manager. The copy lives until this call returns.
    VString copy;
    OSTX_TRY(Utf16ToVString(text, &copy));
    return m_actionManager->EnterText(&copy);
}

// One entry point for keys that are commands and not text. The flag matters only to the smart tab;
// the other kinds ignore it.
ResultCode DPGWEngineBase::EnterControlCharacter(pgw_control_char kind, bool flag) {
    OSTX_TRY(VerifyEngineState(0));
    switch (kind) {
    case kPgwControlBackspace:
        return m_actionManager->EnterBackspace();
    case kPgwControlForwardDelete:
        return m_actionManager->EnterForwardDelete();
    case kPgwControlReturn:
        return m_actionManager->EnterReturn();
    case kPgwControlSoftReturn:
        return m_actionManager->EnterSoftReturn();
    case kPgwControlPageBreak:
        return m_actionManager->EnterPageBreak();
    case kPgwControlSmartTab:
        return m_actionManager->EnterSmartTab(flag);
    }
    // Reached by a value that matches none of the cases, which can happen when a plain number was
    // cast to the enum.
    return kErrBadArgument;
}

ResultCode DPGWEngineBase::Undo() {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->Undo();
}

ResultCode DPGWEngineBase::Redo() {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->Redo();
}

ResultCode DPGWEngineBase::IsEditTypePossible(pgw_conditional_edit_type type, bool* possible) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->IsEditTypePossible(type, possible);
}

ResultCode DPGWEngineBase::IncreaseIndent() {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->IncreaseIndent();
}

ResultCode DPGWEngineBase::DecreaseIndent() {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->DecreaseIndent();
}

namespace {

// Copy and cut share the set-up and the cleaning; the action manager's error wins.
template <class Call>
ResultCode WithClipboards(uint32_t count, const pgw_clipboard* clipboards, Call&& call) {
    if (count == 0)
        return kErrBadArgument;
    DVector<CoreClipboard> list;
    list.SetMemoryUsage(1, 0);
    ResultCode rc = SetupCoreClipboards(&list, count, clipboards);
    // The operation runs only when all the files are in place, so a bad third clipboard means that
    // nothing is copied or cut, even if the first two were fine.
    if (rc == kResultOk)
        rc = call(&list);
    // Needed after a failed set-up as well, because the entries made before the failure are still
    // in the list and own their files.
    const ResultCode cleaned = CleanCoreClipboards(&list);
    return rc != kResultOk ? rc : cleaned;
}

} // namespace

ResultCode DPGWEngineBase::Copy(uint32_t count, const pgw_clipboard* clipboards) {
    OSTX_TRY(VerifyEngineState(0));
    return WithClipboards(count, clipboards, [this](DVector<CoreClipboard>* list) {
        return m_actionManager->Copy(list);
    });
}

ResultCode DPGWEngineBase::Cut(uint32_t count, const pgw_clipboard* clipboards) {
    OSTX_TRY(VerifyEngineState(0));
    return WithClipboards(count, clipboards, [this](DVector<CoreClipboard>* list) {
        return m_actionManager->Cut(list);
    });
}

// Reads from a single clipboard file. Unlike copy and cut, which create a missing file, this
// refuses one, since there would be nothing to paste.
ResultCode DPGWEngineBase::Paste(const pgw_clipboard* clipboard) {
    OSTX_TRY(VerifyEngineState(0));
    if (clipboard == nullptr || clipboard->filepath == nullptr)
        return kErrBadArgument;
    VFile file;
    OSTX_TRY(PointFileAt(&file, clipboard->filepath));
    bool exists = false;
    if (FileExists(&file, &exists) != kResultOk || !exists)
        return kErrFileCannotOpen;
    // The entry borrows the local file, so both end with this call and no cleaning of a list is
    // needed.
    const CoreClipboard entry{clipboard->type, &file};
    return m_actionManager->Paste(&entry);
}

ResultCode DPGWEngineBase::GetWordCount(uint32_t* words, uint32_t* characters,
                                        uint32_t* charactersWithSpaces, uint32_t* paragraphs) {
    OSTX_TRY(VerifyEngineState(0));
    // The counts are gathered in one pass into a local record and then handed out. Each output may
    // be null, so a caller can ask for just the numbers it wants.
    WordCountInfo info{};
    OSTX_TRY(m_actionManager->GetWordCount(&info));
    if (words != nullptr)
        *words = info.words;
    if (characters != nullptr)
        *characters = info.characters;
    if (charactersWithSpaces != nullptr)
        *charactersWithSpaces = info.charactersWithSpaces;
    if (paragraphs != nullptr)
        *paragraphs = info.paragraphs;
    return kResultOk;
}

ResultCode DPGWEngineBase::CommitPredictiveText() {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->CommitPredictiveText();
}

ResultCode DPGWEngineBase::GetPredictiveText(pgw_view_mode view, uint32_t start, int32_t count,
                                             uint16_t* buffer, int32_t* length) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetPredictiveText(view, start, count, buffer, length);
}

ResultCode DPGWEngineBase::SetPredictiveText(const uint16_t* text, int32_t length) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SetPredictiveText(text, length);
}

ResultCode DPGWEngineBase::SetPredictiveTextSelection(pgw_view_mode view, uint32_t start,
                                                      uint32_t end) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SetPredictiveTextSelection(view, start, end);
}

// ---- Find and replace ----

ResultCode DPGWEngineBase::InitializeFindReplace(uint32_t flags, uint32_t window) {
    OSTX_TRY(VerifyEngineState(0));
    if (flags > kPgwFindProcedureMax)
        return kErrBadArgument;
    return m_actionManager->InitializeFindReplace(flags, window);
}

ResultCode DPGWEngineBase::SetFindReplaceParameters(const uint16_t* find, const uint16_t* replace,
                                                    uint32_t flags) {
    OSTX_TRY(VerifyEngineState(0));
    // An empty search text is refused along with a null one, as there would be nothing to look
    // for.
    if (flags > kPgwFindReplaceFlagsMax || find == nullptr || find[0] == 0)
        return kErrBadArgument;
    VString findText;
    OSTX_TRY(Utf16ToVString(find, &findText));
    VString replaceText;
    // Null and empty differ: null is passed on as "no replacement given", while an empty string
    // goes on as an empty replacement text.
    if (replace != nullptr)
        OSTX_TRY(Utf16ToVString(replace, &replaceText));
    return m_actionManager->SetFindReplaceParameters(
        &findText, replace != nullptr ? &replaceText : nullptr, flags);
}

ResultCode DPGWEngineBase::FindNext(pgw_find_status* status) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->FindNext(status);
}

ResultCode DPGWEngineBase::Replace(pgw_find_status* status) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->Replace(status);
}

// Does one step of a replace-all; the caller repeats it until the status is kPgwFindAllSearched.
// Between steps m_replaceAllRunning makes VerifyEngineState turn away edits, so the document does
// not change under the search.
ResultCode DPGWEngineBase::ReplaceAll(pgw_find_status* status, uint32_t* count) {
    const ResultCode state = VerifyEngineState(kStateDuringReplaceAll);
    if (state != kResultOk) {
        // If the document is gone, the run is over too. Leaving the flag set would block later
        // work for no reason.
        m_replaceAllRunning = false;
        return state;
    }
    // Set before the action manager starts, so that an edit attempted from within the step, for
    // example from a callback, is refused as well.
    m_replaceAllRunning = true;
    const ResultCode rc = m_actionManager->ReplaceAll(status, count);
    // An error or a finished search ends the run. A caller who passes no status cannot end it by
    // finishing: the flag then stays set until EndFindReplace, a close, a suspension or an error
    // clears it.
    if (rc != kResultOk || (status != nullptr && *status == kPgwFindAllSearched))
        m_replaceAllRunning = false;
    return rc;
}

ResultCode DPGWEngineBase::EndFindReplace() {
    OSTX_TRY(VerifyEngineState(kStateDuringReplaceAll));
    // Cleared before the action manager is called, so editing is possible again even if ending the
    // search reports an error.
    m_replaceAllRunning = false;
    return m_actionManager->EndFindReplace();
}

// ---- Fonts and formats ----

ResultCode DPGWEngineBase::GetNumFonts(uint32_t* count) {
    OSTX_TRY(VerifyEngineState(kStateSkipViewable));
    PGW_NEED_MANAGER();
    return m_actionManager->GetNumFonts(count);
}

ResultCode DPGWEngineBase::GetFontName(uint32_t index, uint16_t* buffer, int32_t capacity,
                                       int32_t* needed) {
    OSTX_TRY(VerifyEngineState(kStateSkipViewable));
    PGW_NEED_MANAGER();
    uint32_t count = 0;
    OSTX_TRY(m_actionManager->GetNumFonts(&count));
    if (index >= count)
        return kErrBadArgument;
    // VstringToBuffer would quietly skip a buffer without room, so that case is refused here. A
    // null buffer is fine with any capacity and asks just for the size.
    if (buffer != nullptr && capacity < 1)
        return kErrBadArgument;
    VString name;
    OSTX_TRY(m_actionManager->GetFontName(index, &name));
    return VstringToBuffer(name, buffer, capacity, needed);
}

ResultCode DPGWEngineBase::GetCharacterFormat(DCharFormat* format) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetCharacterFormat(format);
}

ResultCode DPGWEngineBase::GetParagraphFormat(DParaFormat* format) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetParagraphFormat(format);
}

ResultCode DPGWEngineBase::SetCharacterFormat(DCharFormat* format) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SetCharacterFormat(format);
}

ResultCode DPGWEngineBase::SetParagraphFormat(DParaFormat* format) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SetParagraphFormat(format);
}

namespace {

// Maps an attribute to its on/off byte, so that getters and setters share one table. Superscript
// and subscript are not in it, because they share a position field instead of having a byte each;
// they give null like unknown values.
uint8_t* CharFlag(DCharFormat* f, int32_t attribute) {
    switch (attribute) {
    case kPgwCharBold:
        return &f->m_bold;
    case kPgwCharItalic:
        return &f->m_italic;
    case kPgwCharStrike:
        return &f->m_strike;
    case kPgwCharDoubleStrike:
        return &f->m_doubleStrike;
    case kPgwCharSmallCaps:
        return &f->m_smallCaps;
    case kPgwCharAllCaps:
        return &f->m_caps;
    default:
        return nullptr;
    }
}

// The attribute that setting `attribute` true clears, or -1.
int32_t CharPartner(int32_t attribute) {
    // Strike and double strike exclude each other, and so do small and all capitals. The relation
    // has to run both ways, so a new pair needs two cases here and two entries in CharFlag.
    switch (attribute) {
    case kPgwCharStrike:
        return kPgwCharDoubleStrike;
    case kPgwCharDoubleStrike:
        return kPgwCharStrike;
    case kPgwCharSmallCaps:
        return kPgwCharAllCaps;
    case kPgwCharAllCaps:
        return kPgwCharSmallCaps;
    default:
        return -1;
    }
}

// The values held in m_verticalPosition; 0 stands for neither.
constexpr int8_t kSuperscript = 1;
constexpr int8_t kSubscript = 2;

// An attribute is indeterminate when no single value holds for it, so the getters return
// kErrMixedAttribute and leave the caller's output untouched.
ResultCode CheckReadable(bool indeterminate) {
    return indeterminate ? kErrMixedAttribute : kResultOk;
}

} // namespace

// Writes one on/off attribute and marks it as changed. Nothing is written for an unknown
// attribute. Switching subscript off while the text is superscript leaves the position at 1,
// because the field does not hold subscript.
ResultCode DPGWEngineBase::CharSetBooleanValue(DCharFormat* format, int32_t attribute, bool value) {
    if (format == nullptr)
        return kErrMissingObject;
    if (attribute == kPgwCharSuperscript || attribute == kPgwCharSubscript) {
        const int8_t position = attribute == kPgwCharSuperscript ? kSuperscript : kSubscript;
        // One field serves both: false clears it only when it holds this position.
        if (value)
            format->m_verticalPosition = position;
        else if (format->m_verticalPosition == position)
            format->m_verticalPosition = 0;
        format->SetAttributeChange(unsigned(attribute), true);
        return kResultOk;
    }
    uint8_t* flag = CharFlag(format, attribute);
    if (flag == nullptr)
        return kErrBadArgument;
    *flag = value ? 1 : 0;
    format->SetAttributeChange(unsigned(attribute), true);
    const int32_t partner = CharPartner(attribute);
    // Only switching on affects the partner. Strike set to true on a record with double strike
    // gives m_strike 1 and m_doubleStrike 0, both marked as changed; strike set to false leaves
    // double strike alone.
    if (value && partner >= 0) {
        *CharFlag(format, partner) = 0;
        format->SetAttributeChange(unsigned(partner), true);
    }
    return kResultOk;
}

ResultCode DPGWEngineBase::CharGetBooleanValue(const DCharFormat* format, int32_t attribute,
                                               bool* value) {
    if (format == nullptr || value == nullptr)
        return kErrMissingObject;
    // Everything in this range other than superscript and subscript is looked up in CharFlag below
    // and read without a null test. An attribute added between the two ends must therefore get a
    // case in CharFlag.
    if (attribute < kPgwCharBold || attribute > kPgwCharSubscript)
        return kErrBadArgument;
    OSTX_TRY(CheckReadable(format->GetAttributeIndeterminate(unsigned(attribute))));
    if (attribute == kPgwCharSuperscript)
        *value = format->m_verticalPosition == kSuperscript;
    else if (attribute == kPgwCharSubscript)
        *value = format->m_verticalPosition == kSubscript;
    else
        *value = *CharFlag(const_cast<DCharFormat*>(format), attribute) != 0;
    return kResultOk;
}

ResultCode DPGWEngineBase::CharSetUintValue(DCharFormat* format, int32_t attribute,
                                            uint32_t value) {
    if (format == nullptr)
        return kErrMissingObject;
    switch (attribute) {
    case kPgwCharFont:
        // The field has 16 bits. Without the test, 65536 would be cut to 0 and silently choose
        // another font; the underline case guards its 8 bits in the same way, while the size takes
        // the full 32.
        if (value > 0xFFFF)
            return kErrBadArgument;
        format->m_font = uint16_t(value);
        break;
    case kPgwCharFontSize:
        format->m_size = value;
        break;
    case kPgwCharUnderline:
        if (value > 0xFF)
            return kErrBadArgument;
        format->m_underline = uint8_t(value);
        break;
    default:
        return kErrBadArgument;
    }
    format->SetAttributeChange(unsigned(attribute), true);
    return kResultOk;
}

ResultCode DPGWEngineBase::CharGetUintValue(const DCharFormat* format, int32_t attribute,
                                            uint32_t* value) {
    if (format == nullptr || value == nullptr)
        return kErrMissingObject;
    // Only three attributes are expected in this range, because the choice below treats whatever
    // is neither font nor size as underline.
    if (attribute < kPgwCharFont || attribute > kPgwCharUnderline)
        return kErrBadArgument;
    OSTX_TRY(CheckReadable(format->GetAttributeIndeterminate(unsigned(attribute))));
    *value = attribute == kPgwCharFont       ? format->m_font
             : attribute == kPgwCharFontSize ? format->m_size
                                             : format->m_underline;
    return kResultOk;
}

// Takes a packed colour and turns its byte order round. The value 0x332211 has red 0x11, green
// 0x22 and blue 0x33 and is stored as 0x112233. The top byte is masked away, so 0xFF332211 stores
// the same colour.
ResultCode DPGWEngineBase::CharSetRGBValue(DCharFormat* format, int32_t attribute, uint32_t value) {
    if (format == nullptr)
        return kErrMissingObject;
    // Red arrives in the low byte; the record keeps red in the high byte.
    const uint32_t rgb = (value & 0xFFu) << 16 | (value >> 8 & 0xFFu) << 8 | (value >> 16 & 0xFFu);
    if (attribute == kPgwCharTextColor)
        format->m_color = rgb;
    else if (attribute == kPgwCharHighlightColor)
        format->SetSimpleTextBackground(rgb);
    else
        return kErrBadArgument;
    format->SetAttributeChange(unsigned(attribute), true);
    return kResultOk;
}

ResultCode DPGWEngineBase::CharGetRGBValue(const DCharFormat* format, int32_t attribute,
                                           ost_rgb_value* value) {
    if (format == nullptr || value == nullptr)
        return kErrMissingObject;
    if (attribute != kPgwCharTextColor && attribute != kPgwCharHighlightColor)
        return kErrBadArgument;
    OSTX_TRY(CheckReadable(format->GetAttributeIndeterminate(unsigned(attribute))));
    // The stored form has red on top, so 0x112233 gives red 0x11, green 0x22 and blue 0x33, the
    // colour that CharSetRGBValue was given.
    const uint32_t rgb =
        attribute == kPgwCharTextColor ? format->m_color : format->GetSimpleTextBackground();
    value->red = uint8_t(rgb >> 16);
    value->green = uint8_t(rgb >> 8);
    value->blue = uint8_t(rgb);
    return kResultOk;
}

namespace {

// Covers the paragraph values that are plain unsigned fields. Null tells the callers that the
// attribute is unknown or, as with the two exclusive indents, needs handling of its own.
uint32_t* ParaUint(DParaFormat* f, int32_t attribute) {
    switch (attribute) {
    case kPgwParaAlignment:
        return &f->m_alignment;
    case kPgwParaSpaceBefore:
        return &f->m_spaceBefore;
    case kPgwParaSpaceAfter:
        return &f->m_spaceAfter;
    default:
        return nullptr;
    }
}

} // namespace

ResultCode DPGWEngineBase::ParaSetUintValue(DParaFormat* format, int32_t attribute,
                                            uint32_t value) {
    if (format == nullptr)
        return kErrMissingObject;
    if (attribute == kPgwParaFirstLineIndent || attribute == kPgwParaHangingIndent) {
        // The indents are kept in signed 32-bit fields, so a larger value would turn negative when
        // stored.
        if (value > 0x7FFFFFFFu)
            return kErrBadArgument;
        // The two indents exclude each other: setting one zeroes the other.
        const bool first = attribute == kPgwParaFirstLineIndent;
        // A hanging indent of 360 sets m_hangingIndent to 360 and m_firstLineIndent to 0. Both are
        // then marked as changed, since both fields were written, whichever one was asked for.
        format->m_firstLineIndent = first ? int32_t(value) : 0;
        format->m_hangingIndent = first ? 0 : int32_t(value);
        format->SetAttributeChange(DParaFormat::kFirstLineIndent, true);
        format->SetAttributeChange(DParaFormat::kHangingIndent, true);
        return kResultOk;
    }
    uint32_t* field = ParaUint(format, attribute);
    if (field == nullptr)
        return kErrBadArgument;
    *field = value;
    format->SetAttributeChange(unsigned(attribute), true);
    return kResultOk;
}

ResultCode DPGWEngineBase::ParaGetUintValue(const DParaFormat* format, int32_t attribute,
                                            uint32_t* value) {
    if (format == nullptr || value == nullptr)
        return kErrMissingObject;
    const bool indent = attribute == kPgwParaFirstLineIndent || attribute == kPgwParaHangingIndent;
    // The cast is there only to share ParaUint with the setter; the field is read and not written.
    uint32_t* field = ParaUint(const_cast<DParaFormat*>(format), attribute);
    // After this test a null field can only belong to one of the indents, which are read by name
    // below, so the last branch has a valid pointer.
    if (!indent && field == nullptr)
        return kErrBadArgument;
    OSTX_TRY(CheckReadable(format->GetAttributeIndeterminate(unsigned(attribute))));
    if (attribute == kPgwParaFirstLineIndent)
        *value = uint32_t(format->m_firstLineIndent);
    else if (attribute == kPgwParaHangingIndent)
        *value = uint32_t(format->m_hangingIndent);
    else
        *value = *field;
    return kResultOk;
}

// Left and right indents are signed, so negative values are stored as they come.
ResultCode DPGWEngineBase::ParaSetIntValue(DParaFormat* format, int32_t attribute, int32_t value) {
    if (format == nullptr)
        return kErrMissingObject;
    if (attribute == kPgwParaLeftIndent)
        format->m_leftIndent = value;
    else if (attribute == kPgwParaRightIndent)
        format->m_rightIndent = value;
    else
        return kErrBadArgument;
    format->SetAttributeChange(unsigned(attribute), true);
    return kResultOk;
}

ResultCode DPGWEngineBase::ParaGetIntValue(const DParaFormat* format, int32_t attribute,
                                           int32_t* value) {
    if (format == nullptr || value == nullptr)
        return kErrMissingObject;
    if (attribute != kPgwParaLeftIndent && attribute != kPgwParaRightIndent)
        return kErrBadArgument;
    OSTX_TRY(CheckReadable(format->GetAttributeIndeterminate(unsigned(attribute))));
    *value = attribute == kPgwParaLeftIndent ? format->m_leftIndent : format->m_rightIndent;
    return kResultOk;
}

ResultCode DPGWEngineBase::ParaSetLineSpacing(DParaFormat* format, uint32_t value, bool atLeast,
                                              bool exactly) {
    if (format == nullptr)
        return kErrMissingObject;
    // The format takes exactly before atLeast, the reverse of this method's own parameters. Both
    // are bool, so the compiler would not notice a mix-up.
    format->SetLineSpacing(value, exactly, atLeast);
    format->SetAttributeChange(DParaFormat::kLineSpacing, true);
    return kResultOk;
}

ResultCode DPGWEngineBase::ParaGetLineSpacing(const DParaFormat* format, uint32_t* value,
                                              bool* atLeast, bool* exactly) {
    if (format == nullptr || value == nullptr || atLeast == nullptr || exactly == nullptr)
        return kErrMissingObject;
    OSTX_TRY(CheckReadable(format->GetAttributeIndeterminate(DParaFormat::kLineSpacing)));
    // The same reversed order as in ParaSetLineSpacing applies to the two outputs. All three
    // outputs are required, since a spacing value means little without its rule.
    format->GetLineSpacing(value, exactly, atLeast);
    return kResultOk;
}

// ---- Lists ----

ResultCode DPGWEngineBase::GetListManager(IListManager** out) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetListManager(out);
}

ResultCode DPGWEngineBase::GetListFormat(IListFormat** out, bool* flag1, bool* flag2) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->GetAutoNumberFormat(out, flag1, flag2);
}

ResultCode DPGWEngineBase::SetListFormat(IListFormat* format, IListManager* manager, bool flag) {
    OSTX_TRY(VerifyEngineState(0));
    return m_actionManager->SetAutoNumberFormat(format, manager, flag);
}

ResultCode DPGWEngineBase::ListManagerGetUniqueListCount(IListManager* manager,
                                                         pgw_list_format_type type,
                                                         uint32_t* count) {
    OSTX_TRY(VerifyEngineState(0));
    if (manager == nullptr)
        return kErrMissingObject;
    return manager->GetUniqueListCount(type, count);
}

ResultCode DPGWEngineBase::ListManagerGetUniqueListFormat(IListManager* manager,
                                                          pgw_list_format_type type, uint32_t index,
                                                          IListFormat** out) {
    OSTX_TRY(VerifyEngineState(0));
    if (manager == nullptr)
        return kErrMissingObject;
    return manager->GetUniqueListFormat(type, index, out);
}

// Compares through the equality operator of IListFormat and not by address, so two separate
// objects can count as equal. All three pointers are used directly and must not be null.
ResultCode DPGWEngineBase::ListFormatAreEqual(IListFormat* format, IListFormat* other,
                                              bool* equal) {
    OSTX_TRY(VerifyEngineState(0));
    *equal = *format == *other;
    return kResultOk;
}

ResultCode DPGWEngineBase::ListFormatGetListFormatType(IListFormat* format,
                                                       pgw_list_format_type* type) {
    OSTX_TRY(VerifyEngineState(0));
    if (type == nullptr)
        return kErrMissingObject;
    *type = format->GetListFormatType();
    return kResultOk;
}

ResultCode DPGWEngineBase::ListFormatGetPreviewString(IListFormat* format, uint32_t level,
                                                      uint32_t number, uint16_t* buffer,
                                                      int32_t capacity, int32_t* needed) {
    OSTX_TRY(VerifyEngineState(0));
    // The same rule as in GetFontName: a null buffer asks for the size, but a buffer without room
    // is refused before the preview is built.
    if (buffer != nullptr && capacity < 1)
        return kErrBadArgument;
    VString preview;
    OSTX_TRY(format->GetPreviewString(level, number, &preview));
    return VstringToBuffer(preview, buffer, capacity, needed);
}

// Fetches the character format of one list level and fills in the font index that belongs to its
// font name. The index is written into the record handed out through *out.
ResultCode DPGWEngineBase::ListFormatGetCharFormat(IListFormat* format, uint32_t level,
                                                   DCharFormat** out) {
    OSTX_TRY(VerifyEngineState(0));
    if (format == nullptr)
        return kErrMissingObject;
    OSTX_TRY(format->GetCharFormat(level, out));
    // Without a format or a font name there is nothing to look up, and the result stands as the
    // level gave it.
    if (*out == nullptr || (*out)->m_fontName.IsEmpty())
        return kResultOk;
    // The level names its font; the screens pick fonts by the document's font index.
    uint32_t count = 0;
    OSTX_TRY(m_actionManager->GetNumFonts(&count));
    for (uint32_t i = 0; i < count; ++i) {
        VString name;
        OSTX_TRY(m_actionManager->GetFontName(i, &name));
        // The first font with the same name wins. If none matches, m_font keeps the value it had
        // and the call still succeeds, so the caller cannot tell from the result whether a match
        // was found.
        if (name.IsEqual((*out)->m_fontName, true)) {
            (*out)->m_font = uint16_t(i);
            break;
        }
    }
    return kResultOk;
}

#undef PGW_NEED_MANAGER
