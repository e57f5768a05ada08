// Recognition of a document's format and first line ending from files the tests write: every
// text encoding with and without a mark and each line ending, line ends split at the scan's
// block boundary, control bytes with and without a ".txt" name, the head tests, compound files
// and ZIP packages; the file's open state is kept.
#include <gtest/gtest.h>

#include <string>

#include "core/vfile.h"
#include "recognition-fixture.h"
#include "testsupport/compound.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"
#include "wordproc/layout/file-recognition.h"
#include "wordproc/model/word-model.h"
#include "wordproc/ooxml/xml-word-model.h"

namespace test_file_recognition {

namespace {

using recognition::MinimalPackage;
using recognition::WritePackage;

// Format and line ending start at -1, which no row expects, so a result left unset after a failed
// Init cannot pass for 0. They are plain ints so that the tables can compare them with numbers.
struct Recognised {
    ResultCode rc = 0;
    int format = -1;
    int lineEnding = -1;
};

// Runs the recogniser on a fresh VFile that has been given its path but not opened. The code that
// comes back is Init's if that fails, else RecognizeFile's. Format and line ending are copied even
// when RecognizeFile fails, so a caller checks rc before trusting them.
Recognised RecognizePath(const std::string& path) {
    VFile file;
    Recognised r;
    if ((r.rc = file.Init(path.c_str())) != 0)
        return r;
    // The start value differs from unknown, so a row that expects 0 also proves that the
    // recogniser wrote its result.
    pgw_file_format_type format = kPgwFormatTextUtf16BE; // overwritten first
    LineEndingType lineEnding = kLineEndingNone;
    r.rc = RecognizeFile(&file, &format, &lineEnding);
    r.format = format;
    r.lineEnding = lineEnding;
    return r;
}

/// UTF-16 code units of ASCII text, little- or big-endian.
std::string Utf16(const std::string& ascii, bool big) {
    std::string out;
    for (char c : ascii) {
        // The zero high byte goes second in little-endian and first in big-endian: 'a' becomes 61
        // 00 or 00 61. This holds for ASCII alone, since the high byte is fixed at zero.
        out += big ? '\0' : c;
        out += big ? c : '\0';
    }
    return out;
}

// The marks are std::string objects so that the tables can join them to literals with +.
const std::string kUtf8Mark = "\xEF\xBB\xBF";
const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";
// Taken from the recogniser's own constant, so the split cases move with the block size if it
// changes.
constexpr size_t kBlock = kRecognitionBlockSize;

TEST(FileRecognition, TextEncodingsMarksAndLineEndings) {
    // Formats are 7 for narrow text, 8 for UTF-8, 9 and 10 for UTF-16 little- and big-endian, and
    // 0 for unknown. Line endings are 0 for none, 1 for LF, 2 for CR and 3 for CR LF. The first
    // line end decides: "one\ntwo\r\n" gives 1 although a CR LF follows.
    struct Case {
        const char* what;
        std::string name;
        // A std::string because it may hold NUL bytes. The binary rows pass the length 7
        // themselves, as a plain literal would be cut at its first NUL and leave just "ab".
        std::string bytes;
        int format;
        int lineEnding;
    } cases[] = {
        {"narrow LF", "a.dat", "one\ntwo\r\n", 7, 1},
        {"narrow CR", "a.dat", "one\rtwo\n", 7, 2},
        {"narrow CR LF", "a.dat", "one\r\ntwo\n", 7, 3},
        {"narrow, no line end", "a.dat", "one two", 7, 0},
        {"narrow, tab before the line end", "a.dat", "a\tb\n", 7, 1},
        {"narrow, control byte after the line end", "a.dat", "ab\ncd\x01", 7, 1},
        {"narrow, UTF-8 without a mark", "a.dat", "caf\xC3\xA9\r\n", 7, 3},
        {"empty", "a.dat", "", 7, 0},
        {"UTF-8 LF", "a.dat", kUtf8Mark + "one\ntwo", 8, 1},
        {"UTF-8 CR", "a.dat", kUtf8Mark + "one\rtwo", 8, 2},
        {"UTF-8 CR LF", "a.dat", kUtf8Mark + "one\r\n", 8, 3},
        {"UTF-8 mark only", "a.dat", kUtf8Mark, 8, 0},
        {"UTF-8, control byte ignored", "a.dat", kUtf8Mark + "a\x01\n", 8, 1},
        {"UTF-16LE LF", "a.dat", kLeMark + Utf16("one\ntwo", false), 9, 1},
        {"UTF-16LE CR", "a.dat", kLeMark + Utf16("one\rtwo", false), 9, 2},
        {"UTF-16LE CR LF", "a.dat", kLeMark + Utf16("one\r\n", false), 9, 3},
        {"UTF-16LE, no line end", "a.dat", kLeMark + Utf16("one", false), 9, 0},
        {"UTF-16BE LF", "a.dat", kBeMark + Utf16("one\ntwo", true), 10, 1},
        {"UTF-16BE CR", "a.dat", kBeMark + Utf16("one\r", true), 10, 2},
        {"UTF-16BE CR LF", "a.dat", kBeMark + Utf16("one\r\n", true), 10, 3},
        // Without a mark the line end is found too, so that a save writes it back.
        {"UTF-16LE without a mark, space first", "a.dat", Utf16(" one\r\n", false), 9, 3},
        {"UTF-16LE without a mark, counted", "a.dat", Utf16("Hello", false), 9, 0},
        {"UTF-16BE without a mark, line end first", "a.dat", Utf16("ab\ncd", true), 10, 1},
        {"UTF-16BE without a mark, counted", "a.dat", Utf16("Hello", true), 10, 0},
        // A NUL unit before anything decides says binary; the narrow scan then meets it.
        {"binary", "a.dat", std::string("ab\0\0cd\n", 7), 0, 0},
        {"binary under .txt", "a.txt", std::string("ab\0\0cd\n", 7), 7, 1},
    };
    testsupport::ScopedDir dir;
    // Rows reuse the same names, so a file is rewritten with the row's bytes before it is
    // recognised.
    for (const Case& c : cases) {
        // Adds the row's description to a failure message. The checks below are EXPECTs, so one
        // failing row does not hide the rows after it.
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.name;
        testsupport::WriteAll(path, c.bytes);
        const Recognised r = RecognizePath(path);
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.lineEnding, c.lineEnding);
    }
}

// The scans read 10,240 bytes at a time from the start of the text (after a mark): a CR that
// ends one block takes its LF from the next, and a character split across blocks is stepped
// over whole.
TEST(FileRecognition, LineEndAtTheBlockBoundary) {
    // One byte short of a block, so the byte after it is the block's last. With 10,240 bytes the
    // CR of "\r\n" sits at offset 10,239 and its LF at 10,240, the first byte of the second block.
    // The filler holds no line end, which forces the scan to get that far.
    const std::string filler(kBlock - 1, 'a');
    // The same for two-byte units: 5,119 characters fill 10,238 bytes, the CR takes the last two
    // of the block and the LF opens the next one.
    const std::string utf16Filler = Utf16(std::string(kBlock / 2 - 1, 'a'), false);
    // No name is kept here because the rows share one that does not end in ".txt". In the
    // split-character row the first of three bytes ends the block and the other two begin the
    // next; the LF after them must still be found.
    struct Case {
        const char* what;
        std::string bytes;
        int format;
        int lineEnding;
    } cases[] = {
        {"narrow CR LF split", filler + "\r\nb", 7, 3},
        {"narrow CR at the end of the block, then text", filler + "\rb", 7, 2},
        {"narrow CR as the block's and the file's last byte", filler + "\r", 7, 2},
        {"narrow LF first in the second block", filler + "b\n", 7, 1},
        {"UTF-8 CR LF split", kUtf8Mark + filler + "\r\n", 8, 3},
        {"UTF-8 character split, then LF", kUtf8Mark + filler + "\xE2\x82\xAC\n", 8, 1},
        {"UTF-16LE CR LF split", kLeMark + utf16Filler + Utf16("\r\n", false), 9, 3},
        {"UTF-16BE CR LF split",
         kBeMark + Utf16(std::string(kBlock / 2 - 1, 'a'), true) + Utf16("\r\n", true), 10, 3},
        {"UTF-16LE CR last", kLeMark + utf16Filler + Utf16("\r", false), 9, 2},
    };
    testsupport::ScopedDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "split.dat";
        testsupport::WriteAll(path, c.bytes);
        const Recognised r = RecognizePath(path);
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.lineEnding, c.lineEnding);
    }
}

// The head tests run only under a name that does not end in ".txt" (exactly: ".TXT" is
// another name); under ".txt" control bytes in the first line are accepted too.
TEST(FileRecognition, HeadTestsAndTheTxtName) {
    // The marker "Word.Document" stands in the second line, so the test has to look beyond the
    // first line end. The next XML row has no such marker and falls through to narrow text.
    const std::string wordXml = "<?xml version=\"1.0\"?>\n<?mso-application "
                                "progid=\"Word.Document\"?>\n<w:wordDocument/>\n";
    // Formats met here are 4 for Word XML, 5 for RTF, 6 for HTML and 11 for PDF. For these the
    // line ending stays 0 even where the bytes hold a line feed, because the text scans do not
    // report on them.
    struct Case {
        // The name is part of the input. ".txt" alone counts as ending in ".txt", while "txt"
        // without its dot does not.
        const char* name;
        // Some literals are split after "\x01" because a hex escape takes in all hex digits that
        // follow, and the "cd" would become part of it. In the HTML rows a marker after seven
        // letters is still found, but "DTD" at offset 28 of plain text is not.
        std::string bytes;
        int format;
        int lineEnding;
    } cases[] = {
        {"a.rtf", "{\\rtf1\\ansi hello}\n", 5, 0},
        {"a.txt", "{\\rtf1\\ansi hello}\n", 7, 1},
        {"a.TXT", "{\\rtf1\\ansi hello}\n", 5, 0},
        {"a.txt", kUtf8Mark + "{\\rtf1}\r\n", 8, 3},
        {"a.xml", wordXml, 4, 0},
        {"a.xml", "<?xml version=\"1.0\"?>\n<root>text</root>\n", 7, 1},
        {"a.xml", "<?xml Word.Document", 4, 0}, // the marker ends the head exactly
        {"a.htm", "<html><body>hi</body></html>\n", 6, 0},
        {"a.htm", "<!DOCTYPE x PUBLIC \"-//W3C//DTD XHTML\">\n", 6, 0},
        {"a.htm", "plain text, then the marker DTD", 7, 0}, // past the last offset looked at
        {"a.htm", "abcdefg/CENTER", 6, 0},                  // at the last offset looked at
        {"a.txt", "<html>\n", 7, 1},
        {"a.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 11, 0},
        {"a.txt", "%PDF-1.4\n", 7, 1},
        {"a.dat",
         "ab\x01"
         "cd\n",
         0, 0},
        {"a.txt",
         "ab\x01"
         "cd\n",
         7, 1},
        {"a.TXT",
         "ab\x01"
         "cd\n",
         0, 0},
        {"txt",
         "ab\x01"
         "cd\n",
         0, 0},
        {".txt",
         "ab\x01"
         "cd\n",
         7, 1},
    };
    testsupport::ScopedDir dir;
    for (const Case& c : cases) {
        // Names repeat in this table, so the trace adds the first bytes. With a start of 0, substr
        // accepts strings shorter than 24.
        SCOPED_TRACE(std::string(c.name) + ": " + c.bytes.substr(0, 24));
        const std::string path = dir / c.name;
        // Where the file system ignores case, "a.txt" and "a.TXT" are one file. Writing before
        // recognising keeps the rows independent there too.
        testsupport::WriteAll(path, c.bytes);
        const Recognised r = RecognizePath(path);
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.lineEnding, c.lineEnding);
    }
}

/// A "[Content_Types].xml" of `entries` only.
std::string PackageTypes(const std::string& entries) {
    // The entries go in as they are, without escaping, so a caller passes finished Default and
    // Override elements.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas."
           "openxmlformats.org/package/2006/content-types\">" +
           entries + "</Types>";
}

TEST(FileRecognition, CompoundFilesAndPackages) {
    testsupport::ScopedDir dir;
    struct Case {
        const char* what;
        // A writer instead of bytes, since compound files and packages are built on disk by
        // helpers that take a path.
        std::function<void(const std::string&)> write;
        // Zero also covers containers that read well but hold no Word document; these give format
        // 0. The error code is for packages that cannot be read as such.
        ResultCode rc;
        int format;
    } cases[] = {
        {"Word 97",
         [](const std::string& p) {
             // The length 4 is given because the last byte is a NUL, which a plain literal would
             // drop. The stream's first bytes separate the versions: this head gives 2, the next
             // row's gives 3.
             testsupport::WriteCompound(p, {{"WordDocument", std::string("\xEC\xA5\xC1\x00", 4)}});
         },
         0, 2},
        {"Word 6",
         [](const std::string& p) {
             testsupport::WriteCompound(p, {{"WordDocument", std::string("\xDC\xA5\x65\x00", 4)}});
         },
         0, 3},
        {"Word 2",
         [](const std::string& p) {
             // Having a stream named WordDocument is not enough. A head of neither accepted
             // version gives unknown and no error.
             testsupport::WriteCompound(p, {{"WordDocument", std::string("\xDB\xA5\x2D\x00", 4)}});
         },
         0, 0},
        {"a one-byte WordDocument",
         [](const std::string& p) {
             // The stream is shorter than the heads in the rows above. That must end as unknown,
             // not as a read failure.
             testsupport::WriteCompound(p, {{"WordDocument", "\xEC"}});
         },
         0, 0},
        // Neither a Word stream nor an encrypted package: the head and text tests decide.
        {"a workbook",
         [](const std::string& p) {
             testsupport::WriteCompound(p, {{"Workbook", std::string(600, '\x09')}});
         },
         0, 0},
        {"an encrypted package",
         [](const std::string& p) {
             // Both streams hold filler, so their names have to be enough for format 12.
             testsupport::WriteCompound(p, {{"EncryptionInfo", std::string(64, '\x04')},
                                            {"EncryptedPackage", std::string(64, 'x')}});
         },
         0, 12},
        {".docx",
         [](const std::string& p) {
             // This row and the next three differ in the main part's content type alone. All give
             // 1, so the format does not tell a template or a macro-enabled file from a plain
             // document.
             WritePackage(p, MinimalPackage("word/document.xml", recognition::kDocxMain));
         },
         0, 1},
        {".docm",
         [](const std::string& p) {
             WritePackage(p, MinimalPackage("word/document.xml", recognition::kDocmMain));
         },
         0, 1},
        {".dotx",
         [](const std::string& p) {
             WritePackage(p, MinimalPackage("word/document.xml",
                                            "application/vnd.openxmlformats-officedocument."
                                            "wordprocessingml.template.main+xml"));
         },
         0, 1},
        {".dotm",
         [](const std::string& p) {
             WritePackage(p, MinimalPackage("word/document.xml", "application/vnd.ms-word."
                                                                 "template.macroEnabledTemplate."
                                                                 "main+xml"));
         },
         0, 1},
        {"Target before Type",
         [](const std::string& p) {
             // The last argument puts Target ahead of Type in the relationship, and the attribute
             // order must not change the result.
             WritePackage(p, MinimalPackage("word/document.xml", recognition::kDocxMain, false));
         },
         0, 1},
        {".xlsx",
         [](const std::string& p) {
             // The package is sound and its main part is found, but its type is a workbook's:
             // success with format 0.
             WritePackage(p, MinimalPackage("xl/workbook.xml", recognition::kXlsxMain));
         },
         0, 0},
        // "/word/document.xml" names the part "/word/document.xml" from the package root.
        {"a Target with a leading slash",
         [](const std::string& p) {
             WritePackage(p, MinimalPackage("/word/document.xml", recognition::kDocxMain));
         },
         0, 1},
        {"no officeDocument relationship",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // Entry 1 is the relationships part. It is well formed but has no relationship that
             // leads to a main document, so the package is merely unknown, in contrast to the next
             // row, where the part is absent.
             entries[1].second = "<Relationships><Relationship Type=\"x\" Target=\"y\"/>"
                                 "</Relationships>";
             WritePackage(p, entries);
         },
         0, 0},
        {"no _rels/.rels",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // The order of MinimalPackage's entries matters to these rows: 0 is
             // "[Content_Types].xml" and 1 is "_rels/.rels". Without either part the archive is
             // still a valid ZIP, yet it counts as a corrupt package.
             entries.erase(entries.begin() + 1);
             WritePackage(p, entries);
         },
         kErrXmlWordCorruptPackage, 0},
        {"no [Content_Types].xml",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             entries.erase(entries.begin());
             WritePackage(p, entries);
         },
         kErrXmlWordCorruptPackage, 0},
        {"a relationship attribute without its quote",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // Malformed markup is reported as corruption, unlike a readable part that lacks the
             // wanted relationship.
             entries[1].second = "<Relationships><Relationship Type=x/></Relationships>";
             WritePackage(p, entries);
         },
         kErrXmlWordCorruptPackage, 0},
        {"entry names in another case",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // Part names are matched without regard to case, so both lookups have to succeed for
             // the result to be 1.
             entries[0].first = "[content_types].XML";
             entries[1].first = "_RELS/.rels";
             WritePackage(p, entries);
         },
         0, 1},
        // A package may type its parts by extension alone; an Override still wins.
        {"the main part typed by its extension's Default",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // Replaces the type list with a single Default. The upper-case "XML" must match the
             // extension of "word/document.xml".
             entries[0].second = PackageTypes("<Default Extension=\"XML\" ContentType=\"" +
                                              std::string(recognition::kDocxMain) + "\"/>");
             WritePackage(p, entries);
         },
         0, 1},
        {"an Override of another type over a word Default",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // The Default alone would give 1. The Override for the same part names the workbook
             // type and decides, so the result is 0.
             entries[0].second = PackageTypes(
                 "<Default Extension=\"xml\" ContentType=\"" + std::string(recognition::kDocxMain) +
                 "\"/><Override PartName=\"/word/document.xml\" ContentType=\"" +
                 recognition::kXlsxMain + "\"/>");
             WritePackage(p, entries);
         },
         0, 0},
        {"a Default of another extension",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // The main part ends in ".xml", so a Default for "bin" gives it no type. That is
             // unknown, not corrupt.
             entries[0].second = PackageTypes("<Default Extension=\"bin\" ContentType=\"" +
                                              std::string(recognition::kDocxMain) + "\"/>");
             WritePackage(p, entries);
         },
         0, 0},
        {"the Override's part name in another case",
         [](const std::string& p) {
             auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
             // With no Default to fall back on, the result 1 depends on matching the Override's
             // part name without regard to case.
             entries[0].second = PackageTypes("<Override PartName=\"/Word/Document.XML\" "
                                              "ContentType=\"" +
                                              std::string(recognition::kDocxMain) + "\"/>");
             WritePackage(p, entries);
         },
         0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The extension fits none of the formats, so the result has to come from the content.
        const std::string path = dir / "doc.bin";
        // Clears away the container of the row before, so the writer starts without a file. On the
        // first row there is nothing to remove, and the call then just returns false.
        std::filesystem::remove(path);
        c.write(path);
        const Recognised r = RecognizePath(path);
        EXPECT_EQ(r.rc, c.rc);
        // After an error the format is not compared; the 0 in those rows is filler.
        if (c.rc == 0) {
            EXPECT_EQ(r.format, c.format);
        }
    }
}

// A compound file or ZIP archive that reads as one but holds no word-processing document is
// unknown, also under a ".txt" name that would let its bytes pass as narrow text.
TEST(FileRecognition, ContainersAreNeverText) {
    testsupport::ScopedDir dir;
    const std::string book = dir / "book.txt";
    testsupport::WriteCompound(book, {{"Workbook", std::string(600, 'a')}});
    EXPECT_EQ(RecognizePath(book).format, 0);
    // The package then takes the same ".txt" name, so both kinds of container are tried under the
    // name that accepts control bytes.
    std::filesystem::remove(book);
    WritePackage(book, MinimalPackage("xl/workbook.xml", recognition::kXlsxMain));
    const Recognised r = RecognizePath(book);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.format, 0);
    EXPECT_EQ(r.lineEnding, 0);
    // Bytes that only begin like a compound file or a package are scanned as usual.
    testsupport::WriteAll(dir / "notes.txt", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\n"));
    EXPECT_EQ(RecognizePath(dir / "notes.txt").rc, kErrOleNotCompoundFile);
    testsupport::WriteAll(dir / "zip.txt", std::string("PK\x03\x04 and then text\r\n"));
    // The name matters here: the bytes 3 and 4 after "PK" are control bytes ahead of the line end,
    // which the narrow scan accepts under ".txt".
    EXPECT_EQ(RecognizePath(dir / "zip.txt").format, 7);
    EXPECT_EQ(RecognizePath(dir / "zip.txt").lineEnding, 3);
}

// A damaged entry's CRC shows once the whole part has been read: that is a damaged package,
// not a package of another kind.
TEST(FileRecognition, DamagedEntryIsACorruptPackage) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "doc.docx";
    auto entries = MinimalPackage("word/document.xml", recognition::kDocxMain);
    // The empty element ends after 16 bytes and 2,000 spaces follow. A reader that stopped at the
    // element's end would miss the CRC mismatch and call the package unknown, since it has no
    // relationship to a main document.
    entries[1].second = "<Relationships/>" + std::string(2000, ' ');
    WritePackage(path, entries);
    std::string bytes = testsupport::ReadAll<std::string>(path);
    // The stored CRC of "_rels/.rels" in its central header (after the signature and 12 bytes).
    const size_t central = bytes.find("PK\x01\x02");
    // Stops the test if there is no central header or no such name after it. A search from npos
    // finds nothing, so a missing header fails here as well.
    ASSERT_NE(bytes.find("_rels/.rels", central), std::string::npos);
    size_t at = central;
    // Walks the central headers. A header's fixed part is 46 bytes and the name follows, so the 11
    // characters of "_rels/.rels" are compared there. The npos check comes first because compare
    // would throw on a position past the end.
    while (at != std::string::npos && bytes.compare(at + 46, 11, "_rels/.rels") != 0)
        at = bytes.find("PK\x01\x02", at + 4);
    ASSERT_NE(at, std::string::npos);
    // XOR with a non-zero value is sure to change the byte, and the file keeps its length and
    // offsets. The local header and the data stay as they were.
    bytes[at + 16] ^= 0x5A;
    testsupport::WriteAll(path, bytes);
    EXPECT_EQ(RecognizePath(path).rc, kErrXmlWordCorruptPackage);
}

TEST(FileRecognition, RecogniserDirectly) {
    EXPECT_EQ(DXmlWordModel::RecognizeWordXMLFile(nullptr), kErrWordNotRecognized);
    // A non-null start value that is never dereferenced here. Finding nullptr afterwards proves
    // that the function clears its output even when it refuses the file.
    char* name = reinterpret_cast<char*>(1);
    EXPECT_EQ(RecognizeWordXMLAsZipFile(nullptr, &name), kErrWordNotRecognized);
    EXPECT_EQ(name, nullptr);
    pgw_file_format_type format = kPgwFormatUnknown;
    EXPECT_EQ(RecognizeFile(nullptr, &format, nullptr), kErrPgwNoModel);
    VFile file;
    // This file has had no Init, and the missing format pointer gives the same code as the missing
    // file above.
    EXPECT_EQ(RecognizeFile(&file, nullptr, nullptr), kErrPgwNoModel);
    // A file that cannot be opened is the file's failure.
    testsupport::ScopedDir dir;
    // RecognizePath returns Init's code or RecognizeFile's, so this fixes the error a caller gets
    // but not which of the two steps reports it.
    EXPECT_EQ(RecognizePath(dir / "missing").rc, kErrFileCannotOpen);
}

// Closed on entry: closed on return. Open on entry (either mode): open in that mode at the
// same position, whichever tests ran (the compound-file and ZIP tests close the file).
TEST(FileRecognition, KeepsTheOpenState) {
    testsupport::ScopedDir dir;
    const std::string text = dir / "text.dat";
    testsupport::WriteAll(text, std::string("hello\r\nworld\n"));
    const std::string docx = dir / "doc.docx";
    WritePackage(docx, MinimalPackage("word/document.xml", recognition::kDocxMain));
    const std::string doc = dir / "doc.doc";
    testsupport::WriteCompound(doc, {{"WordDocument", std::string("\xEC\xA5\xC1\x00", 4)}});
    const std::string other = dir / "other.dat";
    testsupport::WriteCompound(other, {{"Other", std::string(600, 'x')}});
    // The four files lead through different tests: plain text, a package, a Word compound file and
    // a compound file without a Word stream. With three open modes that makes twelve runs.
    for (const std::string& path : {text, docx, doc, other}) {
        for (VFile::OpenMode mode : {VFile::kClosed, VFile::kRead, VFile::kReadWrite}) {
            SCOPED_TRACE(path + " mode " + std::to_string(mode));
            // A new object for each run, so no mode or position carries over from the one before.
            VFile file;
            ASSERT_EQ(file.Init(path.c_str()), 0u);
            if (mode != VFile::kClosed) {
                ASSERT_EQ(file.Open(mode), 0u);
                // Position 3 is neither the start nor the end of a file, so a rewind to 0 or a
                // position left by reading would show.
                ASSERT_EQ(file.Seek(3u), 0u);
            }
            pgw_file_format_type format = kPgwFormatUnknown;
            LineEndingType lineEnding = kLineEndingNone;
            EXPECT_EQ(RecognizeFile(&file, &format, &lineEnding), 0u);
            EXPECT_EQ(file.GetOpenMode(), mode);
            // A closed file is checked by its mode alone; a position is compared just where one
            // was set.
            if (mode != VFile::kClosed) {
                unsigned position = 0;
                EXPECT_EQ(file.Tell(&position), 0u);
                EXPECT_EQ(position, 3u);
            }
        }
    }
}

// Each text scan keeps the position it was called at.
TEST(FileRecognition, ScansKeepThePosition) {
    testsupport::ScopedDir dir;
    const std::string path = dir / "t.dat";
    testsupport::WriteAll(path, kLeMark + Utf16("ab\r\ncd", false));
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(file.Open(VFile::kRead), 0u);
    // Offset 5 is the second byte of "b": the mark takes 0 and 1, "a" takes 2 and 3. A scan that
    // began here would miss the mark and be out of step with the units, so the results below also
    // show that scanning starts at the beginning.
    ASSERT_EQ(file.Seek(5u), 0u);
    pgw_file_format_type format = kPgwFormatUnknown;
    LineEndingType lineEnding = kLineEndingNone;
    unsigned position = 0;
    // A file without the UTF-8 mark is not an error: the call succeeds and leaves the format
    // unknown.
    EXPECT_EQ(RecognizeUTF8TextFile(&file, &format, &lineEnding), 0u);
    EXPECT_EQ(format, kPgwFormatUnknown);
    EXPECT_EQ(RecognizeUnicodeTextFile(&file, &format, &lineEnding), 0u);
    EXPECT_EQ(format, kPgwFormatTextUtf16LE);
    EXPECT_EQ(lineEnding, kLineEndingCRLF);
    // Checked once for both scans. The second returns to where it was called, so 5 shows that the
    // first kept the position too.
    EXPECT_EQ(file.Tell(&position), 0u);
    EXPECT_EQ(position, 5u);
    format = kPgwFormatUnknown;
    // For this scan and the next one the return code and the position are what counts; the format
    // they find is not compared.
    EXPECT_EQ(RecognizeTextFile(&file, &format, &lineEnding, false), 0u);
    EXPECT_EQ(file.Tell(&position), 0u);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(RecognizeUnicodeTextFileWithoutBOM(&file, &format), 0u);
    EXPECT_EQ(file.Tell(&position), 0u);
    EXPECT_EQ(position, 5u);
}

} // namespace

} // namespace test_file_recognition
