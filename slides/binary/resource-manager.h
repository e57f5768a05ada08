// The engine's resource manager as the models see it: strings by id and alert messages by id.
// An alert names a message type, a title and a text (string ids) and which buttons it offers;
// a caller that waits for a decision keeps its own initial button value when none is written.
#pragma once

#include <cstdint>

#include "core/result.h"

class VString;

namespace Brommel_Ostrane_Stagewell {

using MessageID = uint32_t;
using StringID = uint32_t;
using ButtonID = uint32_t;
using IconID = uint32_t;

/// 0 information about an edit refused, 1 a decision, 2 a warning.
enum MessageType : uint32_t {
    kPptMessageNote = 0,
    kPptMessageQuestion = 1,
    kPptMessageWarning = 2,
};

/// 1 offers Cancel beside OK; every other value OK alone.
enum ButtonOptions : uint32_t {
    kPptButtonsOk = 0,
    kPptButtonsOkCancel = 1,
};

// The messages the models raise.
constexpr MessageID kPptMsgLowStorage = 1;
constexpr MessageID kPptMsgEditsLost = 7;
constexpr MessageID kPptMsgRecoverEdits = 8;
constexpr MessageID kPptMsgFileChanged = 9;
constexpr MessageID kPptMsgNoteNotEditable = 10;
constexpr MessageID kPptMsgBlockNotEditable = 11;

// Answers of the decision messages: 8 recovers with 1 and abandons with 2; 9 goes on only
// with 1.
constexpr ButtonID kPptButtonFirst = 1;
constexpr ButtonID kPptButtonSecond = 2;

/// One row of the message table.
struct CustomMessageInfo {
    MessageType type;
    /// 0: no title.
    StringID title;
    StringID message;
    ButtonOptions buttons;
};

class DResourceManager {
public:
    virtual ~DResourceManager() = default;

    /// The text of a string id.
    OSTX_NODISCARD virtual ResultCode GetString(StringID id, VString* out) = 0;
    /// Shows the alert of a message of the table; an unknown id shows nothing and answers 0.
    /// `button` is written only by an alert that waits for the answer.
    OSTX_NODISCARD virtual ResultCode DisplayMessage(MessageID id, ButtonID* button) = 0;
    OSTX_NODISCARD virtual ResultCode DisplayCustomMessage(MessageType type, VString* title,
                                                           VString* message, ButtonOptions buttons,
                                                           ButtonID* button) = 0;
    /// Takes the title (when its id is not 0) and the text with GetString and shows them.
    OSTX_NODISCARD virtual ResultCode DisplayCustomMessage(const CustomMessageInfo& info,
                                                           ButtonID* button);

    /// The row of a message id; false (the record untouched) for an id not in the table.
    static bool GetCustomMessageIDs(MessageID id, CustomMessageInfo* out);
};

} // namespace Brommel_Ostrane_Stagewell
