// Recognition of presentation files and what the action manager opens of them: binary
// presentations, packages (recognised, refused until the package model is in), encrypted
// packages, other documents; then a small binary deck opened, edited and saved through the
// action manager with the engine's own views.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "action_manager_fakes.h"
#include "core/vfile.h"
#include "core/vstring.h"
#include "core/zip.h"
#include "ppt_edit_support.h"
#include "pptx_test_fakes.h"
#include "slides/ooxml/xml-recognition.h"
#include "testsupport/compound.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/scoped-dir.h"

namespace action_manager_files_test {

namespace bos = Brommel_Ostrane_Stagewell;

// Only the opening tag. Rels() appends the relationships and the closing tag, so this string is
// not well-formed XML by itself.
constexpr char kRelsHead[] =
    "<?xml version=\"1.0\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
// Default type in Rels(). Recognition looks for this relationship type to find the main part; the
// "no officeDocument" case swaps it for another type and expects a refusal although the target and
// content type are right.
constexpr char kOfficeDocument[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// The whole string has to match: the "content type longer" case appends a single "x" and is no
// longer a presentation.
constexpr char kPresentationType[] =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";

// Builds the package relationships with the core-properties entry first and the main part second,
// so taking the first relationship, or going by the order of ids, would pick the wrong target.
// Both arguments are pasted in unescaped and must already be valid inside an XML attribute.
std::string Rels(const std::string& target, const std::string& type = kOfficeDocument) {
    return std::string(kRelsHead) +
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId1\" Type=\"" +
           type + "\" Target=\"" + target + "\"/></Relationships>";
}

// Builds the content types listing with one Override for the main part. The part name needs its
// leading "/", whereas the target given to Rels() may lack it: "ppt/presentation.xml" there and
// "/ppt/presentation.xml" here name the same part. A part without an Override of its own falls
// back to application/xml, which is not a presentation.
std::string Types(const std::string& part, const std::string& type) {
    return "<?xml version=\"1.0\"?><Types "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
           "vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"" +
           part + "\" ContentType=\"" + type + "\"/></Types>";
}

// One package to build and the answer both recognition calls must give for it.
struct PackageCase {
    const char* name;
    std::string rels;
    std::string types;
    // False leaves the _rels/.rels entry out of the archive altogether, which is not the same as
    // writing an empty one.
    bool withRels;
    ResultCode expected;
    // Compared only when expected is kResultOk; the 0 in the refused cases is filler.
    int32_t format;
};

// Runs each package through recognition twice, once from a VFile and once from an already open
// archive, and wants the same result code from both. The accepted cases differ in content type or
// in the form of the target; most refused ones spoil one thing in an otherwise good package.
TEST(PptRecognition, PackagesByTheirMainPart) {
    testsupport::ScopedDir dir;
    const PackageCase cases[] = {
        {"pptx", Rels("ppt/presentation.xml"), Types("/ppt/presentation.xml", kPresentationType),
         true, kResultOk, bos::kPptxRecognizedPackage},
        {"absolute target", Rels("/ppt/presentation.xml"),
         Types("/ppt/presentation.xml", kPresentationType), true, kResultOk,
         bos::kPptxRecognizedPackage},
        {"pptm", Rels("ppt/presentation.xml"),
         Types("/ppt/presentation.xml",
               "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"),
         true, kResultOk, bos::kPptxRecognizedPackage},
        {"ppsx", Rels("ppt/presentation.xml"),
         Types("/ppt/presentation.xml",
               "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml"),
         true, kResultOk, bos::kPptxRecognizedPackage},
        {"potx", Rels("ppt/presentation.xml"),
         Types("/ppt/presentation.xml",
               "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml"),
         true, bos::kErrPptxNotPresentation, 0},
        {"docx", Rels("word/document.xml"),
         Types("/word/document.xml",
               "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
         true, bos::kErrPptxNotPresentation, 0},
        {"content type longer", Rels("ppt/presentation.xml"),
         Types("/ppt/presentation.xml", std::string(kPresentationType) + "x"), true,
         bos::kErrPptxNotPresentation, 0},
        {"override of another part", Rels("ppt/presentation.xml"),
         Types("/ppt/presentation2.xml", kPresentationType), true, bos::kErrPptxNotPresentation, 0},
        {"no officeDocument", Rels("ppt/presentation.xml", "http://example.com/other"),
         Types("/ppt/presentation.xml", kPresentationType), true, bos::kErrPptxNotPresentation, 0},
        {"no relationships part", "", Types("/ppt/presentation.xml", kPresentationType), false,
         bos::kErrPptxNotPresentation, 0},
        {"malformed relationships", "<Relationships><Relationship Type=",
         Types("/ppt/presentation.xml", kPresentationType), true, bos::kErrPptxNotPresentation, 0},
    };
    for (const PackageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so names must be unique and valid as file names.
        // With .zip on all of them, the extension tells recognition nothing.
        const std::string path = dir / (std::string(c.name) + ".zip");
        std::vector<pptx_test_support::ZipEntrySpec> entries = {{"[Content_Types].xml", c.types}};
        if (c.withRels)
            entries.push_back({"_rels/.rels", c.rels});
        // Written in every case, so "content type longer" and "override of another part" are
        // refused for what the listing says and not because the part is absent.
        entries.push_back({"ppt/presentation.xml", "<p:presentation/>"});
        ASSERT_TRUE(pptx_test_support::WriteZip(path, entries));
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        // A value to be overwritten on success and still found there after a refusal.
        int32_t format = -1;
        EXPECT_EQ(bos::RecognizePowerPoint2007File(&file, &format), c.expected);
        if (c.expected == kResultOk)
            EXPECT_EQ(format, c.format);
        else
            EXPECT_EQ(format, -1); // untouched on failure

        // The archive must open even for the refused packages: they are sound ZIP files whose
        // contents are wrong, so the refusal has to come from recognition itself.
        pptx_test_support::OpenPackage package(path);
        ASSERT_NE(package.archive, nullptr);
        char* main = nullptr;
        EXPECT_EQ(bos::RecognizePowerPointXMLAsZipFile(package.archive, &main), c.expected);
        if (c.expected == kResultOk) {
            ASSERT_NE(main, nullptr);
            EXPECT_STREQ(main, "ppt/presentation.xml"); // an absolute target loses its "/"
        } else {
            // A refusal hands back no string, so a caller has nothing to release on that path.
            EXPECT_EQ(main, nullptr);
        }
        // The caller owns the returned name and releases it with free. After a refusal main is
        // still null, for which free does nothing.
        std::free(main);
    }
    // A null file has its own code, separate from that of a file which is no presentation, and it
    // is returned although the format pointer is null as well.
    EXPECT_EQ(bos::RecognizePowerPoint2007File(nullptr, nullptr), bos::kErrPptxRecognizeNullFile);
}

/// What the action manager makes of a file: its format and the result of opening it.
class PptActionManagerFiles : public ::testing::Test {
protected:
    // Runs before each test on a freshly built fixture, so no document or edit mode carries over
    // from one test to the next.
    void SetUp() override { ASSERT_EQ(am.Init(&platform), kResultOk); }
    // Not knowing a file is still a successful call: the result is kResultOk and the answer is in
    // the format. The format starts as binary, so an unknown file shows only if RecognizeFile
    // really writes its answer. EXPECT is used because ASSERT cannot return from a function that
    // yields a value.
    bos::FileFormatType Recognize(const std::string& path) {
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        bos::FileFormatType format = bos::kPptFormatBinary;
        EXPECT_EQ(bos::DActionManager::RecognizeFile(&file, &format), kResultOk);
        return format;
    }
    // Recognises the file first and passes that format on, as OpenFile takes the format from its
    // caller. The VFile is gone when this returns, yet tests go on using the opened document, so
    // am must not depend on the caller's object.
    ResultCode Open(const std::string& path) {
        VFile file;
        EXPECT_EQ(file.Init(path.c_str()), kResultOk);
        return am.OpenFile(&file, nullptr, bos::kSgwViewOutline, nullptr, Recognize(path), nullptr);
    }

    // The order of these members matters. The platform is built from scratch, so scratch must come
    // before it; and am, which holds a pointer to the platform, comes last so that it is destroyed
    // first, while the platform and both directories still exist.
    testsupport::ScopedDir dir;
    testsupport::ScopedDir scratch;
    action_manager_fakes::ActPlatform platform{scratch.str()};
    bos::DActionManager am;
};

TEST_F(PptActionManagerFiles, FormatsAndWhatOpens) {
    const std::string pptx = dir / "deck.pptx";
    ASSERT_TRUE(pptx_test_support::WriteZip(
        pptx, {{"[Content_Types].xml", Types("/ppt/presentation.xml", kPresentationType)},
               {"_rels/.rels", Rels("/ppt/presentation.xml")}}));
    const std::string encrypted = dir / "locked.pptx";
    // Both streams hold filler, so the file is known as an encrypted package by its stream names
    // and not by valid encryption data.
    testsupport::WriteCompound(encrypted, std::vector<std::pair<std::string, std::string>>{
                                              {"EncryptionInfo", std::string(64, '\1')},
                                              {"EncryptedPackage", std::string(64, '\2')}});
    const std::string otherCompound = dir / "book.xls";
    // The same kind of container as the encrypted package, but with a stream that belongs to no
    // presentation: being a compound file is not enough.
    testsupport::WriteCompound(otherCompound, std::vector<std::pair<std::string, std::string>>{
                                                  {"Workbook", std::string(64, '\0')}});
    const std::string text = dir / "notes.txt";
    testsupport::WriteAll(text, std::string("plain text, not a presentation"));
    // Has the right extension and no bytes, so the extension must not decide the format.
    const std::string empty = dir / "empty.ppt";
    testsupport::WriteAll(empty, std::string());
    const std::string cut = dir / "cut.pptx";
    {
        // A ZIP keeps its central directory at the end. Dropping the second half loses it while
        // the local header at the start stays, which is what tells a damaged package from an
        // unrelated file.
        auto bytes = testsupport::ReadAll(pptx);
        bytes.resize(bytes.size() / 2);
        testsupport::WriteAll(cut, bytes);
    }

    struct Case {
        std::string path;
        bos::FileFormatType format;
        ResultCode open;
    };
    // The first case shows that recognition and opening can disagree: the relationships and
    // content types are enough to call it a package, and only OpenFile finds the main part absent.
    // The last path was never created; VFile's Init still succeeds on it, and the file is simply
    // not recognised.
    const Case cases[] = {
        // The package names a main part it does not hold.
        {pptx, bos::kPptFormatOpenXml, bos::kErrPptxNotPresentation},
        {encrypted, bos::kPptFormatEncryptedPackage, bos::kErrPptEncryptedPackage},
        {otherCompound, bos::kPptFormatUnknown, bos::kErrPptFormatNotRecognized},
        {text, bos::kPptFormatUnknown, bos::kErrPptFormatNotRecognized},
        {empty, bos::kPptFormatUnknown, bos::kErrPptFormatNotRecognized},
        // A package cut short is said to be one, not taken for some other file.
        {cut, bos::kPptFormatDamagedPackage, kErrZipDamaged},
        {dir / "missing.ppt", bos::kPptFormatUnknown, bos::kErrPptFormatNotRecognized},
    };
    // One manager goes through all the cases, so each refusal must also leave it fit for the next
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Recognize(c.path), c.format);
        EXPECT_EQ(Open(c.path), c.open);
        EXPECT_EQ(am.GetModel(), nullptr); // no model left behind
    }
}

// Takes each template round the full circle: created, recognised from its bytes, opened, found to
// have one slide, and closed before the next format is tried with the same manager.
TEST_F(PptActionManagerFiles, NewPresentationsAreRecognisedAndOpen) {
    struct Case {
        bos::FileFormatType format;
        const char* name;
        ResultCode open;
    };
    const Case cases[] = {
        {bos::kPptFormatBinary, "new.ppt", kResultOk},
        {bos::kPptFormatOpenXml, "new.pptx", kResultOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        VFile file;
        ASSERT_EQ(file.Init(path.c_str()), kResultOk);
        ASSERT_EQ(am.CreateFile(&file, c.format), kResultOk);
        EXPECT_EQ(Recognize(path), c.format);
        EXPECT_EQ(Open(path), c.open);
        if (c.open == kResultOk) {
            uint16_t count = 0;
            EXPECT_EQ(am.GetDisplayableSlideCount(&count), kResultOk);
            EXPECT_EQ(count, 1);
            EXPECT_EQ(am.CloseFile(), kResultOk);
        }
    }
    // A full disk: the action manager's code, and no half-written file.
    for (bos::FileFormatType format : {bos::kPptFormatBinary, bos::kPptFormatOpenXml}) {
        // Relies on the binary format being 0 and the package format not: 0 picks "full.ppt",
        // anything else "full.pptx".
        const std::string full = dir / (format ? "full.pptx" : "full.ppt");
        VFile target;
        ASSERT_EQ(target.Init(full.c_str()), kResultOk);
        testsupport::FaultyIo io;
        // Lets no write through, so creation fails at its first one. The ENOSPC below is what must
        // come out as the disk full code.
        io.failWritesAfter = 0;
        io.writeErrno = ENOSPC;
        {
            // The inner block confines the faulty writes to this one CreateFile call.
            testsupport::IoScope scope(&io);
            EXPECT_EQ(am.CreateFile(&target, format), bos::kErrPptActionDiskFull);
        }
        EXPECT_FALSE(std::filesystem::exists(full));
    }

    // No template for an unknown format: nothing is left on disk.
    const std::string path = dir / "unknown.ppt";
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    // Any failure will do here; what counts is that no file appears.
    EXPECT_NE(am.CreateFile(&file, bos::kPptFormatUnknown), kResultOk);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(am.CreateFile(nullptr, bos::kPptFormatBinary), bos::kErrPptActionNoDocument);
}

TEST_F(PptActionManagerFiles, BinaryDeckOpensEditsUndoesAndSaves) {
    using namespace ppt_edit_support;
    Deck deck;
    deck.slides = 2;
    // Each Header gives the type of the text after it. The first slide has a title (0) and a body
    // (1); the second has only type 4, which is no title, so its outline line comes out empty.
    deck.listText = {Header(0) + Chars(u"Title words") + Header(1) + Chars(u"one two"),
                     Header(4) + Chars(u"other")};
    const std::string path = dir / "deck.ppt";
    WriteDeck(path, Build(deck));
    ASSERT_EQ(Recognize(path), bos::kPptFormatBinary);
    // Starts at zero so that the check after opening shows OpenFile filled it in. The same
    // signature is handed to SaveFile later.
    bos::FileSignature signature{0, 0};
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    ASSERT_EQ(am.OpenFile(&file, nullptr, bos::kSgwViewOutline, &signature, bos::kPptFormatBinary,
                          nullptr),
              kResultOk);
    EXPECT_NE(signature.uniqueId, 0u);
    ASSERT_EQ(am.ActivateView(1, nullptr, {0, 0, 320, 480}), kResultOk);
    bool open = false;
    ASSERT_EQ(am.IsFileOpen(&open), kResultOk);
    EXPECT_TRUE(open);

    uint16_t count = 0;
    ASSERT_EQ(am.GetDisplayableSlideCount(&count), kResultOk);
    EXPECT_EQ(count, 2);

    // The second slide has no title: the outline shows an empty line for it, whose text is
    // one carriage return.
    uint32_t first = 0, last = 0;
    // The first argument is the view activated above, the second the slide counted from 0. The
    // range is in the positions of the view's flattened text, which GetPlainText and SetSelection
    // also use.
    ASSERT_EQ(am.GetSlideCharacterRange(1, 1, &first, &last), kResultOk);
    // Filled with 7 so that untouched units can be told apart: one unit is copied into line[0],
    // and line[1] must still be 7, so no closing zero is written.
    uint16_t line[5] = {7, 7, 7, 7, 7};
    uint32_t copied = 0;
    ASSERT_EQ(am.GetPlainText(1, first, line, 5, &copied), kResultOk);
    EXPECT_EQ(copied, 1u);
    EXPECT_EQ(line[0], 13);
    EXPECT_EQ(line[1], 7);
    VString title;
    ASSERT_EQ(am.GetSlideTitle(0, &title), kResultOk);
    char narrow[64] = {};
    ASSERT_EQ(title.GetString(narrow, sizeof narrow, VString::kEncodeUTF8), kResultOk);
    EXPECT_STREQ(narrow, "Title words");
    // Two slides have the indexes 0 and 1, so 2 is out of range. The code is the "no document" one
    // even though a document is open.
    EXPECT_EQ(am.GetSlideTitle(2, &title), bos::kErrPptActionNoDocument);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(am.GetSlideDimension(0, &width, &height), kResultOk);
    EXPECT_GT(width, 0u);

    // Type at the start of the title, in edit mode only.
    ASSERT_EQ(am.SetSelection(1, 0, 0), kResultOk);
    VString typed;
    ASSERT_EQ(typed.Copy("New ", VString::kEncodeUTF8), kResultOk);
    bool accepted = false;
    // Outside edit mode the call still returns kResultOk and the text is dropped. Only the
    // accepted flag tells a caller whether anything was typed.
    EXPECT_EQ(am.EnterText(&typed, &accepted), kResultOk);
    EXPECT_FALSE(accepted);
    // The mode lives in the platform's application state, not in the manager, and takes effect on
    // the very next call.
    platform.appState.SetAppEditMode(bos::kAppEditModeEdit);
    EXPECT_EQ(am.EnterText(&typed, &accepted), kResultOk);
    EXPECT_TRUE(accepted);
    // The views keep the flattened text in step with edits; the title is read from the slide.
    auto titleOf = [&](uint16_t slide) {
        // Asks am afresh on each call, so it follows edits, undo and even the reopening of the
        // file below.
        VString t;
        EXPECT_EQ(am.GetSlideTitle(slide, &t), kResultOk);
        char out[64] = {};
        EXPECT_EQ(t.GetString(out, sizeof out, VString::kEncodeUTF8), kResultOk);
        return std::string(out);
    };
    EXPECT_EQ(titleOf(0), "New Title words");
    bool changed = false;
    EXPECT_EQ(am.IsFileChanged(&changed), kResultOk);
    EXPECT_TRUE(changed);

    bool possible = false;
    EXPECT_EQ(am.IsEditTypePossible(2, &possible), kResultOk);
    EXPECT_TRUE(possible);
    // One Undo takes back all four characters of "New ", since the text entered by one call is one
    // step. Redo then puts them back, so the edit is in place when the file is saved.
    EXPECT_EQ(am.Undo(), kResultOk);
    EXPECT_EQ(titleOf(0), "Title words");
    EXPECT_EQ(am.Redo(), kResultOk);
    EXPECT_EQ(titleOf(0), "New Title words");

    EXPECT_EQ(am.SaveFile(&signature), kResultOk);
    EXPECT_TRUE(open);
    EXPECT_EQ(am.CloseFile(), kResultOk);
    EXPECT_EQ(am.GetModel(), nullptr);

    // The saved file holds the edit.
    ASSERT_EQ(
        am.OpenFile(&file, nullptr, bos::kSgwViewOutline, nullptr, bos::kPptFormatBinary, nullptr),
        kResultOk);
    // No view has been activated since the file was reopened, so this title can only come from the
    // saved slide.
    EXPECT_EQ(titleOf(0), "New Title words");
    EXPECT_EQ(am.CloseFile(), kResultOk);
}

// Suspends a document with an unsaved edit in one manager and takes it up in a second one.
// SaveFile is never called, so the edit can reach the second manager only through what SuspendFile
// kept.
TEST_F(PptActionManagerFiles, SuspendedDocumentComesBackWithItsEditAndView) {
    using namespace ppt_edit_support;
    Deck deck;
    deck.slides = 2;
    deck.listText = {Header(0) + Chars(u"First") + Header(1) + Chars(u"body"),
                     Header(0) + Chars(u"Second")};
    const std::string path = dir / "deck.ppt";
    WriteDeck(path, Build(deck));
    VFile file;
    ASSERT_EQ(file.Init(path.c_str()), kResultOk);
    bos::FileSignature signature{0, 0};
    ASSERT_EQ(am.OpenFile(&file, nullptr, bos::kSgwViewOutline, &signature, bos::kPptFormatBinary,
                          nullptr),
              kResultOk);
    platform.appState.SetAppEditMode(bos::kAppEditModeEdit);
    // Shared by the views of both managers, so its counts run on across the handover. It is
    // declared before next and so outlives it.
    action_manager_fakes::ViewLog views;
    // Must be set before ActivateView, which creates the view; otherwise the engine's own view
    // would be made and nothing would be counted.
    am.SetEngineViewFactory(action_manager_fakes::MakeFakeView, &views);
    ASSERT_EQ(am.ActivateView(1, nullptr, {0, 0, 320, 480}), kResultOk);
    // The caret in the second slide's title, after "Sec".
    uint32_t start = 0, end = 0;
    ASSERT_EQ(am.GetSlideCharacterRange(1, 1, &start, &end), kResultOk);
    // With start as the first position of "Second", start + 3 lies between "c" and "o", so typing
    // "X" there gives "SecXond". Equal ends make a caret, not a selection.
    ASSERT_EQ(am.SetSelection(1, start + 3, start + 3), kResultOk);
    VString typed;
    ASSERT_EQ(typed.Copy("X", VString::kEncodeUTF8), kResultOk);
    ASSERT_EQ(am.EnterText(&typed, nullptr), kResultOk);
    ASSERT_EQ(am.SuspendFile(), kResultOk);
    EXPECT_EQ(am.GetModel(), nullptr);
    EXPECT_EQ(views.alive, 0);

    // Another engine takes it up from the working files.
    bos::DActionManager next;
    // Given the same platform as am, through which both managers share one scratch directory.
    ASSERT_EQ(next.Init(&platform), kResultOk);
    next.SetEngineViewFactory(action_manager_fakes::MakeFakeView, &views);
    // These start as true so that the false expected for refused and lost has to be written by the
    // call.
    bool refused = true, lost = true, restored = true;
    bos::FileSignature after{0, 0};
    // Passes on the signature that the first manager got when it opened the file.
    after = signature;
    ASSERT_EQ(next.UnsuspendFile(&file, nullptr, &after, &refused, false, bos::kPptRecoveryReport,
                                 &lost, &restored),
              kResultOk);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(lost);
    // The saved view state is held back here, because no view exists yet to receive it.
    EXPECT_TRUE(next.HasPendingViewState());
    VString title;
    ASSERT_EQ(next.GetSlideTitle(1, &title), kResultOk);
    char narrow[32] = {};
    ASSERT_EQ(title.GetString(narrow, sizeof narrow, VString::kEncodeUTF8), kResultOk);
    EXPECT_STREQ(narrow, "SecXond");

    // Only the first view activated takes the saved view state; it was the outline's.
    ASSERT_EQ(next.ActivateView(2, nullptr, {0, 0, 320, 200}), kResultOk);
    EXPECT_EQ(views.unsuspends, 1);
    EXPECT_FALSE(next.HasPendingViewState());
    // View 2 used up the state of view 1, and that does not make it the active view.
    EXPECT_EQ(next.GetActiveView(), bos::kPptNoActiveView);
    ASSERT_EQ(next.ActivateView(1, nullptr, {0, 0, 320, 480}), kResultOk);
    // Still 1: activating the view that the state came from restores nothing, since the state is
    // already spent.
    EXPECT_EQ(views.unsuspends, 1);
    EXPECT_EQ(next.CloseFile(), kResultOk);
}

// Reads a note of three characters through buffers of different sizes. The closing return counts
// as a character of the note; the zero after it is written only if there is room and is never
// counted.
TEST_F(PptActionManagerFiles, NoteInPartsEndsInAReturnWhereTheBufferHasRoom) {
    using namespace ppt_edit_support;
    Deck deck;
    deck.slides = 1;
    deck.notes = true;
    deck.listText = {Header(0) + Chars(u"T")};
    // The text box of the note: text type 2 with "abc". The number 3000 in its first atom appears
    // again in the 0xF008 atom below, and the two should change together.
    const Bytes shape = Box(
        0xF004, {Atom(0xF00A, U32(3000) + U32(0xA00)), Box(0xF00D, {Header(2), Chars(u"abc")})});
    deck.notesContainer = Box(
        1008, {Atom(1009, U32(256) + U32(0)),
               Box(1036, {Box(0xF002, {Atom(0xF008, U32(1) + U32(3000)), Box(0xF003, {shape})})})});
    const std::string path = dir / "note.ppt";
    WriteDeck(path, Build(deck));
    ASSERT_EQ(Open(path), kResultOk);
    bool has = false;
    ASSERT_EQ(am.HasNote(0, &has), kResultOk);
    EXPECT_TRUE(has);

    struct Case {
        // The position in the note to read from, and the room in the buffer in 16-bit units.
        uint32_t start, length;
        std::u16string written; // the buffer afterwards, '#' where nothing was written
        uint32_t count;
    };
    // With room for 5, "abc", the return and the zero fill the buffer and the count is 4. Starting
    // at 2 leaves "c" and the return, count 2. Starting at 3, just past the text, still yields the
    // return, count 1.
    const Case cases[] = {
        {0, 6, std::u16string(u"abc\r") + u'\0' + u"#", 4},
        {0, 5, std::u16string(u"abc\r") + u'\0', 4},
        {0, 4, u"abc\r", 4}, // no room for the zero
        {0, 3, u"abc", 3},   // nor for the return
        {0, 2, u"ab", 2},
        {2, 3, std::u16string(u"c\r") + u'\0', 2},
        {3, 2, std::u16string(u"\r") + u'\0', 1},
        {0, 0, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        // Two units more than the call is told about, so buffer[c.length] exists even for length 0
        // and shows any write past the end.
        std::u16string buffer(c.length + 2, u'#');
        // Not a count any case expects, so the 0 of the last case must have been written.
        uint32_t count = 99;
        ASSERT_EQ(am.GetSlideNoteInParts(0, c.start, reinterpret_cast<uint16_t*>(&buffer[0]),
                                         c.length, &count),
                  kResultOk);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
        EXPECT_EQ(buffer[c.length], u'#'); // nothing past the buffer
    }
    uint32_t needed = 0;
    // A null buffer asks for the size needed, 3 + 1 = 4. The last case above also has length 0 but
    // passes a real buffer, and gets a count of 0.
    ASSERT_EQ(am.GetSlideNoteInParts(0, 0, nullptr, 0, &needed), kResultOk);
    EXPECT_EQ(needed, 4u); // the characters and the closing return
    // Cut to 16 bits, 0x10000 would become slide 0, which has a note, and the call would succeed.
    // The index must be checked at its full width.
    EXPECT_EQ(am.GetSlideNoteInParts(0x10000, 0, nullptr, 0, &needed),
              bos::kErrPptActionNoDocument);
}

} // namespace action_manager_files_test
