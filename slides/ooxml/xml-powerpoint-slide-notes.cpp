// The slide object's notes, its following of the model's change commands, and the small queries
// answered from the file model (size, whether the views are on this slide).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "slides/binary/powerpoint-slide.h"
#include "slides/binary/selection.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-notes.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_slide_notes {

constexpr char kNotesSlideRelType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";

/// A malloc'd text freed at the end of a scope.
struct NotesMallocText {
    char* text = nullptr;
    ~NotesMallocText() { std::free(text); }
};

/// The notes text through the slide interface: new[] units without the final paragraph mark.
ResultCode VisibleNote(DXmlPowerPointNotes* notes, uint16_t** text, uint32_t* length) {
    uint16_t* raw = nullptr;
    uint32_t units = 0;
    OSTX_TRY(notes->GetBody(&raw, &units));
    std::unique_ptr<uint16_t[]> body(raw);
    if (units > 0 && body[units - 1] == kXmlParagraphMark)
        --units;
    if (units == 0)
        return kResultOk;
    if (text) {
        body[units] = 0;
        *text = body.release();
    }
    *length = units;
    return kResultOk;
}

} // namespace xml_powerpoint_slide_notes

ResultCode DXmlPowerPointSlide::InitializeNotes() {
    using namespace xml_powerpoint_slide_notes;
    if (m_kind != kSlide || !m_relationships || !m_file)
        return kResultOk;
    NotesMallocText target;
    const ResultCode found =
        m_relationships->GetRelationshipPathByType(kNotesSlideRelType, &target.text, true);
    if (found == kErrPptxNotFound || (found == kResultOk && !target.text))
        return kResultOk;
    OSTX_TRY(found);
    auto* file = static_cast<DXmlPowerPointFile*>(m_file);
    // A relationship to a notes page the package does not hold is a slide without notes, as a
    // missing relationship is.
    bool exists = false;
    if (DXmlTempFileManager* files = file->GetTempFileManager())
        OSTX_TRY(files->DoesFileExist(target.text, &exists));
    if (!exists)
        return kResultOk;
    std::unique_ptr<DXmlPowerPointNotes> notes(new (std::nothrow) DXmlPowerPointNotes());
    if (!notes)
        return kErrPptxNoMemory;
    OSTX_TRY(notes->Init(m_file, target.text));
    m_notes = notes.release();
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::CreateNotePart() {
    using namespace xml_powerpoint_slide_notes;
    if (m_kind != kSlide || !m_file || !m_relationships || !m_path)
        return kErrBadArgument;
    if (m_notes)
        return kResultOk;
    auto* file = static_cast<DXmlPowerPointFile*>(m_file);
    NotesMallocText notesPath;
    OSTX_TRY(file->CreateNoteFiles(m_path.get(), &notesPath.text));
    if (!notesPath.text)
        return kErrPptxNotFound;
    // The relationships part makes the package path relative to the slide's folder itself.
    OSTX_TRY(m_relationships->CreateRelationship(notesPath.text, kNotesSlideRelType, nullptr));
    return InitializeNotes();
}

ResultCode DXmlPowerPointSlide::ReInitializeNotes() {
    ClearCachedFormats(kXmlNotesBlock);
    if (m_notes) {
        const ResultCode rc = m_notes->FlushEdits();
        delete m_notes;
        m_notes = nullptr;
        OSTX_TRY(rc);
    }
    return InitializeNotes();
}

ResultCode DXmlPowerPointSlide::HandleMessage(unsigned channel, IMessage* message) {
    if (m_kind != kSlide || channel != kXmlModelChannel || !message || !m_part || !m_relationships)
        return kResultOk;
    const uint32_t type = message->GetType();
    // The notes hear every command first, except redo, which they hear after the slide.
    if (m_notes && type != kXmlRedoChange)
        OSTX_TRY(m_notes->HandleMessage(channel, message));
    bool relationshipsChanged = false;
    switch (type) {
    case kXmlStartChange:
        OSTX_TRY(m_part->StartChange());
        OSTX_TRY(m_relationships->StartChange());
        break;
    case kXmlEndChange:
        OSTX_TRY(m_part->EndChange());
        OSTX_TRY(m_relationships->EndChange());
        break;
    case kXmlFlushChangeFile:
        OSTX_TRY(FlushEdits());
        OSTX_TRY(m_part->FlushChangeFile());
        OSTX_TRY(m_relationships->FlushChangeFile());
        break;
    case kXmlResetChangeFile:
        OSTX_TRY(m_part->ResetChangeFile());
        OSTX_TRY(m_relationships->ResetChangeFile());
        break;
    case kXmlTruncateChangeFile:
        OSTX_TRY(TruncateChangeFiles());
        break;
    case kXmlUndoChange:
    case kXmlRedoChange: {
        bool changed = false;
        OSTX_TRY(type == kXmlUndoChange ? m_part->Undo(&changed) : m_part->Redo(&changed));
        // Paragraph and run numbers may mean other text now.
        if (changed)
            ClearCachedFormats(kXmlAllBlocks);
        OSTX_TRY(type == kXmlUndoChange ? m_relationships->Undo(&relationshipsChanged)
                                        : m_relationships->Redo(&relationshipsChanged));
        break;
    }
    default:
        return kResultOk;
    }
    if (m_notes && type == kXmlRedoChange)
        OSTX_TRY(m_notes->HandleMessage(channel, message));
    if (type == kXmlUndoChange || type == kXmlRedoChange)
        ClearCachedFormats(kXmlNotesBlock);
    // The notes relationship may have come or gone with the step. Notes read again now took
    // the change count from before the step (a slide loaded to hear it needs that); they did
    // not hear it, so they are placed after it, or the next step of theirs would be missed.
    if (relationshipsChanged) {
        OSTX_TRY(ReInitializeNotes());
        DXmlGenericChange* log = static_cast<DXmlPowerPointFile*>(m_file)->GetGenericChange();
        if (m_notes && log && log->IsReplaying())
            OSTX_TRY(m_notes->SeekToChange(log->GetCursor() / DXmlGenericChange::kRecordSize));
    }
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::FlushEdits() {
    if (m_part)
        OSTX_TRY(m_part->Flush());
    if (m_relationships)
        OSTX_TRY(m_relationships->Flush());
    if (m_notes)
        OSTX_TRY(m_notes->FlushEdits());
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::TruncateChangeFiles() {
    if (m_part)
        OSTX_TRY(m_part->TruncateChangeFile());
    if (m_relationships)
        OSTX_TRY(m_relationships->TruncateChangeFile());
    return kResultOk;
}

bool DXmlPowerPointSlide::IsActive() {
    if (m_kind != kSlide || !m_file)
        return false;
    PptSelection selection{};
    uint32_t id = 0;
    if (static_cast<DXmlPowerPointFile*>(m_file)->GetActiveSelection(&selection, &id) != kResultOk)
        return false;
    return selection.start.slide != kPptUnset16 && id == m_id;
}

ResultCode DXmlPowerPointSlide::GetDimensions(uint32_t* width, uint32_t* height) {
    if (!width || !height)
        return kErrBadArgument;
    if (m_file) {
        static_cast<DXmlPowerPointFile*>(m_file)->GetDefaultSlideDimensions(width, height);
    } else if (m_presentation) {
        *width = m_presentation->GetSlideWidth();
        *height = m_presentation->GetSlideHeight();
    } else {
        *width = DXmlPresentationPart::kDefaultWidth;
        *height = DXmlPresentationPart::kDefaultHeight;
    }
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::HasNote(bool* has) {
    if (!has)
        return kErrBadArgument;
    *has = false;
    return m_notes ? m_notes->HasBody(has) : kResultOk;
}

ResultCode DXmlPowerPointSlide::GetNote(uint16_t** text, uint32_t* length) {
    if (!length)
        return kErrBadArgument;
    if (text)
        *text = nullptr;
    *length = 0;
    return m_notes ? xml_powerpoint_slide_notes::VisibleNote(m_notes, text, length) : kResultOk;
}

ResultCode DXmlPowerPointSlide::GetNoteInParts(uint32_t offset, uint16_t* buffer, uint32_t count,
                                               uint32_t* copied) {
    if (!copied)
        return kErrBadArgument;
    *copied = 0;
    if (!m_notes)
        return kResultOk;
    uint32_t total = 0;
    OSTX_TRY(m_notes->GetBodyInParts(0, nullptr, 0, &total));
    // The body's final paragraph mark is never counted.
    const uint32_t visible = total > 0 ? total - 1 : 0;
    if (!buffer) {
        *copied = visible;
        return kResultOk;
    }
    uint32_t taken = 0;
    OSTX_TRY(m_notes->GetBodyInParts(offset, buffer, count, &taken));
    const uint32_t remaining = offset < visible ? visible - offset : 0;
    *copied = std::min(taken, remaining);
    return kResultOk;
}

ResultCode DXmlPowerPointSlide::SetNotesText(PptSelection* selection, const uint16_t* text,
                                             uint32_t count, uint32_t flags,
                                             int32_t* lengthChange) {
    if (m_kind != kSlide || !m_file)
        return kErrPptxNoTextBlock;
    auto* file = static_cast<DXmlPowerPointFile*>(m_file);
    // Typing that goes on in an open step changes no step, yet may empty or fill the note.
    file->ForgetNoteFlags();
    DXmlShape* body = nullptr;
    if (m_notes && m_notes->GetBodyShape(&body) == kResultOk) {
        uint32_t length = 0;
        OSTX_TRY(m_notes->GetBody(nullptr, &length));
        if (selection->end.offset < selection->start.offset || selection->end.offset > length)
            return kErrPptSelectionRange;
        ApplySelectionRulesForEdit(selection, body, count, flags);
    } else if (selection->start.offset != 0 || selection->end.offset != 0) {
        // Without a body there is nothing to select.
        return kErrPptSelectionRange;
    }
    if (count == 0 && selection->start.offset == selection->end.offset)
        return kResultOk;
    // As for the slide's own text: never an edit outside a change.
    OSTX_TRY((flags & kXmlEditNewUndoStep) ? file->StartTextChange() : file->EnsureTextChange());
    if (!m_notes) {
        OSTX_TRY(CreateNotePart());
        OSTX_TRY(file->StartTextChange());
        if (!m_notes)
            return kResultOk;
    }
    const ResultCode rc = m_notes->SetBodyText(selection->start.offset, selection->end.offset, text,
                                               count, lengthChange);
    // Paragraph and run numbers after the edit point have moved whatever the outcome.
    ClearCachedFormats(kXmlNotesBlock);
    return rc;
}

} // namespace Brommel_Ostrane_Stagewell
