// Fakes the browser tests share: a screen that records what it was made from, a navigator
// that keeps what was pushed and presented, and a list view that shows every row.
#pragma once

#include "app/ui/file-browser.h"
#include "app/ui/navigator.h"
#include "app/ui/screen-factory.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace browser_fakes {

class FakeScreen : public Screen {
public:
    FakeScreen(std::string kind, ScreenArgs args) : kind(std::move(kind)), args(std::move(args)) {}
    std::string ScreenTitle() const override { return kind; }
    std::string kind;
    ScreenArgs args;
};

// Owns the screens it is given and hands out borrowed pointers. Pop and PopToRoot leave `pushed`
// alone, so Depth counts every push so far and Top is the latest one.
class FakeNavigator : public INavigator {
public:
    void Push(std::unique_ptr<Screen> screen, bool) override {
        pushed.push_back(std::move(screen));
    }
    bool Pop(bool) override { return false; }
    void PopToRoot(bool) override {}
    void PresentModal(std::unique_ptr<Screen> screen, bool) override {
        modal = std::move(screen);
        modalStyle = ModalPresentationStyle::FullScreen;
    }
    void PresentModalWithStyle(std::unique_ptr<Screen> screen, ModalPresentationStyle style,
                               bool animated) override {
        PresentModal(std::move(screen), animated);
        // PresentModal resets the style to FullScreen, so the wanted style must be stored after
        // that call.
        modalStyle = style;
    }
    void DismissModal(bool animated) override {
        modal.reset();
        // Recorded even when no modal was up, so the list counts calls and not screens that
        // closed.
        dismissals.push_back(animated);
    }
    void PresentPopover(std::unique_ptr<Screen>, const RectF&) override {}
    void DismissPopover() override {}
    Screen* Top() const override { return pushed.empty() ? nullptr : pushed.back().get(); }
    Screen* Modal() const override { return modal.get(); }
    Screen* Popover() const override { return nullptr; }
    size_t Depth() const override { return pushed.size(); }
    void RefreshBars(Screen*) override {}
    void SetToolbarHidden(bool, bool) override {}
    void SetNavigationBarHidden(bool, bool) override {}
    NavigationBarInfo NavigationBar() const override { return {}; }

    std::vector<std::unique_ptr<Screen>> pushed;
    std::unique_ptr<Screen> modal;
    ModalPresentationStyle modalStyle = ModalPresentationStyle::FullScreen;
    std::vector<bool> dismissals;
};

/// Shows every row; keeps the titles it showed at the last reload.
class FakeView : public IFileBrowserView {
public:
    explicit FakeView(FileBrowserViewController& browser) : browser(browser) {}
    void ReloadRows() override {
        titles.clear();
        // Rows come from section 0 alone.
        const int n = browser.numberOfRows(0);
        for (int r = 0; r < n; ++r)
            titles.push_back(browser.rowAt(r).title);
        ++reloads;
    }
    // `deleted` and `slid` grow together: entry i of both describes the same call. The browser
    // must have dropped the rows already, because the reload reads its current rows. That reload
    // also adds to `reloads`, as does the one in ReplaceRows.
    void DeleteRows(const std::vector<int>& rows, bool slideLeft) override {
        deleted.push_back(rows);
        slid.push_back(slideLeft);
        ReloadRows();
    }
    void ReplaceRows(const std::vector<int>& rows) override {
        // Holds the latest call's rows only, while `deleted` keeps the rows of each call.
        replaced = rows;
        ReloadRows();
    }
    // Answers from the titles of the last reload, so it is empty before the first one and does not
    // follow later changes in the browser.
    std::vector<int> VisibleRows() const override {
        std::vector<int> rows;
        for (size_t r = 0; r < titles.size(); ++r)
            rows.push_back(int(r));
        return rows;
    }
    // `row` must be an index into the titles of the last reload; it is not checked.
    std::string ShownTitle(int row) const override { return titles[size_t(row)]; }
    // Unmarking stores false and keeps the entry, so a test can tell an unmarked row from one that
    // was never touched.
    void ShowMark(int row, bool marked) override { marks[row] = marked; }
    void ClearVisibleMarks() override { marks.clear(); }
    void DeselectRow(int, bool) override {}
    void EditingChanged(bool e, bool) override { editing = e; }
    void BarsChanged(bool) override { ++barChanges; }
    // The interface asks for a mutable navigator from a const method, hence the cast.
    INavigator* Navigator() const override { return const_cast<FakeNavigator*>(&navigator); }

    FileBrowserViewController& browser;
    FakeNavigator navigator;
    std::vector<std::string> titles;
    std::vector<std::vector<int>> deleted;
    std::vector<bool> slid;
    std::vector<int> replaced;
    std::map<int, bool> marks;
    bool editing = false;
    int reloads = 0;
    int barChanges = 0;
};

} // namespace browser_fakes
