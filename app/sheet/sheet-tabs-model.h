// The tablet screen's strip of sheet tabs, free of the toolkit: one tab per sheet in workbook
// order and an add tab after them, each tab as wide as its name plus 40 points (44 to 250
// points after a reload; an inserted or renamed tab keeps its whole width until the next
// reload), neighbours overlapping by 10 points, left tabs over their right neighbours and the
// current tab over all. Only the tabs that meet the visible rectangle have views; views that
// scroll out wait in a pool for reuse. The strip knows nothing of the workbook: it asks a data
// source for the count and names and tells a delegate of presses and names, which it may
// refuse. Tab i's view carries the tag 1000 + i (0 while it is deleted), the add tab 1.
//
// The widget (sheet-tabs-view.h) shows what this holds. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/device-profile.h"

class IScheduler;

inline constexpr double kSheetTabStripHeight = 44;
inline constexpr double kSheetTabOverlap = 10;
inline constexpr double kSheetTabMinWidth = 44;
inline constexpr double kSheetTabMaxWidth = 250;
inline constexpr int kSheetTabTagBase = 1000;
inline constexpr int kSheetAddTabTag = 1;

class SheetIndexTabs;

class SheetIndexTabViewDataSource {
public:
    virtual ~SheetIndexTabViewDataSource() = default;
    virtual int numberOfSheetsInTabView(SheetIndexTabs& tabs) = 0;
    virtual std::u16string nameForSheetAtIndex(SheetIndexTabs& tabs, int index) = 0;
};

class SheetIndexTabViewDelegate {
public:
    virtual ~SheetIndexTabViewDelegate() = default;
    virtual void sheetIndexTabViewDidPressAddTab(SheetIndexTabs& tabs) = 0;
    virtual void didPressTabAtIndex(SheetIndexTabs& tabs, int index) = 0;
    virtual void didLongPressTabAtIndex(SheetIndexTabs& tabs, int index) = 0;
    virtual void didBeginEditingTabNameAtIndex(SheetIndexTabs& tabs, int index) = 0;
    /// Whether the proposed name is taken; false keeps the name field editing.
    virtual bool shouldTabAtIndexEndEditingWithName(SheetIndexTabs& tabs, int index,
                                                    const std::u16string& name) = 0;
};

/// The tab's outline in a shape of `width` x `height`: full width along the top, narrowing by
/// 15 points on each side, rounded lower corners, the bottom 5 points left for the shadow.
struct SheetTabShapeStep {
    enum Kind { kMove, kLine, kQuad, kClose } kind;
    double x = 0, y = 0, cx = 0, cy = 0;
};
std::vector<SheetTabShapeStep> SheetTabShape(double width, double height);

class SheetIndexTabs {
public:
    /// One tab view in the container.
    struct Tab {
        /// Stable while the view lives (the widget keeps one per id).
        int id = 0;
        int tag = 0;
        RectF frame;
        double alpha = 1;
        bool current = false;
        double depth = 0;
        std::u16string name;
        bool nameEnabled = false;
        bool nameEditing = false;
    };
    /// Measures a name in the strip's font (its size in points).
    using Measure = std::function<SizeF(const std::u16string&)>;

    /// `addTabImage`: the add tab's image size; a null scheduler ends animations at once.
    SheetIndexTabs(Measure measure, SizeF addTabImage, IScheduler* scheduler = nullptr);
    ~SheetIndexTabs();
    SheetIndexTabs(const SheetIndexTabs&) = delete;
    SheetIndexTabs& operator=(const SheetIndexTabs&) = delete;

    void setDataSource(SheetIndexTabViewDataSource* source) { m_source = source; }
    void setDelegate(SheetIndexTabViewDelegate* delegate) { m_delegate = delegate; }
    /// Asked after every change of what the widget shows.
    std::function<void()> changed;

    /// A name's tab size: its measured size plus 40 x 20 points.
    SizeF sheetTabSizeWithName(const std::u16string& name) const;
    SizeF sheetTabAddTabSize() const { return {m_addImage.width + 40, m_addImage.height + 20}; }

    void reloadData();
    /// The layout pass for the visible part `bounds` of the content (x is the scroll offset).
    void layout(const RectF& bounds);
    /// The tabs meeting `bounds` (location, length); *startX gets the first one's start.
    std::pair<int, int> tabRangeFromVisibleBounds(const RectF& bounds, double* startX) const;

    void setCurrentTab(int index, bool animated = false);
    int currentTab() const { return m_current; }
    void insertTabAtIndex(int index, bool animated);
    void deleteTabAtIndex(int index, bool animated);
    /// A named animation ended ("DeleteTab", "InsertTag").
    void animationDidStop(const std::string& name);

    /// The view of tab `index`, or null.
    const Tab* tabAtIndex(int index) const;
    void editTabNameAtIndex(int index);
    void cancelTabNameEditAtIndex(int index);

    // What the widget passes in.
    void tabPress(int tag);
    void tabLongPress(int tag);
    void addTabPress();
    void nameFieldDidBeginEditing(int tag);
    /// The name field of the tab with `tag` would end editing with `text`: the rename check.
    bool nameFieldShouldEndEditing(int tag, const std::u16string& text);
    /// Return in the name field: ends it when the check passes.
    void nameFieldShouldReturn(int tag, const std::u16string& text);

    // State.
    const std::vector<std::u16string>& sheetNames() const { return m_names; }
    const std::vector<double>& sheetNameWidths() const { return m_widths; }
    double contentWidth() const { return m_contentWidth; }
    const RectF& addTabFrame() const { return m_addTab; }
    const RectF& topShadowFrame() const { return m_shadow; }
    double topShadowDepth() const { return m_shadowDepth; }
    const std::vector<Tab>& tabs() const { return m_tabs; }
    size_t reusableTabCount() const { return m_reusable.size(); }
    const RectF& bounds() const { return m_bounds; }

private:
    Tab* TabWithTag(int tag);
    Tab MakeTab();
    void Changed();
    double TabCount() const { return static_cast<double>(m_names.size()); }

    Measure m_measure;
    SizeF m_addImage;
    IScheduler* m_scheduler;
    SheetIndexTabViewDataSource* m_source = nullptr;
    SheetIndexTabViewDelegate* m_delegate = nullptr;
    std::vector<std::u16string> m_names;
    std::vector<double> m_widths;
    std::vector<Tab> m_tabs;
    std::vector<Tab> m_reusable;
    /// Deleted tabs fading out until their animation ends.
    std::vector<Tab> m_leaving;
    RectF m_bounds{0, 0, 0, kSheetTabStripHeight};
    RectF m_addTab;
    RectF m_shadow;
    double m_shadowDepth = 0;
    double m_contentWidth = 0;
    int m_current = 0;
    int m_nextId = 1;
    std::vector<uint64_t> m_tasks;
};
