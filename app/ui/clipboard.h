// The system clipboard: text and typed data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IClipboard {
public:
    virtual ~IClipboard() = default;
    virtual void SetText(const std::string& utf8) = 0;
    virtual std::string Text() const = 0;
    virtual bool HasText() const = 0;
    /// Data of one type (a MIME type such as "image/png").
    virtual void SetData(const std::string& type, const std::vector<uint8_t>& bytes) = 0;
    virtual std::vector<uint8_t> Data(const std::string& type) const = 0;
};
