// Find mode and sending, as the toolbar reaches them. Until find and send are built these
// answer as a screen without them: nothing happens and the search field is empty.
#include "app/sheet/gridwell-screen.h"

#include <QRectF>

void GridwellScreen::showFind() {}

void GridwellScreen::doFindNext() {}

bool GridwellScreen::findFieldHasText() const {
    return false;
}

void GridwellScreen::sendDocument() {}

void GridwellScreen::openIn(const QRectF& anchor) {
    (void)anchor;
}
