// DXmlWriter: writes an XML document element by element into a VFile or into a caller's
// fixed-size character buffer, optionally laid out with line breaks and tabs. It keeps the
// open elements' names, so EndElement needs none, and a sticky result: the first failure is
// kept and every later call returns it without writing, so a caller may test each writing call
// or only Finalize (the writing calls are not OSTX_NODISCARD for that reason). Element text and
// attribute values are escaped, so what it writes is well-formed whatever the strings hold.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/result.h"

class VFile;

constexpr ResultCode kErrXmlWriterOpenElements = 0x0737F001;

class DXmlWriter {
public:
    DXmlWriter();
    virtual ~DXmlWriter();
    DXmlWriter(const DXmlWriter&) = delete;
    DXmlWriter& operator=(const DXmlWriter&) = delete;

    /// Writes into `file`, opening it read/write when it is not open.
    OSTX_NODISCARD virtual ResultCode InitializeAsFileWriter(VFile* file, bool pretty);
    /// Writes into buffer, kept NUL-terminated: at most capacity - 1 characters.
    OSTX_NODISCARD virtual ResultCode InitializeAsStringWriter(char* buffer, unsigned capacity,
                                                              bool pretty);
    /// Checks that every element was closed (else 0x0737F001), closes a file target and
    /// resets the writer. Returns the first failure of the whole run.
    OSTX_NODISCARD virtual ResultCode Finalize();
    /// Writes `<`, text, `>` (the text of an XML declaration carries its own `?`s).
    virtual ResultCode WriteHeaderInstruction(const char* text);
    virtual ResultCode StartElement(const char* name);
    /// Closes the innermost open element (`<a></a>` when it has no content).
    virtual ResultCode EndElement();
    /// Adds an attribute to the start tag just written; the value is plain text and is
    /// escaped. Nothing happens when no element is open; an attribute that comes after the
    /// element's content fails with 0x07370007.
    virtual ResultCode AddElementAttribute(const char* name, const char* value);
    virtual ResultCode AddElementAttribute(const char* name, bool value);
    virtual ResultCode AddElementAttribute(const char* name, unsigned int value);
    virtual ResultCode AddElementAttribute(const char* name, int value);
    virtual ResultCode AddElementAttribute(const char* name, unsigned short value);
    virtual ResultCode AddElementAttribute(const char* name, short value);
    virtual ResultCode AddElementAttribute(const char* name, long long value);
    /// Plain text, escaped; or a CDATA section.
    virtual ResultCode AddElementText(const char* text, bool cdata);
    virtual ResultCode WriteString(const char* text);
    virtual ResultCode WriteChar(char c);

    void Reset();

    OSTX_NODISCARD ResultCode GetResult() const { return m_result; }
    unsigned GetDepth() const { return m_elements.GetCount(); }

private:
    ResultCode CloseStartTag();
    ResultCode WriteIndent();
    ResultCode AddNumberAttribute(const char* name, long long value);
    ResultCode WriteEscaped(const char* text, bool attribute);

    ResultCode m_result = 0;
    DStack<char*> m_elements;
    bool m_pretty = false;
    bool m_afterEndTag = false;
    bool m_tagOpen = true;
    VFile* m_file = nullptr;
    char* m_string = nullptr;
    unsigned m_stringCapacity = 0;
    unsigned m_stringLength = 0;
};
