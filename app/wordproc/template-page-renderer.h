// Word-processing templates (.dot, .dotx) in the shell's web viewer: the engine lays the main
// text out at the window's width and draws it strip by strip, each strip one page image of
// the window's height, as `ostx doc pages` draws it.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>
#include <vector>

class PageRendererRegistry;

/// Dots per inch of the drawn pages (the command-line renderer's default).
inline constexpr int kTemplatePageDpi = 96;

/// Lays `path` out `viewSize.width()` pixels wide and draws at most `maxPages` strips
/// `viewSize.height()` high into `pages`; false (pages empty) when the document cannot be
/// opened, laid out or drawn.
bool RenderWordTemplatePages(const std::string& path, QSize viewSize, size_t maxPages,
                             std::vector<QImage>* pages);

/// Registers the renderer for the "dot" and "dotx" type keys.
void RegisterWordTemplateRenderers(PageRendererRegistry& registry);
