/*
 * Times the drawing of spreadsheet screens, with the building of workbooks kept out of the timed
 * loops. A benchmark asks KeepBook for a workbook and, except for the floor, KeepScreen for a
 * canvas and table over it; its loop then draws, or asks the table for row heights. Both helpers
 * hold one object in a static slot under a text key, so a repeated call with the same key reuses
 * it. The book has to be asked for first, because replacing it also drops the kept screen. The
 * floor benchmark records one drawing through a canvas subclass and replays its calls onto a
 * second canvas.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench-memory.h"
#include "core/vstring.h"
#include "graphics/canvas-bitmap.h"
#include "graphics/font-manager-quartz.h"
#include "sheet-bench-env.h"
#include "sheet-workload.h"
#include "sheet/core/base/ucs2-string.h"
#include "sheet/core/workbook/sheet-notes.h"
#include "sheet/core/workbook/wb-rows-cols.h"
#include "sheet/core/workbook/wb-styles.h"
#include "sheet/engine/grid-draw-params.h"
#include "sheet/engine/grid-table.h"

// The grid renderer's screens (grid-table.h): one screen of the workload workbook
// (sheet-workload.h, built in memory under the 32 MiB cell budget) at 12,500, 25,000 and 50,001
// rows, 1024x768 and 1920x1080, at the top and scrolled to row 40,000. Aim: under 10 ms for
// 1024x768, the same at every size and scroll position (nothing outside the screen is read),
// growing with the screen's area only, and under 1 MiB of heap beyond the workbook and the
// canvas's pixels: the workbook, canvas and table are made outside the measured drawing, so
// heap_peak_KiB (the memory manager's run) is the screen's own.
//
// BM_SheetGridFloor draws the same texts, fills and lines straight onto the canvas (the calls
// one drawing made, recorded and played back): the ratio of the two is the renderer's own cost.
// Beside them: a dense screen (every cell filled; faces, fills, borders, wrapped and merged
// cells) at zoom 100 and 50, the row heights of 1,000 and 10,000 wrapped cells (linear), and a
// screen of a sheet with a row record on every row.

namespace {

using namespace sheet_workload;

// Width and height in pixels; the benchmarks' "size" argument is an index into this table, so 1
// picks 1920x1080.
constexpr int kSizes[2][2] = {{1024, 768}, {1920, 1080}};
constexpr uint32_t kScrollRow = 40000;

/// A workbook kept between the runs of a benchmark (the memory manager's run included), so that
/// only the drawing is measured: one at a time, made again when another is asked for.
struct Book {
    // Virtual because the slot in CurrentBook deletes the derived books through a Book pointer.
    virtual ~Book() = default;
    virtual xls_file* workbook() = 0;
};

std::unique_ptr<Book>& CurrentBook() {
    static std::unique_ptr<Book> book;
    return book;
}
// Names the book in the slot; it is empty while there is none, so a real key must not be empty.
std::string& CurrentKey() {
    static std::string key;
    return key;
}

/// Sheets of a new workbook get the sizes a sheet without size settings shows.
void DefaultSizes(xls_file* wb) {
    const uint32_t n = gdw_sheet_count(wb);
    for (uint32_t i = 0; i < n; ++i) {
        gdw_xls_sheet_t* s = gdw_sheet(gdw_sheet_handle(wb, i));
        s->default_row_height = 300;
        s->default_col_width = 8;
    }
}

struct WorkloadHolder : Book {
    WorkloadBook book{kGdwDefaultCellBudget};
    explicit WorkloadHolder(uint32_t rows) {
        // The rows come first, then the dependency list over them, then the recalculation, so the
        // formulas are worked out before a screen is drawn.
        book.Fill(rows);
        book.BuildDependencyList();
        book.Recalculate();
        DefaultSizes(book.workbook());
    }
    xls_file* workbook() override { return book.workbook(); }
};

/// A package workbook of our own making, without paging.
struct PlainBook : Book {
    SheetBenchEnv env{"grid", 0, false};
    xls_file* wb = nullptr;
    PlainBook() {
        BenchCheck(gdw_xlx_create(&env.pool, nullptr, &wb), "workbook");
        DefaultSizes(wb);
    }
    // The workbook is closed in the destructor's body, while env and the pool the workbook was
    // created from still exist; members are destroyed only after the body.
    ~PlainBook() override { gdw_xlx_close(&wb); }
    xls_file* workbook() override { return wb; }
    xls_sheet_t* sheet() { return gdw_sheet_handle(wb, 0); }
};

// Declared ahead because KeepBook has to drop the kept screen, while Screen itself is defined
// further down.
struct Screen;
std::unique_ptr<Screen>& CurrentScreen();

// The key alone decides whether the kept book is reused; args count only when a new one is built.
// A key must therefore name both the type and its arguments, as "workload12500" does: the
// static_cast at the end does not check that the kept book really is a T.
template <class T, class... A> T& KeepBook(const std::string& key, A... args) {
    if (CurrentKey() != key) {
        // The screen goes first, since its table refers to the workbook about to be destroyed. The
        // old book goes before the new one is built, so the two are not in memory together.
        // Clearing the key keeps it from naming an empty slot if the constructor throws.
        CurrentScreen().reset();
        CurrentBook().reset();
        CurrentKey().clear();
        CurrentBook() = std::make_unique<T>(args...);
        CurrentKey() = key;
    }
    return static_cast<T&>(*CurrentBook());
}

/// A canvas, the shared fonts, the view table and its drawing parameters over a workbook.
struct Screen {
    DFontManagerQuartz* fonts = new DFontManagerQuartz;
    DCanvasQuartzBitmap* canvas;
    GDWTable table{nullptr};
    gdw_draw_table_params_t params;

    // A target passed in is taken over, not borrowed: the destructor releases it just like a
    // canvas made here. A caller that needs it afterwards must add a reference of its own.
    Screen(xls_file* wb, int w, int h, uint32_t zoom, uint32_t scrollRow,
           DCanvasQuartzBitmap* target = nullptr)
        : canvas(target ? target : new DCanvasQuartzBitmap) {
        BenchCheck(fonts->Init(), "fonts");
        DRect r{0, 0, w, h};
        BenchCheck(canvas->Init(&r, DCanvasQuartzBitmap::kDepth32, fonts), "canvas");
        BenchCheck(canvas->SetTextAnchorPoint(kAnchorBaseline), "anchor");
        // The table takes the coordinates of the last pixel, 1023 and 767 on a 1024x768 canvas,
        // while the canvas's rectangle above carries the full width and height.
        table.set_rect(0, 0, w - 1, h - 1);
        table.set_workbook(wb);
        params.table = &table;
        params.canvas = canvas;
        params.font_mgr = fonts;
        params.zoom = zoom;
        table.set_zoom_percentage(zoom);
        int32_t top = 0;
        // Scrolling goes by position, not by row number, so the table's state first turns the row
        // into a vertical offset. This comes after the workbook and the zoom are set on the table.
        BenchCheck(table.state.vertical_row_pos(scrollRow, &top, nullptr), "row");
        table.move_offset(0, top);
    }
    ~Screen() {
        // The table lets go of the workbook here, before the canvas and fonts are released and
        // before its own destructor runs as a member.
        table.set_workbook(nullptr);
        (void)canvas->ReleaseCanvas();
        (void)fonts->ReleaseFontManager();
    }
    void Draw() { BenchCheck(gdw_draw_table(&params), "screen"); }
};

std::unique_ptr<Screen>& CurrentScreen() {
    static std::unique_ptr<Screen> screen;
    return screen;
}

// Size, zoom, row and workbook are not compared with those of the kept screen, so whatever varies
// between callers has to be in the key: "workload12500/1/40000" is 12,500 rows, the second size,
// scrolled.
Screen& KeepScreen(const std::string& key, xls_file* wb, int w, int h, uint32_t zoom,
                   uint32_t row) {
    static std::string kept;
    // The second test is needed because KeepBook can empty the slot without touching kept: the key
    // may still match when the screen is gone. A rebuilt book thus gets a new screen even under an
    // old key.
    if (kept != key || !CurrentScreen()) {
        CurrentScreen().reset();
        CurrentScreen() = std::make_unique<Screen>(wb, w, h, zoom, row);
        kept = key;
    }
    return *CurrentScreen();
}

void ReportScreen(benchmark::State& state, Screen& s) {
    // A rate counter is divided by the measured time: 200 iterations in 0.8 s show as 250 screens
    // per second.
    state.counters["screens_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["scroll_y"] = s.table.panes[3].scroll_y;
}

void BM_SheetGridScreen(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const int* size = kSizes[state.range(1)];
    const uint32_t row = state.range(2) ? kScrollRow : 0;
    WorkloadHolder& book = KeepBook<WorkloadHolder>("workload" + std::to_string(rows), rows);
    // Read after the book is made, so pages read while filling it are left out. Those read while a
    // new screen is set up are counted in.
    const uint64_t pagesBefore = book.book.PagesRead();
    Screen& screen = KeepScreen("workload" + std::to_string(rows) + "/" +
                                    std::to_string(state.range(1)) + "/" + std::to_string(row),
                                book.workbook(), size[0], size[1], 100, row);
    for (auto _ : state)
        screen.Draw();
    ReportScreen(state, screen);
    // Cell pages brought back per screen (each costs about 220 us under the budget).
    state.counters["pages_read"] = double(book.book.PagesRead() - pagesBefore) /
                                   double(std::max<int64_t>(1, state.iterations()));
}
// Three row counts, two sizes and two scroll settings make twelve runs. The row count is the first
// argument, so it selects the book, and the other two select the screen over it.
BENCHMARK(BM_SheetGridScreen)
    ->ArgsProduct({{12500, 25000, kRows1M}, {0, 1}, {0, 1}})
    ->ArgNames({"rows", "size", "scrolled"})
    ->Unit(benchmark::kMillisecond);

// ---- The floor: the same canvas calls, played straight ----

/// A bitmap canvas that keeps the calls a drawing makes, to play them again.
class Recorder : public DCanvasQuartzBitmap {
public:
    // One struct serves all kinds of call. Each recording method fills the fields its kind needs
    // and leaves the others at their defaults; Play reads the same ones back.
    struct Op {
        enum Kind { Clip, Colour, Brush, Fill, Font, Text } kind;
        DRect rect{};
        DRGBValue colour{};
        unsigned short style = 0;
        DFontSpec font{};
        size_t string = 0; // index into strings
        DPoint at{};
        unsigned count = 0;
    };
    // The order is part of the recording: a clip, colour, brush or font set by one call holds for
    // the fills and texts after it.
    std::vector<Op> ops;
    std::vector<std::unique_ptr<VString>> strings;

    // Like the other overrides, this notes the call and then passes it to the real canvas, so the
    // renderer gets true result codes and the recorded drawing takes its normal course.
    ResultCode SetClipRect(DRect* r) override {
        if (r)
            ops.push_back(Op{Op::Clip, *r});
        return DCanvasQuartzBitmap::SetClipRect(r);
    }
    ResultCode SetForegroundColor(DRGBValue* c) override {
        Op op{Op::Colour};
        if (c)
            op.colour = *c;
        ops.push_back(op);
        return DCanvasQuartzBitmap::SetForegroundColor(c);
    }
    ResultCode SetBrush(unsigned short* style, unsigned short* hatch) override {
        Op op{Op::Brush};
        op.style = style ? *style : 0;
        ops.push_back(op);
        return DCanvasQuartzBitmap::SetBrush(style, hatch);
    }
    ResultCode FillRect(DRect* r, unsigned short unused) override {
        if (r)
            ops.push_back(Op{Op::Fill, *r});
        return DCanvasQuartzBitmap::FillRect(r, unused);
    }
    ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) override {
        Op op{Op::Font};
        // This copies the face name as a pointer to the caller's string. The text itself is kept
        // separately below, and Play uses that copy.
        op.font = request;
        VString none;
        const VString& face = request.faceName ? *request.faceName : none;
        op.string = Keep(face, 0, face.GetNumChars());
        ops.push_back(op);
        return DCanvasQuartzBitmap::SetFontInTwips(request, exact);
    }
    ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count, DPoint* at) override {
        Op op{Op::Text};
        // Just the drawn range is kept, so playback starts at 0: a call with start 5 and count 3
        // keeps units 5, 6 and 7 and is replayed as start 0, count 3.
        op.string = Keep(*text, start, count);
        op.at = at ? *at : DPoint{};
        op.count = count;
        ops.push_back(op);
        return DCanvasQuartzBitmap::DrawCharsAt(text, start, count, at);
    }

    /// Plays the calls kept onto a canvas.
    void Play(ICanvas* c) {
        for (Op& op : ops) {
            bool exact = false;
            unsigned short none = 0;
            switch (op.kind) {
            case Op::Clip:
                BenchCheck(c->SetClipRect(&op.rect));
                break;
            case Op::Colour:
                BenchCheck(c->SetForegroundColor(&op.colour));
                break;
            case Op::Brush:
                BenchCheck(c->SetBrush(&op.style, &none));
                break;
            case Op::Fill:
                BenchCheck(c->FillRect(&op.rect, 0));
                break;
            case Op::Font:
                // The pointer copied from the request may refer to a string that ended with the
                // drawing, so it is aimed at the kept copy before use.
                op.font.faceName = strings[op.string].get();
                BenchCheck(c->SetFontInTwips(op.font, &exact));
                break;
            case Op::Text:
                BenchCheck(c->DrawCharsAt(strings[op.string].get(), 0, op.count, &op.at));
                break;
            }
        }
    }

private:
    // Copies count UTF-16 units from start into a string of the recorder's own and returns its
    // index. Repeated texts are not merged, so each call adds one string.
    size_t Keep(const VString& s, unsigned start, unsigned count) {
        std::vector<uint16_t> units;
        for (unsigned i = 0; i < count; ++i)
            units.push_back(s.GetUCharAt(start + i));
        auto v = std::make_unique<VString>();
        BenchCheck(v->SetString(units.data(), count, VString::kEncodeUTF16LE), "text");
        strings.push_back(std::move(v));
        return strings.size() - 1;
    }
};

void BM_SheetGridFloor(benchmark::State& state) {
    const uint32_t rows = uint32_t(state.range(0));
    const int* size = kSizes[state.range(1)];
    const uint32_t row = state.range(2) ? kScrollRow : 0;
    WorkloadHolder& book = KeepBook<WorkloadHolder>("workload" + std::to_string(rows), rows);
    // Recorded once, outside the measure; the screen kept for the grid benchmark is left alone.
    struct Release {
        // The canvas is reference counted, so the smart pointer gives up its reference instead of
        // deleting the object.
        void operator()(Recorder* r) const { (void)r->ReleaseCanvas(); }
    };
    // Static, so that the library's repeated calls of this function with the same arguments share
    // one recording.
    static std::unique_ptr<Recorder, Release> recorded;
    static std::unique_ptr<Screen> target;
    static std::string key;
    const std::string want =
        std::to_string(rows) + "/" + std::to_string(state.range(1)) + "/" + std::to_string(row);
    if (key != want) {
        recorded.reset();
        target.reset();
        auto* recorder = new Recorder;
        {
            // rec takes over the recorder and releases it at the end of this block. The extra
            // reference added next keeps the recorder alive, and recorded adopts that reference
            // afterwards.
            Screen rec(book.workbook(), size[0], size[1], 100, row, recorder);
            (void)recorder->AddRefCanvas();
            rec.Draw();
        }
        recorded.reset(recorder);
        // Playback needs a plain canvas: played onto the recorder itself, each call would add to
        // the list being walked. Building a full Screen also gives the canvas the same size, fonts
        // and baseline anchor, and the anchor is not among the recorded calls.
        target = std::make_unique<Screen>(book.workbook(), size[0], size[1], 100, row);
        key = want;
    }
    for (auto _ : state)
        recorded->Play(target->canvas);
    state.counters["calls"] = double(recorded->ops.size());
}
BENCHMARK(BM_SheetGridFloor)
    ->ArgsProduct({{12500, 25000, kRows1M}, {0, 1}, {0, 1}})
    ->ArgNames({"rows", "size", "scrolled"})
    ->Unit(benchmark::kMillisecond);

// ---- A dense screen ----

struct DenseBook : PlainBook {
    DenseBook() {
        xls_sheet_t* s = sheet();
        const char16_t* faces[] = {u"Arial", u"Times New Roman", u"Courier New"};
        // Fills 240 by 40 cells. The remainder of r + c by 3 picks the content: 0 a number, 1 a
        // long text, 2 a short one. Row 2, column 2 gives 4 % 3 = 1, so "Item 2-2 with a longer
        // text".
        for (uint32_t r = 0; r < 240; ++r) {
            if (r % 3 == 2)
                BenchCheck(gdw_sheet_set_row_height(s, r, 600, true), "row");
            for (uint32_t c = 0; c < 40; ++c) {
                xls_write_cell_info info{};
                info.flags = XLS_WRITE_VALUE;
                if ((r + c) % 3 == 0) {
                    xls_value_double(&info.value, r * 100.25 + c);
                } else {
                    const std::string t = "Item " + std::to_string(r) + "-" + std::to_string(c) +
                                          ((r + c) % 3 == 1 ? " with a longer text" : "");
                    std::u16string u(t.begin(), t.end());
                    // The value gets a duplicate because u ends with this block, before the cell
                    // is written.
                    xls_value_string(&info.value,
                                     ucs2_dup(reinterpret_cast<const uint16_t*>(u.c_str())));
                }
                BenchCheck(gdw_write_cell(s, c, r, &info, nullptr), "cell");
                xls_free_value(&info.value);
                xls_format_cell_p f{};
                // Since 2 * c is even, a row keeps its parity: even rows cycle through k = 0, 2
                // and 4 (plain, bold font, wrapped), odd rows through 1, 3 and 5 (larger font,
                // fill, underlined). Row 1, column 3 gives 7 % 6 = 1.
                const uint32_t k = (r + 2 * c) % 6;
                if (k == 1 || k == 2) {
                    f.font_name = reinterpret_cast<const uint16_t*>(faces[k]);
                    f.height = k == 1 ? 240 : 200;
                    f.weight = k == 2 ? 700 : 400;
                } else if (k == 3) {
                    f.fill_set = 1;
                    f.fill_index = 10 + (r + c) % 20;
                } else if (k == 4) {
                    f.prot_wrap = XLS_FMT_WRAP_ON;
                } else if (k == 5) {
                    f.font_flags = XLS_FMT_SET_UNDERLINE;
                    f.underline = 1;
                    f.align_set = 1;
                    f.halign = 2;
                }
                BenchCheck(gdw_format_cell(wb, xls_sheet_apos{0, uint16_t(r), uint8_t(c)}, &f),
                           "format");
                // Borders come after gdw_format_cell because Border starts from the format the
                // cell has by then and adds to it.
                if (r % 4 == 0)
                    Border(s, c, r);
            }
            if (r % 7 == 3)
                for (uint32_t c = 0; c + 1 < 40; c += 6) {
                    // Merges pairs of neighbouring cells in rows 3, 10, 17 and so on. The columns
                    // start at 0, 6, up to 36, which makes seven pairs a row. The rectangle is
                    // given as row, column, row, column, and inserting at list->count appends it.
                    cell_rect_t m{int32_t(r), int32_t(c), int32_t(r), int32_t(c + 1)};
                    xls_array* list = gdw_cache_merged_cells(s);
                    BenchCheck(xls_array_insert(list, list->count, &m), "merge");
                }
        }
    }
    void Border(xls_sheet_t* s, uint32_t c, uint32_t r) {
        gdw_cache_xf_t xf{};
        BenchCheck(gdw_get_cell_xf(s, c, r, &xf), "xf");
        gdw_cache_border_t border{};
        border.style[2] = border.style[3] = 1;
        uint32_t index = 0, xfIndex = 0;
        // The border needs its index first, because the format record refers to it by number; the
        // changed record is then looked up or created in turn. Equal borders and formats can so
        // share one entry across cells.
        BenchCheck(gdw_find_or_create_border_index(wb, &border, &index), "border");
        xf.border = index;
        xf.flags |= GDW_XF_APPLY_BORDER;
        BenchCheck(gdw_find_or_create_xf_index(wb, &xf, &xfIndex), "xf");
        xls_write_cell_info info{};
        info.flags = XLS_WRITE_XF;
        info.xf = uint16_t(xfIndex);
        BenchCheck(gdw_write_cell(s, c, r, &info, nullptr), "xf");
    }
};

void BM_SheetGridDense(benchmark::State& state) {
    const uint32_t zoom = uint32_t(state.range(0));
    DenseBook& book = KeepBook<DenseBook>("dense");
    Screen& screen =
        KeepScreen("dense" + std::to_string(zoom), book.workbook(), 1024, 768, zoom, 0);
    for (auto _ : state)
        screen.Draw();
    ReportScreen(state, screen);
}
BENCHMARK(BM_SheetGridDense)->Arg(100)->Arg(50)->ArgName("zoom")->Unit(benchmark::kMillisecond);

// ---- The heights rows need ----

struct WrappedBook : PlainBook {
    explicit WrappedBook(uint32_t cells) {
        xls_sheet_t* s = sheet();
        for (uint32_t r = 0; r < cells; ++r) {
            xls_write_cell_info info{};
            info.flags = XLS_WRITE_VALUE;
            // The text ends in the row number's last digit, so row 17 ends in "row 7". All texts
            // have the same length, which keeps the work per row even.
            const std::u16string t = u"Several words that wrap in a narrow column, row " +
                                     std::u16string(1, char16_t(u'0' + r % 10));
            xls_value_string(&info.value, ucs2_dup(reinterpret_cast<const uint16_t*>(t.c_str())));
            BenchCheck(gdw_write_cell(s, 0, r, &info, nullptr), "cell");
            xls_free_value(&info.value);
            xls_format_cell_p f{};
            f.prot_wrap = XLS_FMT_WRAP_ON;
            // The row is narrowed to 16 bits. The 10,000 cells used at most fit; beyond 65,536 the
            // row numbers would wrap round.
            BenchCheck(gdw_format_cell(wb, xls_sheet_apos{0, uint16_t(r), 0}, &f), "format");
        }
    }
};

void BM_SheetGridRowHeights(benchmark::State& state) {
    const uint32_t cells = uint32_t(state.range(0));
    WrappedBook& book = KeepBook<WrappedBook>("wrapped" + std::to_string(cells), cells);
    // The canvas is small because this benchmark draws nothing; the screen supplies the table,
    // canvas and fonts for measuring text.
    Screen& screen = KeepScreen("wrapped" + std::to_string(cells), book.workbook(), 64, 64, 100, 0);
    // No Draw runs here, so the table is handed the drawing parameters directly before the first
    // height is asked for.
    screen.table.set_draw_callbacks(&screen.params);
    uint64_t sum = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < cells; ++r) {
            uint32_t h = 0;
            BenchCheck(screen.table.get_row_height_with_wordwrapping(0, int32_t(r), &h), "height");
            sum += h;
        }
    }
    // The sum is handed to the library so that the compiler cannot drop the height calls as unused
    // work.
    benchmark::DoNotOptimize(sum);
    // Items are rows measured: 3 iterations over 1,000 cells count as 3,000, which lets the two
    // sizes be compared per row.
    state.SetItemsProcessed(int64_t(state.iterations()) * cells);
}
BENCHMARK(BM_SheetGridRowHeights)
    ->Arg(1000)
    ->Arg(10000)
    ->ArgName("cells")
    ->Unit(benchmark::kMillisecond);

// ---- A row record on every row ----

struct RowRecordBook : PlainBook {
    RowRecordBook() {
        xls_sheet_t* s = sheet();
        for (uint32_t r = 0; r < kRows1M; ++r) {
            // Heights run 300, 320, 340 and repeat, so a row's position is not a plain multiple of
            // one height. Above row 40,000 lie 13,333 groups of 960 and one row of 300, together
            // 12,799,980.
            BenchCheck(gdw_sheet_set_row_height(s, r, 300 + (r % 3) * 20, true), "row");
            for (uint32_t c = 0; c < 4; ++c) {
                xls_value_t v;
                xls_value_double(&v, Number(r + 1, c + 1));
                uint32_t pos = 0;
                auto_value_t cell;
                BenchCheck(gdw_find_or_insert_cell(s, c, r, &v, &pos, &cell), "cell");
            }
        }
    }
};

void BM_SheetGridRowRecords(benchmark::State& state) {
    const uint32_t row = state.range(0) ? kScrollRow : 0;
    // The key leaves out the scroll setting, so both runs can share one book, which is costly to
    // fill; the screen's key carries the row.
    RowRecordBook& book = KeepBook<RowRecordBook>("rowrecords");
    Screen& screen =
        KeepScreen("rowrecords" + std::to_string(row), book.workbook(), 1024, 768, 100, row);
    for (auto _ : state)
        screen.Draw();
    ReportScreen(state, screen);
}
BENCHMARK(BM_SheetGridRowRecords)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("scrolled")
    ->Unit(benchmark::kMillisecond);

} // namespace
