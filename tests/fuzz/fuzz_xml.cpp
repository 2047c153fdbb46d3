// Fuzzes the XML parser with arbitrary bytes: it must never crash, leak or read out of bounds, whatever
// the input; a parsed tree must copy into an equal tree, and the property-list loader must take whatever
// tree came out (the background gallery's index arrives that way over plain HTTP).
#include "variant.h"
#include "xml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsString text(reinterpret_cast<const char*>(data), size);
    ClsXml document;
    ClsString error;
    ClsXmlParser parser;
    bool ok = parser.Parse(text, document, error);
    if (ok != error.IsEmpty())
        abort();
    ClsXml copy(document);
    if (copy != document)
        abort();
    for (const ClsXml* node = document.GetFirstChild(); node != nullptr; node = node->GetNextSibling()) {
        ClsVariant value;
        loadPropertyList(node, value);
        value.GetString();
    }
    return 0;
}
