// Taps on the word screen's document items: the callout of notes, comments, text boxes and
// unsupported features, inside links into the main text, and outside links, which go only to
// the link opener (http, https and mailto, after the user has seen the address).
#include "appbase/alerts.h"
#include "appbase/console-log.h"
#include "app/ui/localized.h"
#include "app/ui/url-opener.h"
#include "app/wordproc/pagewell-document-view-controller.h"
#include "app/wordproc/pagewell-file.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::string Utf8(const uint16_t* units, size_t count) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(units), qsizetype(count))
        .toStdString();
}

struct ItemKind {
    int32_t kind;
    const char* title;
    /// The view the item's text is read from; kPgwViewNone: a fixed message.
    pgw_view_mode view;
};

constexpr ItemKind kItemKinds[] = {
    {kPgwClickHiddenItem, "Unsupported Feature", kPgwViewNone},
    {kPgwClickTextBox, "Text Box", kPgwViewTextBoxes},
    {kPgwClickEndnote, "Endnote", kPgwViewEndnotes},
    {kPgwClickFootnote, "Footnote", kPgwViewFootnotes},
    {kPgwClickComment, "Comment", kPgwViewComments},
};

constexpr char kUnsupportedMessage[] =
    "This icon represents an unsupported feature.  If you delete the icon, the corresponding "
    "feature will be removed.";

} // namespace

void PagewellDocumentViewController::handleClickedOnDocumentItem(const pgw_click_info& info,
                                                                 controls::PointF pixels) {
    if (info.kind == kPgwClickUrl) {
        std::string address;
        {
            std::lock_guard<PagewellFile> hold(*m_file);
            const uint16_t* url = info.link.url;
            size_t length = 0;
            while (url != nullptr && length < wordscreen::kMaxLinkAddressUnits && url[length] != 0)
                ++length;
            if (url != nullptr)
                address = Utf8(url, length);
        }
        OpenLink(address);
        return;
    }
    if (info.kind == kPgwClickInternalLink) {
        // Only a place in the main text can be shown; a target in a note or a comment is left.
        if (info.target.view != kPgwViewMain)
            return;
        ResultCode rc = kResultOk;
        {
            std::lock_guard<PagewellFile> hold(*m_file);
            rc = pgw_file_set_selection(m_file->file(), kPgwViewMain, info.target.start,
                                        info.target.end);
        }
        if (rc == kResultOk) {
            if (cursorChange)
                cursorChange(true);
            if (m_commandsView != nullptr)
                m_commandsView->ShowSelection(false, true);
        }
        return;
    }
    const ItemKind* item = nullptr;
    for (const ItemKind& k : kItemKinds)
        if (k.kind == info.kind)
            item = &k;
    if (item == nullptr)
        return;

    // The bubble points at the middle of the item's first rectangle, or where the finger was
    // when the engine gives none.
    controls::PointF focus = pixels;
    std::string message;
    {
        std::lock_guard<PagewellFile> hold(*m_file);
        pgw_click_region region{};
        if (m_active != nullptr &&
            pgw_pagination_get_current_click_region(m_active, kPgwViewMain, int32_t(pixels.x),
                                                    int32_t(pixels.y), &region) == kResultOk &&
            region.count > 0) {
            const ost_rect& r = region.rects[0];
            focus = {r.x + r.width / 2.0, r.y + r.height / 2.0};
        }
        if (item->view == kPgwViewNone) {
            message = kUnsupportedMessage;
        } else if (info.target.end > info.target.start) {
            // The text is read within the item's own range, and no further than a bubble shows.
            const uint32_t count =
                std::min(info.target.end - info.target.start, wordscreen::kMaxItemTextUnits);
            std::vector<uint16_t> buffer(count);
            int32_t length = int32_t(count);
            if (pgw_file_get_predictive_text(m_file->file(), item->view, info.target.start,
                                             int32_t(count), buffer.data(), &length) == kResultOk)
                message =
                    Utf8(buffer.data(), size_t(std::clamp<int32_t>(length, 0, int32_t(count))));
        }
    }
    const double scale = screenScale();
    const controls::PointF point{focus.x / scale, focus.y / scale};
    if (m_commandsView != nullptr)
        m_commandsView->ShowInfoBubble(Localized(item->title),
                                       item->view == kPgwViewNone ? Localized(message) : message,
                                       Localized("OK"), point);
}

void PagewellDocumentViewController::actionSelected() {
    if (m_commandsView != nullptr)
        m_commandsView->DismissInfoBubble();
}

void PagewellDocumentViewController::OpenLink(const std::string& address) {
    // Whatever a document holds is not handed to the system: a local file, a script or another
    // program's scheme is refused, and the user sees what was refused.
    if (!UrlSchemeAllowed(address) || m_services.urlOpener == nullptr) {
        ConsoleLog("OSTX word screen: link not opened: %s", address.c_str());
        AlertRequest request;
        request.title = Localized("Link Not Opened");
        request.message =
            Localized("Only web and mail addresses open from a document. This link goes to:") +
            "\n" + address;
        request.buttons = {Localized("OK")};
        request.cancelIndex = 0;
        m_services.alerts->Show(request, nullptr);
        return;
    }
    m_services.urlOpener->Open(address, [address](bool opened) {
        if (!opened)
            ConsoleLog("OSTX word screen: link not opened: %s", address.c_str());
    });
}
