// The PDF screen's alerts and one-field dialogs, dispatched by tag.
#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "app/slides/pdf/pdf-file.h"
#include "app/slides/pdf/pdf-view-controller.h"
#include "app/ui/localized-alert.h"
#include "app/ui/localized.h"

#include <cstdio>

namespace {

// The format is a translated text chosen at run time, so the compiler cannot check it: each
// translation needs exactly two %d, lower bound first. Results over 255 characters are cut.
std::string FormatPageRange(const std::string& format, int a, int b) {
    char text[256];
    std::snprintf(text, sizeof text, format.c_str(), a, b);
    return text;
}

} // namespace

// Shown when an open reports that a password is needed, and again after the alert about a wrong
// one. Accepting starts another open; cancelling leaves the screen.
void PDFViewController::showPasswordDialog() {
    PDFFieldRequest request;
    request.tag = kPDFTagPasswordDialog;
    request.title = Localized("Enter Password");
    request.prompt = Localized("Enter Password To Open File");
    request.placeholder = Localized("password");
    request.secure = true;
    // Both callbacks hold the screen weakly, since the answer may come after it is gone.
    std::weak_ptr<bool> alive = m_alive;
    m_services.fieldPrompt->Show(
        request,
        [this, alive](const std::string& text) {
            if (auto live = alive.lock(); live && *live)
                textEntryViewDidAccept(kPDFTagPasswordDialog, text);
        },
        [this, alive] {
            if (auto live = alive.lock(); live && *live)
                textEntryViewDidCancel(kPDFTagPasswordDialog);
        });
}

// Dismissing this alert brings the password dialog back through alertViewWillDismiss, so the user
// can go on trying until an open succeeds or the dialog is cancelled.
void PDFViewController::showIncorrectPasswordDialog() {
    AlertRequest alert;
    alert.tag = kPDFTagInvalidPassword;
    alert.title = Localized("Invalid Password");
    alert.message = Localized(
        "The password entered is invalid. Please make sure you are entering it correctly.");
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts->Show(alert, [this, alive](int tag, int button) {
        if (auto live = alive.lock(); live && *live)
            alertViewWillDismiss(tag, button);
    });
}

// Picks the message by the open's result code; codes without a text of their own get the general
// one. The tag makes the dismissal pop the screen, as there is no document to show.
void PDFViewController::showUnexpectedErrorDialog(int code) {
    AlertRequest alert;
    alert.tag = kPDFTagUnexpectedError;
    alert.title = Localized("Error");
    switch (code) {
    case PDFFile::kNoFile:
        alert.message = Localized("The file is no longer there.");
        break;
    case PDFFile::kNotPdf:
        alert.message = Localized("This file is damaged or is not a PDF document, and cannot be "
                                  "opened.");
        break;
    default:
        alert.message = Localized("This PDF document cannot be opened.");
        break;
    }
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    std::weak_ptr<bool> alive = m_alive;
    m_services.alerts->Show(alert, [this, alive](int tag, int button) {
        if (auto live = alive.lock(); live && *live)
            alertViewWillDismiss(tag, button);
    });
}

void PDFViewController::showSaveAsFailedDialog(ResultCode code) {
    // The same words as the open's error, but untagged: the screen stays.
    AlertRequest alert;
    alert.title = Localized("Error");
    alert.message = LocalizedWith("The copy could not be saved: %@.", "%@", AlertReason(code));
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    // The empty handler means the dismissal never reaches alertViewWillDismiss, so no tag or alive
    // check is needed.
    m_services.alerts->Show(alert, {});
}

// Shown over the go to page dialog, which stays open for another attempt.
void PDFViewController::showInvalidPageNumberDialog() {
    AlertRequest alert;
    alert.title = Localized("Invalid Page Number");
    alert.message = FormatPageRange(Localized("You must enter a page number between %d and %d"), 1,
                                    m_numberOfPages);
    alert.buttons = {Localized("OK")};
    alert.cancelIndex = 0;
    m_services.alerts->Show(alert, {});
}

// Decides by tag what follows an alert. A new alert that passes its dismissal here needs its own
// case, or it is just logged.
void PDFViewController::alertViewWillDismiss(int tag, int buttonIndex) {
    (void)buttonIndex;
    switch (tag) {
    case kPDFTagInvalidPassword:
        showPasswordDialog();
        break;
    case kPDFTagUnexpectedError:
        Pop();
        break;
    default:
        ConsoleLog("PDF::Unexpected alert!");
        break;
    }
}

void PDFViewController::textEntryViewDidAccept(int tag, const std::string& text) {
    switch (tag) {
    case kPDFTagPasswordDialog:
        m_services.fieldPrompt->Close(false);
        // Must be set before openDocument, which copies it for the worker. A stored password also
        // tells openDidFinish that a further refusal means a wrong password and not a first
        // request.
        m_currentPassword = text;
        openDocument();
        break;
    case kPDFTagGoToPage: {
        // Digits only, within the document: anything else keeps the dialog up.
        long long n = 0;
        bool number = !text.empty() && text.size() <= 9;
        for (char c : text) {
            if (c < '0' || c > '9') {
                number = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        // In a 12 page document "7" passes, while an empty text, "0", "13" and "7a" bring up the
        // alert and return before the dialog is closed.
        if (!number || n < 1 || n > m_numberOfPages) {
            showInvalidPageNumberDialog();
            return;
        }
        m_services.fieldPrompt->Close(true);
        // The user counts from 1 and the pages from 0, so an entry of 7 shows index 6.
        const int page = static_cast<int>(n) - 1;
        // Same split as in goToChoiceSelected: full page mode turns to the page, the thumbnails
        // are scrolled to it and the current page stays.
        if (m_view == nullptr || m_view->fullPageMode()) {
            setCurrentPage(page, true);
            if (m_view != nullptr && m_view->zoomState() != 0)
                m_view->scrollToPageTop();
        } else {
            m_view->scrollThumbnailToVisible(page, true);
        }
        break;
    }
    default:
        m_services.fieldPrompt->Close(true);
        break;
    }
}

void PDFViewController::textEntryViewDidCancel(int tag) {
    switch (tag) {
    case kPDFTagPasswordDialog:
        // Nothing is stored and a sent document is not deleted.
        m_services.fieldPrompt->Close(false);
        // With this set, a later closeDocument returns at its first check, before it would store
        // the page or unlink the file.
        m_finished = true;
        m_state = State::kClosed;
        Pop();
        break;
    default:
        m_services.fieldPrompt->Close(true);
        break;
    }
}
