// Every screen is made by kind through the factory, so that a lower folder opens a screen of a
// higher one without including it. Each folder has a registration function that the program
// calls at start with the program's factory; a kind nobody registered makes no screen.
#pragma once

#include "app/ui/screen.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

/// What a screen is made from: a document's path and open flags for viewers, a stored restore
/// record's fields for restored screens.
struct ScreenArgs {
    std::string path;
    uint32_t flags = 0; // DocumentOpenFlags for document screens
};

/// Bits handed unchanged to the document screens.
enum DocumentOpenFlags : uint32_t {
    kDocumentOpenReadOnly = 1,
    kDocumentOpenNew = 2,
    kDocumentOpenResume = 4,
    kDocumentOpenHandedOver = 8,
};

namespace ScreenKinds {
inline constexpr const char* kWordViewer = "viewer.word";
inline constexpr const char* kSheetViewer = "viewer.sheet";
inline constexpr const char* kSlidesViewer = "viewer.slides";
inline constexpr const char* kPdfViewer = "viewer.pdf";
inline constexpr const char* kWebViewer = "viewer.web";
/// The root screen of tab `index` (0 to 5).
std::string TabRoot(int index);
/// The screen restored from a stored record of `type` (0 to 10).
std::string Restored(int type);
} // namespace ScreenKinds

class ScreenFactory {
public:
    using Maker = std::function<std::unique_ptr<Screen>(const ScreenArgs&)>;

    /// Registers (or replaces) the maker of a kind.
    void Add(const std::string& kind, Maker maker);
    void Remove(const std::string& kind);
    bool Has(const std::string& kind) const;
    /// A new screen of that kind, or none when the kind is not registered or its maker failed.
    std::unique_ptr<Screen> Make(const std::string& kind, const ScreenArgs& args) const;

private:
    std::map<std::string, Maker> m_makers;
};
