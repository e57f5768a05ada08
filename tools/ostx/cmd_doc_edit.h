// ostx doc edit: a script of engine calls, one a line, run on an open document. The lines are
// rows of small tables, one per area of the editor (text and keys, tables, formats and lists,
// files), so that each area lists its own lines.
#pragma once

#include <functional>
#include <span>
#include <sstream>
#include <string>

#include "cli.h"
#include "core/result.h"
#include "wordproc/layout/pgw.h"
#include "wordproc/model/model-interfaces.h"

namespace doccmd {

/// The document a script runs on.
struct EditSession {
    pgw_file* engine = nullptr; ///< the engine instance holding the open document
    IModel* model = nullptr;    ///< its model
    std::string path;           ///< the file as given on the command line
    std::string notes;          ///< what the file lines report (signatures), printed first
    bool suspended = false;     ///< a suspend took the document: no line may follow
    double fileSeconds = 0;     ///< time spent in the file lines (saving), for --times
    /// The format the document was opened in: save-as keeps it unless told otherwise.
    pgw_file_format_type format = kPgwFormatUnknown;
    /// The main view laid out as the screen shows it, for caret and pointer lines; made on
    /// first use and released by the runner before the document closes.
    std::function<ResultCode(pgw_pagination**)> layout;
};

/// One script line: its first word, and the call it makes. `words` holds the rest of the line
/// (the first word already read); `line` is the whole line.
struct EditLine {
    const char* word;
    ResultCode (*run)(EditSession& session, std::istringstream& words, const std::string& line);
};

/// Text and keys, selection, undo and redo (cmd_doc_edit.cpp).
std::span<const EditLine> EditTextLines();
/// Tables and rows (cmd_doc_edit_tables.cpp).
std::span<const EditLine> EditTableLines();
/// Character and paragraph attributes, styles and lists (cmd_doc_edit_formats.cpp).
std::span<const EditLine> EditFormatLines();
/// Save, save as, save a copy and suspend (cmd_doc_edit_files.cpp).
std::span<const EditLine> EditFileLines();
/// Copy, cut and paste (cmd_doc_edit_clip.cpp).
std::span<const EditLine> EditClipboardLines();
/// Find, replace, multi-find and word count (cmd_doc_edit_find.cpp).
std::span<const EditLine> EditFindLines();
/// Hyperlinks, bookmarks and revisions (cmd_doc_edit_links.cpp).
std::span<const EditLine> EditLinkLines();
/// Caret moves, presses, drags and releases (cmd_doc_edit_caret.cpp).
std::span<const EditLine> EditCaretLines();

/// Runs one line through the tables above; `known` is false when no table has its first word.
ResultCode RunEditLine(EditSession& session, const std::string& line, bool* known);

/// A script line's text argument: the rest of `line` after its first word, with "\r" standing
/// for a paragraph mark.
std::u16string EditLineText(const std::string& line);

/// Sets `text` at the selection through the model's SetText with `flags`.
ResultCode EditSetText(EditSession& session, const std::u16string& text, uint32_t flags);

} // namespace doccmd

int RunDocEdit(Args& args);
int RunDocType(Args& args);
