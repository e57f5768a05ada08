// ostx wpstore: what the word-processing store reads from a binary Word document, opened through
// the document model in a scratch folder of its own, printed for people and for comparison with
// other readers of the format.
#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/result-names.h"
#include "core/timer.h"
#include "core/vfile.h"
#include "wordproc/layout/platform-extender-cocoa-touch.h"
#include "wordproc/layout/set-up-locale.h"
#include "wordproc/model/word-model.h"
#include "wordproc/store/dop.h"
#include "wordproc/store/fib.h"
#include "wordproc/store/pgw-locale.h"
#include "wordproc/store/stream.h"
#include "wpstore-views.h"

namespace {

constexpr const char kUsage[] = "wpstore"; // its usage comes from the views below

/// Appends "name<TAB>value<LF>".
void Field(std::string* out, const char* name, long long value) {
    *out += name;
    *out += '\t';
    *out += std::to_string(value);
    *out += '\n';
}

/// The FIB as the store holds it: the FibBase fields, the story counts, every pair of the Word
/// 97 block (the file's 93) by index and the later pairs in file order (unsigned), and the DOP's
/// values.
std::string DescribeFib(DWordModel& model) {
    std::string out;
    DFib* fib = model.GetFib();
    // The pairs as the file holds them: loading repairs some structures in the working copies
    // (one-level lists get nine levels, empty list tables count as absent), which moves them.
    DFib stored;
    const bool asStored = stored.Read(model.GetWordDocumentStream(), 0) == 0;
    const wdFIB& f = asStored ? *stored.GetFib() : *fib->GetFib();
    Field(&out, "wIdent", f.wIdent);
    Field(&out, "nFib", f.nFib);
    Field(&out, "lid", f.lid);
    Field(&out, "pnNext", f.pnNext);
    Field(&out, "flags", f.flags);
    Field(&out, "nFibBack", f.nFibBack);
    Field(&out, "lKey", f.lKey);
    Field(&out, "envr", f.envr);
    Field(&out, "flags2", f.flags2);
    Field(&out, "cbRgFcLcb", f.cbRgFcLcb);
    Field(&out, "ccpText", fib->GetMainTextCount());
    Field(&out, "ccpFtn", fib->GetFootnoteTextCount());
    Field(&out, "ccpHdd", fib->GetHeaderTextCount());
    Field(&out, "ccpAtn", fib->GetCommentTextCount());
    Field(&out, "ccpEdn", fib->GetEndnoteTextCount());
    Field(&out, "ccpTxbx", fib->GetTextboxTextCount());
    Field(&out, "ccpHdrTxbx", fib->GetHeaderTextboxTextCount());
    for (unsigned i = 0; i < IFib::kFilePairCount; ++i)
        out += "pair\t" + std::to_string(i) + '\t' + std::to_string(f.pairs[i].fc) + '\t' +
               std::to_string(f.pairs[i].lcb) + '\n';
    for (uint32_t i = 0; i < f.extraCount; ++i)
        out += "extra\t" + std::to_string(i) + '\t' + std::to_string(f.extraPairs[i].fc) + '\t' +
               std::to_string(f.extraPairs[i].lcb) + '\n';
    if (const DDop* dop = model.GetDop()) {
        Field(&out, "dop.footnoteNumberFormat", dop->GetFootnoteNumberFormat());
        Field(&out, "dop.firstFootnoteNumber", dop->GetFirstFootnoteNumber());
        Field(&out, "dop.endnoteNumberFormat", dop->GetEndnoteNumberFormat());
        Field(&out, "dop.firstEndnoteNumber", dop->GetFirstEndnoteNumber());
        Field(&out, "dop.paginateHiddenText", dop->GetPaginateHiddenText());
        Field(&out, "dop.trackRevisions", dop->GetTrackRevisions());
    }
    return out;
}

/// The FIB view: the FIB, then where each story begins.
ResultCode ShowFib(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    *out = DescribeFib(model);
    // Stories follow each other in the document's CPs.
    for (unsigned story = 0; story < kDomainCount; ++story) {
        uint32_t start = 0;
        uint32_t end = 0;
        OSTX_TRY(StoryRange(model, DomainType(story), &start, &end));
        *out += std::string("story\t") + kStoryNames[story] + '\t' + std::to_string(start) + '\n';
    }
    return 0;
}

} // namespace

namespace {

/// A view's command line: FILE, then `extraArgs` more arguments; --story NAME (handed on as two
/// more arguments) where the view takes it.
template <WpStoreViewFn show, size_t extraArgs = 0, bool takesStory = false>
int RunView(Args& args);

/// Every view: its name, its arguments, what it shows, and its command line with the function
/// that prints it.
const Verb kViews[] = {
    {"fib", "FILE | --batch FILE...", "the FIB, the DOP's values and where each story begins",
     RunView<ShowFib>, nullptr},
    {"text", "FILE [--story NAME] | --batch FILE... [--story NAME]",
     "the characters of all stories, or of one (main, footnotes, headers, comments, endnotes, "
     "textboxes, headertextboxes)",
     RunView<ShowText, 0, true>, nullptr},
    {"pieces", "FILE | --batch FILE...", "the piece table", RunView<ShowPieces>, nullptr},
    {"plex", "FILE ID", "one PLC by its number among the FIB's pairs", RunView<ShowPlex, 1>,
     nullptr},
    {"chars", "FILE | --batch FILE...", "the character runs of the formatted disk pages",
     RunView<ShowChars>, nullptr},
    {"paras", "FILE | --batch FILE...", "the paragraph runs of the formatted disk pages",
     RunView<ShowParas>, nullptr},
    {"styles", "FILE | --batch FILE...", "the style sheet", RunView<ShowStyles>, nullptr},
    {"fonts", "FILE | --batch FILE...", "the font table", RunView<ShowFonts>, nullptr},
    {"lists", "FILE | --batch FILE...", "the list tables", RunView<ShowLists>, nullptr},
    {"bookmarks", "FILE | --batch FILE...", "the bookmarks", RunView<ShowBookmarks>, nullptr},
    {"fields", "FILE | --batch FILE...", "the field marks of each story", RunView<ShowFields>,
     nullptr},
    {"notes", "FILE | --batch FILE...", "the note references and their stories", RunView<ShowNotes>,
     nullptr},
    {"comments", "FILE | --batch FILE...", "the comments", RunView<ShowComments>, nullptr},
    {"headers", "FILE | --batch FILE...", "the header stories", RunView<ShowHeaders>, nullptr},
    {"sections", "FILE | --batch FILE...", "the sections with their page sizes",
     RunView<ShowSections>, nullptr},
    {"shapes", "FILE | --batch FILE...", "the shape anchors", RunView<ShowShapes>, nullptr},
    {"revisions", "FILE | --batch FILE...", "the tracked changes", RunView<ShowRevisions>, nullptr},
};

/// Opens `path` through the document model in a scratch folder of its own, puts the view in
/// `text` and closes the document again. The exit status; `text` holds what is to be printed
/// (empty when the view could not be read).
int ShowView(WpStoreViewFn show, const std::string& path, const std::vector<std::string>& extra,
             std::string* text) {
    text->clear();
    if (int status = CheckInputFile(path))
        return status;
    CommandFolder folder;
    if (ResultCode rc = folder.Create("wpstore-"))
        return FailCode("scratch folder", rc, nullptr, "cannot create");
    DTimerManagerCocoaTouch timers("ostx");
    DPlatformExtenderCocoaTouch binding(folder.path);
    if (ResultCode rc = binding.Init(&timers))
        return FailCode(path, rc);
    VFile file;
    if (ResultCode rc = file.Init(path.c_str()))
        return FailCode(path, rc);
    DWordModel model;
    // The style view shows built-in styles under the engine's names, as the engine loads them.
    PGWLocale locale;
    if (show == ShowStyles) {
        if (ResultCode rc = SetUpLocale(&locale))
            return FailCode(path, rc);
        (void)model.SetPGWLocale(&locale); // only stores the pointer
    }
    if (ResultCode rc = model.OpenFile(&file, &binding, nullptr, nullptr, nullptr, nullptr))
        return FailCode(path, rc, ResultPlaces::kWordDocument);
    const ResultCode shown = show(model, extra, text);
    const ResultCode closed = model.CloseFile();
    if (shown != 0) {
        text->clear();
        return FailCode(path, shown, nullptr, "cannot read");
    }
    if (closed != 0)
        return FailCode(path, closed, nullptr, "cannot close");
    return 0;
}

/// False when standard output did not take all of `bytes` (errno says why).
bool WriteStdout(const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
}

/// --batch: one view of many files in one run, for checks that read a whole corpus. Each file
/// gives "file<TAB>PATH" (escaped, flushed before the file is opened, so that a crash or hang
/// shows which file it was), then "status<TAB>EXIT<TAB>BYTES" and that many bytes of the view.
/// A file that fails is reported on standard error as a run of that file alone reports it, and
/// the run goes on; the exit status is the worst of the files'.
int ShowViewBatch(WpStoreViewFn show, const std::vector<std::string>& paths,
                  const std::vector<std::string>& extra) {
    int worst = 0;
    for (const std::string& path : paths) {
        if (!WriteStdout("file\t" + EscapeName(path) + '\n') || std::fflush(stdout) != 0)
            return FailStdout(errno);
        std::string text;
        const int status = ShowView(show, path, extra, &text);
        worst = std::max(worst, status);
        const std::string head =
            "status\t" + std::to_string(status) + '\t' + std::to_string(text.size()) + '\n';
        if (!WriteStdout(head) || !WriteStdout(text))
            return FailStdout(errno);
    }
    return worst;
}

} // namespace

std::span<const Verb> WpStoreViews() {
    return kViews;
}

namespace {

template <WpStoreViewFn show, size_t extraArgs, bool takesStory> int RunView(Args& args) {
    const Verb* view = &kViews[0]; // the view's row, for its name in messages
    while (view->run != RunView<show, extraArgs, takesStory>)
        ++view;
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}, {"--batch", false}}, &problem))
        return FailUsage(kUsage, problem);
    const bool batch = options.Has("--batch");
    // A batch takes files only: a view's own arguments could not be told from them.
    if (batch && (extraArgs != 0 || args.empty()))
        return FailUsage(kUsage, "--batch takes one or more files and a view without arguments "
                                 "of its own");
    if (!batch && args.size() != 1 + extraArgs)
        return FailUsage(kUsage,
                         std::string("wrong number of arguments for wpstore ") + view->name);
    if (options.Has("--story") && !takesStory)
        return FailUsage(kUsage, "--story is an option of text only");
    // The view's own arguments follow FILE; in a batch, every argument is a file.
    std::vector<std::string> extra;
    if (!batch)
        extra.assign(args.begin() + 1, args.end());
    if (options.Has("--story")) {
        extra.push_back("--story");
        extra.push_back(options.Value("--story"));
    }
    if (batch)
        return ShowViewBatch(show, args, extra);
    std::string text;
    const int status = ShowView(show, args[0], extra, &text);
    if (!WriteStdout(text))
        return FailStdout(errno);
    return status;
}

} // namespace
