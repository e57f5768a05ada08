// A bitmap canvas that logs every drawing call it receives, with its arguments, and draws it
// too: tests read what a renderer asked for (rectangles, clips, colours, fonts, text runs and
// their positions) and, from the same canvas, the pixels it made.
#pragma once

#include "graphics/canvas-bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

/// One logged call. Which fields a call fills is said by its kind.
struct CanvasCall {
    enum Kind {
        SetClip,  // rect
        Colour,   // colour
        Brush,    // style
        Pen,      // style, width
        FillRect, // rect (with the colour and clip in effect)
        DrawRect, // rect
        Line,     // rect: x1, y1 in x, y; x2, y2 in width, height
        Polygon,  // points
        FillPoly, // points
        Ellipse,  // rect
        Arc,      // rect, angles
        Pie,      // rect, angles
        FillPie,  // rect, angles
        Font,     // face, size (twips), charset, family, bold, italic
        Text,     // text, at (x, y), with the colour and font in effect
        Char,     // text (one unit), at
        Anchor,   // style
        Push,
        Pop,
    };
    Kind kind = Push;
    DRect rect{};
    DRGBValue colour{};
    DRect clip{};
    uint32_t style = 0;
    uint32_t width = 0;
    std::vector<DPoint> points;
    std::u16string text;
    DPoint at{};
    double start = 0, end = 0; // the angles of arcs and pies, in radians
    std::u16string face;
    uint32_t size = 0;
    uint32_t charset = 0;
    int32_t family = 0;
    bool bold = false;
    bool italic = false;
};

class RecordingCanvas : public DCanvasQuartzBitmap {
public:
    std::vector<CanvasCall> calls;
    /// The texts drawn, in order, and the depth of saved states.
    std::vector<std::u16string> texts;
    int depth = 0;

    /// The calls of one kind, in order.
    std::vector<CanvasCall> Calls(CanvasCall::Kind kind) const;
    size_t Count(CanvasCall::Kind kind) const;
    void Forget() {
        calls.clear();
        texts.clear();
    }

    ResultCode SetClipRect(DRect* rect) override;
    ResultCode SetForegroundColor(DRGBValue* colour) override;
    ResultCode SetBrush(unsigned short* style, unsigned short* hatch) override;
    ResultCode SetPen(unsigned short* style, unsigned width, unsigned height) override;
    ResultCode FillRect(DRect* rect, unsigned short unused) override;
    ResultCode DrawRect(DRect* rect, unsigned short unused) override;
    ResultCode DrawLine(DPoint* from, DPoint* to) override;
    ResultCode DrawLine(int x1, int y1, int x2, int y2) override;
    ResultCode DrawPolygon(unsigned short count, DPoint* points) override;
    ResultCode FillPolygon(unsigned short count, DPoint* points, DFillMode mode) override;
    ResultCode FillEllipse(DRect* rect) override;
    ResultCode DrawArc(DRect* rect, double start, double end) override;
    ResultCode DrawPie(DRect* rect, double start, double end) override;
    ResultCode FillPie(DRect* rect, double start, double end) override;
    ResultCode SetFont(const DFontSpec& request, bool* exact) override;
    ResultCode SetFontInTwips(const DFontSpec& request, bool* exact) override;
    ResultCode DrawCharsAt(VString* text, unsigned start, unsigned count, DPoint* at) override;
    ResultCode DrawUCharAt(unsigned short ch, DPoint* at) override;
    ResultCode SetTextAnchorPoint(CanvasTextAnchorPoint anchor) override;
    ResultCode PushState() override;
    ResultCode PopState() override;

private:
    CanvasCall& Log(CanvasCall::Kind kind);
    void LogFont(const DFontSpec& request, uint32_t twips);
    DRGBValue m_colour{};
    DRect m_clip{};
};

} // namespace testsupport
