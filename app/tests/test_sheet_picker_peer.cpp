// The sheet picker over workbooks made by python3-openpyxl (and their .xls from LibreOffice):
// three worksheets and a chart sheet, and one whose worksheet has a 40-character name written
// with python's zipfile. A chart sheet tapped gives "Chart Sheet"; its thumbnail is the card and
// is never rendered; beside chart sheets the only worksheet cannot be deleted while a chart
// sheet can; the long name shows whole and renames. A session inserts a sheet After the first,
// names it "Q3 Results", types into it, deletes another and saves; openpyxl and xlrd list the
// sheets in one python run, the same steps through the tablet's tabs give the same sheets, and
// one LibreOffice conversion opens every saved file, its output naming the same sheets in the
// same order with the typed cell on the new sheet. Each worksheet's thumbnail is, pixel for
// pixel, what `ostx sheet render` draws of its top-left region.
#include "appbase/scheduler.h"
#include "app/sheet/gridwell-tablet-sheets.h"
#include "app/sheet/sheet-names.h"
#include "app/sheet/sheet-picker-controller.h"
#include "gridwell-driver.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <mutex>

#include <unistd.h>

#include "testsupport/libreoffice.h"
#include "testsupport/run.h"

namespace sheet_picker_peer_test {

namespace fs = std::filesystem;

std::atomic<int> g_renders{0};
ResultCode CountingRender(gdw_file* handle, int32_t screen, int32_t x, int32_t y) {
    ++g_renders;
    return gdw_render_sheet(handle, screen, x, y);
}

const char kMake[] = R"PY(
import sys, zipfile, shutil
from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
out = sys.argv[1]
wb = Workbook()
ws = wb.active; ws.title = "Alpha"
for r in range(1, 6):
    ws.cell(row=r, column=1, value=r * 10)
wb.create_sheet("Beta")["B2"] = "beta"
wb.create_sheet("Gamma")["C3"] = 3
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=5))
cs = wb.create_chartsheet("Chart1"); cs.add_chart(chart)
wb.save(out + "/book.xlsx")
wb = Workbook(); ws = wb.active; ws.title = "Only"; ws["A1"] = 1
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=1))
wb.create_chartsheet("C1").add_chart(chart)
chart = BarChart(); chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=1))
wb.create_chartsheet("C2").add_chart(chart)
wb.save(out + "/charts.xlsx")
wb = Workbook(); ws = wb.active; ws.title = "Short"; ws["A1"] = 1
wb.save(out + "/short.xlsx")
long = "L" * 40
with zipfile.ZipFile(out + "/short.xlsx") as src, zipfile.ZipFile(out + "/long.xlsx", "w", zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "xl/workbook.xml":
            data = data.replace(b'name="Short"', ('name="%s"' % long).encode())
        dst.writestr(item, data)
)PY";

const char kList[] = R"PY(
import sys, re, zipfile, openpyxl, xlrd
for path in sys.argv[1:]:
    if path.endswith(".xlsx"):
        try:
            names = openpyxl.load_workbook(path).sheetnames
        except Exception:
            # openpyxl gives up on a chart sheet whose chart part it cannot find; the sheet
            # list itself is in the workbook part.
            xml = zipfile.ZipFile(path).read("xl/workbook.xml").decode()
            names = re.findall(r'<(?:\w+:)?sheet [^>]*name="([^"]*)"', xml)
    else:
        names = xlrd.open_workbook(path).sheet_names()
    print(path.rsplit("/", 1)[1] + ":" + "|".join(names))
    if path.endswith(".xlsx"):
        # Each worksheet's first filled cell, row by row.
        try:
            book = openpyxl.load_workbook(path)
        except Exception:
            continue
        firsts = []
        for ws in book.worksheets:
            first = next((v for row in ws.iter_rows(values_only=True) for v in row
                          if v is not None), None)
            firsts.append("%s=%s" % (ws.title, first))
        print(path.rsplit("/", 1)[1] + "!" + "|".join(firsts))
)PY";

class SheetPickerChartsPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = fs::temp_directory_path() / ("sheet-picker-peer-" + std::to_string(getpid()));
        fs::create_directories(s_dir);
        const testsupport::RunResult made =
            testsupport::Run({"/usr/bin/python3", "-c", kMake, s_dir.string()}, 120);
        ASSERT_EQ(made.status, 0) << made.err;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
    }
    std::shared_ptr<GridwellFile> Open(const std::string& name, const std::string& copy = {}) {
        std::string path = (s_dir / name).string();
        if (!copy.empty()) {
            fs::copy_file(path, s_dir / copy, fs::copy_options::overwrite_existing);
            path = (s_dir / copy).string();
        }
        ResultCode rc = 0;
        auto file = gridwell_driver::OpenWorkbook(path, &rc);
        EXPECT_EQ(rc, kResultOk) << name;
        m_files.push_back(file);
        return file;
    }
    std::unique_ptr<SheetPickerViewController> Picker(std::shared_ptr<GridwellFile> file, int sheet) {
        SheetPickerServices services;
        services.alerts = &alerts;
        services.scheduler = &scheduler;
        services.post = [this](std::function<void()> task) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_posts.push_back(std::move(task));
        };
        auto picker = SheetPickerViewController::initWithFile(file, sheet, services);
        picker->setDelegate(&m_delegate);
        EXPECT_TRUE(picker->loadView());
        picker->strip()->layout({320, 416}, 31);
        picker->viewWillAppear();
        return picker;
    }
    void RunPosts() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            now.swap(m_posts);
        }
        for (auto& task : now)
            task();
    }
    void TearDown() override {
        for (auto& file : m_files)
            if (file)
                (void)file->closeFile();
        RunPosts();
    }
    /// What the sessions type into their new sheet's B3.
    static constexpr char kTyped[] = "q3 sales";
    static void TypeOnSheet(GridwellFile& file, int sheet) {
        {
            std::lock_guard<GridwellFile> hold(file);
            ASSERT_EQ(gdw_set_active_sheet(file.file(), sheet), kResultOk);
        }
        ASSERT_EQ(gridwell_driver::TypeIntoCell(file, "B3", kTyped), kResultOk);
    }
    static std::string List(const std::vector<std::string>& paths) {
        std::vector<std::string> argv{"/usr/bin/python3", "-c", kList};
        argv.insert(argv.end(), paths.begin(), paths.end());
        const testsupport::RunResult listed = testsupport::Run(argv, 120);
        EXPECT_EQ(listed.status, 0) << listed.err;
        return listed.out;
    }

    struct Delegate : SheetPickerViewControllerDelegate {
        std::vector<std::string> log;
        void sheetPickerDidSelectSheet(SheetPickerViewController&, int s) override {
            log.push_back("select " + std::to_string(s));
        }
        void sheetPickerCancelled(SheetPickerViewController&) override { log.push_back("cancel"); }
        void sheetPickerDidDeleteSheet(SheetPickerViewController&, int s) override {
            log.push_back("delete " + std::to_string(s));
        }
    };

    static fs::path s_dir;
    RecordingAlerts alerts;
    ManualScheduler scheduler;
    Delegate m_delegate;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posts;
    std::vector<std::shared_ptr<GridwellFile>> m_files;
};

fs::path SheetPickerChartsPeer::s_dir;

TEST_F(SheetPickerChartsPeer, ChartSheetsAreCardsAndCannotBeChosen) {
    auto file = Open("book.xlsx");
    auto picker = Picker(file, 3);
    EXPECT_EQ(picker->numNonChartSheets(), 3);
    EXPECT_EQ(QString::fromStdU16String(picker->titleText()).toStdString(), "Chart1");
    const SheetPickerStrip::Thumb* chart = picker->strip()->thumbWithTag(1003);
    ASSERT_NE(chart, nullptr);
    chart->view->calls.renderSheet = &CountingRender;
    g_renders = 0;
    EXPECT_EQ(chart->view->draw(), SheetPickerThumbnail::Look::kChartCard);
    EXPECT_EQ(chart->view->rendersQueued(), 0);
    picker->strip()->queue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(g_renders.load(), 0);
    picker->strip()->sheetPress(1003);
    ASSERT_NE(alerts.Last(), nullptr);
    EXPECT_EQ(alerts.Last()->title, "Chart Sheet");
    EXPECT_TRUE(m_delegate.log.empty());
    picker->strip()->sheetPress(1002);
    EXPECT_EQ(m_delegate.log, (std::vector<std::string>{"select 2"}));
}

// The thumbnail and `ostx sheet render` draw through the same engine renderer at the same dots
// per inch from the same origin, so no pixel may differ: a shifted origin, another dpi or
// a clipped render shows at once.
TEST_F(SheetPickerChartsPeer, ThumbnailsAreTheRenderersTopLeftRegion) {
    auto file = Open("book.xlsx");
    std::mutex mutex;
    std::vector<std::function<void()>> posts;
    grid::TileJobQueue queue([&](std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(std::move(task));
    });
    const struct {
        int sheet;
        double scale;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sheet) + " at scale " + std::to_string(c.scale));
        SheetPickerThumbnail thumb(file, c.sheet, c.scale);
        thumb.setOperationQueue(&queue);
        thumb.setBoundsSize({110, 90});
        ASSERT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPlaceholder);
        queue.waitUntilAllOperationsAreFinished();
        {
            std::vector<std::function<void()>> now;
            {
                std::lock_guard<std::mutex> lock(mutex);
                now.swap(posts);
            }
            for (auto& task : now)
                task();
        }
        ASSERT_EQ(thumb.draw(), SheetPickerThumbnail::Look::kPicture);
        const SheetThumbPicture& picture = *thumb.picture();
        ASSERT_EQ(picture.width, int(100 * c.scale));
        ASSERT_EQ(picture.height, int(80 * c.scale));
        const std::string png = (s_dir / ("thumb-" + std::to_string(c.sheet) + ".png")).string();
        const testsupport::RunResult run = testsupport::Run(
            {OSTX_OSTX, "sheet", "render", (s_dir / "book.xlsx").string(), png, "--sheet",
             std::to_string(c.sheet), "--dpi", std::to_string(picture.dpi), "--size",
             std::to_string(picture.width) + "x" + std::to_string(picture.height)},
            60);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(picture.dpi, int(72 * c.scale));
        const QImage expected =
            QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(expected.width(), picture.width);
        ASSERT_EQ(expected.height(), picture.height);
        int differing = 0;
        int ink = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const uint32_t shown = picture.pixels[size_t(y * picture.width + x)] & 0xFFFFFF;
                differing += shown != (expected.pixel(x, y) & 0xFFFFFF);
                ink += shown != 0xFFFFFF;
            }
        EXPECT_EQ(differing, 0);
        // Not two blank pictures: the headers and grid lines at least.
        EXPECT_GT(ink, picture.width);
    }
}

TEST_F(SheetPickerChartsPeer, OnlyWorksheetBesideChartSheetsCannotBeDeleted) {
    {
        auto file = Open("charts.xlsx", "charts-copy.xlsx");
        auto picker = Picker(file, 0);
        EXPECT_EQ(picker->numNonChartSheets(), 1);
        picker->edit();
        picker->strip()->deleteSheet(2000);
        ASSERT_NE(alerts.Last(), nullptr);
        EXPECT_EQ(alerts.Last()->title, "Cannot Delete Sheet");
        EXPECT_EQ(alerts.Last()->style, AlertRequest::Style::kAlert);
        int count = 0;
        ASSERT_EQ(SheetCount(*file, &count), kResultOk);
        EXPECT_EQ(count, 3);
    }
    // A chart sheet can go, and the worksheets stay counted as they were.
    auto file = Open("book.xlsx", "book-copy.xlsx");
    auto picker = Picker(file, 3);
    EXPECT_EQ(picker->numNonChartSheets(), 3);
    picker->edit();
    picker->strip()->deleteSheet(2003);
    ASSERT_TRUE(alerts.PressTagged(kSheetPickerDeleteSheetTag, 0));
    int count = 0;
    ASSERT_EQ(SheetCount(*file, &count), kResultOk);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(picker->numNonChartSheets(), 3);
    EXPECT_EQ(m_delegate.log, (std::vector<std::string>{"delete 3"}));
    EXPECT_EQ(picker->strip()->sheetNumber(), 2);
}

TEST_F(SheetPickerChartsPeer, LongNameShowsWholeAndRenames) {
    auto file = Open("long.xlsx", "long-copy.xlsx");
    // The name as the engine holds it, read with room to spare.
    std::vector<uint16_t> buffer(128, 0);
    uint32_t length = 0;
    {
        std::lock_guard<GridwellFile> hold(*file);
        ASSERT_EQ(gdw_get_sheet_title(file->file(), 0, buffer.data(), 128, &length), kResultOk);
    }
    ASSERT_GT(length, 1u);
    const std::u16string held(buffer.begin(), buffer.begin() + (length - 1));
    EXPECT_EQ(held.substr(0, 31), std::u16string(31, u'L'));
    auto picker = Picker(file, 0);
    EXPECT_EQ(picker->titleText(), held);
    picker->edit();
    picker->setTitleText(u"Renamed");
    EXPECT_TRUE(picker->commitName());
    std::u16string name;
    ASSERT_EQ(ReadSheetName(*file, 0, &name), kResultOk);
    EXPECT_EQ(name, u"Renamed");
}

TEST_F(SheetPickerChartsPeer, SessionsSaveTheSheetsOpenpyxlAndXlrdList) {
    // LibreOffice's .xls of the same workbook; the only soffice run of the suite.
    const testsupport::RunResult converted = testsupport::SofficeConvert(
        s_dir.string(), "xls", s_dir.string() + "/xls", {s_dir.string() + "/book.xlsx"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    std::vector<std::string> saved;
    for (const char* source : {"book.xlsx", "xls/book.xls"}) {
        SCOPED_TRACE(source);
        const std::string ext = fs::path(source).extension().string();
        // Through the picker: After on Alpha, named "Q3 Results"; Gamma deleted.
        {
            const std::string copy = "picker" + ext;
            auto file = Open(source, copy);
            auto picker = Picker(file, 0);
            picker->edit();
            picker->insertSheet();
            ASSERT_TRUE(alerts.PressTagged(kSheetPickerInsertSheetTag, 2));
            scheduler.Advance(kSheetPickerAnimationMs);
            picker->setTitleText(u"Q3 Results");
            ASSERT_TRUE(picker->commitName());
            TypeOnSheet(*file, 1);
            picker->strip()->setCurrentSheetIndex(3, true, true, false);
            picker->strip()->deleteSheet(2003);
            ASSERT_TRUE(alerts.PressTagged(kSheetPickerDeleteSheetTag, 0));
            scheduler.Advance(kSheetPickerAnimationMs);
            ASSERT_EQ(file->saveFile(), kResultOk);
            saved.push_back((s_dir / copy).string());
        }
        // Through the tablet's tabs: the same steps.
        {
            const std::string copy = "tabs" + ext;
            auto file = Open(source, copy);
            SheetIndexTabs tabs([](const std::u16string& n) { return SizeF{7.0 * n.size(), 20}; },
                                {20, 20});
            int shown = 0;
            GridwellTabletPorts ports;
            ports.file = file;
            ports.alerts = &alerts;
            ports.sheetNumber = [&] { return shown; };
            ports.setSheet = [&](int sheet) { shown = sheet; };
            ports.handleError = [](ResultCode rc) { ADD_FAILURE() << std::hex << rc; };
            GridwellTabletSheets sheets(tabs, ports);
            tabs.setDataSource(&sheets);
            tabs.setDelegate(&sheets);
            tabs.layout({0, 0, 2000, 44});
            tabs.tabLongPress(1000);
            ASSERT_TRUE(alerts.PressTagged(kGridwellTabMenuTag, 2)); // Insert Sheet After
            tabs.layout({0, 0, 2000, 44});
            tabs.editTabNameAtIndex(1);
            ASSERT_TRUE(tabs.nameFieldShouldEndEditing(1001, u"Q3 Results"));
            TypeOnSheet(*file, 1);
            tabs.tabLongPress(1003);
            ASSERT_TRUE(alerts.PressTagged(kGridwellTabMenuTag, 0)); // Delete Sheet
            ASSERT_EQ(file->saveFile(), kResultOk);
            saved.push_back((s_dir / copy).string());
        }
    }
    // One LibreOffice run opens every saved file and its source and writes them again as
    // packages, each under a name of its own ("picker.xls" and "picker.xlsx" would both make
    // "picker.xlsx").
    saved.push_back((s_dir / "book.xlsx").string());
    saved.push_back((s_dir / "xls/book.xls").string());
    const fs::path loIn = s_dir / "lo-in";
    fs::create_directories(loIn);
    std::vector<std::string> inputs;
    for (const std::string& path : saved) {
        const fs::path from(path);
        const fs::path to =
            loIn / (from.stem().string() + "-" + from.extension().string().substr(1) +
                    from.extension().string());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        inputs.push_back(to.string());
    }
    const testsupport::RunResult reopened =
        testsupport::SofficeConvert(s_dir.string(), "xlsx", (s_dir / "lo-out").string(), inputs);
    ASSERT_EQ(reopened.status, 0) << reopened.err;
    for (const std::string& input : inputs) {
        const fs::path out = s_dir / "lo-out" / (fs::path(input).stem().string() + ".xlsx");
        ASSERT_TRUE(fs::exists(out)) << "LibreOffice did not open " << input << "\n"
                                     << reopened.out << reopened.err;
        saved.push_back(out.string());
    }
    // Each saved file lists its source's sheets with "Q3 Results" after the first and Gamma
    // gone (whatever the peers make of the chart sheet, they make the same of both).
    const std::string listed = List(saved);
    std::map<std::string, std::string> lists, firstCells;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        const size_t bang = line.find('!');
        if (bang != std::string::npos && (colon == std::string::npos || bang < colon))
            firstCells[line.substr(0, bang)] = line.substr(bang + 1);
        else if (colon != std::string::npos)
            lists[line.substr(0, colon)] = line.substr(colon + 1);
    }
    for (const char* ext : {".xlsx", ".xls"}) {
        std::string source = lists[std::string("book") + ext];
        ASSERT_EQ(source.rfind("Alpha|Beta|Gamma", 0), 0u) << listed;
        std::string expected = "Alpha|Q3 Results|Beta" + source.substr(16);
        EXPECT_EQ(lists[std::string("picker") + ext], expected) << listed;
        EXPECT_EQ(lists[std::string("tabs") + ext], expected) << listed;
        // As LibreOffice reads and writes them: its own version of the source (it writes the
        // chart sheet as a worksheet holding the chart), with the same change; each worksheet's
        // first cell where the session left it, the typed one on the new sheet.
        const std::string suffix = std::string("-") + (ext + 1) + ".xlsx";
        const std::string lo = lists["book" + suffix];
        ASSERT_EQ(lo.rfind("Alpha|Beta|Gamma", 0), 0u) << listed;
        const std::string loExpected = "Alpha|Q3 Results|Beta" + lo.substr(16);
        const std::string loCells = firstCells["book" + suffix];
        const std::string sourceCells = "Alpha=10|Beta=beta|Gamma=3";
        ASSERT_EQ(loCells.rfind(sourceCells, 0), 0u) << listed;
        const std::string cellsExpected = "Alpha=10|Q3 Results=" + std::string(kTyped) +
                                          "|Beta=beta" + loCells.substr(sourceCells.size());
        for (const char* session : {"picker", "tabs"}) {
            SCOPED_TRACE(session + suffix);
            EXPECT_EQ(lists[session + suffix], loExpected) << listed;
            EXPECT_EQ(firstCells[session + suffix], cellsExpected) << listed;
        }
    }
}

} // namespace sheet_picker_peer_test
