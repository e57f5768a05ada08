// The word-count screen: the four counts of a document (words, characters, characters with
// spaces, paragraphs) in one grouped section, each row its label on the left and its value on
// the right. It shows only the numbers it is given; the document screen counts.
#pragma once

#include "app/ui/screen.h"
#include "app/wordproc/pagewell-document-view-controller.h"

#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

/// One row of the table: the localized label and the value as a plain decimal (12000, no
/// grouping).
struct WordCountRow {
    std::string label;
    std::string value;
};

/// The four rows for `counts`, in table order.
std::vector<WordCountRow> WordCountRows(const PagewellWordCounts& counts);

class PagewellWordCountViewController : public QWidget, public Screen {
public:
    static constexpr double kPopoverWidth = 320;
    static constexpr double kPopoverHeight = 400;
    static constexpr int kRowHeight = 44;
    static constexpr int kHeaderHeight = 40;

    explicit PagewellWordCountViewController(const PagewellWordCounts& counts,
                                             QWidget* parent = nullptr);

    /// The phone's form: a Done button on the right that closes the screen.
    void useDoneButton();
    bool hasDoneButton() const { return m_doneButton; }
    /// Done: the presenter ends the modal presentation.
    void closeView();
    /// What closeView asks of the presenter; empty: nothing.
    std::function<void()> onClose;

    const PagewellWordCounts& counts() const { return m_counts; }
    /// The section header's text: of the document, or of the selected text.
    static std::string sectionTitle(bool selection = false);
    /// The label and value of a row; an empty row beyond the fourth.
    WordCountRow rowAt(int row) const;

    // Screen
    std::string ScreenTitle() const override;
    std::vector<BarItem> RightBarItems() const override;
    std::pair<double, double> PopoverContentSize() const override {
        return {kPopoverWidth, kPopoverHeight};
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PagewellWordCounts m_counts;
    bool m_doneButton = false;
};
