// What the cell-entry files share among themselves: the editors' texts as UTF-16 units, and
// the touch views' points in the content coordinates of the pane or header under them.
#pragma once

#include <QPointF>
#include <QString>

#include <string>
#include <string_view>

class QWidget;

namespace gridwell_entry_imp {

inline std::u16string ToU16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

inline QString FromU16(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The touch views cover only the visible area of their scroll views, so their own points leave
// out the scroll offset and the live zoom (or a header's stretch). What selects or resizes is
// taken into the content; where the finger stands on screen stays in the touch view's points.
// A view that is neither a grid pane's nor a header's touch view keeps its points.
QPointF TouchToContent(const QWidget* touch, QPointF p);
QPointF ContentToTouch(const QWidget* touch, QPointF p);

} // namespace gridwell_entry_imp
