// ClsVariant: a loosely typed value (null, integer, real, bool, text, date-time, array, map or an error
// text) that converts to every other kind on request. It holds every representation side by side and its
// kind says which one is meant; setting a scalar changes only the kind and that member. Text forms are
// built in the variant's own text member, which is why even const reads write to the variant.
// Beside it, loadPropertyList turns a property-list document (an XML tree) into a variant.
#pragma once

#include "array.h"
#include "date.h"
#include "map.h"
#include "string2.h"

class ClsXml;

// Not safe for concurrent use, not even for reading: GetString, GetArray and GetMap of a const variant
// write its text, array and map members. A null variant is the exception: reading one writes nothing, so
// the shared null elements may be read from any thread. Every operation may allocate; none blocks, locks
// or throws.
class ClsVariant {
public:
    enum Kind { Null = 0, Integer = 1, Real = 2, Bool = 3, String = 4, DateTime = 5, Array = 6, Map = 7, Error = 8 };

    ClsVariant() = default;
    ClsVariant(long value);
    ClsVariant(int value) : ClsVariant(static_cast<long>(value)) {}
    ClsVariant(double value);
    ClsVariant(bool value);
    ClsVariant(const char* value);
    ClsVariant(const ClsString& value);
    ClsVariant(const ClsDateTime& value);
    // A map of the one member key (as a string variant) → value.
    ClsVariant(const ClsString& key, const ClsVariant& value);
    // Copies every member; arrays and maps deeply.
    ClsVariant(const ClsVariant& other) = default;
    // Copies other in full before anything of this variant is released, so other may be a part of this
    // one (value = value.GetArrayItem(0)) or hold it.
    ClsVariant& operator=(const ClsVariant& other);
    // Takes over text, array and map and copies the rest.
    ClsVariant(ClsVariant&& other) noexcept;
    // Exchanges text, array and map with other and copies the rest. A source that is a part of this
    // variant is taken out first, and one that holds this variant is copied, so no variant owns itself.
    ClsVariant& operator=(ClsVariant&& other) noexcept;

    int GetKind() const { return m_kind; }

    void SetInteger(long value);
    void SetDouble(double value);
    void SetBool(bool value);
    void SetString(const ClsString& value);
    void SetDateTime(const ClsDateTime& value);
    // A date at midnight; a null date makes the variant null.
    void SetDate(const ClsDate& value);
    void SetError(const ClsString& message);
    void SetNull() { SetKind(Null); }
    // Appends a copy (or takes over a temporary); a variant that is not an array first becomes an empty one.
    void AddArray(ClsVariant value);
    // Inserts or replaces a member; a variant that is not a map first becomes an empty one.
    void AddMap(const ClsVariant& key, ClsVariant value);
    void RemoveMap(const ClsVariant& key);

    // Conversions; none fails (text that is no number gives 0).
    long GetInteger() const;
    double GetDouble() const;
    bool GetBool() const;
    // The text form, built in this variant's text member: valid until the variant next changes or formats.
    const ClsString& GetString() const;
    ClsDateTime GetDateTime() const;
    // The message of an error variant, else a shared empty text.
    const ClsString& GetError() const;

    // An array variant's elements. The const form shows any other kind as an array of one copy of the
    // value (null as an empty array), built in the array member once and valid until the variant changes;
    // the kind does not change. The writable form hands out elements that writes go to, so it first makes
    // a variant of any other kind an array of that view.
    ClsArray<ClsVariant>& GetArray();
    const ClsArray<ClsVariant>& GetArray() const;
    // A map variant's members. Any other kind is shown as a map of one member true → a copy of the value
    // (null as an empty map), built in the map member once and valid until the variant changes; the kind
    // does not change.
    ClsMap<ClsVariant, ClsVariant>& GetMap();
    const ClsMap<ClsVariant, ClsVariant>& GetMap() const;
    // Element i of GetArray(); NullValue() when out of range.
    const ClsVariant& GetArrayItem(unsigned long i) const;
    // Element i of the writable GetArray(), which grows with null elements to hold it. An element handed
    // out before stays readable through one such growth, so v.GetArrayItem(1) = v.GetArrayItem(0) copies
    // element 0 even though its right side is taken first. An index it cannot grow to (the largest
    // index, or too little memory) is reported as an assertion and yields a fresh per-thread null
    // variant; the array keeps its elements.
    ClsVariant& GetArrayItem(unsigned long i);
    // The member's value in GetMap(), or a shared null variant when the key is missing (nothing is
    // inserted). The non-const one is reset to null on every hand-out, so writes to it go nowhere.
    const ClsVariant& GetMapItem(const ClsVariant& key) const;
    ClsVariant& GetMapItem(const ClsVariant& key);

    // The left operand's kind decides; the right operand is converted to it. Maps compare as neither equal
    // nor different.
    bool operator==(const ClsVariant& right) const { return Compare(right) == s_equal; }
    bool operator!=(const ClsVariant& right) const;
    bool operator<(const ClsVariant& right) const { return Compare(right) == s_less; }
    bool operator>(const ClsVariant& right) const { return Compare(right) == s_greater; }

private:
    // Results of Compare.
    static constexpr int s_less = -1;
    static constexpr int s_equal = 0;
    static constexpr int s_greater = 1;
    static constexpr int s_unordered = 2;     // different, but neither less nor greater (a NaN)
    static constexpr int s_incomparable = 3;  // neither equal nor different (a map)

    int Compare(const ClsVariant& right) const;
    // Sets the kind; the views built for the old value are stale from now on.
    void SetKind(int kind);
    // The value alone: the kind and the member that kind uses, without views or cached text forms.
    ClsVariant ValueCopy() const;
    // True when value is an element, member or key of this variant's array or map, at any depth.
    bool Holds(const ClsVariant& value) const;
    // A fresh null variant per thread for writes that have nowhere to go.
    static ClsVariant& Scratch();

    int m_kind = Null;
    long m_integer = 0;
    double m_real = 0;
    bool m_bool = false;
    mutable ClsString m_text;
    ClsDateTime m_datetime;
    mutable ClsArray<ClsVariant> m_array;
    mutable ClsMap<ClsVariant, ClsVariant> m_map;
    mutable bool m_arrayView = false;   // m_array holds the view of the present non-array value
    mutable bool m_mapView = false;     // m_map holds the view of the present non-map value

    // The elements a growing GetArrayItem moved away from, kept as they were until the next such growth
    // or the variant's end. Neither copied nor moved with the variant.
    struct Retired {
        Retired() = default;
        Retired(const Retired&) {}
        Retired& operator=(const Retired&) { return *this; }
        ClsArray<ClsVariant> m_array;
    };
    Retired m_retired;
};

// Map keys hash by their integer conversion, so text keys that are no number all share one bucket.
inline unsigned long HashKey(const ClsVariant& key)
{
    return static_cast<unsigned long>(key.GetInteger());
}

// Loads the property-list element node (plist, dict, array, string, integer, real, true, false) into value,
// recursively. A node that is not an element leaves value unchanged and succeeds. False for an element it
// does not read (traced, as are unknown entity references) or one that breaks the format; what was loaded
// before the failure stays in value.
bool loadPropertyList(const ClsXml* node, ClsVariant& value);
