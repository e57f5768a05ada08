// Subcommands of ostx. Each takes the arguments after its own name and returns the process
// exit status: 0 success, 1 a failure (named with its file, reason and result code on standard
// error), 2 bad usage. Standard output is flushed and checked by the caller (FinishStdout).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "core/result.h"
#include "core/vfile.h"
#include "core/zip-package.h"
#include "core/zip.h"

class DCanvasQuartzBitmap;
class DFontManagerQuartz;

/// Pictures are read whole into memory; larger files are refused (said in `ostx help`).
constexpr uint64_t kMaxPictureBytes = 256u << 20;

/// A decimal number that fills [begin, end) exactly and lies in [min, max].
bool ParseNumber(const char* begin, const char* end, int min, int max, int* value);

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

/// ostx zip list [--sha1] FILE... | zip cat FILE PART...
int RunZip(Args& args);

/// ostx cfb list [--sha1] FILE... | cfb cat FILE STREAM-PATH: the streams of compound files
/// (with --sha1 each stream's byte count and SHA-1), and one stream's bytes.
int RunCfb(Args& args);

/// ostx decrypt IN OUT [IN OUT]... --password P: standard-encrypted packages to plain ones.
int RunDecrypt(Args& args);
/// ostx encrypt IN OUT [IN OUT]... --password P: plain packages to standard-encrypted ones.
int RunEncrypt(Args& args);

/// ostx xml tokens FILE PART: the XML tokenizer's items of a package part, one a line
/// (offset, length, depth, kind, text; tab-separated).
int RunXml(Args& args);
/// ostx props FILE...: title, author, description, created and modified of documents.
int RunProps(Args& args);

/// ostx render-text TEXT OUT.png --font NAME --size PT: one line drawn through the canvas.
int RunRenderText(Args& args);

/// ostx picture FILE OUT.png [--size WxH]: a picture file (BMP, DIB, JPEG, PNG, WMF, EMF,
/// PICT) drawn through the canvas at its own size or the given one.
int RunPicture(Args& args);

/// ostx sheet funcs: the worksheet function table, one function number a line (number, name,
/// fewest and most arguments, flags, result class, argument classes, ignore-for-circular;
/// tab-separated).
int RunSheet(Args& args);
/// ostx sheet ref TEXT: the consumed length, kind, sheet names, both corners with their
/// relative flags, and the reference printed back.
int RunSheetRef(Args& args);
/// ostx sheet input TEXT [--cell REF] [--format FORMAT] [--locale TYPE] [--strings FILE.xml]
/// [--1904] [--today YYYY-MM-DD]: what typing TEXT into a cell gives.
int RunSheetInput(Args& args);
/// ostx sheet cfb list [--sha1] FILE... | sheet cfb cat FILE STREAM: the root storage's streams
/// through the spreadsheet engine's own compound-file code.
int RunSheetCfb(Args& args);
/// ostx sheet ptg decode HEX | encode FORMULA [--cell REF] [--shared]: BIFF8 formula tokens
/// and formula text, both ways.
int RunSheetPtg(Args& args);
/// ostx sheet eval CELL=TEXT...: typed texts in a new workbook, shown after recalculation.
int RunSheetEval(Args& args);

/// ostx wpstore fib FILE: the FIB, DOP values and story starts of a binary Word document as
/// the word-processing store reads them.
int RunWpStore(Args& args);
