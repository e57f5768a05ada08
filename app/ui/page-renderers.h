// Read-only pages of files the web viewer shows but no screen edits: templates, macro-enabled
// decks, a PDF the PDF viewer could not take. Each screen series registers a renderer for the
// type keys its engine can draw; a file of a type nobody registered is shown as a page naming
// it.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <map>
#include <string>
#include <vector>

class PageRendererRegistry {
public:
    /// Draws the file's pages (at most `maxPages`) into `pages`; false when it cannot.
    using Renderer =
        std::function<bool(const std::string& path, size_t maxPages, std::vector<QImage>* pages)>;

    /// As Renderer, for a view of `viewSize` pixels: a document laid out at the window's width.
    using SizedRenderer = std::function<bool(const std::string& path, QSize viewSize,
                                             size_t maxPages, std::vector<QImage>* pages)>;

    /// Registers (or replaces) the renderer of a type key ("dotx", "pptm" ...; lower case).
    void Add(const std::string& typeKey, Renderer renderer);
    /// Registers (or replaces) a renderer told the view's size; it is asked before Add's.
    void AddSized(const std::string& typeKey, SizedRenderer renderer);
    void Remove(const std::string& typeKey);
    /// The renderer of a type key, or null.
    const Renderer* Find(const std::string& typeKey) const;
    const SizedRenderer* FindSized(const std::string& typeKey) const;

private:
    std::map<std::string, Renderer> m_renderers;
    std::map<std::string, SizedRenderer> m_sized;
};
