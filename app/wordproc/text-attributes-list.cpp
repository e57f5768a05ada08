/*
 * Draws the sample lines of a list format and keeps the state of the list page: the formats of
 * each category, the chosen one and whether the switches show. The constructor fetches the list
 * manager and the selection's own format, and load then fills the categories and sets the starting
 * choice. Taps change the category or the chosen format and then recompute the switches. The
 * formats are engine handles owned by ListAttributes; m_selected only points at one of them or is
 * null, which means no list.
 */
#include "app/wordproc/text-attributes-list.h"

#include "app/wordproc/pagewell-file.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace text_attributes_list {

/// Up to the terminator within the first capacity - 1 units, whatever length the engine
/// reports: a longer text arrives cut, and the report may exceed the buffer.
std::string BufferText(const uint16_t* buffer, int32_t capacity) {
    size_t length = 0;
    while (length + 1 < size_t(capacity) && buffer[length] != 0)
        ++length;
    return AttributeUtf16ToUtf8(buffer, length);
}

} // namespace text_attributes_list

// The draw callback both paints a line and reports its size, which places the next line. It runs
// while the file lock is held.
std::vector<ListPreviewLine>
DrawListPreview(PagewellFile& file, pgw_list_format* format, double height,
                const std::function<SizeF(const ListPreviewLine&)>& draw,
                const ListPreviewCalls& calls) {
    // One line per list level at most: the preview always ends, also when the engine answers
    // lines of no height or fails.
    static constexpr uint32_t kLevels = 9;
    static constexpr int32_t kCapacity = 256;
    std::vector<ListPreviewLine> lines;
    std::lock_guard<PagewellFile> hold(file);
    pgw_list_format_type kind = kListBulleted;
    if (calls.getType(format, &kind) != kResultOk)
        kind = kListBulleted;
    // Bulleted and numbered lists show level 0 repeatedly, numbered 1, 2, 3 at x = 10. Other kinds
    // show each level once, numbered 1, at x = 10, 20, 30.
    const bool perLevel = kind != kListBulleted && kind != kListNumbered;
    double top = 7;
    double lastHeight = 0;
    for (uint32_t k = 0; k < kLevels && top + lastHeight < height; ++k) {
        ListPreviewLine line;
        line.level = perLevel ? k : 0;
        line.x = perLevel ? 10.0 * (k + 1) : 10.0;
        line.top = top;
        const uint32_t number = perLevel ? 1 : k + 1;
        uint16_t buffer[kCapacity] = {};
        int32_t needed = 0;
        if (calls.getPreviewString(format, line.level, number, buffer, kCapacity, &needed) ==
            kResultOk)
            line.text = text_attributes_list::BufferText(buffer, kCapacity);
        pgw_char_format* chars = nullptr;
        // When the level's format cannot be read, the line keeps its default colour and font name
        // and is still drawn.
        if (calls.getCharFormat(format, line.level, &chars) == kResultOk && chars != nullptr) {
            ost_rgb_value rgb{0, 0, 0};
            if (pgw_char_format_get_rgb_value(chars, kPgwCharTextColor, &rgb) == kResultOk)
                line.colour = AttributeColor{rgb.red, rgb.green, rgb.blue};
            uint32_t font = 0;
            if (pgw_char_format_get_uint_value(chars, kPgwCharFont, &font) == kResultOk) {
                uint16_t name[kCapacity] = {};
                int32_t nameNeeded = 0;
                if (calls.getFontName(file.file(), font, name, kCapacity, &nameNeeded) == kResultOk)
                    line.fontName = text_attributes_list::BufferText(name, kCapacity);
            }
        }
        // The level keeps its format; this frees the borrowing handle only.
        (void)pgw_release_character_format(&chars);
        const SizeF drawn = draw ? draw(line) : SizeF{};
        // A line without a positive height, NaN included, ends the preview and is not added to the
        // result.
        if (!(drawn.height > 0))
            break;
        lines.push_back(std::move(line));
        // Rounding up keeps each following line on a whole coordinate: 7 + 16.4 becomes 24.
        top = std::ceil(top + drawn.height);
        lastHeight = drawn.height;
    }
    return lines;
}

ListAttributes::ListAttributes(std::shared_ptr<PagewellFile> file) : m_file(std::move(file)) {
    std::lock_guard<PagewellFile> hold(*m_file);
    if (pgw_file_get_list_manager(m_file->file(), &m_manager) != kResultOk)
        m_manager = nullptr;
    bool advice = false;
    if (pgw_file_get_list_format(m_file->file(), &m_selectionFormat, nullptr, &advice) != kResultOk)
        m_selectionFormat = nullptr;
    // The engine's advice to continue a list counts only when the selection has a list format.
    m_continueRecommended = m_selectionFormat != nullptr && advice;
}

ListAttributes::~ListAttributes() {
    // The formats go before the manager they came from. m_selected is not released, as it borrows
    // one of these handles. The shared m_file outlives this body, so the lock is still valid when
    // it is let go.
    std::lock_guard<PagewellFile> hold(*m_file);
    for (auto& category : m_formats)
        for (pgw_list_format*& format : category)
            (void)pgw_release_list_format(&format);
    (void)pgw_release_list_format(&m_selectionFormat);
    (void)pgw_release_list_manager(&m_manager);
}

void ListAttributes::load() {
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        for (int category = 0; category < kCategoryCount; ++category) {
            // A repeated load frees the old handles first. m_selected may point at one of them
            // until it is set again at the end of load.
            for (pgw_list_format*& old : m_formats[size_t(category)])
                (void)pgw_release_list_format(&old);
            m_formats[size_t(category)].clear();
            if (m_manager == nullptr)
                continue;
            uint32_t count = 0;
            // The category number is used directly as the engine's list type, so the two must keep
            // the same order.
            const auto type = pgw_list_format_type(category);
            if (pgw_list_manager_get_unique_list_count(m_manager, type, &count) != kResultOk)
                continue;
            for (uint32_t i = 0; i < count; ++i) {
                pgw_list_format* format = nullptr;
                if (pgw_list_manager_get_unique_list_format(m_manager, type, i, &format) ==
                        kResultOk &&
                    format != nullptr)
                    m_formats[size_t(category)].push_back(format);
            }
        }
    }
    // The page opens on the lists in use with the selection's format chosen, or on the first
    // category with no list chosen and the switches hidden.
    if (m_selectionFormat != nullptr) {
        m_category = kInUseCategory;
        m_selected = m_selectionFormat;
        m_shouldContinue = m_continueRecommended;
        m_switchesHidden = false;
    } else {
        m_category = 0;
        m_selected = nullptr;
        m_switchesHidden = true;
    }
}

void ListAttributes::selectCategory(int category) {
    if (category < 0 || category >= kCategoryCount)
        return;
    m_category = category;
}

void ListAttributes::categoryChosen(int category) {
    selectCategory(category);
    updateSwitches();
}

const std::vector<pgw_list_format*>& ListAttributes::formats(int category) const {
    // Static, so that the returned reference stays valid for a category out of range.
    static const std::vector<pgw_list_format*> none;
    if (category < 0 || category >= kCategoryCount)
        return none;
    return m_formats[size_t(category)];
}

// Option 0 is the "no list" choice, so the formats start at 1 and option 3 is shown[2]. An index
// past the end gives null as well, so callers that must tell the two apart check the index first.
pgw_list_format* ListAttributes::optionFormat(size_t index) const {
    const auto& shown = formats(m_category);
    if (index == 0 || index > shown.size())
        return nullptr;
    return shown[index - 1];
}

void ListAttributes::optionTapped(size_t index) {
    // Without this check an index past the end would give null and be taken as choosing no list.
    if (index >= optionCount())
        return;
    m_selected = optionFormat(index);
    m_changed = true;
    updateSwitches();
}

bool ListAttributes::optionMarked(size_t index) const {
    if (index == 0)
        return m_selected == nullptr;
    pgw_list_format* format = optionFormat(index);
    if (format == nullptr || m_selected == nullptr)
        return false;
    bool equal = false;
    std::lock_guard<PagewellFile> hold(*m_file);
    // The engine compares the formats' contents, because the selection's format is fetched
    // separately from those in the categories. More than one option can therefore be marked.
    if (pgw_list_format_are_equal(m_selected, format, &equal) != kResultOk)
        return false;
    return equal;
}

bool ListAttributes::selectedFormatOnScreen() const {
    if (m_selected == nullptr)
        return false;
    const auto& shown = formats(m_category);
    // Compares handles, not contents, unlike optionMarked.
    return std::find(shown.begin(), shown.end(), m_selected) != shown.end();
}

void ListAttributes::setShouldContinue(bool shouldContinue) {
    m_shouldContinue = shouldContinue;
    m_changed = true;
}

void ListAttributes::updateSwitches() {
    // The switches need both a chosen format from the category on show and a selection that was
    // already in a list when the page was made.
    m_switchesHidden = !(selectedFormatOnScreen() && m_selectionFormat != nullptr);
}
