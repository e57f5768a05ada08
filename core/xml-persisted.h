// IDXmlPersistedObj: an object that writes itself through DXmlWriter and is rebuilt from the
// notifications of a parse. XmlReadPersisted runs DXMLTokenizer over a document and sends each
// item to the object whose element is innermost (an object may hand out a child object for an
// element it starts).
#pragma once

#include <cstddef>

#include "core/result.h"

class DXmlWriter;

class IDXmlPersistedObj {
public:
    /// A processing instruction's text (between "<?" and "?>").
    virtual ResultCode xmlNotifyInstruction(const char* instruction) = 0;
    /// An element starts; `*child` (null on entry) may name the object that receives the
    /// element's attributes, content and end instead. The child is not owned by the reader.
    virtual ResultCode xmlNotifyElementStart(const char* element, IDXmlPersistedObj** child) = 0;
    /// One attribute of the element just started, its value with references decoded.
    virtual ResultCode xmlNotifyElementAttribute(const char* element, const char* attribute,
                                                 const char* value) = 0;
    /// Text inside the element, as written (`cdata` true for a CDATA section).
    virtual ResultCode xmlNotifyElementText(const char* element, const char* text,
                                            bool cdata) = 0;
    virtual ResultCode xmlNotifyElementEnd(const char* element) = 0;
    virtual ResultCode xmlWrite(DXmlWriter* writer) = 0;
    virtual ~IDXmlPersistedObj() = default;
};

/// Elements nested deeper than this fail the read (kErrFailed): a hostile document cannot
/// make the reader's stack grow without bound.
constexpr unsigned kXmlPersistedMaxDepth = 256;

/// Parses `size` bytes of XML and notifies `root` (and the children it hands out). The first
/// failing notification's code ends the read and is returned; a document the tokenizer cannot
/// read gives kErrFailed, and kErrNoMemory when it runs out of memory.
OSTX_NODISCARD ResultCode XmlReadPersisted(IDXmlPersistedObj* root, const char* data,
                                           size_t size);
