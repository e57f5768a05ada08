// ostx doc edit: the script runner and its text, key, selection, undo and redo lines.
#include "cmd_doc_edit.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#include "cmd_doc_shared.h"
#include "commands.h"
#include "core/result-names.h"
#include "core/scratch.h"
#include "core/vstring.h"
#include "doc-screen.h"
#include "wordproc/layout/pgw-handles.h"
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
    uint32_t start = 0, end = 0;
    if (!(in >> start >> end))
        return kErrBadArgument;
    if (!s.engine) {
        // A resumed document is worked on through its model alone.
        DSelection range{start, end};
        ISelectionChanger* changer = s.model->GetSelectionChanger();
        if (!changer)
            return kErrNotImplemented;
        return changer->SetSelection(kDomainMain, 1, &range, SelectionSourceType(0), 0x7FFF7FFF,
                                     0x7FFF7FFF);
    }
    return pgw_file_set_selection(s.engine, kPgwViewMain, start, end);
}

/// `text` with the terminator the module interface wants.
std::vector<uint16_t> Terminated(const std::u16string& text) {
    std::vector<uint16_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

ResultCode TypeLine(EditSession& s, std::istringstream&, const std::string& line) {
    if (!s.engine)
        return EditSetText(s, EditLineText(line), 0);
    const std::vector<uint16_t> text = Terminated(EditLineText(line));
    return pgw_file_enter_text(s.engine, text.data());
}

ResultCode KeyLine(EditSession& s, std::istringstream& in, const std::string&) {
    static const struct {
        const char* key;
        pgw_control_char kind;
        bool shift;
        const char16_t* text; ///< what the model's SetText takes for it, with `flags`
        uint32_t flags;
    } keys[] = {
        {"backspace", kPgwControlBackspace, false, u"", 0},
        {"delete", kPgwControlForwardDelete, false, u"", 0x1},
        {"return", kPgwControlReturn, false, u"\r", 0},
        {"soft-return", kPgwControlSoftReturn, false, u"\v", 0},
        {"page-break", kPgwControlPageBreak, false, u"\f", 0},
        {"tab", kPgwControlSmartTab, false, u"\t", 0x20},
        {"shift-tab", kPgwControlSmartTab, true, u"\t", 0x40},
    };
    std::string key;
    in >> key;
    for (const auto& k : keys)
        if (key == k.key)
            return s.engine ? pgw_file_enter_control_character(s.engine, k.kind, k.shift)
                            : EditSetText(s, k.text, k.flags);
    return kErrBadArgument;
}

ResultCode UndoLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.engine ? pgw_file_undo(s.engine) : s.model->Undo();
}

ResultCode RedoLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.engine ? pgw_file_redo(s.engine) : s.model->Redo();
}

/// Predictive text: the proposed word is typed and selected; typing it again replaces it, and
/// commit leaves the caret after it. All of it is one undo step with what was typed before.
ResultCode PredictLine(EditSession& s, std::istringstream&, const std::string& line) {
    const std::u16string text = EditLineText(line);
    return pgw_file_set_predictive_text(s.engine, reinterpret_cast<const uint16_t*>(text.data()),
                                        int32_t(text.size()));
}

ResultCode PredictSelectLine(EditSession& s, std::istringstream& in, const std::string&) {
    uint32_t start = 0, end = 0;
    if (!(in >> start >> end))
        return kErrBadArgument;
    return pgw_file_set_predictive_selection(s.engine, kPgwViewMain, start, end);
}

ResultCode CommitLine(EditSession& s, std::istringstream&, const std::string&) {
    return pgw_file_commit_predictive_text(s.engine);
}

const EditLine kTextLines[] = {
    {"select", SelectLine},
    {"type", TypeLine},
    {"key", KeyLine},
    {"undo", UndoLine},
    {"redo", RedoLine},
    {"predict", PredictLine},
    {"predict-select", PredictSelectLine},
    {"commit", CommitLine},
};

constexpr const char kEditUsage[] =
    "doc edit FILE [--script PATH] [--print text|runs|commands|none] [--render OUT.png] "
    "[--width PX] [--password P] [--scratch DIR] [--times]";

/// A whole number of pixels from 1 to 100000.
bool ParseWidth(const std::string& text, uint32_t* width) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end || value < 1 || value > 100000)
        return false;
    *width = value;
    return true;
}

/// How the document is opened and what is reported besides the text.
struct EditOptions {
    std::string script;
    std::string print = "text"; ///< "text", "runs", "commands" or "none"
    std::string render;         ///< empty: none
    uint32_t width = 1024;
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

/// The first word of a script line.
std::string FirstWord(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

/// The engine's scratch folder, removed when SIGINT, SIGTERM or SIGHUP ends the program: it
/// holds the decrypted package of an encrypted document while the document is open. A folder
/// that holds a suspended document is left alone, by registering none or dropping it.
class FolderGoesOnSignal {
public:
    FolderGoesOnSignal() = default;
    FolderGoesOnSignal(const FolderGoesOnSignal&) = delete;
    FolderGoesOnSignal& operator=(const FolderGoesOnSignal&) = delete;
    ~FolderGoesOnSignal() { Drop(); }
    ResultCode Register(const std::string& folder) {
        if (folder.empty() || ScratchIsKept(folder.c_str()))
            return kResultOk;
        OSTX_TRY(ScratchRemoveOnSignal(folder.c_str(), true));
        m_folder = folder;
        return kResultOk;
    }
    void Drop() {
        if (!m_folder.empty())
            (void)ScratchRemoveOnSignal(m_folder.c_str(), false); // only forgets it
        m_folder.clear();
    }

private:
    std::string m_folder;
};

int EditOne(const std::string& path, const EditOptions& options, ByteSink* out) {
    if (const int status = CheckInputFile(path))
        return status;
    if (!options.render.empty())
        if (const int status = CheckOutputFile(options.render, {path}))
            return status;
    auto clock = std::chrono::steady_clock::now();
    double steps[4] = {}; // open, script, save, close
    // Declared before the engine: the registration outlives the folder's removal at close.
    FolderGoesOnSignal onSignal;
    OpenEngine engine;
    const std::u16string scratch = Utf16(options.scratch);
    ResultCode rc = kResultOk;
    {
        // Made and registered as one step: a signal in between would leave the folder behind.
        ScratchSignalHold hold;
        rc = pgw_get_file_instance(
            nullptr,
            options.scratch.empty() ? nullptr : reinterpret_cast<const uint16_t*>(scratch.c_str()),
            &engine.file);
        if (rc == kResultOk)
            rc = onSignal.Register(PgwFileFolder(engine.file));
    }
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
    session.format = format;
    const bool commands = options.print == "commands";
    // Declared after the engine: the pagination goes before the document closes.
    std::unique_ptr<DocScreen> screen;
    if (commands || !options.render.empty()) {
        screen = std::make_unique<DocScreen>();
        rc = screen->Open(engine.file, options.width, 1024, 768);
        if (rc != kResultOk)
            return FailCode(path, rc, ResultPlaces::kWordDocument, "layout");
    }
    session.layout = [&](pgw_pagination** pagination) -> ResultCode {
        if (!screen) {
            auto made = std::make_unique<DocScreen>();
            OSTX_TRY(made->Open(engine.file, options.width, 1024, 768));
            screen = std::move(made);
        }
        *pagination = screen->Pagination();
        return kResultOk;
    };
    steps[0] = Lap(&clock);
    std::istringstream lines(options.script);
    std::string line;
    unsigned number = 0;
    std::string printed;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (session.suspended)
            return Fail("line " + std::to_string(number), "nothing may follow a suspend");
        // A suspend takes the document away: the screen's pagination goes first.
        if (screen && FirstWord(line) == "suspend") {
            if (!options.render.empty())
                return Fail("line " + std::to_string(number), "--render needs the document open");
            screen.reset();
        }
        bool known = true;
        rc = RunEditLine(session, line, &known);
        // The suspended document lives on in the folder, for doc resume.
        if (session.suspended && rc == kResultOk)
            onSignal.Drop();
        if (commands) {
            // Each line's commands as they arrived, one block per list the screen got.
            unsigned lists = 0;
            const std::vector<pgw_update_command> got =
                screen ? screen->Take(&lists) : std::vector<pgw_update_command>();
            printed += "> " + line + " (" + std::to_string(lists) + " list" +
                       (lists == 1 ? "" : "s") + ")\n";
            for (const pgw_update_command& c : got)
                printed += DescribeCommand(c) + '\n';
        }
        if (rc != kResultOk) {
            if (!printed.empty() && !out->Write(printed))
                return FailStdout(out->Error());
            return FailCode("line " + std::to_string(number) + (known ? "" : " (not available)"),
                            rc);
        }
    }
    steps[2] = session.fileSeconds;
    steps[1] = Lap(&clock) - steps[2];
    std::string text;
    if (commands) {
        text = printed;
    } else if (!session.suspended) {
        if (options.print == "runs") {
            rc = DescribeRuns(session.model, kDomainMain, &text);
        } else if (options.print == "text") {
            std::u16string story;
            rc = DisplayedStoryText(session.model, kDomainMain, &story);
            text = Utf16ToUtf8(story);
        }
        if (rc != kResultOk)
            return FailCode(path, rc, ResultPlaces::kWordDocument);
    }
    if (!session.suspended) {
        if (!options.render.empty()) {
            rc = screen->Render(0);
            if (rc != kResultOk)
                return FailCode(path, rc, ResultPlaces::kWordDocument, "render");
            rc = screen->WritePng(options.render);
            if (rc != kResultOk)
                return FailCode(options.render, rc, nullptr, "cannot write");
        }
        screen.reset();
        (void)Lap(&clock); // printing and drawing are no steps of their own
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
    for (auto lines : {EditTextLines(), EditTableLines(), EditFormatLines(), EditFileLines(),
                       EditClipboardLines(), EditFindLines(), EditLinkLines(), EditCaretLines()})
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
                        {"--render", true},
                        {"--width", true},
                        {"--password", true},
                        {"--scratch", true},
                        {"--times", false}},
                       &problem))
        return FailUsage(kEditUsage, problem);
    if (args.size() != 1)
        return FailUsage(kEditUsage, "give one file");
    EditOptions edit;
    if (options.Has("--print"))
        edit.print = options.Value("--print");
    if (edit.print != "text" && edit.print != "runs" && edit.print != "commands" &&
        edit.print != "none")
        return FailUsage(kEditUsage, "--print is text, runs, commands or none");
    if (options.Has("--render")) {
        edit.render = options.Value("--render");
        if (edit.render.empty())
            return FailUsage(kEditUsage, "--render needs a file name");
    }
    if (options.Has("--width") && !ParseWidth(options.Value("--width"), &edit.width))
        return FailUsage(kEditUsage, "--width is a number of pixels from 1 to 100000");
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
