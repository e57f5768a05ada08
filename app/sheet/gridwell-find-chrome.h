// The widgets of the spreadsheet screen's find mode: the find field standing in the navigation
// bar's title (tag 107), the options toggle and Done in the bar, the single Find Next item in
// the popup toolbar, the options panel over the grid (tag 108), the grid's buttons hidden and
// its formula field disabled; and the keys: Ctrl+F opens find mode, F3 and Enter find the next
// match, Escape leaves. The find itself (GridwellFind) decides; this shows and forwards, and
// answers for the grid.
#pragma once

#include "app/sheet/find-options-panel.h"
#include "app/sheet/gridwell-find.h"
#include "app/ui/screen.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class GridwellDocumentView;
class IDeviceProfile;
class IGridwellDocumentView;
class IScheduler;
class QShortcut;
class QWidget;

/// The find field's and the options panel's view tags.
inline constexpr int kFindTextFieldTag = 107;
inline constexpr int kFindOptionsViewTag = 108;

struct GridwellFindChromeServices {
    /// Required: the screen's widget (keys, the field's parent) and its place on the stack.
    QWidget* screen = nullptr;
    Screen* screenOnStack = nullptr;
    /// Required: the grid's view half and what the controller shows through.
    GridwellDocumentView* grid = nullptr;
    IGridwellDocumentView* documentView = nullptr;
    /// Switches the shown sheet, keeping the controller's record of it; empty: the view's
    /// own setSheet.
    std::function<void(int sheet)> showSheet;
    /// Swaps the popup toolbar's items for find mode's one Find Next item (true) and back;
    /// empty: the toolbar is left alone.
    std::function<void(bool findMode)> showFindToolbarItems;
    /// Asks the toolbar for its items' states again (Find Next follows the field); may be empty.
    std::function<void()> refreshToolbarState;
    /// Required: the options, the alerts and the panel's slide.
    IUserDefaults* store = nullptr;
    IAlerts* alerts = nullptr;
    IScheduler* scheduler = nullptr;
    const IDeviceProfile* device = nullptr;
    /// Null: the engine's own calls.
    const GridwellFindEngine* engine = nullptr;
};

class GridwellFindChrome : public IGridwellFindChrome,
                           public IGridwellFindGrid,
                           public GDWFindOptionsDelegate {
public:
    GridwellFindChrome(std::shared_ptr<GridwellFile> file,
                       const GridwellFindChromeServices& services);
    ~GridwellFindChrome() override;
    GridwellFindChrome(const GridwellFindChrome&) = delete;
    GridwellFindChrome& operator=(const GridwellFindChrome&) = delete;

    GridwellFind& find() { return *m_find; }
    /// Whether the bars show find mode (set as find mode starts, before its bars refresh).
    bool findMode() const { return m_findMode; }
    QLineEdit* findField() const { return m_field; }
    /// The panel while find mode lasts, else null.
    GDWFindOptionsView* optionsView() const { return m_panel; }
    /// The bar's items and title view while find mode lasts.
    std::vector<BarItem> LeftBarItems() const;
    std::vector<BarItem> RightBarItems() const;
    QWidget* TitleView() const;

    // IGridwellFindChrome
    std::string findText() const override;
    void setFindMode(bool on, const std::string& text) override;
    bool toggleOptions() override;
    void focusGrid() override;

    // IGridwellFindGrid
    int sheetNumber() const override;
    double zoomScale() const override;
    double viewScale() const override;
    bool selectionStart(int32_t* row, int32_t* column) override;
    void showSheet(int sheet) override;
    void showMatch(const GridwellPixelRect& rect, gdw_cell_reference cell) override;
    int findDisplayableSheetNear(int sheet) override;
    int findDisplayableSheetAfterWrapped(int sheet) override;

    // GDWFindOptionsDelegate
    void optionsChanged() override;

private:
    void RefreshBars();
    void RefreshToolbar();

    GridwellFindChromeServices m_services;
    QPointer<QLineEdit> m_field;
    QPointer<GDWFindOptionsView> m_panel;
    std::vector<QShortcut*> m_keys;
    bool m_findMode = false;
    std::unique_ptr<GridwellFind> m_find;
};
