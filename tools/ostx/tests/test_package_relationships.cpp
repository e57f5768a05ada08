// Packages as other producers write them: digitally signed ones (an origin part and signature
// parts under _xmlsignatures, ECMA-376 Part 2 clause 13) open as the document they hold and keep
// those parts through an edited save; and a relationships part with no relationships at all
// ("<Relationships/>", which the package format allows) means a part without relationships.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ostx-run.h"
#include "testsupport/corpus.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace test_package_relationships {

namespace {

using ostxtest::Ostx;
using testsupport::CorpusPath;
using testsupport::ScopedDir;

const char kEmptyRelationships[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";

/// A copy of the package `in` at `out` with the entry `part` holding `data` instead.
void WriteWithPart(const std::string& in, const std::string& out, const std::string& part,
                   const std::string& data) {
    const std::string script = "import sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z, "
                               "zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as o:\n"
                               "    found = False\n"
                               "    for info in z.infolist():\n"
                               "        d = z.read(info.filename)\n"
                               "        if info.filename == sys.argv[3]:\n"
                               "            d = sys.argv[4].encode('utf-8')\n"
                               "            found = True\n"
                               "        o.writestr(info.filename, d)\n"
                               "    sys.exit(0 if found else 3)\n";
    const auto run = testsupport::Run({"/usr/bin/python3", "-c", script, in, out, part, data});
    ASSERT_EQ(run.status, 0) << run.err;
}

/// The entries of the package, each with its bytes' SHA-1, one a line, sorted.
std::string EntryDigests(const std::string& package, const std::string& under) {
    const std::string script = "import hashlib, sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                               "    for n in sorted(z.namelist()):\n"
                               "        if n.startswith(sys.argv[2]):\n"
                               "            print(n, hashlib.sha1(z.read(n)).hexdigest())\n";
    const auto run = testsupport::Run({"/usr/bin/python3", "-c", script, package, under});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

/// What the package says of its signature: the package relationship to the origin part and
/// the content types of the signature parts, as a namespace-aware reader finds them.
std::string SignatureLinks(const std::string& package) {
    const std::string script =
        "import sys, zipfile, xml.etree.ElementTree as ET\n"
        "R = '{http://schemas.openxmlformats.org/package/2006/relationships}'\n"
        "T = '{http://schemas.openxmlformats.org/package/2006/content-types}'\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for e in ET.fromstring(z.read('_rels/.rels')).iter(R + 'Relationship'):\n"
        "        if e.get('Type').endswith('/digital-signature/origin'):\n"
        "            print('rel', e.get('Target'))\n"
        "    for e in ET.fromstring(z.read('[Content_Types].xml')):\n"
        "        if 'digital-signature' in (e.get('ContentType') or ''):\n"
        "            print(e.tag[len(T):], e.get('PartName') or e.get('Extension'))\n";
    const auto run = testsupport::Run({"/usr/bin/python3", "-c", script, package});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

struct Signed {
    const char* file;
    std::vector<std::string> read; // the file goes after these words
    const char* text;              // in what they print
};

const Signed kSigned[] = {
    {"poi/xmldsign/hello-world-signed.pptx", {"slides", "text"}, "Hello"},
    {"poi/xmldsign/ms-office-2010-signed.pptx", {"slides", "text"}, "Hello World"},
    {"poi/xmldsign/hello-world-signed.docx", {"doc", "text"}, "Hello world"},
    {"poi/xmldsign/hello-world-signed-twice.docx", {"doc", "text"}, "Hello world"},
    {"poi/xmldsign/signed.docx", {"doc", "text"}, "eID-MW"},
    {"poi/xmldsign/ms-office-2010-signed.docx", {"doc", "text"}, "Hello world"},
    {"poi/xmldsign/Office2010-SP1-XAdES-X-L.docx", {"doc", "text"}, "Hello World"},
    {"poi/xmldsign/hello-world-office-2010-technical-preview.docx", {"doc", "text"}, "Hello world"},
    {"poi/xmldsign/hyperlink-example-signed.docx", {"doc", "text"}, "info@e-contract.be"},
    {"poi/xmldsign/ms-office-2010-signed.xlsx", {"sheet", "cells"}, "Sheet1\tB1\ttext\tworld"},
};

} // namespace

TEST(OstxSignedPackagesCorpus, OpenAsTheDocumentTheyHold) {
    for (const Signed& c : kSigned) {
        SCOPED_TRACE(c.file);
        auto args = c.read;
        args.push_back(CorpusPath(c.file));
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    }
}

// An edit leaves the signature parts, their relationships and content types as they stand: the
// signature no longer matches the content, which readers report as an invalid signature, while
// the document reads as saved (here by LibreOffice). Nothing the signer wrote is lost, and no
// relationship is left pointing at a part that is gone.
TEST(OstxSignedPackagesCorpusPeer, EditedSignedPackagesKeepTheirSignaturePartsAndRead) {
    ScopedDir dir;
    const struct {
        const char* file;
        const char* copy;
        std::vector<std::string> edit; // the file goes after the first two words
        const char* text;              // of the edit, in LibreOffice's conversion to PDF
        const char* pages;
    } cases[] = {
        {"poi/xmldsign/hello-world-signed.docx",
         "signed-doc.docx",
         {"doc", "edit", "--script", "", "--print", "none"},
         "EditedHello world",
         "1"},
        {"poi/xmldsign/ms-office-2010-signed.xlsx",
         "signed-sheet.xlsx",
         {"sheet", "edit", "select", "C1", "type", "edited", "save"},
         "edited",
         "1"},
        {"poi/xmldsign/hello-world-signed.pptx",
         "signed-deck.pptx",
         {"slides", "edit", "--script", "", "--print", "none"},
         "Hello",
         "2"},
    };
    const std::string docScript = dir / "doc-script";
    testsupport::WriteAll(docScript, std::string("type Edited\nsave\n"));
    const std::string deckScript = dir / "deck-script";
    testsupport::WriteAll(deckScript, std::string("insert-slide 1\nsave\n"));
    std::vector<std::string> copies;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string original = CorpusPath(c.file);
        const std::string copy = dir / c.copy;
        testsupport::WriteAll(copy, testsupport::ReadAll<std::string>(original));
        auto args = c.edit;
        args.insert(args.begin() + 2, copy);
        for (std::string& a : args)
            if (a.empty())
                a = args[0] == "doc" ? docScript : deckScript;
        const auto edit = Ostx(args);
        ASSERT_EQ(edit.status, 0) << edit.err;
        EXPECT_EQ(EntryDigests(copy, "_xmlsignatures/"), EntryDigests(original, "_xmlsignatures/"));
        const std::string links = SignatureLinks(original);
        EXPECT_NE(links.find("rel _xmlsignatures/origin.sigs"), std::string::npos) << links;
        EXPECT_EQ(SignatureLinks(copy), links);
        copies.push_back(copy);
    }
    // One LibreOffice run for all three.
    const std::string out = dir / "converted";
    const auto lo = testsupport::SofficeConvert(dir.str(), "pdf", out, copies);
    ASSERT_EQ(lo.status, 0) << lo.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string pdf = out + "/" + c.copy;
        pdf = pdf.substr(0, pdf.rfind('.')) + ".pdf";
        const auto info = testsupport::Run({"/usr/bin/pdfinfo", pdf});
        ASSERT_EQ(info.status, 0) << info.err;
        const size_t at = info.out.find("Pages:");
        ASSERT_NE(at, std::string::npos) << info.out;
        std::string pages = info.out.substr(at + 6, info.out.find('\n', at) - at - 6);
        pages.erase(0, pages.find_first_not_of(' '));
        EXPECT_EQ(pages, c.pages);
        const auto text = testsupport::Run({"/usr/bin/pdftotext", pdf, "-"});
        EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
    }
}

// A word-processing document whose main part has no relationships opens with the defaults of
// the parts it lacks (styles, fonts, numbering), and takes edits and a save. A workbook whose
// workbook part has none has no sheets and a presentation without them no slide master: both
// are refused, saying so.
TEST(OstxEmptyRelationshipsCorpus, PartsWithoutRelationships) {
    ScopedDir dir;
    const std::string doc = dir / "empty-rels.docx";
    WriteWithPart(CorpusPath("crypto/outputs/example.docx"), doc, "word/_rels/document.xml.rels",
                  kEmptyRelationships);
    const auto want = Ostx({"doc", "text", CorpusPath("crypto/outputs/example.docx")});
    ASSERT_EQ(want.status, 0) << want.err;
    const auto got = Ostx({"doc", "text", doc});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    const auto render = Ostx({"doc", "render", doc, "--no-write"});
    EXPECT_EQ(render.status, 0) << render.err;
    const std::string script = dir / "script";
    testsupport::WriteAll(script, std::string("type +\nsave\n"));
    const auto edit = Ostx({"doc", "edit", doc, "--script", script, "--print", "none"});
    ASSERT_EQ(edit.status, 0) << edit.err;
    const auto saved = Ostx({"doc", "text", doc});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "+" + want.out);

    const struct {
        const char* file;
        const char* rels;
        std::vector<std::string> verb;
        const char* message;
    } refused[] = {
        {"crypto/outputs/example.xlsx",
         "xl/_rels/workbook.xml.rels",
         {"sheet", "cells"},
         "no relationship of the package leads to a sheet's part"},
        {"poi/slideshow/table-with-theme.pptx",
         "ppt/_rels/presentation.xml.rels",
         {"slides", "info"},
         "nothing in the package matches"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / (std::string("empty-rels") + std::strrchr(c.file, '.'));
        WriteWithPart(CorpusPath(c.file), path, c.rels, kEmptyRelationships);
        auto args = c.verb;
        args.push_back(path);
        const auto r = Ostx(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

} // namespace test_package_relationships
