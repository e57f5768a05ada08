/*
 * Turns a function signature into marked pieces of text, fits a bubble to them and paints it.
 * showInRectangle measures with the mark of that moment and settles font size, wrapping and frame;
 * a later change of mark redraws inside the same frame. The pop-in and the fade only change
 * progress values and ask for a repaint, and paintEvent works out the picture from those values.
 */
#include "app/sheet/function-callout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// The phone's system font sizes, which the callout's font sizing starts from.
constexpr double kCalloutSystemFontSize = 14;
// The lower limit when sizeCallout shrinks the text to make it fit.
constexpr double kCalloutSmallFontSize = 12;
const QString kCalloutOpen = QStringLiteral("(");
const QString kCalloutComma = QStringLiteral(", ");
const QString kCalloutClose = QStringLiteral(")");
} // namespace

// IF(a,b) gives the name IF and the parameters a and b. Spaces are kept, so a last parameter
// counts as an ellipsis only if it is exactly three dots.
FunctionSignature FunctionSignature::parse(const std::string& signature) {
    FunctionSignature out;
    const size_t open = signature.find('(');
    // Without a parenthesis the search gives npos, and the whole text becomes the name, with no
    // parameters.
    out.functionName = signature.substr(0, open);
    if (open == std::string::npos)
        return out;
    std::string name;
    for (size_t i = open + 1; i < signature.size(); ++i) {
        const char c = signature[i];
        // A name is added only at its delimiter: IF(a,b without the closing parenthesis yields
        // just a, and text after the parenthesis is dropped.
        if (c == ',' || c == ')') {
            out.parameterNames.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
    out.ellipsisEnd = !out.parameterNames.empty() && out.parameterNames.back() == "...";
    return out;
}

int FunctionSignature::chooseParameter(int index) const {
    // Compared without sign: a negative index is never below the count.
    if (static_cast<unsigned>(index) < parameterNames.size())
        return index;
    // With the parameters a and ... index 5 gives 1. A negative index is treated like one past the
    // end. parse sets the flag only when there is a name, so the result here is at least 0.
    if (ellipsisEnd)
        return int(parameterNames.size()) - 1;
    return -1;
}

// In a rectangle 300 wide and 44 high the first size is min(14, 25.2) = 14 and the available width
// 245. Text 280 wide at that size is tried again at 12; if it then measures 240, it stays on one
// line in a frame 250 wide.
CalloutSizing sizeCallout(const QRectF& rect, double systemFontSize, double smallSystemFontSize,
                          const std::function<double(double)>& unwrappedWidth) {
    CalloutSizing out;
    // The text gets the upper 0.8 of the height less 5 above and below, as in DrawText; the
    // bubble's tail takes the rest.
    double size = std::min(systemFontSize, 0.8 * rect.height() - 10);
    const double available = 0.85 * rect.width() - 10;
    double width = unwrappedWidth(size);
    if (width > available) {
        size = std::max(smallSystemFontSize, 0.5 * size);
        width = unwrappedWidth(size);
        // The size is not reduced further; the text is given the available width and DrawText
        // breaks it into lines.
        if (width > available) {
            out.wrapText = true;
            width = available;
        }
    }
    out.fontSize = size;
    out.textWidth = width;
    // Adds 5 on each side of the text and floors to whole coordinates, so converting to an integer
    // rectangle loses nothing.
    out.frame = QRectF(std::floor(rect.center().x() - (width + 10) / 2), std::floor(rect.top()),
                       std::floor(width + 10), std::floor(rect.height()));
    return out;
}

FunctionCalloutView::FunctionCalloutView(const std::string& signature, IScheduler& scheduler,
                                         QWidget* parent)
    : QWidget(parent), m_signature(FunctionSignature::parse(signature)), m_popIn(scheduler),
      m_fade(scheduler) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicks pass through to whatever lies under the bubble.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    MakeFonts(kCalloutSystemFontSize);
}

void FunctionCalloutView::MakeFonts(double size) {
    m_fontSize = size;
    QFont base;
    // A rectangle 10 high asks for size -2, and Qt rejects sizes that are not positive. m_fontSize
    // still keeps the value asked for.
    base.setPointSizeF(std::max(size, 1.0));
    m_normal = base;
    m_bold = base;
    m_bold.setBold(true);
    m_italic = base;
    m_italic.setItalic(true);
}

// Compares the chosen marks, not the raw indexes: moving from the fifth to the sixth argument of a
// variable list stays on the ellipsis and returns early.
void FunctionCalloutView::setCurrentParameter(int index, bool animated) {
    const int marked = m_signature.chooseParameter(index);
    if (marked == m_current)
        return;
    const int before = m_current;
    m_current = marked;
    if (animated) {
        // A cross-fade from the old mark to the new; one already running starts again from the
        // mark shown now.
        m_fadingFrom = before;
        // Set before the start, so that a repaint before the first step still shows the old mark.
        m_fadeProgress = 0;
        m_fade.Start(
            {0, 1}, kParameterFadeMs, 0,
            [this](double v) {
                m_fadeProgress = v;
                update();
            },
            [this] { m_fadeProgress = 1; });
    } else {
        m_fade.Stop();
        // A stopped fade would otherwise leave both marks blended in later repaints.
        m_fadeProgress = 1;
    }
    update();
}

double FunctionCalloutView::unwrappedTextWidth() const {
    return UnwrappedWidth(m_current);
}

// Takes the mark as an argument because a fade draws the old and the new one in the same repaint,
// and a bold name changes the width.
double FunctionCalloutView::UnwrappedWidth(int marked) const {
    const QFontMetricsF normal(m_normal), bold(m_bold), italic(m_italic);
    double width = italic.horizontalAdvance(QString::fromStdString(m_signature.functionName)) +
                   normal.horizontalAdvance(kCalloutOpen) + normal.horizontalAdvance(kCalloutClose);
    for (size_t i = 0; i < m_signature.parameterNames.size(); ++i) {
        if (i > 0)
            width += normal.horizontalAdvance(kCalloutComma);
        const QString name = QString::fromStdString(m_signature.parameterNames[i]);
        width += (int(i) == marked ? bold : normal).horizontalAdvance(name);
    }
    return width;
}

void FunctionCalloutView::showInRectangle(const QRectF& rect, bool animated) {
    const CalloutSizing sizing =
        sizeCallout(rect, kCalloutSystemFontSize, kCalloutSmallFontSize, [this](double size) {
            // Measuring replaces the member fonts, because the width is taken from them.
            MakeFonts(size);
            return unwrappedTextWidth();
        });
    // Sets the chosen size whichever one was measured last.
    MakeFonts(sizing.fontSize);
    m_wrap = sizing.wrapText;
    setGeometry(sizing.frame.toRect());
    if (animated) {
        m_progress = 0;
        m_popIn.Start({0, 1}, kPopInMs, 0, [this](double v) {
            m_progress = v;
            update();
        });
    } else {
        m_progress = 1;
    }
    update();
}

// The pieces point to the member fonts, so MakeFonts must not run between building and drawing
// them. Commas are pieces of their own, which lets a line break fall on either side of them. Mark
// -1 selects the closing parenthesis.
std::vector<FunctionCalloutView::Piece> FunctionCalloutView::Pieces(int marked) const {
    std::vector<Piece> pieces;
    pieces.push_back({QString::fromStdString(m_signature.functionName), &m_italic, false, false});
    pieces.push_back({kCalloutOpen, &m_normal, false, false});
    for (size_t i = 0; i < m_signature.parameterNames.size(); ++i) {
        if (i > 0)
            pieces.push_back({kCalloutComma, &m_normal, false, false});
        const bool bold = int(i) == marked;
        pieces.push_back({QString::fromStdString(m_signature.parameterNames[i]),
                          bold ? &m_bold : &m_normal, bold, false});
    }
    const bool closeMarked = marked == -1;
    pieces.push_back({kCalloutClose, closeMarked ? &m_bold : &m_normal, closeMarked, closeMarked});
    return pieces;
}

void FunctionCalloutView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pop-in: from a tenth of the size, low in the frame, past full size and back.
    if (m_progress < 1) {
        const double t = m_progress;
        // The scale runs from 0.1 to 1.2 in the first half and back to 1 in the second: 0.65 at t
        // = 0.25 and 1.1 at t = 0.75.
        const double scale = t < 0.5 ? 0.1 + (1.2 - 0.1) * (t / 0.5) : 1.2 - 0.2 * ((t - 0.5) / 0.5);
        // In a view 40 high the bubble starts 36 lower, is 18 lower at t = 0.25 and reaches its
        // place at half time.
        const double drop = t < 0.5 ? 0.9 * height() * (1 - t / 0.5) : 0;
        // The two translations around the scale make it grow about its centre, not its top left
        // corner.
        painter.translate(width() / 2.0, height() / 2.0 + drop);
        painter.scale(scale, scale);
        painter.translate(-width() / 2.0, -height() / 2.0);
        painter.setOpacity(std::clamp(t, 0.0, 1.0));
    }
    // The body ends at b, and the tail runs from there to a tip at the bottom centre: with a
    // height of 50, from 40 to 50.
    const double w = std::floor(width()), h = std::floor(height()), b = std::floor(0.8 * height());
    QPainterPath outline;
    outline.moveTo(1, 5);
    outline.quadTo(1, 1, 5, 1);
    outline.lineTo(w - 5, 1);
    outline.quadTo(w, 1, w, 5);
    outline.lineTo(w, b - 5);
    outline.quadTo(w, b, w - 5, b);
    outline.lineTo(w / 2 + 5, b);
    outline.lineTo(w / 2, h);
    outline.lineTo(w / 2 - 5, b);
    outline.lineTo(5, b);
    outline.quadTo(1, b, 1, b - 5);
    outline.closeSubpath();
    painter.fillPath(outline, Qt::white);
    // Inner shadow: inside the outline, the region outside it shifted down by two points.
    painter.save();
    painter.setClipPath(outline);
    QPainterPath frame;
    // Odd-even filling leaves the outline as a hole in the larger rectangle, so only the region
    // around it is painted.
    frame.setFillRule(Qt::OddEvenFill);
    frame.addRect(-25, -25, w + 50, h + 50);
    frame.addPath(outline);
    // Moved after the clip is set, so the clip stays in place and the shadow enters along the top
    // edge.
    painter.translate(0, 2);
    painter.fillPath(frame, QColor(0, 0, 0, 110));
    painter.restore();

    if (m_fadeProgress < 1) {
        const double opacity = painter.opacity();
        // The two weights add up to 1 and are multiplied by the opacity already set, so a fade
        // during the pop-in keeps the pop-in's transparency.
        painter.setOpacity(opacity * (1 - m_fadeProgress));
        DrawText(painter, m_fadingFrom);
        painter.setOpacity(opacity * m_fadeProgress);
        DrawText(painter, m_current);
        painter.setOpacity(opacity);
        return;
    }
    DrawText(painter, m_current);
}

void FunctionCalloutView::DrawText(QPainter& painter, int marked) {
    const QRectF area(5, 5, width() - 10, 0.8 * height() - 10);
    const std::vector<Piece> pieces = Pieces(marked);
    auto drawPiece = [&](const Piece& piece, double x, double baseline) {
        const QFontMetricsF metrics(*piece.font);
        painter.setFont(*piece.font);
        painter.setPen(piece.red ? Qt::red : Qt::black);
        painter.drawText(QPointF(x, baseline), piece.text);
        const double advance = metrics.horizontalAdvance(piece.text);
        if (piece.marked) {
            const double y = baseline + metrics.descent() / 3;
            // Smoothing is off for the underline alone, to keep the thin line from blurring over
            // two pixel rows.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.drawLine(QPointF(x, y), QPointF(x + advance, y));
            painter.setRenderHint(QPainter::Antialiasing, true);
        }
        return advance;
    };
    const QFontMetricsF normal(m_normal);
    if (!m_wrap) {
        double x = area.center().x() - UnwrappedWidth(marked) / 2;
        // Centres the font's line height in the area, then goes down by the ascent, since Qt draws
        // text from its baseline.
        const double baseline = area.center().y() - normal.height() / 2 + normal.ascent();
        for (const Piece& piece : pieces)
            x = std::floor(x + drawPiece(piece, x, baseline));
        return;
    }
    // Several lines: a piece that does not fit on the line starts the next one.
    double y = std::floor(area.top());
    // Kept from line to line, so the spacing can grow but does not shrink.
    double tallest = 0;
    std::vector<const Piece*> line;
    double lineWidth = 0;
    auto flush = [&](bool last) {
        double x = last ? area.center().x() - lineWidth / 2 : std::floor(width() / 2.0 - lineWidth / 2);
        for (const Piece* piece : line) {
            const QFontMetricsF metrics(*piece->font);
            tallest = std::max(tallest, metrics.height());
            x += drawPiece(*piece, std::floor(x), y + metrics.ascent());
        }
    };
    for (const Piece& piece : pieces) {
        const double pieceWidth = QFontMetricsF(*piece.font).horizontalAdvance(piece.text);
        // In an area 100 wide, pieces of 60, 30 and 20 break before the third, as 110 does not
        // fit. The check for an empty line lets a piece wider than the area stand on a line by
        // itself.
        if (!line.empty() && area.width() < lineWidth + pieceWidth) {
            flush(false);
            // Must follow the flush, which measures the height of the line it draws.
            y += tallest;
            line.clear();
            lineWidth = 0;
        }
        line.push_back(&piece);
        lineWidth += pieceWidth;
    }
    if (!line.empty())
        flush(true);
}
