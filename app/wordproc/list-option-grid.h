// The bullets-and-numbering page: a category control ("Bullets", "Numbering", "Multilevel",
// "In Use") over a scrolling grid of drawn list previews with a "None" cell first, and the
// restart/continue control that slides in at the foot while a format of the selection's own
// kind is chosen. Only the cells in sight are drawn, so a document of thousands of lists opens
// its "In Use" grid at once.
#pragma once

#include "app/ui/screen.h"
#include "app/wordproc/text-attributes-list.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>

class DFontManagerQuartz;
class PagewellFile;
class QPainter;
namespace controls {
class SegmentedControl;
}

/// One cell's drawing: "None", or the preview of a format in its levels' colours and fonts.
class ListOptionView {
public:
    /// Draws into `cell` (painter coordinates); `format` none draws "None". The text is 22
    /// points on a tablet, 18 on a phone. Answers the preview's lines.
    static std::vector<ListPreviewLine> draw(QPainter& painter, const QRectF& cell,
                                             PagewellFile& file, pgw_list_format* format,
                                             DFontManagerQuartz* fonts, bool tablet,
                                             const ListPreviewCalls& calls = ListPreviewCalls{});
    static constexpr double kPhoneTextSize = 18;
    static constexpr double kTabletTextSize = 22;
};

class ListOptionGridView : public QWidget {
public:
    struct Delegate {
        std::function<void()> didChangeSelection;
        std::function<void(int category)> didSelectListCategory;
        std::function<void()> didChangeContinueSetting;
    };

    /// `model` is not owned and must outlive the grid.
    ListOptionGridView(ListAttributes& model, std::shared_ptr<PagewellFile> file,
                       DFontManagerQuartz* fonts, bool tablet, QWidget* parent = nullptr);

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    int category() const { return m_model.category(); }
    /// Selects a segment without an event.
    void setCategory(int category);
    bool shouldContinue() const { return m_model.listShouldContinue(); }
    bool switchesHidden() const { return m_switchesHidden; }
    void setSwitchesHidden(bool hidden, bool animated);

    controls::SegmentedControl* formatTypeChoices() const { return m_categories; }
    controls::SegmentedControl* continueRestartControl() const { return m_continue; }
    QScrollArea* scrollView() const { return m_scroll; }
    const AttributeGridLayout& cellLayout() const { return m_layout; }
    /// A cell's frame in the grid's own coordinates (as scrolled now).
    QRect cellRectInGrid(size_t index) const;

    /// The user's moments, as the pointer makes them.
    void didTapListOptionView(size_t index);
    void categorySelected(int category);
    void restartContinueSelected(int segment);

    void layoutSubviews();
    /// The engine calls the previews make (tests answer with chosen texts).
    void setPreviewCalls(const ListPreviewCalls& calls) { m_calls = calls; }
    const ListPreviewCalls& previewCalls() const { return m_calls; }
    /// Cells drawn by the last paint (the ones in sight).
    size_t cellsDrawn() const { return m_cellsDrawn; }

    ListAttributes& model() const { return m_model; }
    std::shared_ptr<PagewellFile> file() const { return m_file; }
    DFontManagerQuartz* fontManager() const { return m_fonts; }
    bool tablet() const { return m_tablet; }
    void noteCellsDrawn(size_t count) { m_cellsDrawn = count; }
    /// The cell being pulsed and its scale now (1 when none).
    int pulsingCell() const { return m_pulseCell; }
    double pulseScale() const { return m_pulseScale; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ListAttributes& m_model;
    std::shared_ptr<PagewellFile> m_file;
    DFontManagerQuartz* m_fonts;
    bool m_tablet;
    Delegate m_delegate;
    controls::SegmentedControl* m_categories = nullptr;
    controls::SegmentedControl* m_continue = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    AttributeGridLayout m_layout;
    int m_laidOutCategory = -1;
    size_t m_laidOutCount = 0;
    QSize m_lastLayout{-1, -1};
    bool m_switchesHidden = true;
    ListPreviewCalls m_calls;
    size_t m_cellsDrawn = 0;
    int m_pulseCell = -1;
    double m_pulseScale = 1;
};

class ListAttributesViewController : public QWidget, public Screen {
public:
    ListAttributesViewController(std::shared_ptr<PagewellFile> file, DFontManagerQuartz* fonts,
                                 bool tablet, QWidget* parent = nullptr);
    ~ListAttributesViewController() override;

    /// Builds the grid from the engine's formats (the first appearance does it).
    void loadView();
    ListAttributes& model() { return *m_model; }
    const ListAttributes& model() const { return *m_model; }
    ListOptionGridView* grid() const { return m_grid; }

    // For the container.
    pgw_list_format* listFormat() const { return m_model->listFormat(); }
    pgw_list_manager* listManager() const { return m_model->listManager(); }
    bool listShouldContinue() const { return m_model->listShouldContinue(); }
    bool listFormatChanged() const { return m_model->listFormatChanged(); }

    void enableDisableRestartContinueControls(bool animated = true);

    // Screen
    std::string ScreenTitle() const override { return {}; }
    void WillAppear() override { loadView(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<PagewellFile> m_file;
    DFontManagerQuartz* m_fonts;
    bool m_tablet;
    std::unique_ptr<ListAttributes> m_model;
    ListOptionGridView* m_grid = nullptr;
};
