// ostx doc edit: hyperlinks, bookmarks and revisions lines.
#include "cmd_doc_edit.h"

#include "cmd_doc_shared.h"

#include "core/vstring.h"
#include "wordproc/store/property-helpers.h"
#include "wordproc/store/track-changes.h"

namespace doccmd {
namespace {

ResultCode ToVString(const std::u16string& text, VString* out) {
    return out->SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                          VString::kEncodeUTF16LE);
}

/// The rest of the stream after the words read so far, without its first space.
std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ')
        rest.erase(0, 1);
    return rest;
}

/// link TARGET [DISPLAY TEXT]: the selection becomes a hyperlink to TARGET showing the text.
ResultCode LinkLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::string target;
    if (!(in >> target))
        return kErrBadArgument;
    VString address, display;
    OSTX_TRY(ToVString(Utf16(target), &address));
    OSTX_TRY(ToVString(Utf16(Rest(in)), &display));
    return s.model->SetHyperlink(&address, &display);
}

ResultCode UnlinkLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->RemoveHyperlink();
}

/// bookmark add NAME | rename INDEX NAME | delete INDEX | select INDEX.
ResultCode BookmarkLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::string action;
    in >> action;
    uint32_t index = 0;
    VString name;
    if (action == "add") {
        std::string word;
        if (!(in >> word))
            return kErrBadArgument;
        OSTX_TRY(ToVString(Utf16(word), &name));
        return s.model->AddBookmark(&name);
    }
    if (!(in >> index))
        return kErrBadArgument;
    if (action == "rename") {
        std::string word;
        if (!(in >> word))
            return kErrBadArgument;
        OSTX_TRY(ToVString(Utf16(word), &name));
        return s.model->RenameBookmark(index, &name);
    }
    if (action == "delete")
        return s.model->DeleteBookmark(index);
    if (action == "select")
        return s.model->SelectBookmark(index);
    return kErrBadArgument;
}

/// revision next|previous: steps to the revision and selects it; past the last one (first one)
/// the selection stays.
ResultCode RevisionLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::string direction;
    in >> direction;
    if (direction != "next" && direction != "previous")
        return kErrBadArgument;
    Revision revision;
    const ResultCode rc = direction == "next" ? s.model->GetNextRevision(&revision)
                                              : s.model->GetPreviousRevision(&revision);
    if (rc == kErrNoTrackedChange)
        return kResultOk;
    OSTX_TRY(rc);
    return s.model->SetCurrentRevision(revision);
}

/// show-deletions on|off.
ResultCode ShowDeletionsLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::string value;
    in >> value;
    if (value != "on" && value != "off")
        return kErrBadArgument;
    const bool show = value == "on";
    return s.engine ? pgw_file_set_show_track_changes(s.engine, show)
                    : s.model->SetShowTrackDeletions(show);
}

const EditLine kLinkLines[] = {
    {"link", LinkLine},
    {"unlink", UnlinkLine},
    {"bookmark", BookmarkLine},
    {"revision", RevisionLine},
    {"show-deletions", ShowDeletionsLine},
};

} // namespace

std::span<const EditLine> EditLinkLines() {
    return kLinkLines;
}

} // namespace doccmd
