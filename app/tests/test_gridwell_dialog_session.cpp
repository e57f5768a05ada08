// A session through the spreadsheet screen's dialogs on copies of a corpus workbook in both
// formats: a header row and twelve rows of names, numbers, formulas and date serials typed below
// the used range; the numbers made Currency with two decimals, parentheses and red negatives on
// the number page, the serials given a date type, the header made bold on the character page,
// a two-key sort with the header row, Save. python3-openpyxl (.xlsx) and python3-xlrd (.xls)
// read the rows in the order a Python sort of the same keys gives, each formula following its
// row, the number formats and the bold header (one python run for both files); one LibreOffice
// csv conversion of both shows each formatted cell as the number page's Sample showed it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/controls/control-cells.h"
#include "app/controls/segmented-control.h"
#include "app/sheet/gridwell-document-view.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-format-dialog-view.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-sort-dialog-view.h"
#include "app/ui/navigation-stack.h"
#include "gridwell-driver.h"
#include "gridwell-screen-world.h"
#include "qt-test-env.h"
#include "testsupport/corpus.h"
#include "testsupport/libreoffice.h"
#include "testsupport/run.h"

namespace gridwell_dialog_session_test {

namespace fs = std::filesystem;

constexpr int kRows = 12;
const char* const kNames[kRows] = {"delta", "alpha", "echo",   "bravo", "golf",   "charlie",
                                   "foxtrot", "hotel", "india", "kilo",  "juliet", "lima"};
// Nothing from 0 to 1: the engine's sort turns such a number into a date's text (a disabled
// test shows it).
const char* const kScores[kRows] = {"-1.5", "3", "3", "7",     "-1.5", "2",
                                    "7",    "1", "3", "12.25", "2",    "-4"};

void Pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string Cell(int column, int row) {
    return std::string(1, char('A' + column)) + std::to_string(row + 1);
}

/// What one session left for the peers to check.
struct Session {
    std::string path;
    int header = 0;                  // the header row (from 0)
    uint32_t sheet = 0;              // the sheet shown (the workbook's active one)
    std::string currencySample;      // the Sample for the first score
    std::string dateSample;          // the Sample for the first serial
    std::string firstName;           // the name on the row of both
};

class Driver {
public:
    explicit Driver(gridwell_world::World& w) : m_w(w) {}

    void Run(const std::string& source, Session* out) {
        // Names apart by format, so that their conversions do not meet.
        const std::string ext = fs::path(source).extension().string();
        out->path = m_w.home + "/Documents/session-" + ext.substr(1) + ext;
        fs::copy_file(testsupport::CorpusPath(source), out->path,
                      fs::copy_options::overwrite_existing);
        fs::permissions(out->path, fs::perms::owner_read | fs::perms::owner_write);
        m_services.controller = m_w.services;
        m_services.controller.postToMain = nullptr;
        m_services.controller.fieldPrompt = nullptr;
        m_services.controller.device = &m_device;
        m_services.scheduler = &m_scheduler;
        m_stack = std::make_unique<NavigationStack>(m_device);
        m_stack->resize(320, 480);
        m_stack->show();
        std::unique_ptr<GridwellScreen> made = GridwellScreen::Make(out->path, 0, m_services);
        ASSERT_TRUE(made);
        m_sheet = made.get();
        m_stack->Push(std::move(made), false);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_sheet->loading() && std::chrono::steady_clock::now() < end) {
            Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(m_sheet->loading());
        GridwellFile& file = *m_sheet->controller().file();
        gdw_cell_reference used{};
        {
            std::lock_guard<GridwellFile> hold(file);
            ASSERT_EQ(gdw_get_active_sheet(file.file(), &out->sheet), kResultOk);
            ASSERT_EQ(gdw_get_sheet_dimensions(file.file(), int32_t(out->sheet), &used, nullptr),
                      kResultOk);
        }
        const int h = used.row + 2;
        out->header = h;
        const char* headers[4] = {"Name", "Score", "Twice", "When"};
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(gridwell_driver::TypeIntoCell(file, Cell(c, h), headers[c]), kResultOk);
        for (int i = 0; i < kRows; ++i) {
            const int r = h + 1 + i;
            ASSERT_EQ(gridwell_driver::TypeIntoCell(file, Cell(0, r), kNames[i]), kResultOk);
            ASSERT_EQ(gridwell_driver::TypeIntoCell(file, Cell(1, r), kScores[i]), kResultOk);
            ASSERT_EQ(gridwell_driver::TypeIntoCell(file, Cell(2, r),
                                                    "=B" + std::to_string(r + 1) + "*2"),
                      kResultOk);
            ASSERT_EQ(gridwell_driver::TypeIntoCell(file, Cell(3, r), std::to_string(40000 + 37 * i)),
                      kResultOk);
        }
        out->firstName = kNames[0];

        // Currency with two decimals, parentheses and red negatives.
        Select(h + 1, 1, h + kRows, 1);
        CellNumberFormatViewController* page = OpenNumberPage();
        ASSERT_NE(page, nullptr);
        Choose(page, TableIndex{0, 0}, 2); // Currency in the list without Custom
        ASSERT_EQ(page->model().currentCategory(), 3);
        ASSERT_NE(page->decimalPlacesField(), nullptr);
        page->decimalPlacesField()->setText("2");
        page->textFieldShouldReturn();
        Pump();
        Flip(page, "() Negative");
        Flip(page, "Red Negative");
        out->currencySample = SampleText(page);
        EXPECT_EQ(page->model().getSampleColor(), (AttributeColor{255, 0, 0}));
        Done();

        // A date type for the serials.
        Select(h + 1, 3, h + kRows, 3);
        page = OpenNumberPage();
        ASSERT_NE(page, nullptr);
        Choose(page, TableIndex{0, 0}, 3); // Date
        ASSERT_EQ(page->model().currentCategory(), 4);
        Choose(page, TableIndex{2, 0}, 1); // the second default type
        out->dateSample = SampleText(page);
        Done();

        // The header bold on the character page.
        Select(h, 0, h, 3);
        m_sheet->showCellFormattingView();
        auto* dialog = dynamic_cast<CellFormattingViewController*>(m_stack->Modal());
        ASSERT_NE(dialog, nullptr);
        dialog->characterPage()->boldItalicUnderlineControl()->pressSegment(0);
        Done();

        // Sort by score, then name, keeping the header row.
        Select(h, 0, h + kRows, 3);
        ASSERT_EQ(m_sheet->sortSelection(), kResultOk);
        auto* sort = dynamic_cast<CellSortingViewController*>(m_stack->Modal());
        ASSERT_NE(sort, nullptr);
        EXPECT_TRUE(sort->hasHeaderRowSwitch()->isChecked()) << "the bold header is guessed";
        EXPECT_EQ(sort->model().mainEntries(),
                  (std::vector<std::string>{"Name", "Score", "Twice", "When"}));
        sort->model().setLevelIndex(0, 1);
        sort->insertRows();
        sort->model().setLevelIndex(1, 0);
        sort->sort();
        Pump();
        EXPECT_EQ(m_stack->Modal(), nullptr);
        EXPECT_EQ(m_sheet->controller().saveDocument(), kResultOk);
        m_stack->Pop(false);
        Pump();
        m_stack.reset();
        Pump();
    }

private:
    void Select(int r1, int c1, int r2, int c2) {
        ASSERT_EQ(m_sheet->gridView()->setSelectionFromRow(r1, c1, r2, c2), kResultOk);
    }
    CellNumberFormatViewController* OpenNumberPage() {
        m_sheet->showCellFormattingView();
        auto* dialog = dynamic_cast<CellFormattingViewController*>(m_stack->Modal());
        if (dialog == nullptr)
            return nullptr;
        dialog->segmentedControl()->pressSegment(1);
        Pump();
        return dialog->numberPage();
    }
    /// Taps the row and picks `choice` from the list it pushes.
    void Choose(CellNumberFormatViewController* page, TableIndex row, int choice) {
        page->didSelectRow(row);
        Pump();
        INavigator* navigator = page->Navigator();
        ASSERT_NE(navigator, nullptr);
        auto* list = dynamic_cast<controls::SelectionList*>(navigator->Top());
        ASSERT_NE(list, nullptr);
        ASSERT_LT(choice, int(list->mChoices().size()));
        list->selectionDelegate()->selectedRow(list, choice);
        Pump();
    }
    void Flip(CellNumberFormatViewController* page, const char* label) {
        // The switch rows' cells hold their switch; hidden ones are on their way out.
        for (auto* toggle : page->findChildren<QCheckBox*>()) {
            auto* cell = dynamic_cast<controls::ControlCell*>(toggle->parentWidget());
            if (cell != nullptr && !cell->isHidden() &&
                cell->nameLabel()->text() == QString::fromUtf8(label)) {
                toggle->setChecked(true);
                Pump();
                return;
            }
        }
        FAIL() << "no row " << label;
    }
    std::string SampleText(CellNumberFormatViewController* page) {
        for (auto* label : page->findChildren<QLabel*>(QStringLiteral("SampleLabel")))
            if (!label->isHidden())
                return label->text().toStdString();
        return page->sampleCell().text;
    }
    void Done() {
        auto* dialog = dynamic_cast<CellFormattingViewController*>(m_stack->Modal());
        ASSERT_NE(dialog, nullptr);
        dialog->doneCellFormattingView();
        Pump();
        EXPECT_EQ(m_stack->Modal(), nullptr);
    }

    gridwell_world::World& m_w;
    ManualScheduler m_scheduler;
    FixedDeviceProfile m_device;
    GridwellScreenWidgetServices m_services;
    std::unique_ptr<NavigationStack> m_stack;
    GridwellScreen* m_sheet = nullptr;
};

TEST(GridwellDialogSessionCorpusPeer, FormattedAndSortedRowsReadBackInOpenpyxlXlrdAndLibreOffice) {
    app_test::EnsureQtApp();
    gridwell_world::World w;
    Session sessions[2];
    const char* sources[2] = {"poi/spreadsheet/SampleSS.xlsx", "poi/spreadsheet/SampleSS.xls"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(sources[i]);
        Driver driver(w);
        driver.Run(sources[i], &sessions[i]);
        if (HasFatalFailure())
            return;
    }
    std::string names, scores;
    for (int i = 0; i < kRows; ++i) {
        names += std::string(i ? "," : "") + kNames[i];
        scores += std::string(i ? "," : "") + kScores[i];
    }
    const char* script = R"PY(
import sys, openpyxl, xlrd
xlsx, xls, hx, hs, names, scores, sx, ss = sys.argv[1:9]
hx, hs, sx, ss = int(hx), int(hs), int(sx), int(ss)
pairs = sorted(zip([float(s) for s in scores.split(",")], names.split(",")))
want = [(n, s) for s, n in pairs]
wb = openpyxl.load_workbook(xlsx)
ws = wb.worksheets[sx]
rows = [(ws.cell(hx + 2 + i, 1).value, ws.cell(hx + 2 + i, 2).value) for i in range(12)]
print("xlsx order", "ok" if rows == want else rows)
forms = [ws.cell(hx + 2 + i, 3).value for i in range(12)]
print("xlsx formulas", "ok" if forms == ["=B%d*2" % (hx + 2 + i) for i in range(12)] else forms)
print("xlsx header", ws.cell(hx + 1, 1).value, ws.cell(hx + 1, 1).font.b, ws.cell(hx + 2, 1).font.b)
print("xlsx score format", ws.cell(hx + 2, 2).number_format)
print("xlsx date", ws.cell(hx + 2, 4).is_date)
book = xlrd.open_workbook(xls, formatting_info=True)
sh = book.sheet_by_index(ss)
rows = [(sh.cell_value(hs + 1 + i, 0), sh.cell_value(hs + 1 + i, 1)) for i in range(12)]
print("xls order", "ok" if rows == want else rows)
def fmt(r, c):
    xf = book.xf_list[sh.cell_xf_index(r, c)]
    return book.format_map[xf.format_key].format_str
def bold(r, c):
    return book.font_list[book.xf_list[sh.cell_xf_index(r, c)].font_index].bold
print("xls header", sh.cell_value(hs, 0), bold(hs, 0), bold(hs + 1, 0))
print("xls score format", fmt(hs + 1, 1))
print("xls date", xlrd.XL_CELL_DATE == sh.cell_type(hs + 1, 3))
twice = [sh.cell_value(hs + 1 + i, 2) for i in range(12)]
print("xls formulas", "ok" if twice == [2 * s for n, s in want] else twice)
)PY";
    const testsupport::RunResult peer = testsupport::Run(
        {"/usr/bin/python3", "-c", script, sessions[0].path, sessions[1].path,
         std::to_string(sessions[0].header), std::to_string(sessions[1].header), names, scores,
         std::to_string(sessions[0].sheet), std::to_string(sessions[1].sheet)},
        120);
    ASSERT_EQ(peer.status, 0) << peer.err << peer.out;
    for (const char* line :
         {"xlsx order ok", "xlsx formulas ok", "xlsx header Name True False", "xlsx date True",
          "xls order ok", "xls header Name 1 0", "xls date True", "xls formulas ok"})
        EXPECT_NE(peer.out.find(line), std::string::npos) << line << "\n" << peer.out;
    for (const char* format : {"xlsx score format", "xls score format"}) {
        const size_t at = peer.out.find(format);
        ASSERT_NE(at, std::string::npos) << peer.out;
        const std::string line = peer.out.substr(at, peer.out.find('\n', at) - at);
        EXPECT_NE(line.find("0.00"), std::string::npos) << line;
        EXPECT_NE(line.find("[Red]"), std::string::npos) << line;
        EXPECT_NE(line.find('('), std::string::npos) << line;
    }

    // LibreOffice shows each cell as the Sample did: one conversion for both files.
    const std::string csv = w.home + "/csv";
    fs::create_directories(csv);
    // Cells as shown; the filter's last option picks the sheet (from 1) the rows went to.
    ASSERT_EQ(sessions[0].sheet, sessions[1].sheet);
    const testsupport::RunResult lo = testsupport::SofficeConvert(
        w.home,
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false," +
            std::to_string(sessions[0].sheet + 1),
        csv, {sessions[0].path, sessions[1].path});
    ASSERT_EQ(lo.status, 0) << lo.err;
    for (const Session& s : sessions) {
        SCOPED_TRACE(s.path);
        std::string found_path;
        for (const auto& entry : fs::directory_iterator(csv))
            if (entry.path().filename().string().rfind(fs::path(s.path).stem().string(), 0) == 0)
                found_path = entry.path().string();
        std::ifstream in(found_path);
        ASSERT_TRUE(in) << lo.out;
        bool found = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(s.firstName + ",", 0) != 0)
                continue;
            found = true;
            EXPECT_NE(line.find(s.currencySample), std::string::npos)
                << line << " / " << s.currencySample;
            EXPECT_NE(line.find(s.dateSample), std::string::npos) << line << " / " << s.dateSample;
        }
        EXPECT_TRUE(found);
    }
}

} // namespace gridwell_dialog_session_test
