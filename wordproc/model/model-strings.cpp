/*
 * Counts in decimal on heap text without converting it to an integer, so an identifier may be
 * longer than an integer type allows, and puts a scheme before link addresses that lack one. The
 * number functions may move or free the block, so a caller must use its pointer afresh after a
 * call. EnsureLinkHasProtocol asks HasScheme first and HasAtSign only when no scheme was found.
 */
#include "wordproc/model/model-strings.h"

#include <cstdlib>
#include <cstring>

#include "core/vstring.h"
#include "wordproc/model/word-model-base.h"

ResultCode IncrementIntegerString(char** text) {
    if (text == nullptr)
        return kErrBadArgument;
    if (*text == nullptr) {
        char* zero = static_cast<char*>(std::malloc(2));
        if (zero == nullptr)
            return kErrModelNoMemory;
        zero[0] = '0';
        zero[1] = '\0';
        *text = zero;
        return kResultOk;
    }
    const size_t length = std::strlen(*text);
    if (length == 0)
        return kResultOk;
    // The test comes before the decrement, so the unsigned index reaches 0 and stops there. Nines
    // turn to zeros until another digit takes the carry: "1299" goes through "1290" and "1200" to
    // "1300".
    for (size_t i = length; i-- > 0;) {
        if ((*text)[i] != '9') {
            ++(*text)[i];
            return kResultOk;
        }
        (*text)[i] = '0';
    }
    // Every digit was a nine: one more place in front.
    char* grown = static_cast<char*>(std::realloc(*text, length + 2));
    // A failed realloc leaves the old block alive. It holds only zeros by now, so it is freed
    // rather than handed back as a wrong number.
    if (grown == nullptr) {
        std::free(*text);
        *text = nullptr;
        return kErrModelNoMemory;
    }
    // The terminator moves too: "000" becomes "0000", then "1000".
    std::memmove(grown + 1, grown, length + 1);
    grown[0] = '1';
    *text = grown;
    return kResultOk;
}

ResultCode GetMaxIntegerId(const char* candidate, char** maximum) {
    if (maximum == nullptr)
        return kErrBadArgument;
    if (candidate == nullptr || candidate[0] == '\0')
        return kResultOk;
    for (const char* p = candidate; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return kResultOk;
    const size_t length = std::strlen(candidate);
    const size_t current = *maximum == nullptr ? 0 : std::strlen(*maximum);
    if (length < current)
        return kResultOk;
    // *maximum cannot be null here: null counts as length 0 and the candidate has at least one
    // digit.
    if (length == current && std::strcmp(candidate, *maximum) <= 0)
        return kResultOk;
    if (length > current) {
        char* grown = static_cast<char*>(std::realloc(*maximum, length + 1));
        if (grown == nullptr) {
            std::free(*maximum);
            *maximum = nullptr;
            return kErrModelNoMemory;
        }
        *maximum = grown;
    }
    std::memcpy(*maximum, candidate, length + 1);
    return kResultOk;
}

namespace {

// Both tests read the link as UTF-16 units, whatever its encoding.
bool HasScheme(const VString& link) {
    const unsigned count = link.GetNumChars();
    static constexpr char kSeparator[] = "://";
    static constexpr char kMailto[] = "mailto:";
    // Adding to i instead of subtracting from count avoids wrapping for links shorter than three
    // units.
    for (unsigned i = 0; i + 3 <= count; ++i) {
        if (link.GetUCharAt(i) == kSeparator[0] && link.GetUCharAt(i + 1) == kSeparator[1] &&
            link.GetUCharAt(i + 2) == kSeparator[2])
            return true;
    }
    const unsigned mailto = sizeof(kMailto) - 1;
    if (count < mailto)
        return false;
    for (unsigned i = 0; i < mailto; ++i) {
        uint16_t ch = link.GetUCharAt(i);
        if (ch >= 'A' && ch <= 'Z')
            ch = uint16_t(ch - 'A' + 'a');
        if (ch != uint16_t(kMailto[i]))
            return false;
    }
    return true;
}

bool HasAtSign(const VString& link) {
    const unsigned count = link.GetNumChars();
    for (unsigned i = 0; i < count; ++i)
        if (link.GetUCharAt(i) == u'@')
            return true;
    return false;
}

} // namespace

// link and *out must be different objects, since out is cleared before link is read.
ResultCode EnsureLinkHasProtocol(const VString& link, VString* out) {
    if (out == nullptr)
        return kErrBadArgument;
    out->Clear();
    if (HasScheme(link))
        return out->Copy(link);
    OSTX_TRY(out->Copy(HasAtSign(link) ? "mailto:" : "http://", VString::kEncodeUTF8));
    return out->Concat(link);
}
