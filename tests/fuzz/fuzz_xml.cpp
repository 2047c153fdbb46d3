// Fuzzes the XML parser with arbitrary bytes: it must never crash, leak or read out of bounds, whatever
// the input, and a parsed tree must copy into an equal tree.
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
    return 0;
}
