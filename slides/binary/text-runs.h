// Decoders of the formatting runs of binary slides ([MS-PPT] StyleTextPropAtom, TextRulerAtom,
// TextSpecInfoAtom, StyleTextProp9Atom) and of the master's TextMasterStyleAtom and
// TextMasterStyle9Atom levels. Each reads one run from `data` (with `left` bytes left in its
// record), applies it over the format it is given and reports the bytes it took; a run that
// claims bytes past its record gives kErrPptDamaged.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "slides/binary/ppt-formats.h"

namespace Brommel_Ostrane_Stagewell {

OSTX_NODISCARD ResultCode ParseStyleTextPropAtomParaAtts(const uint8_t* data, uint32_t left,
                                                         uint32_t textType, uint32_t* charCount,
                                                         uint16_t* level,
                                                         PowerPointParaFormat* format,
                                                         uint32_t* used);
OSTX_NODISCARD ResultCode ParseStyleTextPropAtomCharAtts(const uint8_t* data, uint32_t left,
                                                         uint32_t* charCount,
                                                         PowerPointCharFormat* format,
                                                         uint32_t* used);
OSTX_NODISCARD ResultCode ParseStyleTextPropAtomIndentLevel(const uint8_t* data, uint32_t left,
                                                            uint16_t* level);
OSTX_NODISCARD ResultCode ParseTextSpecInfoAtomAtts(const uint8_t* data, uint32_t left,
                                                    uint32_t* charCount, uint32_t* used);
/// One entry of a StyleTextProp9Atom; no bytes left gives an empty format and 0 used.
OSTX_NODISCARD ResultCode ParseStyleTextExtendedParaAtts(const uint8_t* data, uint32_t left,
                                                         PowerPointExtendedParaFormat* format,
                                                         uint32_t* used);
OSTX_NODISCARD ResultCode ParseTextRulerAtom(const uint8_t* data, uint32_t left,
                                             PowerPointRuler* ruler);

// The master's levels.
OSTX_NODISCARD ResultCode ParseTxMasterStyleParaProps(const uint8_t* data, uint32_t left,
                                                      PowerPointParaFormat* format, uint32_t* used,
                                                      bool* manyTabs);
OSTX_NODISCARD ResultCode ParseTxMasterStyleCharProps(const uint8_t* data, uint32_t left,
                                                      PowerPointCharFormat* format, uint32_t* used);

/// Decodes a TextMasterStyleAtom's data over the five levels of `para` and `chars`.
OSTX_NODISCARD ResultCode ParseTxMasterStyleData(const uint8_t* data, uint32_t length,
                                                 uint16_t textType, PowerPointParaFormat* para,
                                                 PowerPointCharFormat* chars);
/// Decodes a TextMasterStyle9Atom's data over the five extended levels.
OSTX_NODISCARD ResultCode ParseExtendedParagraphMasterData(const uint8_t* data, uint32_t length,
                                                           PowerPointExtendedParaFormat* ext);

} // namespace Brommel_Ostrane_Stagewell
