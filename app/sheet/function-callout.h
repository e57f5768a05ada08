// The speech-bubble callout over the navigation bar that shows the signature of the function
// whose argument list holds the caret: the name in italics, the argument at the caret bold and
// underlined, or the closing parenthesis red when the caret is past the last argument. The
// signature's parsing and the callout's sizing are free of the toolkit (tests call them with a
// width function); FunctionCalloutView draws it.
#pragma once

#include "appbase/scheduler.h"
#include "app/controls/fade.h"

#include <QFont>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/// The callout's tag in the navigation controller's view.
inline constexpr int kFunctionPopupViewTag = 105;

struct FunctionSignature {
    std::string functionName;
    /// As the signature spells them; "PI()" has one empty name.
    std::vector<std::string> parameterNames;
    bool ellipsisEnd = false;

    static FunctionSignature parse(const std::string& signature);
    /// The argument to mark for caret index `index`: itself when it exists, the "..." for any
    /// further one of a variable list, else -1 (the closing parenthesis).
    int chooseParameter(int index) const;
};

/// The fonts, wrapping and frame for a rectangle of the superview.
struct CalloutSizing {
    double fontSize = 0;
    bool wrapText = false;
    double textWidth = 0;
    QRectF frame;
};
/// `unwrappedWidth(size)`: the signature's one-line width with fonts of that size.
CalloutSizing sizeCallout(const QRectF& rect, double systemFontSize, double smallSystemFontSize,
                          const std::function<double(double size)>& unwrappedWidth);

class FunctionCalloutView : public QWidget {
public:
    /// The pop-in's length.
    static constexpr int64_t kPopInMs = 400;
    static constexpr int64_t kParameterFadeMs = 100;

    /// `scheduler` (animations) must outlive the view.
    FunctionCalloutView(const std::string& signature, IScheduler& scheduler,
                        QWidget* parent = nullptr);

    const std::string& functionName() const { return m_signature.functionName; }
    const std::vector<std::string>& parameterNames() const { return m_signature.parameterNames; }
    int numberOfParameters() const { return int(m_signature.parameterNames.size()); }
    bool ellipsisEnd() const { return m_signature.ellipsisEnd; }
    int currentParameter() const { return m_current; }
    void setCurrentParameter(int index) { m_current = index; }
    /// Marks the argument for caret index `index` and redraws; animated, the text fades from
    /// the old mark to the new over kParameterFadeMs. The same argument again changes nothing
    /// and draws nothing, so a key that leaves the caret in its argument costs no repaint.
    void setCurrentParameter(int index, bool animated);
    bool wrapText() const { return m_wrap; }
    double fontSize() const { return m_fontSize; }
    double unwrappedTextWidth() const;
    void showInRectangle(const QRectF& rect, bool animated);
    /// Whether the pop-in or the argument's fade is running.
    bool animating() const { return m_popIn.Running() || m_fade.Running(); }
    double popInProgress() const { return m_progress; }
    /// The argument's fade: 1 when none runs.
    double fadeProgress() const { return m_fadeProgress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Piece {
        QString text;
        const QFont* font;
        bool marked;
        bool red;
    };
    std::vector<Piece> Pieces(int marked) const;
    double UnwrappedWidth(int marked) const;
    void MakeFonts(double size);
    /// The signature's text with `marked` as the marked argument.
    void DrawText(QPainter& painter, int marked);

    FunctionSignature m_signature;
    controls::ScheduledAnimation m_popIn;
    controls::ScheduledAnimation m_fade;
    int m_current = 0;
    /// The mark the running fade leaves.
    int m_fadingFrom = 0;
    double m_fadeProgress = 1;
    bool m_wrap = false;
    double m_fontSize = 0;
    double m_progress = 1;
    QFont m_italic, m_normal, m_bold;
};
