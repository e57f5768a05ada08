// The spreadsheet screen's dialogs without widgets, over the sample workbook and the real
// engine: the character page's wrappers, mixed values, font names and sizes; the number page's
// sections and labels by category, the mixed-format Custom page, decimal places and the warning,
// the date and time type lists, the red sample, the currencies, and the count the engine is
// given for a sample; the sort dialog's header guess, range texts, levels and keys, and the
// saved selection after a probe fails part-way; the unsupported-formula list's sections.
#include "app/sheet/gridwell-character-format-dialog.h"
#include "app/sheet/gridwell-dialog-calls.h"
#include "app/sheet/gridwell-file.h"
#include "app/sheet/gridwell-number-format-dialog.h"
#include "app/sheet/gridwell-sort-dialog.h"
#include "app/sheet/gridwell-unsupported-dialog.h"
#include "gridwell-driver.h"
#include "testsupport/corpus.h"
#include "testsupport/scoped-dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace gridwell_dialogs_test {

/// The sample workbook opened through the file object, with helpers that select and format
/// ranges through the engine as the screen's commands do.
class Book {
public:
    // Checks are the non-fatal EXPECT kind because gtest's ASSERT macros return from the function
    // and cannot be used in a constructor. A failed open is therefore reported and the test body
    // still runs.
    Book() {
        const std::string path = dir / "book.xls";
        EXPECT_TRUE(gridwell_driver::WriteSampleWorkbook(path));
        ResultCode rc = 0;
        file = gridwell_driver::OpenWorkbook(path, &rc);
        EXPECT_EQ(rc, kResultOk);
    }
    // The null check covers a workbook that did not open, where there is nothing to close.
    ~Book() {
        if (file)
            (void)file->closeFile();
    }
    // The raw engine handle still belongs to the file object. Callers hold the file's lock around
    // engine calls made with it, as the helpers below do.
    gdw_file* engine() const { return file->file(); }
    // Turns a name such as "J20" into a zero-based reference, here column 9, row 19. EXPECT is
    // used because an ASSERT can only stand in a function that returns void.
    static gdw_cell_reference Ref(const char* name) {
        gdw_cell_reference cell{};
        EXPECT_TRUE(gridwell_driver::ParseCell(name, &cell)) << name;
        return cell;
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The file's lock is not
    // taken here, since the driver is given the file object rather than the engine handle.
    void Type(const char* cell, const char* text) {
        ASSERT_EQ(gridwell_driver::TypeIntoCell(*file, cell, text), kResultOk) << cell;
    }
    // The two corners go to the engine in the order given and are not sorted. Tests rely on this
    // to build a selection anchored at its bottom right, such as "L24" to "J20".
    void Select(const char* from, const char* to) {
        const gdw_cell_reference a = Ref(from), b = Ref(to);
        std::lock_guard<GridwellFile> hold(*file);
        ASSERT_EQ(gdw_select_area(engine(), &a, &b), kResultOk);
    }
    // Returns the corners in the engine's own order, anchor first, as zero-based columns and rows.
    // A test can therefore tell J20:L24 from L24:J20.
    std::array<gdw_cell_reference, 2> Selection() {
        std::array<gdw_cell_reference, 2> s{};
        std::lock_guard<GridwellFile> hold(*file);
        EXPECT_EQ(gdw_get_selection(engine(), &s[0], &s[1]), kResultOk);
        return s;
    }
    /// Changes the range's format through a snapshot, as a format command does.
    void Format(const char* from, const char* to, const std::function<void(gdw_cell_format*)>& f) {
        // Select takes and releases the file's lock itself, so it runs before this function takes
        // the same lock for the rest of the work.
        Select(from, to);
        std::lock_guard<GridwellFile> hold(*file);
        gdw_cell_format* format = nullptr;
        ASSERT_EQ(gdw_get_cell_format(engine(), &format), kResultOk);
        // An ASSERT that fails inside the callback returns from the callback only, so the snapshot
        // is still applied and released below.
        f(format);
        // The write applies to the current selection, which Select set above. It is an EXPECT so
        // that a failure still reaches the release of the snapshot.
        EXPECT_EQ(gdw_set_cell_format(engine(), format), kResultOk);
        (void)gdw_release_cell_format(&format);
    }
    // Applies a number format string to the range through Format. The converted text ends with a
    // terminator that the engine's length must not count: "0.00" makes five units and is passed
    // with length 4.
    void NumberFormat(const char* from, const char* to, const std::string& text) {
        std::vector<uint16_t> wide;
        ASSERT_EQ(ToEngineText(text, &wide), kResultOk);
        Format(from, to, [&](gdw_cell_format* f) {
            ASSERT_EQ(gdw_cell_format_set_string_value(f, GDW_FMT_NUMBER_FORMAT, wide.data(),
                                                       uint16_t(wide.size() - 1)),
                      kResultOk);
        });
    }
    /// The snapshot of a selection and the number-format object made from it; freed with the
    /// holder.
    struct Records {
        // Borrowed, not owned: the destructor locks this book's file, so the book has to outlive
        // the records. The tests get this by declaring the book first.
        Book* book;
        gdw_cell_format* cell = nullptr;
        // Whatever this points to at the end is what gets released. A test in which the page swaps
        // in another number-format object has to store the new pointer here.
        gdw_number_format* number = nullptr;
        // Both releases are engine calls and need the file's lock. The number format was obtained
        // from the cell snapshot, so it is released first.
        ~Records() {
            std::lock_guard<GridwellFile> hold(*book->file);
            (void)gdw_number_format_release(&number);
            (void)gdw_release_cell_format(&cell);
        }
    };
    // Selects the range and captures its format, leaving the range selected for a later
    // gdw_set_cell_format. The records come back in a unique_ptr because a copied Records would
    // release the same two objects twice.
    std::unique_ptr<Records> Snapshot(const char* from, const char* to) {
        Select(from, to);
        auto records = std::make_unique<Records>();
        // Set before any engine call, because the destructor reads this pointer and it has no
        // default value.
        records->book = this;
        std::lock_guard<GridwellFile> hold(*file);
        EXPECT_EQ(gdw_get_cell_format(engine(), &records->cell), kResultOk);
        EXPECT_EQ(gdw_cell_format_get_number_format(engine(), records->cell, &records->number),
                  kResultOk);
        return records;
    }

    // Declared before the file so that it is destroyed after it: members go in reverse order, and
    // the workbook lives in this directory.
    testsupport::ScopedDir dir;
    std::shared_ptr<GridwellFile> file;
};

// Converts text for the engine and keeps the terminator at the end. Calls that take a length are
// therefore given size() - 1, while gdw_rename_sheet is given the pointer alone.
std::vector<uint16_t> Wide(const std::string& text) {
    std::vector<uint16_t> wide;
    EXPECT_EQ(ToEngineText(text, &wide), kResultOk);
    return wide;
}

// ---- The character page ----

TEST(GridwellCharacterPage, FontNamesSortWithoutCaseAndAddTheSelectionsOwn) {
    Book book;
    // Lower case on purpose: a comparison by character code puts "c" after "T", while one that
    // ignores case puts the name between "Arial" and "Courier", at index 1.
    const std::vector<uint16_t> name = Wide("calibri");
    book.Format("J20", "J20", [&](gdw_cell_format* f) {
        ASSERT_EQ(gdw_cell_format_set_string_value(f, GDW_FMT_FONT_NAME, name.data(),
                                                   uint16_t(name.size() - 1)),
                  kResultOk);
    });
    auto records = book.Snapshot("J20", "J20");
    CellCharacterFormat page(book.file, records->cell);
    // A case-sensitive sort would put the lower-case name last.
    EXPECT_EQ(page.fontNameArray(),
              (std::vector<std::string>{"Arial", "calibri", "Courier", "Times New Roman"}));
    EXPECT_EQ(page.selectedFontNameIndex(), 1);
    EXPECT_EQ(page.cell(TableIndex{2, 0}).detail, "calibri");

    // Mixed fonts: the three standard names, the first one shown.
    book.Format("K20", "K20", [&](gdw_cell_format* f) {
        const std::vector<uint16_t> times = Wide("Times New Roman");
        ASSERT_EQ(gdw_cell_format_set_string_value(f, GDW_FMT_FONT_NAME, times.data(),
                                                   uint16_t(times.size() - 1)),
                  kResultOk);
    });
    // The selection now spans two fonts, so there is no single name to add. The list falls back to
    // three entries, and opening the page must not mark the format as changed.
    auto mixed = book.Snapshot("J20", "K20");
    CellCharacterFormat both(book.file, mixed->cell);
    EXPECT_EQ(both.fontNameArray().size(), 3u);
    EXPECT_EQ(both.selectedFontNameIndex(), 0);
    EXPECT_FALSE(both.charFormatIsDirty());

    // Choosing a font writes it into the snapshot only.
    page.selectedRow(CellCharacterFormat::kFontListTag, 3);
    EXPECT_TRUE(page.charFormatIsDirty());
    // The length goes in as the room available and comes back as the number of units read. The
    // buffer has one unit more than the 256 offered, which leaves space for a terminator.
    uint16_t buffer[257] = {};
    uint16_t length = 256;
    // The read goes to the J20 snapshot that the first page was built on. The later selection of
    // J20:K20 made a snapshot of its own and does not affect this one.
    ASSERT_EQ(gdw_cell_format_get_string_value(records->cell, GDW_FMT_FONT_NAME, buffer, &length),
              kResultOk);
    EXPECT_EQ(GridwellDialogUtf8(buffer, length), "Times New Roman");
}

// There are 13 standard sizes. A selection whose size is not among them gets one extra entry in
// sorted position, and a selection with two sizes gets neither an extra entry nor a mark.
TEST(GridwellCharacterPage, SizesAddTheSelectionsOwnAndMarkIt) {
    Book book;
    book.Format("J20", "J20", [](gdw_cell_format* f) {
        ASSERT_EQ(gdw_cell_format_set_uint_value(f, GDW_FMT_FONT_SIZE, 9), kResultOk);
    });
    book.Format("K20", "K20", [](gdw_cell_format* f) {
        ASSERT_EQ(gdw_cell_format_set_uint_value(f, GDW_FMT_FONT_SIZE, 12), kResultOk);
    });
    const struct {
        const char* from;
        const char* to;
        size_t count;
        int selected;
        const char* detail;
    } cases[] = {
        {"J20", "J20", 14, 1, "9"},  // 9 between 8 and 10, marked
        {"K20", "K20", 13, 3, "12"}, // a standard size adds nothing
        {"J20", "K20", 13, kGridwellNotFound, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + ":" + c.to);
        auto records = book.Snapshot(c.from, c.to);
        CellCharacterFormat page(book.file, records->cell);
        ASSERT_EQ(page.fontSizeArray().size(), c.count);
        EXPECT_TRUE(std::is_sorted(page.fontSizeArray().begin(), page.fontSizeArray().end()));
        EXPECT_EQ(page.selectedFontSizeIndex(), c.selected);
        EXPECT_EQ(page.cell(TableIndex{2, 1}).detail, c.detail);
        const auto list = page.pickListForRow(TableIndex{2, 1});
        ASSERT_TRUE(list);
        EXPECT_EQ(list->tag, CellCharacterFormat::kSizeListTag);
        EXPECT_EQ(list->choices.size(), c.count);
        // The page reports a missing selection as kGridwellNotFound, while a pick list uses -1 for
        // no marked row, so the expected value is translated here.
        EXPECT_EQ(list->selected, c.selected == kGridwellNotFound ? -1 : c.selected);
    }
}

// Only J20 is formatted, so each of the four attributes differs between J20 and K20. The page has
// to give neutral answers for them, and one tap on bold has to settle the attribute for both
// cells.
TEST(GridwellCharacterPage, MixedValuesReadAsNoValueAndAToggleMakesThemSet) {
    Book book;
    book.Format("J20", "J20", [](gdw_cell_format* f) {
        ASSERT_EQ(gdw_cell_format_set_boolean_value(f, GDW_FMT_BOLD, 1), kResultOk);
        ASSERT_EQ(gdw_cell_format_set_uint_value(f, GDW_FMT_UNDERLINE, 1), kResultOk);
        // The packed colour has red in its lowest byte, so this is red. The header cases of the
        // sort dialog use the same order, where 0x00FFFF is yellow.
        ASSERT_EQ(gdw_cell_format_set_rgb_value(f, GDW_FMT_TEXT_COLOR, 0x0000FF), kResultOk);
        ASSERT_EQ(gdw_cell_format_set_uint_value(f, GDW_FMT_HALIGN, 3), kResultOk);
    });
    auto records = book.Snapshot("J20", "K20");
    CellCharacterFormat page(book.file, records->cell);
    EXPECT_FALSE(page.getBoolAttribute(GDW_FMT_BOLD));
    // Underline is stored as a number but can also be asked for as a yes or no. A mixed value
    // reads as false one way and as the kMixedUInt marker the other, so the marker must not count
    // as "underlined".
    EXPECT_FALSE(page.getBoolAttribute(GDW_FMT_UNDERLINE));
    EXPECT_EQ(page.getUIntAttribute(GDW_FMT_UNDERLINE), CellCharacterFormat::kMixedUInt);
    EXPECT_EQ(page.getColorAttribute(GDW_FMT_TEXT_COLOR), (AttributeColor{0, 0, 0}));
    // No alignment segment is highlighted when the cells disagree.
    EXPECT_EQ(page.alignmentSegment(), -1);
    EXPECT_EQ(page.imageForBooleanItem(0), "big_bold_unselected.png");
    EXPECT_FALSE(page.charFormatIsDirty());

    // Item 0 is bold. The mixed value read as false, so the toggle goes to true, and the image
    // follows the new value.
    page.boldItalicUnderlineTapped(0);
    EXPECT_TRUE(page.charFormatIsDirty());
    EXPECT_TRUE(page.getBoolAttribute(GDW_FMT_BOLD));
    EXPECT_EQ(page.imageForBooleanItem(0), "big_bold_selected.png");
    {
        // The lock is confined to this block because Snapshot below takes it again for itself.
        std::lock_guard<GridwellFile> hold(*book.file);
        // Snapshot left J20:K20 selected, so writing the changed snapshot reaches both cells.
        ASSERT_EQ(gdw_set_cell_format(book.engine(), records->cell), kResultOk);
    }
    // A fresh snapshot shows what the sheet now holds. Reading the old one would only show what
    // the page wrote into it.
    auto after = book.Snapshot("J20", "K20");
    uint8_t bold = 0;
    ASSERT_EQ(gdw_cell_format_get_boolean_value(after->cell, GDW_FMT_BOLD, &bold), kResultOk);
    EXPECT_EQ(bold, 1) << "both cells bold";
}

TEST(GridwellCharacterPage, AlignmentSegmentsAndColoursAsStored) {
    Book book;
    book.Format("J20", "J20", [](gdw_cell_format* f) {
        ASSERT_EQ(gdw_cell_format_set_uint_value(f, GDW_FMT_HALIGN, 0), kResultOk);
    });
    auto records = book.Snapshot("J20", "J20");
    CellCharacterFormat page(book.file, records->cell);
    EXPECT_EQ(page.alignmentSegment(), 3) << "general is the fourth segment";
    // The engine's alignment value for each segment, by index: segments 0 to 2 store 1 to 3, and
    // the last segment stores 0.
    const uint32_t written[4] = {1, 2, 3, 0};
    for (int segment = 3; segment >= 0; --segment) {
        page.alignmentTapped(segment);
        // Starts at a number that no segment writes, so a value the engine did not fill in cannot
        // pass the comparison.
        uint32_t value = 99;
        ASSERT_EQ(gdw_cell_format_get_uint_value(records->cell, GDW_FMT_HALIGN, &value),
                  kResultOk);
        EXPECT_EQ(value, written[segment]) << segment;
        EXPECT_EQ(page.alignmentSegment(), segment);
    }

    const struct {
        // Components are fractions from 0 to 1, scaled to bytes with the remainder dropped: 0.5
        // times 255 is 127.5 and is stored as 127, while 128/255 must come back as exactly 128.
        std::vector<double> components;
        std::array<uint8_t, 3> stored;
    } colours[] = {
        {{128 / 255.0, 128 / 255.0, 128 / 255.0}, {128, 128, 128}},
        {{1, 1, 1}, {255, 255, 255}},
        {{1, 0.5, 0}, {255, 127, 0}},
        {{1, 1}, {0, 0, 0}}, // fewer than three components: black
    };
    for (const auto& c : colours) {
        page.colorPicked(CellCharacterFormat::kHighlightColorTag, c.components);
        // Filled with ones, which no case expects, so the black result of the short component list
        // must come from the engine.
        uint8_t rgb[3] = {1, 1, 1};
        ASSERT_EQ(gdw_cell_format_get_rgb_value(records->cell, GDW_FMT_FILL_COLOR, rgb),
                  kResultOk);
        EXPECT_EQ((std::array<uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), c.stored);
    }
    // Another tag changes nothing.
    const double red[3] = {1, 0, 0};
    // The tag tells which colour row the picker was opened for. A pick with a tag the page does
    // not know has to be ignored, not applied to the text colour.
    page.colorPicked(5, red);
    uint8_t text[3] = {9, 9, 9};
    ASSERT_EQ(gdw_cell_format_get_rgb_value(records->cell, GDW_FMT_TEXT_COLOR, text), kResultOk);
    EXPECT_NE(text[0], 255);
}

// ---- The number page ----

/// Counts what the screen passes when it asks for a sample.
struct SampleSpy {
    // One list for the whole process, so a test that looks at it clears it first.
    static std::vector<uint32_t>& counts() {
        static std::vector<uint32_t> c;
        return c;
    }
    // Stands in for the engine's sample call in GridwellDialogCalls. It notes the length passed
    // and then forwards everything, so the page still works with real samples.
    static ResultCode Generate(gdw_file* h, const gdw_number_format* f, const uint16_t* sample,
                               uint32_t count, uint16_t* buffer, uint16_t* length,
                               uint8_t* colour) {
        counts().push_back(count);
        return gdw_file_generate_number_format_sample(h, f, sample, count, buffer, length, colour);
    }
};

// Sections run category, sample, options, then a fourth that only Currency has here. The test
// picks each category from the list in turn and compares the page's layout with the table.
TEST(GridwellNumberPage, SectionsAndLabelsFollowTheCategory) {
    Book book;
    book.Type("J20", "5");
    auto records = book.Snapshot("J20", "J20");
    CellNumberFormat page(book.file, records->cell, records->number);
    EXPECT_EQ(page.currentCategory(), 1) << "General";
    EXPECT_EQ(page.getCategoryString(), "General");
    const struct {
        int category;
        int sections;
        std::vector<std::string> options; // section 2
        std::vector<std::string> more;    // section 3
    } cases[] = {
        {1, 2, {}, {}},
        {2, 3, {"Decimal Places", "Thousands Seperator", "( ) Negative", "Red Negative"}, {}},
        {3, 4, {"Decimal Places", "() Negative", "Red Negative"}, {"Symbol"}},
        {4, 3, {"Type"}, {}},
        {5, 3, {"Type"}, {}},
        {6, 3, {"Decimal Places"}, {}},
        {7, 3, {"Decimal Places"}, {}},
        {8, 2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // The list without Custom: the row is the category minus one.
        page.selectedRow(CellNumberFormat::kCategoryListTag, c.category - 1);
        EXPECT_TRUE(page.numberFormatDirty());
        ASSERT_EQ(page.currentCategory(), c.category);
        ASSERT_EQ(page.sectionCount(), c.sections);
        EXPECT_EQ(page.rowLabel(TableIndex{0, 0}), "Category");
        EXPECT_EQ(page.sectionTitle(1), "Sample");
        EXPECT_EQ(page.rowCount(1), 1);
        std::vector<std::string> options, more;
        // The loops also run for categories that lack section 2 or 3. The page must answer zero
        // rows for a section it does not have, which leaves the collected list empty like the
        // table's.
        for (int r = 0; r < page.rowCount(2); ++r)
            options.push_back(page.rowLabel(TableIndex{2, r}));
        for (int r = 0; r < page.rowCount(3); ++r)
            more.push_back(page.rowLabel(TableIndex{3, r}));
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(more, c.more);
        EXPECT_EQ(page.getCategoryString(), CellNumberFormat::getCategoryStringFromIndex(c.category));
    }
    // Categories in the table end at 8, so 9 has no name and the result is empty.
    EXPECT_FALSE(CellNumberFormat::getCategoryStringFromIndex(9));
}

// Two situations lead to a one-section page. A selection with several formats adds a "Custom" row
// to the category list, while one format that fits no category only reads "Custom" and leaves the
// list unmarked.
TEST(GridwellNumberPage, MixedFormatsOpenOnCustomAndAFormatOfItsOwnReadsCustom) {
    Book book;
    book.Type("J20", "1.5");
    book.Type("J21", "0.25");
    book.NumberFormat("J20", "J20", "0.00");
    book.NumberFormat("J21", "J21", "0%");
    {
        auto records = book.Snapshot("J20", "J21");
        CellNumberFormat page(book.file, records->cell, records->number);
        // The flag is true for a selection with differing formats. The single unusual format
        // further down leaves it false, although its category text is "Custom".
        EXPECT_TRUE(page.originalNumberFormatIsCustom());
        EXPECT_EQ(page.currentCategory(), 0);
        EXPECT_EQ(page.getCategoryString(), "Multiple");
        EXPECT_EQ(page.sectionCount(), 1);
        const auto list = page.pickListForRow(TableIndex{0, 0});
        ASSERT_TRUE(list);
        EXPECT_EQ(list->tag, CellNumberFormat::kCategoryListTag);
        // The eight usual categories plus "Custom" in front. That extra row shifts the others by
        // one, so a row number means a different category here than in the eight-row list.
        ASSERT_EQ(list->choices.size(), 9u);
        EXPECT_EQ(list->choices[0], "Custom");
        EXPECT_EQ(list->selected, 0);
        // With Custom in the list the row is the category itself.
        page.selectedRow(CellNumberFormat::kCategoryListTag, 2);
        EXPECT_EQ(page.currentCategory(), 2);
        EXPECT_EQ(page.sectionCount(), 3);
        // The text still describes the formats the selection came with, even though Number has
        // just been chosen. Asking for it must not move the page back to the one-section layout.
        EXPECT_EQ(page.getCategoryString(), "Multiple");
        EXPECT_EQ(page.sectionCount(), 3) << "reading the row keeps the chosen category";
    }
    // Literal units and a blue negative section make a format that belongs to none of the listed
    // categories.
    book.NumberFormat("J22", "J22", "0.0\"kg\";[Blue]-0.0\"kg\"");
    auto records = book.Snapshot("J22", "J22");
    CellNumberFormat page(book.file, records->cell, records->number);
    EXPECT_FALSE(page.originalNumberFormatIsCustom());
    EXPECT_EQ(page.getCategoryString(), "Custom");
    EXPECT_EQ(page.sectionCount(), 1);
    const auto list = page.pickListForRow(TableIndex{0, 0});
    ASSERT_TRUE(list);
    // No "Custom" row is offered for a single format, so "General" is first again and there is
    // nothing to mark.
    EXPECT_EQ(list->choices.size(), 8u);
    EXPECT_EQ(list->choices[0], "General");
    EXPECT_EQ(list->selected, -1) << "nothing marked";
}

// The accepted range is 0 to 30. Input beyond it is replaced by the nearer bound and reported as
// warned, while input within it is taken silently.
TEST(GridwellNumberPage, DecimalPlacesOutsideTheRangeWarnAndTakeTheBound) {
    Book book;
    book.Type("J20", "2.5");
    auto records = book.Snapshot("J20", "J20");
    CellNumberFormat page(book.file, records->cell, records->number);
    page.selectedRow(CellNumberFormat::kCategoryListTag, 1); // Number
    // The edge cases: 30 and 0 are still inside the range and do not warn; "abc" holds no number
    // and counts as 0; the twenty nines exceed any integer type and must end at 30 instead of
    // wrapping; the space before 7 is skipped.
    const struct {
        const char* text;
        int value;
        bool warned;
    } cases[] = {
        {"45", 30, true}, {"-2", 0, true},     {"3", 3, false},
        {"30", 30, false}, {"0", 0, false},    {"abc", 0, false},
        {"99999999999999999999", 30, true},    {" 7", 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CellNumberFormat::DecimalPlaces used = page.decimalPlacesEntered(c.text);
        EXPECT_EQ(used.value, c.value);
        EXPECT_EQ(used.warned, c.warned);
        // The returned value, the stored setting and the text of the row must agree, so the field
        // shows the bound after a correction.
        EXPECT_EQ(page.decimalPlaces(), uint32_t(c.value));
        EXPECT_EQ(page.rowValue(TableIndex{2, 0}), std::to_string(c.value));
    }
    // The last case left 7 places, so 3 is entered again before the sample is read: 2.5 with three
    // places is "2.500".
    page.decimalPlacesEntered("3");
    EXPECT_EQ(page.getSampleString(), "2.500");
}

// Each type list holds one sample per engine default, written with the cell's own value. A format
// that matches a default is marked in place, and one that does not is appended and marked.
TEST(GridwellNumberPage, DateAndTimeListsOfferEveryDefaultAndTheCurrentType) {
    Book book;
    book.Type("J20", "36964");
    GridwellDialogCalls calls;
    // Only this entry is replaced. The page is given the address of the table, so the table is
    // declared before the pages that use it.
    calls.generateSample = &SampleSpy::Generate;
    auto records = book.Snapshot("J20", "J20");
    CellNumberFormat page(book.file, records->cell, records->number, &calls);
    uint32_t dates = 0, times = 0;
    {
        // The expected sizes are asked from the engine, so the test does not depend on how many
        // defaults it offers. The lock ends with the block, before the page is called.
        std::lock_guard<GridwellFile> hold(*book.file);
        ASSERT_EQ(gdw_file_get_number_format_default_list_count(book.engine(), GDW_NF_DATE, &dates),
                  kResultOk);
        ASSERT_EQ(gdw_file_get_number_format_default_list_count(book.engine(), GDW_NF_TIME, &times),
                  kResultOk);
    }
    const std::vector<std::string> defaults = page.arrayForCategory(GDW_NF_DATE, "36964");
    EXPECT_EQ(defaults.size(), dates);
    EXPECT_EQ(page.arrayForCategory(GDW_NF_TIME, "13:30").size(), times);
    // The sample is read for as many units as it has.
    SampleSpy::counts().clear();
    (void)page.getFormatSampleString("36964", records->number);
    ASSERT_FALSE(SampleSpy::counts().empty());
    // "36964" has five characters, and the count must leave out the terminator that follows them
    // in the converted text.
    EXPECT_EQ(SampleSpy::counts().front(), 5u);

    // A date type of the list replaces the dialog's object.
    gdw_number_format* given = nullptr;
    // The page reports a replaced number-format object through this callback, so that the owner of
    // the old pointer can update it.
    page.setNumberFormat = [&](gdw_number_format* f) { given = f; };
    page.selectedRow(CellNumberFormat::kCategoryListTag, 3); // Date
    ASSERT_EQ(page.currentCategory(), 4);
    page.selectedRow(CellNumberFormat::kDateListTag, 2);
    ASSERT_NE(given, nullptr);
    // The page itself must already be working on the object it handed out.
    EXPECT_EQ(page.numberFormat(), given);
    records->number = given; // the container's pointer follows, as setNumberFormat does
    auto list = page.pickListForRow(TableIndex{2, 0});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tag, CellNumberFormat::kDateListTag);
    EXPECT_EQ(list->choices, defaults) << "a default type adds nothing";
    EXPECT_EQ(list->selected, 2);

    // A date format outside the defaults is listed last and marked.
    book.NumberFormat("J21", "J21", "yyyy\"/\"mm\"/\"dd");
    book.Type("J21", "36964");
    auto own = book.Snapshot("J21", "J21");
    CellNumberFormat other(book.file, own->cell, own->number, &calls);
    // The format was set as text, yet the page has to recognise it as a date, since only then does
    // it offer a date list.
    ASSERT_EQ(other.currentCategory(), 4) << "a date format";
    list = other.pickListForRow(TableIndex{2, 0});
    ASSERT_TRUE(list);
    // One entry more than the defaults. It stands at the end, so its index equals the number of
    // defaults.
    ASSERT_EQ(list->choices.size(), defaults.size() + 1);
    EXPECT_EQ(list->choices.back(), "2001/03/14");
    EXPECT_EQ(list->selected, int(defaults.size()));

    // Time: the same for "13:30".
    book.Type("J22", "13:30");
    // No format is applied to J22: typing "13:30" is enough for the cell to open on the Time
    // category.
    auto time = book.Snapshot("J22", "J22");
    CellNumberFormat clock(book.file, time->cell, time->number, &calls);
    ASSERT_EQ(clock.currentCategory(), 5);
    list = clock.pickListForRow(TableIndex{2, 0});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tag, CellNumberFormat::kTimeListTag);
    EXPECT_GE(list->selected, 0);
    // Holds whether the cell's format is one of the defaults or was appended: the marked entry is
    // the text the page shows as its current time.
    EXPECT_EQ(list->choices[size_t(list->selected)], clock.getTimeString());
}

// A negative value is needed here, since the red and parenthesis switches act on negative numbers
// only. With 5 in place of -5 neither would show in the sample.
TEST(GridwellNumberPage, RedNegativesColourTheSampleAndTheCurrenciesNumberSeventyOne) {
    Book book;
    book.Type("J20", "-5");
    auto records = book.Snapshot("J20", "J20");
    CellNumberFormat page(book.file, records->cell, records->number);
    page.selectedRow(CellNumberFormat::kCategoryListTag, 2); // Currency
    ASSERT_EQ(page.currentCategory(), 3);
    // The colour is black before the switch is turned on, which shows that the red below comes
    // from the switch.
    EXPECT_EQ(page.getSampleColor(), (AttributeColor{0, 0, 0}));
    page.switchFlipped(CellNumberFormat::Row::kRedNegative, true);
    EXPECT_TRUE(page.switchValue(CellNumberFormat::Row::kRedNegative));
    const auto colour = page.getSampleColor();
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, (AttributeColor{255, 0, 0}));
    page.switchFlipped(CellNumberFormat::Row::kParenNegative, true);
    const auto sample = page.getSampleString();
    ASSERT_TRUE(sample);
    // Only the first character is checked, so the test does not depend on the currency symbol or
    // the decimals inside the parentheses.
    EXPECT_EQ(sample->front(), '(') << *sample;

    const std::vector<std::string> currencies = page.arrayOfCurrencyNames();
    EXPECT_EQ(currencies.size(), 71u);
    const auto symbols = page.pickListForRow(TableIndex{3, 0});
    ASSERT_TRUE(symbols);
    EXPECT_EQ(symbols->choices, currencies);
    // The row in the list is the index into the currency names, so the page must report the sixth
    // name.
    page.selectedRow(CellNumberFormat::kCurrencyListTag, 5);
    EXPECT_EQ(page.getCurrencyString(), currencies[5]);
}

// ---- The sort dialog ----

/// Engine calls a test fails from the Nth call on.
struct Faulty {
    // Counters and settings live in static functions because the engine table holds plain function
    // pointers, which cannot carry state of their own.
    static int& formatCalls() {
        static int n = 0;
        return n;
    }
    // The number of the call to fail, counted from zero: 0 fails the first call. At -1 no call
    // matches and all go through.
    static int& failFormatAt() {
        static int n = -1;
        return n;
    }
    static int& cellCalls() {
        static int n = 0;
        return n;
    }
    static int& failCellAt() {
        static int n = -1;
        return n;
    }
    static int& areaCalls() {
        static int n = 0;
        return n;
    }
    static int& failAreaAt() {
        static int n = -1;
        return n;
    }
    static std::vector<std::array<int, 7>>& sorts() {
        static std::vector<std::array<int, 7>> s;
        return s;
    }
    // The state outlasts a test, so each test that uses these calls resets it first. Failure
    // points are set after this, since it clears them too.
    static void Reset() {
        formatCalls() = cellCalls() = areaCalls() = 0;
        failFormatAt() = failCellAt() = failAreaAt() = -1;
        sorts().clear();
    }
    static ResultCode GetCellFormat(gdw_file* h, gdw_cell_format** out) {
        // The counter is compared before it is raised, so exactly one call fails and later calls
        // reach the engine again. That lets a test watch how the dialog recovers after a single
        // failure.
        if (formatCalls()++ == failFormatAt())
            return kErrNoMemory;
        return gdw_get_cell_format(h, out);
    }
    static ResultCode SelectCell(gdw_file* h, const gdw_cell_reference* cell) {
        if (cellCalls()++ == failCellAt())
            return kErrBadArgument;
        return gdw_select_cell(h, cell);
    }
    static ResultCode SelectArea(gdw_file* h, const gdw_cell_reference* a,
                                 const gdw_cell_reference* b) {
        if (areaCalls()++ == failAreaAt())
            return kErrBadArgument;
        return gdw_select_area(h, a, b);
    }
    // Records the request and reports success without sorting. Each entry holds key and direction
    // for three levels, then the header flag; a direction of 1 is ascending.
    static ResultCode Sort(gdw_file*, int16_t k1, uint8_t a1, int16_t k2, uint8_t a2, int16_t k3,
                           uint8_t a3, uint8_t header) {
        sorts().push_back({k1, a1, k2, a2, k3, a3, header});
        return kResultOk;
    }
    // Built on first use and kept for the whole run, so dialogs can hold its address without
    // regard to lifetimes.
    static const GridwellDialogCalls& Calls() {
        static const GridwellDialogCalls calls = [] {
            GridwellDialogCalls c;
            c.getCellFormat = &GetCellFormat;
            c.selectCell = &SelectCell;
            c.selectArea = &SelectArea;
            c.sortSelection = &Sort;
            return c;
        }();
        return calls;
    }
};

// The top row counts as a header when its formatting differs from the row below. Bold in both rows
// therefore means no header, and a white fill counts as no fill at all.
TEST(GridwellSortDialog, HeaderGuessFromTheTopRowsFormatting) {
    const struct {
        const char* name;
        std::function<void(gdw_cell_format*)> top;
        bool secondRowToo;
        bool header;
    } cases[] = {
        {"plain", nullptr, false, false},
        {"bold", [](gdw_cell_format* f) { (void)gdw_cell_format_set_boolean_value(f, 0, 1); },
         false, true},
        {"bold both rows",
         [](gdw_cell_format* f) { (void)gdw_cell_format_set_boolean_value(f, 0, 1); }, true,
         false},
        {"underline", [](gdw_cell_format* f) { (void)gdw_cell_format_set_uint_value(f, 2, 1); },
         false, true},
        {"white fill",
         [](gdw_cell_format* f) { (void)gdw_cell_format_set_rgb_value(f, 8, 0xFFFFFF); }, false,
         false},
        {"yellow fill",
         [](gdw_cell_format* f) { (void)gdw_cell_format_set_rgb_value(f, 8, 0x00FFFF); }, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workbook for each case, so formatting from one case cannot influence the next
        // guess.
        Book book;
        book.Type("J20", "Name");
        // K20 is left empty on purpose, so its entry in the header list has to fall back to
        // "(Column K)".
        book.Type("L20", "Score");
        book.Type("J21", "b");
        book.Type("K21", "2");
        book.Type("L21", "3");
        book.Type("J22", "a");
        if (c.top)
            book.Format("J20", "L20", c.top);
        if (c.top && c.secondRowToo)
            book.Format("J21", "L21", c.top);
        book.Select("J20", "L22");
        // The guess and the column names are worked out in the constructor, which moves the
        // engine's selection while it probes and has to put it back.
        CellSorting sort(book.file);
        EXPECT_EQ(sort.hasHeaderRow(), c.header);
        EXPECT_EQ(sort.mainEntries(),
                  (std::vector<std::string>{"Name", "(Column K)", "Score"}));
        EXPECT_EQ(sort.secondaryEntries(),
                  (std::vector<std::string>{"Column J", "Column K", "Column L"}));
        // A level shows its column by header text when there is a header and by letter otherwise,
        // so the same index 0 reads "Name" or "Column J".
        EXPECT_EQ(sort.levelEntry(0), c.header ? "Name" : "Column J");
        // The header row is left out of the range shown: J20:L22 becomes J21:L22.
        EXPECT_EQ(sort.sortRange(), c.header ? "J21:L22" : "J20:L22");
        // The probes leave the range selected.
        const auto s = book.Selection();
        // Zero-based positions: J20 is column 9, row 19, and L22 is column 11, row 21.
        EXPECT_EQ(s[0].column, 9);
        EXPECT_EQ(s[0].row, 19);
        EXPECT_EQ(s[1].column, 11);
        EXPECT_EQ(s[1].row, 21);
    }
}

// The text keeps the order of the selection's corners, and a header raises the smaller row number
// wherever it stands. Selected from C10 to A1, the range reads "C10:A1" and then "C10:A2".
TEST(GridwellSortDialog, RangeTextsInTheirThreeForms) {
    Book book;
    const struct {
        const char* name;
        std::function<void(gdw_file*)> select;
        const char* off;
        const char* on;
    } cases[] = {
        {"cells",
         [](gdw_file* h) {
             // References are column first, then row: {2, 9} is C10.
             const gdw_cell_reference a{0, 0}, b{2, 9};
             ASSERT_EQ(gdw_select_area(h, &a, &b), kResultOk);
         },
         "A1:C10", "A2:C10"},
        {"cells anchored at the bottom",
         [](gdw_file* h) {
             const gdw_cell_reference a{2, 9}, b{0, 0};
             ASSERT_EQ(gdw_select_area(h, &a, &b), kResultOk);
         },
         "C10:A1", "C10:A2"},
        {"whole columns",
         [](gdw_file* h) { ASSERT_EQ(gdw_select_column(h, 0, 2), kResultOk); }, "A:C", "A:C"},
        {"whole rows", [](gdw_file* h) { ASSERT_EQ(gdw_select_row(h, 2, 6), kResultOk); }, "3:7",
         "4:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The lock is released before the dialog is built, because the dialog makes engine
            // calls of its own.
            std::lock_guard<GridwellFile> hold(*book.file);
            c.select(book.engine());
        }
        CellSorting sort(book.file);
        // Set explicitly both ways, so the result does not depend on what the dialog guesses from
        // the sample workbook's own formatting. Whole columns have no row number to raise and read
        // the same either way.
        sort.hasHeaderRowSwitchFlipped(false);
        EXPECT_EQ(sort.sortRange(), c.off);
        EXPECT_EQ(sort.cell(TableIndex{0, 0}).detail, c.off);
        sort.hasHeaderRowSwitchFlipped(true);
        EXPECT_EQ(sort.sortRange(), c.on);
    }
}

// A sort has one to three levels, each a column index within the selection and a direction. The
// dialog turns these into sheet columns for the engine, and unused levels get key -1.
TEST(GridwellSortDialog, LevelsAddDeleteAndGiveTheirKeys) {
    Book book;
    Faulty::Reset();
    // One column: every level starts on it.
    book.Select("J20", "J25");
    {
        // Uses the recording sort, so the test can check the arguments and the cells stay as they
        // are.
        CellSorting one(book.file, &Faulty::Calls());
        for (int level = 0; level < 3; ++level)
            EXPECT_EQ(one.levelIndex(level), 0);
        ASSERT_EQ(one.sort(), kResultOk);
        ASSERT_EQ(Faulty::sorts().size(), 1u);
        // Column J is 9 on the sheet. The unused levels still carry direction 1, and the final 0
        // says there is no header row.
        EXPECT_EQ(Faulty::sorts()[0], (std::array<int, 7>{9, 1, -1, 1, -1, 1, 0}))
            << "one level passes -1 for the others";
    }
    book.Select("J20", "M25");
    CellSorting sort(book.file, &Faulty::Calls());
    // With four columns selected, the levels start on the first, second and third column.
    EXPECT_EQ(sort.levelIndex(1), 1);
    EXPECT_EQ(sort.levelIndex(2), 2);
    // The section shows the levels in use plus an "Add Level" row. With one level that makes two
    // rows.
    EXPECT_EQ(sort.rowCount(1), 2);
    EXPECT_EQ(sort.cell(TableIndex{1, 0}).text, "Sort By");
    EXPECT_EQ(sort.cell(TableIndex{1, 1}).text, "Add Level");
    EXPECT_EQ(sort.editingStyle(TableIndex{1, 0}), CellSorting::EditStyle::kNone);
    EXPECT_EQ(sort.editingStyle(TableIndex{1, 1}), CellSorting::EditStyle::kInsert);
    EXPECT_FALSE(sort.deleteLevel(1)) << "the first level cannot go";
    ASSERT_TRUE(sort.insertRows());
    ASSERT_TRUE(sort.insertRows());
    EXPECT_FALSE(sort.insertRows()) << "three at most";
    // With all three levels in use the "Add Level" row disappears, so the count is three and not
    // four.
    EXPECT_EQ(sort.rowCount(1), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_NE(sort.cell(TableIndex{1, row}).text, "Add Level");
    EXPECT_EQ(sort.cell(TableIndex{1, 2}).text, "Then By");
    EXPECT_EQ(sort.editingStyle(TableIndex{1, 2}), CellSorting::EditStyle::kDelete);
    // Gives the levels distinct settings so that a shift can be seen: K ascending, J descending, M
    // descending.
    sort.setLevelIndex(0, 1);
    sort.setLevelIndex(1, 0);
    sort.setLevelAscending(1, false);
    sort.setLevelIndex(2, 3);
    sort.setLevelAscending(2, false);
    // Deleting the first "Then By" of three keeps the third's settings as the second.
    ASSERT_TRUE(sort.deleteLevel(1));
    EXPECT_EQ(sort.sortByLevel(), 2);
    // Level 1 now has what level 2 had, column index 3 and descending. The slot that came free
    // goes back to index 0 and ascending, so old settings do not return with the next added level.
    EXPECT_EQ(sort.levelIndex(1), 3);
    EXPECT_FALSE(sort.levelAscending(1));
    EXPECT_EQ(sort.levelIndex(2), 0);
    EXPECT_TRUE(sort.levelAscending(2));
    EXPECT_EQ(sort.cell(TableIndex{1, 2}).text, "Add Level");
    // Keys are sheet columns: the selection starts at 9, so indexes 1 and 3 give 10 and 12.
    EXPECT_EQ(sort.keys(), (std::array<int16_t, 3>{10, 12, -1}));
    // The one-column dialog above has already recorded a sort, so the list is emptied before the
    // next count.
    Faulty::sorts().clear();
    sort.hasHeaderRowSwitchFlipped(true);
    ASSERT_EQ(sort.sort(), kResultOk);
    ASSERT_EQ(Faulty::sorts().size(), 1u);
    EXPECT_EQ(Faulty::sorts()[0], (std::array<int, 7>{10, 1, 12, 0, -1, 1, 1}));
    // The last "Then By" of two: the second level resets.
    ASSERT_TRUE(sort.deleteLevel(1));
    // A deleted level resets to index 0, not to the index 1 it had when the dialog opened.
    EXPECT_EQ(sort.levelIndex(1), 0);
    EXPECT_TRUE(sort.levelAscending(1));
    EXPECT_EQ(sort.rowCount(1), 2);
}

// The constructor first compares two row snapshots for the header guess, then selects each
// column's top cell to read its name. Each case breaks one of these steps and checks both the
// partial result and the restored selection.
TEST(GridwellSortDialog, AProbeFailingPartWayLeavesTheSavedRangeSelected) {
    const struct {
        const char* name;
        int failFormat, failCell;
        bool header;
        size_t entries;
    } cases[] = {
        {"first snapshot", 0, -1, false, 3},
        {"second snapshot", 1, -1, false, 3},
        {"second column's select", -1, 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        // The top row is bold, so a complete probe finds a header. The first two cases must still
        // report none, because a guess without both snapshots falls back to false.
        book.Format("J20", "L20", [](gdw_cell_format* f) {
            (void)gdw_cell_format_set_boolean_value(f, GDW_FMT_BOLD, 1);
        });
        book.Type("J20", "Name");
        // Anchored at the bottom right, so a restore in the wrong order shows.
        book.Select("L24", "J20");
        // Reset comes after the workbook is prepared and right before the dialog is built, so call
        // number 0 is the dialog's first.
        Faulty::Reset();
        Faulty::failFormatAt() = c.failFormat;
        Faulty::failCellAt() = c.failCell;
        CellSorting sort(book.file, &Faulty::Calls());
        EXPECT_EQ(sort.hasHeaderRow(), c.header);
        // A failed header guess does not stop the column walk, which still names three columns. A
        // failed select in the walk ends it, leaving only the one column read before.
        EXPECT_EQ(sort.mainEntries().size(), c.entries);
        const auto s = book.Selection();
        // The anchor is still L24, column 11 and row 23, with J20 as the other corner.
        EXPECT_EQ(s[0].column, 11);
        EXPECT_EQ(s[0].row, 23);
        EXPECT_EQ(s[1].column, 9);
        EXPECT_EQ(s[1].row, 19);
    }
    // The last restore fails (the column walk's): the sort is refused, the engine not asked.
    Book book;
    book.Select("J20", "L24");
    Faulty::Reset();
    Faulty::failAreaAt() = 3; // header probe: two selections and a restore; then the walk's
    CellSorting sort(book.file, &Faulty::Calls());
    // Sorting after a failed restore would act on whatever cells the walk left selected, so the
    // dialog has to return an error instead.
    EXPECT_NE(sort.sort(), kResultOk);
    EXPECT_TRUE(Faulty::sorts().empty());
}

// ---- The unsupported-formula list ----

struct ListSpy {
    // List hands out a pointer into this vector, so its contents must stay unchanged while a
    // dialog is reading them.
    static std::vector<gdw_cell_info>& entries() {
        static std::vector<gdw_cell_info> e;
        return e;
    }
    static ResultCode List(gdw_file*, uint32_t* count, const gdw_cell_info** list) {
        *count = uint32_t(entries().size());
        *list = entries().data();
        return kResultOk;
    }
    // Leaves both output arguments untouched, so the caller must not use them after an error.
    static ResultCode Fail(gdw_file*, uint32_t*, const gdw_cell_info**) { return kErrNoMemory; }
};

// Sections appear in the order in which sheets first occur in the engine's list, not by sheet
// number. Entries for sheets 3, 1, 3 give sheet 3 with two cells, then sheet 1 with one.
TEST(GridwellUnsupportedList, SectionsPerSheetInTheEnginesOrder) {
    Book book;
    {
        std::lock_guard<GridwellFile> hold(*book.file);
        uint32_t sheets = 0;
        ASSERT_EQ(gdw_get_sheet_count(book.engine(), &sheets), kResultOk);
        // Appends sheets until there are four, so that the indexes 1 and 3 used below exist
        // whatever number the sample workbook has.
        while (sheets < 4) {
            ASSERT_EQ(gdw_insert_sheet(book.engine(), int32_t(sheets)), kResultOk);
            ++sheets;
        }
        // The longest name a workbook holds (31 characters) reads whole.
        const std::vector<uint16_t> longName = Wide(std::string(31, 'L'));
        ASSERT_EQ(gdw_rename_sheet(book.engine(), 3, longName.data()), kResultOk);
        const std::vector<uint16_t> name = Wide("Costs");
        ASSERT_EQ(gdw_rename_sheet(book.engine(), 1, name.data()), kResultOk);
    }
    // Each entry is the sheet, a cell rectangle and a column-first reference, so {27, 9} is AB10.
    // The two cells of sheet 3 are kept apart to show that they are gathered into one section.
    ListSpy::entries() = {
        {3, {0, 0, 64, 17}, {0, 0}},
        {1, {0, 0, 64, 17}, {27, 9}},
        {3, {0, 0, 64, 17}, {1, 6}},
    };
    GridwellDialogCalls calls;
    calls.listOfUnsupportedFormulas = &ListSpy::List;
    UnsupportedFormulaCells list(book.file, &calls);
    ASSERT_EQ(list.sectionCount(), 2);
    EXPECT_EQ(list.sheetInfo()[0].sheetNumber, 3);
    EXPECT_EQ(list.sheetInfo()[1].sheetNumber, 1);
    EXPECT_EQ(list.sheetInfo()[0].sheetName, std::string(31, 'L'));
    // The explanation stands above the first section only. Later sections carry just the sheet's
    // name.
    EXPECT_EQ(list.sectionTitle(0), std::string(UnsupportedFormulaCells::kExplanation) + "\n\n" +
                                        std::string(31, 'L'));
    EXPECT_EQ(list.sectionTitle(1), "Costs");
    ASSERT_EQ(list.rowCount(0), 2);
    EXPECT_EQ(list.cell(TableIndex{0, 0}).text, "A1");
    EXPECT_EQ(list.cell(TableIndex{0, 1}).text, "B7");
    EXPECT_EQ(list.cell(TableIndex{1, 0}).text, "AB10");
    EXPECT_EQ(list.sheetInfo()[0].cellList[0].width, 64);
    EXPECT_TRUE(list.sheetExistsInList(1));
    EXPECT_FALSE(list.sheetExistsInList(0));
    int32_t sheet = 0, row = 0, column = 0;
    // Maps a tapped row back to the sheet, row and column to jump to, all zero-based: AB10 on
    // sheet 1 gives row 9, column 27.
    ASSERT_TRUE(list.choice(TableIndex{1, 0}, &sheet, &row, &column));
    EXPECT_EQ(sheet, 1);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(column, 27);
    // There are two sections, so section 2 is out of range and the call must refuse it.
    EXPECT_FALSE(list.choice(TableIndex{2, 0}, &sheet, &row, &column));
    // The arguments are row first, then column, unlike the engine's references. This is the last
    // cell of an .xls sheet, so it covers the largest two-letter column of that format.
    EXPECT_EQ(UnsupportedFormulaCells::cellReference(65535, 255), "IV65536");

    // The same table now fails the call. A dialog built on it ends up with no sections.
    calls.listOfUnsupportedFormulas = &ListSpy::Fail;
    UnsupportedFormulaCells empty(book.file, &calls);
    EXPECT_EQ(empty.sectionCount(), 0);
}

} // namespace gridwell_dialogs_test

namespace gridwell_dialogs_test {

// The dialog's sort on either format is one undoable step that the journal replays when a
// suspended workbook resumes.
TEST(GridwellSortDialogCorpus, SortUndoRedoAndReplayAfterASuspensionInBothFormats) {
    testsupport::ScopedDir dir;
    const std::string xls = dir / "sample.xls";
    ASSERT_TRUE(gridwell_driver::WriteSampleWorkbook(xls));
    const std::string xlsx = dir / "sample.xlsx";
    // Works on a copy because the test types into the workbook and suspends it, which must not
    // touch the shared corpus.
    std::filesystem::copy_file(testsupport::CorpusPath("poi/spreadsheet/SampleSS.xlsx"), xlsx);
    for (const std::string& path : {xls, xlsx}) {
        SCOPED_TRACE(path);
        ResultCode rc = 0;
        std::shared_ptr<GridwellFile> file = gridwell_driver::OpenWorkbook(path, &rc);
        ASSERT_EQ(rc, kResultOk);
        const char* cells[3] = {"J20", "J21", "J22"};
        const char* typed[3] = {"3", "1", "2"};
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(gridwell_driver::TypeIntoCell(*file, cells[i], typed[i]), kResultOk);
        // Joins the three cells from top to bottom, so one string shows the order: "312" as typed
        // and "123" once sorted.
        auto values = [&](std::shared_ptr<GridwellFile>& f) {
            std::string all;
            for (const char* cell : cells) {
                std::string text;
                EXPECT_EQ(gridwell_driver::CellValue(*f, cell, &text), kResultOk);
                all += text;
            }
            return all;
        };
        {
            const gdw_cell_reference a{9, 19}, b{9, 21};
            std::lock_guard<GridwellFile> hold(*file);
            ASSERT_EQ(gdw_select_area(file->file(), &a, &b), kResultOk);
        }
        // The typed cells have no formatting that sets the top one apart, so no header is assumed
        // and all three values take part.
        CellSorting sort(file);
        ASSERT_EQ(sort.sort(), kResultOk);
        EXPECT_EQ(values(file), "123");
        {
            std::lock_guard<GridwellFile> hold(*file);
            // A single undo must bring back the whole original order, which shows that the sort
            // was recorded as one step.
            ASSERT_EQ(gdw_undo(file->file()), kResultOk);
        }
        EXPECT_EQ(values(file), "312");
        {
            std::lock_guard<GridwellFile> hold(*file);
            ASSERT_EQ(gdw_redo(file->file()), kResultOk);
        }
        EXPECT_EQ(values(file), "123");
        // Signature and folder are read while the file object still exists. Both are needed to
        // resume: the folder to find the suspended state and the signature to pass to
        // unsuspendFile.
        const gdw_file_signature signature = file->fileSignature();
        const std::string folder = file->folder();
        ASSERT_EQ(file->suspendFile(), kResultOk);
        file.reset();
        GridwellFile::Options options;
        options.folder = folder;
        std::shared_ptr<GridwellFile> resumed = GridwellFile::initWithFile(path, options);
        ASSERT_TRUE(resumed);
        ASSERT_EQ(resumed->unsuspendFile(signature, nullptr), kResultOk);
        // The steps before suspension were sort, undo and redo, so the resumed workbook has to
        // read "123". A result of "312" would mean the redo was lost.
        EXPECT_EQ(values(resumed), "123");
        (void)resumed->closeFile();
    }
}

// A number from 0 to 1 in a sorted range keeps its value and format (a 0 under a format with
// "[Red]" is not shown as the date of serial 0).
TEST(GridwellSortDialog, AZeroKeepsItsValueThroughASort) {
    Book book;
    book.Type("J20", "3");
    book.Type("J21", "0");
    book.Type("J22", "-1");
    // The first section applies to zero and positive numbers, and its "_)" adds a space as wide as
    // the closing parenthesis. Negative numbers take the second section.
    book.NumberFormat("J20", "J22", "#,##0.00_);[Red](#,##0.00)");
    book.Select("J20", "J22");
    CellSorting sort(book.file);
    ASSERT_EQ(sort.sort(), kResultOk);
    // In ascending order -1, 0 and 3 land in J20 to J22. The trailing spaces are part of the
    // expected text and come from the "_)" in the format.
    const char* want[3][2] = {{"J20", "(1.00)"}, {"J21", "0.00 "}, {"J22", "3.00 "}};
    for (const auto& w : want) {
        std::string text;
        ASSERT_EQ(gridwell_driver::CellValue(*book.file, w[0], &text), kResultOk);
        EXPECT_EQ(text, w[1]) << w[0];
    }
}

} // namespace gridwell_dialogs_test
