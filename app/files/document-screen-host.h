// What the document screens' hosts share: the one-field dialogs (password, go to a page or a
// cell) shown through the navigator with TextEntryViewController, and the spinner that shows
// while a document opens. Each screen's controller declares its own prompt interface and
// request; OneFieldPromptFor adapts the shared prompt to it.
#pragma once

#include "app/controls/activity-indicator.h"
#include "app/controls/control-geometry.h"
#include "app/files/text-entry-screen.h"
#include "app/ui/navigator.h"

#include <QPointer>

#include <functional>
#include <string>

class IScheduler;
class Screen;

/// One dialog as the shared prompt shows it.
struct OneFieldRequest {
    int tag = 0;
    std::string title;
    std::string prompt;
    std::string placeholder;
    /// A password: the text is hidden and never offered to the input method.
    bool secure = false;
    bool numberPad = false;
    /// Every typed letter capitalised (cell references).
    bool allCaps = false;
    /// A popover pointing at `anchor` (window points); otherwise modal, in `modalStyle`.
    bool popover = false;
    RectF anchor;
    ModalPresentationStyle modalStyle = ModalPresentationStyle::FullScreen;
};

/// The one-field prompt over the navigator of `host`: modal on a phone, a popover on a tablet.
class OneFieldPrompt : public TextEntryViewControllerDelegate {
public:
    using Accept = std::function<void(const std::string& text)>;
    using Cancel = std::function<void()>;

    /// `host` and `scheduler` outlive the prompt.
    OneFieldPrompt(Screen& host, IScheduler& scheduler) : m_host(host), m_scheduler(scheduler) {}
    ~OneFieldPrompt() override { Close(false); }
    OneFieldPrompt(const OneFieldPrompt&) = delete;
    OneFieldPrompt& operator=(const OneFieldPrompt&) = delete;

    /// Shows the dialog (closing one still up); `accept` gets the text on Done, `cancel` runs on
    /// Cancel; the dialog stays up until Close. Nothing shows without a navigator.
    void Show(const OneFieldRequest& request, Accept accept, Cancel cancel);
    /// Takes the dialog down, its field emptied first (a typed password does not linger).
    void Close(bool animated);
    bool Showing() const { return m_prompt != nullptr; }

    void textEntryViewDidAccept(TextEntryViewController* prompt) override;
    void textEntryViewDidCancel(TextEntryViewController* prompt) override;

private:
    Screen& m_host;
    IScheduler& m_scheduler;
    TextEntryViewController* m_prompt = nullptr;
    bool m_popover = false;
    Accept m_accept;
    Cancel m_cancel;
};

/// The shared prompt behind a controller's own prompt interface `Interface`, whose Show takes
/// `Request` (fields named as OneFieldRequest's; numberPad, allCaps and modalStyle where it has
/// them).
template <class Interface, class Request> class OneFieldPromptFor : public Interface {
public:
    OneFieldPromptFor(Screen& host, IScheduler& scheduler) : m_prompt(host, scheduler) {}

    void Show(const Request& request, typename Interface::Accept accept,
              typename Interface::Cancel cancel) override {
        OneFieldRequest one;
        one.tag = request.tag;
        one.title = request.title;
        one.prompt = request.prompt;
        one.placeholder = request.placeholder;
        one.secure = request.secure;
        if constexpr (requires { request.numberPad; })
            one.numberPad = request.numberPad;
        if constexpr (requires { request.allCaps; })
            one.allCaps = request.allCaps;
        if constexpr (requires { request.modalStyle; })
            one.modalStyle = request.modalStyle;
        one.popover = request.popover;
        one.anchor = request.anchor;
        m_prompt.Show(one, std::move(accept), std::move(cancel));
    }
    void Close(bool animated) override { m_prompt.Close(animated); }
    bool Showing() const override { return m_prompt.Showing(); }

private:
    OneFieldPrompt m_prompt;
};

/// The spinner a document screen shows, centred, until its document shows.
class LoadingSpinner {
public:
    /// Made turning, as a child of `parent`; `scheduler` outlives it.
    LoadingSpinner(controls::ActivityIndicator::Style style, IScheduler& scheduler,
                   QWidget* parent);
    ~LoadingSpinner();
    LoadingSpinner(const LoadingSpinner&) = delete;
    LoadingSpinner& operator=(const LoadingSpinner&) = delete;

    /// Centres it in its parent (the parent's resize calls this).
    void center();
    /// Stops and removes it for good.
    void remove();
    bool showing() const { return m_indicator != nullptr; }
    controls::ActivityIndicator* indicator() const { return m_indicator; }

private:
    QPointer<controls::ActivityIndicator> m_indicator;
};
