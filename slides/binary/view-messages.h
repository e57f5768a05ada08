// Channels and messages between the models and the views. Broadcasts are synchronous.
#pragma once

#include <cstdint>

#include "core/messages.h"

namespace Brommel_Ostrane_Stagewell {

/// The binary model, its slides and its change tracker.
constexpr unsigned kPptModelChannel = 2000;
/// Data changes the views redraw for.
constexpr unsigned kPptDataChannel = 2001;
/// Selection and caret changes.
constexpr unsigned kPptSelectionChannel = 2002;

// Message types on kPptModelChannel.
constexpr uint32_t kPptMsgDataShift = 1;
constexpr uint32_t kPptMsgSlideReload = 2;
constexpr uint32_t kPptMsgSlideContainerReload = 3;
constexpr uint32_t kPptMsgSlideDelete = 4;
// On kPptDataChannel.
constexpr uint32_t kPptMsgDataChange = 5;
constexpr uint32_t kPptMsgRedraw = 6;
// On kPptSelectionChannel.
constexpr uint32_t kPptMsgSelectionChange = 16;
constexpr uint32_t kPptMsgCursorChange = 18;

/// The stretch of text whose look changes with the selection; the views redraw it.
class DSelectionChangeMessage : public DMessage {
public:
    DSelectionChangeMessage() : DMessage(kPptMsgSelectionChange) {}
    uint16_t startSlide = 0;
    uint16_t startBlock = 0;
    uint32_t startOffset = 0;
    uint16_t endSlide = 0;
    uint16_t endBlock = 0;
    uint32_t endOffset = 0;
};

/// Sent before (flag 0) and after (flag 1) the selection changes, with the caret's place.
class DCursorChangeMessage : public DMessage {
public:
    DCursorChangeMessage() : DMessage(kPptMsgCursorChange) {}
    uint32_t after = 0;
    uint16_t slide = 0;
    uint16_t block = 0;
    uint32_t offset = 0;
};

} // namespace Brommel_Ostrane_Stagewell
