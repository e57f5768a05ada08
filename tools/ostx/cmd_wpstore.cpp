// ostx wpstore: what the word-processing store reads from a binary Word document, opened through
// the document model in a scratch folder of its own, printed for people and for comparison with
// other readers of the format.
#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "core/scratch.h"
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

constexpr const char kUsage[] = "wpstore VIEW FILE [ARGS...]   (views: fib, text [--story "
                                  "NAME], pieces, plex ID, chars, paras, styles, fonts, lists, "
                                  "bookmarks, fields, notes, comments, headers, sections, shapes, "
                                  "revisions)";

/// The command's scratch folder: removed with everything in it on every way out, and on INT,
/// TERM and HUP (the program installs that clean-up at its start).
struct DocumentFolder {
    std::string path;
    ResultCode Create() {
        OSTX_TRY(ScratchCreateUniqueFolder("wpstore-", &path));
        return ScratchRemoveOnSignal(path.c_str(), true);
    }
    ~DocumentFolder() {
        if (path.empty())
            return;
        (void)ScratchRemoveOnSignal(path.c_str(), false); // only forgets a registration
        (void)ScratchRemoveFolder(path.c_str());          // nothing is left to report it to
    }
};

/// Appends "name<TAB>value<LF>".
void Field(std::string* out, const char* name, long long value) {
    *out += name;
    *out += '\t';
    *out += std::to_string(value);
    *out += '\n';
}

/// The FIB as the store holds it: the FibBase fields, the story counts, every pair of the Word
/// 97 block (the file's 93) by index and the later pairs in file order (unsigned), the DOP's values
/// and where each story begins.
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
    // Stories follow each other in the document's CPs, in this order.
    const uint32_t counts[] = {fib->GetMainTextCount(),         fib->GetFootnoteTextCount(),
                               fib->GetHeaderTextCount(),       fib->GetCommentTextCount(),
                               fib->GetEndnoteTextCount(),      fib->GetTextboxTextCount(),
                               fib->GetHeaderTextboxTextCount()};
    const char* const names[] = {"main",     "footnotes", "headers",        "comments",
                                 "endnotes", "textboxes", "headertextboxes"};
    uint64_t start = 0;
    for (unsigned i = 0; i < 7; ++i) {
        out += std::string("story\t") + names[i] + '\t' + std::to_string(start) + '\n';
        start += counts[i];
    }
    return out;
}

/// The FIB view.
ResultCode ShowFib(DWordModel& model, const std::vector<std::string>&, std::string* out) {
    *out = DescribeFib(model);
    return 0;
}

} // namespace

namespace {

/// Every view: its name, how many arguments follow FILE, whether it takes --story NAME (handed
/// on as two more arguments), and the function that prints it.
struct WpStoreView {
    const char* name;
    size_t extraArgs;
    bool takesStory;
    WpStoreViewFn show;
};

const WpStoreView kViews[] = {
    {"fib", 0, false, ShowFib},
    {"text", 0, true, ShowText},
    {"pieces", 0, false, ShowPieces},
    {"plex", 1, false, ShowPlex},
    {"chars", 0, false, ShowChars},
    {"paras", 0, false, ShowParas},
    {"styles", 0, false, ShowStyles},
    {"fonts", 0, false, ShowFonts},
    {"lists", 0, false, ShowLists},
    {"bookmarks", 0, false, ShowBookmarks},
    {"fields", 0, false, ShowFields},
    {"notes", 0, false, ShowNotes},
    {"comments", 0, false, ShowComments},
    {"headers", 0, false, ShowHeaders},
    {"sections", 0, false, ShowSections},
    {"shapes", 0, false, ShowShapes},
    {"revisions", 0, false, ShowRevisions},
};

/// Opens `path` through the document model in a scratch folder of its own, puts the view in
/// `text` and closes the document again. The exit status; `text` holds what is to be printed
/// (empty when the view could not be read).
int ShowView(const WpStoreView& view, const std::string& path,
             const std::vector<std::string>& extra, std::string* text) {
    text->clear();
    if (int status = CheckInputFile(path))
        return status;
    DocumentFolder folder;
    if (ResultCode rc = folder.Create())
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
    if (std::string(view.name) == "styles") {
        if (ResultCode rc = SetUpLocale(&locale))
            return FailCode(path, rc);
        model.SetPGWLocale(&locale);
    }
    if (ResultCode rc = model.OpenFile(&file, &binding, nullptr, nullptr, nullptr, nullptr))
        return FailCode(path, rc, "word document");
    const ResultCode shown = view.show(model, extra, text);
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
int ShowViewBatch(const WpStoreView& view, const std::vector<std::string>& paths,
                  const std::vector<std::string>& extra) {
    int worst = 0;
    for (const std::string& path : paths) {
        if (!WriteStdout("file\t" + EscapeName(path) + '\n') || std::fflush(stdout) != 0)
            return FailStdout(errno);
        std::string text;
        const int status = ShowView(view, path, extra, &text);
        worst = std::max(worst, status);
        const std::string head =
            "status\t" + std::to_string(status) + '\t' + std::to_string(text.size()) + '\n';
        if (!WriteStdout(head) || !WriteStdout(text))
            return FailStdout(errno);
    }
    return worst;
}

} // namespace

int RunWpStore(Args& args) {
    Options options;
    std::string problem;
    if (!options.Parse(args, {{"--story", true}, {"--batch", false}}, &problem))
        return FailUsage(kUsage, problem);
    if (args.empty())
        return FailUsage(kUsage, "give what to show and the file");
    const bool batch = options.Has("--batch");
    for (const WpStoreView& view : kViews) {
        if (args[0] != view.name)
            continue;
        // A batch takes files only: a view's own arguments could not be told from them.
        if (batch && (view.extraArgs != 0 || args.size() < 2))
            return FailUsage(kUsage, "--batch takes one or more files and a view without "
                                     "arguments of its own");
        if (!batch && args.size() != 2 + view.extraArgs)
            return FailUsage(kUsage, "wrong number of arguments for " + args[0]);
        if (options.Has("--story") && !view.takesStory)
            return FailUsage(kUsage, "--story is an option of text only");
        // The view's own arguments follow FILE; in a batch, everything after the view is a file.
        std::vector<std::string> extra;
        if (!batch)
            extra.assign(args.begin() + 2, args.end());
        if (options.Has("--story")) {
            extra.push_back("--story");
            extra.push_back(options.Value("--story"));
        }
        if (batch)
            return ShowViewBatch(view, {args.begin() + 1, args.end()}, extra);
        std::string text;
        const int status = ShowView(view, args[1], extra, &text);
        if (!WriteStdout(text))
            return FailStdout(errno);
        return status;
    }
    return FailUsage(kUsage, "no such view: " + args[0]);
}
