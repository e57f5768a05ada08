// Find mode and sending, as the toolbar and the keys reach them.
#include "app/sheet/gridwell-find-chrome.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-send.h"

#include <QLineEdit>
#include <QRectF>

void GridwellScreen::showFind() {
    if (m_find)
        m_find->find().showFindView();
}

void GridwellScreen::doFindNext() {
    if (m_find)
        m_find->find().doFindNext();
}

bool GridwellScreen::findFieldHasText() const {
    // Only the field standing as the title view counts: the text it keeps after Done does not.
    const auto* field = qobject_cast<const QLineEdit*>(TitleView());
    return field != nullptr && !field->text().isEmpty();
}

void GridwellScreen::sendDocument() {
    m_send->handleSend();
}

void GridwellScreen::openIn(const QRectF& anchor) {
    (void)m_send->openIn(RectF{anchor.x(), anchor.y(), anchor.width(), anchor.height()});
}
