// Subcommands of ostx. Each takes the arguments after its own name and returns the process
// exit status: 0 success, 1 a failure (named with its file, reason and result code on standard
// error), 2 bad usage. Standard output is flushed and checked by the caller (FinishStdout).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "core/result.h"
#include "core/vfile.h"
#include "core/zip-package.h"
#include "core/zip.h"

class DCanvasQuartzBitmap;
class DFontManagerQuartz;

/// A row of ostx's command tables: a command, or a verb of one (`zip list`, `sheet format`, the
/// views of `wpstore`). The tables both dispatch and make `ostx help`, so what runs is listed.
struct Verb {
    const char* name;
    const char* args;  ///< what follows the name, as `ostx help` shows it ("FILE PART...")
    const char* about; ///< one line for `ostx help COMMAND`
    /// Runs it with the arguments after its name. A verb without a run of its own is run by its
    /// command's, which is given the verb as its first argument.
    int (*run)(Args& args);
    /// The verbs, for a command that has them; its first argument names one (or `help`).
    std::span<const Verb> (*verbs)();
};

/// Every command of ostx, in the order `ostx help` lists them.
std::span<const Verb> OstxCommands();
/// Runs the command line after the program's name and returns the exit status.
int RunOstx(Args& args);
/// Writes the usage of the command or verb that `words` name ("zip", "sheet cfb"): one line per
/// verb it reaches, "usage: ostx " before the first, each followed by its line of description
/// when `about` is set. False, with nothing written, when the words name none.
bool PrintUsageOf(FILE* out, std::string_view words, bool about);

/// Pictures are read whole into memory; larger files are refused (said in `ostx help`).
constexpr uint64_t kMaxPictureBytes = 256u << 20;

/// A decimal number that fills [begin, end) exactly and lies in [min, max].
bool ParseNumber(const char* begin, const char* end, int min, int max, int* value);
/// Hands the whole free pages inside the heap back to the system: a step that freed much of
/// what it allocated leaves them resident, where the next step's peak would count them.
void ReleaseFreeHeap();
/// Keeps blocks from 128 KiB up in mappings of their own, whatever was freed before, so that
/// freeing one hands its memory back at once: a command held to a peak sets this first.
void KeepLargeBlocksMapped();

/// A command's own scratch folder: removed with everything in it on every way out, and on INT,
/// TERM and HUP (the program installs that clean-up at its start).
struct CommandFolder {
    std::string path;

    CommandFolder() = default;
    CommandFolder(const CommandFolder&) = delete;
    CommandFolder& operator=(const CommandFolder&) = delete;
    ~CommandFolder();

    /// Makes a new folder whose name starts with `prefix`, removed on those signals from now on.
    OSTX_NODISCARD ResultCode Create(const char* prefix);
};

/// A font manager and a 32-bit bitmap canvas drawing with it, released on scope exit. The
/// canvas starts at 1 x 1, to be measured on and then sized.
struct FontCanvas {
    DFontManagerQuartz* fonts = nullptr;
    DCanvasQuartzBitmap* canvas = nullptr;

    FontCanvas() = default;
    FontCanvas(const FontCanvas&) = delete;
    FontCanvas& operator=(const FontCanvas&) = delete;
    ~FontCanvas();

    /// Makes both; 0, or the exit status after reporting what failed.
    int Create();
    /// Writes the canvas as a PNG file through SafeSave: a failure leaves whatever was at
    /// `path` as it was. 0, or the exit status after
    /// reporting what failed.
    int SavePNG(const std::string& path);
};

/// ostx zip list | cat: the entries of ZIP packages (with --sha1 what cat gives of each), and
/// their bytes. RunZip takes either verb.
/// doc convert IN OUT [--format N] [--password P].
int RunDocConvert(Args& args);
/// doc count FILE... [--story S]: the word count of the main text or of one whole story.
int RunDocCount(Args& args);
std::span<const Verb> ZipVerbs();
int RunZip(Args& args);

/// ostx cfb list | cat: the streams of compound files (with --sha1 what cat gives of each), and
/// one stream's bytes. RunCfb takes either verb.
std::span<const Verb> CfbVerbs();
int RunCfb(Args& args);

/// ostx decrypt IN OUT [IN OUT]... --password P: standard-encrypted packages to plain ones.
int RunDecrypt(Args& args);
/// ostx encrypt IN OUT [IN OUT]... --password P: plain packages to standard-encrypted ones.
int RunEncrypt(Args& args);

/// `ostx files`: the application's folders, stored paths, file types and viewer lists.
std::span<const Verb> FilesVerbs();
/// `ostx index`: the application's file-name index: add, remove, prune, rebuild, search.
std::span<const Verb> IndexVerbs();

/// ostx xml tokens FILE PART: the XML tokenizer's items of a package part, one a line
/// (offset, length, depth, kind, text; tab-separated).
std::span<const Verb> XmlVerbs();
int RunXml(Args& args);
/// ostx props FILE...: title, author, description, created and modified of documents.
int RunProps(Args& args);

/// ostx render-text TEXT OUT.png --font NAME --size PT: one line drawn through the canvas.
int RunRenderText(Args& args);

/// ostx picture FILE OUT.png [--size WxH]: a picture file (BMP, DIB, JPEG, PNG, WMF, EMF,
/// PICT) drawn through the canvas at its own size or the given one.
int RunPicture(Args& args);

/// ostx sheet: the verbs below, and funcs (the worksheet function table, one function number a
/// line: number, name, fewest and most arguments, flags, result class, argument classes,
/// ignore-for-circular; tab-separated) and format (a number through a number format).
std::span<const Verb> SheetVerbs();
/// ostx sheet ref TEXT: the consumed length, kind, sheet names, both corners with their
/// relative flags, and the reference printed back.
int RunSheetRef(Args& args);
/// ostx sheet journal FILE...: each journal line's offset, record, class and running balance.
int RunSheetJournal(Args& args);
/// ostx sheet input TEXT [--cell REF] [--format FORMAT] [--locale TYPE] [--strings FILE.xml]
/// [--1904] [--today YYYY-MM-DD]: what typing TEXT into a cell gives.
int RunSheetInput(Args& args);
/// ostx sheet cfb list FILE | sheet cfb cat FILE STREAM: the root storage's streams through the
/// spreadsheet engine's own compound-file code. RunSheetCfb takes either verb.
std::span<const Verb> SheetCfbVerbs();
int RunSheetCfb(Args& args);
/// ostx sheet ptg decode HEX | encode FORMULA [--cell REF] [--shared]: BIFF8 formula tokens
/// and formula text, both ways. RunSheetPtg takes either verb.
std::span<const Verb> SheetPtgVerbs();
int RunSheetPtg(Args& args);
/// ostx sheet records FILE... [--password P]: the workbook stream's records, one a line.
int RunSheetRecords(Args& args);
/// ostx sheet eval CELL=TEXT...: typed texts in a new workbook, shown after recalculation.
int RunSheetEval(Args& args);
/// ostx sheet dump FILE... [--password P]: what opening a binary workbook reads, without values.
int RunSheetDump(Args& args);
int RunSheetParts(Args& args);
/// ostx sheet info | cells | render | find | edit | unsuspend: workbook files through the
/// spreadsheet engine's module interface (sheet-info.cpp, sheet-cells.cpp, sheet-render.cpp,
/// sheet-find.cpp, sheet-edit.cpp).
int RunSheetInfo(Args& args);
int RunSheetCells(Args& args);
int RunSheetRender(Args& args);
int RunSheetFind(Args& args);
int RunSheetEdit(Args& args);
int RunSheetUnsuspend(Args& args);
/// ostx sheet chart FILE [--sheet N] [--index I] [--password P]: the chart model as read.
int RunSheetChart(Args& args);

/// ostx docx changes PATH: a .docx part's change file (header, each change record with its
/// diffs: kind, offset, length, bytes escaped) or the byte-offset cache's "xmlByteCache.zuv"
/// (each block with its entries), tab-separated; a damaged file after what could be read.
int RunDocxChanges(Args& args);
/// ostx docx fonts FILE [--password P]: the font table as the model indexes it ("font INDEX
/// FAMILY NAME" in index order, then "default", "major" and "minor" with index and name).
int RunDocxFonts(Args& args);
/// ostx docx text FILE [--story S] [--password P]: the stories' characters as the model's story
/// parts hold them, UTF-8, control characters and field instructions kept.
int RunDocxText(Args& args);

/// ostx docx styles FILE [--resolve] [--password P]: the style list the user interface gets and,
/// with --resolve, each style's resolved properties.
int RunDocxStyles(Args& args);
/// ostx docx numbering FILE [--password P]: each list with its levels resolved.
int RunDocxNumbering(Args& args);
/// ostx docx tables FILE [--password P]: every position table the model fills at open.
int RunDocxTables(Args& args);

/// ostx doc identify FILE...: per file a line of its path, the word-processing engine's format
/// number for it and its first line ending (0 none, 1 LF, 2 CR, 3 CR LF).
std::span<const Verb> DocVerbs();
/// ostx doc resume FILE ID:CHECKSUM --scratch DIR [--recover|--abandon]: a suspended document
/// back from its working files, its signature, whether they were missing, whether recorded
/// edits were replayed, and its text; suspended again at the end.
int RunDocResume(Args& args);

/// ostx ppt info FILE... [--scratch DIR] | picture FILE INDEX OUT: what the binary
/// presentation model reads (cmd_ppt.cpp).
std::span<const Verb> PptVerbs();

/// ostx docx parts FILE: what the Open XML word-processing model unpacks from a package.
std::span<const Verb> DocxVerbs();

/// ostx pptx part | rels: a presentation package's parts through read-only part streams, and
/// its relationships as the relationship part reads them.
std::span<const Verb> PptxVerbs();
/// ostx slides (cmd_slides*.cpp).
std::span<const Verb> SlidesVerbs();

/// ostx wpstore VIEW FILE: what the word-processing store reads from a binary Word document
/// (the FIB, the text, the plexes, the formatting, the references), one view each. --batch
/// FILE... runs a view without arguments of its own over many files, each file's output in a
/// record ("file<TAB>PATH", "status<TAB>EXIT<TAB>BYTES", the bytes).
std::span<const Verb> WpStoreViews();
