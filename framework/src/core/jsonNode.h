// The storage behind a ClsJson's sixteen bytes, shared by json.cpp with the parser and the printer.
// The last byte holds the kind and two flags; the fifteen before it hold the payload:
// - integers, reals and bools in the first eight bytes;
// - a text of up to 13 bytes in place, zero-terminated, its length in byte 14; a longer one (flag
//   s_heapText) in a Text block;
// - an object's members in a ClsMap, or (flag s_compact) in a Members block: at most eight members
//   listed in exactly the order a fresh map would list them, which the parser makes without a node and
//   a key allocation per member. Each member is a map node already, so the first write by name or
//   GetMap() hands the block to a map that links the nodes where they are: no member moves, and a
//   reference from an earlier read stays good;
// - an array's elements in an Elements block: an inline first segment, then segments that double, so
//   growing never moves an element. Only the parser, which holds no reference into an array it is
//   making, moves elements while the array grows, and leaves it in one segment of the exact size.
// Every heap block belongs to one value. Values are moved by copying their sixteen bytes.
#pragma once

#include "json.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

struct ClsJsonNode {
    static constexpr uint8_t s_heapText = 0x10;
    static constexpr uint8_t s_compact = 0x20;
    static constexpr unsigned long s_smallText = 13;
    // A fresh map has eight buckets and grows only past eight members, so below that its order is
    // simply by bucket, newest first inside one.
    static constexpr unsigned long s_compactMax = 8;

    using Map = ClsMap<ClsString, ClsJson>;

    struct Text {
        unsigned long m_length;
        char* Chars() { return reinterpret_cast<char*>(this + 1); }
    };
    // A member is the map node it becomes. Until then its key stays empty, m_bucket holds its bucket in a
    // fresh map, and its name waits, as a string value moved in by its sixteen bytes, where the two links
    // go: a short name then costs no allocation.
    using Member = Map::Node;
    static_assert(offsetof(Member, m_next) == offsetof(Member, m_prev) + sizeof(Member*) &&
                  sizeof(ClsJson) == 2 * sizeof(Member*));
    struct Members {
        uint32_t m_count;
        uint32_t m_capacity;
        Member* Items() { return reinterpret_cast<Member*>(this + 1); }
    };
    struct Elements {
        unsigned long m_count;
        unsigned long m_first;      // capacity of the inline segment; segment k >= 1 holds m_first << (k - 1)
        unsigned long m_segments;
        ClsJson** m_extra;          // segments 1 and up
        ClsJson* Inline() { return reinterpret_cast<ClsJson*>(this + 1); }
    };

    static uint8_t Kind(const ClsJson& value) { return value.m_kind; }
    static bool Has(const ClsJson& value, uint8_t flag) { return (value.m_kind & flag) != 0; }

    template <class P>
    static P* Block(const ClsJson& value)
    {
        P* block;
        memcpy(&block, value.m_payload, sizeof block);
        return block;
    }
    static void SetBlock(ClsJson& value, const void* block) { memcpy(value.m_payload, &block, sizeof block); }
    template <class N>
    static N Scalar(const ClsJson& value)
    {
        N number;
        memcpy(&number, value.m_payload, sizeof number);
        return number;
    }
    // Makes value hold number as the given kind (whatever it held is released).
    template <class N>
    static void SetScalar(ClsJson& value, ClsJson::Type type, N number)
    {
        value.ChangeType(type);
        memcpy(value.m_payload, &number, sizeof number);
    }

    // The text of a string value and its length.
    static const char* TextOf(const ClsJson& value, unsigned long& length)
    {
        return TextOf(value.m_payload, value.m_kind, length);
    }
    static const char* TextOf(const unsigned char* payload, uint8_t kind, unsigned long& length)
    {
        if ((kind & s_heapText) != 0) {
            Text* text;
            memcpy(&text, payload, sizeof text);
            length = text->m_length;
            return text->Chars();
        }
        length = payload[s_smallText + 1];
        return reinterpret_cast<const char*>(payload);
    }

    // The name of a member not yet in a map.
    static const char* NameOf(const Member& member, unsigned long& length)
    {
        auto* bytes = reinterpret_cast<const unsigned char*>(&member.m_prev);
        return TextOf(bytes, bytes[sizeof(ClsJson) - 1], length);
    }
    static void SetName(Member& member, const char* name, unsigned long length)
    {
        ClsJson text;
        SetText(text, name, length);
        memcpy(static_cast<void*>(&member.m_prev), &text, sizeof text);
        new (&text) ClsJson();
    }
    // Releases the name; the links are free for the map afterwards.
    static void DropName(Member& member)
    {
        ClsJson text;
        memcpy(static_cast<void*>(&text), &member.m_prev, sizeof text);
    }
    // Makes value the string of length bytes of text; the empty string when memory runs out.
    static void SetText(ClsJson& value, const char* text, unsigned long length);

    // Moves from's sixteen bytes into to, which must hold nothing; from is null afterwards.
    static void Relocate(ClsJson& to, ClsJson& from)
    {
        memcpy(static_cast<void*>(&to), &from, sizeof(ClsJson));
        new (&from) ClsJson();
    }

    static unsigned long Count(const ClsJson& array)
    {
        Elements* elements = Block<Elements>(array);
        return elements ? elements->m_count : 0;
    }
    // Element i of an array, i below its count.
    static ClsJson& Element(const ClsJson& array, unsigned long i)
    {
        Elements* elements = Block<Elements>(array);
        if (i < elements->m_first)
            return elements->Inline()[i];
        unsigned long quotient = i / elements->m_first;
        int segment = 64 - __builtin_clzl(quotient);
        return elements->m_extra[segment - 1][i - (elements->m_first << (segment - 1))];
    }

    static unsigned long MemberCount(const ClsJson& object);
    // Calls visit(name, length, value) for every member in the map's order.
    template <class Visit>
    static void ForEachMember(const ClsJson& object, Visit visit)
    {
        if (Has(object, s_compact)) {
            // Members are kept in the order they came; a map lists bucket by bucket, newest first in each.
            Members* members = Block<Members>(object);
            Member* items = members->Items();
            for (unsigned long bucket = 0; bucket < Map::s_default_size; ++bucket) {
                for (uint32_t i = members->m_count; i-- > 0;) {
                    if (items[i].m_bucket != bucket)
                        continue;
                    unsigned long length = 0;
                    const char* name = NameOf(items[i], length);
                    visit(name, length, items[i].m_value);
                }
            }
        } else if (Map* map = Block<Map>(object)) {
            for (auto* node = map->GetFirst(); node; map->GetNext(node))
                visit(static_cast<const char*>(node->m_key), node->m_key.Length(), node->m_value);
        }
    }
    // The member called name, or null.
    static const ClsJson* Find(const ClsJson& object, const char* name, unsigned long length);
    // Turns a compact object into one held in a map (same order, every member where it was); makes the
    // map of an empty object. Null when memory runs out (the object is then unchanged).
    static Map* ToMap(ClsJson& object);

    // Sizes the elements of an array to n: new ones are null, dropped ones released, none moves. False,
    // nothing changed, when memory runs out.
    static bool Resize(ClsJson& array, unsigned long n);

    // The parser's growth of a value it makes itself (see above). Null when memory runs out.
    static ClsJson* AppendElement(ClsJson& array);
    static void FitElements(ClsJson& array);
    static ClsJson* FreshMember(ClsJson& object, const char* name, unsigned long length);
    static void FitMembers(ClsJson& object);
};
