// Presentation templates and macro-enabled decks in the shell's web viewer: read-only, each
// slide drawn through the same renderer as the presentation screen's slide view, fitted inside
// the window and centred, one page image a slide.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>
#include <vector>

class PageRendererRegistry;

/// Draws at most `maxPages` slides of `path` at `viewSize` pixels into `pages`; false (pages
/// empty) when the deck cannot be opened or drawn, or the size has no area.
bool RenderSlideDeckPages(const std::string& path, QSize viewSize, size_t maxPages,
                          std::vector<QImage>* pages);

/// Registers the renderer for the template and macro-enabled deck type keys ("pot", "potx",
/// "potm", "pptm", "ppsm").
void RegisterSlideDeckRenderers(PageRendererRegistry& registry);
