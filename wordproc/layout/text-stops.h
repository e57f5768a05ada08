// Where a caret may stand inside text: never between the two halves of a surrogate pair and
// never between a letter and the combining marks that follow it, since typing or deleting there
// would split one character in two.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/utf16.h" // IsCombiningMark
#include "wordproc/store/domain-type.h"

class IDataProvider;

/// Whether the caret may stand before `next` when `prev` precedes it.
bool IsTextStopBetween(uint16_t prev, uint16_t next);
/// Whether `cp` of the story is a place for the caret (reads the two characters around it).
OSTX_NODISCARD ResultCode IsTextStop(IDataProvider* provider, DomainType domain, uint32_t cp,
                                     bool* stop);
/// Moves *cp to the nearest place for the caret toward the end (`forward`) or the start, kept
/// within [low, high]; when that side has none the other side is taken.
OSTX_NODISCARD ResultCode SnapToTextStop(IDataProvider* provider, DomainType domain, uint32_t* cp,
                                         bool forward, uint32_t low, uint32_t high);
