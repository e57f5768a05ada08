// PDFFile: opening with and without passwords, the recent documents, page boxes, Save As
// through a new file beside the destination, and damaged files.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "appbase/file-utils.h"
#include "appbase/notifications.h"
#include "appbase/preferences.h"
#include "appbase/user-defaults.h"
#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-tiles.h"
#include "core/vfile.h"
#include "pdf-fixtures.h"
#include "testsupport/faulty-io.h"
#include "testsupport/scoped-dir.h"

namespace pdf_file_test {

using pdftest::ReadBytes;
using pdftest::WriteBytes;

// Each test runs on a fresh object of this class, with its own temporary folder, preferences and
// notification center. Member order matters: docs is built from dir, files and plain from docs,
// and prefs from defaults and files, so moving one above what it uses would read an unbuilt
// member.
class PdfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(docs);
        ASSERT_TRUE(WriteBytes(plain, pdftest::PdfText(pdftest::MixedPages())));
        // The null object does not narrow the observer to one sender: the Save As test receives a
        // notification sent by its own PDFFile. Sender and path go into parallel vectors, so equal
        // indexes describe the same post.
        savedObserver = center.AddObserver(
            kBrommelFileWasSavedNotification, nullptr, [this](const Notification& n) {
                senders.push_back(n.object);
                posted.push_back(n.userInfo.at(kBrommelFileWasSavedFilePathKey).AsString());
            });
    }
    // The callback captures this and fills posted and senders, which are declared after center and
    // so destroyed before it. Removing the observer here ends its use while both vectors still
    // exist.
    void TearDown() override { center.RemoveObserver(savedObserver); }

    // The options carry plain pointers to prefs and center, so a PDFFile built with them must not
    // outlive the test object. Files local to a test body meet this.
    PDFFile::Options Options() {
        PDFFile::Options o;
        o.recents = &prefs;
        o.center = &center;
        return o;
    }
    // A list that was never written comes back null and counts as 0. The list is a dictionary, so
    // its size counts distinct entries rather than opens.
    size_t Recents() {
        PropertyValue list = prefs.GetRecentDocumentList();
        return list.IsNull() ? 0 : list.AsDict().size();
    }

    testsupport::ScopedDir dir;
    std::string docs = dir / "Documents";
    MemoryUserDefaults defaults;
    FileUtils files{AppFolders::FromLocalFiles(docs)};
    Preferences prefs{defaults, files, [] { return 1700000000.0; }};
    NotificationCenter center;
    NotificationCenter::ObserverId savedObserver = 0;
    std::vector<std::string> posted;
    std::vector<const void*> senders;
    std::string plain = docs + "/plain.pdf";
};

TEST_F(PdfFileTest, OpenResults) {
    ASSERT_TRUE(WriteBytes(docs + "/notes.txt", "just some text, not a PDF\n"));
    std::filesystem::create_directories(docs + "/folder.pdf");
    // Nothing opens the writing end, so an ordinary blocking open for reading would hang the whole
    // run here instead of failing one case.
    ASSERT_EQ(::mkfifo((docs + "/pipe.pdf").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::optional<std::string> password;
        int want;
        size_t pages;
    };
    const Case cases[] = {
        {docs + "/missing.pdf", std::nullopt, PDFFile::kNoFile, 0},
        {docs + "/notes.txt", std::nullopt, PDFFile::kNotPdf, 0},
        {docs + "/folder.pdf", std::nullopt, PDFFile::kNotPdf, 0},
        {docs + "/pipe.pdf", std::nullopt, PDFFile::kNotPdf, 0}, // never blocks on the FIFO
        {plain, std::nullopt, PDFFile::kOpened, 4},
        {plain, std::string("any password"), PDFFile::kOpened, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PDFFile file(c.path, Options());
        EXPECT_EQ(file.openWithPassword(c.password), c.want);
        // The comparison is with 0, not kOpened, so the table and the checks below depend on
        // kOpened being 0.
        EXPECT_EQ(file.isOpen(), c.want == 0);
        EXPECT_EQ(file.pageCount(), static_cast<int>(c.pages));
        // A kNoFile result is left out, so this test sets no rule for the password after a missing
        // file.
        if (c.want == 0 || c.want == PDFFile::kNotPdf)
            EXPECT_EQ(file.password(), c.password); // kept, though not needed
    }
    // Only the successful opens are recorded (one document, twice).
    EXPECT_EQ(Recents(), 1u);
}

TEST_F(PdfFileTest, PageBoxesComeUnrotatedWithTheirOwnRotation) {
    PDFFile file(plain);
    ASSERT_EQ(file.openWithPassword(std::nullopt), 0);
    EXPECT_EQ(file.pageBox(1), (pdf::PageBox{200, 300, 0, false}));
    // Width and height are those before the page's own turn: with the 90 applied, this page would
    // show as 220 wide and 300 high.
    EXPECT_EQ(file.pageBox(2), (pdf::PageBox{300, 220, 90, false})); // the CropBox, unturned
    EXPECT_EQ(file.pageBox(3), (pdf::PageBox{150, 150, 180, false}));
    EXPECT_EQ(file.pageBox(4), (pdf::PageBox{280, 180, 270, false}));
    // Pages count from 1, so 0 and 5 are the nearest misses around the four valid numbers. Such
    // numbers yield a blank box, not an error.
    for (int outside : {0, -1, 5, 1 << 30})
        EXPECT_TRUE(file.pageBox(outside).blank) << outside;
}

TEST_F(PdfFileTest, APageWithoutAreaIsABlankLetterPage) {
    std::vector<pdftest::FixturePage> pages = pdftest::MixedPages();
    // Left equals right and bottom equals top, so page 1 has a crop box with both sides 0.
    pages[0].cropBox = std::vector<double>{10, 10, 10, 10}; // no area at all
    pages[1].mediaWidth = 0;                                // nor here
    // Without its crop box, page 2 has just the media box of width 0 to take its size from.
    pages[1].cropBox.reset();
    ASSERT_TRUE(WriteBytes(plain, pdftest::PdfText(pages)));
    PDFFile file(plain);
    ASSERT_EQ(file.openWithPassword(std::nullopt), 0);
    for (int page : {1, 2}) {
        pdf::PageBox box = file.pageBox(page);
        SCOPED_TRACE(page);
        // Whatever the library makes of the box, the viewer gets a finite page with area.
        EXPECT_GT(box.width, 0);
        EXPECT_GT(box.height, 0);
        pdf::ZoomLimits limits = pdf::ZoomLimitsFor({320, 460}, pdf::NativeSize(box, 0));
        EXPECT_TRUE(std::isfinite(limits.minScale));
        SizeF native = pdf::NativeSize(box, 0);
        pdf::TileRequest request{{page, 0, 0, 0, 0, 0, 0}, pdf::ThumbnailTileConfig(), native, 1};
        QImage tile = pdf::RenderTile(&file, request);
        EXPECT_FALSE(tile.isNull());
    }
}

TEST_F(PdfFileTest, SaveAsReplacesAnotherFileAndMovesTheObject) {
    const std::string target = docs + "/copy.pdf";
    ASSERT_TRUE(WriteBytes(target, "an older file"));
    ::chmod(target.c_str(), 0640);
    PDFFile file(plain, Options());
    ASSERT_EQ(file.openWithPassword(std::nullopt), 0);
    ASSERT_EQ(file.saveFileAs(target), 0);
    EXPECT_EQ(ReadBytes(target), ReadBytes(plain));
    EXPECT_EQ(file.filePath(), target);
    // Comparing the whole vector also proves that one save posts exactly once, and with the new
    // path rather than the old.
    EXPECT_EQ(posted, std::vector<std::string>{target});
    EXPECT_EQ(senders, std::vector<const void*>{&file});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the replaced file's permissions stay
    // The open document keeps being read.
    EXPECT_EQ(file.pageCount(), 4);
    // Reading a box after the save shows that the object still has a usable document although its
    // path has changed.
    EXPECT_EQ(file.pageBox(1).width, 200);
}

TEST_F(PdfFileTest, SaveAsOntoTheFileItselfCopiesNothing) {
    const std::string bytes = ReadBytes(plain);
    const std::string link = docs + "/hard-link.pdf";
    ASSERT_EQ(::link(plain.c_str(), link.c_str()), 0);
    const std::string symlink = docs + "/sym-link.pdf";
    ASSERT_EQ(::symlink(plain.c_str(), symlink.c_str()), 0);
    // Four names for one file. Comparing path strings would catch just the first; the hard link
    // shares no path with plain and can be recognised only by file identity.
    for (const std::string& same : {plain, link, symlink, docs + "/../Documents/plain.pdf"}) {
        SCOPED_TRACE(same);
        PDFFile file(plain, Options());
        ASSERT_EQ(file.openWithPassword(std::nullopt), 0);
        EXPECT_EQ(file.saveFileAs(same), 0);
        EXPECT_EQ(ReadBytes(plain), bytes); // removing the destination first lost it all
        // The object keeps its original path even when the save named a link or the longer
        // spelling.
        EXPECT_EQ(file.filePath(), plain);
    }
    EXPECT_TRUE(posted.empty());
    // status follows the link, so this shows that its target still exists. The is_symlink check
    // looks at the link itself and would fail if a copy had replaced it.
    EXPECT_EQ(std::filesystem::status(symlink).type(), std::filesystem::file_type::regular);
    EXPECT_TRUE(std::filesystem::is_symlink(symlink));
}

TEST_F(PdfFileTest, AFailedSaveAsLeavesTheDestinationAndTheObject) {
    const std::string target = docs + "/saved/copy.pdf";
    std::filesystem::create_directories(docs + "/saved");
    ASSERT_TRUE(WriteBytes(target, "the only good copy"));
    // The helper may run this many times, so posted is cleared first; otherwise the notification
    // of a successful run would fail a later check. EXPECT is used because gtest's ASSERT macros
    // need a function returning void.
    auto op = [&]() -> ResultCode {
        posted.clear();
        PDFFile file(plain, Options());
        ResultCode rc = file.saveFileAs(target);
        if (rc != 0) {
            EXPECT_EQ(file.filePath(), plain);
            EXPECT_TRUE(posted.empty());
        }
        return rc;
    };
    // The last callback describes a successful save, where target equals plain. The check further
    // down expects the old text in target again, so it relies on the helper putting that back.
    int points = testsupport::ExpectFailuresLeaveFileIntact(
        target, op, {docs + "/saved"}, [&] { EXPECT_EQ(ReadBytes(target), ReadBytes(plain)); });
    // Guards against a sweep that passes because it hardly made anything fail.
    EXPECT_GT(points, 5);

    // A disk that stays full: the code tells the screen what to report.
    testsupport::FaultyIo full;
    // With 0 writes allowed, the very first one fails, so no part of the copy gets written.
    full.failWritesAfter = 0;
    full.writeErrno = ENOSPC;
    {
        // The inner block ends the scope before target is read back and before the later saves,
        // which must fail for their own reasons and not from the full disk.
        testsupport::IoScope scope(&full);
        PDFFile file(plain, Options());
        ResultCode rc = file.saveFileAs(target);
        EXPECT_EQ(rc, kErrFileDiskFull);
    }
    EXPECT_EQ(ReadBytes(target), "the only good copy");
    // A destination folder that is not there.
    PDFFile file(plain, Options());
    EXPECT_NE(file.saveFileAs(docs + "/nowhere/copy.pdf"), 0);
    EXPECT_NE(file.saveFileAs(""), 0);
    EXPECT_EQ(file.filePath(), plain);
}

TEST_F(PdfFileTest, DamagedAndTruncatedFilesOpenOrFailAndDrawWithoutHarm) {
    const std::string whole = pdftest::PdfText(pdftest::MixedPages());
    std::vector<std::string> broken;
    // The cuts run from an empty file to one missing its last byte. The sizes are unsigned, so
    // whole must be longer than 40 bytes or the subtraction would wrap to a huge number.
    for (size_t keep : {size_t{0}, size_t{9}, whole.size() / 3, whole.size() / 2, whole.size() - 40,
                        whole.size() - 1}) {
        broken.push_back(docs + "/cut" + std::to_string(keep) + ".pdf");
        ASSERT_TRUE(WriteBytes(broken.back(), whole.substr(0, keep)));
    }
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // The seed is part of the file name, so the trace of a failing check names the seed that
        // caused it.
        broken.push_back(docs + "/damaged" + std::to_string(seed) + ".pdf");
        ASSERT_TRUE(pdftest::Damage(plain, broken.back(), seed));
    }
    for (const std::string& path : broken) {
        SCOPED_TRACE(path);
        PDFFile file(path);
        int rc = file.openWithPassword(std::nullopt);
        // Either outcome is accepted, since some damage leaves a readable document. What matters
        // is that no other code appears and that the steps below still work.
        EXPECT_TRUE(rc == 0 || rc == PDFFile::kNotPdf) << rc;
        int pages = file.pageCount();
        // Damage may lose pages but must not invent any: the source has four.
        EXPECT_LE(pages, 4);
        for (int page = 1; page <= pages; ++page) {
            pdf::PageBox box = file.pageBox(page);
            // The turn of 90 must match the 90 in the request below, because native is the size
            // after turning: a 200 by 300 page becomes 300 by 200.
            SizeF native = pdf::NativeSize(box, 90);
            pdf::TileRequest request{
                {page, 90, 0, 0, 0, 0, 0}, pdf::FullPageTileConfig(false, 1), native, 1};
            EXPECT_FALSE(pdf::RenderTile(&file, request).isNull());
        }
    }
}

// Encrypted copies made by qpdf: the empty password is tried first, then the given one as
// UTF-8, then as Latin-1 (what the older encryptions take).
TEST(PdfFilePeer, PasswordsOfEveryEncryption) {
    testsupport::ScopedDir dir;
    const std::string plain = dir / "plain.pdf";
    std::string error;
    ASSERT_TRUE(pdftest::WriteFixture(plain, pdftest::MixedPages(), &error)) << error;
    // In Latin-1 é is the single byte E9, not C3 A9, so the two attempts send different bytes for
    // the same password.
    const std::string latin1 = "caf\xC3\xA9 cr\xC3\xA8me"; // "café crème" in UTF-8
    // With no Latin-1 form, this password can match only as UTF-8, and it is paired with the
    // 256-bit copy alone.
    const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3";  // no Latin-1 form
    struct Copy {
        std::string name, user, owner;
        int bits;
    };
    const Copy copies[] = {
        {"rc4-40", "secret", "boss", 40},     {"aes-128", "secret", "boss", 128},
        {"aes-256", "secret", "boss", 256},   {"owner-only", "", "boss", 256},
        {"owner-only-rc4", "", "boss", 40},   {"latin1-aes128", latin1, "boss", 128},
        {"latin1-rc4", latin1, "boss", 40},   {"latin1-aes256", latin1, "boss", 256},
        {"greek-aes256", greek, "boss", 256},
    };
    // The name becomes the file name, and the cases below find their copy by it, so the two tables
    // must spell it alike.
    for (const Copy& c : copies)
        ASSERT_TRUE(
            pdftest::Encrypt(plain, dir / (c.name + ".pdf"), c.user, c.owner, c.bits, &error))
            << error;
    struct Case {
        std::string name;
        std::optional<std::string> password;
        int want;
    };
    // No password at all, which is distinct from the empty string also used in the table. Both
    // fail on a copy whose user password is "secret".
    const std::optional<std::string> none;
    const Case cases[] = {
        {"rc4-40", none, PDFFile::kWrongPassword},
        {"rc4-40", std::string("wrong"), PDFFile::kWrongPassword},
        {"rc4-40", std::string("secret"), 0},
        {"rc4-40", std::string("boss"), 0}, // the owner password opens it too
        {"aes-128", none, PDFFile::kWrongPassword},
        {"aes-128", std::string("Secret"), PDFFile::kWrongPassword},
        {"aes-128", std::string("secret"), 0},
        {"aes-256", std::string(""), PDFFile::kWrongPassword},
        {"aes-256", std::string("secret"), 0},
        {"owner-only", none, 0}, // an empty user password never asks
        {"owner-only", std::string("wrong"), 0},
        {"owner-only-rc4", none, 0},
        {"latin1-aes128", latin1, 0},
        {"latin1-rc4", latin1, 0},
        {"latin1-aes256", latin1, 0},
        {"latin1-aes128", std::string("cafe creme"), PDFFile::kWrongPassword},
        {"greek-aes256", greek, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " with " + c.password.value_or("(none)"));
        PDFFile file(dir / (c.name + ".pdf"));
        int rc = file.openWithPassword(c.password);
        EXPECT_EQ(rc, c.want);
        if (rc == PDFFile::kWrongPassword) {
            // A rejected password is dropped, unlike one given for a file that is not a PDF, which
            // the object keeps.
            EXPECT_EQ(file.password(), std::nullopt);
            EXPECT_FALSE(file.isOpen());
            EXPECT_EQ(file.pageCount(), 0);
        } else if (rc == 0) {
            // This is the caller's value, not the one that unlocked the file: "owner-only" opened
            // with "wrong" reports "wrong", although the empty password did the work.
            EXPECT_EQ(file.password(), c.password);
            EXPECT_EQ(file.pageCount(), 4);
            EXPECT_EQ(file.pageBox(2), (pdf::PageBox{300, 220, 90, false}));
        }
    }
    // A wrong password first, then the right one on the same object.
    PDFFile file(dir / "aes-128.pdf");
    // A failed attempt must leave the object able to try again, as when the user is asked for the
    // password a second time.
    EXPECT_EQ(file.openWithPassword(std::string("wrong")), PDFFile::kWrongPassword);
    EXPECT_EQ(file.openWithPassword(std::string("secret")), 0);

    // Encrypted and then damaged: opens or fails, never harms.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::string damaged = dir / ("damaged" + std::to_string(seed) + ".pdf");
        ASSERT_TRUE(pdftest::Damage(dir / "aes-256.pdf", damaged, seed));
        PDFFile broken(damaged);
        int rc = broken.openWithPassword(std::string("secret"));
        // kWrongPassword is allowed here even with the right password, because the damage can hit
        // the data the password is checked against.
        EXPECT_TRUE(rc == 0 || rc == PDFFile::kNotPdf || rc == PDFFile::kWrongPassword) << rc;
        // The count is 0 after a failed open, as checked above for a wrong password, so the loop
        // draws pages of opened files only.
        for (int page = 1; page <= broken.pageCount(); ++page) {
            pdf::TileRequest request{{page, 0, 0, 0, 0, 0, 0},
                                     pdf::ThumbnailTileConfig(),
                                     pdf::NativeSize(broken.pageBox(page), 0),
                                     1};
            EXPECT_FALSE(pdf::RenderTile(&broken, request).isNull());
        }
    }
}

} // namespace pdf_file_test
