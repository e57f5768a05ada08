// The recording canvas: each call is logged, then handed to the bitmap canvas.
#include "testsupport/graphics/recording-canvas.h"

#include "core/vstring.h"
#include "graphics/font-manager.h"

namespace testsupport {

// Records each drawing call with its arguments, then passes it to the bitmap canvas below, whose
// result is returned unchanged. Log appends the record and stamps it with the colour and clip last
// set, so a fill can be read without searching back for them. The overrides fill in the other
// fields, and those given a null rectangle, colour or point array forward the call without a
// record. Both font setters go through LogFont, which holds sizes in twips.
std::vector<CanvasCall> RecordingCanvas::Calls(CanvasCall::Kind kind) const {
    std::vector<CanvasCall> out;
    for (const CanvasCall& c : calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

size_t RecordingCanvas::Count(CanvasCall::Kind kind) const {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const CanvasCall& c : calls)
        n += c.kind == kind;
    return n;
}

// The reference points into `calls` and holds only until the next record is added, since the
// vector may then move; callers fill it in at once.
CanvasCall& RecordingCanvas::Log(CanvasCall::Kind kind) {
    calls.emplace_back();
    CanvasCall& c = calls.back();
    c.kind = kind;
    c.colour = m_colour;
    c.clip = m_clip;
    return c;
}

ResultCode RecordingCanvas::SetClipRect(DRect* rect) {
    if (rect) {
        // Set before Log, so that this record's own clip is already the new one. A null rectangle
        // leaves the remembered clip as it was.
        m_clip = *rect;
        Log(CanvasCall::SetClip).rect = *rect;
    }
    return DCanvasQuartzBitmap::SetClipRect(rect);
}

ResultCode RecordingCanvas::SetForegroundColor(DRGBValue* colour) {
    if (colour) {
        // The new colour has no argument field of its own: it reaches the record through the stamp
        // in Log, so it must be stored first.
        m_colour = *colour;
        Log(CanvasCall::Colour);
    }
    return DCanvasQuartzBitmap::SetForegroundColor(colour);
}

ResultCode RecordingCanvas::SetBrush(unsigned short* style, unsigned short* hatch) {
    // A null style is logged as 0, and the hatch is passed on without being logged.
    Log(CanvasCall::Brush).style = style ? *style : 0;
    return DCanvasQuartzBitmap::SetBrush(style, hatch);
}

ResultCode RecordingCanvas::SetPen(unsigned short* style, unsigned width, unsigned height) {
    CanvasCall& c = Log(CanvasCall::Pen);
    c.style = style ? *style : 0;
    // Only the width is logged; the height goes to the base alone.
    c.width = width;
    return DCanvasQuartzBitmap::SetPen(style, width, height);
}

ResultCode RecordingCanvas::FillRect(DRect* rect, unsigned short unused) {
    if (rect)
        Log(CanvasCall::FillRect).rect = *rect;
    return DCanvasQuartzBitmap::FillRect(rect, unused);
}

ResultCode RecordingCanvas::DrawRect(DRect* rect, unsigned short unused) {
    if (rect)
        Log(CanvasCall::DrawRect).rect = *rect;
    return DCanvasQuartzBitmap::DrawRect(rect, unused);
}

ResultCode RecordingCanvas::DrawLine(DPoint* from, DPoint* to) {
    // The rectangle holds two end points, not a size: a line from (1, 2) to (5, 9) is logged with
    // width 5 and height 9.
    if (from && to)
        Log(CanvasCall::Line).rect = DRect{from->x, from->y, to->x, to->y};
    // With an end missing there are no coordinates to read, so the call goes to the base's form of
    // points, unlogged.
    if (!from || !to)
        return DCanvasQuartzBitmap::DrawLine(from, to);
    // The base form of points calls the form of coordinates, which would log the line again.
    return DCanvasQuartzBitmap::DrawLine(from->x, from->y, to->x, to->y);
}

ResultCode RecordingCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    Log(CanvasCall::Line).rect = DRect{x1, y1, x2, y2};
    return DCanvasQuartzBitmap::DrawLine(x1, y1, x2, y2);
}

ResultCode RecordingCanvas::DrawPolygon(unsigned short count, DPoint* points) {
    // The points are copied, so the record stays good after the caller's array is gone.
    if (points)
        Log(CanvasCall::Polygon).points.assign(points, points + count);
    return DCanvasQuartzBitmap::DrawPolygon(count, points);
}

ResultCode RecordingCanvas::FillPolygon(unsigned short count, DPoint* points, DFillMode mode) {
    if (points)
        Log(CanvasCall::FillPoly).points.assign(points, points + count);
    return DCanvasQuartzBitmap::FillPolygon(count, points, mode);
}

ResultCode RecordingCanvas::FillEllipse(DRect* rect) {
    if (rect)
        Log(CanvasCall::Ellipse).rect = *rect;
    return DCanvasQuartzBitmap::FillEllipse(rect);
}

ResultCode RecordingCanvas::DrawArc(DRect* rect, double start, double end) {
    if (rect) {
        CanvasCall& c = Log(CanvasCall::Arc);
        c.rect = *rect;
        c.start = start;
        c.end = end;
    }
    return DCanvasQuartzBitmap::DrawArc(rect, start, end);
}

ResultCode RecordingCanvas::DrawPie(DRect* rect, double start, double end) {
    if (rect) {
        CanvasCall& c = Log(CanvasCall::Pie);
        c.rect = *rect;
        c.start = start;
        c.end = end;
    }
    return DCanvasQuartzBitmap::DrawPie(rect, start, end);
}

ResultCode RecordingCanvas::FillPie(DRect* rect, double start, double end) {
    if (rect) {
        CanvasCall& c = Log(CanvasCall::FillPie);
        c.rect = *rect;
        c.start = start;
        c.end = end;
    }
    return DCanvasQuartzBitmap::FillPie(rect, start, end);
}

void RecordingCanvas::LogFont(const DFontSpec& request, uint32_t twips) {
    CanvasCall& c = Log(CanvasCall::Font);
    // Without a face name the record's face stays empty, while size and style are still logged.
    if (request.faceName) {
        const VString& f = *request.faceName;
        for (unsigned i = 0; i < f.GetNumChars(); ++i)
            c.face.push_back(char16_t(f.GetUCharAt(i)));
    }
    c.size = twips;
    c.charset = request.charSet;
    c.family = request.family;
    c.bold = request.bold;
    c.italic = request.italic;
}

ResultCode RecordingCanvas::SetFont(const DFontSpec& request, bool* exact) {
    // Twenty twips make a point, so a size of 12 is logged as 240.
    LogFont(request, request.size * 20);
    return DCanvasQuartzBitmap::SetFont(request, exact);
}

ResultCode RecordingCanvas::SetFontInTwips(const DFontSpec& request, bool* exact) {
    // The size is in twips already and is logged as it comes.
    LogFont(request, request.size);
    return DCanvasQuartzBitmap::SetFontInTwips(request, exact);
}

ResultCode RecordingCanvas::DrawCharsAt(VString* text, unsigned start, unsigned count, DPoint* at) {
    std::u16string s;
    // The run is copied from `start` on: start 3 and count 2 take the characters at 3 and 4. A
    // null text is logged as an empty run.
    for (unsigned i = 0; text && i < count; ++i)
        s.push_back(char16_t(text->GetUCharAt(start + i)));
    // Runs go into `texts` as well as `calls`; single characters from DrawUCharAt go into `calls`
    // only.
    texts.push_back(s);
    CanvasCall& c = Log(CanvasCall::Text);
    c.text = s;
    if (at)
        c.at = *at;
    return DCanvasQuartzBitmap::DrawCharsAt(text, start, count, at);
}

ResultCode RecordingCanvas::DrawUCharAt(unsigned short ch, DPoint* at) {
    CanvasCall& c = Log(CanvasCall::Char);
    c.text = std::u16string(1, char16_t(ch));
    if (at)
        c.at = *at;
    return DCanvasQuartzBitmap::DrawUCharAt(ch, at);
}

ResultCode RecordingCanvas::SetTextAnchorPoint(CanvasTextAnchorPoint anchor) {
    Log(CanvasCall::Anchor).style = anchor;
    return DCanvasQuartzBitmap::SetTextAnchorPoint(anchor);
}

ResultCode RecordingCanvas::PushState() {
    // Balanced pushes and pops bring the depth back to where it was; Forget leaves it alone.
    ++depth;
    Log(CanvasCall::Push);
    return DCanvasQuartzBitmap::PushState();
}

ResultCode RecordingCanvas::PopState() {
    // Nothing stops the count at zero, so a pop without its push shows as a negative depth.
    --depth;
    Log(CanvasCall::Pop);
    return DCanvasQuartzBitmap::PopState();
}

} // namespace testsupport
