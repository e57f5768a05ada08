// Small text helpers that both document models use: decimal identifiers kept as text (the
// Open XML model numbers its relationships and bookmarks with them) and the scheme of a
// hyperlink address (fields and click information).
#pragma once

#include "core/result.h"

class VString;

/// Adds one to the decimal number *text holds, in place. *text is a 0-terminated heap text
/// (malloc/realloc/free) that the caller owns. A null *text becomes "0"; all nines grow by one
/// digit ("999" -> "1000"); an empty text stays empty. The model's out-of-memory code (0x073703FD)
/// when the text cannot be (re)allocated; *text is then null.
OSTX_NODISCARD ResultCode IncrementIntegerString(char** text);

/// Keeps in *maximum the larger of two decimal numbers held as text: a longer candidate wins
/// (leading zeros count), at equal length the one comparing greater byte by byte. A null
/// candidate, an empty one, or one with anything but digits changes nothing. *maximum is a heap
/// text as above, or null (length 0). The same code when it cannot grow; it is then null.
OSTX_NODISCARD ResultCode GetMaxIntegerId(const char* candidate, char** maximum);

/// Gives a hyperlink address a scheme: an address containing "://" or beginning with "mailto:"
/// (either case) is copied as it stands; otherwise "mailto:" goes before an address with an at
/// sign and "http://" before any other. The string operations' failure is returned.
OSTX_NODISCARD ResultCode EnsureLinkHasProtocol(const VString& link, VString* out);
