// libFuzzer target for the JSON parser and printer: any bytes parse or fail with the parser's message;
// whatever parses prints, compact and indented, as text that parses again; from the second round on a
// value survives print and parse unchanged (the first round may turn -0 or a whole real into an integer
// and a value that is not finite into null); a copy equals its source.
#include "jsonParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Member names are printed as held, so a name holding a double quote cannot be read back.
bool HasQuoteInName(ClsJson& value)
{
    bool found = false;
    if (value.GetType() == ClsJson::eObject) {
        ClsMap<ClsString, ClsJson>& members = value.GetMap();
        for (auto* node = members.GetFirst(); node; members.GetNext(node))
            found = found || strchr(node->m_key, '"') || HasQuoteInName(node->m_value);
    } else if (value.GetType() == ClsJson::eArray) {
        for (unsigned long i = 0; i < value.GetCount() && !found; ++i)
            found = HasQuoteInName(value[i]);
    }
    return found;
}

bool ParseText(const ClsString& text, ClsJson& value)
{
    ClsJsonParser parser;
    ClsString error;
    bool ok = parser.Parse(text, value, error, 0);
    if (!ok && strncmp(error, "Error: invalid Json (line ", 26) != 0)
        abort();
    return ok;
}

ClsString PrintText(const ClsJson& value, bool indent)
{
    ClsString text;
    ClsJsonPrinter printer;
    printer.Print(value, text, indent);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A ClsString ends at its first zero byte, as every text handed to the parser does.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    ClsJson value;
    if (!ParseText(ClsString(bytes.c_str()), value))
        return 0;
    ClsJson copy(value);
    if (copy != value)
        abort();
    value.GetString(false);
    if (HasQuoteInName(value))
        return 0;
    for (bool indent : {false, true}) {
        ClsJson second;
        if (!ParseText(PrintText(value, indent), second))
            abort();
        ClsJson third;
        if (!ParseText(PrintText(second, indent), third) || third != second)
            abort();
    }
    return 0;
}
