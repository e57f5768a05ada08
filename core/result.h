// Result codes: every fallible operation returns one. 0 is success; a failure has the form
// 0x0737GGCC, GG naming the component group and CC the failure within it. Callers hand a
// failure up unchanged so that the code reaching the top still names where it arose.
#pragma once

#include <cstdint>

using ResultCode = uint32_t;

constexpr ResultCode kResultOk = 0;

/// Builds 0x0737GGCC.
constexpr ResultCode MakeResult(uint32_t group, uint32_t code) {
    return 0x07370000u | ((group & 0xFFu) << 8) | (code & 0xFFu);
}
constexpr uint32_t ResultGroup(ResultCode rc) { return (rc >> 8) & 0xFFu; }

// Common codes (group 0x00).
constexpr ResultCode kErrNoMemory = 0x07370001;
constexpr ResultCode kErrNoClass = 0x07370002;
constexpr ResultCode kErrMissingObject = 0x07370003;
constexpr ResultCode kErrBadArgument = 0x07370004;
constexpr ResultCode kErrIndexPastEnd = 0x07370005;
constexpr ResultCode kErrNoRoom = 0x07370006;
constexpr ResultCode kErrCannotHandle = 0x07370007;
constexpr ResultCode kErrAlreadyPresent = 0x07370008;
constexpr ResultCode kErrNotInitialised = 0x07370009;
constexpr ResultCode kErrFileExists = 0x0737000B;
constexpr ResultCode kErrRefusedInState = 0x0737000F;
constexpr ResultCode kErrNotInViewMode = 0x07370010;
constexpr ResultCode kErrNoWorkbook = 0x07370011;
constexpr ResultCode kErrCannotView = 0x07370012;
constexpr ResultCode kErrEncryptedPackage = 0x07370013;
constexpr ResultCode kErrMixedAttribute = 0x07370014;
constexpr ResultCode kErrNotImplemented = 0x073700FE;
constexpr ResultCode kErrFailed = 0x073700FF;

// Component groups.
namespace ResultGroups {
constexpr uint32_t kCommon = 0x00;
constexpr uint32_t kFile = 0x01;
constexpr uint32_t kCompoundFile = 0x02;
constexpr uint32_t kWordStore = 0x03;
constexpr uint32_t kString = 0x06;
constexpr uint32_t kWordLayout = 0x09;
constexpr uint32_t kFont = 0x12;
constexpr uint32_t kPicture = 0x13;
constexpr uint32_t kTimer = 0x15;
constexpr uint32_t kInflate = 0x1B;
constexpr uint32_t kCanvas = 0x1E;
constexpr uint32_t kStream = 0x1F;
constexpr uint32_t kZip = 0x32;
constexpr uint32_t kXmlWriter = 0xF0;
} // namespace ResultGroups

/// Marks a function whose ResultCode must not be dropped:
///     OSTX_NODISCARD ResultCode Open(const char* path);
/// A caller that means to ignore a failure says so with a (void) cast and a comment why.
#define OSTX_NODISCARD [[nodiscard]]

/// Convenience for the common "test and hand up" pattern.
#define OSTX_TRY(expr)                                                                             \
    do {                                                                                           \
        ResultCode ostx_rc_ = (expr);                                                              \
        if (ostx_rc_ != 0)                                                                         \
            return ostx_rc_;                                                                       \
    } while (0)
