// Damaged inputs refused in words: each case damages a small package the test writes (or a copy
// of a corpus file) the way files are damaged in the wild (cut short, a part cut or missing) and
// runs the verb a person would. The message must name what was found damaged (the ZIP package,
// the part) and never fall back to the words of a program fault ("failed", "cannot be handled",
// "bad argument", "unknown failure") or to a bare code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace test_damaged_inputs {

namespace {

namespace fs = std::filesystem;
using ostxtest::Ostx;
using Parts = std::map<std::string, std::string>;

void WriteZip(const std::string& path, const Parts& parts) {
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ZipVFileContext context{&file, 0};
    ZipIoCallbacks callbacks;
    fill_vfile_filefunc(&callbacks, &context);
    ZipArchive* zip = zipOpen2(kZipVFileName, ZipAppendCreate, nullptr, &callbacks);
    ASSERT_NE(zip, nullptr);
    ZipFileInfo info{};
    info.dosDate = 0x5A210000;
    for (const auto& [name, data] : parts) {
        ASSERT_EQ(
            zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 8, -1),
            ZipOk);
        ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), uint32_t(data.size())), ZipOk);
        ASSERT_EQ(zipCloseFileInZip(zip), ZipOk);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZipOk);
}

const char kRels[] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\">";
const char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char kTypes[] =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";

std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target +
           "\"/>";
}
std::string Override(const std::string& part, const std::string& type) {
    return "<Override PartName=\"" + part + "\" ContentType=\"application/vnd.openxmlformats-" +
           type + "\"/>";
}

/// A workbook of one sheet holding a number and a shared string.
Parts Workbook() {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    Parts p;
    p["[Content_Types].xml"] =
        kTypes + Override("/xl/workbook.xml", "officedocument.spreadsheetml.sheet.main+xml") +
        Override("/xl/styles.xml", "officedocument.spreadsheetml.styles+xml") +
        Override("/xl/sharedStrings.xml", "officedocument.spreadsheetml.sharedStrings+xml") +
        Override("/xl/worksheets/sheet1.xml", "officedocument.spreadsheetml.worksheet+xml") +
        "</Types>";
    p["_rels/.rels"] =
        kRels + Rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>";
    p["xl/workbook.xml"] = "<workbook xmlns=\"" + ns + "\" xmlns:r=\"" +
                           std::string(kRelType, sizeof kRelType - 2) +
                           "\"><sheets><sheet name=\"Kept\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>";
    p["xl/_rels/workbook.xml.rels"] = kRels + Rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                                      Rel("rId2", "styles", "styles.xml") +
                                      Rel("rId3", "sharedStrings", "sharedStrings.xml") +
                                      "</Relationships>";
    p["xl/styles.xml"] = "<styleSheet xmlns=\"" + ns +
                         "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Arial\"/>"
                         "</font></fonts><cellXfs count=\"1\"><xf/></cellXfs></styleSheet>";
    p["xl/sharedStrings.xml"] = "<sst xmlns=\"" + ns + "\"><si><t>words</t></si></sst>";
    p["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"" + ns +
        "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>7</v></c>"
        "<c r=\"B1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
    return p;
}

/// A document of two numbered paragraphs.
Parts Document() {
    const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    Parts p;
    p["[Content_Types].xml"] =
        kTypes +
        Override("/word/document.xml", "officedocument.wordprocessingml.document.main+xml") +
        Override("/word/numbering.xml", "officedocument.wordprocessingml.numbering+xml") +
        "</Types>";
    p["_rels/.rels"] =
        kRels + Rel("rId1", "officeDocument", "word/document.xml") + "</Relationships>";
    p["word/_rels/document.xml.rels"] =
        kRels + Rel("rId1", "numbering", "numbering.xml") + "</Relationships>";
    const std::string para = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
                             "</w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>";
    p["word/document.xml"] =
        "<w:document xmlns:w=\"" + w + "\"><w:body>" + para + para + "</w:body></w:document>";
    p["word/numbering.xml"] =
        "<w:numbering xmlns:w=\"" + w +
        "\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
        "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:pPr><w:ind w:left=\"720\"/>"
        "</w:pPr></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
        "</w:num></w:numbering>";
    return p;
}

std::string Cut(const std::string& text, const char* before) {
    const size_t at = text.find(before);
    EXPECT_NE(std::string::npos, at) << before;
    return text.substr(0, at == std::string::npos ? text.size() : at);
}

/// The file's bytes up to `fraction` of them.
void Truncate(const std::string& path, double fraction) {
    auto bytes = testsupport::ReadAll(path);
    bytes.resize(size_t(double(bytes.size()) * fraction));
    testsupport::WriteAll(path, bytes);
}

uint32_t Le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

/// Copies a corpus compound file to `path` with one stream's bytes changed by `damage`. The
/// stream is replaced through the compound-file writer, so the container itself stays sound.
void CopyCompoundWith(const char* corpus, const std::string& path, const char* stream,
                      const std::function<void(std::string&)>& damage) {
    fs::copy_file(testsupport::CorpusPath(corpus), path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    DHandleStruct* storage = nullptr;
    ASSERT_EQ(OleOpenDocFile(&file, kOleModeReadWrite, &storage), 0u);
    DHandleStruct* in = nullptr;
    ASSERT_EQ(OleOpenStream(storage, kOleModeRead, stream, &in), 0u) << stream;
    std::string bytes(OleGetStreamSize(in), '\0');
    unsigned long read = 0;
    ASSERT_EQ(OleReadStream(in, bytes.size(), bytes.data(), &read), 0u);
    ASSERT_EQ(read, bytes.size());
    ASSERT_EQ(OleCloseStream(&in), 0u);
    damage(bytes);
    const std::string sourcePath = path + ".stream";
    testsupport::WriteAll(sourcePath, bytes);
    VFile source;
    ASSERT_EQ(source.Init(sourcePath.c_str()), 0u);
    ASSERT_EQ(source.Open(VFile::kRead), 0u);
    ASSERT_EQ(OleDeleteStream(storage, stream), 0u);
    ASSERT_EQ(OleCreateStream(storage, stream, &source), 0u);
    ASSERT_EQ(source.Close(), 0u);
    ASSERT_EQ(OleCloseStorage(storage), 0u);
    fs::remove(sourcePath);
}

/// Zeroes the length of the first record of `type` in a PowerPoint Document stream (8-byte
/// headers, containers entered).
void ZeroPptRecordLength(std::string& s, uint16_t type) {
    for (size_t at = 0; at + 8 <= s.size();) {
        const uint32_t flags = Le(s, at, 2), length = Le(s, at + 4, 4);
        if (Le(s, at + 2, 2) == type) {
            s.replace(at + 4, 4, 4, '\0');
            return;
        }
        at += (flags & 0xF) == 0xF ? 8 : 8 + size_t(length);
    }
    ADD_FAILURE() << "no record of type " << type;
}

/// Zeroes the length of the first BIFF record of `type` in a Workbook stream.
void ZeroBiffRecordLength(std::string& s, uint16_t type) {
    for (size_t at = 0; at + 4 <= s.size(); at += 4 + Le(s, at + 2, 2)) {
        if (Le(s, at, 2) == type) {
            s.replace(at + 2, 2, 2, '\0');
            return;
        }
    }
    ADD_FAILURE() << "no record of type " << type;
}

// Words that belong to faults of the program itself, never to damage found in a file.
const char* const kProgramFaultWords[] = {": failed (", "cannot be handled", "bad argument",
                                          "unknown failure"};

TEST(DamagedInputsCorpus, RefusalsNameWhatIsDamaged) {
    struct Case {
        const char* what;
        const char* name;                             // file name in the test's folder
        std::function<void(const std::string&)> make; // writes the damaged file
        std::vector<std::string> verb;                // the file's path goes after it
        std::vector<std::string> after;               // and these after the path
        const char* words;                            // what the message must say
    };
    const auto workbook = [](std::function<void(Parts&)> damage) {
        return [damage](const std::string& path) {
            Parts p = Workbook();
            damage(p);
            WriteZip(path, p);
        };
    };
    const auto copy = [](const char* corpus, double fraction) {
        return [corpus, fraction](const std::string& path) {
            fs::copy_file(testsupport::CorpusPath(corpus), path);
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
            if (fraction < 1)
                Truncate(path, fraction);
        };
    };
    const std::string folder = "the folder to write the file in does not exist";
    const Case cases[] = {
        {"workbook cut short",
         "cut.xlsx",
         [](const std::string& path) {
             WriteZip(path, Workbook());
             Truncate(path, 0.6);
         },
         {"sheet", "info"},
         {},
         "the ZIP package is cut short or damaged"},
        {"document cut short",
         "cut.docx",
         [](const std::string& path) {
             WriteZip(path, Document());
             Truncate(path, 0.6);
         },
         {"doc", "info"},
         {},
         "the ZIP package is cut short or damaged"},
        {"presentation cut short",
         "cut.pptx",
         copy("poi/slideshow/SampleShow.pptx", 0.5),
         {"slides", "info"},
         {},
         "the ZIP package is cut short or damaged"},
        {"worksheet part cut",
         "sheet.xlsx",
         workbook([](Parts& p) {
             p["xl/worksheets/sheet1.xml"] = Cut(p["xl/worksheets/sheet1.xml"], "<c r=\"B1\"");
         }),
         {"sheet", "info"},
         {},
         "a worksheet part is cut short"},
        {"worksheet part missing",
         "gone.xlsx",
         workbook([](Parts& p) { p.erase("xl/worksheets/sheet1.xml"); }),
         {"sheet", "info"},
         {},
         "a sheet's part is missing"},
        {"workbook relationships cut",
         "rels.xlsx",
         workbook([](Parts& p) {
             p["xl/_rels/workbook.xml.rels"] =
                 Cut(p["xl/_rels/workbook.xml.rels"], "worksheets/sheet1.xml");
         }),
         {"sheet", "cells"},
         {},
         "a relationships part is cut short"},
        {"styles part cut",
         "styles.xlsx",
         workbook([](Parts& p) { p["xl/styles.xml"] = Cut(p["xl/styles.xml"], "<name"); }),
         {"sheet", "info"},
         {},
         "its styles part is cut short"},
        {"numbering part cut",
         "numbering.docx",
         [](const std::string& path) {
             Parts p = Document();
             p["word/numbering.xml"] = Cut(p["word/numbering.xml"], "<w:lvlText");
             WriteZip(path, p);
         },
         {"doc", "text"},
         {},
         "its numbering part is cut short"},
        {"cells asked of a chart sheet",
         "chart.xlsx",
         copy("poi/spreadsheet/chart_sheet.xlsx", 1),
         {"sheet", "edit"},
         {"sheet", "2", "select", "A1"},
         "a chart sheet: it has no cells"},
        // Sound compound files whose own records are damaged: the words name the record or
        // stream, never the container or another reader's byte order.
        {"presentation record of zero length",
         "record.ppt",
         [](const std::string& path) {
             // The drawing group's property table (an atom) loses its length: the bytes after
             // it read as records that run out of their container.
             CopyCompoundWith("crypto/inputs/plain.ppt", path, "PowerPoint Document",
                              [](std::string& s) { ZeroPptRecordLength(s, 0xF00B); });
         },
         {"slides", "info"},
         {},
         "the presentation is damaged: a record of its document stream"},
        {"workbook record of zero length",
         "record.xls",
         [](const std::string& path) {
             CopyCompoundWith("poi/spreadsheet/12843-1.xls", path, "Workbook",
                              [](std::string& s) { ZeroBiffRecordLength(s, 0x0203); });
         },
         {"sheet", "info"},
         {},
         "the workbook file is damaged"},
        {"workbook record swallowing the sheet list",
         "nosheet.xls",
         [](const std::string& path) {
             // USESELFS loses its length: its data and the BOUNDSHEET after it read as one
             // record, and the workbook lists no sheet.
             CopyCompoundWith("poi/spreadsheet/46670_local.xls", path, "Workbook",
                              [](std::string& s) { ZeroBiffRecordLength(s, 0x0160); });
         },
         {"sheet", "info"},
         {},
         "holds no worksheet or chart sheet to show"},
        {"workbook summary information of no section",
         "props.xls",
         [](const std::string& path) {
             // The offset of the property set's one section becomes 0: it points into the
             // stream's header.
             CopyCompoundWith("crypto/inputs/plain.xls", path, "\x05SummaryInformation",
                              [](std::string& s) { s.replace(44, 4, 4, '\0'); });
         },
         {"sheet", "info"},
         {},
         "its document properties (the summary information stream) cannot be read"},
        // An edit refused by design is said as such, never as a damaged change log (whose
        // code the refusal shares): slide 1's blocks are text boxes of their own.
        {"text box typed into",
         "box.ppt",
         [copy](const std::string& path) {
             copy("poi/slideshow/38256.ppt", 1)(path);
             testsupport::WriteAll(path + ".script", std::string("select 1 0 3\ntype x\n"));
         },
         {"ppt", "edit"},
         {"--script", "{script}"},
         "that text cannot be edited"},
        {"worksheet part cut inside its root's start tag",
         "root.xlsx",
         workbook([](Parts& p) {
             p["xl/worksheets/sheet1.xml"] = Cut(p["xl/worksheets/sheet1.xml"], "><sheetData");
         }),
         {"sheet", "info"},
         {},
         "a worksheet part is cut short"},
        {"shared strings part cut inside its root's start tag",
         "sst.xlsx",
         workbook([](Parts& p) {
             p["xl/sharedStrings.xml"] = Cut(p["xl/sharedStrings.xml"], "><si>");
         }),
         {"sheet", "info"},
         {},
         "its shared strings part is cut short"},
        {"row 0 in a worksheet part",
         "row0.xlsx",
         workbook([](Parts& p) {
             std::string& sheet = p["xl/worksheets/sheet1.xml"];
             sheet.replace(sheet.find("<row r=\"1\"><c r=\"A1\">"), 22, "<row r=\"0\"><c>");
         }),
         {"sheet", "info"},
         {},
         "a worksheet part holds a row or cell outside the sheet"},
        {"cell naming a shared string the part does not hold",
         "beta.xlsx",
         copy("poi/spreadsheet/sample-beta.xlsx", 1),
         {"sheet", "info"},
         {},
         "a cell names a shared string"},
        {"worksheet of Excel 3.0",
         "old.xls",
         copy("poi/spreadsheet/testEXCEL_3.xls", 1),
         {"sheet", "info"},
         {},
         "an Excel 2.x, 3.0 or 4.0 worksheet"},
        {"workbook saved into a missing folder",
         "save.xlsx",
         workbook([](Parts&) {}),
         {"sheet", "edit"},
         {"save-as", "/nonexistent-folder/out.xlsx"},
         folder.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedDir dir;
        const std::string path = dir.str() + "/" + c.name;
        c.make(path);
        std::vector<std::string> args = c.verb;
        args.push_back(path);
        args.insert(args.end(), c.after.begin(), c.after.end());
        for (std::string& arg : args)
            if (arg == "{script}")
                arg = path + ".script";
        const auto bytes = testsupport::ReadAll(path);
        const auto run = Ostx(args);
        EXPECT_EQ(1, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.words)) << run.err;
        // Nothing of another reader's words, nor a container said to be damaged when it is not.
        for (const char* other : {"byte order", "not a compound file", "change log"})
            EXPECT_EQ(std::string::npos, run.err.find(other)) << run.err;
        for (const char* fault : kProgramFaultWords)
            EXPECT_EQ(std::string::npos, run.err.find(fault)) << run.err;
        // The refused file is left as it was.
        EXPECT_EQ(bytes, testsupport::ReadAll(path));
    }
}

// Workbooks whose globals and sheets keep the 8-byte BOF of the older format are read, as peers
// read them (they were refused as failed), and their cells come out.
TEST(DamagedInputsCorpus, ShortBofWorkbooksAreRead) {
    const struct {
        const char* corpus;
        const char* cell;
    } cases[] = {
        {"poi/spreadsheet/28772.xls", "ExportESNData\tA1\ttext\tPACKING_SLIP_NUMBER"},
        {"poi/spreadsheet/bug_42794.xls", "test\tA2\tnumber\t1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corpus);
        const auto run = Ostx({"sheet", "cells", testsupport::CorpusPath(c.corpus)});
        EXPECT_EQ(0, run.status) << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.cell)) << run.out;
    }
}

// A save as into a folder that does not exist says so, once, for a binary deck too (the check
// of the target named the folder, and the step then failed again as a bad argument).
TEST(DamagedInputsCorpus, SaveAsIntoAMissingFolderSaysSoOnce) {
    testsupport::ScopedDir dir;
    const std::string script = dir.str() + "/script";
    testsupport::WriteAll(script, std::string("save-as " + dir.str() + "/none/out.ppt\n"));
    const auto run = Ostx({"ppt", "edit", testsupport::CorpusPath("poi/slideshow/master_text.ppt"),
                           "--script", script});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("folder does not exist")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("bad argument")) << run.err;
}

} // namespace

} // namespace test_damaged_inputs
