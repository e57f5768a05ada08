// The word screen's tablet form: the phone screen's controller with its own toolbar of file
// commands in place of the navigation bar, whose file-information and file-options items open
// popovers. Nothing in the program makes it (the viewer selector makes the phone screen on every
// device); it is kept whole for a tablet layout to come.
#pragma once

#include "app/ui/table-source.h"
#include "app/wordproc/pagewell-document-view-controller.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FileUtils;

/// One item of the tablet toolbar as the widgets draw it.
struct TabletToolbarItem {
    enum class Kind { kButton, kFlexibleSpace, kUndoRedo };
    enum class Style { kPlain, kBordered };
    Kind kind = Kind::kButton;
    /// The item's id; -1 for a space.
    int tag = -1;
    std::string image;
    std::string title;
    Style style = Style::kBordered;
    bool enabled = true;
};

/// The undo and redo buttons of the tablet toolbar: a momentary two-segment control.
struct TabletUndoRedoButtons {
    std::array<std::string, 2> images{"undo_unselected.png", "redo_unselected.png"};
    std::array<bool, 2> enabled{true, true};
    bool momentary = true;
};

class PagewellDocumentViewControllerTablet : public PagewellDocumentViewController {
public:
    /// The toolbar's item ids.
    enum ItemId {
        kBack = 0,
        kNew = 1,
        kUndoRedo = 2,
        kTitle = 3,
        kFileInfo = 4,
        kOptions = 5,
        kFullScreen = 6
    };
    /// The file-options table's tag; tables with other tags have no rows.
    static constexpr int kFileOptionsTableTag = 1000;
    static constexpr int kFileOptionsRows = 4;
    static constexpr double kFileOptionsWidth = 320;
    static constexpr double kFileOptionsRowHeight = 44;
    /// The tag of the toolbar view in the screen's view.
    static constexpr int kTabletToolbarViewTag = 10002;

    /// Makes the popovers' screens; empty: the details screen and the options table.
    struct PopoverMakers {
        std::function<std::unique_ptr<Screen>(const std::string& path)> fileInfo;
        std::function<std::unique_ptr<Screen>(ITableSource& source)> fileOptions;
    };

    /// As the phone screen's creation, then the undo and redo buttons. Null when the file
    /// object cannot be made.
    static std::unique_ptr<PagewellDocumentViewControllerTablet>
    initWithFilePath(const std::string& filePath, uint32_t flags,
                     const WordScreenServices& services, Screen& host, PopoverMakers makers = {});
    ~PagewellDocumentViewControllerTablet() override;

    /// A new item for `id`; none for an unknown id, and none for the undo/redo item while the
    /// buttons do not exist.
    std::optional<TabletToolbarItem> toolbarItemForId(int id) const;
    /// Builds the toolbar's items once.
    void initToolbarItems();
    const std::vector<TabletToolbarItem>& defaultTabletToolbarItems() const {
        return m_defaultTabletToolbarItems;
    }
    const std::optional<TabletUndoRedoButtons>& undoRedoButtons() const {
        return m_undoRedoButtons;
    }
    /// Both undo and redo segments enabled.
    void refreshToolbar();
    /// An item was pressed; `anchor` is its frame in the navigator's coordinates.
    void toolbarItemPressed(int tag, const RectF& anchor = {});
    void showFileInfoPopover(const RectF& anchor);
    void showFileOptionsPopover(const RectF& anchor);
    /// The popover this screen put up, while it is up.
    Screen* currentPopover() const;

    // The file-options table.
    int numberOfRowsInTable(int tableTag) const;
    TableCell cellForRow(int tableTag, int row) const;
    void didSelectRow(int tableTag, int row);

    void viewWillAppear(bool animated);
    void viewWillDisappear(bool animated);
    /// Popups stay as they are over a rotation on the tablet.
    void willRotateToInterfaceOrientation() override {}
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const;

private:
    PagewellDocumentViewControllerTablet(const WordScreenServices& services, Screen& host,
                                         PopoverMakers makers);
    class OptionsSource;
    void DismissCurrentPopover(bool animated);
    void PresentPopover(std::unique_ptr<Screen> screen, const RectF& anchor);
    bool IsTabletDevice() const;

    PopoverMakers m_makers;
    std::unique_ptr<FileUtils> m_fileTypes;
    std::unique_ptr<OptionsSource> m_optionsSource;
    std::vector<TabletToolbarItem> m_defaultTabletToolbarItems;
    std::optional<TabletUndoRedoButtons> m_undoRedoButtons;
    /// The popover screen this controller presented (the navigator owns it).
    Screen* m_currentPopover = nullptr;
};
