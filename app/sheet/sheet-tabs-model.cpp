/*
 * Works out where the tabs of a sheet bar lie, which are visible and how they stack, and keeps
 * them in step as sheets are inserted, deleted and renamed. reloadData() turns the source's names
 * into widths, and layout() gives views to the tabs in the visible rectangle and recycles the
 * others. Inserting and deleting shift the present views at once and, when animated, schedule a
 * layout for the end of the delay. A tag is kSheetTabTagBase plus the sheet's index, so tags,
 * names and widths have to be shifted together. Presses and name edits go to the delegate.
 */
#include "app/sheet/sheet-tabs-model.h"

#include <algorithm>

#include "appbase/scheduler.h"

namespace {

// The platform's default view animation.
constexpr int64_t kTabAnimationMs = 200;

// Rectangles that merely touch do not meet, and neither does one without width.
bool TabMeets(const RectF& a, const RectF& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height && a.width > 0 && b.width > 0;
}

} // namespace

// Outlines a tab that hangs from the top edge and narrows downwards. For 100 by 40 it runs along
// the top, slants to (85, 30), curves to (75, 35), follows the bottom to (25, 35), curves up to
// (15, 30) and closes at (0, 0). A curve step gives its end point first, then its control point.
std::vector<SheetTabShapeStep> SheetTabShape(double W, double H) {
    using S = SheetTabShapeStep;
    return {
        {S::kMove, 0, 0},
        {S::kLine, W, 0},
        {S::kLine, W - 15, H - 10},
        {S::kQuad, W - 25, H - 5, W - 20, H - 5},
        {S::kLine, 25, H - 5},
        {S::kQuad, 15, H - 10, 20, H - 5},
        {S::kClose},
    };
}

SheetIndexTabs::SheetIndexTabs(Measure measure, SizeF addTabImage, IScheduler* scheduler)
    : m_measure(std::move(measure)), m_addImage(addTabImage), m_scheduler(scheduler) {
    m_addTab = {0, 0, sheetTabAddTabSize().width, 0};
    m_contentWidth = 0;
}

SheetIndexTabs::~SheetIndexTabs() {
    // The scheduled tasks capture this object and must not run after it is gone.
    if (m_scheduler != nullptr)
        for (uint64_t task : m_tasks)
            m_scheduler->Cancel(task);
}

void SheetIndexTabs::Changed() {
    if (changed)
        changed();
}

SizeF SheetIndexTabs::sheetTabSizeWithName(const std::u16string& name) const {
    const SizeF text = m_measure ? m_measure(name) : SizeF{};
    return {text.width + 40, text.height + 20};
}

SheetIndexTabs::Tab* SheetIndexTabs::TabWithTag(int tag) {
    for (Tab& tab : m_tabs)
        if (tab.tag == tag)
            return &tab;
    return nullptr;
}

const SheetIndexTabs::Tab* SheetIndexTabs::tabAtIndex(int index) const {
    return const_cast<SheetIndexTabs*>(this)->TabWithTag(kSheetTabTagBase + index);
}

SheetIndexTabs::Tab SheetIndexTabs::MakeTab() {
    Tab tab;
    tab.id = m_nextId++;
    return tab;
}

// Rebuilds names, widths and the content width, but leaves the views to the next layout(). Each
// tab advances by its width less the overlap: with an overlap of 10, widths of 100 and 120 start
// at 0 and 90, and the add tab at 200.
void SheetIndexTabs::reloadData() {
    m_names.clear();
    m_widths.clear();
    double sum = 0;
    if (m_source != nullptr) {
        const int count = std::max(0, m_source->numberOfSheetsInTabView(*this));
        for (int i = 0; i < count; ++i) {
            std::u16string name = m_source->nameForSheetAtIndex(*this, i);
            const double width = std::clamp(sheetTabSizeWithName(name).width, kSheetTabMinWidth,
                                            kSheetTabMaxWidth);
            m_names.push_back(std::move(name));
            m_widths.push_back(width);
            sum += width - kSheetTabOverlap;
        }
    }
    m_addTab.x = sum;
    m_contentWidth = sum + m_addTab.width;
    Changed();
}

// Returns the first visible index and the number of tabs. With three tabs of 100 and an overlap of
// 10, the right edges are 100, 190 and 280; bounds from 120 to 220 give {1, 2} and a startX of 90.
// If no tab reaches the bounds, the whole range is returned and startX is not written, so the
// caller must set it beforehand.
std::pair<int, int> SheetIndexTabs::tabRangeFromVisibleBounds(const RectF& b, double* startX) const {
    const int count = static_cast<int>(m_widths.size());
    double x = 0;
    int location = -1;
    for (int i = 0; i < count; ++i) {
        const double right = x + m_widths[size_t(i)];
        if (location < 0 && right >= b.x) {
            location = i;
            if (startX != nullptr)
                *startX = x;
        }
        if (location >= 0 && right >= b.x + b.width)
            return {location, i - location + 1};
        x += m_widths[size_t(i)] - kSheetTabOverlap;
    }
    if (location < 0)
        return {0, count};
    return {location, count - location};
}

void SheetIndexTabs::layout(const RectF& b) {
    m_bounds = b;
    if (m_source != nullptr &&
        m_source->numberOfSheetsInTabView(*this) != static_cast<int>(m_names.size()))
        reloadData();
    // Views that left the visible rectangle wait for reuse.
    for (auto it = m_tabs.begin(); it != m_tabs.end();) {
        if (it->tag > 999 && !TabMeets(it->frame, b)) {
            // The editing flags are cleared so that the next sheet to use this view does not open
            // in edit mode.
            it->nameEditing = false;
            it->nameEnabled = false;
            m_reusable.push_back(std::move(*it));
            it = m_tabs.erase(it);
        } else {
            ++it;
        }
    }
    double x = 0;
    const auto [location, length] = tabRangeFromVisibleBounds(b, &x);
    const double count = TabCount();
    for (int i = location; i < location + length; ++i) {
        Tab* tab = TabWithTag(kSheetTabTagBase + i);
        if (tab == nullptr) {
            if (!m_reusable.empty()) {
                m_tabs.push_back(std::move(m_reusable.back()));
                m_reusable.pop_back();
            } else {
                m_tabs.push_back(MakeTab());
            }
            tab = &m_tabs.back();
        }
        // A name being typed is not overwritten by the stored one.
        if (!tab->nameEditing)
            tab->name = m_names[size_t(i)];
        tab->current = i == m_current;
        tab->frame = {x, 0, m_widths[size_t(i)], b.height};
        tab->tag = kSheetTabTagBase + i;
        tab->alpha = 1;
        // Tabs on the left cover those on their right, the shadow lies above them, and the current
        // tab tops all. With 3 tabs and index 1 current, the depths are 3, 5 and 1, and the shadow
        // has 4.
        tab->depth = i == m_current ? count + 2 : count - i;
        x += m_widths[size_t(i)] - kSheetTabOverlap;
    }
    m_addTab.x = m_contentWidth - m_addTab.width;
    m_addTab.height = b.height;
    const double W = std::max(m_contentWidth, b.width);
    m_shadow = {0, -10, W, 10};
    m_shadowDepth = count + 1;
    Changed();
}

// Either tab may have no view, in which case the next layout() sets its depth from m_current. The
// old tab is handled first, so choosing the current tab again leaves it current.
void SheetIndexTabs::setCurrentTab(int a, bool animated) {
    (void)animated;
    const double count = TabCount();
    if (Tab* old = TabWithTag(kSheetTabTagBase + m_current)) {
        old->depth = count - m_current;
        old->current = false;
    }
    if (Tab* now = TabWithTag(kSheetTabTagBase + a)) {
        now->depth = count + 2;
        now->current = true;
    }
    m_current = a;
    Changed();
}

// The source must already contain the new sheet, because its name is read at index i.
void SheetIndexTabs::insertTabAtIndex(int i, bool animated) {
    const Tab* anchor = TabWithTag(kSheetTabTagBase + i);
    // Copied before the loop below moves the anchor to the right.
    const RectF at = anchor != nullptr ? anchor->frame : m_addTab;
    const std::u16string name = m_source != nullptr ? m_source->nameForSheetAtIndex(*this, i)
                                                    : std::u16string();
    const double w = sheetTabSizeWithName(name).width;
    const double shift = w - kSheetTabOverlap;
    const int last = static_cast<int>(m_names.size()) - 1;
    // Runs from the end so that a raised tag never equals one still waiting to be raised.
    for (int k = last; k >= i; --k) {
        if (Tab* tab = TabWithTag(kSheetTabTagBase + k)) {
            tab->frame.x += shift;
            tab->tag += 1;
        }
    }
    m_addTab.x += shift;
    const size_t pos = static_cast<size_t>(std::clamp(i, 0, last + 1));
    m_names.insert(m_names.begin() + static_cast<std::ptrdiff_t>(pos), name);
    m_widths.insert(m_widths.begin() + static_cast<std::ptrdiff_t>(pos), w);
    Tab fresh = MakeTab();
    fresh.frame = {at.x, at.y, w, m_bounds.height};
    fresh.name = name;
    fresh.tag = kSheetTabTagBase + i;
    fresh.alpha = 1;
    fresh.depth = TabCount() - i;
    m_tabs.push_back(std::move(fresh));
    m_shadowDepth = TabCount() + 1;
    m_contentWidth += shift;
    if (animated && m_scheduler != nullptr)
        m_tasks.push_back(m_scheduler->After(kTabAnimationMs, [this] { animationDidStop("InsertTag"); }));
    // The selected sheet has moved up one index with its tag, so the selection follows it:
    // inserting at 1 turns a current 2 into 3.
    if (m_current >= i)
        setCurrentTab(m_current + 1, animated);
    Changed();
}

void SheetIndexTabs::deleteTabAtIndex(int i, bool animated) {
    if (i < 0 || static_cast<size_t>(i) >= m_widths.size())
        return;
    const double w = m_widths[size_t(i)];
    const double shift = w - kSheetTabOverlap;
    for (auto it = m_tabs.begin(); it != m_tabs.end(); ++it) {
        if (it->tag == kSheetTabTagBase + i) {
            Tab out = std::move(*it);
            m_tabs.erase(it);
            out.alpha = 0;
            out.tag = 0;
            // An animated tab is kept in m_leaving, out of reach of tag lookups, until its delay
            // ends; otherwise it is dropped here.
            if (animated && m_scheduler != nullptr)
                m_leaving.push_back(std::move(out));
            break;
        }
    }
    const int last = static_cast<int>(m_names.size()) - 1;
    // Runs upwards, the reverse of inserting, because each lowered tag takes the place just freed.
    for (int k = i; k <= last; ++k) {
        if (Tab* tab = TabWithTag(kSheetTabTagBase + k)) {
            tab->frame.x -= shift;
            tab->tag -= 1;
        }
    }
    m_addTab.x -= shift;
    m_widths.erase(m_widths.begin() + i);
    m_names.erase(m_names.begin() + i);
    m_contentWidth -= shift;
    if (animated && m_scheduler != nullptr)
        m_tasks.push_back(m_scheduler->After(kTabAnimationMs, [this] { animationDidStop("DeleteTab"); }));
    if (m_current >= i)
        setCurrentTab(m_current - 1, animated);
    Changed();
}

void SheetIndexTabs::animationDidStop(const std::string& name) {
    if (name == "DeleteTab") {
        // Every deletion waits equally long, so the front entry is the one that started first.
        if (!m_leaving.empty())
            m_leaving.erase(m_leaving.begin());
        layout(m_bounds);
    } else if (name == "InsertTag") {
        layout(m_bounds);
    }
}

void SheetIndexTabs::editTabNameAtIndex(int index) {
    Tab* tab = TabWithTag(kSheetTabTagBase + index);
    if (tab == nullptr)
        return;
    tab->nameEnabled = true;
    tab->nameEditing = true;
    Changed();
    nameFieldDidBeginEditing(tab->tag);
}

void SheetIndexTabs::cancelTabNameEditAtIndex(int index) {
    Tab* tab = TabWithTag(kSheetTabTagBase + index);
    if (tab == nullptr)
        return;
    tab->nameEnabled = false;
    tab->nameEditing = false;
    // Brings back the stored name, since the view may hold half-typed text.
    if (static_cast<size_t>(index) < m_names.size())
        tab->name = m_names[size_t(index)];
    Changed();
}

void SheetIndexTabs::tabPress(int tag) {
    // Tags below the base, such as the 0 of a leaving tab, belong to no sheet.
    if (m_delegate != nullptr && tag >= kSheetTabTagBase)
        m_delegate->didPressTabAtIndex(*this, tag - kSheetTabTagBase);
}

void SheetIndexTabs::tabLongPress(int tag) {
    if (m_delegate != nullptr && tag >= kSheetTabTagBase)
        m_delegate->didLongPressTabAtIndex(*this, tag - kSheetTabTagBase);
}

void SheetIndexTabs::addTabPress() {
    if (m_delegate != nullptr)
        m_delegate->sheetIndexTabViewDidPressAddTab(*this);
}

void SheetIndexTabs::nameFieldDidBeginEditing(int tag) {
    if (m_delegate != nullptr)
        m_delegate->didBeginEditingTabNameAtIndex(*this, tag - kSheetTabTagBase);
}

bool SheetIndexTabs::nameFieldShouldEndEditing(int tag, const std::u16string& text) {
    const int index = tag - kSheetTabTagBase;
    Tab* tab = TabWithTag(tag);
    // The text is kept in the view before the delegate decides, so a refused name stays there for
    // further editing.
    if (tab != nullptr)
        tab->name = text;
    if (m_delegate == nullptr)
        return true;
    if (!m_delegate->shouldTabAtIndexEndEditingWithName(*this, index, text))
        return false;
    if (index < 0 || static_cast<size_t>(index) >= m_names.size())
        return true;
    // Name and width have to be stored before layout(), which copies both into the views; the
    // content width changes by the difference alone.
    m_names[size_t(index)] = text;
    const double width = sheetTabSizeWithName(text).width;
    m_contentWidth += width - m_widths[size_t(index)];
    m_widths[size_t(index)] = width;
    if (tab != nullptr) {
        tab->nameEditing = false;
        tab->nameEnabled = false;
    }
    layout(m_bounds);
    return true;
}

void SheetIndexTabs::nameFieldShouldReturn(int tag, const std::u16string& text) {
    if (!nameFieldShouldEndEditing(tag, text))
        return;
    // The tab is looked up again because layout() may have recycled its view. Clearing the flags
    // here also covers the paths that accept the name without storing it.
    if (Tab* tab = TabWithTag(tag)) {
        tab->nameEditing = false;
        tab->nameEnabled = false;
    }
    Changed();
}
