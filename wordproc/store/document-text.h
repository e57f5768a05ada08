// Reading the document's characters by CP: the piece table says where each run of CPs lies in
// the WordDocument stream and how wide its characters are, the text object reads them.
#pragma once

#include <string>

#include "core/result.h"

class DPieceTable;
class DTextObject;

/// Appends the characters [cp, end) to `out` as UTF-16 (NUL as '_', symbol characters U+F0xx
/// as U+00xx, 8-bit pieces as Windows-1252). kErrPieceNotFound for a CP no piece holds.
OSTX_NODISCARD ResultCode ReadDocumentText(DPieceTable* pieces, DTextObject* text, unsigned cp,
                                           unsigned end, std::u16string* out);

/// UTF-16 to UTF-8; a surrogate pair becomes one 4-byte sequence, a lone surrogate is written as
/// its own 3-byte sequence.
std::string Utf16ToUtf8(const std::u16string& text);
