// The logic of the bullets-and-numbering page of the text attributes screen, free of the
// toolkit: the document's list manager and the selection's own list format, the formats of the
// four categories (bullets, numbering, multilevel, the document's lists in use), the user's
// choice among them with restart or continue, the grid's cell placement, and the lines of a
// format's preview. Every engine call is made under the file lock.
#pragma once

#include "app/ui/device-profile.h"
#include "app/views/attribute-grid-layout.h"
#include "app/views/text-attributes-pick.h"
#include "wordproc/layout/pgw.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PagewellFile;

/// One line of a list preview as it is to be drawn.
struct ListPreviewLine {
    double x = 0;
    double top = 0;
    uint32_t level = 0;
    std::string text;
    AttributeColor colour;
    /// The level's font name from the document's font table ("" when none).
    std::string fontName;
};

/// The engine calls a preview makes; tests replace them to answer with chosen texts and codes.
struct ListPreviewCalls {
    decltype(&pgw_list_format_get_list_format_type) getType = &pgw_list_format_get_list_format_type;
    decltype(&pgw_list_format_get_char_format) getCharFormat = &pgw_list_format_get_char_format;
    decltype(&pgw_list_format_get_preview_string) getPreviewString =
        &pgw_list_format_get_preview_string;
    decltype(&pgw_file_get_font_name) getFontName = &pgw_file_get_font_name;
};

/// The lines of the preview of `format` in a cell of `height`: from top 7 down while a line
/// fits, one per list level at most (nine); bulleted and numbered formats repeat level 0 with
/// the numbers 1, 2, 3..., multilevel and in-use formats show one level per line, each 10
/// points further right. `draw` draws a line and answers its drawn width and height; a line of
/// no height ends the preview. A level's text is taken up to its terminator within the buffer
/// (a longer text is cut), and is empty when the engine cannot give it. Holds the file lock.
std::vector<ListPreviewLine>
DrawListPreview(PagewellFile& file, pgw_list_format* format, double height,
                const std::function<SizeF(const ListPreviewLine&)>& draw,
                const ListPreviewCalls& calls = ListPreviewCalls{});

class ListAttributes {
public:
    static constexpr int kCategoryCount = 4;
    static constexpr int kInUseCategory = 3;

    /// Reads the list manager and the selection's list format with the engine's advice.
    explicit ListAttributes(std::shared_ptr<PagewellFile> file);
    ~ListAttributes();
    ListAttributes(const ListAttributes&) = delete;
    ListAttributes& operator=(const ListAttributes&) = delete;

    /// Reads the formats of the four categories and opens on "In Use" with the selection's
    /// format when it has one, else on "Bullets" with None.
    void load();

    // For the container.
    /// The chosen format (none removes the list).
    pgw_list_format* listFormat() const { return m_selected; }
    pgw_list_manager* listManager() const { return m_manager; }
    bool listShouldContinue() const { return m_shouldContinue; }
    bool listFormatChanged() const { return m_changed; }
    /// The selection's own format when the page was made, or none.
    pgw_list_format* selectionListFormat() const { return m_selectionFormat; }
    bool continueRecommended() const { return m_continueRecommended; }

    int category() const { return m_category; }
    /// Shows a category; the restart/continue control stays as it is.
    void selectCategory(int category);
    /// The user picked a category: the control hides unless the chosen format is one of it.
    void categoryChosen(int category);
    const std::vector<pgw_list_format*>& formats(int category) const;
    /// None plus the formats of the category shown.
    size_t optionCount() const { return formats(m_category).size() + 1; }
    /// The format of option `index` of the category shown (0: None, no format).
    pgw_list_format* optionFormat(size_t index) const;
    /// A tap on an option: None or a format of the category shown.
    void optionTapped(size_t index);
    /// Whether option `index` is marked: None when no format is chosen, a format when it
    /// equals the chosen one (so an equal format of another category is marked too).
    bool optionMarked(size_t index) const;
    /// Whether the chosen format is one of the handles of the category shown.
    bool selectedFormatOnScreen() const;

    bool switchesHidden() const { return m_switchesHidden; }
    void setShouldContinue(bool shouldContinue);

private:
    void updateSwitches();

    std::shared_ptr<PagewellFile> m_file;
    pgw_list_manager* m_manager = nullptr;
    pgw_list_format* m_selectionFormat = nullptr;
    bool m_continueRecommended = false;
    std::array<std::vector<pgw_list_format*>, kCategoryCount> m_formats;
    pgw_list_format* m_selected = nullptr;
    int m_category = 0;
    bool m_shouldContinue = false;
    bool m_switchesHidden = true;
    bool m_changed = false;
};
