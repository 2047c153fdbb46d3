// ClsMap<K,V>: a chained hash map whose iteration order follows its buckets: bucket 0 upward, each chain
// from its head, and new nodes enter at the head. Printed JSON objects take their member order from this,
// so the growth rule (8 buckets, doubling when the nodes outnumber the buckets) and the rehash order are fixed.
// Growth waits while an iteration runs and happens when the outermost of nested iterations ends.
// Nodes are allocated one by one, or made by the owner inside one block the map adopts (see AdoptBlock).
#pragma once

#include "log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The hash of a map key. An integer key is its own hash, taken unsigned, so negative temporary ids work.
// Other key types supply an overload (found next to the type) or a specialisation of their own.
template <class K>
unsigned long HashKey(const K& key)
{
    static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "this key type needs a HashKey of its own");
    return static_cast<unsigned long>(key);
}

// Not safe for concurrent use, and an iteration needs the map to itself: const maps iterate too (the
// iteration depth and a deferred growth are bookkeeping, not content). Walks of the same map may nest (a
// comparison or copy inside a loop over the map): each counts one level. Insertions allocate; nothing throws.
template <class K, class V>
class ClsMap {
public:
    struct Node {
        K m_key;
        V m_value;
        Node* m_prev;
        Node* m_next;
        unsigned long m_bucket;
    };

    static constexpr unsigned long s_default_size = 8;

    // The bucket array is allocated only when the first node arrives.
    explicit ClsMap(unsigned long size = s_default_size) : m_size(size != 0 ? size : s_default_size) {}
    ClsMap(const ClsMap& other) : ClsMap() { Copy(other); }
    ClsMap(ClsMap&& other) noexcept
        : m_buckets(std::exchange(other.m_buckets, nullptr)), m_size(other.m_size),
          m_count(std::exchange(other.m_count, 0)), m_iterating(std::exchange(other.m_iterating, 0)),
          m_block(std::exchange(other.m_block, nullptr)), m_blockEnd(std::exchange(other.m_blockEnd, nullptr))
    {
    }
    ~ClsMap()
    {
        Node* chain = Unchain();
        free(m_buckets);
        DeleteChain(chain);
        free(m_block);
    }
    ClsMap& operator=(const ClsMap& other)
    {
        Copy(other);
        return *this;
    }
    // other may live in one of this map's values (json.GetMap() = std::move(json["data"].GetMap())), so
    // its content is taken before the old nodes go.
    ClsMap& operator=(ClsMap&& other) noexcept
    {
        if (this != &other) {
            ClsMap taken(std::move(other));
            std::swap(m_buckets, taken.m_buckets);
            std::swap(m_size, taken.m_size);
            std::swap(m_count, taken.m_count);
            std::swap(m_iterating, taken.m_iterating);
            std::swap(m_block, taken.m_block);
            std::swap(m_blockEnd, taken.m_blockEnd);
        }
        return *this;
    }

    unsigned long GetCount() const { return m_count; }
    unsigned long GetSize() const { return m_size; }
    bool IsEmpty() const { return m_count == 0; }
    bool IsIterating() const { return m_iterating != 0; }

    // The node of key, or null. When bucket is given it receives the key's bucket index, also before the
    // bucket array exists.
    const Node* Lookup(const K& key, unsigned long* bucket = nullptr) const
    {
        unsigned long index = BucketOf(key, m_size);
        if (bucket != nullptr)
            *bucket = index;
        if (m_buckets == nullptr)
            return nullptr;
        const Node* node = m_buckets[index];
        while (node != nullptr && !(node->m_key == key))
            node = node->m_next;
        return node;
    }
    Node* Lookup(const K& key, unsigned long* bucket = nullptr)
    {
        return const_cast<Node*>(std::as_const(*this).Lookup(key, bucket));
    }

    // Adds key or replaces its value. When the nodes then outnumber the buckets the map doubles, unless an
    // iteration is running: that is reported and the growth waits for the iteration's end. False only when
    // no node could be made.
    bool Insert(const K& key, V value)
    {
        unsigned long bucket = 0;
        if (Node* node = Lookup(key, &bucket))
            node->m_value = std::move(value);
        else if (AddNode(bucket, key, std::move(value)) == nullptr)
            return false;
        if (m_count > m_size) {
            if (m_iterating)
                Assert("false", "map.h", 640);
            else
                Resize(2 * m_size);
        }
        return true;
    }

    // Takes over a block from malloc in which the caller makes nodes to Adopt: such nodes are destroyed in
    // place when removed, and the block is freed with the map. At most one block a map; false, nothing
    // taken, when the map already has one or its bucket array cannot be made.
    bool AdoptBlock(void* block, unsigned long bytes)
    {
        if (m_block != nullptr || (m_buckets == nullptr && !MakeBuckets()))
            return false;
        m_block = static_cast<char*>(block);
        m_blockEnd = m_block + bytes;
        return true;
    }
    // Links a node made in the adopted block, whose key the map does not hold yet, as Insert would link a
    // new one. Its value stays where it is for as long as the node is in the map.
    void Adopt(Node* node)
    {
        unsigned long bucket = BucketOf(node->m_key, m_size);
        Link(node, bucket);
        if (m_count > m_size && !m_iterating)
            Resize(2 * m_size);
    }

    // Unlinks and deletes a node of this map; false for a null node or a map without buckets. It ignores a
    // running iteration, so a walk must step past a node before removing it.
    bool Remove(Node* node)
    {
        if (node == nullptr || m_buckets == nullptr)
            return false;
        (node->m_prev != nullptr ? node->m_prev->m_next : m_buckets[node->m_bucket]) = node->m_next;
        if (node->m_next != nullptr)
            node->m_next->m_prev = node->m_prev;
        DeleteNode(node);
        --m_count;
        return true;
    }

    // Deletes every node; the bucket array and its size stay.
    void RemoveAll()
    {
        if (m_buckets == nullptr)
            return;
        for (unsigned long i = 0; i < m_size; ++i)
            while (Node* node = m_buckets[i])
                DeleteNode(std::exchange(m_buckets[i], node->m_next));
        m_count = 0;
    }

    // Iteration: GetFirst opens one level of iteration (not for an empty map, which yields null); GetNext
    // moves to the next node and, past the last, yields null and closes that level. When the outermost
    // level closes, a deferred growth runs. An iteration left early stays open and keeps the map from
    // growing; EndIteration closes it.
    Node* GetFirst()
    {
        Node* node = FirstFrom(0);
        if (node != nullptr)
            ++m_iterating;
        return node;
    }
    const Node* GetFirst() const { return Mutable().GetFirst(); }
    void GetNext(Node*& node)
    {
        if (node == nullptr)
            return;
        node = node->m_next != nullptr ? node->m_next : FirstFrom(node->m_bucket + 1);
        if (node == nullptr)
            EndIteration();
    }
    void GetNext(const Node*& node) const
    {
        Node* next = const_cast<Node*>(node);
        Mutable().GetNext(next);
        node = next;
    }
    void EndIteration()
    {
        if (m_iterating != 0)
            --m_iterating;
        if (m_iterating == 0 && m_count > m_size)
            Resize(2 * m_size);
    }
    void EndIteration() const { Mutable().EndIteration(); }

    // Rehashes into n buckets: refused for 0 or while iterating, true at once for the present size, false
    // when the bucket array cannot be grown (the map is then unchanged).
    bool Resize(unsigned long n)
    {
        if (n == 0 || m_iterating)
            return false;
        if (n == m_size)
            return true;
        if (m_buckets != nullptr && !Rehash(n))
            return false;
        m_size = n;
#ifndef NDEBUG
        // A walk over every node: affordable while debugging, not on every doubling of a large map.
        if (!Validate())
            Assert("Validate()", "map.h", 565);
#endif
        return true;
    }

    // Every node in the bucket of its key, every prev link right, and as many nodes as counted.
    bool Validate() const
    {
        unsigned long nodes = 0;
        for (unsigned long i = 0; m_buckets != nullptr && i < m_size; ++i) {
            const Node* prev = nullptr;
            for (const Node* node = m_buckets[i]; node != nullptr; prev = node, node = node->m_next, ++nodes)
                if (node->m_prev != prev || BucketOf(node->m_key, m_size) != i)
                    return false;
        }
        return nodes == m_count;
    }

    // Empties this map and inserts every key and value of other in other's iteration order (values of
    // ClsPointer type share their objects). The old nodes go last: other may live in one of their values
    // (json.GetMap() = json["data"].GetMap()).
    void Copy(const ClsMap& other)
    {
        if (this == &other)
            return;
        Node* old = Unchain();
        if (other.m_count > 99999999)
            Trace("Warning map copy\n");
        for (const Node* node = other.GetFirst(); node != nullptr; other.GetNext(node)) {
            if (!Insert(node->m_key, node->m_value)) {
                other.EndIteration();
                break;
            }
        }
        DeleteChain(old);
    }

    // Same keys with equal values, whatever the bucket layout.
    bool operator==(const ClsMap& other) const
    {
        if (m_count != other.m_count)
            return false;
        for (const Node* node = GetFirst(); node != nullptr; GetNext(node)) {
            const Node* match = other.Lookup(node->m_key);
            if (match == nullptr || !(match->m_value == node->m_value)) {
                EndIteration();
                return false;
            }
        }
        return true;
    }

private:
    // HashKey(key) % size; a mask when size is a power of two, as it is unless set otherwise.
    static unsigned long BucketOf(const K& key, unsigned long size)
    {
        unsigned long hash = HashKey(key);
        return (size & (size - 1)) == 0 ? hash & (size - 1) : hash % size;
    }

    ClsMap& Mutable() const { return const_cast<ClsMap&>(*this); }

    // The head of the first non-empty bucket at or above bucket, or null.
    Node* FirstFrom(unsigned long bucket) const
    {
        for (unsigned long i = bucket; m_buckets != nullptr && i < m_size; ++i)
            if (m_buckets[i] != nullptr)
                return m_buckets[i];
        return nullptr;
    }

    // A new node for key and value at the head of its bucket; the bucket array is made on first use.
    Node* AddNode(unsigned long bucket, const K& key, V&& value)
    {
        if (m_buckets == nullptr && !MakeBuckets())
            return nullptr;
        Node* node = new (std::nothrow) Node {key, std::move(value), nullptr, nullptr, bucket};
        if (node == nullptr)
            return nullptr;
        Link(node, bucket);
        return node;
    }
    bool MakeBuckets()
    {
        m_buckets = static_cast<Node**>(calloc(m_size, sizeof(Node*)));
        return m_buckets != nullptr;
    }
    // Puts node at the head of bucket.
    void Link(Node* node, unsigned long bucket)
    {
        Node* head = m_buckets[bucket];
        node->m_prev = nullptr;
        node->m_next = head;
        node->m_bucket = bucket;
        if (head != nullptr)
            head->m_prev = node;
        m_buckets[bucket] = node;
        ++m_count;
    }
    void DeleteNode(Node* node)
    {
        auto at = reinterpret_cast<uintptr_t>(node);
        if (at >= reinterpret_cast<uintptr_t>(m_block) && at < reinterpret_cast<uintptr_t>(m_blockEnd))
            node->~Node();
        else
            delete node;
    }

    // Takes every node out of the buckets as one chain through m_next; the map is then empty.
    Node* Unchain()
    {
        Node* chain = nullptr;
        for (unsigned long i = 0; m_buckets != nullptr && i < m_size; ++i) {
            while (Node* node = m_buckets[i]) {
                m_buckets[i] = node->m_next;
                node->m_next = chain;
                chain = node;
            }
        }
        m_count = 0;
        return chain;
    }
    // The bucket array goes before the nodes: its large block is then released while the small nodes are
    // still held, so they stay in the allocator's free lists for the next map instead of being returned.
    void DeleteChain(Node* chain)
    {
        while (chain != nullptr)
            DeleteNode(std::exchange(chain, chain->m_next));
    }

    // Moves every node whose bucket changes to the head of its new bucket, walking the old buckets from 0
    // upward and each chain from its head, so nodes that stay keep their order and nodes moved together end
    // up reversed.
    bool Rehash(unsigned long n)
    {
        if (n > static_cast<unsigned long>(-1) / sizeof(Node*))
            return false;
        Node** buckets = m_buckets;
        if (n > m_size) {
            // A fresh array rather than realloc: a large one then comes from its own mapping, and freeing
            // it never merges the freed nodes into the heap top for the C library to hand back (so the
            // next map of that size faults every page in again).
            buckets = static_cast<Node**>(malloc(n * sizeof(Node*)));
            if (buckets == nullptr)
                return false;
            memcpy(buckets, m_buckets, m_size * sizeof(Node*));
            memset(buckets + m_size, 0, (n - m_size) * sizeof(Node*));
            free(m_buckets);
        }
        for (unsigned long i = 0; i < m_size; ++i) {
            for (Node *node = buckets[i], *next; node != nullptr; node = next) {
                next = node->m_next;
                unsigned long target = BucketOf(node->m_key, n);
                if (target == i)
                    continue;
                (node->m_prev != nullptr ? node->m_prev->m_next : buckets[i]) = next;
                if (next != nullptr)
                    next->m_prev = node->m_prev;
                node->m_prev = nullptr;
                node->m_next = buckets[target];
                if (buckets[target] != nullptr)
                    buckets[target]->m_prev = node;
                buckets[target] = node;
                node->m_bucket = target;
            }
        }
        if (n < m_size) {
            if (Node** smaller = static_cast<Node**>(realloc(buckets, n * sizeof(Node*))))
                buckets = smaller;
        }
        m_buckets = buckets;
        return true;
    }

    Node** m_buckets = nullptr;
    unsigned long m_size;
    unsigned long m_count = 0;
    unsigned long m_iterating = 0;   // open iterations, nested ones included
    char* m_block = nullptr;         // the adopted block, if any
    char* m_blockEnd = nullptr;
};
