// Change runs of the package model: the model opens and closes changes in its change log and
// tells every data object, by a command on its own channel, to do its part. Also the reading
// of relationships straight from a relationships part's stream.

#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "core/xml-references.h"

#include "core/zip.h"
#include "slides/ooxml/pptx-result.h"
#include "slides/ooxml/xml-generic-change.h"
#include "slides/ooxml/xml-powerpoint-file.h"
#include "slides/ooxml/xml-powerpoint-slide.h"
#include "slides/ooxml/xml-presentation-part.h"
#include "slides/ooxml/xml-read-utils.h"
#include "slides/ooxml/xml-relationship-part.h"
#include "slides/ooxml/xml-slide-cache.h"
#include "slides/ooxml/xml-temp-file-manager.h"

namespace Brommel_Ostrane_Stagewell {

namespace xml_powerpoint_file_changes {

/// The local name of an element or attribute name (after any prefix).
const char* LocalPart(const char* name) {
    // The result points into the caller's string, so it lives no longer than that string.
    // "r:Target" gives "Target", and a name without a colon comes back whole.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// The comparison is exact, so the enclosing "Relationships" element does not match. End tags are
// refused, which keeps a start and end pair from counting twice.
bool IsRelationshipTag(const DXMLTokenizerItem& item) {
    return (item.type == XMLItemStartTag || item.type == XMLItemEmptyTag) &&
           std::strcmp(LocalPart(item.name), "Relationship") == 0;
}


} // namespace xml_powerpoint_file_changes

// Turns a change command into the matching call on one part. A null part answers kResultOk, so
// HandleMessage can pass optional parts without testing them, and a type with no case is passed
// over in the same way.
ResultCode RunChangeCommand(DDataObject* part, uint32_t type) {
    if (!part)
        return kResultOk;
    switch (type) {
    case kXmlStartChange:
        return part->StartChange();
    case kXmlEndChange:
        return part->EndChange();
    case kXmlFlushChangeFile:
        return part->FlushChangeFile();
    case kXmlResetChangeFile:
        return part->ResetChangeFile();
    case kXmlTruncateChangeFile:
        return part->TruncateChangeFile();
    case kXmlUndoChange:
        return part->Undo(nullptr);
    case kXmlRedoChange:
        return part->Redo(nullptr);
    default:
        return kResultOk;
    }
}

// Moves the walk to the next relationship and leaves it in walk->item. The walk keeps the
// tokenizer between calls, and the stream is bound to it on the first call, so later calls must
// pass the same stream. kErrPptxNotFound stands for the end of the list as well as for a failed
// seek or parse.
ResultCode SeekNextRelationship(IZuvStream* stream, XmlRelationshipWalk* walk) {
    using xml_powerpoint_file_changes::IsRelationshipTag;
    using xml_powerpoint_file_changes::LocalPart;
    if (!stream || !walk)
        return kErrBadArgument;
    DXMLTokenizerItem& item = walk->item;
    if (!walk->started) {
        if (stream->Seek(0, IZuvStream::kFromStart) != kResultOk)
            return kErrPptxNotFound;
        if (walk->tokenizer.Reset(IZuvStreamXMLCallback, stream) != kXMLOk)
            return kErrPptxNotFound;
        // Set once the stream is rewound and the tokenizer bound to it, so a failure in either
        // makes the next call begin again from the top.
        walk->started = true;
        // Whatever stands before the root element, such as an XML declaration, is skipped here.
        for (;;) {
            if (walk->tokenizer.ParseItem(&item) != kXMLOk)
                return kErrPptxNotFound;
            if (item.type == XMLItemStartTag &&
                std::strcmp(LocalPart(item.name), "Relationships") == 0)
                break;
            // An empty root has no end tag for the second loop to stop at, so it has to be
            // recognised here as a list without entries.
            if (item.type == XMLItemEmptyTag &&
                std::strcmp(LocalPart(item.name), "Relationships") == 0)
                return kErrPptxNotFound;
        }
    }
    // A relationship written with start and end tags counts like the empty element; its end
    // tag is passed over with the rest.
    for (;;) {
        if (walk->tokenizer.ParseItem(&item) != kXMLOk)
            return kErrPptxNotFound;
        if (IsRelationshipTag(item))
            return kResultOk;
        if (item.type == XMLItemEndTag && std::strcmp(LocalPart(item.name), "Relationships") == 0)
            return kErrPptxNotFound;
    }
}

// Reads the attributes of the current item; any output may be null if the caller has no use for
// it. Id, Type and Target must all be present for kResultOk, while a missing TargetMode just gives
// null. The outputs are filled in even when the result is kErrPptxNotFound.
ResultCode ExtractRelationshipAttributes(const DXMLTokenizerItem* item, const char** id,
                                         const char** type, const char** target,
                                         const char** targetMode) {
    if (!item)
        return kErrBadArgument;
    // The three required attributes are read whatever the caller asked for, so a relationship
    // without an Id fails even when just its type is wanted.
    const char* i = item->GetXMLAttrValue("Id");
    const char* t = item->GetXMLAttrValue("Type");
    const char* g = item->GetXMLAttrValue("Target");
    if (id)
        *id = i;
    if (type)
        *type = t;
    if (target)
        *target = g;
    if (targetMode)
        *targetMode = item->GetXMLAttrValue("TargetMode");
    return i && t && g ? kResultOk : kErrPptxNotFound;
}

// Stops at the first relationship whose type matches exactly and leaves the walk on it, so calling
// again with the same walk finds the next one of that type. A relationship lacking a required
// attribute ends the search with an error and is not skipped.
ResultCode SeekRelationship(IZuvStream* stream, const char* type, XmlRelationshipWalk* walk) {
    if (!type)
        return kErrBadArgument;
    for (;;) {
        // This is also the way out when nothing matches: the end of the list comes back as
        // kErrPptxNotFound.
        OSTX_TRY(SeekNextRelationship(stream, walk));
        const char* found = nullptr;
        OSTX_TRY(ExtractRelationshipAttributes(&walk->item, nullptr, &found, nullptr, nullptr));
        if (std::strcmp(found, type) == 0)
            return kResultOk;
    }
}

// Finds the first relationship of the type and resolves its target against the base path derived
// from relsPath. *target is written on success and otherwise keeps its old value.
ResultCode FindRelationship(IZuvStream* stream, const char* relsPath, const char* type,
                            std::string* target) {
    if (!relsPath || !target)
        return kErrBadArgument;
    XmlRelationshipWalk walk;
    OSTX_TRY(SeekRelationship(stream, type, &walk));
    const char* written = nullptr;
    OSTX_TRY(ExtractRelationshipAttributes(&walk.item, nullptr, nullptr, &written, nullptr));
    // Targets are attribute values: references such as &amp; are resolved first.
    char* decoded = nullptr;
    OSTX_TRY(DecodeXmlAttributeValue(written, std::strlen(written), &decoded));
    char* base = nullptr;
    // From here on failures are kept in rc and not returned at once, so that all three
    // malloc-style strings reach their free below. Those never filled are still null, which free
    // accepts.
    ResultCode rc = GetRelationshipPartBasePath(relsPath, &base);
    char* full = nullptr;
    if (rc == kResultOk)
        rc = GetFullRelationshipPath(base, decoded, &full);
    std::free(base);
    std::free(decoded);
    if (rc == kResultOk)
        *target = full;
    std::free(full);
    return rc;
}

// Tells an absent entry, which is kResultOk with *exists false, from an archive that could not be
// searched, which is an error. A successful unzLocateFile also makes the found entry the archive's
// current file, so a caller in the middle of a listing loses its place.
ResultCode DoesFileExistInArchive(UnzipArchive* archive, const char* name, bool* exists) {
    if (!archive || !name || !exists)
        return kErrBadArgument;
    *exists = false;
    const ResultCode rc = TranslateMiniZipErrToCoreErr(unzLocateFile(archive, name, 0));
    if (rc == kErrZipEndOfList)
        return kResultOk;
    OSTX_TRY(rc);
    *exists = true;
    return kResultOk;
}

// Sends one of the ready-made messages, indexed by the distance of type from kXmlStartChange; the
// range check keeps that index inside the array. Note flags are forgotten before the listeners are
// looked at, so this happens even when nobody is listening.
ResultCode DXmlPowerPointFile::BroadcastModelChange(uint32_t type) {
    if (type < kXmlStartChange || type >= kXmlStartChange + kXmlModelChangeTypes)
        return kErrBadArgument;
    // A new step, an undo, a redo or a reset may add, empty or remove a note; ending a step,
    // flushing or dropping the redo tail changes no text (and a flush comes with many queries).
    if (type == kXmlStartChange || type == kXmlUndoChange || type == kXmlRedoChange ||
        type == kXmlResetChangeFile)
        ForgetNoteFlags();
    if (!m_modelListeners || !m_modelMessages[type - kXmlStartChange])
        return kResultOk;
    return m_modelListeners->BroadcastMessage(kXmlModelChannel,
                                              m_modelMessages[type - kXmlStartChange]);
}

// Opens a change of the given type. The order matters: the redo tail is dropped, the parts end the
// change still open, the log opens the new one, and only then are the parts told to start.
ResultCode DXmlPowerPointFile::SetupChange(uint8_t type) {
    if (!m_change)
        return kErrRefusedInState;
    // A new edit makes undone steps unreachable. With three steps of which two are undone, those
    // two are cut before the new step is recorded.
    if (m_change->CheckRedo())
        OSTX_TRY(TruncateChanges());
    if (m_change->IsChangeOpen())
        OSTX_TRY(BroadcastModelChange(kXmlEndChange));
    OSTX_TRY(m_change->SetupChange(type));
    return BroadcastModelChange(kXmlStartChange);
}

// Opens a text change only when none is open. While the log is replaying it does nothing, so an
// undo or redo does not start a change of its own.
ResultCode DXmlPowerPointFile::EnsureTextChange() {
    if (!m_change || m_change->IsChangeOpen() || m_change->IsReplaying())
        return kResultOk;
    return StartTextChange();
}

// Closes the current run so that the next edit begins a new undo step. The parts end their change
// first, then the log, and then both are flushed.
ResultCode DXmlPowerPointFile::BreakChangesRun() {
    if (!m_change)
        return kResultOk;
    OSTX_TRY(BroadcastModelChange(kXmlEndChange));
    OSTX_TRY(m_change->BreakChangesRun());
    return FlushChanges();
}

ResultCode DXmlPowerPointFile::FlushChanges() {
    OSTX_TRY(BroadcastModelChange(kXmlFlushChangeFile));
    return m_change ? m_change->Flush() : kResultOk;
}

ResultCode DXmlPowerPointFile::ResetChanges() {
    OSTX_TRY(BroadcastModelChange(kXmlResetChangeFile));
    return m_change ? m_change->Reset() : kResultOk;
}

// Drops the redo tail in the parts, in the log and in slides that are not loaded. m_truncations
// names the slides that may still need cutting.
ResultCode DXmlPowerPointFile::TruncateChanges() {
    OSTX_TRY(BroadcastModelChange(kXmlTruncateChangeFile));
    if (m_change)
        OSTX_TRY(m_change->Truncate());
    // Slides out of the cache did not hear the command: each listed one is loaded and cut
    // here. A cached one has just cut its files, and a slide the presentation no longer lists
    // has nothing left to cut.
    for (const TruncItem& item : m_truncations) {
        // Only the slide's presence in the cache matters, so the reference gained by the lookup is
        // given back at once.
        DXmlPowerPointSlide* slide = nullptr;
        if (m_slideCache && m_slideCache->GetSlide(item.slideId, &slide) == kResultOk) {
            slide->Release();
            continue;
        }
        char* path = nullptr;
        // The path itself is not used; the call serves to learn whether the slide is still listed.
        // Without a presentation, uncached slides count as unlisted.
        const ResultCode known = m_presentation
                                     ? m_presentation->GetSlidePath(item.slideId, &path)
                                     : kErrPptxNoTitle;
        std::free(path);
        if (known == kErrPptxNoTitle)
            continue;
        OSTX_TRY(known);
        OSTX_TRY(GetXmlSlide(item.slideId, &slide));
        // The result is held until the slide is released, so a failed cut does not keep the
        // reference.
        const ResultCode rc = slide->TruncateChangeFiles();
        slide->Release();
        OSTX_TRY(rc);
    }
    // Reached when the whole list has been dealt with. An earlier error leaves the list in place,
    // and the next truncation goes through it again.
    m_truncations.clear();
    return kResultOk;
}

// Ends the run first, so the change files are flushed before the parts themselves are written; the
// slides come last.
ResultCode DXmlPowerPointFile::Flush() {
    OSTX_TRY(BreakChangesRun());
    if (m_presentation)
        OSTX_TRY(m_presentation->Flush());
    if (m_presRels)
        OSTX_TRY(m_presRels->Flush());
    if (m_contentTypes)
        OSTX_TRY(m_contentTypes->Flush());
    if (m_viewProps)
        OSTX_TRY(m_viewProps->Flush());
    return FlushSlides();
}

// Passes a change command on to the parts the model holds itself. Other channels and message types
// are ignored with kResultOk, and the first part that fails keeps the command from those after it.
ResultCode DXmlPowerPointFile::HandleMessage(unsigned channel, IMessage* message) {
    if (channel != kXmlModelChannel || !message)
        return kResultOk;
    const uint32_t type = message->GetType();
    if (type < kXmlStartChange || type >= kXmlStartChange + kXmlModelChangeTypes)
        return kResultOk;
    OSTX_TRY(RunChangeCommand(m_presentation.get(), type));
    OSTX_TRY(RunChangeCommand(m_presRels, type));
    OSTX_TRY(RunChangeCommand(m_contentTypes.get(), type));
    // The temporary file manager takes part in the start and end of a change but not in the other
    // commands.
    if (m_tempFiles && type == kXmlStartChange)
        m_tempFiles->StartChange();
    if (m_tempFiles && type == kXmlEndChange)
        OSTX_TRY(m_tempFiles->EndChange());
    return RunChangeCommand(m_viewProps.get(), type);
}

} // namespace Brommel_Ostrane_Stagewell
