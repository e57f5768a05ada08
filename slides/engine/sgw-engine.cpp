/*
 * Puts a UTF-16 calling interface over one DActionManager, which does the document work.
 * DSGWEngineBase checks arguments, converts texts and paths, forwards the call and copies results
 * into the caller's buffers. DSGWEngine adds the concrete part: it creates the collaborating
 * objects and keeps the mark on a scratch folder in step with whether a document is loaded,
 * suspended or opened with a password. The working order is ClaimScratchFolder,
 * InitializeCoreCode, a call that opens, creates or resumes a document, then a canvas for each
 * view to be drawn. m_file, m_signature and m_docProps describe the current document and are
 * refreshed by the calls that open or resume it.
 */
#include "slides/engine/sgw-engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/messages.h"
#include "core/scratch.h"
#include "core/timer.h"
#include "graphics/font-manager-quartz.h"
#include "slides/binary/flatteners.h"
#include "slides/binary/slide-interface.h"
#include "slides/engine/action-manager.h"
#include "slides/engine/app-state.h"
#include "slides/engine/canvas-manager.h"
#include "slides/engine/platform-extender-cocoa-touch.h"
#include "slides/engine/resource-manager-cocoa-touch.h"

namespace Brommel_Ostrane_Stagewell {

namespace sgw_engine {

// Highest slide index that survives the casts to uint16_t below. A larger one would wrap to a
// different slide: 65536 would turn into slide 0, so callers compare against this limit before
// casting.
constexpr uint32_t kMaxSlide = 0xFFFF;
/// Open with no view: the views come when canvases are attached.
constexpr sgw_view_mode kNoViewMode = static_cast<sgw_view_mode>(3);
constexpr char kScratchPrefix[] = "sgw";

// A null text is not an error: it leaves `out` empty and answers kResultOk. OpenFile relies on
// this for a missing password, and FileSetFindReplaceParameters for a missing replacement.
ResultCode Utf16ToVString(const uint16_t* text, VString* out) {
    out->Clear();
    if (text == nullptr)
        return kResultOk;
    return out->Copy(text, VString::kEncodeUTF16LE);
}

/// A UTF-16 path as the UTF-8 a VFile takes.
ResultCode PathToFile(const uint16_t* path, VFile* file) {
    VString name;
    OSTX_TRY(Utf16ToVString(path, &name));
    OSTX_TRY(name.Convert(VString::kEncodeUTF8));
    // The narrow pointer can be null, so an empty string takes its place and Init is given a real
    // string in either case.
    return file->Init(name.GetNarrowStringPointer() ? name.GetNarrowStringPointer() : "");
}

/// Copies at most length - 1 units and a terminator; a buffer of length 0 gets nothing. The
/// length the whole text needs (plus the terminator) goes to `needed` when given.
ResultCode CopyOut(const VString& text, uint16_t* buffer, int32_t length, int32_t* needed) {
    // Works on a copy so that the caller's text keeps its own encoding. For "Hello" and a length
    // of 4, n is min(5, 3) = 3, the buffer receives "Hel" and a zero, and `needed` becomes 6. A
    // caller can therefore ask for the size with a null buffer first and allocate afterwards.
    VString wide;
    OSTX_TRY(wide.Copy(text));
    OSTX_TRY(wide.Convert(VString::kEncodeUTF16LE));
    const uint32_t chars = wide.GetNumBytes() / 2;
    const uint16_t* units = wide.GetWideStringPointer();
    if (buffer != nullptr && length > 0) {
        // The subtraction cannot wrap, because the branch is entered only for a length of at least
        // 1. With a length of exactly 1, n is 0 and the buffer gets the terminator alone.
        const uint32_t n = std::min<uint32_t>(chars, static_cast<uint32_t>(length) - 1);
        if (n > 0 && units != nullptr)
            std::memcpy(buffer, units, n * sizeof(uint16_t));
        buffer[n] = 0;
    }
    if (needed != nullptr)
        *needed = static_cast<int32_t>(chars + 1);
    return kResultOk;
}

/// The rectangles an action-manager query returned, into the caller's array of `*count`
/// places. More than fit: nothing copied, the number needed reported, kErrBadArgument.
ResultCode CopyRectsImpl(DRect* rects, uint32_t available, ost_rect* out, uint32_t* count) {
    // Takes ownership of `rects`, which is freed on success and on failure alike, so callers must
    // not touch it afterwards. With three rectangles and *count at 2, nothing is copied, *count
    // becomes 3 and the answer is kErrBadArgument; a second call with room for 3 succeeds. With a
    // null `out` the number is reported and the answer is kResultOk.
    ResultCode rc = kResultOk;
    if (out != nullptr) {
        // A null `count` means a capacity of 0, so an array passed without its size is accepted
        // only when there is nothing to copy.
        const uint32_t capacity = count != nullptr ? *count : 0;
        if (available > capacity) {
            rc = kErrBadArgument;
        } else {
            for (uint32_t i = 0; i < available; ++i)
                out[i] = ost_rect{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
        }
    }
    std::free(rects);
    if (count != nullptr)
        *count = available;
    return rc;
}

// Frees an array of siblings together with everything below them. The end is recognised by a null
// `text`, not by a count, so each array given here needs that terminator and no real entry may
// carry a null text: an entry with one would end the walk and leave its later siblings unfreed.
void FreeOutlineArray(sgw_outline_element* elements) {
    if (elements == nullptr)
        return;
    for (sgw_outline_element* e = elements; e->text != nullptr; ++e) {
        std::free(e->text);
        FreeOutlineArray(e->children);
    }
    std::free(elements);
}

// Returns a zero-terminated UTF-16 copy made with malloc, to be released with free. A null VString
// gives an empty string rather than null, because in an outline array null marks the end; a null
// return therefore means failure and nothing else.
uint16_t* DupText(const VString* text) {
    VString wide;
    if (text != nullptr && (wide.Copy(*text) != 0 || wide.Convert(VString::kEncodeUTF16LE) != 0))
        return nullptr;
    const uint32_t chars = wide.GetNumBytes() / 2;
    auto* out = static_cast<uint16_t*>(std::malloc((chars + 1) * sizeof(uint16_t)));
    if (out == nullptr)
        return nullptr;
    if (chars > 0)
        std::memcpy(out, wide.GetWideStringPointer(), chars * sizeof(uint16_t));
    out[chars] = 0;
    return out;
}

/// Gathers the children of the entry at `parent` from *next on: entries whose level is deeper
/// than the parent's, stopping at the first that is not (and, below the root, at a change of
/// group). The array keeps a zeroed terminator behind the last child.
ResultCode BuildChildren(const SlideOutlineData* lines, int32_t count, int32_t parent, bool root,
                         int32_t* next, sgw_outline_element** out) {
    *out = nullptr;
    // Takes levels 0, 1, 2, 1 with equal numbers, called for entry 0. Entry 1 is deeper and
    // becomes a child; the call for entry 1 takes entry 2, then stops at entry 3, whose level 1 is
    // not deeper than 1. Back at the root, entry 3 is deeper than 0 and becomes the second child.
    // `next` is shared by the whole recursion, so an entry is consumed once and the parent resumes
    // exactly where the child call stopped.
    size_t used = 0;
    sgw_outline_element* children = nullptr;
    while (*next < count) {
        const SlideOutlineData& line = lines[*next];
        if (line.level <= lines[parent].level)
            break;
        // Below the root, a different `number` ends the children even if the level is deeper. The
        // root skips this test, so such an entry is handed back up and attached directly to the
        // root.
        if (!root && line.number != lines[parent].number)
            break;
        // Two places beyond the `used` ones: one for the new child and one for the terminator. The
        // result goes to `grown` first because a failed realloc leaves the old block allocated,
        // and that block is still needed for the cleanup.
        auto* grown = static_cast<sgw_outline_element*>(
            std::realloc(children, (used + 2) * sizeof(sgw_outline_element)));
        if (grown == nullptr) {
            FreeOutlineArray(children);
            return kErrNoMemory;
        }
        children = grown;
        // The terminator is written before the text is copied, so from here on the array can be
        // passed to FreeOutlineArray at any moment.
        children[used + 1] = sgw_outline_element{nullptr, nullptr};
        children[used] = sgw_outline_element{DupText(line.text), nullptr};
        // A failed copy leaves a null text in the new place, which itself acts as the terminator.
        // The cleanup then frees just the children completed before it.
        if (children[used].text == nullptr) {
            FreeOutlineArray(children);
            return kErrNoMemory;
        }
        // The index is advanced before the recursion, so the call below starts at the entry after
        // this one, with this one as its parent.
        const int32_t self = (*next)++;
        ++used;
        // Passing an address inside `children` is sound because the deeper call reallocates its
        // own array, never this one. It sets its output to null at the start and fills it only on
        // success, so after a failure the cleanup here finds no half-built subtree to free a
        // second time.
        ResultCode rc =
            BuildChildren(lines, count, self, false, next, &children[used - 1].children);
        if (rc != kResultOk) {
            FreeOutlineArray(children);
            return rc;
        }
    }
    *out = children;
    return kResultOk;
}

} // namespace sgw_engine

using namespace sgw_engine;

// Builds a tree with a single root, lines[0], and hangs the following entries below it through
// BuildChildren. An empty list gives a null tree and kResultOk. Entries are taken up to the first
// one whose level is not deeper than the root's. The result belongs to the caller and is released
// with FreeOutlineTree.
ResultCode BuildOutlineTree(const SlideOutlineData* lines, int32_t count,
                            sgw_outline_element** out) {
    if (out == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    if (lines == nullptr || count <= 0)
        return kResultOk;
    // Two zeroed elements: the root and the terminator that FreeOutlineArray looks for.
    auto* root = static_cast<sgw_outline_element*>(std::calloc(2, sizeof(sgw_outline_element)));
    if (root == nullptr)
        return kErrNoMemory;
    root[0].text = DupText(lines[0].text);
    int32_t next = 1;
    ResultCode rc = root[0].text == nullptr
                        ? kErrNoMemory
                        : BuildChildren(lines, count, 0, true, &next, &root[0].children);
    // Covers both failures. If the root's text could not be copied, the array looks empty to
    // FreeOutlineArray and only the block itself is freed.
    if (rc != kResultOk) {
        FreeOutlineArray(root);
        return rc;
    }
    *out = root;
    return kResultOk;
}

// Clears the caller's pointer after freeing, so a second call with the same variable does nothing.
void FreeOutlineTree(sgw_outline_element** outline) {
    if (outline == nullptr)
        return;
    FreeOutlineArray(*outline);
    *outline = nullptr;
}

// Gives code outside the sgw_engine namespace access to the same copy; ownership of `rects` passes
// along with the call.
ResultCode CopyRectsOut(DRect* rects, uint32_t available, ost_rect* out, uint32_t* count) {
    return CopyRectsImpl(rects, available, out, count);
}

DSGWEngineBase::DSGWEngineBase() = default;

DSGWEngineBase::~DSGWEngineBase() {
    UnInit();
}

// Asks whether a model exists, and needs no view for that. FileSuspendFile and FileKeepEdits use
// this test to decide whether there is anything to keep.
bool DSGWEngineBase::IsDocumentLoaded() const {
    return m_actionManager != nullptr && m_actionManager->GetModel() != nullptr;
}

// A query that fails counts as not open. Rendering and mouse input use this stricter question and
// quietly do nothing when the answer is false.
bool DSGWEngineBase::IsDocumentOpen() {
    bool open = false;
    return m_actionManager != nullptr && m_actionManager->IsFileOpen(&open) == kResultOk && open;
}

// Empties the old values first, so a failed read cannot leave the previous document's title or
// dates behind. The result is stored instead of returned: opening a document succeeds even if its
// properties cannot be read, and the getters report the failure later. Callers must already have
// checked m_actionManager.
void DSGWEngineBase::ReadDocProperties() {
    m_docProps.title.Clear();
    m_docProps.author.Clear();
    m_docProps.description.Clear();
    m_docProps.created = 0;
    m_docProps.modified = 0;
    m_docPropsResult = m_actionManager->GetDocProperties(&m_docProps);
}

ResultCode DSGWEngineBase::OpenFile(const uint16_t* path, void* /*unused*/,
                                    const uint16_t* password, sgw_file_signature* signature,
                                    sgw_file_format_type* format) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    VString pass;
    OSTX_TRY(Utf16ToVString(password, &pass));
    // The password is converted only when there is one; an empty one is passed on as a null
    // pointer further down, so "no password" has a single form for the action manager.
    if (!pass.IsEmpty())
        OSTX_TRY(pass.Convert(VString::kEncodeUTF8));
    // m_file is a member because the document goes on using it after this call; later saves and
    // resumes point it at other paths.
    OSTX_TRY(PathToFile(path, &m_file));
    // The one opening that tells a missing or unreadable file is the one recognition reads
    // (and closes).
    if (m_file.Open(VFile::kRead) != kResultOk)
        return kErrFileCannotOpen;
    FileFormatType kind = kPptFormatUnknown;
    // Recognition comes before opening because the kind it finds is an argument of OpenFile and
    // also decides the format reported to the caller.
    OSTX_TRY(m_actionManager->RecognizeFile(&m_file, &kind));
    FileSignature sig{};
    OSTX_TRY(m_actionManager->OpenFile(&m_file, nullptr, kNoViewMode, &sig, kind,
                                       pass.IsEmpty() ? nullptr : &pass));
    // Stored only once the document is open, so a failed opening leaves the previous signature and
    // the caller's outputs alone. An encrypted package is reported as Open XML, and a kind other
    // than these three as kSgwFormatUnknown.
    m_signature = sig;
    if (format != nullptr)
        *format = kind == kPptFormatBinary
                      ? kSgwFormatBinary
                      : (kind == kPptFormatOpenXml || kind == kPptFormatEncryptedPackage
                             ? kSgwFormatOpenXml
                             : kSgwFormatUnknown);
    if (signature != nullptr)
        *signature = sgw_file_signature{sig.uniqueId, sig.checksum};
    ReadDocProperties();
    return kResultOk;
}

// Without an action manager nothing can be open, so closing succeeds instead of answering
// kErrMissingObject as the neighbouring calls do.
ResultCode DSGWEngineBase::CloseFile() {
    if (m_actionManager == nullptr)
        return kResultOk;
    return m_actionManager->CloseFile();
}

ResultCode DSGWEngineBase::GetSlideCount(uint16_t* count) {
    if (count == nullptr)
        return kErrMissingObject;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->GetDisplayableSlideCount(count);
}

ResultCode DSGWEngineBase::RenderSlide() {
    return kErrNotImplemented;
}

// The title is fetched whole and then cut to the buffer by CopyOut, so `needed` reports the full
// length even when the copy was shortened.
ResultCode DSGWEngineBase::GetSlideTitle(uint32_t slide, uint16_t* buffer, int32_t length,
                                         int32_t* needed) {
    if (slide > kMaxSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    VString title;
    OSTX_TRY(m_actionManager->GetSlideTitle(static_cast<uint16_t>(slide), &title));
    return CopyOut(title, buffer, length, needed);
}

// Reads into locals first: either output may be null, and neither is written when the query fails.
ResultCode DSGWEngineBase::GetSlideDimensions(uint32_t slide, uint32_t* width, uint32_t* height) {
    if (slide > kMaxSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint32_t w = 0;
    uint32_t h = 0;
    OSTX_TRY(m_actionManager->GetSlideDimension(static_cast<uint16_t>(slide), &w, &h));
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return kResultOk;
}

ResultCode DSGWEngineBase::SlideHasNote(uint32_t slide, bool* hasNote) {
    if (hasNote == nullptr || m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->HasNote(slide, hasNote);
}

// Copies a part of the note beginning at `start` and reports through `needed` the size for the
// whole note. For a note of 5 characters, `needed` is 7; from start 0 with a length of 10, the 5
// characters are followed by 13 at index 5 and zero at index 6. The lookup of the note's length
// happens on every call, including one that only asks for the size.
ResultCode DSGWEngineBase::GetSlideNote(uint32_t slide, uint16_t* buffer, uint32_t length,
                                        uint32_t start, uint32_t* needed) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // The note's length comes from the slide itself: asked without a buffer, the action
    // manager counts no characters.
    uint32_t total = 0;
    bool has = false;
    {
        OSTX_TRY(m_actionManager->HasNote(slide, &has));
        IDataProvider* model = m_actionManager->GetModel();
        uint32_t id = 0;
        ISlide* object = nullptr;
        if (has && model != nullptr) {
            OSTX_TRY(model->GetSlideID(static_cast<uint16_t>(slide), &id, true));
            OSTX_TRY(model->GetSlide(id, &object));
            // The result is held back until the slide has been released; returning straight from
            // GetNote's failure would skip the Release.
            ResultCode rc = object != nullptr ? object->GetNote(nullptr, &total) : kResultOk;
            if (object != nullptr)
                object->Release();
            OSTX_TRY(rc);
        }
    }
    if (!has) {
        // No note: an empty text.
        if (needed != nullptr)
            *needed = 1;
        if (buffer != nullptr && length > 0)
            buffer[0] = 0;
        return kResultOk;
    }
    // The note's characters, its closing carriage return and a terminating zero.
    if (needed != nullptr)
        *needed = total + 2;
    if (buffer == nullptr || length == 0)
        return kResultOk;
    uint32_t copied = 0;
    OSTX_TRY(m_actionManager->GetSlideNoteInParts(slide, start, buffer, length, &copied));
    // The test against `total` comes first because total - start is unsigned and would wrap for a
    // start beyond the end. The minimum then keeps the count inside both the buffer and the note:
    // start 3 of 5 with room for 10 allows at most 2.
    copied = start >= total ? 0 : std::min({copied, length, total - start});
    // The return and the zero follow the note's end only where the buffer has room; a copy cut
    // short by the buffer still ends in a zero inside it.
    if (copied < length && start + copied == total) {
        buffer[copied] = 13;
        if (copied + 1 < length)
            buffer[copied + 1] = 0;
    } else {
        // For 5 characters and a length of 5, the index is min(5, 4) = 4: the last copied
        // character gives way to the zero, so the write stays inside the buffer.
        buffer[std::min(copied, length - 1)] = 0;
    }
    return kResultOk;
}

// The action manager returns a flat list of entries with levels; BuildOutlineTree makes its own
// copies of the texts, so the list can be released right afterwards. The caller gives the tree
// back through FreeSlideOutline.
ResultCode DSGWEngineBase::GetSlideOutline(uint32_t slide, sgw_outline_element** out) {
    if (out == nullptr)
        return kErrMissingObject;
    *out = nullptr;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    SlideOutlineData* lines = nullptr;
    int32_t count = 0;
    ResultCode rc = m_actionManager->GetSlideOutline(static_cast<int32_t>(slide), &lines, &count);
    if (rc == kResultOk)
        rc = BuildOutlineTree(lines, count, out);
    if (lines != nullptr)
        (void)m_actionManager->ReleaseSlideOutline(&lines); // the list is released in every case
    return rc;
}

ResultCode DSGWEngineBase::FreeSlideOutline(sgw_outline_element** outline) {
    FreeOutlineTree(outline);
    return kResultOk;
}

// Sets the colour on the canvas managers that exist and requests no redraw, so a view shows it
// when it is next painted.
ResultCode DSGWEngineBase::SetHighlightColor(const ost_rgb_value* color) {
    if (color == nullptr)
        return kErrMissingObject;
    for (DCanvasManagerCocoaTouch* manager : m_canvasManagers)
        if (manager != nullptr)
            manager->SetSelectionColor(DRGBValue{0, color->red, color->green, color->blue});
    return kResultOk;
}

ResultCode DSGWEngineBase::Find(const uint16_t* text, uint32_t /*flags*/, sgw_find_info** out,
                                int32_t* count) {
    if (text == nullptr || out == nullptr || count == nullptr)
        return kErrMissingObject;
    return kErrNotImplemented;
}

ResultCode DSGWEngineBase::GetFoundRegions(int32_t* count, sgw_find_region** out) {
    if (count == nullptr || out == nullptr)
        return kErrMissingObject;
    return kErrNotImplemented;
}

ResultCode DSGWEngineBase::GetFoundNoteOffsets(uint32_t /*slide*/, int32_t* count,
                                               int32_t** offsets) {
    if (count == nullptr || offsets == nullptr)
        return kErrMissingObject;
    return kErrNotImplemented;
}

ResultCode DSGWEngineBase::StopFind() {
    return kErrNotImplemented;
}

// Shared by the three text getters. Unlike CopyOut it insists on a buffer, so the size cannot be
// asked for with a null one; a short buffer still gets the needed length. If the properties could
// not be read at opening, that stored result is returned here instead of an empty text.
ResultCode DSGWEngineBase::CopyDocumentString(const VString& text, uint16_t* buffer, int32_t length,
                                              int32_t* needed) {
    if (buffer == nullptr)
        return kErrMissingObject;
    if (m_docPropsResult != kResultOk)
        return m_docPropsResult;
    return CopyOut(text, buffer, length, needed);
}

ResultCode DSGWEngineBase::GetDocumentName(uint16_t* buffer, int32_t length, int32_t* needed) {
    return CopyDocumentString(m_docProps.title, buffer, length, needed);
}

ResultCode DSGWEngineBase::GetDocumentAuthor(uint16_t* buffer, int32_t length, int32_t* needed) {
    return CopyDocumentString(m_docProps.author, buffer, length, needed);
}

ResultCode DSGWEngineBase::GetDocumentDescription(uint16_t* buffer, int32_t length,
                                                  int32_t* needed) {
    return CopyDocumentString(m_docProps.description, buffer, length, needed);
}

ResultCode DSGWEngineBase::GetDocumentLastSavedDate(int64_t* time) {
    if (time == nullptr)
        return kErrMissingObject;
    if (m_docPropsResult != kResultOk)
        return m_docPropsResult;
    *time = m_docProps.modified;
    return kResultOk;
}

ResultCode DSGWEngineBase::GetDocumentCreationDate(int64_t* time) {
    if (time == nullptr)
        return kErrMissingObject;
    if (m_docPropsResult != kResultOk)
        return m_docPropsResult;
    *time = m_docProps.created;
    return kResultOk;
}

ResultCode DSGWEngineBase::ReleaseMemory() {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->ReleaseMemory();
}

ResultCode DSGWEngineBase::SetZoom(uint32_t /*zoom*/) {
    return kResultOk;
}

// Creates the file on disk, then opens it through the same action manager call as OpenFile, so a
// new document ends in the same state as an opened one. Recognition is skipped because the kind is
// already known from `format`. The signature is required here, while OpenFile accepts null for it.
ResultCode DSGWEngineBase::CreateFile(const uint16_t* path, sgw_file_format_type format,
                                      sgw_file_signature* signature) {
    if (format != kSgwFormatBinary && format != kSgwFormatCreateOpenXml)
        return kErrBadArgument;
    if (path == nullptr || signature == nullptr)
        return kErrMissingObject;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    OSTX_TRY(PathToFile(path, &m_file));
    const FileFormatType kind = format == kSgwFormatBinary ? kPptFormatBinary : kPptFormatOpenXml;
    OSTX_TRY(m_actionManager->CreateFile(&m_file, kind));
    FileSignature sig{};
    OSTX_TRY(m_actionManager->OpenFile(&m_file, nullptr, kNoViewMode, &sig, kind, nullptr));
    m_signature = sig;
    *signature = sgw_file_signature{sig.uniqueId, sig.checksum};
    ReadDocProperties();
    return kResultOk;
}

ResultCode DSGWEngineBase::FileIsFileChanged(bool* changed) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->IsFileChanged(changed);
}

ResultCode DSGWEngineBase::FileSaveFile(sgw_file_signature* signature) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // m_signature is passed by address and read back afterwards, so the caller receives whatever
    // the save left in it. Hosts keep this value, since resuming a suspended document requires a
    // signature.
    OSTX_TRY(m_actionManager->SaveFile(&m_signature));
    if (signature != nullptr)
        *signature = sgw_file_signature{m_signature.uniqueId, m_signature.checksum};
    return kResultOk;
}

ResultCode DSGWEngineBase::FileSaveFileAs(const uint16_t* path, bool removeOld,
                                          sgw_file_signature* signature) {
    if (path == nullptr)
        return kErrMissingObject;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // m_file itself is pointed at the new path, because the saved copy becomes the current
    // document. FileCopyFileAs differs in exactly this respect.
    OSTX_TRY(PathToFile(path, &m_file));
    OSTX_TRY(m_actionManager->SaveFileAs(&m_file, &m_signature, removeOld));
    if (signature != nullptr)
        *signature = sgw_file_signature{m_signature.uniqueId, m_signature.checksum};
    return kResultOk;
}

ResultCode DSGWEngineBase::FileCopyFileAs(const uint16_t* path) {
    if (path == nullptr)
        return kErrMissingObject;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // A local VFile keeps m_file on the open document, so an export does not change which file
    // later saves go to.
    VFile target;
    OSTX_TRY(PathToFile(path, &target));
    return m_actionManager->CopyFileAs(&target, kPptFormatBinary);
}

ResultCode DSGWEngineBase::FileCreateSingleSlideFile(uint32_t slide, const uint16_t* path) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->CreateSingleSlideFile(static_cast<uint16_t>(slide), path);
}

ResultCode DSGWEngineBase::FileSuspendFile() {
    // A document without views is suspended too: answering 0 for it having kept nothing
    // would lose its edits at the release.
    if (!IsDocumentLoaded())
        return kResultOk;
    // The path is dropped only after the suspension succeeded; if it fails, m_file still names the
    // open document.
    OSTX_TRY(m_actionManager->SuspendFile());
    (void)m_file.UnInit(); // the path is given again to resume
    return kResultOk;
}

// With no document loaded there is nothing to keep, and that counts as success.
ResultCode DSGWEngineBase::FileKeepEdits() {
    if (!IsDocumentLoaded())
        return kResultOk;
    return m_actionManager->KeepEdits();
}

// Common path of the three resume calls, which differ only in `preference`. The caller's signature
// goes in to identify the suspended document and is replaced by the current one. Two error codes
// are returned after the document is already open, so they describe the outcome rather than a
// failed call; DSGWEngine::NoteResumed depends on this.
ResultCode DSGWEngineBase::UnsuspendHelper(const uint16_t* path, const uint16_t* password,
                                           sgw_file_signature* signature,
                                           DataRecoveryPrefType preference) {
    if (signature == nullptr || path == nullptr)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    VString pass;
    OSTX_TRY(Utf16ToVString(password, &pass));
    // A path still held means m_file may be in use from an earlier document, so it is closed
    // before Init gives it the new one.
    if (m_file.GetPath() != nullptr)
        (void)m_file.Close();
    OSTX_TRY(PathToFile(path, &m_file));
    FileSignature sig{signature->uniqueID, signature->checksum};
    bool refused = false;
    bool lost = false;
    bool restored = false;
    OSTX_TRY(m_actionManager->UnsuspendFile(&m_file, pass.IsEmpty() ? nullptr : &pass, &sig,
                                            &refused, false, preference, &lost, &restored));
    m_signature = sig;
    *signature = sgw_file_signature{sig.uniqueId, sig.checksum};
    // Runs before the outcome is judged, so signature and properties are valid even when one of
    // the two codes below is returned.
    ReadDocProperties();
    // Recovering is judged by `restored`, the other two preferences by `lost`. A recover call that
    // finds no edits thus answers kErrPptNothingToRecover, while a report or abandon call with
    // missing working files answers kErrPptNoWorkingFiles.
    if (preference == kPptRecoveryRecover && !restored)
        return kErrPptNothingToRecover;
    if (preference != kPptRecoveryRecover && lost)
        return kErrPptNoWorkingFiles;
    return kResultOk;
}

ResultCode DSGWEngineBase::FileUnsuspendFile(const uint16_t* path, const uint16_t* password,
                                             sgw_file_signature* signature) {
    return UnsuspendHelper(path, password, signature, kPptRecoveryReport);
}

ResultCode DSGWEngineBase::FileRecoverSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                     sgw_file_signature* signature) {
    return UnsuspendHelper(path, password, signature, kPptRecoveryRecover);
}

ResultCode DSGWEngineBase::FileAbandonSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                     sgw_file_signature* signature) {
    return UnsuspendHelper(path, password, signature, kPptRecoveryAbandon);
}

ResultCode DSGWEngineBase::FileCloseSuspendedFile(const uint16_t* path,
                                                  const sgw_file_signature* signature, bool flag) {
    if (signature == nullptr || path == nullptr)
        return kErrMissingObject;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // If m_file is currently open, the call returns without touching it; going on would re-point
    // the file of the open document at `path`.
    bool open = false;
    if (m_file.GetPath() != nullptr && m_file.IsOpen(&open) == kResultOk && open)
        return kResultOk;
    OSTX_TRY(PathToFile(path, &m_file));
    const FileSignature sig{signature->uniqueID, signature->checksum};
    return m_actionManager->CloseSuspendedFile(sig, &m_file, flag);
}

// The output is set to false before the checks, so a caller that ignores the result code reads
// "not possible". The range test relies on the enumerators lying in sequence from kSgwEditCut to
// kSgwEditDemote.
ResultCode DSGWEngineBase::IsEditTypePossible(sgw_conditional_edit_type type, bool* possible) {
    if (possible != nullptr)
        *possible = false;
    if (type < kSgwEditCut || type > kSgwEditDemote)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->IsEditTypePossible(static_cast<uint32_t>(type), possible);
}

ResultCode DSGWEngineBase::FileUndo() {
    return m_actionManager ? m_actionManager->Undo() : kErrMissingObject;
}

ResultCode DSGWEngineBase::FileRedo() {
    return m_actionManager ? m_actionManager->Redo() : kErrMissingObject;
}

// Writes the selection to one file per entry and stops at the first failure; files written before
// it stay. A count of 0 succeeds without doing anything, and `entries` may then be null.
ResultCode DSGWEngineBase::FileCopy(int32_t count, const sgw_clipboard* entries) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    if (count > 0 && entries == nullptr)
        return kErrMissingObject;
    for (int32_t i = 0; i < count; ++i) {
        VFile clip;
        OSTX_TRY(OpenOrCreateFile(&clip, entries[i].filepath, true));
        ResultCode rc = m_actionManager->Copy(&clip);
        // Closed before either result is examined, so a failed copy does not leave the file open.
        // The copy's error is returned ahead of the closing error.
        ResultCode closed = clip.Close();
        OSTX_TRY(rc);
        OSTX_TRY(closed);
    }
    return kResultOk;
}

ResultCode DSGWEngineBase::FileCut(int32_t count, const sgw_clipboard* entries) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    if (count > 0 && entries == nullptr)
        return kErrMissingObject;
    // Every file gets the selection; it is removed once, by the last.
    for (int32_t i = 0; i < count; ++i) {
        VFile clip;
        OSTX_TRY(OpenOrCreateFile(&clip, entries[i].filepath, true));
        // For three entries the calls are Copy, Copy, Cut. Cutting earlier would leave the later
        // files without a selection to receive, and a failure in one of the first files returns
        // while the selection is still in the document.
        ResultCode rc = i + 1 == count ? m_actionManager->Cut(&clip) : m_actionManager->Copy(&clip);
        ResultCode closed = clip.Close();
        OSTX_TRY(rc);
        OSTX_TRY(closed);
    }
    return kResultOk;
}

ResultCode DSGWEngineBase::FilePaste(const sgw_clipboard* entry) {
    if (entry == nullptr || m_actionManager == nullptr)
        return kErrMissingObject;
    VFile clip;
    // Opened with create set to false, so a missing clipboard file gives kErrFileCannotOpen
    // instead of pasting from a newly made empty one.
    OSTX_TRY(OpenOrCreateFile(&clip, entry->filepath, false));
    ResultCode rc = m_actionManager->Paste(&clip);
    ResultCode closed = clip.Close();
    OSTX_TRY(rc);
    return closed;
}

ResultCode DSGWEngineBase::FilePromote() {
    return m_actionManager ? m_actionManager->PromoteItem() : kErrMissingObject;
}

ResultCode DSGWEngineBase::FileDemote() {
    return m_actionManager ? m_actionManager->DemoteItem() : kErrMissingObject;
}

ResultCode DSGWEngineBase::FileInsertSlide(uint32_t index) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint16_t count = 0;
    OSTX_TRY(m_actionManager->GetDisplayableSlideCount(&count));
    // An index equal to the count is allowed and means behind the last slide: with 3 slides, 0 to
    // 3 are accepted and 4 is refused. Deleting and duplicating need an existing slide and
    // therefore refuse 3 as well.
    if (index > count || index > kMaxSlide)
        return kErrBadArgument;
    return m_actionManager->InsertSlideAtIndex(static_cast<int32_t>(index));
}

ResultCode DSGWEngineBase::FileDeleteSlide(uint32_t slide) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint16_t count = 0;
    OSTX_TRY(m_actionManager->GetDisplayableSlideCount(&count));
    if (slide >= count || slide > kMaxSlide)
        return kErrBadArgument;
    // DeleteSlide takes no slide number, so the cursor must be moved to the target first.
    // GetCursor is asked only for the mode, in order to navigate within the notes when the cursor
    // is there; in other modes the first argument is 1. If the move fails, the call ends before
    // anything is deleted.
    sgw_view_mode mode = kSgwViewOutline;
    OSTX_TRY(m_actionManager->GetCursor(nullptr, &mode));
    OSTX_TRY(
        m_actionManager->GoToSlide(mode == kSgwViewNotes ? 2u : 1u, static_cast<uint16_t>(slide)));
    return m_actionManager->DeleteSlide();
}

ResultCode DSGWEngineBase::FileDuplicateSlide(uint32_t slide) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint16_t count = 0;
    OSTX_TRY(m_actionManager->GetDisplayableSlideCount(&count));
    if (slide >= count || slide > kMaxSlide)
        return kErrBadArgument;
    // Same navigation as in FileDeleteSlide, and for the same reason: DuplicateSlide has no
    // argument naming the slide.
    sgw_view_mode mode = kSgwViewOutline;
    OSTX_TRY(m_actionManager->GetCursor(nullptr, &mode));
    OSTX_TRY(
        m_actionManager->GoToSlide(mode == kSgwViewNotes ? 2u : 1u, static_cast<uint16_t>(slide)));
    return m_actionManager->DuplicateSlide();
}

// Checks that `order` is a permutation of 0 to count - 1; the array must hold as many entries as
// there are displayable slides. With 3 slides, {2, 0, 1} passes, {0, 0, 2} fails at the repeated 0
// and {0, 1, 3} at the 3. A bad order is reported through `valid` with kResultOk; an error code
// means the check itself could not be made. Callers must have checked m_actionManager.
ResultCode DSGWEngineBase::VerifySlideOrder(const uint32_t* order, bool* valid) {
    *valid = false;
    if (order == nullptr)
        return kErrMissingObject;
    uint16_t count = 0;
    OSTX_TRY(m_actionManager->GetDisplayableSlideCount(&count));
    std::vector<bool> seen(count, false);
    for (uint32_t i = 0; i < count; ++i) {
        // The range test has to stand first, as it protects the lookup in `seen`.
        if (order[i] >= count || seen[order[i]])
            return kResultOk;
        seen[order[i]] = true;
    }
    *valid = true;
    return kResultOk;
}

ResultCode DSGWEngineBase::FileSetSlideOrder(const uint32_t* order) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    bool valid = false;
    OSTX_TRY(VerifySlideOrder(order, &valid));
    // Refused rather than reported as done: the caller's order was not applied.
    if (!valid)
        return kErrBadArgument;
    return m_actionManager->SetSlideOrder(order);
}

ResultCode DSGWEngineBase::FileEnterText(const uint16_t* text) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    VString value;
    OSTX_TRY(Utf16ToVString(text, &value));
    return m_actionManager->EnterText(&value, nullptr);
}

// Replaces the canvas of one view. The old view is deactivated before its canvas objects are
// released, then the record is filled, the manager initialised from it, and the view activated on
// the new canvas. A null canvas only detaches, though the record still takes the new size and
// pixel format.
ResultCode DSGWEngineBase::FileSetViewCanvas(uint32_t mode, uint32_t pixelFormat,
                                             DCanvasQuartz* canvas, int32_t width, int32_t height) {
    if (mode >= kSgwViewModeCount || m_actionManager == nullptr ||
        m_canvasManagers[mode] == nullptr)
        return kErrBadArgument;
    SgwOffscreenBufferInfo& record = m_canvases[mode];
    // Called whether or not a canvas was attached, which is why kErrPptActionNoDocument has to be
    // tolerated further down.
    ResultCode rc = m_actionManager->DeactivateView(mode);
    if (record.canvas != nullptr) {
        record.canvas = nullptr;
        record.rect = DRect{};
        m_canvasManagers[mode]->ReleaseCanvasObjects();
    }
    // Must be filled in before CallCanvasManagerInit, which takes the rectangle and canvas from
    // this record and not from arguments.
    record.rect = DRect{0, 0, width, height};
    record.pixelFormat = pixelFormat;
    if (canvas != nullptr) {
        record.canvas = canvas;
        OSTX_TRY(CallCanvasManagerInit(mode));
        OSTX_TRY(m_canvasManagers[mode]->SetDpi(72));
    }
    // No view before is not a failure of attaching one.
    if (rc == kErrPptActionNoDocument)
        rc = kResultOk;
    // A deactivation error other than the tolerated one prevents activation and is returned,
    // although the record and the manager already refer to the new canvas.
    if (rc == kResultOk && canvas != nullptr)
        rc = m_actionManager->ActivateView(mode, m_canvasManagers[mode], record.rect);
    return rc;
}

// Close relative of FileSetViewCanvas with two differences: deactivation happens only if a canvas
// was attached, so its errors are all reported, and a null canvas returns early, leaving a
// detached view with a cleared rectangle.
ResultCode DSGWEngineBase::FileSetViewBuffer(uint32_t mode, uint32_t pixelFormat,
                                             DCanvasQuartz* canvas, int32_t width, int32_t height) {
    if (mode >= kSgwViewModeCount || m_actionManager == nullptr ||
        m_canvasManagers[mode] == nullptr)
        return kErrBadArgument;
    SgwOffscreenBufferInfo& record = m_canvases[mode];
    ResultCode rc = kResultOk;
    if (record.canvas != nullptr) {
        rc = m_actionManager->DeactivateView(mode);
        record.canvas = nullptr;
        record.rect = DRect{};
        m_canvasManagers[mode]->ReleaseCanvasObjects();
    }
    if (canvas == nullptr)
        return rc;
    record.rect = DRect{0, 0, width, height};
    record.pixelFormat = pixelFormat;
    record.canvas = canvas;
    // Reads the record just filled, so the three assignments above have to come first.
    OSTX_TRY(CallCanvasManagerInit(mode));
    OSTX_TRY(m_canvasManagers[mode]->SetDpi(72));
    if (rc == kResultOk)
        rc = m_actionManager->ActivateView(mode, m_canvasManagers[mode], record.rect);
    return rc;
}

// Draws one slide into the view's attached canvas. Having no canvas or no open document is not an
// error: nothing is drawn and the answer is kResultOk. `mode` indexes the manager array directly,
// so callers must pass a value below kSgwViewModeCount.
ResultCode DSGWEngineBase::RenderView(uint32_t slide, uint32_t mode,
                                      SgwOffscreenBufferInfo* record) {
    if (record == nullptr || record->canvas == nullptr || !IsDocumentOpen())
        return kResultOk;
    if (slide > kMaxSlide)
        return kErrBadArgument;
    DCanvasManagerCocoaTouch* manager = m_canvasManagers[mode];
    if (manager == nullptr)
        return kErrBadArgument;
    // Painting is switched on for the whole sequence and off at the single exit. The steps are
    // chained through rc instead of returning early, because an early return would leave the flag
    // set.
    manager->SetPainting(true);
    ResultCode rc = m_actionManager->GoToSlideWithoutDrawing(mode, static_cast<uint16_t>(slide));
    // The slide view is wiped only after the move succeeded, so a slide that cannot be reached
    // leaves the previous picture in place.
    if (rc == kResultOk && mode == kSgwViewSlide)
        rc = manager->EraseRect(kPptWindowOnscreen, record->rect);
    if (rc == kResultOk)
        rc = m_actionManager->SetScreenLocation(mode, record->rect);
    if (rc == kResultOk)
        rc = m_actionManager->RefreshArea(mode, record->rect);
    manager->SetPainting(false);
    return rc;
}

ResultCode DSGWEngineBase::FileRenderSlide(uint32_t slide) {
    return RenderView(slide, kSgwViewSlide, &m_canvases[kSgwViewSlide]);
}

// Repaints part of the outline or notes view; slides are drawn through FileRenderSlide instead.
// Painting is switched off again before the result is returned, whatever RefreshArea answers.
ResultCode DSGWEngineBase::UpdateView(uint32_t mode, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
    if ((mode != kSgwViewOutline && mode != kSgwViewNotes) || m_canvasManagers[mode] == nullptr)
        return kErrBadArgument;
    m_canvasManagers[mode]->SetPainting(true);
    ResultCode rc = m_actionManager->RefreshArea(mode, DRect{x, y, width, height});
    m_canvasManagers[mode]->SetPainting(false);
    return rc;
}

ResultCode DSGWEngineBase::FileSetDpi(uint32_t mode, int32_t dpi) {
    // The manager test also covers m_actionManager, which is used below without a check of its
    // own: InitializeCoreCode creates the action manager before the canvas managers, and UnInit
    // deletes both.
    if (mode >= kSgwViewModeCount || m_canvasManagers[mode] == nullptr)
        return kErrBadArgument;
    OSTX_TRY(m_canvasManagers[mode]->SetDpi(static_cast<uint32_t>(dpi)));
    return m_actionManager->RedrawView(mode);
}

ResultCode DSGWEngineBase::FileGetCursorLocation(sgw_view_mode* mode, ost_rect* caret) {
    if (mode == nullptr || caret == nullptr)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    IActiveCursor* cursor = nullptr;
    sgw_view_mode which = kSgwViewOutline;
    // Without a cursor the call still succeeds: the mode is written but `caret` keeps what the
    // caller had in it.
    OSTX_TRY(m_actionManager->GetCursor(&cursor, &which));
    *mode = which;
    if (cursor == nullptr)
        return kResultOk;
    DRect at{};
    cursor->GetLocation(&at);
    *caret = ost_rect{at.x, at.y, at.width, at.height};
    return kResultOk;
}

ResultCode DSGWEngineBase::FileGetSelection(sgw_view_mode* mode, int32_t* slide, uint32_t* start,
                                            uint32_t* end) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->GetSelection(mode, slide, start, end);
}

ResultCode DSGWEngineBase::FileSetSelection(uint32_t mode, uint32_t start, uint32_t end) {
    // Selections exist here for the outline and the notes only, so another mode is refused before
    // the action manager is consulted.
    if (mode != kSgwViewOutline && mode != kSgwViewNotes)
        return kErrPptActionNoDocument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->SetSelection(mode, start, end);
}

ResultCode DSGWEngineBase::FileGetSelectableRange(uint32_t mode, uint32_t offset, uint32_t* start,
                                                  uint32_t* end) {
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->GetSelectableRange(mode, offset, start, end);
}

ResultCode DSGWEngineBase::FileGetPlainText(uint32_t mode, uint32_t offset, uint16_t* buffer,
                                            uint32_t length, uint32_t* copied) {
    if (mode != kSgwViewOutline && mode != kSgwViewNotes)
        return kErrPptActionNoDocument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->GetPlainText(mode, offset, buffer, length, copied);
}

ResultCode DSGWEngineBase::FileGetSelectionRegion(ost_rect* rects, uint32_t* count) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    DRect* found = nullptr;
    uint32_t n = 0;
    OSTX_TRY(m_actionManager->GetSelectionRegion(&found, &n));
    // Hands over the array along with the duty to free it; *count is the capacity on entry and the
    // number found on return.
    return CopyRectsOut(found, n, rects, count);
}

ResultCode DSGWEngineBase::FileGetCharacterRangeRegion(uint32_t mode, uint32_t start, uint32_t end,
                                                       ost_rect* rects, uint32_t* count) {
    if (mode == kSgwViewSlide)
        return kErrPptActionNoDocument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // Puts a range given backwards in order, for instance 12 to 5 into 5 to 12, so callers may
    // pass the anchor and the moving end of a selection as they are.
    if (start > end)
        std::swap(start, end);
    DRect* found = nullptr;
    uint32_t n = 0;
    OSTX_TRY(m_actionManager->GetCharOffsetRegion(mode, start, end, &found, &n));
    return CopyRectsOut(found, n, rects, count);
}

ResultCode DSGWEngineBase::FileMouseDown(uint32_t mode, uint32_t flags, int32_t x, int32_t y,
                                         bool* handled) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    // Input that arrives without an open document is ignored with kResultOk, and `handled` is not
    // written, so callers should give it a value beforehand.
    if (!IsDocumentOpen())
        return kResultOk;
    // Turns the flag into a number of taps: 1 stays 1, 2 stays 2, and 4 becomes 3. Combined or
    // other values, such as 3, give 0.
    const uint32_t taps = flags == 1 ? 1 : flags == 2 ? 2 : flags == 4 ? 3 : 0;
    return m_actionManager->MouseDown(mode, 0, taps, 4, DPoint{x, y}, handled);
}

ResultCode DSGWEngineBase::FileMouseUp(uint32_t mode, int32_t x, int32_t y, bool* handled) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (!IsDocumentOpen())
        return kResultOk;
    return m_actionManager->MouseUp(mode, 0, 1, 4, DPoint{x, y}, handled);
}

ResultCode DSGWEngineBase::FileMouseMove(uint32_t mode, int32_t x, int32_t y, bool* handled) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (!IsDocumentOpen())
        return kResultOk;
    return m_actionManager->MouseMove(mode, 0, 1, 4, DPoint{x, y}, handled);
}

ResultCode DSGWEngineBase::FileMoveInsertionPoint(uint32_t direction, uint32_t flags) {
    if (direction > 5)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // Exchanges the two lowest bits, since the action manager expects them the other way round: 1
    // becomes 2, 2 becomes 1, 3 stays 3. Higher bits are dropped, so 4 becomes 0.
    const uint32_t swapped = ((flags & 1u) << 1) | ((flags & 2u) >> 1);
    return m_actionManager->MoveInsertionPoint(direction, swapped);
}

ResultCode DSGWEngineBase::FileGetCharacterCount(uint32_t mode, uint32_t* count) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint32_t n = 0;
    OSTX_TRY(m_actionManager->GetViewCharacterCount(mode, &n));
    if (count != nullptr)
        *count = n;
    return kResultOk;
}

// The first offset of the view's character range; FileGetBottomRightCharacter takes the last
// offset from the same query.
ResultCode DSGWEngineBase::FileGetTopLeftCharacter(uint32_t mode, uint32_t* offset) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint32_t first = 0;
    uint32_t last = 0;
    OSTX_TRY(m_actionManager->GetViewCharacterRange(mode, &first, &last));
    if (offset != nullptr)
        *offset = first;
    return kResultOk;
}

ResultCode DSGWEngineBase::FileGetBottomRightCharacter(uint32_t mode, uint32_t* offset) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint32_t first = 0;
    uint32_t last = 0;
    OSTX_TRY(m_actionManager->GetViewCharacterRange(mode, &first, &last));
    if (offset != nullptr)
        *offset = last;
    return kResultOk;
}

ResultCode DSGWEngineBase::FileScrollToCharacterRange(uint32_t mode, uint32_t start, uint32_t end,
                                                      ost_rect* rects, uint32_t* count) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    DRect* found = nullptr;
    uint32_t n = 0;
    // The scrolling happens in this call, so it has taken effect even if `rects` proves too small
    // and CopyRectsOut answers kErrBadArgument.
    OSTX_TRY(m_actionManager->ScrollToCharacterRange(start, end, mode, &found, &n));
    return CopyRectsOut(found, n, rects, count);
}

ResultCode DSGWEngineBase::FileScrollToSelection(uint32_t mode, ost_rect* rects, uint32_t* count) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    DRect* found = nullptr;
    uint32_t n = 0;
    OSTX_TRY(m_actionManager->ScrollToSelection(mode, &found, &n));
    return CopyRectsOut(found, n, rects, count);
}

ResultCode DSGWEngineBase::FileScrollUp(uint32_t mode, int32_t pixels, int32_t* scrolled) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // The second argument is the direction: 0 here and 1 in FileScrollDown, which is otherwise the
    // same. `pixels` is passed on unchanged.
    return m_actionManager->PixelScroll(mode, 0, pixels, kPptUnknown, scrolled);
}

ResultCode DSGWEngineBase::FileScrollDown(uint32_t mode, int32_t pixels, int32_t* scrolled) {
    if (mode == kSgwViewSlide)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->PixelScroll(mode, 1, pixels, kPptUnknown, scrolled);
}

ResultCode DSGWEngineBase::FileGetSlideCharacterRange(uint32_t mode, int32_t slide, uint32_t* start,
                                                      uint32_t* end) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    uint32_t first = 0;
    uint32_t last = 0;
    OSTX_TRY(m_actionManager->GetSlideCharacterRange(mode, slide, &first, &last));
    if (start != nullptr)
        *start = first;
    if (end != nullptr)
        *end = last;
    return kResultOk;
}

// Maps a key code to the matching edit. `shifted` matters for the tab only, and an unlisted code
// is ignored with kResultOk rather than refused.
ResultCode DSGWEngineBase::FileEnterControlCharacter(uint32_t code, bool shifted) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    switch (code) {
    case kSgwCharBackspace:
        return m_actionManager->EnterBackspace();
    case kSgwCharForwardDelete:
        return m_actionManager->EnterForwardDelete();
    case kSgwCharReturn:
        return m_actionManager->EnterReturn();
    case kSgwCharSoftReturn:
        return m_actionManager->EnterSoftReturn();
    case kSgwCharTab:
        return m_actionManager->EnterTab(shifted);
    default:
        return kResultOk;
    }
}

ResultCode DSGWEngineBase::FileInitializeSlideFindReplace(uint32_t startSlide, uint32_t flags) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // Starts the search in the slide view; the outline variant differs only in the mode it passes.
    return m_actionManager->InitializeFindReplace(kSgwViewSlide, static_cast<int32_t>(startSlide),
                                                  flags);
}

ResultCode DSGWEngineBase::FileInitializeOutlineFindReplace(uint32_t startSlide, uint32_t flags) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->InitializeFindReplace(kSgwViewOutline, static_cast<int32_t>(startSlide),
                                                  flags);
}

ResultCode DSGWEngineBase::FileSetFindReplaceParameters(const uint16_t* find,
                                                        const uint16_t* replace, uint32_t flags) {
    // An empty search text is refused, but the replacement may be null: it becomes an empty text.
    if (find == nullptr || find[0] == 0)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    VString findText;
    VString replaceText;
    OSTX_TRY(Utf16ToVString(find, &findText));
    OSTX_TRY(Utf16ToVString(replace, &replaceText));
    return m_actionManager->SetFindReplaceParameters(&findText, &replaceText, flags);
}

ResultCode DSGWEngineBase::FileFindNext(sgw_find_status* status, sgw_find_result* result) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->FindNext(status, result);
}

ResultCode DSGWEngineBase::FileReplace(sgw_find_status* status, sgw_find_result* result) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->Replace(status, result);
}

// Returns the rectangles of the current match in an array of its own, made with malloc, which the
// caller has to free. No rectangles gives a null array, a count of 0 and kResultOk. On failure
// `region` is not written.
ResultCode DSGWEngineBase::FileGetFoundRegion(sgw_find_region* region) {
    if (region == nullptr)
        return kErrBadArgument;
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    DRect* found = nullptr;
    uint32_t n = 0;
    OSTX_TRY(m_actionManager->GetFoundRegion(&found, &n));
    auto* copy = n > 0 ? static_cast<ost_rect*>(std::malloc(n * sizeof(ost_rect))) : nullptr;
    if (n > 0 && copy == nullptr) {
        // The action manager's array belongs to this method once the query succeeds, so it is
        // freed here as well as after the copy.
        std::free(found);
        return kErrNoMemory;
    }
    for (uint32_t i = 0; i < n; ++i)
        copy[i] = ost_rect{found[i].x, found[i].y, found[i].width, found[i].height};
    std::free(found);
    region->rects = copy;
    region->count = static_cast<int32_t>(n);
    return kResultOk;
}

ResultCode DSGWEngineBase::FileEndFindReplace() {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    return m_actionManager->EndFindReplace();
}

ResultCode DSGWEngineBase::FileDoReplaceAll(sgw_find_status* status, uint32_t* count) {
    if (m_actionManager == nullptr)
        return kErrMissingObject;
    // Counts into a local, so the caller may pass null for `count`, and a failed replacement
    // leaves the caller's number unchanged.
    uint32_t n = 0;
    OSTX_TRY(m_actionManager->ReplaceAll(status, &n));
    if (count != nullptr)
        *count = n;
    return kResultOk;
}

// Tears down users before the objects they were given: the action manager goes before the platform
// extender it was initialised with, and the extender and canvas managers go before the resource
// manager. Pointers are reset, so the second call from the base destructor finds nothing left to
// release. The font and timer managers belong to DSGWEngine, whose destructor releases them.
void DSGWEngineBase::UnInit() {
    std::free(m_basePath);
    m_basePath = nullptr;
    delete m_actionManager;
    m_actionManager = nullptr;
    if (m_platformExtender != nullptr)
        m_platformExtender->Release();
    m_platformExtender = nullptr;
    for (DCanvasManagerCocoaTouch*& manager : m_canvasManagers) {
        delete manager;
        manager = nullptr;
    }
    delete m_resourceManager;
    m_resourceManager = nullptr;
    m_scrollbarManager = nullptr; // never made here
    delete m_appState;
    m_appState = nullptr;
    delete m_listenerManager;
    m_listenerManager = nullptr;
}

// ---------------------------------------------------------------------------------------------

DSGWEngine::DSGWEngine() = default;

DSGWEngine::~DSGWEngine() {
    // Has to come first: the canvas managers were given the font manager and the extender the
    // timer manager, so both must outlive what UnInit deletes.
    UnInit();
    if (m_fontManager != nullptr)
        (void)m_fontManager->ReleaseFontManager();
    m_fontManager = nullptr;
    delete m_timerManager;
    m_timerManager = nullptr;
}

// Takes one folder per instance and refuses a second while the first is held. A null or empty path
// creates a unique folder with the "sgw" prefix. m_folder is assigned only after the folder
// exists, so a failed claim can simply be repeated.
ResultCode DSGWEngine::ClaimScratchFolder(const uint16_t* path) {
    if (!m_folder.empty())
        return kErrRefusedInState;
    std::string folder;
    if (path == nullptr || path[0] == 0) {
        OSTX_TRY(ScratchCreateUniqueFolder(kScratchPrefix, &folder));
    } else {
        VString name;
        OSTX_TRY(Utf16ToVString(path, &name));
        OSTX_TRY(name.Convert(VString::kEncodeUTF8));
        OSTX_TRY(ScratchCreateFolderAt(name.GetNarrowStringPointer(), &folder));
    }
    m_folder = std::move(folder);
    // A marked folder holds a document suspended by an earlier instance: it stays marked until
    // that document is resumed.
    m_suspended = ScratchIsKept(m_folder.c_str());
    return kResultOk;
}

ResultCode DSGWEngine::UpdateScratchMark() {
    if (m_folder.empty())
        return kResultOk;
    // The folder is kept for a suspended document, encrypted or not, and for a loaded one unless
    // it was opened with a password. Thus a plain open document is marked from the moment it
    // loads, and closing it removes the mark unless a suspension is still pending.
    const bool keep = m_suspended || (m_loaded && !m_openEncrypted);
    // Writes the mark only when it changes, since this runs after each call that opens, closes,
    // suspends or resumes.
    if (keep == ScratchIsKept(m_folder.c_str()))
        return kResultOk;
    return ScratchMarkKept(m_folder.c_str(), keep);
}

void DSGWEngine::ReleaseScratchFolder() {
    if (m_folder.empty())
        return;
    // Only a suspension outlives the instance; an open document was closed by UnInit.
    if (m_suspended) {
        (void)ScratchReleaseFolder(m_folder.c_str());
    } else {
        (void)ScratchMarkKept(m_folder.c_str(), false);
        (void)ScratchRemoveFolder(m_folder.c_str());
    }
    // An empty name makes a repeated call do nothing and lets ClaimScratchFolder accept a new
    // folder.
    m_folder.clear();
}

// Creates the objects in order of dependence, ending with the action manager's Init, which needs
// the finished extender. Meant to run once per instance: apart from m_basePath, members are
// assigned without releasing what they held. After a failure the objects made so far stay in their
// members, where UnInit and the destructor release them.
ResultCode DSGWEngine::InitializeCoreCode(const uint16_t* basePath) {
    std::free(m_basePath);
    m_basePath = nullptr;
    if (basePath != nullptr) {
        VString base;
        OSTX_TRY(Utf16ToVString(basePath, &base));
        OSTX_TRY(base.Convert(VString::kEncodeUTF8));
        const char* text = base.GetNarrowStringPointer();
        // strdup allocates with malloc, which is why m_basePath is released with free and not with
        // delete.
        m_basePath = strdup(text != nullptr ? text : "");
        if (m_basePath == nullptr)
            return kErrNoMemory;
    }
    m_timerManager = new (std::nothrow) DTimerManagerCocoaTouch("sgw");
    if (m_timerManager == nullptr)
        return kErrNoMemory;
    m_resourceManager = new (std::nothrow) DResourceManagerCocoaTouch();
    if (m_resourceManager == nullptr)
        return kErrNoMemory;
    m_actionManager = new (std::nothrow) DActionManager();
    if (m_actionManager == nullptr)
        return kErrNoMemory;
    m_appState = new (std::nothrow) DAppState();
    if (m_appState == nullptr)
        return kErrNoMemory;
    m_appState->SetAppEditMode(kAppEditModeEdit);
    m_listenerManager = new (std::nothrow) DListenerManager();
    if (m_listenerManager == nullptr)
        return kErrNoMemory;
    // Passes the scratch folder's name at construction; it is still empty if ClaimScratchFolder
    // has not run before this.
    m_platformExtender = new (std::nothrow) DPlatformExtenderCocoaTouch(m_folder);
    if (m_platformExtender == nullptr)
        return kErrNoMemory;
    OSTX_TRY(m_platformExtender->Init(nullptr, m_resourceManager, m_listenerManager, m_timerManager,
                                      m_appState));
    m_fontManager = new (std::nothrow) DFontManagerQuartz();
    if (m_fontManager == nullptr)
        return kErrNoMemory;
    OSTX_TRY(m_fontManager->Init());
    // The canvas managers are only constructed at this point. They are initialised in
    // CallCanvasManagerInit, once a canvas and its size are known.
    for (DCanvasManagerCocoaTouch*& manager : m_canvasManagers) {
        manager = new (std::nothrow) DCanvasManagerCocoaTouch();
        if (manager == nullptr)
            return kErrNoMemory;
    }
    return m_actionManager->Init(m_platformExtender);
}

ResultCode DSGWEngine::CallSetBaseWorkingDirectory(const uint16_t* /*path*/) {
    return kResultOk;
}

// Initialises the view's manager from its record in m_canvases, which must already hold the new
// canvas and rectangle. Objects from an earlier canvas are released first, so the call can be
// repeated for each new canvas.
ResultCode DSGWEngine::CallCanvasManagerInit(uint32_t mode) {
    if (mode >= kSgwViewModeCount || m_canvasManagers[mode] == nullptr)
        return kErrBadArgument;
    DCanvasManagerCocoaTouch* manager = m_canvasManagers[mode];
    manager->ReleaseCanvasObjects();
    const DRect& rect = m_canvases[mode].rect;
    return manager->Init(m_resourceManager, m_canvases[mode].canvas, m_fontManager, rect, rect);
}

// Leaves the file open for reading and writing, and the caller must close it. If the file is
// missing, `create` decides between making it and answering kErrFileCannotOpen. A new file is
// closed after creation so that both cases reach the same Open at the end.
ResultCode DSGWEngine::OpenOrCreateFile(VFile* file, const uint16_t* path, bool create) {
    if (file == nullptr || path == nullptr)
        return kErrMissingObject;
    OSTX_TRY(PathToFile(path, file));
    bool exists = false;
    OSTX_TRY(file->Exists(&exists));
    if (!exists) {
        if (!create)
            return kErrFileCannotOpen;
        OSTX_TRY(file->Create());
        (void)file->Close();
    }
    return file->Open(VFile::kReadWrite);
}

ResultCode DSGWEngine::OpenFile(const uint16_t* path, void* unused, const uint16_t* password,
                                sgw_file_signature* signature, sgw_file_format_type* format) {
    // Judged by whether a password was supplied, not by the file itself. It must be set before
    // UpdateScratchMark, which uses it to decide whether the folder may be kept.
    m_openEncrypted = password != nullptr && password[0] != 0;
    ResultCode rc = DSGWEngineBase::OpenFile(path, unused, password, signature, format);
    m_loaded = rc == kResultOk;
    // Runs after a failed opening too, so the mark follows m_loaded in both cases. The opening's
    // own error is returned ahead of one from marking; the other overrides follow the same
    // pattern.
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

// Clears both flags whatever the base call answers, but leaves m_suspended alone: a folder that
// still holds an earlier suspension stays marked.
ResultCode DSGWEngine::CloseFile() {
    ResultCode rc = DSGWEngineBase::CloseFile();
    m_openEncrypted = false;
    m_loaded = false;
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

ResultCode DSGWEngine::CreateFile(const uint16_t* path, sgw_file_format_type format,
                                  sgw_file_signature* signature) {
    // Creation takes no password, so a leftover value from an earlier encrypted document must not
    // affect the mark.
    m_openEncrypted = false;
    ResultCode rc = DSGWEngineBase::CreateFile(path, format, signature);
    m_loaded = rc == kResultOk;
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

ResultCode DSGWEngine::FileKeepEdits() {
    // Decrypted content is recovered from a suspension only, never after a crash.
    if (m_openEncrypted)
        return kResultOk;
    return DSGWEngineBase::FileKeepEdits();
}

ResultCode DSGWEngine::FileSuspendFile() {
    // Read before the base call, whose kResultOk also covers the case of no document. Without
    // this, suspending an empty engine would set m_suspended and keep a folder with nothing to
    // resume.
    const bool wasOpen = IsDocumentLoaded();
    ResultCode rc = DSGWEngineBase::FileSuspendFile();
    if (rc == kResultOk && wasOpen) {
        m_suspended = true;
        m_loaded = false;
    }
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

// Updates the flags after any of the three resume calls, before UpdateScratchMark reads them. On a
// real failure m_suspended keeps its value, so the folder stays marked and the resume can be tried
// again, for example with another password.
void DSGWEngine::NoteResumed(ResultCode rc, const uint16_t* password) {
    // The two outcome codes leave the document open.
    m_loaded = rc == kResultOk || rc == kErrPptNothingToRecover || rc == kErrPptNoWorkingFiles;
    if (m_loaded)
        m_suspended = false;
    m_openEncrypted = password != nullptr && password[0] != 0;
}

ResultCode DSGWEngine::FileUnsuspendFile(const uint16_t* path, const uint16_t* password,
                                         sgw_file_signature* signature) {
    // The base method reports lost working files as an error code although the document is open;
    // NoteResumed counts that as loaded, and the code still reaches the caller.
    ResultCode rc = DSGWEngineBase::FileUnsuspendFile(path, password, signature);
    NoteResumed(rc, password);
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

ResultCode DSGWEngine::FileRecoverSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                 sgw_file_signature* signature) {
    // kErrPptNothingToRecover is passed on to the caller here, yet the suspension counts as ended
    // because the document is open again.
    ResultCode rc = DSGWEngineBase::FileRecoverSuspendedEdits(path, password, signature);
    NoteResumed(rc, password);
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

ResultCode DSGWEngine::FileAbandonSuspendedEdits(const uint16_t* path, const uint16_t* password,
                                                 sgw_file_signature* signature) {
    // Abandoning also reopens the document, so the flags are updated just as after a recovery;
    // with a password the folder then loses its mark, without one it stays marked for the loaded
    // document.
    ResultCode rc = DSGWEngineBase::FileAbandonSuspendedEdits(path, password, signature);
    NoteResumed(rc, password);
    ResultCode marked = UpdateScratchMark();
    return rc != kResultOk ? rc : marked;
}

} // namespace Brommel_Ostrane_Stagewell
