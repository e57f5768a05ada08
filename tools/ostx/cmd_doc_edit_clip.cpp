// ostx doc edit: copy, cut and paste through the clipboard files lines.
//
//   copy text PATH [rtf PATH]    the selection into a plain UTF-16LE file and/or an RTF file
//   cut text PATH [rtf PATH]     the same, then the selection is deleted
//   paste text|rtf PATH          the file's content replaces the selection
#include <memory>
#include <string>
#include <vector>

#include "cmd_doc_edit.h"
#include "cmd_doc_shared.h"
#include "core/vfile.h"

namespace doccmd {
namespace {

/// One clipboard file of a line: its format and its path, terminated for the module interface.
struct ClipFile {
    int32_t type = 0;
    std::vector<uint16_t> path;
};

bool ReadKind(const std::string& word, int32_t* type) {
    if (word == "text")
        *type = 0;
    else if (word == "rtf")
        *type = 1;
    else
        return false;
    return true;
}

/// "KIND PATH" pairs up to the end of the line (at least one).
bool ReadFiles(std::istringstream& in, std::vector<ClipFile>* files) {
    std::string kind, path;
    while (in >> kind) {
        ClipFile f;
        if (!ReadKind(kind, &f.type) || !(in >> path))
            return false;
        const std::u16string wide = Utf16(path);
        f.path.assign(wide.begin(), wide.end());
        f.path.push_back(0);
        files->push_back(std::move(f));
    }
    return !files->empty();
}

/// The model's entries for a document worked on without the engine (a resumed one).
ResultCode WithModelEntries(const std::vector<ClipFile>& files,
                            ResultCode (*call)(IModel*, DVector<CoreClipboard>*), IModel* model) {
    std::vector<std::unique_ptr<VFile>> owned;
    DVector<CoreClipboard> list;
    ResultCode rc = kResultOk;
    for (const ClipFile& f : files) {
        owned.push_back(std::make_unique<VFile>());
        VString path;
        rc = path.SetString(f.path.data(), unsigned(f.path.size() - 1), VString::kEncodeUTF16LE);
        if (rc == kResultOk)
            rc = owned.back()->Init(path);
        if (rc == kResultOk)
            rc = list.AddItem(CoreClipboard{f.type, owned.back().get()});
        if (rc != kResultOk)
            break;
    }
    if (rc == kResultOk)
        rc = call(model, &list);
    list.Reset();
    return rc;
}

ResultCode CopyOrCut(EditSession& s, std::istringstream& in, bool cut) {
    std::vector<ClipFile> files;
    if (!ReadFiles(in, &files))
        return kErrBadArgument;
    if (!s.engine) {
        auto copy = [](IModel* m, DVector<CoreClipboard>* l) { return m->Copy(l); };
        auto cutting = [](IModel* m, DVector<CoreClipboard>* l) { return m->Cut(l); };
        return WithModelEntries(files, cut ? +cutting : +copy, s.model);
    }
    std::vector<pgw_clipboard> entries;
    for (const ClipFile& f : files)
        entries.push_back(pgw_clipboard{f.type, f.path.data()});
    const uint32_t count = uint32_t(entries.size());
    return cut ? pgw_file_cut(s.engine, count, entries.data())
               : pgw_file_copy(s.engine, count, entries.data());
}

ResultCode CopyLine(EditSession& s, std::istringstream& in, const std::string&) {
    return CopyOrCut(s, in, false);
}

ResultCode CutLine(EditSession& s, std::istringstream& in, const std::string&) {
    return CopyOrCut(s, in, true);
}

ResultCode PasteLine(EditSession& s, std::istringstream& in, const std::string&) {
    std::vector<ClipFile> files;
    if (!ReadFiles(in, &files) || files.size() != 1)
        return kErrBadArgument;
    if (!s.engine) {
        auto paste = [](IModel* m, DVector<CoreClipboard>* l) { return m->Paste(l->GetData()); };
        return WithModelEntries(files, +paste, s.model);
    }
    const pgw_clipboard entry{files[0].type, files[0].path.data()};
    return pgw_file_paste(s.engine, &entry);
}

const EditLine kClipboardLines[] = {
    {"copy", CopyLine},
    {"cut", CutLine},
    {"paste", PasteLine},
};

} // namespace

std::span<const EditLine> EditClipboardLines() {
    return kClipboardLines;
}

} // namespace doccmd
