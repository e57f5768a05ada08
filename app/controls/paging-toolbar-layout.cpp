/*
 * Computes frames from sizes alone, touching no widget and keeping no state between calls.
 * MakePages() walks the controls once: it fills a page, gives controls back until the spacing is
 * wide enough, and lets PlaceOnPage() turn the result into frames. The popup functions share one
 * vertical split of margins, anchor gap and tab, so a change to it in one has to be made in the
 * others.
 */
#include "app/controls/paging-toolbar-layout.h"

#include <algorithm>
#include <cmath>

namespace controls {

namespace paging_layout {

/// The spacing between the controls [s, e) that leave `left` of the strip's width unused.
/// One control (or none) takes the least spacing: dividing by its zero gaps would make the
/// spacing unbounded and an icon button at the page's end infinitely wide.
double PageSpacing(size_t s, size_t e, double left, const PagingSpacing& sp) {
    // Four controls that leave 160 of the width, with margins of 20, are (160 - 40) / 3 = 40
    // apart.
    if (e - s >= 2)
        return (left - 2 * sp.horizontalMargins) / double(e - s - 1);
    return sp.minItemSpacing;
}

// Walks x from the page's left edge. Icon buttons are widened until their frames touch, so the gap
// between them takes presses too; other controls keep their size and leave the gap empty.
std::vector<PlacedControl> PlaceOnPage(const std::vector<PagingControl>& controls, size_t s,
                                       size_t e, double g, double pageHeight,
                                       const PagingSpacing& sp) {
    std::vector<PlacedControl> placed;
    double x = 0;
    for (size_t i = s; i < e; ++i) {
        const PagingControl& c = controls[i];
        const double w = c.size.width, h = c.size.height;
        const double y = std::floor(pageHeight / 2 - h / 2);
        const bool first = i == s, last = i + 1 == e;
        PlacedControl p;
        if (!c.IconButton()) {
            if (first)
                x += sp.horizontalMargins;
            p.frame = RectF{x, y, w, h};
            x += g + w;
        } else {
            // An icon button takes the gap beside it, its icon centred by equal insets.
            const double width =
                first || last ? w + sp.horizontalMargins + std::floor(g / 2) : w + g;
            // With w 30, g 41 and margins of 20, an end button is 30 + 20 + 20 = 70 wide and a
            // middle one 71; both get an inset of 20.
            const double inset = std::floor((width - w) / 2);
            p.frame = RectF{x, y, width, h};
            p.leftInset = p.rightInset = inset;
            x += width;
        }
        placed.push_back(p);
    }
    return placed;
}

} // namespace paging_layout

PagingPages MakePages(const std::vector<PagingControl>& controls, SizeF stripSize, double maxHeight,
                      const PagingSpacing& sp) {
    using namespace paging_layout;
    PagingPages out;
    const size_t n = controls.size();
    const double S = sp.minItemSpacing;
    double best = S;      // the widest spacing of a page before the last
    size_t bestCount = 0; // that page's control count
    for (size_t s = 0, page = 0; s < n; ++page) {
        double left = stripSize.width;
        size_t e = s;
        // The test is strict: a control exactly as wide as what is left goes to the next page.
        // Margins and gaps are not counted yet; the loop below makes room for them.
        while (e < n && controls[e].size.width < left) {
            left -= controls[e].size.width;
            ++e;
        }
        double g = PageSpacing(s, e, left, sp);
        // Four controls of 60 in a strip of 320 leave 80, a spacing of 13.3; giving one back
        // leaves 140 and a spacing of 50. The loop cannot empty a page, since PageSpacing()
        // answers S for a single control.
        while (e > s && g < S) {
            --e;
            left += controls[e].size.width;
            g = PageSpacing(s, e, left, sp);
        }
        const bool lastPage = e == n;
        if (!lastPage && g > best) {
            best = g;
            bestCount = e - s;
        } else if (lastPage && g > best && e - s < bestCount) {
            // A short last page is spaced like the widest page before it.
            g = (left - 2 * sp.horizontalMargins) / double(bestCount);
        }
        g = std::floor(g);
        // The next control is not narrower than the strip. Going on would repeat the same `s`
        // without end, so the walk stops and keeps the pages already made.
        if (e == s) {
            out.noRoom = true;
            return out;
        }
        PagingPage p;
        p.start = s;
        p.end = e;
        p.spacing = g;
        // A single page fills the strip from its top; several pages lie side by side, the third at
        // x 640 in a strip of 320.
        if (s == 0 && e == n)
            p.frame = RectF{0, 0, stripSize.width, stripSize.height};
        else
            p.frame = RectF{stripSize.width * double(page), sp.verticalMargins, stripSize.width,
                            maxHeight};
        p.controls = PlaceOnPage(controls, s, e, g, p.frame.height, sp);
        out.pages.push_back(std::move(p));
        s = e;
    }
    return out;
}

PagingBarLayout LayOutPagingBar(SizeF bounds, double maxHeight, const PagingSpacing& sp,
                                size_t itemCount, std::optional<SizeF> buttonSize,
                                SizeF dividerSize) {
    PagingBarLayout out;
    const double W = bounds.width;
    const double barHeight = maxHeight + 2 * sp.verticalMargins + 7;
    out.bar = RectF{0, bounds.height - barHeight, W, barHeight};
    double room = W;
    if (buttonSize && itemCount > 0) {
        // In a width of 400 with margins of 20, a button 32 wide leaves 400 - (32 + 30) = 338 for
        // the pages. A divider 2 wide then ends at 340, and the button is centred in the remaining
        // 60, at x 354.
        room = W - (buttonSize->width + 1.5 * sp.horizontalMargins);
        const double middle = out.bar.y + barHeight / 2;
        const auto top = [&](double h) {
            return std::floor(middle - h / 2 - sp.verticalMargins / 2);
        };
        out.divider = RectF{room, top(dividerSize.height), dividerSize.width, dividerSize.height};
        const double from = Right(*out.divider);
        out.hideButton = RectF{from + (W - from - buttonSize->width) / 2, top(buttonSize->height),
                               buttonSize->width, buttonSize->height};
    }
    out.strip = RectF{0, out.bar.y, room, barHeight};
    out.indicator = RectF{W / 2 - 160, bounds.height - 15, 320, 15};
    return out;
}

// PopupPanelHeight() adds four vertical margins, the anchor gap and the tab; two margins, the gap
// and the tab come off here. A panel of that height so has a body of the tallest control plus one
// margin above and one below.
double PopupBodyBottom(double panelHeight, double tabControlHeight, const PopupPanelSpacing& sp) {
    return panelHeight - tabControlHeight - 2 * sp.verticalMargins - sp.separationFromAnchor;
}

double PopupPanelHeight(const std::vector<SizeF>& controls, std::optional<double> tabControlHeight,
                        const PopupPanelSpacing& sp) {
    if (!tabControlHeight)
        return 0;
    double tallest = 0;
    for (const SizeF& c : controls)
        tallest = std::max(tallest, c.height);
    return tallest + sp.separationFromAnchor + 4 * sp.verticalMargins + *tabControlHeight;
}

PopupRowLayout LayOutPopupRow(const std::vector<PagingControl>& controls, SizeF panel,
                              const RectF& anchor, double tabControlHeight,
                              const PopupPanelSpacing& sp) {
    PopupRowLayout out;
    const double S = sp.minItemSpacing, hM = sp.horizontalMargins;
    double available = panel.width - 2 * hM;
    for (const PagingControl& c : controls) {
        // One spacing is held back even for the first control: a panel of 200 with margins of 10
        // offers 180, so a first control wider than 150 does not fit.
        if (available - S < c.size.width)
            break;
        out.total += c.size.width;
        available -= c.size.width;
        // The spacing counts from the second control on: widths of 40, 50 and 60 give a total of
        // 150 + 2 * 30 = 210.
        if (++out.fitted >= 2) {
            out.total += S;
            available -= S;
        }
    }
    out.logged = out.fitted < controls.size();
    double x = anchor.x + anchor.width / 2 - out.total / 2;
    if (x + out.total + hM > panel.width)
        x = panel.width - (out.total + hM);
    // The left margin is applied last and wins over the right one when both cannot be kept.
    x = std::max(x, hM);
    const double middle =
        (panel.height - tabControlHeight - 2 * sp.verticalMargins - sp.separationFromAnchor) / 2;
    for (size_t i = 0; i < out.fitted; ++i) {
        const PagingControl& c = controls[i];
        PlacedControl p;
        double width = c.size.width;
        // In a row of three buttons the widths grow by S / 2, S and S / 2, which adds up to the
        // two spacings already in `total`, so the row stays centred as computed.
        if (c.isButton) {
            // The buttons touch; their contents stay S apart.
            if (i == 0) {
                width += S / 2;
                p.rightInset = S / 2;
            } else if (i + 1 == out.fitted) {
                width += S / 2;
                p.leftInset = S / 2;
            } else {
                width += S;
            }
        }
        p.frame =
            RectF{std::floor(x), std::floor(middle - c.size.height / 2), width, c.size.height};
        out.controls.push_back(p);
        x += width;
    }
    return out;
}

// Runs clockwise from the body's top left corner: along the top, down the right side into the tab,
// around the tab's bottom and back up the left side. `bb` is the y at which body and tab meet.
std::vector<PathStep> PopupPanelOutline(SizeF panel, const std::vector<RectF>& subviews,
                                        const RectF& anchor, double bb,
                                        const PopupPanelSpacing& sp) {
    using K = PathStep::Kind;
    const double hM = sp.horizontalMargins, H = panel.height;
    double minLeft = panel.width, maxRight = 0;
    for (const RectF& r : subviews) {
        minLeft = std::min(minLeft, r.x);
        maxRight = std::max(maxRight, Right(r));
    }
    const double bl = minLeft - hM, br = maxRight + hM;
    const double tl = anchor.x - hM, tr = Right(anchor) + hM;
    std::vector<PathStep> p;
    const auto move = [&](double x, double y) { p.push_back({K::Move, {x, y}, {}}); };
    const auto line = [&](double x, double y) { p.push_back({K::Line, {x, y}, {}}); };
    const auto quad = [&](double x, double y, double cx, double cy) {
        p.push_back({K::Quad, {x, y}, {cx, cy}});
    };
    move(bl, 8);
    quad(bl + 8, 0, bl, 0);
    line(br - 8, 0);
    quad(br, 8, br, 0);
    line(br, bb - 8);
    // A tab edge more than 8 inside the body's gets a rounded corner and a shoulder: with br 120
    // and tr 100 the line along bb runs from 112 to 108. Closer than that there is no room for
    // both curves, and one curve joins the two sides.
    if (tr < br - 8) {
        quad(br - 8, bb, br, bb);
        line(tr + 8, bb);
        quad(tr, bb + 8, tr, bb);
    } else {
        quad(tr, bb, br, bb);
    }
    line(tr, H - 8);
    quad(tr - 8, H, tr, H);
    line(tl + 8, H);
    quad(tl, H - 8, tl, H);
    line(tl, bb + 8);
    if (bl <= tl - 8) {
        quad(tl - 8, bb, tl, bb);
        line(bl + 8, bb);
        quad(bl, bb - 8, bl, bb);
    } else {
        quad(bl, bb - 8, tl, bb - 8);
    }
    p.push_back({K::Close, {}, {}});
    return p;
}

TooltipFrames PlaceTooltip(SizeF bounds, SizeF fitted, const RectF& control, double top) {
    double w = fitted.width + 10, h = fitted.height + 5;
    double x = std::floor(control.x + control.width / 2 - w / 2);
    if (x + w > bounds.width)
        x = bounds.width - w;
    // After the shift away from the right edge, x may be negative for a label wider than the
    // bounds; it then starts at 0 and its width is cut to the bounds.
    x = std::max(0.0, x);
    if (x + w > bounds.width)
        w = bounds.width;
    TooltipFrames out;
    out.start = RectF{x, top, w, h};
    // With h 20 and top 100 the target is y 75, 5 clear of the bar. With top 22 that would be -3,
    // so the gap is dropped and y is 2. With top 12 the height shrinks to 15, then 10, and y ends
    // at 2.
    double y = top - (h + 5);
    if (y < 0)
        y = top - h;
    // Too little room above: shorter, twice at most.
    for (int i = 0; i < 2 && y < 0; ++i) {
        h -= 5;
        y = top - h;
    }
    out.target = RectF{x, y, w, h};
    return out;
}

double PagingChildHeight(double boundsHeight, double barHeight, bool flagHidden,
                         bool toolbarHiddenOrTransparent) {
    if (flagHidden || toolbarHiddenOrTransparent)
        return boundsHeight;
    return boundsHeight - barHeight;
}

} // namespace controls
