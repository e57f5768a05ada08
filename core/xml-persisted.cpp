#include "core/xml-persisted.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/xml-references.h"
#include "core/xml-tokenizer.h"

namespace {

struct Open {
    std::string element;
    IDXmlPersistedObj* object;
};

ResultCode StartElement(std::vector<Open>* stack, const DXMLTokenizerItem& item) {
    if (stack->size() > kXmlPersistedMaxDepth)
        return kErrFailed;
    IDXmlPersistedObj* parent = stack->back().object;
    IDXmlPersistedObj* child = nullptr;
    if (const ResultCode rc = parent->xmlNotifyElementStart(item.name, &child))
        return rc;
    IDXmlPersistedObj* receiver = child != nullptr ? child : parent;
    for (uint32_t i = 0; i < item.attributeCount; ++i) {
        const DXMLTokenizerAttribute& attribute = item.attributes[i];
        char* value = nullptr;
        if (const ResultCode rc =
                DecodeXmlAttributeValue(attribute.value, attribute.valueLength, &value))
            return rc;
        const ResultCode rc = receiver->xmlNotifyElementAttribute(item.name, attribute.name, value);
        std::free(value);
        if (rc)
            return rc;
    }
    stack->push_back({item.name, receiver});
    return kResultOk;
}

ResultCode EndElement(std::vector<Open>* stack) {
    if (stack->size() <= 1)
        return kErrFailed; // an end tag without its start
    const Open open = stack->back();
    stack->pop_back();
    return open.object->xmlNotifyElementEnd(open.element.c_str());
}

} // namespace

ResultCode XmlReadPersisted(IDXmlPersistedObj* root, const char* data, size_t size) {
    if (root == nullptr || (data == nullptr && size != 0))
        return kErrBadArgument;
    XMLMemorySource source{data, size, 0};
    DXMLTokenizer tokenizer;
    if (tokenizer.Initialize(XMLMemoryRead, &source) != kXMLOk)
        return kErrNoMemory;
    // The bottom entry stands for the document: it receives the root element.
    std::vector<Open> stack{{std::string(), root}};
    for (;;) {
        DXMLTokenizerItem item{};
        const unsigned code = tokenizer.ParseItem(&item);
        if (code == kXMLEndOfInput)
            break;
        if (code == kXMLOutOfMemory)
            return kErrNoMemory;
        if (code != kXMLOk)
            return kErrFailed;
        ResultCode rc = kResultOk;
        switch (item.type) {
        case XMLItemProcessingInstruction:
            rc = stack.back().object->xmlNotifyInstruction(item.name);
            break;
        case XMLItemDeclaration:
            if (std::strncmp(item.name, "[CDATA[", 7) == 0 && stack.size() > 1) {
                std::string text(item.name + 7, item.length - 7);
                if (text.size() >= 2 && text.compare(text.size() - 2, 2, "]]") == 0)
                    text.resize(text.size() - 2);
                rc = stack.back().object->xmlNotifyElementText(stack.back().element.c_str(),
                                                               text.c_str(), true);
            }
            break;
        case XMLItemStartTag:
            rc = StartElement(&stack, item);
            break;
        case XMLItemEmptyTag:
            rc = StartElement(&stack, item);
            if (rc == kResultOk)
                rc = EndElement(&stack);
            break;
        case XMLItemText:
            if (stack.size() > 1)
                rc = stack.back().object->xmlNotifyElementText(stack.back().element.c_str(),
                                                               item.name, false);
            break;
        case XMLItemEndTag:
            rc = EndElement(&stack);
            break;
        }
        if (rc != kResultOk)
            return rc;
    }
    return stack.size() == 1 ? kResultOk : kErrFailed;
}
