// Result codes of the word-processing store (group 0x03) that several of its objects share.
#pragma once

#include "core/result.h"

/// An object of the store (a data object, a message, a change record) could not be allocated.
constexpr ResultCode kErrWordStoreNoMemory = 0x073703FD;
/// A message of a type that the receiving listener does not handle.
constexpr ResultCode kErrWordStoreUnknownMessage = 0x07370317;
