/*
 * Keeps three long-lived page widgets and shows one at a time by building a fresh navigation stack
 * whose root is a PageHost borrowing that page. Switching segments throws the stack away but
 * leaves the pages alive, so their pending edits survive. The constructor reads both format
 * snapshots under the file lock, hands them to the pages and opens the start page as its last
 * step. Done asks the pages which of them changed and makes the matching engine calls. Done and
 * Cancel both end in the finished callback, through which PresentTextAttributes closes the screen.
 */
#include "app/wordproc/text-attributes-view-controller.h"

#include "app/controls/segmented-control.h"
#include "app/ui/device-profile.h"
#include "app/ui/localized.h"
#include "app/wordproc/list-option-grid.h"
#include "app/wordproc/pagewell-file.h"
#include "app/wordproc/text-attributes-pages.h"
#include "graphics/font-manager-quartz.h"

#include <QResizeEvent>

#include <mutex>

namespace text_attributes_view_controller {

/// Shows one of the container's pages on its stack. The page stays the container's: the host
/// lends it to the stack and hands it back when it goes, so its edits live as long as the
/// container.
class PageHost : public QWidget, public Screen, public ITitleViewScreen {
public:
    // Reparenting puts the page in the host's child list, and Qt deletes children with their
    // parent. The container's unique_ptr owns the same widget, so the host must let go of it
    // through giveBack() before it dies.
    PageHost(QWidget* page, Screen* pageScreen, QWidget* owner)
        : m_page(page), m_screen(pageScreen), m_owner(owner) {
        m_page->setParent(this);
        m_page->show();
    }
    // This body runs before ~QWidget deletes the children, so the page has already left the child
    // list by then. After an earlier giveBack() it does nothing.
    ~PageHost() override { giveBack(); }
    /// The page goes back to its owner, hidden.
    void giveBack() {
        // Null after a first call, and also when the page widget has been destroyed, since a
        // QPointer clears itself. In both cases m_screen must not be touched.
        if (m_page == nullptr)
            return;
        m_page->hide();
        m_page->setParent(m_owner);
        // The navigator belongs to the stack that is about to go; a page kept alive by the
        // container would otherwise hold on to it.
        m_screen->SetNavigator(nullptr);
        m_page = nullptr;
    }
    std::string ScreenTitle() const override { return m_screen->ScreenTitle(); }
    std::vector<BarItem> LeftBarItems() const override { return m_screen->LeftBarItems(); }
    std::vector<BarItem> RightBarItems() const override { return m_screen->RightBarItems(); }
    QWidget* TitleView() const override {
        // A page is only known here as a Screen, so the title view is found by a cast; a page
        // without one gives the bar null.
        const auto* titled = dynamic_cast<const ITitleViewScreen*>(m_screen);
        return titled != nullptr ? titled->TitleView() : nullptr;
    }
    bool HidesBackButton() const override { return true; }
    std::pair<double, double> PopoverContentSize() const override { return {320, 460}; }
    void WillAppear() override {
        // The page itself is never on the stack, only its host is. It gets the host's navigator
        // here so that it is in place before the page's own WillAppear() runs.
        m_screen->SetNavigator(Navigator());
        m_screen->WillAppear();
    }
    void DidAppear() override { m_screen->DidAppear(); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A host that has given its page back can still be resized while it waits for deletion,
        // and the page may already be laid out in another host.
        if (m_page != nullptr)
            m_page->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_page;
    Screen* m_screen;
    QWidget* m_owner;
};

/// The list page's bar: the container's items and switch.
class ListPage : public ListAttributesViewController, public ITitleViewScreen {
public:
    ListPage(std::shared_ptr<PagewellFile> file, DFontManagerQuartz* fonts, bool tablet,
             TextAttributesBar bar)
        : ListAttributesViewController(std::move(file), fonts, tablet), m_bar(std::move(bar)) {}
    std::vector<BarItem> LeftBarItems() const override { return m_bar.left(); }
    std::vector<BarItem> RightBarItems() const override { return m_bar.right(); }
    QWidget* TitleView() const override { return m_bar.titleView(); }
    bool HidesBackButton() const override { return true; }

private:
    // These functions capture the container's this pointer, so the page must not outlive the
    // container.
    TextAttributesBar m_bar;
};

} // namespace text_attributes_view_controller

using text_attributes_view_controller::PageHost;

TextAttributesViewController::TextAttributesViewController(std::shared_ptr<PagewellFile> file,
                                                           DFontManagerQuartz* fonts,
                                                           int startingAttributeType,
                                                           const IDeviceProfile& device,
                                                           const TextAttributesApplyCalls& calls,
                                                           QWidget* parent)
    : QWidget(parent), m_file(std::move(file)), m_fonts(fonts), m_device(device), m_calls(calls) {
    // The reference is taken before the pages receive the pointer and dropped in the destructor
    // after they are gone.
    if (m_fonts != nullptr)
        (void)m_fonts->AddRefFontManager();
    const bool tablet = device.IsTablet();
    // Segment indexes double as AttributeType values: 0 character, 1 paragraph, 2 list. The
    // handler below passes the index straight on as a type, so the segments and the enum must keep
    // the same order.
    m_segments = new controls::SegmentedControl(3, this);
    m_segments->setImageForSegment(0, TextAttributesImage("formatCharacter_unselected.png"));
    m_segments->setImageForSegment(1, TextAttributesImage("formatParagraph_unselected.png"));
    m_segments->setImageForSegment(2, TextAttributesImage("bulletnumber_unselected.png"));
    m_segments->sizeToFit();
    m_segments->hide();
    m_segments->valueChanged = [this](controls::SegmentedControl* c) {
        switchTextAttributesView(c->selectedSegmentIndex());
    };
    {
        // One hold covers both reads, so no change made under the lock can fall between the two
        // snapshots. A failed read leaves a null format, and the page is still built with it.
        std::lock_guard<PagewellFile> hold(*m_file);
        if (pgw_file_get_character_format(m_file->file(), &m_charFormat) != kResultOk)
            m_charFormat = nullptr;
        if (pgw_file_get_paragraph_format(m_file->file(), &m_paraFormat) != kResultOk)
            m_paraFormat = nullptr;
    }
    // Each page gets a copy of this bar, but the copies all return the same m_segments widget, so
    // only one page's bar can show it at a time.
    TextAttributesBar bar;
    bar.left = [this] { return leftItems(); };
    bar.right = [this] { return rightItems(); };
    bar.titleView = [this]() -> QWidget* { return m_segments; };
    m_character = std::make_unique<CharacterAttributesViewController>(m_charFormat, m_file,
                                                                      m_fonts, tablet);
    m_character->setBar(bar);
    m_character->hide();
    m_paragraph = std::make_unique<ParagraphAttributesViewController>(m_paraFormat, m_file, tablet);
    m_paragraph->setBar(bar);
    m_paragraph->hide();
    m_list = std::make_unique<text_attributes_view_controller::ListPage>(m_file, m_fonts, tablet,
                                                                          bar);
    m_list->hide();
    // The range is settled here because switchTextAttributesView() ignores an unknown type:
    // passing 7 through would leave the screen with no stack, whereas this turns it into
    // kCharacter.
    const int start = startingAttributeType == kParagraph || startingAttributeType == kList
                          ? startingAttributeType
                          : kCharacter;
    switchTextAttributesView(start);
}

TextAttributesViewController::~TextAttributesViewController() {
    // The stack's hosts hand the pages back before the pages go.
    delete m_stack;
    m_stack = nullptr;
    // The pages go before the formats they were given are released below. Stacks still waiting on
    // deleteLater() are children of this widget and go later with ~QWidget; their hosts hold no
    // page any more.
    m_list.reset();
    m_paragraph.reset();
    m_character.reset();
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        (void)pgw_release_character_format(&m_charFormat);
        (void)pgw_release_paragraph_format(&m_paraFormat);
    }
    if (m_fonts != nullptr)
        (void)m_fonts->ReleaseFontManager();
}

std::vector<BarItem> TextAttributesViewController::leftItems() {
    return {BarItem::Button(Localized("Cancel"), [this] { cancelAttributesView(); })};
}

std::vector<BarItem> TextAttributesViewController::rightItems() {
    return {BarItem::Button(Localized("Done"), [this] { doneAttributesView(); })};
}

// Picking the type already shown is not short-cut: the stack is rebuilt all the same, which closes
// any pushed list and returns to the page's root. A type outside the enum changes nothing.
void TextAttributesViewController::switchTextAttributesView(int type) {
    if (type < kCharacter || type > kList)
        return;
    m_type = type;
    m_segments->setSelectedSegmentIndex(type);
    // The whole stack goes, a pick list pushed on the previous page with it; the switch is
    // taken out of the old bar first, since the bar deletes what it holds.
    if (m_stack != nullptr) {
        m_stack->bar()->setTitleView(nullptr);
        m_segments->setParent(this);
        m_segments->hide();
        NavigationStack* old = m_stack;
        m_stack = nullptr;
        old->hide();
        // The pages are handed back now; the stack itself may be in the middle of the tap that
        // switched, so it is deleted once that is over.
        if (old->Depth() > 0)
            if (auto* host = dynamic_cast<PageHost*>(old->ScreenAt(0)))
                host->giveBack();
        old->deleteLater();
    }
    // Both pointers name the same object through its two bases: the QWidget side is reparented and
    // resized, the Screen side answers for the bar and the appearance calls.
    QWidget* page = nullptr;
    Screen* screen = nullptr;
    if (type == kParagraph) {
        page = m_paragraph.get();
        screen = m_paragraph.get();
    } else if (type == kList) {
        page = m_list.get();
        screen = m_list.get();
    } else {
        page = m_character.get();
        screen = m_character.get();
    }
    // No layout manages the stack, so it takes the current size here and follows later changes in
    // resizeEvent().
    m_stack = new NavigationStack(m_device, this);
    m_stack->setGeometry(rect());
    // The stack comes to own the host only; the page stays with its unique_ptr member.
    m_stack->Push(std::make_unique<PageHost>(page, screen, this), false);
    m_stack->show();
}

// The edits live in snapshots that are released with the screen, so there is nothing to undo. The
// callback may lead to this object's destruction, so it has to stay the last step.
void TextAttributesViewController::cancelAttributesView() {
    if (textAttributesViewFinished)
        textAttributesViewFinished(this);
}

void TextAttributesViewController::doneAttributesView() {
    {
        // The inner block ends the hold before the finished callback runs, so code there does not
        // find the file still locked by this screen. Each page is tested separately: if only the
        // paragraph page changed, exactly one engine call is made.
        std::lock_guard<PagewellFile> hold(*m_file);
        if (m_character->charFormatChanged())
            (void)m_calls.setCharacterFormat(m_file->file(), m_charFormat);
        if (m_paragraph->paraFormatChanged())
            (void)m_calls.setParagraphFormat(m_file->file(), m_paraFormat);
        if (m_list->listFormatChanged())
            (void)m_calls.setListFormat(m_file->file(), m_list->listFormat(),
                                        m_list->listManager(), m_list->listShouldContinue());
    }
    if (textAttributesViewFinished)
        textAttributesViewFinished(this);
}

bool TextAttributesViewController::shouldAutorotateToInterfaceOrientation(
    InterfaceOrientation orientation) const {
    return m_device.IsTablet() || orientation != InterfaceOrientation::PortraitUpsideDown;
}

void TextAttributesViewController::WillAppear() {
    // The screen's own bar shows the switch and the buttons: the presenter's bar stays away.
    if (Navigator() != nullptr)
        Navigator()->SetNavigationBarHidden(true, false);
}

void TextAttributesViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Null during early construction and while switchTextAttributesView() is replacing one stack
    // with another.
    if (m_stack != nullptr)
        m_stack->setGeometry(rect());
}

void PresentTextAttributes(INavigator& navigator, const IDeviceProfile& device,
                           std::shared_ptr<PagewellFile> file, DFontManagerQuartz* fonts, int type,
                           const RectF& anchor, std::function<void()> finished) {
    auto screen = std::make_unique<TextAttributesViewController>(std::move(file), fonts, type,
                                                                 device);
    const bool tablet = device.IsTablet();
    INavigator* presenter = &navigator;
    // The callback is set before the screen is moved into the navigator, since the local pointer
    // is empty afterwards. It keeps a plain pointer to the navigator, which therefore has to
    // outlive the screen.
    screen->textAttributesViewFinished = [presenter, tablet,
                                          finished](TextAttributesViewController*) {
        // The way out has to match the way in, so the tablet answer used for presenting is
        // captured instead of being asked for again. The caller's function runs after the
        // dismissal has been requested.
        if (tablet)
            presenter->DismissPopover();
        else
            presenter->DismissModal(true);
        if (finished)
            finished();
    };
    if (tablet)
        navigator.PresentPopover(std::move(screen), anchor);
    else
        navigator.PresentModal(std::move(screen), true);
}
