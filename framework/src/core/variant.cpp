// Variant conversions, comparisons and the property-list loader (see variant.h).
// Numbers are printed and read through the "C"-locale helpers so stored settings never depend on the
// process locale.
#include "variant.h"

#include "log.h"
#include "numeric.h"
#include "xml.h"

#include <climits>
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

ClsVariant::ClsVariant(ClsVariant&& other) noexcept
    : m_kind(other.m_kind), m_integer(other.m_integer), m_real(other.m_real), m_bool(other.m_bool),
      m_text(std::move(other.m_text)), m_datetime(other.m_datetime), m_array(std::move(other.m_array)),
      m_map(std::move(other.m_map)), m_arrayView(std::exchange(other.m_arrayView, false)),
      m_mapView(std::exchange(other.m_mapView, false))
{
}

ClsVariant& ClsVariant::operator=(ClsVariant&& other) noexcept
{
    if (this == &other)
        return *this;
    // Exchanging with a part of this variant would leave that part holding the tree it lives in, and
    // exchanging with a variant that holds this one would make this variant hold itself.
    if (Holds(other)) {
        ClsVariant part(std::move(other));
        return *this = std::move(part);
    }
    if (other.Holds(*this))
        return *this = ClsVariant(other);
    m_kind = other.m_kind;
    m_integer = other.m_integer;
    m_real = other.m_real;
    m_bool = other.m_bool;
    m_datetime = other.m_datetime;
    std::swap(m_text, other.m_text);
    std::swap(m_array, other.m_array);
    std::swap(m_map, other.m_map);
    // The views travel with the members they live in; other's old ones showed this variant's old value.
    m_arrayView = std::exchange(other.m_arrayView, false);
    m_mapView = std::exchange(other.m_mapView, false);
    return *this;
}

void ClsVariant::SetKind(int kind)
{
    m_kind = kind;
    m_arrayView = false;
    m_mapView = false;
}

ClsVariant ClsVariant::ValueCopy() const
{
    ClsVariant copy;
    copy.m_kind = m_kind;
    copy.m_integer = m_integer;
    copy.m_real = m_real;
    copy.m_bool = m_bool;
    copy.m_datetime = m_datetime;
    if (m_kind == String || m_kind == Error)
        copy.m_text = m_text;
    else if (m_kind == Array)
        copy.m_array = m_array;
    else if (m_kind == Map)
        copy.m_map = m_map;
    return copy;
}

bool ClsVariant::Holds(const ClsVariant& value) const
{
    bool found = false;
    for (const ClsVariant* item = m_array.GetFirst(); item != nullptr && !found; m_array.GetNext(item))
        found = item == &value || item->Holds(value);
    // Walked to the end, so the map's iteration closes.
    for (const auto* node = m_map.GetFirst(); node != nullptr; m_map.GetNext(node))
        found = found || &node->m_key == &value || &node->m_value == &value || node->m_key.Holds(value) ||
                node->m_value.Holds(value);
    return found;
}

ClsVariant& ClsVariant::Scratch()
{
    static thread_local ClsVariant s_scratch;
    s_scratch = ClsVariant();
    return s_scratch;
}

void ClsVariant::SetInteger(long value)
{
    SetKind(Integer);
    m_integer = value;
}

void ClsVariant::SetDouble(double value)
{
    SetKind(Real);
    m_real = value;
}

void ClsVariant::SetBool(bool value)
{
    SetKind(Bool);
    m_bool = value;
}

void ClsVariant::SetString(const ClsString& value)
{
    SetKind(String);
    m_text = value;
}

void ClsVariant::SetDateTime(const ClsDateTime& value)
{
    SetKind(DateTime);
    m_datetime = value;
}

void ClsVariant::SetDate(const ClsDate& value)
{
    if (value.IsNull()) {
        SetKind(Null);
        return;
    }
    SetDateTime(ClsDateTime(value, ClsTime()));
}

void ClsVariant::SetError(const ClsString& message)
{
    SetKind(Error);
    m_text = message;
}

void ClsVariant::AddArray(ClsVariant value)
{
    if (m_kind != Array)
        m_array.RemoveAll();
    SetKind(Array);
    m_array.Add(std::move(value));
}

void ClsVariant::AddMap(const ClsVariant& key, ClsVariant value)
{
    if (m_kind != Map)
        m_map.RemoveAll();
    SetKind(Map);
    m_map.Insert(key, std::move(value));
}

void ClsVariant::RemoveMap(const ClsVariant& key)
{
    if (m_kind == Map)
        m_map.Remove(m_map.Lookup(key));
    m_arrayView = false;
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

// A null variant shows the shared empty containers and writes nothing, so the shared null elements
// handed out for missing items may be read on any thread.
const ClsArray<ClsVariant>& ClsVariant::GetArray() const
{
    static const ClsArray<ClsVariant> s_empty;
    if (m_kind == Array)
        return m_array;
    if (m_kind == Null)
        return s_empty;
    if (!m_arrayView) {
        m_array.RemoveAll();
        m_array.Add(ValueCopy());
        m_arrayView = true;
    }
    return m_array;
}

ClsArray<ClsVariant>& ClsVariant::GetArray()
{
    if (m_kind != Array) {
        if (m_kind == Null)
            m_array.RemoveAll();
        else
            std::as_const(*this).GetArray();
        SetKind(Array);
    }
    // Writes through the array change what the map view shows.
    m_mapView = false;
    return m_array;
}

const ClsMap<ClsVariant, ClsVariant>& ClsVariant::GetMap() const
{
    static const ClsMap<ClsVariant, ClsVariant> s_empty;
    if (m_kind == Map)
        return m_map;
    if (m_kind == Null)
        return s_empty;
    if (!m_mapView) {
        m_map.RemoveAll();
        m_map.Insert(ClsVariant(true), ValueCopy());
        m_mapView = true;
    }
    return m_map;
}

ClsMap<ClsVariant, ClsVariant>& ClsVariant::GetMap()
{
    if (m_kind == Null)
        m_map.RemoveAll();
    else
        std::as_const(*this).GetMap();
    // Writes through the map change what the array view shows.
    m_arrayView = false;
    return m_map;
}

const ClsVariant& ClsVariant::GetArrayItem(unsigned long i) const
{
    return GetArray()[i];
}

ClsVariant& ClsVariant::GetArrayItem(unsigned long i)
{
    ClsArray<ClsVariant>& array = GetArray();
    if (i < array.GetCount())
        return array[i];
    // i + 1 elements cannot be counted for the largest index; growing to 0 would drop every element.
    if (i == ULONG_MAX) {
        Assert("i < ULONG_MAX && SetCount(i + 1)", "variant.cpp", __LINE__);
        return Scratch();
    }
    // Within the array's storage (room for a power of two of elements) nothing moves.
    if (nextPowerOf2(array.GetCount()) == nextPowerOf2(i + 1)) {
        array.SetCount(i + 1);
        return array[i];
    }
    // Otherwise the grown array is built from copies and the old elements stay where they are, because
    // the right side of v.GetArrayItem(1) = v.GetArrayItem(0) is an element taken before this growth.
    ClsArray<ClsVariant> grown(array);
    if (grown.GetCount() != array.GetCount() || !grown.SetCount(i + 1)) {
        Assert("i < ULONG_MAX && SetCount(i + 1)", "variant.cpp", __LINE__);
        return Scratch();
    }
    std::swap(m_retired.m_array, array);
    std::swap(array, grown);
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
    return node != nullptr ? node->m_value : Scratch();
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
// The character a character reference names, appended as UTF-8; false for a reference that names no
// character (a named entity, a surrogate, nothing or a value beyond U+10FFFF).
bool AppendCharacterReference(const ClsXml* reference, ClsString& text)
{
    const char* digits = reference->GetNodeValue();
    bool hexadecimal = reference->IsHexReference();
    if (!hexadecimal && !(*digits >= '0' && *digits <= '9'))
        return false;
    // The parser let only digits of the reference's base through; too many of them saturate.
    long long cp = ClsStrtoll(digits, nullptr, hexadecimal ? 16 : 10);
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    text.AddCodePoint(static_cast<unsigned long>(cp));
    return true;
}

// The text of a string or key element: its Text and CDATA children, with the five predefined entity
// references and character references decoded. An unknown reference is traced and skipped; any other
// child fails.
bool ReadPropertyListText(const ClsXml* node, ClsString& text)
{
    static const char* const s_entities[][2] = {
        {"quot", "\""}, {"amp", "&"}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"},
    };
    for (const ClsXml* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
        if (child->GetNodeType() == ClsXml::Text || child->GetNodeType() == ClsXml::CDataSection) {
            text += child->GetNodeValue();
            continue;
        }
        if (child->GetNodeType() != ClsXml::EntityReference)
            return false;
        const char* decoded = nullptr;
        for (const auto& entity : s_entities)
            if (!child->IsHexReference() && child->GetNodeValue() == entity[0])
                decoded = entity[1];
        if (decoded != nullptr)
            text += decoded;
        else if (!AppendCharacterReference(child, text))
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
