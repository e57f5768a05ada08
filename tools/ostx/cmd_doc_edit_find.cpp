// ostx doc edit: find, replace, multi-find and the word count lines. Each prints what it found
// on a line of its own before the document's text:
//   find [--case] [--whole] [--all-stories] [TEXT]   set up (with TEXT) as the screen does, then
//                                                     find next: "find STATUS START END"
//   replace [FIND => REPLACEMENT]                     replace the selected hit and find the next
//   replace-all [FIND => REPLACEMENT]                 replace-all steps up to the whole document:
//                                                     "replace-all STATUS COUNT" per step
//   end-find                                          forget the search
//   multi-find START END TEXT                         hits of [START, END] of the main text
//   word-count                                        "word-count WORDS CHARS WITH-SPACES PARAS"
#include <string>
#include <vector>

#include "cmd_doc_edit.h"
#include "wordproc/store/selection.h"

namespace doccmd {
namespace {

constexpr uint32_t kScreenProcedure = 3; // stop at the selection's end and the document's end
constexpr uint32_t kMainTextOnly = 16;
/// A replace-all runs through the selection, the document's end and the wrap: a few steps.
constexpr int kMaxReplaceAllSteps = 8;

std::vector<uint16_t> Terminated(const std::u16string& text) {
    std::vector<uint16_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

/// The words after the line's first: leading options (words from "--"), then the text.
struct FindWords {
    uint32_t flags = kMainTextOnly;
    std::u16string text;
};

ResultCode ParseFind(const std::string& line, FindWords* out) {
    std::u16string rest = EditLineText(line);
    while (rest.rfind(u"--", 0) == 0) {
        const size_t end = rest.find(u' ');
        const std::u16string option = rest.substr(0, end);
        rest = end == std::u16string::npos ? u"" : rest.substr(end + 1);
        if (option == u"--case")
            out->flags |= 1;
        else if (option == u"--whole")
            out->flags |= 2;
        else if (option == u"--all-stories")
            out->flags &= ~kMainTextOnly;
        else
            return kErrBadArgument;
    }
    out->text = rest;
    return kResultOk;
}

/// A new find text starts a new search, as the screen's find bar does.
ResultCode SetUp(EditSession& s, uint32_t flags, const std::u16string& find,
                 const std::u16string* replace) {
    if (!s.engine) {
        OSTX_TRY(s.model->EndFindReplace());
        OSTX_TRY(s.model->InitializeFindReplace(kScreenProcedure, 0));
        VString f, r;
        OSTX_TRY(f.SetString(reinterpret_cast<const uint16_t*>(find.data()), unsigned(find.size()),
                             VString::kEncodeUTF16LE));
        if (replace)
            OSTX_TRY(r.SetString(reinterpret_cast<const uint16_t*>(replace->data()),
                                 unsigned(replace->size()), VString::kEncodeUTF16LE));
        return s.model->SetFindReplaceParameters(&f, replace ? &r : nullptr, flags);
    }
    OSTX_TRY(pgw_file_end_find_replace(s.engine));
    OSTX_TRY(
        pgw_file_initialize_find_replace(s.engine, pgw_find_procedure_flags(kScreenProcedure), 0));
    const std::vector<uint16_t> f = Terminated(find);
    const std::vector<uint16_t> r = replace ? Terminated(*replace) : std::vector<uint16_t>{};
    return pgw_file_set_find_replace_parameters(s.engine, f.data(), replace ? r.data() : nullptr,
                                                pgw_find_replace_flags(flags));
}

void NoteSelection(EditSession& s, const std::string& what, pgw_find_status status) {
    std::string note = what + "\t" + std::to_string(int(status));
    DSelection* ranges = nullptr;
    uint32_t count = 0;
    DomainType domain = kDomainNone;
    if (status == 0 && s.model->GetSelectionDomain(&domain) == kResultOk &&
        s.model->GetSelection(domain, &count, &ranges) == kResultOk && count > 0)
        (note += '\t') += std::to_string(ranges[0].start) + '\t' + std::to_string(ranges[0].end);
    s.notes += note + "\n";
}

ResultCode FindLine(EditSession& s, std::istringstream&, const std::string& line) {
    FindWords words;
    OSTX_TRY(ParseFind(line, &words));
    if (!words.text.empty())
        OSTX_TRY(SetUp(s, words.flags, words.text, nullptr));
    pgw_find_status status{};
    OSTX_TRY(s.engine ? pgw_file_find_next(s.engine, &status) : s.model->FindNext(&status));
    NoteSelection(s, "find", status);
    return kResultOk;
}

/// "FIND => REPLACEMENT" after the first word, when given.
ResultCode SetUpReplace(EditSession& s, const std::string& line) {
    FindWords words;
    OSTX_TRY(ParseFind(line, &words));
    if (words.text.empty())
        return kResultOk;
    const size_t arrow = words.text.find(u" => ");
    if (arrow == std::u16string::npos)
        return kErrBadArgument;
    const std::u16string replacement = words.text.substr(arrow + 4);
    return SetUp(s, words.flags, words.text.substr(0, arrow), &replacement);
}

ResultCode ReplaceLine(EditSession& s, std::istringstream&, const std::string& line) {
    OSTX_TRY(SetUpReplace(s, line));
    pgw_find_status status{};
    OSTX_TRY(s.engine ? pgw_file_replace(s.engine, &status) : s.model->Replace(&status));
    NoteSelection(s, "replace", status);
    return kResultOk;
}

ResultCode ReplaceAllLine(EditSession& s, std::istringstream&, const std::string& line) {
    OSTX_TRY(SetUpReplace(s, line));
    for (int step = 0; step < kMaxReplaceAllSteps; ++step) {
        pgw_find_status status{};
        uint32_t count = 0;
        OSTX_TRY(s.engine ? pgw_file_do_replace_all(s.engine, &status, &count)
                          : s.model->ReplaceAll(&status, &count));
        s.notes +=
            "replace-all\t" + std::to_string(int(status)) + "\t" + std::to_string(count) + "\n";
        if (status == kPgwFindAllSearched || status == kPgwFindStopped)
            break;
    }
    return kResultOk;
}

ResultCode EndFindLine(EditSession& s, std::istringstream&, const std::string&) {
    return s.engine ? pgw_file_end_find_replace(s.engine) : s.model->EndFindReplace();
}

ResultCode MultiFindLine(EditSession& s, std::istringstream& in, const std::string&) {
    uint32_t start = 0, end = 0;
    if (!(in >> start >> end))
        return kErrBadArgument;
    std::string rest;
    std::getline(in, rest);
    const std::u16string text = EditLineText("multi-find" + rest);
    VString v;
    OSTX_TRY(v.SetString(reinterpret_cast<const uint16_t*>(text.data()), unsigned(text.size()),
                         VString::kEncodeUTF16LE));
    pgw_find_result* hits = nullptr;
    uint32_t count = 0;
    OSTX_TRY(s.model->MultiFind(&v, kDomainMain, &start, &end, &hits, &count));
    std::string note = "multi-find\t";
    note += std::to_string(start) + '\t' + std::to_string(end);
    for (uint32_t i = 0; i < count; ++i)
        (note += '\t') += std::to_string(hits[i].start);
    s.notes += note + "\n";
    return kResultOk;
}

ResultCode WordCountLine(EditSession& s, std::istringstream&, const std::string&) {
    WordCountInfo info{};
    if (s.engine)
        OSTX_TRY(pgw_file_word_count(s.engine, &info.words, &info.characters,
                                     &info.charactersWithSpaces, &info.paragraphs));
    else
        OSTX_TRY(s.model->GetWordCount(&info));
    s.notes += "word-count\t" + std::to_string(info.words) + "\t" +
               std::to_string(info.characters) + "\t" + std::to_string(info.charactersWithSpaces) +
               "\t" + std::to_string(info.paragraphs) + "\n";
    return kResultOk;
}

const EditLine kFindLines[] = {
    {"find", FindLine},        {"replace", ReplaceLine},      {"replace-all", ReplaceAllLine},
    {"end-find", EndFindLine}, {"multi-find", MultiFindLine}, {"word-count", WordCountLine},
};

} // namespace

std::span<const EditLine> EditFindLines() {
    return kFindLines;
}

} // namespace doccmd
