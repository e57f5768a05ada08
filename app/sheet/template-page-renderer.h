// Spreadsheet templates (.xlt, .xltx) in the shell's web viewer: one page, the top left of the
// first sheet the grid can show (not a chart sheet), drawn by the engine at the window's size.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>
#include <vector>

class PageRendererRegistry;

/// Draws the first displayable sheet's top region, `viewSize` pixels at zoom 1 (96 dpi), as one
/// page into `pages`; false (pages empty) when the workbook cannot be opened, has no sheet the
/// grid shows, or cannot be drawn, or when `maxPages` is 0.
bool RenderSheetTemplatePages(const std::string& path, QSize viewSize, size_t maxPages,
                              std::vector<QImage>* pages);

/// Registers the renderer for the "xlt" and "xltx" type keys.
void RegisterSheetTemplateRenderers(PageRendererRegistry& registry);
