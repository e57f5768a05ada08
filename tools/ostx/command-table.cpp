// ostx's top command table, the dispatch through it and its verb tables, and the usage text
// made from the same rows: a command or verb that runs is one that `ostx help` lists.
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "core/data-folder.h"
#include "sheet/engine/func-library.h"

namespace {

int RunHelp(Args& args);

int RunVersion(Args&) {
    std::printf("ostx %s\n", OSTX_VERSION);
    // Where the fonts and templates come from: an installed program names its data folder.
    const std::string& data = InstalledDataFolder();
    std::printf("data: %s\n", data.empty() ? "the source tree (not installed)" : data.c_str());
    return 0;
}

// One row per command, in the order `ostx help` lists them. A command with verbs lists them in
// a table of its own, beside the code that runs them.
const Verb kCommands[] = {
    {"help", "[COMMAND [VERB]]", "this text, or the verbs of one command", RunHelp, nullptr},
    {"version", "", "the program's version and data folder", RunVersion, nullptr},
    {"zip", "", "the entries of a ZIP package", RunZip, ZipVerbs},
    {"cfb", "", "the streams of a compound file", RunCfb, CfbVerbs},
    {"decrypt", "IN OUT [IN OUT]... --password P",
     "standard-encrypted packages to plain ones, a pair at a time", RunDecrypt, nullptr},
    {"encrypt", "IN OUT [IN OUT]... --password P",
     "plain packages to standard-encrypted ones, a pair at a time", RunEncrypt, nullptr},
    {"xml", "", "the XML of a package part", RunXml, XmlVerbs},
    {"props", "FILE...", "title, author, description, created and modified of documents", RunProps,
     nullptr},
    {"render-text", "TEXT OUT.png [--font NAME] [--size PT]",
     "one line of text drawn through the canvas", RunRenderText, nullptr},
    {"picture", "FILE OUT.png [--size WxH]",
     "a BMP, DIB, GIF, JPEG, PNG, WMF, EMF or PICT file drawn through the canvas", RunPicture,
     nullptr},
    {"sheet", "", "what the spreadsheet engine knows", nullptr, SheetVerbs},
    {"wpstore", "", "what the word-processing store reads from a binary Word document", nullptr,
     WpStoreViews},
    {"doc", "", "what the word-processing engine makes of documents", nullptr, DocVerbs},
    {"docx", "", "what the Open XML word-processing model makes of packages", nullptr, DocxVerbs},
    {"files", "", "folders, stored paths, file types and viewers of the application", nullptr,
     FilesVerbs},
    {"index", "", "the application's file-name index: rows by stored path, prune, rebuild, search",
     nullptr, IndexVerbs},
    {"ppt", "", "what the binary presentation model reads from .ppt and .pps files", nullptr,
     PptVerbs},
    {"pptx", "", "what the presentation package's part classes read of packages", nullptr,
     PptxVerbs},
    {"slides", "", "presentations of both formats through the presentation engine's interface",
     nullptr, SlidesVerbs},
};

const Verb* FindVerb(std::span<const Verb> table, std::string_view name) {
    for (const Verb& row : table)
        if (name == row.name)
            return &row;
    return nullptr;
}

/// The row that `words` name ("sheet cfb list"), or null.
const Verb* FindRow(std::string_view words) {
    std::span<const Verb> table = OstxCommands();
    const Verb* row = nullptr;
    while (!words.empty()) {
        const size_t space = words.find(' ');
        if (row != nullptr) {
            if (row->verbs == nullptr)
                return nullptr;
            table = row->verbs();
        }
        row = FindVerb(table, words.substr(0, space));
        if (row == nullptr || space == std::string_view::npos)
            return row;
        words.remove_prefix(space + 1);
    }
    return row;
}

/// The usage lines that `row`, named by `words`, stands for: its own, or those of its verbs
/// (and theirs), each with its description.
void UsageLines(const Verb& row, const std::string& words,
                std::vector<std::pair<std::string, const char*>>* lines) {
    if (row.verbs == nullptr) {
        lines->emplace_back(*row.args ? words + ' ' + row.args : words, row.about);
        return;
    }
    for (const Verb& verb : row.verbs())
        UsageLines(verb, words + ' ' + verb.name, lines);
}

/// "a, b or c".
std::string Choices(std::span<const Verb> table) {
    std::string text;
    for (size_t i = 0; i < table.size(); ++i) {
        if (i > 0)
            text += i + 1 == table.size() ? " or " : ", ";
        text += table[i].name;
    }
    return text;
}

void PrintUsage(FILE* out) {
    std::fprintf(out, "ostx %s: office documents from the command line\n\n", OSTX_VERSION);
    std::fprintf(out, "usage: ostx COMMAND [ARGS...]\n\ncommands:\n");
    std::vector<std::pair<std::string, const char*>> lines;
    for (const Verb& command : OstxCommands())
        UsageLines(command, command.name, &lines);
    for (const auto& line : lines)
        std::fprintf(out, "  %s\n", line.first.c_str());
    std::fprintf(out,
                 "\n`ostx help COMMAND` (or `ostx COMMAND help`) says what each verb of a command\n"
                 "does.\n"
                 "\nInputs must be regular files; pictures may be at most %u MiB. Outputs are\n"
                 "written to a new file that replaces the old one only when complete, and may\n"
                 "not be an input. Names of parts and streams are listed with backslash as \\\\\n"
                 "and control characters as \\xHH (in compound files also \"/\" as \\x2F), and\n"
                 "are given to `cat` and `xml tokens` in the same form. Passwords are UTF-8.\n"
                 "\nExit status: 0 success, 1 failure (the file, the reason and the result code\n"
                 "are printed), 2 bad usage.\n",
                 unsigned(kMaxPictureBytes >> 20));
}

/// `ostx help [WORDS...]`: the whole usage, or that of one command or verb.
int RunHelp(Args& args) {
    if (args.empty()) {
        PrintUsage(stdout);
        return 0;
    }
    std::string words;
    for (const std::string& word : args)
        words += (words.empty() ? "" : " ") + word;
    if (PrintUsageOf(stdout, words, true))
        return 0;
    std::fprintf(stderr, "ostx: unknown command '%s'\n\n", words.c_str());
    PrintUsage(stderr);
    return 2;
}

/// Runs `row`, named by `words`, with the arguments after its name.
int RunRow(const Verb& row, const std::string& words, Args& args) {
    if (row.verbs == nullptr)
        return row.run(args);
    const std::span<const Verb> verbs = row.verbs();
    if (args.empty())
        return FailUsage(words.c_str(), words + " needs " + Choices(verbs));
    if (args[0] == "help") {
        Args asked(args.begin() + 1, args.end());
        asked.insert(asked.begin(), words);
        return RunHelp(asked);
    }
    const Verb* verb = FindVerb(verbs, args[0]);
    if (verb == nullptr)
        return FailUsage(words.c_str(), "unknown " + words + " command '" + args[0] + "'");
    if (verb->run == nullptr && verb->verbs == nullptr)
        return row.run(args); // the command's own run reads its verbs
    Args rest(args.begin() + 1, args.end());
    return RunRow(*verb, words + ' ' + verb->name, rest);
}

} // namespace

std::span<const Verb> OstxCommands() {
    return kCommands;
}

bool PrintUsageOf(FILE* out, std::string_view words, bool about) {
    const Verb* row = FindRow(words);
    if (row == nullptr)
        return false;
    std::vector<std::pair<std::string, const char*>> lines;
    UsageLines(*row, std::string(words), &lines);
    if (about && row->verbs != nullptr)
        std::fprintf(out, "ostx %s: %s\n\n", std::string(words).c_str(), row->about);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::fprintf(out, "%s%s\n", i == 0 ? "usage: ostx " : "       ostx ",
                     lines[i].first.c_str());
        if (about)
            std::fprintf(out, "           %s\n", lines[i].second);
    }
    return true;
}

int RunOstx(Args& args) {
    if (args.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    // The spellings people try first.
    if (args[0] == "--help")
        args[0] = "help";
    else if (args[0] == "--version")
        args[0] = "version";
    // The sheet verbs drive the spreadsheet engine's core directly, as a module handle does
    // after installing the function library; installing is cheap and idempotent.
    xls_func_library_install();
    const Verb* command = FindVerb(OstxCommands(), args[0]);
    if (command == nullptr) {
        std::fprintf(stderr, "ostx: unknown command '%s'\n\n", args[0].c_str());
        PrintUsage(stderr);
        return 2;
    }
    Args rest(args.begin() + 1, args.end());
    return RunRow(*command, command->name, rest);
}
