// ostx doc edit: the script runner and its text, key, selection, undo and redo lines.
#include "cmd_doc_edit.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

constexpr const char kEditUsage[] = "doc edit";

/// How the document is opened and what is reported besides the text.
struct EditOptions {
    std::string script;
    bool runs = false;
    const std::string* password = nullptr;
    std::string scratch;
    bool times = false;
};

/// Seconds since `start`, and `start` moved on to now.
double Lap(std::chrono::steady_clock::time_point* start) {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - *start).count();
    *start = now;
    return seconds;
}

/// --times: each step's seconds and the peak resident set, on standard error (standard output
/// carries the text).
void PrintTimes(const double (&steps)[4]) {
    static const char* const kSteps[] = {"open", "script", "save", "close"};
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::string text;
    char value[32];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(value, sizeof value, "%.6f", steps[i]);
        text += std::string("time\t") + kSteps[i] + "\t" + value + "\n";
    }
    text += "peak-rss-kib\t" + std::to_string(usage.ru_maxrss) + "\n";
    std::fputs(text.c_str(), stderr);
}

int EditOne(const std::string& path, const EditOptions& options, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    auto clock = std::chrono::steady_clock::now();
    double steps[4] = {}; // open, script, save, close
    OpenEngine engine;
    const std::u16string scratch = Utf16(options.scratch);
    ResultCode rc = pgw_get_file_instance(
        nullptr,
        options.scratch.empty() ? nullptr : reinterpret_cast<const uint16_t*>(scratch.c_str()),
        &engine.file);
    if (rc != kResultOk)
        return FailCode("engine", rc);
    pgw_file_signature signature{};
    pgw_file_format_type format = kPgwFormatUnknown;
    EditSession session;
    session.engine = engine.file;
    session.path = path;
    rc = OpenInEngine(engine.file, path, options.password, &signature, &format, &session.model);
    if (rc != kResultOk)
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    steps[0] = Lap(&clock);
    std::istringstream lines(options.script);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (session.suspended)
            return Fail("line " + std::to_string(number), "nothing may follow a suspend");
        bool known = true;
        rc = RunEditLine(session, line, &known);
        if (rc != kResultOk)
            return FailCode("line " + std::to_string(number) + (known ? "" : " (not available)"),
                            rc);
    }
    steps[2] = session.fileSeconds;
    steps[1] = Lap(&clock) - steps[2];
    std::string text;
    if (!session.suspended) {
        if (options.runs) {
            rc = DescribeRuns(session.model, kDomainMain, &text);
        } else {
            std::u16string story;
            rc = DisplayedStoryText(session.model, kDomainMain, &story);
            text = Utf16ToUtf8(story);
        }
        if (rc != kResultOk)
            return FailCode(path, rc, ResultPlaces::kWordDocument);
        (void)Lap(&clock); // printing is no step of its own
        rc = pgw_file_close_file(engine.file);
        if (rc != kResultOk)
            return FailCode(path, rc, ResultPlaces::kWordDocument, "close");
        steps[3] = Lap(&clock);
    }
    if (options.times)
        PrintTimes(steps);
    return out->Write(session.notes + text) ? 0 : FailStdout(out->Error());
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
    for (auto lines : {EditTextLines(), EditTableLines(), EditFormatLines(), EditFileLines()})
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
    if (!options.Parse(args,
                       {{"--script", true},
                        {"--print", true},
                        {"--password", true},
                        {"--scratch", true},
                        {"--times", false}},
                       &problem))
        return FailUsage(kEditUsage, problem);
    if (args.size() != 1)
        return FailUsage(kEditUsage, "give one file");
    const std::string print = options.Has("--print") ? options.Value("--print") : "text";
    if (print != "text" && print != "runs")
        return FailUsage(kEditUsage, "--print is text or runs");
    EditOptions edit;
    edit.runs = print == "runs";
    edit.times = options.Has("--times");
    edit.scratch = options.Value("--scratch");
    const std::string password = options.Value("--password");
    if (options.Has("--password"))
        edit.password = &password;
    if (options.Has("--script")) {
        std::ifstream in(options.Value("--script"), std::ios::binary);
        if (!in)
            return Fail(options.Value("--script"), "cannot read the script");
        edit.script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        edit.script.assign(std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>());
    }
    ByteSink out;
    const int status = EditOne(args.front(), edit, &out);
    return out.Failed() ? 1 : status;
}
