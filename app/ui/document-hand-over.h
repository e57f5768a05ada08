// Handing a document to another program of the user's choice.
#pragma once

#include <string>

class IDocumentHandOver {
public:
    virtual ~IDocumentHandOver() = default;
    /// False when no program took the file.
    virtual bool HandOver(const std::string& path, const std::string& mimeType) = 0;
};
