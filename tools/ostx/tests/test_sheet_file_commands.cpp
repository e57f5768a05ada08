// ostx sheet info, cells, render, find, edit and unsuspend: a workbook file through the module
// interface, run as a person or a script runs the program. The steps of edit are checked by
// what they leave (the active cell shown, the file saved and read again, another process
// unsuspending the journal), the failures by exit status, message and what is left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/zip.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_sheet_file_commands {

namespace {

namespace fs = std::filesystem;
using ostxtest::Lines;
using ostxtest::Ostx;

/// A copy of a corpus workbook in a folder of the test's own, with a scratch folder beside.
struct Book {
    // The default is a binary workbook of three sheets that opens on its second one. Tests that
    // pass another corpus file must give a name with the fitting extension themselves.
    explicit Book(const char* corpus = "poi/spreadsheet/SampleSS.xls", const char* name = "a.xls") {
        path = dir / name;
        fs::copy_file(testsupport::CorpusPath(corpus), path);
        // A copy can take over the mode of its source. Write permission is set here so that a save
        // step fails or succeeds for its own reasons, not because the corpus is kept read-only.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
    // Only names the folder. Nothing here creates it, so a test that looks inside relies on a run
    // with --scratch having made it.
    std::string Scratch() const { return dir / "scratch"; }
    testsupport::ScopedDir dir;
    // Set in the constructor's body, after dir exists, since the file lies inside that folder.
    std::string path;
};

// Takes the head by value, so the caller's list stays as it was and one prefix can serve several
// runs.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The number a signature is expected to hold after its colon. A checksum of 0 is turned into 1, so
// the result is not zero for any content; the comparison in the save test depends on the same
// rule.
uint32_t Crc(const std::string& path) {
    const auto bytes = testsupport::ReadAll(path);
    uLong crc = crc32(0, bytes.data(), uInt(bytes.size()));
    return crc == 0 ? 1 : uint32_t(crc);
}

// Gives what follows the first "signature" field, the tag and its tab being 10 characters. The
// result is empty when no such line was printed, which a caller must check before taking the text
// apart.
std::string SignatureOf(const std::string& out) {
    for (const std::string& line : Lines(out))
        if (line.rfind("signature\t", 0) == 0)
            return line.substr(10);
    return "";
}

// These verbs only read, so they run on the corpus file itself and not on a copy. The line "active
// 1" matters to the later tests too: edit steps without a sheet step act on Sheet Number 2.
TEST(SheetFileCommandsCorpus, InfoCellsAndFindReportTheOpenWorkbook) {
    const std::string file = testsupport::CorpusPath("poi/spreadsheet/SampleSS.xls");
    auto info = Ostx({"sheet", "info", file});
    ASSERT_EQ(0, info.status) << info.err;
    EXPECT_EQ((std::vector<std::string>{"sheet\t0\tworksheet\tB4\tIV65536\tFirst Sheet",
                                        "sheet\t1\tworksheet\tD7\tIV65536\tSheet Number 2",
                                        "sheet\t2\tworksheet\tA1\tIV65536\tSheet3", "active\t1",
                                        "lock\tnone"}),
              Lines(info.out));
    auto cells = Ostx({"sheet", "cells", file, "A6:D7"});
    ASSERT_EQ(0, cells.status) << cells.err;
    // Only the second sheet has cells there; the sum is a formula with its formula-bar text.
    EXPECT_EQ(
        (std::vector<std::string>{
            "Sheet Number 2\tA6\ttext\tcb=1\tcb=1", "Sheet Number 2\tB6\ttext\tcb=10\tcb=10",
            "Sheet Number 2\tC6\ttext\tcb=2\tcb=2", "Sheet Number 2\tD6\ttext\tcb=sum\tcb=sum",
            "Sheet Number 2\tA7\tnumber\t1\t1", "Sheet Number 2\tB7\tnumber\t10\t10",
            "Sheet Number 2\tC7\tnumber\t2\t2", "Sheet Number 2\tD7\tnumber\t13\t13\t=SUM(A7:C7)"}),
        Lines(cells.out));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> matches;
    } cases[] = {
        {{}, {"0\tA1", "1\tA1", "1\tA4"}},
        {{"--in-sheet"}, {"1\tA1", "1\tA4"}},
        {{"--case"}, {"0\tA1", "1\tA1", "1\tA4"}},
    };
    // The search covers the workbook unless --in-sheet narrows it to the active sheet, number 1,
    // which drops the match in sheet 0. With --case the list is the same, because the lower-case
    // letter occurs in each of these cells.
    for (const Case& c : cases) {
        auto found = Ostx(With({"sheet", "find", file, "a"}, c.options));
        EXPECT_EQ(0, found.status) << found.err;
        EXPECT_EQ(c.matches, Lines(found.out)) << testing::PrintToString(c.options);
    }
    // Case is ignored by default, so CB=1 finds cb=1 in A6. B6 holds cb=10, which contains the
    // text but is not equal to it, so --whole must leave it out.
    auto whole = Ostx({"sheet", "find", file, "CB=1", "--whole"});
    EXPECT_EQ((std::vector<std::string>{"1\tA6"}), Lines(whole.out)) << whole.err;
    // With --case the capitals match nothing, and the one hit of the search before must go.
    auto caseOnly = Ostx({"sheet", "find", file, "CB=1", "--whole", "--case"});
    EXPECT_TRUE(caseOnly.out.empty()) << caseOnly.out;
}

// The numbers come from row 7 of the second sheet, 1, 10, 2 and their sum 13 in D7. E7 doubles it
// to 26. Copied to D8, the sum moves its references down to the empty row 8 and gives 0. With
// column A deleted, the sum stands in C7 over the remaining 10 and 2, so 12.
TEST(SheetFileCommandsCorpus, EditStepsEachCallTheInterface) {
    // Each case runs on a fresh copy; "show" prints the active cell (address, display text,
    // formula-bar text).
    struct Case {
        // The name serves only the failure messages. The steps follow the file on the command
        // line, and the output must match line for line, so an unexpected extra line fails as
        // well.
        const char* name;
        std::vector<std::string> steps;
        std::vector<std::string> out;
        // Only the package case names another workbook; the rest leave this out and run on the
        // binary one.
        const char* corpus = "poi/spreadsheet/SampleSS.xls";
    } cases[] = {
        {"type", {"select", "C3", "type", "42", "show"}, {"show\tC3\t42\t42"}},
        {"formula",
         {"sheet", "1", "select", "E7", "type", "=D7*2", "show"},
         {"show\tE7\t26\t=D7*2"}},
        {"undo and redo",
         {"select", "C3", "type", "x", "undo", "show", "redo", "show"},
         {"show\tC3\t\t", "show\tC3\tx\tx"}},
        {"clear", {"sheet", "1", "select", "A1", "clear", "show"}, {"show\tA1\t\t"}},
        {"copy and paste",
         {"sheet", "1", "select", "D7", "copy", "select", "D8", "paste", "show"},
         {"show\tD8\t0\t=SUM(A8:C8)"}},
        {"cut and paste",
         {"sheet", "1", "select", "A1", "cut", "select", "F1", "paste", "show", "select", "A1",
          "show"},
         {"show\tF1\tStart of 2nd sheet\tStart of 2nd sheet", "show\tA1\t\t"}},
        {"insert rows moves the cells below",
         {"sheet", "1", "insert", "rows", "1", "2", "select", "A3", "show"},
         {"show\tA3\tStart of 2nd sheet\tStart of 2nd sheet"}},
        {"delete columns",
         {"sheet", "1", "delete", "cols", "A", "1", "select", "C7", "show"},
         {"show\tC7\t12\t=SUM(A7:B7)"}},
        {"sort a package",
         {"select", "C3", "type", "2", "select", "C4", "type", "1", "select", "C3:C4", "sort", "C",
          "asc", "select", "C3", "show"},
         {"show\tC3\t1\t1"},
         "poi/spreadsheet/SampleSS.xlsx"},
        {"sort a binary workbook",
         {"select", "C3", "type", "2", "select", "C4", "type", "1", "select", "C3:C4", "sort", "C",
          "asc", "select", "C3", "show"},
         {"show\tC3\t1\t1"}},
        {"changed",
         {"changed", "type", "1", "changed"},
         {"changed\tno\tundo\tno\tredo\tno", "changed\tyes\tundo\tyes\tredo\tno"}},
    };
    for (const Case& c : cases) {
        // A new copy for each case, so no case sees the cells or the undo history of another. Its
        // extension follows the corpus file's, so a package is not opened under a binary
        // workbook's name.
        Book book(c.corpus, std::string(c.corpus).ends_with(".xlsx") ? "a.xlsx" : "a.xls");
        auto run = Ostx(With({"sheet", "edit", book.path}, c.steps));
        EXPECT_EQ(0, run.status) << c.name << ": " << run.err;
        EXPECT_EQ(c.out, Lines(run.out)) << c.name;
    }
}

TEST(SheetFileCommandsCorpus, SheetAndViewStepsShowInInfo) {
    Book book;
    // Sheet numbers are those at the moment of the step. After the rename the sheets are First
    // Sheet, Sheet Number 2, Third; the insert at 0 moves each up by one, so delete-sheet 2
    // removes Sheet Number 2 and not Third. The order of the steps therefore decides which names
    // remain.
    auto run =
        Ostx({"sheet",  "edit",         book.path, "rename", "2",    "Third",  "insert-sheet",
              "0",      "delete-sheet", "2",       "sheet",  "0",    "freeze", "B3",
              "format", "bold",         "on",      "hide",   "rows", "4",      "5",
              "resize", "cols",         "B",       "10",     "save"});
    ASSERT_EQ(0, run.status) << run.err;
    // A second process reads the file again, so the lines show what was saved and not what the
    // editing run held in memory. The bold format and the width of column B have no field here;
    // for them the test asks only that the run succeeds.
    auto info = Ostx({"sheet", "info", book.path});
    ASSERT_EQ(0, info.status) << info.err;
    // The new sheet is first; hiding rows 4 and 5 gave them records, so its used range reaches
    // them; frozen: column A and rows 1 and 2 at 72 dots per inch.
    EXPECT_EQ((std::vector<std::string>{
                  "sheet\t0\tworksheet\tA5\tIV65536\tSheet1", "frozen\t0\t0,0,48,25",
                  "sheet\t1\tworksheet\tB4\tIV65536\tFirst Sheet",
                  "sheet\t2\tworksheet\tA1\tIV65536\tThird", "active\t0", "lock\tnone"}),
              Lines(info.out));
}

TEST(SheetFileCommandsCorpus, SaveKeepsTheEditsAndTheSignatureNamesTheFile) {
    Book book;
    // The timing lines number the steps from 1, so sheet is step 1 and save is step 4, as expected
    // below. The changed step comes last to report the state the save leaves.
    auto run = Ostx({"sheet", "edit", "--times", book.path, "sheet", "1", "select", "B2", "type",
                     "saved text", "save", "changed"});
    ASSERT_EQ(0, run.status) << run.err;
    const std::string signature = SignatureOf(run.out);
    // The part after the colon is the checksum, in decimal, of the bytes now on disk, so it must
    // be taken after the run and before anything else writes the file.
    EXPECT_EQ(std::to_string(Crc(book.path)), signature.substr(signature.find(':') + 1));
    // After a save there is nothing to undo either: the edit that was undoable before it is no
    // longer offered.
    EXPECT_NE(std::string::npos, run.out.find("changed\tno\tundo\tno\tredo\tno"));
    // The times go to standard error, which keeps the signature and the step output on standard
    // output readable by a script.
    for (const char* step :
         {"time\treading\t", "time\tdependency-list\t", "time\trecalculation\t",
          "time\tjournal-and-view\t", "time\t1:sheet\t", "time\t4:save\t", "peak-rss-kib\t"})
        EXPECT_NE(std::string::npos, run.err.find(step)) << step << " in " << run.err;
    auto cells = Ostx({"sheet", "cells", book.path, "B2"});
    EXPECT_NE(std::string::npos, cells.out.find("Sheet Number 2\tB2\ttext\tsaved text\tsaved text"))
        << cells.out;

    // Save as goes on on the new file and leaves the old one as it was.
    const auto before = testsupport::ReadAll(book.path);
    const std::string other = book.dir / "b.xls";
    // "in b" is typed before the save-as and "more" after it into the same cell. Only if the plain
    // save at the end goes to the new file does that file hold "more" while the old one keeps its
    // bytes.
    auto as = Ostx({"sheet", "edit", book.path, "select", "A1", "type", "in b", "save-as", other,
                    "type", "more", "save"});
    ASSERT_EQ(0, as.status) << as.err;
    EXPECT_EQ(before, testsupport::ReadAll(book.path));
    auto moved = Ostx({"sheet", "cells", other, "A1"});
    EXPECT_NE(std::string::npos, moved.out.find("Sheet Number 2\tA1\ttext\tmore\tmore"))
        << moved.out;
}

TEST(SheetFileCommandsCorpus, CellsGiveEachFormulaItsOwnText) {
    // Formula texts listed one after another, a long one before shorter ones: each line holds
    // its own formula's text whole, and nothing of the one before.
    Book book;
    // The order is the point: the long first text is followed by a three-character one, and the
    // long fourth by "=1", so leftovers of a longer text would show at the end of a shorter one.
    const std::vector<std::string> formulas = {"=SUM(A1:A3)*2+ROUND(1.25,1)", "=A1", "=\"x\"&K2",
                                               "=K3&K3&K3&K3&K3&K3&K3&K3&K3", "=1"};
    std::vector<std::string> steps;
    // Cells are numbered from 1, so formula 0 goes into K1 and formula 4 into K5. They are typed
    // in one run and saved once, then read by another process.
    for (size_t i = 0; i < formulas.size(); ++i)
        steps.insert(steps.end(), {"select", "K" + std::to_string(i + 1), "type", formulas[i]});
    steps.push_back("save");
    auto edit = Ostx(With({"sheet", "edit", book.path}, steps));
    ASSERT_EQ(0, edit.status) << edit.err;
    auto cells = Ostx({"sheet", "cells", book.path, "K1:K5"});
    ASSERT_EQ(0, cells.status) << cells.err;
    const std::vector<std::string> lines = Lines(cells.out);
    // Must stop the test on a mismatch, since the loop below indexes the lines by formula number.
    ASSERT_EQ(formulas.size(), lines.size()) << cells.out;
    for (size_t i = 0; i < formulas.size(); ++i) {
        const std::string& line = lines[i];
        // The formula-bar text is the last field of the line. None of the formulas contains a tab,
        // so what follows the last tab is the whole text.
        EXPECT_EQ(formulas[i], line.substr(line.rfind('\t') + 1)) << line;
    }
}

TEST(SheetFileCommandsCorpus, SuspendedEditsComeBackInAnotherProcess) {
    Book book;
    // The edit is not saved: it lives only in the scratch folder, and the signature printed here
    // is what the next process needs to find it.
    auto suspend = Ostx({"sheet", "edit", book.path, "--scratch", book.Scratch(), "select", "C3",
                         "type", "kept", "suspend"});
    ASSERT_EQ(0, suspend.status) << suspend.err;
    const std::string signature = SignatureOf(suspend.out);
    // Stops here if no signature came, since the journal's name and the later commands are built
    // from it.
    ASSERT_FALSE(signature.empty()) << suspend.out;
    EXPECT_TRUE(fs::exists(book.Scratch() + "/.kept"));
    // The part of the signature before the colon names the journal file; the part after it stands
    // for the workbook's bytes.
    EXPECT_TRUE(fs::exists(book.Scratch() + "/journal" + signature.substr(0, signature.find(':'))));
    // The undo after the first show proves that the history came back along with the cell.
    // Suspending again must print the same signature, because the workbook on disk has not changed
    // and the journal keeps its number.
    auto back = Ostx({"sheet", "unsuspend", book.path, signature, "--scratch", book.Scratch(),
                      "select", "C3", "show", "undo", "show", "suspend"});
    ASSERT_EQ(0, back.status) << back.err;
    EXPECT_EQ((std::vector<std::string>{"show\tC3\tkept\tkept", "show\tC3\t\t",
                                        "signature\t" + signature}),
              Lines(back.out));
    // The file changes: the journal is given up, and a second try finds it missing.
    auto changed = Ostx({"sheet", "edit", book.path, "type", "other", "save"});
    ASSERT_EQ(0, changed.status) << changed.err;
    auto first = Ostx({"sheet", "unsuspend", book.path, signature, "--scratch", book.Scratch()});
    EXPECT_EQ(1, first.status);
    EXPECT_NE(std::string::npos, first.err.find("(0x0737174D)")) << first.err;
    // The same command as before on purpose. The different code shows that the first refusal also
    // removed the journal, so the two runs cannot be swapped or merged.
    auto second = Ostx({"sheet", "unsuspend", book.path, signature, "--scratch", book.Scratch()});
    EXPECT_EQ(1, second.status);
    EXPECT_NE(std::string::npos, second.err.find("(0x0737174E)")) << second.err;
}

TEST(SheetFileCommandsCorpus, FailuresNameTheFileAndTheCode) {
    Book book;
    const std::string text = book.dir / "notes.xls";
    // The name says workbook and the content does not, so the refusal has to come from what is
    // read.
    testsupport::WriteAll(text, std::string("not a workbook\n"));
    const std::string fifo = book.dir / "pipe.xls";
    // An ordinary open of a pipe for reading waits until someone opens it for writing, and nobody
    // does here. The program must refuse it by its kind to finish at all.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string password = book.dir / "password.xls";
    // Copied, because one case below aims a save-as at it and its bytes are compared afterwards.
    fs::copy_file(testsupport::CorpusPath("poi/spreadsheet/password.xls"), password);
    struct Case {
        std::vector<std::string> args;
        int status;
        // Looked for anywhere in the error output, so the wording around it is free.
        const char* message;
    } cases[] = {
        {{"sheet", "edit", text, "--scratch", book.Scratch()}, 1, "(0x0737174F)"},
        {{"sheet", "info", fifo}, 1, "pipe.xls"},
        {{"sheet", "cells", password}, 1, "(0x07371732)"},
        {{"sheet", "cells", password, "--password", "wrong"}, 1, "(0x07371732)"},
        {{"sheet", "edit", book.path, "save-as", password}, 1, "(0x0737010C)"},
        {{"sheet", "edit", book.path, "jump"}, 2, "'jump' is not a step"},
        {{"sheet", "edit", book.path, "select"}, 2, "select needs 1 word"},
        {{"sheet", "edit", book.path, "suspend"}, 2, "--scratch"},
        {{"sheet", "edit", book.path, "--scratch", book.Scratch(), "suspend", "undo"},
         2,
         "nothing may follow suspend"},
        {{"sheet", "edit", book.path, "delete-sheet", "0", "delete-sheet", "0", "delete-sheet",
          "0"},
         1,
         "step 3 delete-sheet"},
        {{"sheet", "unsuspend", book.path, "12:34"}, 2, "--scratch"},
        {{"sheet", "render", book.path}, 2, "OUT.png"},
    };
    // Taken before the cases run: the save-as onto this existing file must be refused, not replace
    // it.
    const auto saved = testsupport::ReadAll(password);
    // The cases share one book. None of them saves to it, so the deleted sheets of one run are
    // back in the next. The workbook has three sheets: two deletions work and the third, which
    // would leave none, is reported as step 3, counted from 1.
    for (const Case& c : cases) {
        auto run = Ostx(c.args);
        // Status 2 marks a command line that is wrong in itself, such as an unknown step or a
        // missing word; status 1 marks one that failed on the file or while a step ran.
        EXPECT_EQ(c.status, run.status) << testing::PrintToString(c.args) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message))
            << testing::PrintToString(c.args) << ": " << run.err;
    }
    EXPECT_EQ(saved, testsupport::ReadAll(password));
    // A refused open leaves nothing in the scratch folder but its own marks.
    for (const std::string& name : testsupport::ListFolder(book.Scratch()))
        EXPECT_TRUE(name == ".lock" || name == ".kept") << name;
    // The right password still opens the copy, which shows that the refusals above were about the
    // password and not about a damaged file.
    auto right = Ostx({"sheet", "cells", password, "--password", "password"});
    EXPECT_EQ(0, right.status) << right.err;
}

TEST(SheetFileCommandsCorpus, RenderDrawsTheScreenAsAsked) {
    Book book;
    const std::string png = book.dir / "a.png";
    auto run =
        Ostx({"sheet", "render", book.path, png, "--sheet", "1", "--size", "320x200", "--times"});
    ASSERT_EQ(0, run.status) << run.err;
    // Decoded by another program, so a mistake in writing the PNG is not hidden by the same
    // mistake in reading it.
    const ostxtest::Rgba picture = ostxtest::DecodeWithImageMagick(png);
    EXPECT_EQ(320, picture.width);
    EXPECT_EQ(200, picture.height);
    // Something besides white: the grid and the texts.
    EXPECT_NE(std::string::npos, picture.pixels.find_first_not_of('\xFF'));
    // Only the presence of these steps is checked here; their order and number have a test of
    // their own below.
    for (const char* step :
         {"time\treading\t", "time\tjournal-and-view\t", "time\tfirst-screen\t", "peak-rss-kib\t"})
        EXPECT_NE(std::string::npos, run.err.find(step)) << run.err;
    // With --check no picture path is given, and the answer is one line for each of the three
    // sheets.
    auto check = Ostx({"sheet", "render", "--check", book.path});
    EXPECT_EQ((std::vector<std::string>{"render\t0\tok", "render\t1\tok", "render\t2\tok"}),
              Lines(check.out))
        << check.err;
    // The workbook ends at sheet 2. The arguments are well formed, so this is a failure with
    // status 1, not a usage error.
    auto far = Ostx({"sheet", "render", book.path, png, "--sheet", "7"});
    EXPECT_EQ(1, far.status);
}

// The header rows of these workbooks have medium borders in palette colour 22 (silver), which
// LibreOffice draws silver (192, 192, 192) and thicker than a gridline: down a column free of
// text, the first line met is two pixels of silver, each channel within 6 of 192 (the grid's
// grey is 182, a border drawn black or one pixel wide fails), then the cell's white.
TEST(SheetFileCommandsCorpus, RenderDrawsBordersInTheirColourAndWidth) {
    for (const char* name : {"poi/spreadsheet/finance.xls", "poi/spreadsheet/rank.xls",
                             "poi/spreadsheet/sumifs.xls"}) {
        SCOPED_TRACE(name);
        Book book(name);
        const std::string png = book.dir / "a.png";
        auto run = Ostx({"sheet", "render", book.path, png, "--size", "400x120"});
        ASSERT_EQ(0, run.status) << run.err;
        const ostxtest::Rgba picture = ostxtest::DecodeWithImageMagick(png);
        ASSERT_EQ(400, picture.width);
        ASSERT_EQ(120, picture.height);
        // Pixels lie row by row, four bytes each. In a picture 400 wide, the pixel at (100, 2)
        // starts at byte (2 * 400 + 100) * 4 = 3600. The cast matters because the bytes are held
        // as char: where that is signed, 192 would read as -64.
        const auto channels = [&](int x, int y) {
            const size_t at = (size_t(y) * size_t(picture.width) + size_t(x)) * 4;
            return std::array<int, 3>{uint8_t(picture.pixels[at]), uint8_t(picture.pixels[at + 1]),
                                      uint8_t(picture.pixels[at + 2])};
        };
        // Accepts 186 to 198 in each channel. The grid's grey of 182 is 10 away, so a gridline
        // cannot pass for the border.
        const auto silver = [&](int x, int y) {
            for (int c : channels(x, y))
                if (std::abs(c - 192) > 6)
                    return false;
            return true;
        };
        const int x = 100; // in column A, right of its header's text
        int y = 0;
        // Walks down to the first pixel that is not pure white. If a gridline came before the
        // border the walk would stop on it and the silver check would fail.
        while (y < picture.height && channels(x, y) == std::array<int, 3>{255, 255, 255})
            ++y;
        // Covers both a column with nothing drawn, where y ends at the height, and a line too near
        // the bottom: the checks below read two rows further.
        ASSERT_LT(y + 2, picture.height);
        EXPECT_TRUE(silver(x, y)) << y << ": " << testing::PrintToString(channels(x, y));
        EXPECT_TRUE(silver(x, y + 1))
            << y + 1 << ": " << testing::PrintToString(channels(x, y + 1));
        // The third pixel must be white again, so a border three pixels thick, or a gridline drawn
        // right under it, fails too.
        EXPECT_EQ((std::array<int, 3>{255, 255, 255}), channels(x, y + 2)) << y + 2;
    }
}

TEST(SheetFileCommandsCorpus, RenderTimesEachStepOfTheOpenOnceInOrder) {
    // Both formats tell the reading, the dependency list and the recalculation apart; the
    // first screen is drawn after the reading alone, and drawn again once the formulas are
    // recalculated.
    for (const char* file : {"poi/spreadsheet/SampleSS.xls", "poi/spreadsheet/SampleSS.xlsx"}) {
        const std::string path = testsupport::CorpusPath(file);
        testsupport::ScopedDir dir;
        auto run = Ostx({"sheet", "render", path, dir / "a.png", "--times"});
        ASSERT_EQ(0, run.status) << file << ": " << run.err;
        std::vector<std::string> steps;
        // Keeps the name between the first two tabs. For "time", tab, "reading", tab, the second
        // tab is at 12, and 12 - 5 gives the 7 letters of the name. Other lines, such as the
        // memory figure, are passed over.
        for (const std::string& line : Lines(run.err))
            if (line.rfind("time\t", 0) == 0)
                steps.push_back(line.substr(5, line.find('\t', 5) - 5));
        // The whole list is compared, so a step reported twice, left out or out of order fails.
        EXPECT_EQ((std::vector<std::string>{"reading", "journal-and-view", "first-screen",
                                            "dependency-list", "recalculation", "redraw", "png"}),
                  steps)
            << file << ": " << run.err;
    }
}

/// A package of one worksheet, "One", whose parts a test replaces: name to XML.
using Parts = std::vector<std::pair<std::string, std::string>>;

const std::string kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Both arguments go into the sheet's XML as they are, so they must be well-formed markup already.
// beforeData is for elements that the format places ahead of sheetData, such as dimension.
Parts OneSheet(const std::string& rows, const std::string& beforeData = "") {
    // The common start of three content types; each Override below adds its own ending.
    const std::string types = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
             types + "sheet.main+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"" +
             types +
             "styles+xml\"/><Override PartName=\"/xl/worksheets/sheet1.xml\" "
             "ContentType=\"" +
             types + "worksheet+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                        "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                            kRelNs +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                            "</Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
                                "\"><sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                                "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             kRelNs +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
             "Type=\"" +
             kRelNs + "/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + kMainNs + "\"/>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + kMainNs + "\">" + beforeData +
                                         "<sheetData>" + rows + "</sheetData></worksheet>"},
    };
}

// Returns a reference into the list, so the caller can assign the whole part at once. Use it
// before the next call: adding a part can move the others and leave the reference dangling.
std::string& PartOf(Parts& parts, const std::string& name) {
    for (auto& [n, text] : parts)
        if (n == name)
            return text;
    // An unknown name becomes a new, empty part at the end. It is not entered in the content types
    // or relationships; a test that needs that must replace those parts too.
    parts.emplace_back(name, "");
    return parts.back().second;
}

// Parts are written in list order, so the content types come first. A failed ASSERT leaves only
// this function, and the caller goes on to its next line.
void WritePackage(const std::string& path, const Parts& parts) {
    ZipArchive* z = zipOpen2(path.c_str(), ZipAppendCreate, nullptr, nullptr);
    ASSERT_NE(nullptr, z);
    for (const auto& [name, data] : parts) {
        ZipFileInfo info{};
        // A fixed date, so the same parts give the same entry dates whenever the test runs.
        info.dosDate = 0x5A210000;
        ASSERT_EQ(ZipOk, zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0,
                                             nullptr, 8, 6));
        ASSERT_EQ(ZipOk, zipWriteInFileInZip(z, data.data(), uint32_t(data.size())));
        // An entry has to be closed before the next one is opened in the same archive.
        ASSERT_EQ(ZipOk, zipCloseFileInZip(z));
    }
    // Closing writes the archive's directory, without which the file is not a readable ZIP.
    ASSERT_EQ(ZipOk, zipClose(z, nullptr));
}

// Packages other programs open: a workbook part under a prefix, a Strict package with a date
// cell, and a sheet wider than the engine's 256 columns, which opens with what fits, names the
// columns left out, and refuses a save and a save as in words, leaving the file as it was.
TEST(SheetFileCommands, PrefixedStrictAndWidePackagesOpenAsTheyCan) {
    testsupport::ScopedDir dir;
    Parts prefixed = OneSheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>");
    // The part is replaced whole, with its elements under the prefix s. The sheet is named P
    // instead of One, so the output also shows that this part was the one read.
    PartOf(prefixed, "xl/workbook.xml") =
        "<s:workbook xmlns:s=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
        "\"><s:sheets><s:sheet name=\"P\" sheetId=\"1\" r:id=\"rId1\"/></s:sheets></s:workbook>";
    // The cell holds its date as ISO text. Its style number 1 counts from 0 and so means the
    // second xf of the styles part below, the one with the date format.
    Parts strict = OneSheet("<row r=\"1\"><c r=\"A1\" t=\"d\" s=\"1\"><v>2014-05-02T00:00:00</v>"
                            "</c></row>");
    PartOf(strict, "xl/styles.xml") = "<styleSheet xmlns=\"" + kMainNs +
                                      "\"><cellXfs count=\"2\"><xf/><xf numFmtId=\"14\"/>"
                                      "</cellXfs></styleSheet>";
    // Runs after the styles were replaced, so the new part is converted as well. The search goes
    // on behind each inserted text and not inside it, and a part without the namespace stays as it
    // is.
    for (auto& [name, text] : strict) {
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{kMainNs,
                                                  "http://purl.oclc.org/ooxml/spreadsheetml/main"},
              {kRelNs, "http://purl.oclc.org/ooxml/officeDocument/relationships"}})
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
                text.replace(at, from.size(), to), at += to.size();
    }
    const std::string a = dir.str() + "/prefixed.xlsx", b = dir.str() + "/strict.xlsx",
                      c = dir.str() + "/wide.xlsx";
    WritePackage(a, prefixed);
    WritePackage(b, strict);
    // Column IV is 9 * 26 + 22 = 256, the last that fits. IW is 257 and KY is 11 * 26 + 25 = 311,
    // so two of the three cells fall outside, as the note counts them.
    WritePackage(c, OneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"IW1\"><v>2</v></c>"
                             "<c r=\"KY1\"><v>3</v></c></row>",
                             "<dimension ref=\"A1:KY1\"/>"));
    auto p = Ostx({"sheet", "cells", a, "A1"});
    ASSERT_EQ(0, p.status) << p.err;
    EXPECT_EQ((std::vector<std::string>{"P\tA1\tnumber\t7\t7"}), Lines(p.out));
    auto st = Ostx({"sheet", "cells", b, "A1"});
    ASSERT_EQ(0, st.status) << st.err;
    // The date is the 1900 system's serial of 2 May 2014, shown in the cell's date format.
    EXPECT_EQ((std::vector<std::string>{"One\tA1\tnumber\t41761\t5/2/2014"}), Lines(st.out));

    // Asks for the full width the engine has. The open succeeds with status 0, the cells that fit
    // are on standard output and the note goes to standard error.
    auto wide = Ostx({"sheet", "cells", c, "A1:IV1"});
    ASSERT_EQ(0, wide.status) << wide.err;
    EXPECT_EQ((std::vector<std::string>{"One\tA1\tnumber\t1\t1"}), Lines(wide.out));
    EXPECT_NE(std::string::npos,
              wide.err.find("ostx: " + c + ": note: sheet \"One\": columns IW to KY (2 cells)"))
        << wide.err;
    EXPECT_NE(std::string::npos, wide.err.find("read-only")) << wide.err;
    auto info = Ostx({"sheet", "info", c});
    EXPECT_NE(std::string::npos, info.out.find("lock\twrite-protected")) << info.out;
    // Every verb says the same, dump and parts too, which read the workbook without the
    // engine's handle.
    EXPECT_EQ(wide.err, info.err);
    for (const char* verb : {"dump", "parts"}) {
        auto run = Ostx({"sheet", verb, c});
        EXPECT_EQ(0, run.status) << verb << ": " << run.err;
        EXPECT_EQ(wide.err, run.err) << verb;
    }
    const auto before = testsupport::ReadAll(c);
    const std::string other = dir.str() + "/other.xlsx";
    for (const std::vector<std::string>& save :
         {std::vector<std::string>{"save"}, std::vector<std::string>{"save-as", other}}) {
        // Selecting and typing are allowed; only the last step is refused. Both ways of saving
        // must give the same reason, since a new file would lack the left-out columns just as the
        // old one would.
        auto run = Ostx(With({"sheet", "edit", c, "select", "A2", "type", "x"}, save));
        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.err.find("saving it as a new file, would lose them "
                                                  "(0x0737175D)"))
            << run.err;
    }
    EXPECT_EQ(before, testsupport::ReadAll(c));
    // The refusal must come before anything is created under the new name.
    EXPECT_FALSE(fs::exists(other));
}

} // namespace

} // namespace test_sheet_file_commands
