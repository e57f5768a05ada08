// The spreadsheet screen's lifecycle over the engine: open results to their alerts, real
// encrypted and password workbooks, suspension and resumption with edits, the tag 16, 17 and 18
// answers, two screens at once, saving and saving as, closing, and the record as the store
// holds it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sheet/gridwell-undo-manager.h"
#include "app/ui/qsettings-user-defaults.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "testsupport/corpus.h"
#include "testsupport/faulty-io.h"
#include "testsupport/files.h"
#include "testsupport/run.h"
#include "xlx-stored-zip.h"

namespace test_gridwell_lifecycle {

namespace fs = std::filesystem;
using gridwell_world::Faults;
using gridwell_world::World;
using State = GridwellDocumentViewController::State;

std::string Copy(const std::string& relative, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(testsupport::CorpusPath(relative), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
}

std::string Sample(World& w, const std::string& name) {
    const std::string path = w.home + "/Documents/" + name;
    EXPECT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
    return path;
}

std::string Cell(GridwellFile& file, const char* name) {
    std::string text;
    EXPECT_EQ(gridwell_driver::CellValue(file, name, &text), kResultOk);
    return text;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Opens `path` in a screen of `w` with `flags`, types 42 into B2 and suspends it.
void OpenEditSuspend(World& w, const std::string& path, uint32_t flags = 0) {
    auto c = w.Make(path, flags);
    ASSERT_TRUE(c);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
    ASSERT_EQ(c->suspendDocument(), kResultOk);
}

// Every open result gives its alert (tag 1000); its OK closes the screen and leaves no record
// and no scratch folder.
TEST(GridwellLifecycle, OpenResultsTable) {
    const struct {
        ResultCode code;
        const char* title; // null: opens
    } cases[] = {
        {0, nullptr},
        {0x0737173B, "Unsupported Spreadsheet"},
        {0x0737173C, "Password Protection"},
        {0x07370013, "Password Protection"},
        {0x07371737, "Password Protection"},
        {0x07371752, "Corrupt File"},
        {0x0737174F, "Invalid File"},
        {0x07371754, "Invalid File"},
        {0x07370003, "Unexpected Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        World w;
        const std::string path = Sample(w, "Book.xls");
        Faults::Get().open = c.code;
        auto screen = w.Make(path);
        ASSERT_TRUE(w.Open(*screen));
        if (c.title == nullptr) {
            EXPECT_EQ(screen->state(), State::kOpen);
            EXPECT_EQ(w.view.log.front(), "replaceSpinner");
            EXPECT_EQ(screen->sheetNumber(), 0);
            EXPECT_NE(screen->undoManager(), nullptr);
            EXPECT_EQ(w.tileInvalidations, 1);
            EXPECT_EQ(w.Records().size(), 1u);
            EXPECT_EQ(screen->title(), "Book");
            continue;
        }
        const AlertRequest* alert = w.Waiting(1000);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_TRUE(w.view.log.empty()); // the grid is only built on success
        ASSERT_TRUE(w.alerts.PressTagged(1000, 0));
        EXPECT_EQ(screen->state(), State::kClosed);
        EXPECT_EQ(w.navigator.pops, 1);
        EXPECT_TRUE(w.Records().empty());
        screen.reset();
        EXPECT_TRUE(w.Folders().empty());
    }
}

// Real files through the engine: the password workbook refuses a wrong password and opens
// with the right one; the XOR and CryptoAPI workbooks give the encryption alert; a text file
// and a cut-off workbook give their alerts.
TEST(GridwellOpenCorpus, PasswordEncryptedAndDamagedWorkbooks) {
    {
        World w;
        const std::string path = Copy("poi/spreadsheet/password.xls", w.home + "/Documents/p.xls");
        auto c = w.Make(path);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(w.prompt.shown.size(), 1u);
        EXPECT_EQ(w.prompt.shown[0].tag, 1);
        EXPECT_EQ(w.prompt.shown[0].title, "Enter Password");
        EXPECT_EQ(w.prompt.shown[0].prompt, "Enter Password To Open File");
        EXPECT_EQ(w.prompt.shown[0].placeholder, "password");
        EXPECT_TRUE(w.prompt.shown[0].secure);
        ASSERT_TRUE(w.prompt.Accept("wrong"));
        ASSERT_TRUE(w.Settle(*c));
        ASSERT_NE(w.Waiting(2), nullptr);
        EXPECT_EQ(w.Waiting(2)->title, "Invalid Password");
        ASSERT_TRUE(w.alerts.PressTagged(2, 0));
        ASSERT_EQ(w.prompt.shown.size(), 2u); // asked again
        ASSERT_TRUE(w.prompt.Accept("password"));
        ASSERT_TRUE(w.Settle(*c));
        EXPECT_EQ(c->state(), State::kOpen);
    }
    for (const char* relative : {"crypto/inputs/xor_password_123456789012345.xls",
                                 "crypto/inputs/rc4cryptoapi_password.xls"}) {
        SCOPED_TRACE(relative);
        World w;
        auto c = w.Make(Copy(relative, w.home + "/Documents/e.xls"));
        ASSERT_TRUE(w.Open(*c));
        const AlertRequest* alert = w.Waiting(1000);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title, "Password Protection");
        EXPECT_TRUE(w.prompt.shown.empty());
    }
    {
        World w;
        const std::string text = w.home + "/Documents/notes.xls";
        std::ofstream(text) << "just some words, not a workbook\n";
        const std::string cut = Sample(w, "cut.xls");
        fs::resize_file(cut, fs::file_size(cut) / 2);
        for (const auto& [path, title] :
             {std::pair{text, "Invalid File"}, std::pair{cut, "Corrupt File"}}) {
            SCOPED_TRACE(path);
            auto c = w.Make(path);
            ASSERT_TRUE(w.Open(*c));
            const AlertRequest* alert = w.Waiting(1000);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title, title) << alert->message;
            ASSERT_TRUE(w.alerts.PressTagged(1000, 0));
        }
    }
}

// Workbooks python3-openpyxl writes (one run for all), through the screen: cells past row
// 65,536 or column IV open read-only with what fits, an alert naming what was left out, and the
// same alert at a save, which leaves the file as it was; chart sheets only give "No Valid
// Sheets" and no undo manager, the grid never built; a formula the engine cannot compute (a
// function outside its table, one of the table it has no implementation of) opens locked: the
// list of the locking cells at the open, "Locked File" at a save, which leaves the file as it
// was, and nothing counts as unsaved.
TEST(GridwellOpenPeer, OpenpyxlWorkbooksGiveTheirAlertOrOpenLocked) {
    World w;
    const std::string dir = w.home + "/Documents";
    const char* script = R"PY(
import sys
from openpyxl import Workbook
from openpyxl.chart import BarChart
out = sys.argv[1]
wb = Workbook(); ws = wb.active; ws["A1"] = 1; ws["A70000"] = 2
wb.save(out + "/past-limits.xlsx")
wb = Workbook(); ws = wb.active; ws.title = "Wide"; ws["A1"] = 1; ws["IW1"] = 2; ws["KY1"] = 3
wb.save(out + "/wide.xlsx")
wb = Workbook(); cs = wb.create_chartsheet("Chart1"); cs.add_chart(BarChart())
wb.remove(wb.active); wb.save(out + "/charts-only.xlsx")
for name, formula in (("outside-table", '=CUBEVALUE("Sales","[Measures].[Total]")'),
                      ("no-implementation", '=INFO("osversion")')):
    wb = Workbook(); ws = wb.active; ws["A1"] = 3; ws["B2"] = formula
    wb.save(out + "/" + name + ".xlsx")
)PY";
    const testsupport::RunResult made =
        testsupport::Run({"/usr/bin/python3", "-c", script, dir}, 120);
    ASSERT_EQ(made.status, 0) << made.err;

    const struct {
        const char* name;
        int tag;
        const char* title;
        const char* leftOut = nullptr;
    } cases[] = {
        {"past-limits.xlsx", kGridwellTagCellsLeftOut, "Read Only",
         "row 70000 of sheet \u201CSheet\u201D"},
        {"wide.xlsx", kGridwellTagCellsLeftOut, "Read Only",
         "columns IW to KY of sheet \u201CWide\u201D"},
        {"charts-only.xlsx", kGridwellTagNoDataSheet, "No Valid Sheets"},
        {"outside-table.xlsx", kGridwellTagUnsupportedFormulas, "Locked File"},
        {"no-implementation.xlsx", kGridwellTagUnsupportedFormulas, "Locked File"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        w.alerts.Clear();
        w.view.log.clear();
        w.navigator.pops = 0;
        const std::string path = dir + "/" + t.name;
        const std::string before = Bytes(path);
        auto c = w.Make(path);
        ASSERT_TRUE(c);
        ASSERT_TRUE(w.Open(*c));
        const AlertRequest* alert = w.Last();
        if (t.tag == kGridwellTagCellsLeftOut) {
            ASSERT_NE(alert, nullptr);
            ASSERT_EQ(c->state(), State::kOpen);
            EXPECT_EQ(alert->tag, t.tag);
            EXPECT_EQ(alert->title, t.title);
            EXPECT_NE(alert->message.find(t.leftOut), std::string::npos) << alert->message;
            EXPECT_EQ(c->cellsLeftOut(), t.leftOut);
            EXPECT_EQ(Cell(*c->file(), "A1"), "1");
            // A save says the same and writes nothing; so does a save as, in words, and the
            // workbook stays open.
            w.alerts.Clear();
            EXPECT_EQ(c->saveDocument(), kResultOk);
            ASSERT_NE(w.Last(), nullptr);
            EXPECT_EQ(w.Last()->tag, kGridwellTagCellsLeftOut);
            EXPECT_EQ(w.Last()->message, alert->message);
            w.alerts.Clear();
            c->saveAsViewDismissed(dir + "/elsewhere.xlsx", false);
            ASSERT_NE(w.Last(), nullptr);
            EXPECT_EQ(w.Last()->title, "Cannot Save");
            EXPECT_EQ(w.Last()->message.find("0x"), std::string::npos) << w.Last()->message;
            EXPECT_EQ(c->state(), State::kOpen);
            EXPECT_FALSE(fs::exists(dir + "/elsewhere.xlsx"));
            c->forceCloseDocument();
            EXPECT_EQ(c->state(), State::kClosed);
        } else if (t.tag != kGridwellTagUnsupportedFormulas) {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->tag, t.tag);
            EXPECT_EQ(alert->title, t.title) << alert->message;
            EXPECT_NE(c->state(), State::kOpen);
            EXPECT_EQ(c->undoManager(), nullptr);
            EXPECT_EQ(std::count(w.view.log.begin(), w.view.log.end(), "replaceSpinner"), 0);
            ASSERT_TRUE(w.alerts.PressTagged(t.tag, 0));
            EXPECT_EQ(c->state(), State::kClosed);
            EXPECT_EQ(w.navigator.pops, 1);
        } else {
            // The open shows the list, not an alert.
            EXPECT_EQ(alert, nullptr);
            ASSERT_EQ(c->state(), State::kOpen);
            EXPECT_TRUE(c->hasUnsupportedFormulas());
            EXPECT_EQ(
                std::count(w.view.log.begin(), w.view.log.end(), "showUnsupportedFormulasView"), 1);
            (void)gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"); // may be refused
            EXPECT_FALSE(c->hasUnsavedChanges());
            w.alerts.Clear();
            EXPECT_EQ(c->saveDocument(), kResultOk);
            ASSERT_NE(w.Last(), nullptr);
            EXPECT_EQ(w.Last()->tag, kGridwellTagUnsupportedFormulas);
            EXPECT_EQ(w.Last()->title, t.title);
            EXPECT_EQ(w.Last()->message,
                      "This file contains unsupported functions and therefore is read-only.");
            // Nothing unsaved: the close asks nothing and the file stays as it was.
            c->closeDocument();
            EXPECT_EQ(w.Waiting(kGridwellTagUnsavedChangesSheet), nullptr);
            EXPECT_EQ(c->state(), State::kClosed);
        }
        EXPECT_EQ(Bytes(path), before);
        EXPECT_TRUE(w.Records().empty());
        c.reset();
        EXPECT_TRUE(w.Folders().empty());
    }
}

/// Makes `dir` a read-only bind mount of itself, keeping the flags the mount under it holds
/// (a mount namespace inside a user namespace may not drop them). Empty, or why it failed.
std::string MountReadOnly(const std::string& dir) {
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mount: ") + std::strerror(errno);
    struct statvfs st {};
    if (::statvfs(dir.c_str(), &st) != 0)
        return std::string("statvfs: ") + std::strerror(errno);
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    const std::pair<unsigned long, unsigned long> kept[] = {
        {ST_NOSUID, MS_NOSUID},   {ST_NODEV, MS_NODEV},           {ST_NOEXEC, MS_NOEXEC},
        {ST_NOATIME, MS_NOATIME}, {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME},
    };
    for (const auto& [has, keep] : kept)
        if (st.f_flag & has)
            flags |= keep;
    if (::mount(nullptr, dir.c_str(), nullptr, flags, nullptr) != 0)
        return std::string("read-only remount: ") + std::strerror(errno);
    return "";
}

/// A package of one sheet: A1 = 1, B1 = A1*2 and C1 = B1+1, with stale stored results (99, 77).
void WriteStaleBook(const std::string& path) {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string pkg = "http://schemas.openxmlformats.org/package/2006/";
    const auto part = [](const std::string& name, const std::string& type) {
        return "<Override PartName=\"" + name +
               "\" ContentType=\"application/vnd.openxmlformats-officedocument." + type + "\"/>";
    };
    const auto relation = [&](const std::string& type, const std::string& target) {
        return "<Relationships xmlns=\"" + pkg +
               "relationships\"><Relationship Id=\"rId1\" Type=\"" + rel + "/" + type +
               "\" Target=\"" + target + "\"/></Relationships>";
    };
    const std::vector<uint8_t> zip = xlxtest::StoredZip({
        {"[Content_Types].xml",
         "<Types xmlns=\"" + pkg + "content-types\"><Default Extension=\"rels\" ContentType=\"" +
             "application/vnd.openxmlformats-package.relationships+xml\"/>" +
             part("/xl/workbook.xml", "spreadsheetml.sheet.main+xml") +
             part("/xl/styles.xml", "spreadsheetml.styles+xml") +
             part("/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml") + "</Types>"},
        {"_rels/.rels", relation("officeDocument", "xl/workbook.xml")},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><bookViews><workbookView/></bookViews><sheets><sheet "
                                "name=\"One\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", relation("worksheet", "worksheets/sheet1.xml")},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + main + "\"/>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>" +
             "<c r=\"B1\"><f>A1*2</f><v>99</v></c><c r=\"C1\"><f>B1+1</f><v>77</v></c>" +
             "</row></sheetData></worksheet>"},
    });
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
    ASSERT_TRUE(out.good());
}

// The sheet shows the results the file stored as soon as it is read; the dependency list and
// the recalculation follow on a worker, and the view is told to draw again. An edit typed before
// then has the engine finish first, so its dependents are recalculated all the same.
TEST(GridwellLifecycle, StoredResultsShowFirstThenTheRecalculatedOnes) {
    for (const bool typeFirst : {false, true}) {
        SCOPED_TRACE(typeFirst);
        World w;
        const std::string path = w.home + "/Documents/stale.xlsx";
        fs::create_directories(fs::path(path).parent_path());
        WriteStaleBook(path);
        auto c = w.Make(path);
        ASSERT_TRUE(c);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(c->state(), State::kOpen);
        EXPECT_EQ(Cell(*c->file(), "B1"), "99");
        const auto recalculated = [&w] {
            return std::count(w.view.log.begin(), w.view.log.end(), "workbookRecalculated");
        };
        if (typeFirst) {
            ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "A1", "5"), kResultOk);
            EXPECT_EQ(Cell(*c->file(), "B1") + "," + Cell(*c->file(), "C1"), "10,11");
            EXPECT_FALSE(gdw_file_open_pending(c->file()->file()));
            continue;
        }
        ASSERT_TRUE(w.PumpUntil([&] { return recalculated() == 1; }));
        EXPECT_EQ(Cell(*c->file(), "B1") + "," + Cell(*c->file(), "C1"), "2,3");
        EXPECT_EQ(w.tileInvalidations, 1);
    }
}

// Run by UnwritableFileIsReadOnly inside a user and mount namespace of its own (unshare -rm),
// where it may mount: the workbook lies in a folder mounted read-only, which not even root may
// write, so the test means the same for every user. The folder's mount goes with the process.
TEST(GridwellLifecycle, DISABLED_UnwritableFileInReadOnlyMount) {
    ASSERT_NE(std::getenv("GRIDWELL_READ_ONLY_MOUNT_CHILD"), nullptr)
        << "run by UnwritableFileIsReadOnly";
    World w;
    const std::string folder = w.home + "/Documents/Shelf";
    fs::create_directories(folder);
    const std::string path = Sample(w, "Shelf/Locked.xls");
    const std::string before = Bytes(path);
    ASSERT_EQ(MountReadOnly(folder), "");
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{folder};
    ASSERT_NE(::access(path.c_str(), W_OK), 0);

    auto c = w.Make(path);
    EXPECT_EQ(c->flags() & 1u, 1u);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "7"), kResultOk);
    EXPECT_TRUE(c->hasUnsavedChanges());
    c->closeDocument();
    ASSERT_NE(w.Waiting(3000), nullptr);
    ASSERT_TRUE(w.alerts.PressTagged(3000, 1)); // "Save"
    ASSERT_NE(w.Waiting(4), nullptr);           // "Read Only"
    EXPECT_TRUE(c->closeAfterSave());
    ASSERT_TRUE(w.alerts.PressTagged(4, 0)); // Cancel
    EXPECT_FALSE(c->closeAfterSave());
    EXPECT_EQ(Bytes(path), before);
}

// A file this user may not write is opened with bit 1, so Save on the close sheet warns
// instead of writing. Root writes every file whatever its mode, so the file lies in a
// read-only mount instead, made in namespaces of a child of this test's own.
TEST(GridwellLifecycle, UnwritableFileIsReadOnly) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    ::setenv("GRIDWELL_READ_ONLY_MOUNT_CHILD", "1", 1);
    const auto run = testsupport::Run(
        {"unshare", "-rm", self.string(), "--gtest_also_run_disabled_tests",
         "--gtest_filter=GridwellLifecycle.DISABLED_UnwritableFileInReadOnlyMount"},
        120);
    ::unsetenv("GRIDWELL_READ_ONLY_MOUNT_CHILD");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// The modal dialogs by device: on a tablet the password dialog is a form sheet and save as a
// page sheet over the screen; on a phone both cover everything.
TEST(GridwellLifecycle, ModalDialogsByDevice) {
    struct Case {
        InterfaceIdiom idiom;
        ModalPresentationStyle password, saveAs;
    };
    const Case cases[] = {
        {InterfaceIdiom::Tablet, ModalPresentationStyle::FormSheet,
         ModalPresentationStyle::PageSheet},
        {InterfaceIdiom::Phone, ModalPresentationStyle::FullScreen,
         ModalPresentationStyle::FullScreen},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(int(t.idiom));
        World w;
        FixedDeviceProfile device;
        device.SetIdiom(t.idiom);
        w.services.device = &device;
        auto c = w.Make(Sample(w, "Book.xls"));
        c->showPasswordDialog();
        ASSERT_EQ(w.prompt.shown.size(), 1u);
        EXPECT_FALSE(w.prompt.shown[0].popover);
        EXPECT_EQ(w.prompt.shown[0].modalStyle, t.password);
        c->saveDocumentAs();
        ASSERT_EQ(w.saveAsShown.size(), 1u);
        ASSERT_NE(w.navigator.modal, nullptr);
        EXPECT_EQ(w.navigator.modalStyle, t.saveAs);
    }
}

// Suspended and resumed in one process: the edit and its undo come back, the stored flags
// replace the bare 4, the state the record holds is restored.
TEST(GridwellLifecycle, SuspendAndResume) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    OpenEditSuspend(w, path, kDocumentOpenNew);
    ASSERT_EQ(w.Records().size(), 1u);
    EXPECT_EQ(w.Records()[0].base.flags, kDocumentOpenNew);
    ASSERT_TRUE(w.Records()[0].selection);
    EXPECT_EQ((*w.Records()[0].selection)[0], 29); // row of H30
    EXPECT_EQ((*w.Records()[0].selection)[1], 7);

    RecordingGridwellView view;
    auto c = w.Make(path, kDocumentOpenResume, &view);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(c->flags(), uint32_t(kDocumentOpenNew));
    EXPECT_EQ(Cell(*c->file(), "H30"), "42");
    ASSERT_TRUE(view.selection);
    EXPECT_EQ(*view.selection, (std::array<int, 4>{29, 7, 29, 7}));
    ASSERT_NE(c->undoManager(), nullptr);
    EXPECT_TRUE(c->undoManager()->canUndo());
    c->undoManager()->undo();
    EXPECT_EQ(Cell(*c->file(), "H30"), "");
    EXPECT_NE(std::find(view.log.begin(), view.log.end(), "updateAfterUndoRedo"), view.log.end());
}

// Tags 16 and 17: the resumption cannot replay; OK drops the record and its edits and opens the
// saved workbook.
TEST(GridwellLifecycle, ResumeFailuresOpenTheSavedWorkbook) {
    const struct {
        ResultCode code;
        int tag;
    } cases[] = {{0x0737174D, 16}, {0x0737174E, 17}, {0x0737174C, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        World w;
        const std::string path = Sample(w, "Book.xls");
        OpenEditSuspend(w, path);
        Faults::Get().unsuspend = c.code;
        auto screen = w.Make(path, kDocumentOpenResume);
        ASSERT_TRUE(w.Open(*screen));
        ASSERT_NE(w.Waiting(c.tag), nullptr);
        EXPECT_EQ(w.Waiting(c.tag)->title, "Cannot Unsuspend");
        EXPECT_EQ(screen->flags() & kDocumentOpenResume, 0u);
        Faults::Get().unsuspend = 0;
        ASSERT_TRUE(w.alerts.PressTagged(c.tag, 0));
        ASSERT_TRUE(w.Settle(*screen));
        ASSERT_EQ(screen->state(), State::kOpen);
        EXPECT_EQ(Cell(*screen->file(), "H30"), "");
        ASSERT_EQ(w.Records().size(), 1u); // the fresh open's own
        EXPECT_EQ(w.Folders().size(), 1u);
    }
}

// Tag 18 with both answers, and the handed-over document's real file after "Yes". A new
// workbook is never where another one's edits come back: it opens without the question.
TEST(GridwellLifecycle, UnsavedChangesAlertAnswers) {
    {
        World w;
        const std::string left = Sample(w, "Left.xls");
        const std::string blank = Sample(w, "Untitled.xls");
        OpenEditSuspend(w, left, kDocumentOpenHandedOver);
        auto c = w.Make(blank, kDocumentOpenNew);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_TRUE(w.Settle(*c));
        EXPECT_EQ(w.Waiting(18), nullptr);
        ASSERT_EQ(c->state(), State::kOpen);
        EXPECT_EQ(c->filePath(), blank);
        // The other workbook's edits stay recorded for a later open.
        bool leftKept = false;
        for (const auto& record : w.Records())
            leftKept = leftKept || record.base.path == left;
        EXPECT_TRUE(leftKept);
    }
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        World w;
        const std::string left = Sample(w, "Left.xls");
        const std::string other = Sample(w, "Other.xls");
        OpenEditSuspend(w, left, kDocumentOpenHandedOver);
        auto c = w.Make(other, 0);
        ASSERT_TRUE(w.Open(*c));
        const AlertRequest* alert = w.Waiting(18);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message, "A workbook was not closed properly the last time.  Reopen that "
                                  "file?");
        ASSERT_TRUE(w.alerts.PressTagged(18, answer));
        ASSERT_TRUE(w.Settle(*c));
        ASSERT_EQ(c->state(), State::kOpen);
        if (answer == 1) {
            EXPECT_EQ(c->filePath(), left);
            EXPECT_EQ(c->title(), "Left");
            // The recorded workbook's flags, not those the screen was made with.
            EXPECT_EQ(c->flags(), uint32_t(kDocumentOpenHandedOver));
            EXPECT_EQ(Cell(*c->file(), "H30"), "42");
            c->forceCloseDocument();
            EXPECT_FALSE(fs::exists(left)); // a handed-over copy goes at close
            EXPECT_TRUE(fs::exists(other)); // the real file this screen was made for stays
        } else {
            EXPECT_EQ(c->filePath(), other);
            EXPECT_EQ(Cell(*c->file(), "H30"), "");
            ASSERT_EQ(w.Records().size(), 1u);
            EXPECT_EQ(w.Records()[0].base.path, other);
        }
    }
}

// A screen that goes while its worker still opens: the worker is joined, its posted result is
// dropped, and the file object goes with its folder (under ASan: no read of freed memory).
TEST(GridwellLifecycle, ScreenGoesWhileItsWorkerOpens) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    for (int i = 0; i < 3; ++i) {
        auto c = w.Make(path);
        c->openDocument();
        c.reset();
        while (w.queue.RunNext(0)) {
        }
        EXPECT_TRUE(w.Folders().empty());
    }
    EXPECT_TRUE(w.alerts.Alerts().empty());
}

// A record whose folder is gone (swept after a crash) is dropped without a word.
TEST(GridwellLifecycle, RecordOfAGoneFolderIsDropped) {
    World w;
    const std::string left = Sample(w, "Left.xls");
    OpenEditSuspend(w, left);
    ASSERT_EQ(w.Records().size(), 1u);
    const std::string folder = w.Records()[0].base.folder;
    (void)ScratchMarkKept(folder.c_str(), false);
    fs::remove_all(folder);
    auto c = w.Make(Sample(w, "Other.xls"));
    ASSERT_TRUE(w.Open(*c));
    EXPECT_EQ(c->state(), State::kOpen);
    EXPECT_TRUE(w.alerts.Alerts().empty());
    ASSERT_EQ(w.Records().size(), 1u);
    EXPECT_NE(w.Records()[0].base.folder, folder);
}

// Two screens open at once keep two records and two folders; closing one leaves the other's.
TEST(GridwellLifecycle, TwoScreensKeepSeparateRecords) {
    World w;
    RecordingGridwellView secondView;
    auto a = w.Make(Sample(w, "A.xls"));
    auto b = w.Make(Sample(w, "B.xls"), 0, &secondView);
    ASSERT_TRUE(w.Open(*a));
    ASSERT_TRUE(w.Open(*b));
    ASSERT_EQ(a->state(), State::kOpen);
    ASSERT_EQ(b->state(), State::kOpen);
    EXPECT_TRUE(w.alerts.Alerts().empty()); // neither asks about the other's record
    EXPECT_NE(a->file()->folder(), b->file()->folder());
    ASSERT_EQ(w.Records().size(), 2u);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*a->file(), "J40", "1"), kResultOk);
    EXPECT_EQ(Cell(*b->file(), "J40"), "");
    a->forceCloseDocument();
    ASSERT_EQ(w.Records().size(), 1u);
    EXPECT_EQ(w.Records()[0].base.folder, b->file()->folder());
}

// The unexpected-error exit suspends: journal and record stay, and the next open resumes.
TEST(GridwellLifecycle, UnexpectedErrorExitSuspends) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    {
        auto c = w.Make(path);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
        c->handleError(0x07370003);
        ASSERT_NE(w.Waiting(3), nullptr);
        ASSERT_TRUE(w.alerts.PressTagged(3, 0));
        EXPECT_EQ(w.navigator.pops, 1);
        EXPECT_EQ(w.Records().size(), 1u);
    }
    auto again = w.Make(path, kDocumentOpenResume);
    ASSERT_TRUE(w.Open(*again));
    ASSERT_EQ(again->state(), State::kOpen);
    EXPECT_EQ(Cell(*again->file(), "H30"), "42");
}

// Save: the notification, nothing unsaved after it, and a record with the new signature.
TEST(GridwellLifecycle, SaveRewritesTheRecord) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    auto c = w.Make(path);
    ASSERT_TRUE(w.Open(*c));
    int saved = 0;
    std::string savedPath;
    w.center.AddObserver(kBrommelFileWasSavedNotification, c.get(), [&](const Notification& n) {
        saved++;
        savedPath = n.userInfo.at(kBrommelFileWasSavedFilePathKey).AsString();
    });
    EXPECT_FALSE(c->hasUnsavedChanges());
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
    EXPECT_TRUE(c->hasUnsavedChanges());
    const auto before = w.Records()[0].base.signature;
    ASSERT_EQ(c->saveDocument(), kResultOk);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(savedPath, path);
    EXPECT_FALSE(c->hasUnsavedChanges());
    EXPECT_EQ(w.Records()[0].base.signature, GridwellSignatureToBytes(c->file()->fileSignature()));
    EXPECT_NE(w.Records()[0].base.signature, before);
    // A failing save keeps the document, tells the user and posts nothing.
    Faults::Get().save = 0x07370003;
    EXPECT_EQ(c->saveDocument(), 0x07370003u);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(c->state(), State::kOpen);
}

// Save on a full disk keeps the workbook open with its edits and says the disk is full; once
// there is room again, the next Save writes the edit. A file that may only be read offers
// Save As.
TEST(GridwellLifecycle, AFullDiskKeepsTheWorkbookAndALaterSaveWritesIt) {
    for (const char* name : {"Book.xls", "Book.xlsx"}) {
        SCOPED_TRACE(name);
        World w;
        const std::string path =
            std::string(name).ends_with(".xlsx")
                ? Copy("poi/spreadsheet/SampleSS.xlsx", w.home + "/Documents/" + name)
                : Sample(w, name);
        auto c = w.Make(path);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
        const auto before = testsupport::ReadAll(path);
        ResultCode result = kResultOk;
        {
            testsupport::FaultyIo full;
            full.failWritesAfter = 0;
            full.writeErrno = ENOSPC;
            testsupport::IoScope scope(&full);
            result = c->saveDocument();
        }
        ASSERT_NE(result, kResultOk);
        // What the toolbar's Save does with the answer.
        c->handleSaveError(result);
        ASSERT_NE(w.Last(), nullptr);
        EXPECT_EQ(w.Last()->title, "Disk Full") << std::hex << result;
        EXPECT_NE(w.Last()->message.find("could not be saved"), std::string::npos);
        EXPECT_EQ(w.Last()->tag, 0); // only informs: nothing closes the workbook
        EXPECT_EQ(c->state(), State::kOpen);
        EXPECT_TRUE(c->hasUnsavedChanges());
        EXPECT_EQ(testsupport::ReadAll(path), before);
        ASSERT_EQ(c->saveDocument(), kResultOk);
        EXPECT_FALSE(c->hasUnsavedChanges());
        ResultCode rc = kResultOk;
        auto saved = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(rc, kResultOk);
        std::string text;
        ASSERT_EQ(gridwell_driver::CellValue(*saved, "H30", &text), kResultOk);
        EXPECT_EQ(text, "42");
        // The engine's refusal of a read-only file asks for another file.
        c->handleError(0x07370108);
        ASSERT_NE(w.Last(), nullptr);
        EXPECT_EQ(w.Last()->tag, kGridwellTagReadOnly);
        EXPECT_EQ(c->state(), State::kOpen);
    }
}

// A scratch disk that takes no more cell pages: memory the engine then could not free is told
// as the full disk it is (the words of an edit that did not go in, no code), and the workbook
// stays open; once a page is written again, memory refused is memory again.
TEST(GridwellLifecycle, AFullScratchDiskIsToldAsAFullDiskNotAsMemory) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    auto c = w.Make(path);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
    gdw_file* engine = c->file()->file();
    {
        testsupport::FaultyIo full;
        full.failWritesAfter = 0;
        full.writeErrno = ENOSPC;
        testsupport::IoScope scope(&full);
        std::lock_guard<GridwellFile> hold(*c->file());
        // Every page out to the swap file, as memory running short would send them.
        ASSERT_EQ(gdw_file_make_room(engine, SIZE_MAX), 0x07370107u);
    }
    const size_t shown = w.alerts.Alerts().size();
    c->handleError(0x07370001);
    ASSERT_EQ(w.alerts.Alerts().size(), shown + 1);
    EXPECT_EQ(w.Last()->title, "Disk Full");
    EXPECT_EQ(w.Last()->message, "The disk is full, so the change could not be made.  The "
                                 "workbook stays open: free some space, then try again.");
    EXPECT_EQ(w.Last()->tag, 0); // only informs: nothing closes the workbook
    EXPECT_EQ(c->state(), State::kOpen);
    {
        std::lock_guard<GridwellFile> hold(*c->file());
        ASSERT_EQ(gdw_file_make_room(engine, SIZE_MAX), kResultOk);
    }
    EXPECT_EQ(c->file()->failureCause(0x07370001), 0x07370001u);
    std::string text;
    ASSERT_EQ(gridwell_driver::CellValue(*c->file(), "H30", &text), kResultOk);
    EXPECT_EQ(text, "42");
}

// Saving as: onto itself, to a new path, over an existing file, from new and handed-over
// documents; a failure keeps the path and the target.
TEST(GridwellLifecycle, SaveAsTable) {
    const struct {
        const char* name;
        uint32_t flags;
        const char* target; // relative to Documents; "" = the document itself
        bool targetExists;
        bool oldStays;
    } cases[] = {
        {"onto itself", 0, "", true, true},
        {"new path", 0, "Copy.xls", false, true},
        {"existing file", 0, "Existing.xls", true, true},
        {"new document", kDocumentOpenNew, "Named.xls", false, false},
        {"handed over", kDocumentOpenHandedOver, "Kept.xls", false, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        World w;
        const std::string path = Sample(w, "Book.xls");
        const std::string target = *t.target ? w.home + "/Documents/" + t.target : path;
        if (t.targetExists && target != path)
            std::ofstream(target) << "old bytes";
        auto c = w.Make(path, t.flags);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
        c->saveDocumentAs();
        ASSERT_EQ(w.saveAsShown.size(), 1u);
        c->saveAsViewDismissed(target, false);
        EXPECT_EQ(w.alerts.Alerts().size(), 0u);
        EXPECT_EQ(c->filePath(), target);
        EXPECT_EQ(c->flags(), 0u);
        EXPECT_EQ(fs::exists(path), t.oldStays || target == path);
        EXPECT_FALSE(c->hasUnsavedChanges());
        ASSERT_EQ(w.Records().size(), 1u);
        EXPECT_EQ(w.Records()[0].base.path, target);
        c->forceCloseDocument();
        ResultCode rc = 0;
        auto check = gridwell_driver::OpenWorkbook(target, &rc);
        ASSERT_EQ(rc, kResultOk);
        EXPECT_EQ(Cell(*check, "H30"), "42");
    }
    // A target folder that does not exist: the error alert, the old path, nothing written.
    World w;
    const std::string path = Sample(w, "Book.xls");
    auto c = w.Make(path);
    ASSERT_TRUE(w.Open(*c));
    const std::string before = Bytes(path);
    c->saveAsViewDismissed(w.home + "/Documents/missing/Book.xls", false);
    ASSERT_NE(w.alerts.Last(), nullptr);
    EXPECT_EQ(c->filePath(), path);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_FALSE(fs::exists(w.home + "/Documents/missing"));
}

// Every native call of a save and of a save as over a confirmed existing file failing in turn:
// the target stays byte-identical, no stray file is left beside it, and after a failed save as
// the screen still names the old file.
TEST(GridwellSaveFailures, EveryFailureLeavesTheFileIntact) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    const std::string target = Sample(w, "Target.xls");
    auto c = w.Make(path);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
    int points =
        testsupport::ExpectFailuresLeaveFileIntact(path, [&] { return c->saveDocument(); });
    EXPECT_GT(points, 3);
    EXPECT_EQ(c->state(), State::kOpen);
    points = testsupport::ExpectFailuresLeaveFileIntact(target, [&] {
        const std::string before = c->filePath();
        c->saveAsViewDismissed(target, false);
        if (c->filePath() == target)
            return kResultOk;
        EXPECT_EQ(c->filePath(), before);
        return ResultCode(kErrFailed);
    });
    EXPECT_GT(points, 3);
}

// The close sheet's answers, by index, on a changed document and a new one.
TEST(GridwellLifecycle, CloseSheetAnswers) {
    const struct {
        uint32_t flags;
        int button;
        State state;
        bool saveAsShown;
        bool saved;
    } cases[] = {
        {0, 0, State::kClosed, false, false},              // Discard Changes
        {0, 1, State::kClosed, false, true},               // Save
        {0, 2, State::kOpen, true, false},                 // Save As
        {0, 3, State::kOpen, false, false},                // Cancel
        {kDocumentOpenNew, 1, State::kOpen, true, false},  // Save As of a new document
        {kDocumentOpenNew, 2, State::kOpen, false, false}, // Cancel of a new document
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << t.flags << " " << t.button);
        World w;
        const std::string path = Sample(w, "Book.xls");
        auto c = w.Make(path, t.flags);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
        const std::string before = Bytes(path);
        c->closeDocument();
        ASSERT_NE(w.Waiting(3000), nullptr);
        ASSERT_TRUE(w.alerts.PressTagged(3000, t.button));
        EXPECT_EQ(c->state(), t.state);
        EXPECT_EQ(!w.saveAsShown.empty(), t.saveAsShown);
        if (t.flags == 0)
            EXPECT_EQ(Bytes(path) != before, t.saved);
        if (t.state == State::kClosed)
            EXPECT_TRUE(w.Records().empty());
    }
}

// "Save" on the close sheet with a save the engine refuses: the workbook stays open, and the
// close that save was for is over, so that a later Save As of the user's own leaves it open.
TEST(GridwellLifecycle, AFailedSaveFromTheCloseSheetEndsTheClose) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    auto c = w.Make(path);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
    c->closeDocument();
    ASSERT_NE(w.Waiting(3000), nullptr);
    Faults::Get().save = 0x07370105;
    ASSERT_TRUE(w.alerts.PressTagged(3000, 1)); // Save
    Faults::Get().Reset();
    EXPECT_EQ(c->state(), State::kOpen);
    EXPECT_FALSE(c->closeAfterSave());

    const std::string copy = w.home + "/Documents/Copy.xls";
    c->saveAsViewDismissed(copy, false);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(w.navigator.pops, 0);
}

// A resumed password workbook asks for the password again (bit 4 kept) and resumes with it.
TEST(GridwellOpenCorpus, ResumedPasswordWorkbookAsksAgain) {
    World w;
    const std::string path = Copy("poi/spreadsheet/password.xls", w.home + "/Documents/p.xls");
    {
        auto c = w.Make(path);
        ASSERT_TRUE(w.Open(*c));
        ASSERT_TRUE(w.prompt.Accept("password"));
        ASSERT_TRUE(w.Settle(*c));
        ASSERT_EQ(c->state(), State::kOpen);
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
        ASSERT_EQ(c->suspendDocument(), kResultOk);
    }
    w.prompt.shown.clear();
    auto c = w.Make(path, kDocumentOpenResume);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(w.prompt.shown.size(), 1u);
    EXPECT_NE(c->flags() & kDocumentOpenResume, 0u);
    ASSERT_TRUE(w.prompt.Accept("password"));
    ASSERT_TRUE(w.Settle(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(Cell(*c->file(), "H30"), "42");
}

// The child half of the two-process tests: run by the parent with the home to use. "suspend"
// edits and suspends; "kill" edits, saves, edits again and is killed without a word.
TEST(GridwellLifecycle, DISABLED_ChildEditsAndLeaves) {
    const char* home = std::getenv("GRIDWELL_CHILD_HOME");
    const char* mode = std::getenv("GRIDWELL_CHILD_MODE");
    ASSERT_NE(home, nullptr);
    QSettingsUserDefaults store(std::string(home) + "/prefs.ini");
    World w(home, &store);
    const std::string path = std::string(home) + "/Documents/Book.xls";
    if (mode == nullptr || std::string(mode) != "kill") {
        OpenEditSuspend(w, path);
        return;
    }
    auto c = w.Make(path);
    ASSERT_TRUE(w.Open(*c));
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H30", "42"), kResultOk);
    ASSERT_EQ(c->saveDocument(), kResultOk);
    ASSERT_EQ(gridwell_driver::TypeIntoCell(*c->file(), "H31", "43"), kResultOk);
    ::kill(::getpid(), SIGKILL);
}

int RunChild(const std::string& home, const char* mode) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("GRIDWELL_CHILD_HOME", home.c_str(), 1);
        ::setenv("GRIDWELL_CHILD_MODE", mode, 1);
        ::execl("/proc/self/exe", "child", "--gtest_also_run_disabled_tests",
                "--gtest_filter=GridwellLifecycle.DISABLED_ChildEditsAndLeaves", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// A process suspends and ends; the next one resumes the edit from the settings file.
TEST(GridwellLifecycle, SuspendAndResumeInTwoProcesses) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    const int status = RunChild(w.home, "suspend");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    QSettingsUserDefaults store(w.home + "/prefs.ini");
    World world(w.home, &store);
    auto c = world.Make(path, kDocumentOpenResume);
    ASSERT_TRUE(world.Open(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(Cell(*c->file(), "H30"), "42");
    EXPECT_TRUE(c->hasUnsavedChanges());
}

// A process killed after edits, a save among them: the next open asks (tag 18), and "Yes"
// brings every edit back.
TEST(GridwellLifecycle, EditsComeBackAfterTheProcessWasKilled) {
    World w;
    const std::string path = Sample(w, "Book.xls");
    const int status = RunChild(w.home, "kill");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    QSettingsUserDefaults store(w.home + "/prefs.ini");
    World world(w.home, &store);
    auto c = world.Make(path);
    ASSERT_TRUE(world.Open(*c));
    ASSERT_NE(world.Waiting(18), nullptr);
    ASSERT_TRUE(world.alerts.PressTagged(18, 1));
    ASSERT_TRUE(world.Settle(*c));
    ASSERT_EQ(c->state(), State::kOpen);
    EXPECT_EQ(Cell(*c->file(), "H30"), "42");
    EXPECT_EQ(Cell(*c->file(), "H31"), "43");
}

} // namespace test_gridwell_lifecycle
