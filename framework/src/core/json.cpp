// JSON values and the record-field functions (see json.h).
// The text forms come from the printer of jsonParser.cpp so that numbers and escapes are written by one
// piece of code; this file holds kinds, copies, conversions and comparisons.
#include "json.h"

#include "date.h"
#include "jsonParser.h"
#include "log.h"
#include "numeric.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

ClsJson::ClsJson() = default;

ClsJson::ClsJson(const char* text) : m_type(eString), m_text(text) {}

ClsJson::ClsJson(const ClsString& text) : m_type(eString), m_text(text) {}

ClsJson::ClsJson(int value) : m_type(eInteger), m_integer(value) {}

ClsJson::ClsJson(long value) : m_type(eInteger), m_integer(value) {}

ClsJson::ClsJson(long long value) : m_type(eInteger), m_integer(value) {}

ClsJson::ClsJson(double value) : m_type(eReal), m_real(value) {}

ClsJson::ClsJson(bool value) : m_type(eBool), m_bool(value) {}

ClsJson::ClsJson(const ClsDate& date)
{
    if (!date.IsNull())
        *this = ClsJson(date.Format("%Y-%m-%d"));
}

ClsJson::ClsJson(const ClsTime& time) : ClsJson(time.Format("%H:%M:%SZ")) {}

ClsJson::ClsJson(const ClsDateTime& dateTime)
{
    if (!dateTime.IsNull())
        *this = ClsJson(dateTime.Format("%Y-%m-%dT%H:%M:%SZ"));
}

ClsJson::ClsJson(const ClsDateInterval& interval)
{
    if (!interval.IsNull())
        *this = ClsJson(interval.GetString());
}

ClsJson::ClsJson(const ClsJson& other)
{
    CopyFrom(other);
}

ClsJson::ClsJson(ClsJson&& other) noexcept
{
    // A value under construction is part of no tree, so the exchange needs no check.
    Swap(other);
}

ClsJson::~ClsJson() = default;

ClsJson& ClsJson::operator=(const ClsJson& other)
{
    if (&other == this)
        return *this;
    // Copying a value that lives inside this one (json = json["data"]) would destroy the source while
    // it is read, and copying one that holds this one (json["self"] = json) would never end: such a
    // source is copied out first.
    if (Contains(other) || other.Contains(*this))
        CopyFrom(ClsJson(other));
    else
        CopyFrom(other);
    return *this;
}

void ClsJson::CopyFrom(const ClsJson& other)
{
    ChangeType(other.m_type);
    switch (m_type) {
    case eString:
        m_text = other.m_text;
        break;
    case eInteger:
        m_integer = other.m_integer;
        break;
    case eReal:
        m_real = other.m_real;
        break;
    case eObject:
        // The map's copy empties this map and inserts copies of the source's members in its order.
        m_members = other.m_members;
        break;
    case eArray: {
        unsigned long count = other.m_elements.GetCount();
        if (count > 99999999)
            Trace("Warning array copy\n");
        if (!ResizeElements(count))
            break;
        for (unsigned long i = 0; i < count; ++i)
            m_elements[i]->CopyFrom(*other.m_elements[i]);
        break;
    }
    case eBool:
        m_bool = other.m_bool;
        break;
    default:
        break;
    }
}

ClsJson& ClsJson::operator=(ClsJson&& other) noexcept
{
    // A source inside this value (json = std::move(json["data"])) would receive the tree that holds it
    // and nothing would own that tree any more: the source is taken out first, and the old tree goes
    // with the temporary.
    if (&other == this)
        return *this;
    if (Contains(other)) {
        ClsJson part(std::move(other));
        return *this = std::move(part);
    }
    // A source that holds this value would, once exchanged, hold the tree that owns it: it is copied.
    if (other.Contains(*this))
        return *this = ClsJson(other);
    Swap(other);
    return *this;
}

void ClsJson::Swap(ClsJson& other) noexcept
{
    std::swap(m_type, other.m_type);
    std::swap(m_text, other.m_text);
    std::swap(m_integer, other.m_integer);
    std::swap(m_real, other.m_real);
    std::swap(m_members, other.m_members);
    std::swap(m_elements, other.m_elements);
    std::swap(m_bool, other.m_bool);
}

bool ClsJson::Contains(const ClsJson& value) const
{
    bool found = false;
    if (m_type == eObject) {
        ForEachMember([&](const ClsString&, const ClsJson& member) {
            found = found || &member == &value || member.Contains(value);
        });
    } else if (m_type == eArray) {
        for (unsigned long i = 0; i < m_elements.GetCount() && !found; ++i)
            found = m_elements[i].get() == &value || m_elements[i]->Contains(value);
    }
    return found;
}

void ClsJson::ChangeType(Type type)
{
    if (type == m_type)
        return;
    switch (m_type) {
    case eString:
        m_text.Free();
        break;
    case eInteger:
        m_integer = 0;
        break;
    case eReal:
        m_real = 0.0;
        break;
    case eObject:
        m_members.RemoveAll();
        break;
    case eArray:
        m_elements.RemoveAll();
        break;
    case eBool:
        m_bool = false;
        break;
    default:
        break;
    }
    m_type = type;
}

ClsString ClsJson::GetString(bool escaped) const
{
    if (m_type == eString)
        return escaped ? JsonEscape(m_text) : m_text;
    ClsString text;
    ClsJsonPrinter printer;
    printer.PrintTextForm(*this, text);
    return text;
}

long long ClsJson::RealToInteger(double real)
{
    if (std::isnan(real))
        return 0;
    // 2^63 is exact as a double; everything below it in magnitude fits after truncation.
    constexpr double limit = 9223372036854775808.0;
    if (real >= limit)
        return INT64_MAX;
    if (real <= -limit)
        return INT64_MIN;
    return static_cast<long long>(real);
}

long long ClsJson::GetInteger() const
{
    switch (m_type) {
    case eString:
        return ClsStrtoll(m_text, nullptr, 10);
    case eInteger:
        return m_integer;
    case eReal:
        return RealToInteger(m_real);
    case eBool:
        return m_bool ? 1 : 0;
    default:
        return 0;
    }
}

double ClsJson::GetReal() const
{
    switch (m_type) {
    case eString:
        return ClsStrtod(m_text, nullptr);
    case eInteger:
        return static_cast<double>(m_integer);
    case eReal:
        return m_real;
    case eBool:
        return m_bool ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

bool ClsJson::GetBoolean() const
{
    switch (m_type) {
    case eString:
        return m_text == "true";
    case eInteger:
        return m_integer != 0;
    case eReal:
        return m_real != 0.0;
    case eBool:
        return m_bool;
    default:
        return false;
    }
}

unsigned long ClsJson::GetCount() const
{
    return m_type == eArray ? m_elements.GetCount() : 0;
}

const ClsJson& ClsJson::operator[](const ClsString& name) const
{
    if (m_type != eObject)
        return NullValue();
    auto* node = m_members.Lookup(name);
    return node ? node->m_value : NullValue();
}

const ClsJson& ClsJson::GetObject(const ClsString& name) const
{
    return (*this)[name];
}

const ClsJson& ClsJson::operator[](unsigned long i) const
{
    if (m_type != eArray || i >= m_elements.GetCount())
        return NullValue();
    return *m_elements[i];
}

ClsJson& ClsJson::operator[](const ClsString& name)
{
    ChangeType(eObject);
    auto* node = m_members.Lookup(name);
    if (!node) {
        m_members.Insert(name, ClsJson());
        node = m_members.Lookup(name);
    }
    // Out of memory: the stand-in takes the writes.
    return node ? node->m_value : Scratch();
}

ClsJson& ClsJson::operator[](unsigned long i)
{
    ChangeType(eArray);
    // i + 1 elements cannot be counted for the largest index; growing to 0 would drop every element.
    if (i >= m_elements.GetCount() && (i == ULONG_MAX || !ResizeElements(i + 1))) {
        Assert("i < ULONG_MAX && SetCount(i + 1)", "json", __LINE__);
        return Scratch();
    }
    return *m_elements[i];
}

void ClsJson::SetCount(unsigned long n)
{
    ChangeType(eArray);
    ResizeElements(n);
}

bool ClsJson::ResizeElements(unsigned long n)
{
    unsigned long count = m_elements.GetCount();
    if (!m_elements.SetCount(n))
        return false;
    for (unsigned long i = count; i < n; ++i) {
        m_elements[i].reset(new (std::nothrow) ClsJson());
        if (!m_elements[i]) {
            m_elements.SetCount(count);
            return false;
        }
    }
    return true;
}

ClsJson& ClsJson::Scratch()
{
    static thread_local ClsJson s_scratch;
    s_scratch.SetNull();
    return s_scratch;
}

ClsMap<ClsString, ClsJson>& ClsJson::GetMap()
{
    ChangeType(eObject);
    return m_members;
}

void ClsJson::AddObject(const ClsString& name, ClsJson&& value)
{
    (*this)[name] = std::move(value);
}

bool ClsJson::Equals(const ClsJson& other, int assertLine) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case eString:
        return m_text == other.m_text;
    case eInteger:
        return m_integer == other.m_integer;
    case eReal:
        return m_real == other.m_real;
    case eObject: {
        if (m_members.GetCount() != other.m_members.GetCount())
            return false;
        for (auto* node = m_members.GetFirst(); node; m_members.GetNext(node)) {
            // A name missing on the other side differs even from a null member.
            auto* match = other.m_members.Lookup(node->m_key);
            if (!match || match->m_value != node->m_value) {
                // Close the walk left early, so the map can grow again.
                m_members.EndIteration();
                return false;
            }
        }
        return true;
    }
    case eArray: {
        unsigned long count = m_elements.GetCount();
        if (count != other.m_elements.GetCount())
            return false;
        for (unsigned long i = 0; i < count; ++i) {
            if (*m_elements[i] != *other.m_elements[i])
                return false;
        }
        return true;
    }
    case eBool:
        return m_bool == other.m_bool;
    case eNull:
        return true;
    default:
        Assert("false", "json", assertLine);
        return false;
    }
}

bool ClsJson::operator==(const ClsJson& other) const
{
    return Equals(other, 270);
}

bool ClsJson::operator!=(const ClsJson& other) const
{
    return !Equals(other, 300);
}

const ClsJson& ClsJson::NullValue()
{
    static const ClsJson s_null;
    return s_null;
}

// ---- record-field functions ----

ClsJson CreateJsonString(const ClsString& text)
{
    return ClsJson(text);
}

ClsJson CreateJsonInteger(long value)
{
    return ClsJson(value);
}

ClsJson CreateJsonId(long long id)
{
    return id == 0 ? ClsJson() : ClsJson(id);
}

ClsJson CreateJsonReal(double value)
{
    return ClsJson(value);
}

ClsJson CreateJsonBoolean(bool value)
{
    return ClsJson(value);
}

ClsJson CreateJsonObject()
{
    return ClsJson();
}

ClsJson CreateJsonArray()
{
    return ClsJson();
}

ClsJson CreateJsonDate(const ClsDate& date)
{
    return ClsJson(date);
}

ClsJson CreateJsonTime(const ClsTime& time)
{
    return ClsJson(time);
}

ClsJson CreateJsonDateTime(const ClsDateTime& dateTime)
{
    return ClsJson(dateTime);
}

ClsJson CreateJsonDateInterval(const ClsDateInterval& interval)
{
    return ClsJson(interval);
}

void RetrieveJsonString(ClsString& text, const ClsJson& json)
{
    if (json.GetType() == ClsJson::eNull)
        text.Free();
    else
        text = json.GetString(false);
}

void RetrieveJsonInteger(long& value, const ClsJson& json)
{
    value = json.GetInteger();
}

void RetrieveJsonId(long long& id, const ClsJson& json)
{
    id = json.GetType() == ClsJson::eNull ? 0 : json.GetInteger();
}

void RetrieveJsonReal(double& value, const ClsJson& json)
{
    value = json.GetReal();
}

void RetrieveJsonBoolean(bool& value, const ClsJson& json)
{
    value = json.GetBoolean();
}

void RetrieveJsonDate(ClsDate& date, const ClsJson& json)
{
    if (json.GetType() == ClsJson::eNull)
        date.Reset();
    else
        date.SetString(json.GetString(false));
}

void RetrieveJsonTime(ClsTime& time, const ClsJson& json)
{
    if (json.GetType() == ClsJson::eNull)
        time.Reset();
    else
        time.SetString(json.GetString(false));
}

void RetrieveJsonDateTime(ClsDateTime& dateTime, const ClsJson& json)
{
    switch (json.GetType()) {
    case ClsJson::eInteger:
    case ClsJson::eReal:
        dateTime.SetInternal(json.GetReal());
        break;
    case ClsJson::eNull:
        dateTime.Reset();
        break;
    default:
        dateTime.SetString(json.GetString(false));
        break;
    }
}

void RetrieveJsonDateInterval(ClsDateInterval& interval, const ClsJson& json)
{
    if (json.GetType() == ClsJson::eNull)
        interval.Reset();
    else
        interval.SetString(json.GetString(false));
}
