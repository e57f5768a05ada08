// Comments added to copies of the corpus's workbooks (sheets with and without drawings,
// embedded charts or comments of their own), the edited stream saved as "Workbook" of a new
// compound file, and read back by xlrd, Apache POI and LibreOffice (check_xls_notes.py). Within our
// own reading, every shape id of the copy is distinct and the drawing group counts them.
#include "xls-notes-fixture.h"

#include "core/vfile.h"
#include "sheet/engine/func-library.h"
#include "sheet/formats/xls-open.h"
#include "sheet/formats/xls-workbook.h"
#include "testsupport/corpus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace test_xls_comments_peer {

namespace {

using namespace xlsnotes;
namespace fs = std::filesystem;

// Every FSP shape id in the sheets' drawing records.
std::vector<uint32_t> ShapeIds(const Bytes& s) {
    // Walks each record flat, without a stack: a container is entered by stepping over its 8-byte
    // header alone, and any other record is skipped together with its data. The lengths of the
    // containers are not used, so one that spans several drawing records does not upset the walk.
    std::vector<uint32_t> ids;
    for (const RecordAt& r : OfType(s, 0x00EC)) {
        std::vector<uint32_t> ends{r.pos + 4u + r.length};
        for (uint32_t at = r.pos + 4; at + 8 <= ends.back();) {
            const uint32_t word = get_ule16(&s[at]);
            const uint32_t type = get_ule16(&s[at + 2]);
            const uint32_t length = get_ule32(&s[at + 4]);
            if ((word & 0x0F) == 0x0F && type >= 0xF002 && type <= 0xF004) {
                at += 8;
                continue;
            }
            // The id is the first four bytes of the FSP's data, so both the claimed length and the
            // end of the record must leave room for them.
            if (type == 0xF00A && length >= 4 && at + 12 <= ends.back())
                ids.push_back(get_ule32(&s[at + 8]));
            at += 8 + length;
        }
    }
    // Repeats are kept, since the test finds a duplicate id by comparing this count with the size
    // of a set.
    return ids;
}

struct Picked {
    std::string name;
    std::vector<std::pair<uint32_t, std::u16string>> sheets; // sheet index, text
};

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(char(c)); // the texts here are ASCII
    return out;
}

TEST(XlsCommentsCorpusPeer, AddedCommentsAreReadByXlrdPoiAndLibreOffice) {
    xls_func_library_install();
    const fs::path dir =
        fs::temp_directory_path() / ("ostx-notes-peer-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // One workbook of each kind: a drawing of its own, an embedded chart, comments, none.
    bool haveDrawing = false, haveChart = false, haveNotes = false, havePlain = false;
    std::vector<std::string> written;
    std::string expected;
    const fs::path corpus = testsupport::CorpusPath("poi/spreadsheet");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.path().extension() == ".xls")
            files.push_back(e.path());
    // The directory iterator promises no order; sorting makes each run over the same corpus pick
    // the same workbooks.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        if (haveDrawing && haveChart && haveNotes && havePlain)
            break;
        std::ifstream in(path, std::ios::binary);
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() > (2u << 20))
            continue;
        xlsbook::Opened o(std::move(file));
        // The result code is tested first, so that wb is followed only after a successful open.
        if (o.rc != kResultOk || o.wb->book->encrypted)
            continue;
        // Holds indexes among all sheets of the workbook. Other sheet types are left out, so the
        // second entry may well be sheet 2 or later.
        std::vector<uint32_t> worksheets;
        bool drawing = false, chart = false, notes = false;
        for (uint32_t i = 0; i < o.wb->sheet_info.count; ++i) {
            xls_sheet_t* s = o.wb->sheets[i];
            if (s->type != XLS_SHEET_WORKSHEET || !s->book || !s->book->index_pos)
                continue;
            worksheets.push_back(i);
            drawing |= s->book->drawing_count > 0;
            chart |= s->book->chart_info.count > 0;
            notes |= s->book->note_pos != 0;
        }
        // The places below need a first and a second worksheet.
        if (worksheets.size() < 2)
            continue;
        // A workbook counts for one kind only, in this order: with both a chart and comments it
        // fills haveChart, and comments are looked for in a later file. The flags were gathered
        // over all its worksheets.
        bool* kind = chart ? &haveChart : notes ? &haveNotes : drawing ? &haveDrawing : &havePlain;
        if (*kind)
            continue;
        const std::u16string texts[] = {u"first added", u"second added", u"on another sheet"};
        // Rows come before columns here, while SetComment takes the column first, hence the
        // swapped indexes in the call. The first two comments share a sheet, so the second meets a
        // drawing that already exists.
        const uint32_t places[][3] = {{0, 3, 2}, {0, 200, 20}, {1, 7, 1}}; // sheet, row, col
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            xls_sheet_t* s = o.wb->sheets[worksheets[places[k][0]]];
            ok = SetComment(s, places[k][2], places[k][1], texts[k]) == kResultOk;
        }
        // A refusal fails the test but leaves the kind open, so a later workbook can still stand
        // for it.
        if (!ok) {
            ADD_FAILURE() << path.filename() << ": a comment was refused";
            continue;
        }
        *kind = true;
        EXPECT_EQ(xlsbook::StreamProblem(o.wb), "") << path.filename();
        const Bytes stream = Contents(o.wb);
        const std::vector<uint32_t> ids = ShapeIds(stream);
        EXPECT_EQ(std::set<uint32_t>(ids.begin(), ids.end()).size(), ids.size()) << path.filename();
        const std::vector<uint32_t> fdgg = Fdgg(stream);
        ASSERT_GE(fdgg.size(), 4u) << path.filename();
        // After four fixed values the FDGG lists two values per cluster, and cidcl is one more
        // than the number of clusters: with 8 values, (8 - 4) / 2 + 1 = 3.
        EXPECT_EQ(fdgg[1], (fdgg.size() - 4) / 2 + 1) << path.filename(); // cidcl
        // The first value, spidMax, must lie above each id in use, not merely equal the highest.
        for (uint32_t id : ids) {
            EXPECT_LT(id, fdgg[0]) << path.filename() << ": spidMax below shape " << id;
        }

        const fs::path out = dir / path.filename();
        const Bytes compound = xlsbook::Workbook(stream);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script opens it.
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(compound.data()), long(compound.size()));
        written.push_back(out.string());
        for (int k = 0; k < 3; ++k) {
            // POI does not see comments after an embedded chart (see check_xls_notes.py).
            const xls_sheet_t* s = o.wb->sheets[worksheets[places[k][0]]];
            const char* skip = s->book->chart_info.count ? "poi" : "-";
            // One tab-separated line per comment: file, sheet index, row, column, the reader to
            // skip ("-" for none), text. Indexes, rows and columns count from 0.
            expected += out.string() + "\t" + std::to_string(worksheets[places[k][0]]) + "\t" +
                        std::to_string(places[k][1]) + "\t" + std::to_string(places[k][2]) + "\t" +
                        skip + "\t" + Utf8(texts[k]) + "\n";
        }
    }
    // A workbook with only a drawing is tested when found, but its absence does not fail the test.
    ASSERT_TRUE(haveChart && haveNotes && havePlain) << "the corpus lacks a kind of workbook";
    const fs::path list = dir / "expected.tsv";
    std::ofstream(list) << expected;
    std::string classpath = OSTX_POI_CLASSES;
    for (const char* jar : {"poi.jar", "commons-collections4.jar", "commons-io.jar",
                            "commons-math3.jar", "commons-codec.jar"})
        classpath += std::string(":/usr/share/java/") + jar;
    std::string command = "/usr/bin/python3 " OSTX_SHEET_TESTS_DIR "/check_xls_notes.py '" +
                          (dir / "ods").string() + "' " OSTX_JAVA " '" + classpath + "'";
    for (const std::string& f : written)
        command += " '" + f + "'";
    // The expected lines go in on standard input and the files as arguments. Standard error is
    // sent after standard output into the report, so a failure's text below shows both.
    command += " < '" + list.string() + "' > '" + (dir / "report.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream report(dir / "report.txt");
    const std::string text((std::istreambuf_iterator<char>(report)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << text;
    std::printf("%s", text.c_str());
    // After a failed check the directory stays, with the copies, the expected lines and the
    // report.
    if (status == 0)
        fs::remove_all(dir);
}

} // namespace

} // namespace test_xls_comments_peer
