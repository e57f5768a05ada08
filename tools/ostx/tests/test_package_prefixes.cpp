// Packages and compound files as other producers write them: "[Content_Types].xml" and every
// relationship part under a namespace prefix of their own (`<ns0:Types xmlns:ns0="...">`), read
// by all three engines as without it; and a BIFF8 workbook whose stream is named "BOOK".
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/vfile.h"
#include "ostx-run.h"
#include "testsupport/compound.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_package_prefixes {

namespace {

using ostxtest::Ostx;
using testsupport::CorpusPath;
using testsupport::ScopedDir;

/// A copy of the package `in` at `out` whose content types and relationship parts carry every
/// element under the prefix `ns0` (declared for the same namespace); other entries unchanged.
void WritePrefixed(const std::string& in, const std::string& out) {
    const std::string script =
        "import re, sys, zipfile\n"
        "def prefixed(data):\n"
        "    s = data.decode('utf-8')\n"
        "    s = re.sub(r'<(/?)([A-Za-z_][\\w.-]*)(?=[\\s/>])', r'<\\1ns0:\\2', s)\n"
        "    return s.replace('xmlns=\"', 'xmlns:ns0=\"').encode('utf-8')\n"
        "with zipfile.ZipFile(sys.argv[1]) as z, "
        "zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as o:\n"
        "    changed = 0\n"
        "    for info in z.infolist():\n"
        "        d = z.read(info.filename)\n"
        "        if info.filename == '[Content_Types].xml' or info.filename.endswith('.rels'):\n"
        "            d = prefixed(d)\n"
        "            changed += 1\n"
        "        o.writestr(info.filename, d)\n"
        "    sys.exit(0 if changed >= 3 else 3)\n";
    const auto run = testsupport::Run({"/usr/bin/python3", "-c", script, in, out});
    ASSERT_EQ(run.status, 0) << run.err;
}

/// The bytes of the root stream `name` of the compound file at `path`.
std::string RootStream(const std::string& path, const char* name) {
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    DHandleStruct* storage = nullptr;
    if (OleOpenDocFile(&file, kOleModeRead, &storage) != 0)
        return {};
    DHandleStruct* stream = nullptr;
    std::string data;
    if (OleOpenStream(storage, kOleModeRead, name, &stream) == 0) {
        data.resize(OleGetStreamSize(stream));
        unsigned long read = 0;
        EXPECT_EQ(OleReadStream(stream, data.size(), data.data(), &read), 0u);
        data.resize(read);
        EXPECT_EQ(OleCloseStream(&stream), 0u);
    }
    EXPECT_EQ(OleCloseStorage(storage), 0u);
    return data;
}

/// Every element of the package's own parts ([Content_Types].xml, every .rels) is in their
/// namespaces as a namespace-aware reader (Python's ElementTree) sees them.
void ExpectPackagePartsInTheirNamespaces(const std::string& package) {
    const std::string check =
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "NS = {'[Content_Types].xml': "
        "'{http://schemas.openxmlformats.org/package/2006/content-types}'}\n"
        "RELS = '{http://schemas.openxmlformats.org/package/2006/relationships}'\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for n in z.namelist():\n"
        "        if n == '[Content_Types].xml' or n.endswith('.rels'):\n"
        "            want = NS.get(n, RELS)\n"
        "            bad = [e.tag for e in ET.fromstring(z.read(n)).iter()\n"
        "                   if not e.tag.startswith(want)]\n"
        "            if bad:\n"
        "                print(n, bad[:3])\n"
        "                sys.exit(1)\n";
    const auto checked = testsupport::Run({"/usr/bin/python3", "-c", check, package});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
}

} // namespace

TEST(OstxPackagePrefixesCorpus, PrefixedPackagePartsReadAsPlainOnes) {
    ScopedDir dir;
    const struct {
        const char* file;
        std::vector<std::string> verb; // the file goes after these words
    } cases[] = {
        {"crypto/outputs/example.docx", {"doc", "edit"}},
        {"poi/document/EmptyDocumentWithHeaderFooter.docx", {"doc", "edit"}},
        {"crypto/outputs/example.xlsx", {"sheet", "cells"}},
        {"poi/spreadsheet/WithChart.xlsx", {"sheet", "info"}},
        {"poi/slideshow/table-with-theme.pptx", {"slides", "text"}},
        {"poi/slideshow/testPPT.pptx", {"slides", "info"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string plain = CorpusPath(c.file);
        const std::string prefixed =
            dir / ("prefixed-" + std::to_string(n++) + plain.substr(plain.rfind('.')));
        WritePrefixed(plain, prefixed);
        auto args = c.verb;
        args.push_back(plain);
        if (c.verb[1] == "edit") // no script: the text as opened
            args.insert(args.end(), {"--script", "/dev/null"});
        const auto want = Ostx(args);
        ASSERT_EQ(want.status, 0) << want.err;
        ASSERT_FALSE(want.out.empty());
        args[2] = prefixed;
        const auto got = Ostx(args);
        EXPECT_EQ(got.status, 0) << got.err;
        // The same reading; only the file's own name and its checksum differ.
        auto same = [&](std::string out, const std::string& path) {
            for (size_t at; (at = out.find(path)) != std::string::npos;)
                out.replace(at, path.size(), "FILE");
            std::string kept;
            for (const std::string& line : ostxtest::Lines(out))
                if (line.rfind("signature", 0) != 0)
                    kept += line + "\n";
            return kept;
        };
        EXPECT_EQ(same(got.out, prefixed), same(want.out, plain));
    }
}

// An edit that adds a relationship and a content type to a prefixed package writes them in the
// package's own namespace: the saved package opens again, here and with the peer's zip reader.
TEST(OstxPackagePrefixesCorpus, EditsOfPrefixedPresentationsStayInTheirNamespace) {
    ScopedDir dir;
    const std::string deck = dir / "deck.pptx";
    WritePrefixed(CorpusPath("poi/slideshow/table-with-theme.pptx"), deck);
    const std::string script = dir / "script";
    testsupport::WriteAll(script, std::string("insert-slide 1\nsave\n"));
    const auto edit = Ostx({"slides", "edit", deck, "--script", script, "--print", "none"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    const auto info = Ostx({"slides", "info", deck});
    ASSERT_EQ(info.status, 0) << info.err;
    ExpectPackagePartsInTheirNamespaces(deck);
}

// A word-processing document saved with parts its package lacked (styles, fonts, numbering):
// their Overrides go into the prefixed content types under the same prefix.
TEST(OstxPackagePrefixesCorpus, SavedPrefixedDocumentsStayInTheirNamespace) {
    ScopedDir dir;
    const std::string doc = dir / "bare.docx";
    const std::string make =
        "import sys, zipfile\n"
        "CT = 'http://schemas.openxmlformats.org/package/2006/content-types'\n"
        "PR = 'http://schemas.openxmlformats.org/package/2006/relationships'\n"
        "OD = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'\n"
        "W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'\n"
        "MAIN = "
        "'application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml'\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('[Content_Types].xml', '<t:Types xmlns:t=\"%s\"><t:Default Extension='\n"
        "        '\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>'\n"
        "        '<t:Override PartName=\"/word/document.xml\" ContentType=\"%s\"/></t:Types>'\n"
        "        % (CT, MAIN))\n"
        "    z.writestr('_rels/.rels', '<r:Relationships xmlns:r=\"%s\"><r:Relationship '\n"
        "        'Id=\"rId1\" Type=\"%sofficeDocument\" Target=\"word/document.xml\"/>'\n"
        "        '</r:Relationships>' % (PR, OD))\n"
        "    z.writestr('word/_rels/document.xml.rels', '<r:Relationships xmlns:r=\"%s\">'\n"
        "        '<r:Relationship Id=\"rId9\" Type=\"%shyperlink\" TargetMode=\"External\" '\n"
        "        'Target=\"http://example.com/\"/></r:Relationships>' % (PR, OD))\n"
        "    z.writestr('word/document.xml', '<w:document xmlns:w=\"%s\"><w:body><w:p><w:r>'\n"
        "        '<w:t>Bare</w:t></w:r></w:p></w:body></w:document>' % W)\n";
    const auto made = testsupport::Run({"/usr/bin/python3", "-c", make, doc});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string script = dir / "script";
    testsupport::WriteAll(script, std::string("type +\nsave\n"));
    const auto edit = Ostx({"doc", "edit", doc, "--script", script});
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.out.find("+"), std::string::npos) << edit.out;
    EXPECT_NE(edit.out.find("Bare"), std::string::npos) << edit.out;
    ExpectPackagePartsInTheirNamespaces(doc);
    const auto again = Ostx({"doc", "edit", doc, "--script", "/dev/null"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "+Bare\n");
}

TEST(OstxPackagePrefixesCorpus, Biff8WorkbookInABookStreamOpens) {
    ScopedDir dir;
    const std::string plain = CorpusPath("crypto/inputs/plain.xls");
    const std::string workbook = RootStream(plain, "Workbook");
    ASSERT_GT(workbook.size(), 100u);
    ASSERT_EQ(workbook.substr(0, 2), std::string("\x09\x08", 2)) << "a BOF record";
    const std::string book = dir / "book.xls";
    testsupport::WriteCompound(
        book, std::vector<std::pair<std::string, std::string>>{{"BOOK", workbook}});
    const auto want = Ostx({"sheet", "cells", plain});
    ASSERT_EQ(want.status, 0) << want.err;
    const auto got = Ostx({"sheet", "cells", book});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);

    // What the BOF record says decides, whatever the name: a BIFF5 BOF (version 0x0500) under
    // either name is refused as such, and a file with neither stream says so.
    std::string biff5 = workbook;
    biff5[4] = 0x00;
    biff5[5] = 0x05;
    const struct {
        const char* stream;
        std::string bytes;
        const char* code;
    } refused[] = {
        {"Book", biff5, "(0x07371754)"},
        {"workbook", biff5, "(0x07371754)"},
        {"Other", workbook, ""},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.stream);
        const std::string path = dir / "refused.xls";
        testsupport::WriteCompound(
            path, std::vector<std::pair<std::string, std::string>>{{c.stream, c.bytes}});
        const auto r = Ostx({"sheet", "cells", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.code), std::string::npos) << r.err;
    }
}

// A workbook read from a "BOOK" stream is saved as one "Workbook" stream: the old stream does
// not stay behind with the content before the edit (readers that look for "Workbook" first, and
// those that take the first stream of either name, must see the same workbook), and another
// reader, Apache POI, reads the edit.
TEST(OstxPackagePrefixesCorpusPeer, WorkbookReadFromABookStreamSavesOneWorkbookStream) {
    ScopedDir dir;
    const std::string workbook = RootStream(CorpusPath("crypto/inputs/plain.xls"), "Workbook");
    ASSERT_GT(workbook.size(), 4096u) << "a stream outside the mini stream";
    // The names of the root streams that readers take for the workbook's.
    const auto workbookStreams = [](const std::string& path) {
        std::vector<std::string> names;
        const auto listed = Ostx({"cfb", "list", path});
        EXPECT_EQ(listed.status, 0) << listed.err;
        for (const std::string& line : ostxtest::Lines(listed.out)) {
            std::string name = line.substr(0, line.find('\t'));
            std::string folded = name;
            for (char& c : folded)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (folded == "workbook" || folded == "book")
                names.push_back(name);
        }
        return names;
    };
    const std::string book = dir / "book.xls";
    const std::string other = dir / "other.xls";
    const struct {
        std::vector<std::string> save;
        std::string saved;
    } cases[] = {{{"save"}, book}, {{"save-as", other}, other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save[0]);
        testsupport::WriteCompound(book, std::vector<std::pair<std::string, std::string>>{
                                             {"Other", "kept"}, {"BOOK", workbook}});
        std::vector<std::string> args{"sheet", "edit", book, "select", "A1", "type", "edited"};
        args.insert(args.end(), c.save.begin(), c.save.end());
        const auto edit = Ostx(args);
        ASSERT_EQ(edit.status, 0) << edit.err;
        EXPECT_EQ(workbookStreams(c.saved), std::vector<std::string>{"Workbook"});
        EXPECT_TRUE(RootStream(c.saved, "BOOK").empty()) << "the old stream is gone";
        EXPECT_EQ(RootStream(c.saved, "Other"), "kept");
        const auto cells = Ostx({"sheet", "cells", c.saved, "A1"});
        ASSERT_EQ(cells.status, 0) << cells.err;
        EXPECT_EQ(cells.out, "Sheet1\tA1\ttext\tedited\tedited\n");
    }
    // A second save goes to the same stream.
    const auto again = Ostx({"sheet", "edit", book, "select", "A1", "type", "again", "save"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(workbookStreams(book), std::vector<std::string>{"Workbook"});
    EXPECT_EQ(Ostx({"sheet", "cells", book, "A1"}).out, "Sheet1\tA1\ttext\tagain\tagain\n");

    const auto poi = testsupport::Run({"/usr/bin/timeout", "-k", "5", "120", OSTX_JAVA, "-cp",
                                       std::string(OSTX_POI_CLASSES) +
                                           ":/usr/share/java/poi.jar:/usr/share/java/"
                                           "commons-collections4.jar:/usr/share/java/"
                                           "commons-math3.jar:/usr/share/java/commons-io.jar",
                                       "PoiFormulaDump", "-values", book});
    ASSERT_EQ(poi.status, 0) << "java with Apache POI (default-jdk-headless, "
                                "libapache-poi-java) is needed: "
                             << poi.err;
    EXPECT_NE(poi.out.find("V\t0\t0\t0\ts\tagain\n"), std::string::npos) << poi.out;
    EXPECT_EQ(poi.out.find("lorem ipsum"), std::string::npos) << poi.out;
}

} // namespace test_package_prefixes
