/*
 * Carries out the document controller's requests on the widgets around the page: the toolbar, the
 * exit button, the info bubble and the caret's scrolling. The constructor registers this object
 * with the controller and the destructor withdraws it. The bubble's action travels the other way,
 * from the layer through its delegate to actionSelected and on to the controller.
 */
#include "app/wordproc/pagewell-document-commands-view.h"

#include "app/views/tiled-scroll-view.h"
#include "app/wordproc/caret-tracking.h"
#include "app/wordproc/pagewell-view.h"
#include "app/wordproc/text-entry-view.h"

#include <QPushButton>

PagewellCommandsWidgets::PagewellCommandsWidgets(const Parts& parts) : m_parts(parts) {
    QWidget* root = m_parts.root;
    // The layer lets touches through to the document while no bubble shows.
    m_layer = new controls::InfoBubbleLayerView(QRect(0, 0, root->width(), root->height()),
                                                *m_parts.scheduler, root);
    m_parts.view->setExitFullScreenButtonHidden(true, false);
    PagewellDocumentViewController* controller = m_parts.controller;
    // The layer is the connection's context, so the connection ends when the layer is destroyed.
    QObject::connect(m_parts.view->exitFullScreenButton(), &QPushButton::clicked, m_layer,
                     [controller] { controller->leaveFullScreen(); });
    controller->setCommandsView(this);
}

PagewellCommandsWidgets::~PagewellCommandsWidgets() {
    // Another commands view may have registered since; only this object's own registration is
    // withdrawn.
    if (m_parts.controller->commandsView() == this)
        m_parts.controller->setCommandsView(nullptr);
    // The layer is not deleted here and may outlive this object, so its pointer back is cleared.
    if (m_layer != nullptr)
        m_layer->setDelegate(nullptr);
}

void PagewellCommandsWidgets::SetToolbarHidden(bool hidden, bool animated) {
    // The toolbar callback is optional; without one the request is dropped.
    if (m_parts.setToolbarHidden)
        m_parts.setToolbarHidden(hidden, animated);
}

void PagewellCommandsWidgets::SetExitFullScreenButtonHidden(bool hidden, bool animated) {
    m_parts.view->setExitFullScreenButtonHidden(hidden, animated);
    if (!hidden)
        m_parts.view->exitFullScreenButton()->raise();
}

void PagewellCommandsWidgets::ShowInfoBubble(const std::string& title, const std::string& message,
                                             const std::string& actionText,
                                             controls::PointF focus) {
    const grid::TileContainer* container = m_parts.container;
    // The container lies inside the scroll view and the layer beside it: through the root.
    const QPointF inRoot =
        container->mapTo(m_parts.root, container->mapFromContent(QPointF(focus.x, focus.y)));
    const QPointF inLayer = m_layer->mapFrom(m_parts.root, inRoot);
    // The root may have been resized since the layer was built, so the layer is fitted to it again
    // before each bubble.
    m_layer->setGeometry(0, 0, m_parts.root->width(), m_parts.root->height());
    m_layer->setDelegate(this);
    m_layer->raise();
    m_layer->displayLabelWithTitle(QString::fromStdString(title), QString::fromStdString(message),
                                   QString::fromStdString(actionText), inLayer);
}

void PagewellCommandsWidgets::DismissInfoBubble() {
    m_layer->dismissBubble();
}

void PagewellCommandsWidgets::ShowSelection(bool bottomBias, bool animated) {
    m_parts.caret->showSelection(bottomBias, animated);
}

// A change of text is passed to the entry view as a change of selection.
void PagewellCommandsWidgets::TextDidChange() {
    m_parts.entry->selectionDidChange();
}

void PagewellCommandsWidgets::actionSelected() {
    m_parts.controller->actionSelected();
}
