// What the ostx sheet verbs that work on a workbook file share: a module handle over a scratch
// folder with the document open in it, addresses in A1 form, the cells' texts, and the step
// clock of --times. The verbs call the engine's module interface and nothing that the screen
// could not call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core/result.h"
#include "sheet/engine/gdw-file.h"

struct gdw_left_out;
struct xls_file;

/// A handle over its scratch folder: the command's own folder (removed at exit) or one the
/// caller named with --scratch (kept, so that a suspended document can be unsuspended later).
/// The document is closed and the handle released on every way out, before the folder goes.
struct SheetBook {
    CommandFolder own;
    std::string folder;
    std::vector<uint16_t> folderUnits;
    gdw_file* handle = nullptr;
    std::string path;
    gdw_file_signature signature{};

    SheetBook() = default;
    SheetBook(const SheetBook&) = delete;
    SheetBook& operator=(const SheetBook&) = delete;
    ~SheetBook();

    /// The folder (`scratch` empty: a new one of the command's own) and the handle. 0, or the
    /// exit status after reporting what failed.
    int Create(const std::string& scratch);
    /// Opens `path` with the password (null: none) through the handle; reports a failure with
    /// the file's name and returns its exit status.
    int Open(const std::string& file, const std::string* password);
    /// Opens the suspended document again from its journal; reports a failure likewise.
    int Unsuspend(const std::string& file, const std::string* password,
                  const gdw_file_signature& suspended);
};

/// The options every file verb takes: --password P, --scratch DIR.
struct SheetFileOptions {
    bool hasPassword = false;
    std::string password;
    std::string scratch;
    const std::string* Password() const { return hasPassword ? &password : nullptr; }
};

/// The step clock of --times: each step's wall time in milliseconds, printed to standard error
/// as "time<TAB>STEP<TAB>MS", then the peak resident set ("peak-rss-kib<TAB>KIB").
class SheetTimes {
public:
    explicit SheetTimes(bool on) : m_on(on), m_start(std::chrono::steady_clock::now()) {}
    /// Ends the step that started at the last lap (or at construction) under `step`.
    void Lap(const std::string& step);
    /// Restarts the clock without a step (output between steps).
    void Skip() { m_start = std::chrono::steady_clock::now(); }
    /// Writes the steps and the peak resident set to standard error.
    void Print() const;

    /// While it lives, the steps of a workbook open on this thread end laps of `times`.
    class OpenSteps {
    public:
        explicit OpenSteps(SheetTimes& times);
        ~OpenSteps();
        OpenSteps(const OpenSteps&) = delete;
        OpenSteps& operator=(const OpenSteps&) = delete;
    };

private:
    bool m_on;
    std::chrono::steady_clock::time_point m_start;
    std::string m_lines;
};

/// What each sheet of the open workbook left out past the engine's edge, in words, one line a
/// sheet ("sheet \"Wide\": columns IW to KY (3 cells) ..."); empty when nothing was. The open
/// prints each as a note ("ostx: FILE: note: ...").
std::vector<std::string> SheetLeftOutLines(gdw_file* handle);
/// The line of one sheet, named `sheet`, that left out `out`; empty when it left nothing out.
std::string SheetLeftOutLine(const std::string& sheet, const gdw_left_out& out);
/// The same lines for a workbook the verbs read without the handle (dump, parts); a binary
/// workbook leaves nothing out.
std::vector<std::string> SheetLeftOutLines(xls_file* wb);
/// Prints each line as a note of `file` on standard error ("ostx: FILE: note: ...").
void SheetNoteLeftOut(const std::string& file, const std::vector<std::string>& lines);

/// "ostx: FILE: WORDS (0xCODE)" for a failure of the document `file`; returns 1.
int SheetFail(const std::string& file, ResultCode rc, const char* step = nullptr);

/// The address "B12" of a zero-based column and row.
std::string SheetA1(uint32_t col, uint32_t row);
void SheetAppendA1(std::string* out, uint32_t col, uint32_t row);
/// A cell "B12" or a range "A1:C3" (either corner first), without a sheet: its corners in order.
bool SheetParseRange(const std::string& text, uint32_t* c0, uint32_t* r0, uint32_t* c1,
                     uint32_t* r1);
/// A UTF-16 text of the interface as UTF-8 (surrogate pairs joined).
std::string SheetUtf8(const uint16_t* units, size_t count);
void SheetAppendUtf8(std::string* out, const uint16_t* units, size_t count);
/// UTF-8 as zero-terminated UTF-16 for the interface; false for malformed UTF-8.
bool SheetUtf16(const std::string& text, std::vector<uint16_t>* units);
/// A number in the shortest form that reads back exactly.
std::string SheetNumber(double value);
void SheetAppendNumber(std::string* out, double value);
/// SheetNumber's text for a number whose shortest form has at most six decimals (and whose
/// digits read as an integer stay below 2^50), written into `text` without the general
/// conversion, and for zero: its length, or 0 for any other number.
size_t SheetShortNumber(double value, char (&text)[32]);
/// A sheet's title through the interface (screen index).
std::string SheetTitle(gdw_file* handle, int32_t screen);
