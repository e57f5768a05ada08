// A font as the engines see it: a family at a size, with bold and italic attributes, metrics
// in whole canvas units and per-character advances. Reference-counted; AddRefFont and
// ReleaseFont answer the new count, not a result code.
#pragma once

#include "core/result.h"

class VString;

constexpr ResultCode kErrFontCreate = 0x07371201; // a face, face record, map or name
constexpr ResultCode kErrFontNoFace = 0x07371202; // metrics asked of a font without a face
constexpr ResultCode kErrFontNotFound = 0x07371203;

class IZuvFont {
public:
    virtual int AddRefFont() = 0;
    virtual int ReleaseFont() = 0;
    /// A new string owned by the caller.
    OSTX_NODISCARD virtual ResultCode GetName(VString** name) = 0;
    OSTX_NODISCARD virtual ResultCode GetIsScalable(bool* scalable) = 0;
    /// Ascent plus leading.
    OSTX_NODISCARD virtual ResultCode GetAscent(unsigned short* ascent) = 0;
    OSTX_NODISCARD virtual ResultCode GetDescent(unsigned short* descent) = 0;
    /// The line height: ascent + descent + leading.
    OSTX_NODISCARD virtual ResultCode GetAdvanceVert(unsigned short* height) = 0;
    OSTX_NODISCARD virtual ResultCode SetSize(short points) = 0;
    OSTX_NODISCARD virtual ResultCode GetSize(short* points) = 0;
    OSTX_NODISCARD virtual ResultCode SetSizeInTwips(int twips) = 0;
    OSTX_NODISCARD virtual ResultCode GetSizeInTwips(int* twips) = 0;
    OSTX_NODISCARD virtual ResultCode SetBold(bool bold) = 0;
    OSTX_NODISCARD virtual ResultCode GetBold(bool* bold) = 0;
    OSTX_NODISCARD virtual ResultCode SetItalics(bool italic) = 0;
    OSTX_NODISCARD virtual ResultCode GetItalics(bool* italic) = 0;
    OSTX_NODISCARD virtual ResultCode SetHorizontalScaleFactor(float scale) = 0;
    OSTX_NODISCARD virtual ResultCode GetHorizontalScaleFactor(float* scale) = 0;
    virtual ~IZuvFont() = default;

protected:
    IZuvFont() = default;
    IZuvFont(const IZuvFont&) = delete;
    IZuvFont& operator=(const IZuvFont&) = delete;
};
