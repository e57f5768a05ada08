// Find mode and sending, as the toolbar and the keys reach them.
#include "app/sheet/gridwell-find-chrome.h"
#include "app/sheet/gridwell-screen.h"
#include "app/sheet/gridwell-send.h"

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
    return m_find && !m_find->findText().empty();
}

void GridwellScreen::sendDocument() {
    m_send->handleSend();
}

void GridwellScreen::openIn(const QRectF& anchor) {
    (void)m_send->openIn(RectF{anchor.x(), anchor.y(), anchor.width(), anchor.height()});
}
