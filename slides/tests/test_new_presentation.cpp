// The built-in new presentations: the kept .ppt against its generator, both formats written
// to a path and read back by the project's own readers, and the failures that must leave no
// file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfb.h"
#include "core/docprops.h"
#include "core/vfile.h"
#include "core/zip.h"
#include "ppt_test_deck.h"
#include "slides/binary/powerpoint-file.h"
#include "slides/engine/new-presentation.h"
#include "slides/engine/resource-manager-cocoa-touch.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"
#include "testsupport/scoped-dir.h"

namespace new_presentation_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Checks that CreateNewPresentationFile writes a usable blank deck in both formats, and that a
// failed write leaves nothing half made. The first tests compare bytes with the kept template,
// which KeptPpt finds in the resource folder, or with a second generation; further checks open the
// result through the binary model and the zip reader. The refusal and fault tests look at what is
// left on disk. The last test hands both files, and a copy with typed text, to outside programs
// and compares what they print.
std::string KeptPpt() {
    return bos::DResourceManagerCocoaTouch::GetResourceFolder() + "/newPresentation.ppt";
}

TEST(NewPresentation, KeptPptIsWhatTheGeneratorMakes) {
    std::vector<uint8_t> generated;
    ASSERT_EQ(bos::GenerateNewPptTemplate(&generated), 0u);
    const std::vector<uint8_t> kept = testsupport::ReadAll(KeptPpt());
    if (generated != kept) {
        // Leave the new bytes where a developer who changed the generator can take them.
        const std::string fresh =
            (std::filesystem::temp_directory_path() / "newPresentation.ppt").string();
        testsupport::WriteAll(fresh, generated);
        // FAIL returns from the test, so the repeat below runs only when the kept file is up to
        // date. The fresh copy stays in the temp folder and is overwritten by the next mismatch.
        FAIL() << KeptPpt() << " differs from the generator's output, written to " << fresh;
    }
    // Generating twice gives the same bytes: nothing of the moment goes into the file.
    std::vector<uint8_t> again;
    ASSERT_EQ(bos::GenerateNewPptTemplate(&again), 0u);
    EXPECT_EQ(again, generated);
}

/// The streams of a compound file by name, with their sizes.
std::vector<std::pair<std::string, unsigned long>> Streams(const std::string& path) {
    std::vector<std::pair<std::string, unsigned long>> out;
    VFile file;
    EXPECT_EQ(file.Init(path.c_str()), 0u);
    DHandleStruct* storage = nullptr;
    EXPECT_EQ(OleOpenDocFile(&file, 0, &storage), 0u);
    // EXPECT_EQ does not stop the function, so a failed open has to leave here before the null
    // storage is used. The caller then sees an empty list.
    if (!storage)
        return out;
    _oledir entry{};
    // The index runs until the first call that does not return 0, so a read error looks like the
    // end; the caller's check of the full name list catches a list cut short.
    for (unsigned long i = 0; OleGetElement(storage, i, &entry) == 0; ++i)
        out.emplace_back(entry.name, entry.size);
    EXPECT_EQ(OleCloseStorage(storage), 0u);
    return out;
}

class NewPresentationFile : public ::testing::Test {
protected:
    testsupport::ScopedDir dir;
};

TEST_F(NewPresentationFile, PptHasFourStreamsAndOpensAsOneSlideInArial) {
    const std::string path = dir / "new.ppt";
    ASSERT_EQ(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPpt), 0u);
    EXPECT_EQ(testsupport::ReadAll(path), testsupport::ReadAll(KeptPpt()));

    std::vector<std::string> names;
    for (const auto& [name, size] : Streams(path)) {
        names.push_back(name);
        EXPECT_GT(size, 0u) << name;
    }
    std::sort(names.begin(), names.end());
    // The first literal is split because D is a hex digit and "\x05D" would be read as one longer
    // escape; S is not one, so the second name can stay whole.
    EXPECT_EQ(names, (std::vector<std::string>{"\x05"
                                               "DocumentSummaryInformation",
                                               "\x05SummaryInformation", "Current User",
                                               "PowerPoint Document"}));

    // The binary model opens it: one slide, one font, the title in its properties.
    testsupport::ScopedDir scratch;
    ppt_test_deck::TestPlatform platform(scratch.str());
    auto* model = new bos::DPowerPointFile();
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), 0u);
    ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
    uint16_t count = 0;
    EXPECT_EQ(model->GetSlideCount(&count, true), 0u);
    EXPECT_EQ(count, 1);
    // Zeroed, so the name ends in a null for the u16string made from it; sizeof name passes the
    // size in bytes, 64, not the 32 units.
    uint16_t charSet = 0, pitch = 0, family = 0, name[32] = {};
    EXPECT_EQ(model->GetFontInfo(0, &charSet, &pitch, &family, name, sizeof name), 0u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name)), u"Arial");
    // A refusal at index 1 is what shows that Arial is the only font.
    EXPECT_NE(model->GetFontInfo(1, &charSet, &pitch, &family, name, sizeof name), 0u);
    doc_props_t props{};
    EXPECT_EQ(model->GetDocProperties(&props), 0u);
    // A buffer of 64 zero bytes; EXPECT_STREQ stops at the first null, where comparing the
    // std::string itself would take in the padding.
    std::string title(64, '\0');
    EXPECT_EQ(props.title.GetString(title.data(), unsigned(title.size()), VString::kEncodeUTF8),
              0u);
    EXPECT_STREQ(title.c_str(), "Slide 1");

    // Its two placeholders take typing: the title becomes the slide's title.
    for (uint16_t block : {0, 1}) {
        // SetText works at the current selection, so a caret is first put at offset 0 of block 0,
        // the title, and then of block 1, the body. Lengths are in UTF-16 units: 5 for "Title", 4
        // for "Body".
        bos::PptSelection at{};
        at.start = {0, block, 0};
        at.end = at.start;
        ASSERT_EQ(model->SetSelection(&at), 0u) << block;
        const std::u16string typed = block ? u"Body" : u"Title";
        ASSERT_EQ(model->SetText(reinterpret_cast<const uint16_t*>(typed.data()),
                                 uint32_t(typed.size()), 0),
                  0u)
            << block;
    }
    uint32_t id = 0;
    ASSERT_EQ(model->GetSlideID(0, &id, true), 0u);
    VString slideTitle;
    ASSERT_EQ(model->GetSlideTitle(id, &slideTitle), 0u);
    std::string utf8(64, '\0');
    EXPECT_EQ(slideTitle.GetString(utf8.data(), unsigned(utf8.size()), VString::kEncodeUTF8), 0u);
    EXPECT_STREQ(utf8.c_str(), "Title");
    EXPECT_EQ(model->CloseFile(), 0u);
    model->Release();
}

TEST_F(NewPresentationFile, PptxHoldsEveryPartDeflatedButTheThumbnail) {
    const std::string path = dir / "new.pptx";
    ASSERT_EQ(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPptx), 0u);
    // Zipping again gives the same bytes.
    std::vector<uint8_t> again;
    ASSERT_EQ(bos::GetNewPresentationBytes(bos::kNewPresentationPptx, &again), 0u);
    EXPECT_EQ(testsupport::ReadAll(path), again);

    UnzipArchive* zip = unzOpen2(path.c_str(), nullptr);
    ASSERT_NE(zip, nullptr);
    std::vector<std::string> names;
    std::string presentation;
    // The loop ends on any result other than ZipOk, an error included; the count of 19 below would
    // show a walk cut short.
    for (int rc = unzGoToFirstFile(zip); rc == ZipOk; rc = unzGoToNextFile(zip)) {
        ZipEntryInfo info{};
        char name[256] = {};
        ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
                  ZipOk);
        names.push_back(name);
        // In the zip format 0 means stored and 8 deflated. A JPEG is already compressed.
        EXPECT_EQ(info.compressionMethod, std::string(name) == "docProps/thumbnail.jpeg" ? 0u : 8u)
            << name;
        // Every entry reads whole with its CRC-32 right.
        ASSERT_EQ(unzOpenCurrentFile(zip), ZipOk);
        std::string data;
        char buffer[4096];
        int n;
        // A positive result is a byte count, 0 the end of the entry and a negative one an error,
        // so n must be exactly 0 afterwards. The entry has to be read to its end, because
        // unzCloseCurrentFile reports a wrong CRC only then.
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, size_t(n));
        EXPECT_EQ(n, 0) << name;
        EXPECT_EQ(unzCloseCurrentFile(zip), ZipOk) << name;
        if (std::string(name) == "ppt/presentation.xml")
            presentation = data;
    }
    EXPECT_EQ(unzClose(zip), ZipOk);
    EXPECT_EQ(names.size(), 19u);
    EXPECT_EQ(names.front(), "[Content_Types].xml");
    // 9,144,000 by 6,858,000 EMU, at 914,400 to the inch, is 10 by 7.5 inches, a 4:3 slide.
    EXPECT_NE(presentation.find("<p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/>"),
              std::string::npos);
    EXPECT_NE(presentation.find("<p:sldId id=\"256\""), std::string::npos);
}

TEST_F(NewPresentationFile, RefusalsTouchNothing) {
    const std::string path = dir / "new.ppt";
    EXPECT_EQ(bos::CreateNewPresentationFile(path.c_str(), 2), kErrBadArgument);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(bos::CreateNewPresentationFile(static_cast<const char*>(nullptr), 0),
              kErrBadArgument);
    EXPECT_EQ(bos::WriteNewPresentation(nullptr, 0), kErrBadArgument);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(bos::ZipNewPptxTemplate((dir / "none").c_str(), &bytes), kErrFileCannotOpen);
}

// A full disk at any write: the result says so and no file is left.
TEST_F(NewPresentationFile, FullDiskLeavesNoFile) {
    for (uint32_t format : {0u, 1u}) {
        SCOPED_TRACE(format);
        const std::string path = dir / (format ? "full.pptx" : "full.ppt");
        testsupport::FaultyIo io;
        io.failWritesAfter = 0;
        io.writeErrno = ENOSPC;
        {
            // The fault lasts only as long as this block; the checks after it need working file
            // calls.
            testsupport::IoScope scope(&io);
            EXPECT_EQ(bos::CreateNewPresentationFile(path.c_str(), format),
                      bos::kErrNewPresentationNotWritten);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        // The whole folder must be empty, which a check of path alone would not show: a leftover
        // under a temporary name would fail here.
        EXPECT_TRUE(testsupport::ListFolder(dir.str()).empty());
    }
}

TEST_F(NewPresentationFile, EveryFailureLeavesNoFileOrAWholeOne) {
    for (uint32_t format : {0u, 1u}) {
        SCOPED_TRACE(format);
        const std::string path = dir / (format ? "each.pptx" : "each.ppt");
        std::vector<uint8_t> whole;
        ASSERT_EQ(bos::GetNewPresentationBytes(format, &whole), 0u);
        // The first callback clears the path so that a file seen by the third can only come from
        // the run just made; the second makes the file, and the third judges it by the result.
        // Removing a file that is not there is no error.
        const int points = testsupport::FailEachCall(
            [&] { std::filesystem::remove(path); },
            [&] { return bos::CreateNewPresentationFile(path.c_str(), format); },
            [&](int, ResultCode rc) {
                // A run may succeed in spite of a failed call, but then the file has to be
                // complete; success with a partial file is the case this catches.
                if (rc != 0)
                    EXPECT_FALSE(std::filesystem::exists(path));
                else
                    EXPECT_EQ(testsupport::ReadAll(path), whole);
            });
        // Guards against an empty pass: with no failure points the callbacks would have had
        // nothing to check.
        EXPECT_GT(points, 3);
    }
}

// A file already at the path that cannot be created over stays as it was.
TEST_F(NewPresentationFile, UnwritableFileThereIsKept) {
    const std::string path = dir / "kept.ppt";
    testsupport::WriteAll<std::string>(path, "old");
    testsupport::FaultyIo io;
    io.refuseReadWriteOpen = true;
    io.failAt = 0;
    {
        testsupport::IoScope scope(&io);
        // Any error will do; what counts is that the old three bytes are still there once the
        // fault is lifted.
        EXPECT_NE(bos::CreateNewPresentationFile(path.c_str(), bos::kNewPresentationPpt), 0u);
    }
    EXPECT_EQ(testsupport::ReadAll<std::string>(path), "old");
}

} // namespace new_presentation_test

namespace new_presentation_test {

/// Lines of `text` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack a newline and then runs to the end of the text; a closing newline
        // adds no empty line. "a\nb" gives "a" and "b", and at ends on 4, past the size of 3.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
        at = end + 1;
    }
    return out;
}

// Both templates as other programs read them: POI, olefile and `ostx props` the .ppt; unzip and
// `ostx pptx slides` the .pptx; LibreOffice draws each as one page (one soffice for both).
TEST(NewPresentationPeer, OtherReadersTakeBothTemplates) {
    testsupport::ScopedDir dir;
    // Different base names: LibreOffice names each PDF after its input.
    const std::string ppt = dir / "binary.ppt", pptx = dir / "package.pptx";
    ASSERT_EQ(bos::CreateNewPresentationFile(ppt.c_str(), bos::kNewPresentationPpt), 0u);
    ASSERT_EQ(bos::CreateNewPresentationFile(pptx.c_str(), bos::kNewPresentationPptx), 0u);

    const std::string classes = std::string(OSTX_POI_CLASSES) +
                                ":/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar:"
                                "/usr/share/java/commons-collections4.jar:"
                                "/usr/share/java/commons-io.jar:/usr/share/java/commons-math3.jar:"
                                "/usr/share/java/commons-codec.jar";
    const testsupport::RunResult poi =
        testsupport::Run({OSTX_JAVA, "-cp", classes, "PoiSlideShowDump", ppt}, 120);
    ASSERT_EQ(poi.status, 0) << poi.err;
    EXPECT_TRUE(LinesStarting(poi.out, "refused").empty()) << poi.out;
    EXPECT_EQ(LinesStarting(poi.out, "slide\t").size(), 1u) << poi.out;
    // Arial, as UTF-16 units in hex, is the only font.
    EXPECT_EQ(LinesStarting(poi.out, "font\t"),
              std::vector<std::string>{"font\t0\t0041007200690061006C\t0\t34"})
        << poi.out;

    // listdir gives each stream as a list of path parts, joined here by slashes. Byte 5 is printed
    // as ^E to keep the output readable, and the script sorts so that the order is fixed.
    const testsupport::RunResult ole =
        testsupport::Run({"/usr/bin/python3", "-c",
                          "import olefile, sys\n"
                          "for e in sorted(olefile.OleFileIO(sys.argv[1]).listdir()):\n"
                          "    print('/'.join(e).replace('\\x05', '^E'))\n",
                          ppt},
                         60);
    ASSERT_EQ(ole.status, 0) << ole.err;
    EXPECT_EQ(ole.out, "^EDocumentSummaryInformation\n^ESummaryInformation\nCurrent User\n"
                       "PowerPoint Document\n");

    const testsupport::RunResult props = testsupport::Run({OSTX_OSTX_PATH, "props", ppt}, 60);
    ASSERT_EQ(props.status, 0) << props.err;
    EXPECT_EQ(LinesStarting(props.out, "title:"), std::vector<std::string>{"title: Slide 1"});

    const testsupport::RunResult unzip = testsupport::Run({"unzip", "-t", pptx}, 60);
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;

    // One master unit is 914,400 / 576 = 1,587.5 EMU, so the width comes to 9,144,000 / 1,587.5 =
    // 5760 and the height to 4320.
    const testsupport::RunResult slides =
        testsupport::Run({OSTX_OSTX_PATH, "pptx", "slides", pptx}, 60);
    ASSERT_EQ(slides.status, 0) << slides.err;
    // In master units (576 an inch): 9,144,000 x 6,858,000 EMU.
    EXPECT_EQ(LinesStarting(slides.out, "size:"), std::vector<std::string>{"size: 5760 4320"})
        << slides.out;
    EXPECT_EQ(LinesStarting(slides.out, "slide:").size(), 1u) << slides.out;

    // A copy typed into by the binary model and saved: LibreOffice shows both texts, which it
    // finds in the slide list by each shape's reference.
    const std::string typed = dir / "typed.ppt";
    ASSERT_EQ(bos::CreateNewPresentationFile(typed.c_str(), bos::kNewPresentationPpt), 0u);
    {
        testsupport::ScopedDir scratch;
        ppt_test_deck::TestPlatform platform(scratch.str());
        auto* model = new bos::DPowerPointFile();
        VFile file;
        ASSERT_EQ(file.Init(typed.c_str()), 0u);
        ASSERT_EQ(model->OpenFile(&file, &platform, nullptr, nullptr), 0u);
        for (uint16_t block : {0, 1}) {
            bos::PptSelection at{};
            at.start = {0, block, 0};
            at.end = at.start;
            EXPECT_EQ(model->SetSelection(&at), 0u);
            const std::u16string text = block ? u"Typed body" : u"Typed title";
            EXPECT_EQ(model->SetText(reinterpret_cast<const uint16_t*>(text.data()),
                                     uint32_t(text.size()), 0),
                      0u);
        }
        // Saved and closed inside this block, so that the file is finished before soffice opens
        // it.
        EXPECT_EQ(model->SaveFile(), 0u);
        EXPECT_EQ(model->CloseFile(), 0u);
        model->Release();
    }

    const testsupport::RunResult pdf =
        testsupport::SofficeConvert(dir.str(), "pdf", dir / "pdf", {ppt, pptx, typed});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    const testsupport::RunResult text =
        testsupport::Run({"pdftotext", dir / "pdf/typed.pdf", "-"}, 60);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Typed title"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Typed body"), std::string::npos) << text.out;
    for (const char* name : {"binary.pdf", "package.pdf"}) {
        SCOPED_TRACE(name);
        const testsupport::RunResult info =
            testsupport::Run({"pdfinfo", dir / (std::string("pdf/") + name)}, 60);
        ASSERT_EQ(info.status, 0) << info.err;
        const std::vector<std::string> pages = LinesStarting(info.out, "Pages:");
        ASSERT_EQ(pages.size(), 1u) << info.out;
        // pdfinfo pads the value with spaces, so the number is what follows the last one.
        EXPECT_EQ(pages[0].substr(pages[0].find_last_of(' ') + 1), "1");
        // An empty white slide: a corner of the page drawn in grey levels is white.
        const std::string stem = dir / (std::string("page-") + name);
        // At 10 dots an inch the 10 by 7.5 inch page is about 100 by 75 pixels. With -gray and
        // -singlefile pdftoppm writes one file named stem plus .pgm, with no page number.
        ASSERT_EQ(testsupport::Run({"pdftoppm", "-r", "10", "-gray", "-singlefile",
                                    dir / (std::string("pdf/") + name), stem},
                                   60)
                      .status,
                  0);
        const std::string pgm = testsupport::ReadAll<std::string>(stem + ".pgm");
        // "P5", width, height, maximum, each followed by one white-space byte, then the pixels.
        size_t at = 0;
        // Each step finds the white space that ends a field. In "P5\n100 75\n255\n" at goes 2, 6,
        // 9, 13, so the first pixel is byte 14. The maximum is taken to be below 256, giving one
        // byte a pixel.
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = pgm.find_first_of(" \n", at + 1);
        ASSERT_NE(at, std::string::npos);
        ASSERT_LT(at + 1, pgm.size());
        // The cast is needed where char is signed: white, 255, would read as -1. The limit of 200
        // lets a slightly darker white pass.
        EXPECT_GT(uint8_t(pgm[at + 1]), 200) << "the page's corner is not white";
    }
}

} // namespace new_presentation_test
