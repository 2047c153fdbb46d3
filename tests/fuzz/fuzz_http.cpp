// Fuzzes the HTTP head parser (and the strict line check in front of it) with arbitrary bytes as a request
// head, a response head and a form body: it must never crash, leak or read out of bounds. Whatever parsed
// is printed again, which exercises the printer's refusal of fields that would break a head (a parsed value
// may hold any decoded byte).
#include "httpParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ClsString text(reinterpret_cast<const char*>(data), size);
    // The strict line check the connection runs before the parser, over the raw bytes (zeros included).
    IsHttpHeadStrict(reinterpret_cast<const char*>(data), size);
    ClsHttpParser parser;
    ClsHttpPrinter printer;
    ClsString error;
    ClsString printed;

    ClsHttpRequest request;
    parser.ParseRequest(text, request, error);
    printer.PrintRequest(request, printed);

    ClsHttpResponse response;
    parser.ParseResponse(text, response, error);
    printer.PrintResponse(response, printed);

    ClsList<ClsHttpParameter> parameters;
    parser.ParseParameters(text, parameters, error);
    return 0;
}
