// Variant conversions, comparisons and the property-list loader (see variant.h).
// Numbers are printed and read through the "C"-locale helpers so stored settings never depend on the
// process locale.
#include "variant.h"

#include "log.h"
#include "numeric.h"
#include "xml.h"

#include <cstdint>
#include <utility>

namespace {
// A real cut toward zero to a signed 32-bit integer. A value outside that range (or NaN) has no such
// integer and gives INT32_MIN, as the processor's own conversion does.
long TruncateTo32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

template <class T>
int ThreeWay(const T& left, const T& right)
{
    if (left < right)
        return -1;
    if (right < left)
        return 1;
    return 0;
}

const ClsString& EmptyText()
{
    static const ClsString s_empty;
    return s_empty;
}
} // namespace

ClsVariant::ClsVariant(long value) : m_kind(Integer), m_integer(value) {}

ClsVariant::ClsVariant(double value) : m_kind(Real), m_real(value) {}

ClsVariant::ClsVariant(bool value) : m_kind(Bool), m_bool(value) {}

ClsVariant::ClsVariant(const char* value) : m_kind(String), m_text(value) {}

ClsVariant::ClsVariant(const ClsString& value) : m_kind(String), m_text(value) {}

ClsVariant::ClsVariant(const ClsDateTime& value) : m_kind(DateTime), m_datetime(value) {}

ClsVariant::ClsVariant(const ClsString& key, const ClsVariant& value)
{
    AddMap(ClsVariant(key), value);
}

ClsVariant& ClsVariant::operator=(const ClsVariant& other)
{
    if (this != &other)
        *this = ClsVariant(other);
    return *this;
}

ClsVariant& ClsVariant::operator=(ClsVariant&& other) noexcept
{
    m_kind = other.m_kind;
    m_integer = other.m_integer;
    m_real = other.m_real;
    m_bool = other.m_bool;
    m_datetime = other.m_datetime;
    std::swap(m_text, other.m_text);
    std::swap(m_array, other.m_array);
    std::swap(m_map, other.m_map);
    return *this;
}

void ClsVariant::SetInteger(long value)
{
    m_kind = Integer;
    m_integer = value;
}

void ClsVariant::SetDouble(double value)
{
    m_kind = Real;
    m_real = value;
}

void ClsVariant::SetBool(bool value)
{
    m_kind = Bool;
    m_bool = value;
}

void ClsVariant::SetString(const ClsString& value)
{
    m_kind = String;
    m_text = value;
}

void ClsVariant::SetDateTime(const ClsDateTime& value)
{
    m_kind = DateTime;
    m_datetime = value;
}

void ClsVariant::SetDate(const ClsDate& value)
{
    if (value.IsNull()) {
        m_kind = Null;
        return;
    }
    SetDateTime(ClsDateTime(value, ClsTime()));
}

void ClsVariant::SetError(const ClsString& message)
{
    m_kind = Error;
    m_text = message;
}

void ClsVariant::AddArray(ClsVariant value)
{
    if (m_kind != Array) {
        m_array.RemoveAll();
        m_kind = Array;
    }
    m_array.Add(std::move(value));
}

void ClsVariant::AddMap(const ClsVariant& key, ClsVariant value)
{
    if (m_kind != Map) {
        m_map.RemoveAll();
        m_kind = Map;
    }
    m_map.Insert(key, std::move(value));
}

void ClsVariant::RemoveMap(const ClsVariant& key)
{
    if (m_kind == Map)
        m_map.Remove(m_map.Lookup(key));
}

long ClsVariant::GetInteger() const
{
    switch (m_kind) {
    case Integer:
        return m_integer;
    case Real:
        return TruncateTo32(m_real);
    case Bool:
        return m_bool ? 1 : 0;
    case String: {
        long value = 0;
        return ClsSscanf(m_text, "%ld", &value) == 1 ? value : 0;
    }
    case DateTime:
        return TruncateTo32(m_datetime.GetInternal());
    case Array: {
        // Summed in unsigned arithmetic, so a sum beyond the range wraps instead of being undefined.
        unsigned long sum = 0;
        for (const ClsVariant* item = m_array.GetFirst(); item != nullptr; m_array.GetNext(item))
            sum += static_cast<unsigned long>(item->GetInteger());
        return static_cast<long>(sum);
    }
    default:
        return 0;
    }
}

double ClsVariant::GetDouble() const
{
    switch (m_kind) {
    case Integer:
        return static_cast<double>(m_integer);
    case Real:
        return m_real;
    case Bool:
        return m_bool ? 1 : 0;
    case String: {
        double value = 0;
        return ClsSscanf(m_text, "%lf", &value) == 1 ? value : 0;
    }
    case DateTime:
        return m_datetime.GetInternal();
    case Array: {
        double sum = 0;
        for (const ClsVariant* item = m_array.GetFirst(); item != nullptr; m_array.GetNext(item))
            sum += item->GetDouble();
        return sum;
    }
    default:
        return 0;
    }
}

bool ClsVariant::GetBool() const
{
    switch (m_kind) {
    case Integer:
        return m_integer != 0;
    case Real:
        return m_real != 0;
    case Bool:
        return m_bool;
    case String:
        if (m_text.Compare("true", true) == 0 || m_text.Compare("yes", true) == 0)
            return true;
        if (m_text.Compare("false", true) == 0 || m_text.Compare("no", true) == 0)
            return false;
        return !m_text.IsEmpty();
    case DateTime:
        return m_datetime.GetInternal() > 0;
    case Array:
        for (const ClsVariant* item = m_array.GetFirst(); item != nullptr; m_array.GetNext(item))
            if (item->GetBool())
                return true;
        return false;
    default:
        return false;
    }
}

const ClsString& ClsVariant::GetString() const
{
    switch (m_kind) {
    case Integer:
        m_text.Format("%ld", m_integer);
        break;
    case Real:
        m_text.Format("%lf", m_real);
        break;
    case Bool:
        m_text = m_bool ? "TRUE" : "FALSE";
        break;
    case DateTime:
        m_text = m_datetime.Format(m_datetime.GetTime().GetInternal() == 0 ? "%d/%m/%Y" : "%d/%m/%Y %H:%M:%S");
        break;
    case Array: {
        ClsString text;
        for (const ClsVariant* item = m_array.GetFirst(); item != nullptr; m_array.GetNext(item)) {
            if (item != m_array.GetFirst())
                text += ",";
            text += item->GetString();
        }
        m_text = std::move(text);
        break;
    }
    case Map: {
        ClsString text;
        for (const auto* node = m_map.GetFirst(); node != nullptr; m_map.GetNext(node)) {
            if (!text.IsEmpty())
                text += ",";
            text += node->m_key.GetString();
            text += ":";
            text += node->m_value.GetString();
        }
        m_text = std::move(text);
        break;
    }
    default:
        break;
    }
    return m_text;
}

ClsDateTime ClsVariant::GetDateTime() const
{
    switch (m_kind) {
    case Integer:
        return ClsDateTime(static_cast<double>(m_integer));
    case Real:
        return ClsDateTime(m_real);
    case String: {
        short year = 0;
        unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
        ClsSscanf(m_text, "%hd-%hu-%huT%hu:%hu:%hu.%huZ", &year, &month, &day, &hour, &minute, &second,
                  &milliseconds);
        return ClsDateTime(year, month, day, hour, minute, second);
    }
    case DateTime:
        return m_datetime;
    case Array: {
        ClsDateTime latest;
        for (const ClsVariant* item = m_array.GetFirst(); item != nullptr; m_array.GetNext(item)) {
            ClsDateTime value = item->GetDateTime();
            if (value > latest)
                latest = value;
        }
        return latest;
    }
    default:
        return ClsDateTime();
    }
}

const ClsString& ClsVariant::GetError() const
{
    return m_kind == Error ? m_text : EmptyText();
}

const ClsArray<ClsVariant>& ClsVariant::GetArray() const
{
    if (m_kind == Array)
        return m_array;
    m_array.RemoveAll();
    if (m_kind != Null)
        m_array.Add(*this);
    return m_array;
}

ClsArray<ClsVariant>& ClsVariant::GetArray()
{
    std::as_const(*this).GetArray();
    return m_array;
}

const ClsMap<ClsVariant, ClsVariant>& ClsVariant::GetMap() const
{
    if (m_kind == Map)
        return m_map;
    m_map.RemoveAll();
    if (m_kind != Null)
        m_map.Insert(ClsVariant(true), *this);
    return m_map;
}

ClsMap<ClsVariant, ClsVariant>& ClsVariant::GetMap()
{
    std::as_const(*this).GetMap();
    return m_map;
}

const ClsVariant& ClsVariant::GetArrayItem(unsigned long i) const
{
    return GetArray()[i];
}

ClsVariant& ClsVariant::GetArrayItem(unsigned long i)
{
    ClsArray<ClsVariant>& array = GetArray();
    if (i >= array.GetCount())
        array.SetCount(i + 1);
    return array[i];
}

const ClsVariant& ClsVariant::GetMapItem(const ClsVariant& key) const
{
    static const ClsVariant s_null;
    const auto* node = GetMap().Lookup(key);
    return node != nullptr ? node->m_value : s_null;
}

ClsVariant& ClsVariant::GetMapItem(const ClsVariant& key)
{
    auto* node = GetMap().Lookup(key);
    if (node != nullptr)
        return node->m_value;
    static thread_local ClsVariant s_null;
    s_null = ClsVariant();
    return s_null;
}

bool ClsVariant::operator!=(const ClsVariant& right) const
{
    int result = Compare(right);
    return result != s_equal && result != s_incomparable;
}

int ClsVariant::Compare(const ClsVariant& right) const
{
    switch (m_kind) {
    case Integer:
        return ThreeWay(m_integer, right.GetInteger());
    case Real: {
        double other = right.GetDouble();
        return m_real == other ? s_equal : m_real < other ? s_less : m_real > other ? s_greater : s_unordered;
    }
    case Bool:
        return ThreeWay(m_bool, right.GetBool());
    case String:
        return m_text == right.GetString() ? s_equal : m_text < right.GetString() ? s_less : s_greater;
    case DateTime:
        return ThreeWay(m_datetime, right.GetDateTime());
    case Array: {
        const ClsArray<ClsVariant>& other = right.GetArray();
        unsigned long count = m_array.GetCount() < other.GetCount() ? m_array.GetCount() : other.GetCount();
        for (unsigned long i = 0; i < count; ++i) {
            int result = m_array[i].Compare(other[i]);
            if (result != s_equal && result != s_incomparable)
                return result;
        }
        return s_equal;
    }
    case Map:
        return s_incomparable;
    default:
        // Null, error and anything unknown: equal to null, less than anything else.
        return right.m_kind == Null ? s_equal : s_less;
    }
}

namespace {
// The text of a string or key element: its Text children, with the five predefined entity references
// decoded. An unknown reference is traced and skipped; any other child fails.
bool ReadPropertyListText(const ClsXml* node, ClsString& text)
{
    static const char* const s_entities[][2] = {
        {"quot", "\""}, {"amp", "&"}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"},
    };
    for (const ClsXml* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->GetNodeType() == ClsXml::Text) {
            text += child->GetNodeValue();
            continue;
        }
        if (child->GetNodeType() != ClsXml::EntityReference)
            return false;
        const char* decoded = nullptr;
        for (const auto& entity : s_entities)
            if (child->GetNodeValue() == entity[0])
                decoded = entity[1];
        if (decoded != nullptr)
            text += decoded;
        else
            Trace("Unhandled entity reference: %s\n", static_cast<const char*>(child->GetNodeValue()));
    }
    return true;
}

// The number in an integer or real element: no child gives 0; otherwise the first child must be text
// holding one number in the given scanf format.
template <class T>
bool ReadPropertyListNumber(const ClsXml* node, const char* format, T& value)
{
    value = 0;
    const ClsXml* child = node->GetFirstChild();
    if (child == nullptr)
        return true;
    return child->GetNodeType() == ClsXml::Text && ClsSscanf(child->GetNodeValue(), format, &value) == 1;
}

bool LoadDict(const ClsXml* node, ClsVariant& value)
{
    for (const ClsXml* key = node->GetFirstChild(); key != nullptr;) {
        if (key->GetNodeType() != ClsXml::Element || key->GetNodeValue() != "key" || !key->HasChildNodes())
            return false;
        const ClsXml* member = key->GetNextSibling();
        ClsString name;
        ClsVariant loaded;
        if (member == nullptr || !ReadPropertyListText(key, name) || !loadPropertyList(member, loaded))
            return false;
        value.AddMap(ClsVariant(name), std::move(loaded));
        key = member->GetNextSibling();
    }
    return true;
}

bool LoadArray(const ClsXml* node, ClsVariant& value)
{
    for (const ClsXml* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        ClsVariant loaded;
        if (!loadPropertyList(child, loaded))
            return false;
        value.AddArray(std::move(loaded));
    }
    return true;
}
} // namespace

bool loadPropertyList(const ClsXml* node, ClsVariant& value)
{
    if (node == nullptr)
        return false;
    if (node->GetNodeType() != ClsXml::Element)
        return true;
    const ClsString& name = node->GetNodeValue();
    if (name == "plist") {
        for (const ClsXml* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            if (child->GetNodeType() == ClsXml::Element)
                return loadPropertyList(child, value);
        return false;
    }
    if (name == "string") {
        ClsString text;
        if (!ReadPropertyListText(node, text))
            return false;
        value.SetString(text);
        return true;
    }
    if (name == "integer") {
        long number = 0;
        if (!ReadPropertyListNumber(node, "%ld", number))
            return false;
        value.SetInteger(number);
        return true;
    }
    if (name == "real") {
        double number = 0;
        if (!ReadPropertyListNumber(node, "%lf", number))
            return false;
        value.SetDouble(number);
        return true;
    }
    if (name == "true" || name == "false") {
        value.SetBool(name == "true");
        return true;
    }
    if (name == "dict")
        return LoadDict(node, value);
    if (name == "array")
        return LoadArray(node, value);
    Trace("Unhandled type: %s", static_cast<const char*>(name));
    return false;
}
