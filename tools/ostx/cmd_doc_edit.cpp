// ostx doc edit: the script runner and its text, key, selection, undo and redo lines.
#include "cmd_doc_edit.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cmd_doc_shared.h"
#include "commands.h"
#include "core/result-names.h"
#include "core/vstring.h"
#include "wordproc/store/document-text.h"
#include "wordproc/store/selection.h"

namespace doccmd {

std::u16string EditLineText(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    const size_t word_end = line.find_first_of(" \t", first == std::string::npos ? 0 : first);
    const std::string rest =
        word_end == std::string::npos ? std::string() : line.substr(word_end + 1);
    std::string unescaped;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'r') {
            unescaped += '\r';
            ++i;
        } else {
            unescaped += rest[i];
        }
    }
    return Utf16(unescaped);
}

ResultCode EditSetText(EditSession& session, const std::u16string& text, uint32_t flags) {
    VString v;
    OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                         VString::kEncodeUTF16LE));
    return session.model->SetText(&v, flags);
}

namespace {

ResultCode SelectLine(EditSession& s, std::istringstream& in, const std::string&) {
    DSelection range{};
    if (!(in >> range.start >> range.end))
        return kErrBadArgument;
    ISelectionChanger* changer = s.model->GetSelectionChanger();
    if (!changer)
        return kErrNotImplemented;
    return changer->SetSelection(kDomainMain, 1, &range, SelectionSourceType(0), 0x7FFF7FFF,
                                 0x7FFF7FFF);
}

ResultCode TypeLine(EditSession& s, std::istringstream&, const std::string& line) {
    return EditSetText(s, EditLineText(line), 0);
}

ResultCode KeyLine(EditSession& s, std::istringstream& in, const std::string&) {
    static const struct {
        const char* key;
        const char16_t* text;
        uint32_t flags;
    } keys[] = {
        {"backspace", u"", 0},      {"delete", u"", 0x1},     {"return", u"\r", 0},
        {"soft-return", u"\v", 0},  {"page-break", u"\f", 0}, {"tab", u"\t", 0x20},
        {"shift-tab", u"\t", 0x40},
    };
    std::string key;
    in >> key;
    for (const auto& k : keys)
        if (key == k.key)
            return EditSetText(s, k.text, k.flags);
    return kErrBadArgument;
}

ResultCode UndoLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->Undo();
}

ResultCode RedoLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.model->Redo();
}

const EditLine kTextLines[] = {
    {"select", SelectLine}, {"type", TypeLine}, {"key", KeyLine},
    {"undo", UndoLine},     {"redo", RedoLine},
};

constexpr const char kEditUsage[] = "doc edit FILE [--script PATH] [--print text|runs]";

int EditOne(const std::string& path, const std::string& script, bool runs, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    OpenEngine engine;
    ResultCode rc = pgw_get_file_instance(nullptr, nullptr, &engine.file);
    if (rc != kResultOk)
        return FailCode("engine", rc);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    EditSession session;
    session.engine = engine.file;
    session.path = path;
    rc = OpenInEngine(engine.file, path, nullptr, &signature, &format, &session.model);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    std::istringstream lines(script);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        bool known = true;
        rc = RunEditLine(session, line, &known);
        if (rc != kResultOk)
            return FailCode("line " + std::to_string(number) + (known ? "" : " (not available)"),
                            rc);
    }
    std::string text;
    if (runs) {
        rc = DescribeRuns(session.model, kDomainMain, &text);
    } else {
        std::u16string story;
        rc = DisplayedStoryText(session.model, kDomainMain, &story);
        text = Utf16ToUtf8(story);
    }
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    return out->Write(text) ? 0 : FailStdout(out->Error());
}

} // namespace

std::span<const EditLine> EditTextLines() {
    return kTextLines;
}

ResultCode RunEditLine(EditSession& session, const std::string& line, bool* known) {
    *known = true;
    std::istringstream in(line);
    std::string word;
    in >> word;
    for (auto lines : {EditTextLines(), EditTableLines(), EditFormatLines()})
        for (const EditLine& row : lines)
            if (word == row.word)
                return row.run(session, in, line);
    *known = false;
    return kErrNotImplemented;
}

} // namespace doccmd

using namespace doccmd;

int RunDocEdit(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--script", true}, {"--print", true}}, &problem))
        return FailUsage(kEditUsage, problem);
    if (args.size() != 1)
        return FailUsage(kEditUsage, "give one file");
    const std::string print = options.Has("--print") ? options.Value("--print") : "text";
    if (print != "text" && print != "runs")
        return FailUsage(kEditUsage, "--print is text or runs");
    std::string script;
    if (options.Has("--script")) {
        std::ifstream in(options.Value("--script"), std::ios::binary);
        if (!in)
            return Fail(options.Value("--script"), "cannot read the script");
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        script.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    ByteSink out;
    const int status = EditOne(args.front(), script, print == "runs", &out);
    return out.Failed() ? 1 : status;
}
