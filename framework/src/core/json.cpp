// JSON values and the record-field functions (see json.h).
// The text forms come from the printer of jsonParser.cpp so that numbers and escapes are written by one
// piece of code; this file holds kinds, copies, conversions and comparisons.
#include "json.h"

#include "jsonNode.h"

#include "date.h"
#include "jsonParser.h"
#include "log.h"
#include "numeric.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

using Node = ClsJsonNode;

// The bucket a fresh map of eight buckets puts a name in (HashKey of the name, masked).
unsigned long FreshBucket(const char* name, unsigned long length)
{
    // The result must equal what the map itself would compute, because ToMap hands members over by
    // this stored bucket without hashing again. Bytes are sign-extended, so a byte of 0x80 or
    // above adds a negative amount and the sum wraps. For "a" the hash is 5381 * 33 + 97 = 177670,
    // and masking with 7 gives bucket 6; an empty name gives 5381 & 7 = 5.
    unsigned long hash = 5381;
    for (unsigned long i = 0; i < length; ++i)
        hash = hash * 33 + static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(name[i])));
    return hash & (Node::Map::s_default_size - 1);
}

// Compares by length first and then by bytes, so a zero byte inside a text counts like any other
// character.
bool SameText(const ClsJson& key, const char* name, unsigned long length)
{
    unsigned long keyLength = 0;
    const char* text = Node::TextOf(key, keyLength);
    return keyLength == length && memcmp(text, name, length) == 0;
}

// Size of one block that holds the header and, right behind it, room for capacity members.
unsigned long MembersBytes(uint32_t capacity)
{
    return sizeof(Node::Members) + capacity * sizeof(Node::Member);
}

// The member slots stay raw memory until AppendMember constructs them, so m_count marks the end of
// what may be read or destroyed.
Node::Members* NewMembers(uint32_t capacity)
{
    auto* members = static_cast<Node::Members*>(malloc(MembersBytes(capacity)));
    if (members != nullptr) {
        members->m_count = 0;
        members->m_capacity = capacity;
    }
    return members;
}

// A new null member called name after the others; the block has room for it.
ClsJson& AppendMember(Node::Members* members, const char* name, unsigned long length)
{
    // The map key starts out empty; ToMap fills it in if the object ever becomes a map. Until then
    // the name set by SetName is the one that counts.
    auto* member = new (members->Items() + members->m_count)
        Node::Member {ClsString(), ClsJson(), nullptr, nullptr, FreshBucket(name, length)};
    ++members->m_count;
    Node::SetName(*member, name, length);
    return member->m_value;
}

bool SameName(const Node::Member& member, const char* name, unsigned long length)
{
    unsigned long nameLength = 0;
    const char* text = Node::NameOf(member, nameLength);
    return nameLength == length && memcmp(text, name, length) == 0;
}

// Builds the array block with every inline slot already constructed as a null value, although
// m_count is 0. Slots at or past m_count are kept null throughout, so growing within the capacity
// only has to raise the count.
Node::Elements* NewElements(unsigned long first)
{
    // Keeps the byte count passed to malloc from wrapping round to a small number.
    if (first > (ULONG_MAX - sizeof(Node::Elements)) / sizeof(ClsJson))
        return nullptr;
    auto* elements = static_cast<Node::Elements*>(malloc(sizeof(Node::Elements) + first * sizeof(ClsJson)));
    if (elements == nullptr)
        return nullptr;
    elements->m_count = 0;
    elements->m_first = first;
    elements->m_segments = 1;
    elements->m_extra = nullptr;
    for (unsigned long i = 0; i < first; ++i)
        new (elements->Inline() + i) ClsJson();
    return elements;
}

// Each extra segment is as large as everything before it, so the capacity doubles per segment.
// With m_first = 4 and three segments the parts hold 4, 4 and 8 elements, and 4 << 2 = 16.
unsigned long Capacity(const Node::Elements* elements)
{
    return elements->m_first << (elements->m_segments - 1);
}

// Adds one doubling segment; false (nothing changed) when memory runs out.
bool AddSegment(Node::Elements* elements)
{
    unsigned long size = Capacity(elements);
    // Bounds both the byte size of the new segment and the doubled capacity that results from
    // adding it.
    if (size > ULONG_MAX / 2 / sizeof(ClsJson))
        return false;
    // m_extra has one pointer per segment beyond the inline one, that is m_segments - 1 now and
    // m_segments after this call. Only this pointer table may move; the elements stay where they
    // are, so references to them survive the growth.
    auto* extra = static_cast<ClsJson**>(realloc(elements->m_extra, elements->m_segments * sizeof(ClsJson*)));
    if (extra == nullptr)
        return false;
    // Stored before the next allocation, because realloc may already have freed the old table. If
    // that allocation then fails, the table merely has a spare entry that m_segments does not
    // cover.
    elements->m_extra = extra;
    auto* segment = static_cast<ClsJson*>(malloc(size * sizeof(ClsJson)));
    if (segment == nullptr)
        return false;
    for (unsigned long i = 0; i < size; ++i)
        new (segment + i) ClsJson();
    extra[elements->m_segments - 1] = segment;
    ++elements->m_segments;
    return true;
}

} // namespace

// Short texts live inside the value itself, longer ones in a heap block marked by s_heapText. The
// old content is released first, so text must not point into this value.
void ClsJsonNode::SetText(ClsJson& value, const char* text, unsigned long length)
{
    value.Release();
    value.m_kind = ClsJson::eString;
    if (length > s_smallText) {
        auto* block = static_cast<Text*>(malloc(sizeof(Text) + length + 1));
        if (block != nullptr) {
            block->m_length = length;
            memcpy(block->Chars(), text, length);
            block->Chars()[length] = 0;
            SetBlock(value, block);
            value.m_kind |= s_heapText;
            return;
        }
        // Without memory for the block the value becomes an empty string, stored in the short form
        // below.
        length = 0;
    }
    memcpy(value.m_payload, text, length);
    value.m_payload[length] = 0;
    // The short form keeps its length in the byte behind the space for the text and its
    // terminator, so a text with zero bytes in it keeps its full length.
    value.m_payload[s_smallText + 1] = static_cast<unsigned char>(length);
}

unsigned long ClsJsonNode::MemberCount(const ClsJson& object)
{
    if (object.GetType() != ClsJson::eObject)
        return 0;
    if (Has(object, s_compact))
        return Block<Members>(object)->m_count;
    // An object without a block is a valid empty object; ChangeType produces one.
    Map* map = Block<Map>(object);
    return map ? map->GetCount() : 0;
}

// Looks a name up without changing the object's form: a linear scan while it is compact, a map
// lookup afterwards. Returns nullptr for a missing name and for a value that is no object, which
// lets callers tell a missing member from a null one.
const ClsJson* ClsJsonNode::Find(const ClsJson& object, const char* name, unsigned long length)
{
    if (object.GetType() != ClsJson::eObject)
        return nullptr;
    if (Has(object, s_compact)) {
        Members* members = Block<Members>(object);
        for (uint32_t i = 0; i < members->m_count; ++i)
            if (SameName(members->Items()[i], name, length))
                return &members->Items()[i].m_value;
        return nullptr;
    }
    Map* map = Block<Map>(object);
    if (map == nullptr)
        return nullptr;
    auto* node = map->Lookup(ClsString(name, length));
    return node ? &node->m_value : nullptr;
}

// Gives the object its map form, creating an empty map if it has no block yet. A compact object is
// converted in place: the map takes over the block and links the members where they lie, so
// pointers to their values remain valid. The caller must pass an object; nullptr means memory ran
// out.
ClsJsonNode::Map* ClsJsonNode::ToMap(ClsJson& object)
{
    if (!Has(object, s_compact)) {
        Map* map = Block<Map>(object);
        if (map == nullptr) {
            map = new (std::nothrow) Map();
            SetBlock(object, map);
        }
        return map;
    }
    Members* members = Block<Members>(object);
    Member* items = members->Items();
    uint32_t count = members->m_count;
    // The keys first, so that running out of memory leaves the object as it was.
    bool keyed = true;
    for (uint32_t i = 0; i < count && keyed; ++i) {
        unsigned long length = 0;
        const char* name = NameOf(items[i], length);
        items[i].m_key = ClsString(name, length);
        // A key shorter than its name means that the string could not be allocated, which ends the
        // loop.
        keyed = items[i].m_key.Length() == length;
    }
    Map* map = keyed ? new (std::nothrow) Map() : nullptr;
    // Taking over the block is the last step that can fail. Up to here the members still have
    // their names and the object is still compact, so the failure branch only has to remove the
    // map and the keys.
    if (map == nullptr || !map->AdoptBlock(members, MembersBytes(members->m_capacity))) {
        delete map;
        for (uint32_t i = 0; i < count; ++i)
            items[i].m_key.Free();
        return nullptr;
    }
    // Oldest first: each goes to the head of its bucket, which gives the order the members were listed in.
    for (uint32_t i = 0; i < count; ++i) {
        // The key now carries the name, so the compact form's own copy can go.
        DropName(items[i]);
        map->Adopt(&items[i]);
    }
    SetBlock(object, map);
    // Plain assignment also clears s_compact; with that flag left set, the map would be read as a
    // member block.
    object.m_kind = ClsJson::eObject;
    return map;
}

// Appends a null element and returns it for filling. A full inline part is doubled with realloc, 4
// to 8 to 16, which keeps the elements in one piece but may move them, so pointers from earlier
// calls are stale afterwards. The array is expected to have no extra segments, since the slot is
// taken from the inline part.
ClsJson* ClsJsonNode::AppendElement(ClsJson& array)
{
    if (array.GetType() != ClsJson::eArray)
        array.ChangeType(ClsJson::eArray);
    Elements* elements = Block<Elements>(array);
    if (elements == nullptr) {
        elements = NewElements(4);
        if (elements == nullptr)
            return nullptr;
        SetBlock(array, elements);
    } else if (elements->m_count == elements->m_first) {
        unsigned long first = elements->m_first;
        if (first > (ULONG_MAX - sizeof(Elements)) / sizeof(ClsJson) / 2)
            return nullptr;
        auto* grown = static_cast<Elements*>(realloc(elements, sizeof(Elements) + 2 * first * sizeof(ClsJson)));
        if (grown == nullptr)
            return nullptr;
        elements = grown;
        for (unsigned long i = first; i < 2 * first; ++i)
            new (elements->Inline() + i) ClsJson();
        // The size is raised only after the new slots are constructed as null; m_count has not
        // changed yet.
        elements->m_first = 2 * first;
        SetBlock(array, elements);
    }
    return &elements->Inline()[elements->m_count++];
}

// Trims the unused inline slots once an array is built, for example from 8 slots to 5 for five
// elements. The slots cut off are null and own nothing. An empty array is left alone because an
// inline part of 0 slots would still be 0 after any doubling.
void ClsJsonNode::FitElements(ClsJson& array)
{
    Elements* elements = Block<Elements>(array);
    if (array.GetType() != ClsJson::eArray || elements == nullptr || elements->m_segments != 1 ||
        elements->m_count == elements->m_first || elements->m_count == 0)
        return;
    auto* fitted = static_cast<Elements*>(realloc(elements, sizeof(Elements) + elements->m_count * sizeof(ClsJson)));
    // A failed trim is harmless: the old block is still valid and still in use.
    if (fitted == nullptr)
        return;
    fitted->m_first = fitted->m_count;
    SetBlock(array, fitted);
}

// Returns the member called name, adding it as null if it is missing; a repeated name therefore
// yields the existing value. Objects start compact with room for 4 members, double as they fill,
// and turn into a map when a new name arrives at s_compactMax members. Growing the compact block
// may move it, so earlier member pointers must not be kept. Returns nullptr when memory runs out.
ClsJson* ClsJsonNode::FreshMember(ClsJson& object, const char* name, unsigned long length)
{
    if (object.GetType() != ClsJson::eObject) {
        object.ChangeType(ClsJson::eObject);
        Members* members = NewMembers(4);
        if (members == nullptr)
            return nullptr;
        SetBlock(object, members);
        object.m_kind |= s_compact;
    }
    // An object that has no block yet is not compact and goes straight to the map path at the end.
    if (Has(object, s_compact)) {
        Members* members = Block<Members>(object);
        for (uint32_t i = 0; i < members->m_count; ++i)
            if (SameName(members->Items()[i], name, length))
                return &members->Items()[i].m_value;
        if (members->m_count < s_compactMax) {
            if (members->m_count == members->m_capacity) {
                uint32_t capacity = 2 * members->m_capacity;
                auto* grown = static_cast<Members*>(realloc(members, MembersBytes(capacity)));
                if (grown == nullptr)
                    return nullptr;
                grown->m_capacity = capacity;
                members = grown;
                SetBlock(object, members);
            }
            return &AppendMember(members, name, length);
        }
        if (ToMap(object) == nullptr)
            return nullptr;
    }
    ClsJson& member = object[ClsString(name, length)];
    // The subscript operator answers lack of memory with the scratch value; here that is turned
    // into nullptr so that the caller can notice it.
    return &member == &ClsJson::Scratch() ? nullptr : &member;
}

// Cuts a compact block down to the members in use. A later FreshMember can still add to it: a
// block trimmed to 5 grows to 10.
void ClsJsonNode::FitMembers(ClsJson& object)
{
    if (object.GetType() != ClsJson::eObject || !Has(object, s_compact))
        return;
    Members* members = Block<Members>(object);
    if (members->m_count == members->m_capacity)
        return;
    auto* fitted = static_cast<Members*>(realloc(members, MembersBytes(members->m_count)));
    if (fitted == nullptr)
        return;
    fitted->m_capacity = fitted->m_count;
    SetBlock(object, fitted);
}

ClsJson::ClsJson() = default;

// A null pointer gives an empty string, not a JSON null.
ClsJson::ClsJson(const char* text)
{
    ClsJsonNode::SetText(*this, text ? text : "", text ? strlen(text) : 0);
}

ClsJson::ClsJson(const ClsString& text)
{
    ClsJsonNode::SetText(*this, text, text.Length());
}

// Every integer is stored as a long long, so that readers of eInteger can fetch the payload with
// that one type.
ClsJson::ClsJson(int value) : ClsJson(static_cast<long long>(value)) {}

ClsJson::ClsJson(long value) : ClsJson(static_cast<long long>(value)) {}

ClsJson::ClsJson(long long value)
{
    Node::SetScalar(*this, eInteger, value);
}

ClsJson::ClsJson(double value)
{
    Node::SetScalar(*this, eReal, value);
}

ClsJson::ClsJson(bool value)
{
    Node::SetScalar(*this, eBool, value);
}

// A null date leaves the value as JSON null. The date-time and interval constructors do the same,
// whereas a time is formatted without such a test.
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

ClsJson::~ClsJson()
{
    Release();
}

// Frees whatever the current kind owns and leaves a null value, so calling it twice does no harm.
void ClsJson::Release() noexcept
{
    switch (GetType()) {
    case eString:
        if (Node::Has(*this, Node::s_heapText))
            free(Node::Block<Node::Text>(*this));
        break;
    case eObject:
        if (Node::Has(*this, Node::s_compact)) {
            Node::Members* members = Node::Block<Node::Members>(*this);
            for (uint32_t i = 0; i < members->m_count; ++i) {
                Node::DropName(members->Items()[i]);
                // The block came from malloc, so the members have to be destroyed by hand before
                // it is freed; this also releases their values.
                members->Items()[i].~Node();
            }
            free(members);
        } else {
            delete Node::Block<Node::Map>(*this);
        }
        break;
    case eArray:
        if (Node::Elements* elements = Node::Block<Node::Elements>(*this)) {
            // Only counted elements can own anything. They must go before the segments, since
            // Element finds them through m_extra.
            for (unsigned long i = 0; i < elements->m_count; ++i)
                Node::Element(*this, i).Release();
            for (unsigned long k = 1; k < elements->m_segments; ++k)
                free(elements->m_extra[k - 1]);
            free(elements->m_extra);
            free(elements);
        }
        break;
    default:
        break;
    }
    // Zeroing the payload matters beyond tidiness: ChangeType sets only the kind afterwards and
    // relies on zero bytes meaning "no block", 0, false or an empty text.
    memset(m_payload, 0, sizeof m_payload);
    m_kind = eNull;
}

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

// Makes a deep copy. The old content is released before other is read, so other must not lie
// inside this value; operator= sees to that. When memory runs out for a block, the object or array
// concerned is left empty.
void ClsJson::CopyFrom(const ClsJson& other)
{
    Release();
    switch (other.GetType()) {
    case eString: {
        unsigned long length = 0;
        const char* text = Node::TextOf(other, length);
        Node::SetText(*this, text, length);
        break;
    }
    case eObject:
        m_kind = eObject;
        if (Node::Has(other, Node::s_compact)) {
            // Members are added in the order the source lists them, as a map copy inserts them.
            Node::Members* members = NewMembers(Node::Block<Node::Members>(other)->m_count);
            if (members == nullptr)
                break;
            Node::SetBlock(*this, members);
            m_kind |= Node::s_compact;
            Node::ForEachMember(other, [&](const char* name, unsigned long length, const ClsJson& member) {
                // The block was sized for the source's member count, so appending never moves it,
                // and no search for duplicates is needed because the source holds each name once.
                AppendMember(members, name, length).CopyFrom(member);
            });
        } else if (Node::Map* map = Node::Block<Node::Map>(other)) {
            // The map's copy inserts copies of the source's members in its order.
            Node::SetBlock(*this, new (std::nothrow) Node::Map(*map));
        }
        break;
    case eArray: {
        unsigned long count = Node::Count(other);
        // A huge array is only reported; the copy goes ahead.
        if (count > 99999999)
            Trace("Warning array copy\n");
        m_kind = eArray;
        // This value has just been released, so Resize allocates all elements in one inline block
        // of exactly count slots.
        if (count == 0 || !Node::Resize(*this, count))
            break;
        for (unsigned long i = 0; i < count; ++i)
            Node::Element(*this, i).CopyFrom(Node::Element(other, i));
        break;
    }
    default:
        // The remaining kinds own no block, so copying the raw bytes is a full copy.
        memcpy(m_payload, other.m_payload, sizeof m_payload);
        m_kind = other.m_kind;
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
        // The part is now outside the tree, so this second call ends in the exchange, and the old
        // tree is destroyed with part on return.
        return *this = std::move(part);
    }
    // A source that holds this value would, once exchanged, hold the tree that owns it: it is copied.
    if (other.Contains(*this))
        return *this = ClsJson(other);
    // The source is left with this value's former content rather than with null; that content
    // lives until the source is destroyed or overwritten.
    Swap(other);
    return *this;
}

// Exchanges the raw bytes, which allocates nothing and cannot fail. Like the realloc of inline
// elements, it requires that a value never holds a pointer into itself.
void ClsJson::Swap(ClsJson& other) noexcept
{
    unsigned char bytes[sizeof(ClsJson)];
    memcpy(bytes, static_cast<void*>(this), sizeof bytes);
    memcpy(static_cast<void*>(this), &other, sizeof bytes);
    memcpy(static_cast<void*>(&other), bytes, sizeof bytes);
}

// Tells by address, not by equality, whether value is a descendant of this one; the value itself
// does not count. It may walk the whole tree, so assigning between large values costs time in
// proportion to their size.
bool ClsJson::Contains(const ClsJson& value) const
{
    bool found = false;
    if (GetType() == eObject) {
        Node::ForEachMember(*this, [&](const char*, unsigned long, const ClsJson& member) {
            // ForEachMember visits all members regardless, so once the value is found the test of
            // found skips the remaining subtrees.
            found = found || &member == &value || member.Contains(value);
        });
    } else if (GetType() == eArray) {
        unsigned long count = Node::Count(*this);
        for (unsigned long i = 0; i < count && !found; ++i) {
            const ClsJson& element = Node::Element(*this, i);
            found = &element == &value || element.Contains(value);
        }
    }
    return found;
}

// Keeps the content when the type already matches and discards it otherwise. The new type then
// starts from a zeroed payload: an empty string, object or array, 0 or false.
void ClsJson::ChangeType(Type type)
{
    if (type == GetType())
        return;
    Release();
    m_kind = static_cast<uint8_t>(type);
}

// The escaped flag matters only for strings; other kinds get their text from the printer.
ClsString ClsJson::GetString(bool escaped) const
{
    if (GetType() == eString) {
        unsigned long length = 0;
        const char* text = Node::TextOf(*this, length);
        ClsString plain(text, length);
        return escaped ? JsonEscape(plain) : plain;
    }
    ClsString text;
    ClsJsonPrinter printer;
    printer.PrintTextForm(*this, text);
    return text;
}

// Converts with truncation toward zero and clamps at the ends, because casting a double outside
// the range of long long is undefined. So -2.7 gives -2, 1e19 gives INT64_MAX and NaN gives 0.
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

// Strings are parsed as decimal numbers; null, objects and arrays count as 0.
long long ClsJson::GetInteger() const
{
    unsigned long length = 0;
    switch (GetType()) {
    case eString:
        return ClsStrtoll(Node::TextOf(*this, length), nullptr, 10);
    case eInteger:
        return Node::Scalar<long long>(*this);
    case eReal:
        return RealToInteger(Node::Scalar<double>(*this));
    case eBool:
        return Node::Scalar<bool>(*this) ? 1 : 0;
    default:
        return 0;
    }
}

double ClsJson::GetReal() const
{
    unsigned long length = 0;
    switch (GetType()) {
    case eString:
        return ClsStrtod(Node::TextOf(*this, length), nullptr);
    case eInteger:
        return static_cast<double>(Node::Scalar<long long>(*this));
    case eReal:
        return Node::Scalar<double>(*this);
    case eBool:
        return Node::Scalar<bool>(*this) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

bool ClsJson::GetBoolean() const
{
    switch (GetType()) {
    case eString:
        // Only the exact text "true" is true; "TRUE" and "1" are false.
        return SameText(*this, "true", 4);
    case eInteger:
        return Node::Scalar<long long>(*this) != 0;
    case eReal:
        // NaN compares unequal to 0.0 and therefore counts as true.
        return Node::Scalar<double>(*this) != 0.0;
    case eBool:
        return Node::Scalar<bool>(*this);
    default:
        return false;
    }
}

unsigned long ClsJson::GetCount() const
{
    // Members of an object are not counted here; an object gives 0.
    return GetType() == eArray ? Node::Count(*this) : 0;
}

// Reading never changes the value. A missing name gives the shared null, so chained lookups such
// as json["a"]["b"] work even when "a" is absent, but a missing member looks the same as a null
// one.
const ClsJson& ClsJson::operator[](const ClsString& name) const
{
    const ClsJson* member = Node::Find(*this, name, name.Length());
    return member ? *member : NullValue();
}

const ClsJson& ClsJson::GetObject(const ClsString& name) const
{
    return (*this)[name];
}

const ClsJson& ClsJson::operator[](unsigned long i) const
{
    if (GetType() != eArray || i >= Node::Count(*this))
        return NullValue();
    return Node::Element(*this, i);
}

// Writing access: a value of another type is discarded and becomes an object, and a missing name
// is added as null. It also turns a compact object into a map, even if the caller only reads
// through the reference.
ClsJson& ClsJson::operator[](const ClsString& name)
{
    ChangeType(eObject);
    Node::Map* map = Node::ToMap(*this);
    if (map == nullptr)
        return Scratch();
    auto* node = map->Lookup(name);
    if (!node) {
        map->Insert(name, ClsJson());
        node = map->Lookup(name);
    }
    // Out of memory: the stand-in takes the writes.
    return node ? node->m_value : Scratch();
}

// Writing past the end extends the array: index 5 on two elements makes the count 6, with elements
// 2 to 5 null.
ClsJson& ClsJson::operator[](unsigned long i)
{
    ChangeType(eArray);
    // i + 1 elements cannot be counted for the largest index; growing to 0 would drop every element.
    if (i >= Node::Count(*this) && (i == ULONG_MAX || !Node::Resize(*this, i + 1))) {
        Assert("i < ULONG_MAX && SetCount(i + 1)", "json", __LINE__);
        return Scratch();
    }
    return Node::Element(*this, i);
}

// Failure to grow is not reported; the count then keeps its former value.
void ClsJson::SetCount(unsigned long n)
{
    ChangeType(eArray);
    Node::Resize(*this, n);
}

// Sets the element count, allocating when needed. A first block gets exactly n slots; later growth
// adds segments, so existing elements do not move. With 4 inline slots and n = 20 the capacity
// goes 4, 8, 16, 32. Returns false with m_count unchanged when memory runs out.
bool ClsJsonNode::Resize(ClsJson& array, unsigned long n)
{
    Elements* elements = Block<Elements>(array);
    if (elements == nullptr) {
        if (n == 0)
            return true;
        elements = NewElements(n);
        if (elements == nullptr)
            return false;
        SetBlock(array, elements);
    }
    if (n < elements->m_count) {
        // Dropped elements are released to null, which keeps the slots past the count ready for
        // reuse; the memory itself stays allocated.
        for (unsigned long i = n; i < elements->m_count; ++i)
            Element(array, i).Release();
    }
    while (Capacity(elements) < n) {
        if (!AddSegment(elements))
            return false;
    }
    elements->m_count = n;
    return true;
}

ClsJson& ClsJson::Scratch()
{
    static thread_local ClsJson s_scratch;
    // Each call clears what was written before, and all callers in a thread share the one value,
    // so it must not be kept or relied on for reading back.
    s_scratch.SetNull();
    return s_scratch;
}

// Gives direct access to the members as a map, discarding any content that is not an object.
ClsMap<ClsString, ClsJson>& ClsJson::GetMap()
{
    ChangeType(eObject);
    Node::Map* map = Node::ToMap(*this);
    if (map == nullptr) {
        // Out of memory: an empty stand-in map takes the insertions.
        static thread_local Node::Map s_scratch;
        s_scratch.RemoveAll();
        return s_scratch;
    }
    return *map;
}

// Replaces the value of a member that already has this name.
void ClsJson::AddObject(const ClsString& name, ClsJson&& value)
{
    (*this)[name] = std::move(value);
}

// Types must match exactly, so integer 1 and real 1.0 differ. The line number is only passed on to
// Assert for an unknown kind.
bool ClsJson::Equals(const ClsJson& other, int assertLine) const
{
    if (GetType() != other.GetType())
        return false;
    switch (GetType()) {
    case eString: {
        unsigned long length = 0;
        const char* text = Node::TextOf(*this, length);
        return SameText(other, text, length);
    }
    case eInteger:
        return Node::Scalar<long long>(*this) == Node::Scalar<long long>(other);
    case eReal:
        return Node::Scalar<double>(*this) == Node::Scalar<double>(other);
    case eObject: {
        // With equal counts and names that are unique within each object, finding every member of
        // this side in the other proves equality, whatever the order.
        if (Node::MemberCount(*this) != Node::MemberCount(other))
            return false;
        bool equal = true;
        // A name missing on the other side differs even from a null member.
        Node::ForEachMember(*this, [&](const char* name, unsigned long length, const ClsJson& member) {
            if (!equal)
                return;
            const ClsJson* match = Node::Find(other, name, length);
            equal = match != nullptr && *match == member;
        });
        return equal;
    }
    case eArray: {
        unsigned long count = Node::Count(*this);
        if (count != Node::Count(other))
            return false;
        for (unsigned long i = 0; i < count; ++i) {
            if (Node::Element(*this, i) != Node::Element(other, i))
                return false;
        }
        return true;
    }
    case eBool:
        return Node::Scalar<bool>(*this) == Node::Scalar<bool>(other);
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
    // One constant value shared by all failed lookups, which is why they can return a reference.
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

// An id of 0 stands for "no id" and is written as null; RetrieveJsonId turns null back into 0.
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

// The result is null at first and becomes an object with the first write by name. CreateJsonArray
// works the same way with the first write by index.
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

// Null empties the text; any other kind gives its unescaped text form, so a number arrives as
// printed.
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

// Always overwrites value: null, objects and arrays give 0.0.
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
    // Null resets the date; everything else goes through its text form. The time and interval
    // functions follow the same pattern.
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
        // A number is taken as the date-time's internal value instead of being parsed as text.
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
