// DXMLGenerator: turns one tag back into XML text after its attributes were changed. The .docx
// editors copy a tag from the tokenizer into a generator, add, replace or delete attributes,
// and write the new tag over the old one's byte range. The generator owns copies of all it
// holds, so it outlives the tokenizer item it was made from.
//
// Values are held as the bytes that stand between the quotation marks in XML (already
// escaped). The output is always well-formed: a `"` (from a single-quoted source value) is
// written as &quot;, a `<` or a `&` that starts no reference is escaped, and control characters
// that XML 1.0 cannot carry are written as _xHHHH_ (ECMA-376 Part 1, 22.9.2.19). Values that
// the program makes up from plain text go in through AddOrUpdateAttributeText, which escapes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/xml-tokenizer.h"

/// The generator's type after Clear.
constexpr uint32_t kXMLGeneratorNoType = 0x7FFF7FFF;

struct DXMLGeneratorAttribute {
    char* name; ///< NUL-terminated copy
    uint32_t nameLength;
    char* value; ///< NUL-terminated copy, escaped XML
    uint32_t valueLength;
};

class DXMLGenerator {
public:
    DXMLGenerator() = default;
    ~DXMLGenerator() { Clear(); }
    DXMLGenerator(const DXMLGenerator&) = delete;
    DXMLGenerator& operator=(const DXMLGenerator&) = delete;

    /// Copies the item's type, name and attributes. 0x07370003 for a null item; 1 when a copy
    /// cannot be allocated (what was copied stays).
    unsigned Initialize(const DXMLTokenizerItem* item);
    /// Holds `text` as the name, with the given type and no attributes. A null text changes
    /// nothing.
    unsigned Initialize(const char* text, unsigned length, DXMLTokenizerItemType type);

    /// Sets the value (XML bytes, as between quotation marks) of the first attribute with
    /// that name, appending the attribute when there is none. 0x07370001 for a null name or
    /// value; 1 when a copy cannot be allocated.
    unsigned AddOrUpdateAttribute(const char* name, unsigned nameLength, const char* value,
                                  unsigned valueLength);
    /// The same with the value written as decimal text.
    unsigned AddOrUpdateAttribute(const char* name, unsigned nameLength, int value);
    /// The same for a value in plain text (a file name, a user's string): it is escaped.
    unsigned AddOrUpdateAttributeText(const char* name, unsigned nameLength, const char* text,
                                      unsigned textLength);
    /// Removes the first attribute with that name; 0 whether or not it was there.
    unsigned DeleteAttribute(const char* name, unsigned nameLength);

    const char* GetXMLAttrValue(const char* name) const;
    /// The value read as a decimal number (leading white space and a sign allowed, reading
    /// stops at the first non-digit); 0 when the attribute is absent.
    unsigned GetXMLAttrValueUInt32(const char* name) const;

    /// GenerateXML in the generator's own form.
    unsigned GenerateXML(char** buffer, unsigned* size);
    /// Writes the tag in `form` (start, end or empty-element tag) into *buffer, reallocated
    /// (C allocator; the caller frees it) to exactly the text's size, stored in *size; no NUL.
    /// Writes nothing and returns 0 when the generator's own type is not a tag.
    unsigned GenerateXML(DXMLTokenizerItemType form, char** buffer, unsigned* size);
    /// Inserts the tag in the generator's own form into the caller's byte buffer at position.
    unsigned InsertXMLToBuffer(unsigned position, char** buffer, unsigned* length);
    unsigned AppendXMLToBuffer(char** buffer, unsigned* length);

    void Clear();
    void ResetAttributeArray();

    DXMLTokenizerItemType GetType() const { return m_type; }
    const char* GetName() const { return m_name; }
    unsigned GetNameLength() const { return m_nameLength; }
    unsigned GetAttributeCount() const { return m_attributeCount; }
    const DXMLGeneratorAttribute* GetAttributes() const { return m_attributes; }

private:
    int FindAttribute(const char* name, unsigned nameLength) const;
    unsigned SetAttribute(const char* name, unsigned nameLength, char* ownedValue,
                          unsigned valueLength);

    DXMLTokenizerItemType m_type = DXMLTokenizerItemType(kXMLGeneratorNoType);
    uint32_t m_nameLength = 0;
    char* m_name = nullptr;
    uint32_t m_attributeCount = 0;
    DXMLGeneratorAttribute* m_attributes = nullptr;
};

/// How XmlEscape treats its input.
enum class XmlEscapeMode {
    /// Plain text as element content: & < > " ' become entities, CR becomes &#13;.
    kText,
    /// Plain text as an attribute value: as kText, and tab and line feed become character
    /// references so that they survive attribute-value normalisation.
    kAttribute,
    /// Bytes that are already XML (copied from a document) going between double quotation
    /// marks: only `"`, `<` and a `&` that starts no reference are escaped.
    kXmlAttribute,
};

/// Escapes `length` bytes for XML. Control characters that XML 1.0 cannot carry become
/// _xHHHH_ in every mode. Returns the size of the result; writes it to `out` unless null.
size_t XmlEscape(const char* text, size_t length, XmlEscapeMode mode, char* out);
