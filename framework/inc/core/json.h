// ClsJson: one JSON value of seven kinds, and the record-field functions for ids, dates and missing values.
// Indexing by member name makes a value an object, by position an array, so trees are built by assignment.
// Reads never change a value: anything missing reads as the shared NullValue(). A reference to a member
// or element, from a read or a write, stays good until that member or element is removed, or its
// container is assigned as a whole, changes kind or dies (x["b"] = std::as_const(x)["a"] is fine).
#pragma once

#include "array.h"
#include "map.h"
#include "string2.h"

#include <cstdint>
#include <memory>

class ClsDate;
class ClsTime;
class ClsDateTime;
class ClsDateInterval;

// A value is used by one thread at a time; the shared null value is only ever read, so any thread may
// use it. Nothing here locks. Only the member of the current kind is meaningful.
class ClsJson {
public:
    enum Type : int32_t {
        eString = 0,
        eInteger = 1,
        eReal = 2,
        eObject = 3,
        eArray = 4,
        eBool = 5,
        eNull = 6,
    };

    ClsJson();                              // null
    ClsJson(const char* text);              // string; a null pointer gives the empty string
    ClsJson(const ClsString& text);         // string
    ClsJson(int value);                     // integer
    ClsJson(long value);                    // integer
    ClsJson(long long value);               // integer
    ClsJson(double value);                  // real
    ClsJson(bool value);                    // bool
    ClsJson(const ClsDate& date);           // null for a null date, else "%Y-%m-%d"
    ClsJson(const ClsTime& time);           // "%H:%M:%SZ"
    ClsJson(const ClsDateTime& dateTime);   // null for a null date-time, else "%Y-%m-%dT%H:%M:%SZ"
    ClsJson(const ClsDateInterval& interval); // null for a null interval, else its text form
    ClsJson(const ClsJson& other);          // deep copy
    ClsJson(ClsJson&& other) noexcept;      // takes the value over; other becomes null
    ~ClsJson();

    // Deep copy: objects receive the source's members in its iteration order, arrays are resized to the
    // source's count and assigned element by element.
    ClsJson& operator=(const ClsJson& other);
    // Exchanges kind and value with other (other receives this value's old content). A source that is a
    // part of this value is taken out instead, and the rest of the old value is released; a source that
    // holds this value (reply["body"] = std::move(reply)) is copied, as no tree may own itself.
    ClsJson& operator=(ClsJson&& other) noexcept;

    Type GetType() const { return static_cast<Type>(m_kind & s_typeMask); }
    // Nothing when the kind is already type; otherwise drops the old value and holds an empty one of type.
    void ChangeType(Type type);
    void SetNull() { ChangeType(eNull); }

    // Text form. A string gives its text (escaped as in a JSON string body when escaped is true, never
    // quoted); integers "%lld"; reals "%lf" with all six decimals; objects and arrays their compact JSON
    // with escaped member names and untrimmed reals. Allocates.
    ClsString GetString(bool escaped) const;
    // Strings are read as numbers (0 when they are not); reals truncate toward zero, saturating at the
    // 64-bit limits; bools give 0 or 1; objects, arrays and null 0.
    long long GetInteger() const;
    double GetReal() const;
    // True for a true bool, a non-zero number or exactly the text "true".
    bool GetBoolean() const;
    // The element count of an array; 0 for every other kind, objects included.
    unsigned long GetCount() const;

    // The member, or NullValue() when this is not an object or has no such member.
    const ClsJson& operator[](const ClsString& name) const;
    const ClsJson& operator[](const char* name) const { return (*this)[ClsString(name)]; }
    const ClsJson& GetObject(const ClsString& name) const;
    // Element i, or NullValue() when this is not an array or i is out of range.
    const ClsJson& operator[](unsigned long i) const;
    const ClsJson& operator[](int i) const { return (*this)[static_cast<unsigned long>(i)]; }

    // Makes this an object (dropping any other value) and returns the member, added as null when missing.
    ClsJson& operator[](const ClsString& name);
    ClsJson& operator[](const char* name) { return (*this)[ClsString(name)]; }
    // Makes this an array and returns element i, growing the array with nulls to i + 1 when needed.
    // Growing never moves an element, so a reference to another element stays valid (list[1] = list[0]).
    // An index the array cannot grow to (the largest index, or too little memory) is reported as an
    // assertion and yields a per-thread stand-in; the array keeps its elements.
    ClsJson& operator[](unsigned long i);
    ClsJson& operator[](int i) { return (*this)[static_cast<unsigned long>(i)]; }
    // Makes this an array of n elements (new ones null).
    void SetCount(unsigned long n);
    // Makes this an object and returns its member map for iteration and direct insertion.
    ClsMap<ClsString, ClsJson>& GetMap();
    // Exchanges the member of that name (created as null when missing) with value.
    void AddObject(const ClsString& name, ClsJson&& value);

    // Equal kinds and equal values (objects whatever their member order); a real never equals an
    // integer. A kind outside 0-6 asserts and compares unequal.
    bool operator==(const ClsJson& other) const;
    bool operator!=(const ClsJson& other) const;

    // The shared null value, built on first use; callers never write to it.
    static const ClsJson& NullValue();
    // A real truncated toward zero into 64 bits: saturates at the limits, NaN gives 0.
    static long long RealToInteger(double real);

private:
    friend class ClsJsonParser;
    friend class ClsJsonPrinter;
    // The storage behind the sixteen bytes (json.cpp), shared with the parser and the printer.
    friend struct ClsJsonNode;

    bool Equals(const ClsJson& other, int assertLine) const;
    // The deep copy itself, for a source that neither lives inside this value nor holds it.
    void CopyFrom(const ClsJson& other);
    void Swap(ClsJson& other) noexcept;
    // True when value is a member or element of this value, at any depth.
    bool Contains(const ClsJson& value) const;
    // Releases what the value holds; it is null afterwards.
    void Release() noexcept;
    // A fresh null value per thread that takes the writes aimed at a member or element that could not be made.
    static ClsJson& Scratch();

    // Kind in the low bits of m_kind; the high bits say how a text or an object is held.
    static constexpr uint8_t s_typeMask = 0x0F;

    // Sixteen bytes a value, so that a large array of numbers or short texts costs little more than its
    // elements: a number, a bool or a text of up to 13 bytes lives in the payload itself; a longer text,
    // an object's members or an array's elements live in one heap block that the payload points at.
    alignas(8) unsigned char m_payload[15] = {};
    uint8_t m_kind = eNull;
};

// Record-field functions: what every record's to-JSON and from-JSON operations write and read.
ClsJson CreateJsonString(const ClsString& text);          // a string, also for the empty text
ClsJson CreateJsonInteger(long value);
ClsJson CreateJsonId(long long id);                       // null for id 0
ClsJson CreateJsonReal(double value);
ClsJson CreateJsonBoolean(bool value);
// Null values that become an object or an array at their first member or element, so an empty object
// or array travels as null.
ClsJson CreateJsonObject();
ClsJson CreateJsonArray();
ClsJson CreateJsonDate(const ClsDate& date);              // null for a null date, else "%Y-%m-%d"
ClsJson CreateJsonTime(const ClsTime& time);              // "%H:%M:%SZ"
ClsJson CreateJsonDateTime(const ClsDateTime& dateTime);  // null for a null date-time, else "%Y-%m-%dT%H:%M:%SZ"
ClsJson CreateJsonDateInterval(const ClsDateInterval& interval);

// Null gives the empty text; anything else its GetString(false) (objects and arrays their compact JSON).
void RetrieveJsonString(ClsString& text, const ClsJson& json);
void RetrieveJsonInteger(long& value, const ClsJson& json);
void RetrieveJsonId(long long& id, const ClsJson& json);  // null gives 0
void RetrieveJsonReal(double& value, const ClsJson& json);
void RetrieveJsonBoolean(bool& value, const ClsJson& json); // only true or the exact text "true" is true
// Null gives a null date; anything else is read from its text ("%Y-%m-%d").
void RetrieveJsonDate(ClsDate& date, const ClsJson& json);
void RetrieveJsonTime(ClsTime& time, const ClsJson& json);
// A number is read as real days, null gives a null date-time, anything else is read from its text.
void RetrieveJsonDateTime(ClsDateTime& dateTime, const ClsJson& json);
void RetrieveJsonDateInterval(ClsDateInterval& interval, const ClsJson& json);
