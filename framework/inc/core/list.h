// ClsList<T>: a doubly linked list with head, tail and count; callers walk it through the nodes themselves
// (from the head along m_next, or from the tail along m_prev), so the list keeps no iteration state.
// Misuse never crashes: taking an element from an empty list reports an assertion and yields a default value.
#pragma once

#include "log.h"

#include <new>
#include <utility>

// Not safe for concurrent use. Insertions allocate one node (null result when memory runs out); nothing
// locks or throws.
template <class T>
class ClsList {
public:
    struct Node {
        T m_value;
        Node* m_next;
        Node* m_prev;
    };

    ClsList() = default;
    ClsList(const ClsList& other) { Copy(other); }
    ClsList(ClsList&& other) noexcept
        : m_head(std::exchange(other.m_head, nullptr)), m_tail(std::exchange(other.m_tail, nullptr)),
          m_count(std::exchange(other.m_count, 0))
    {
    }
    ~ClsList() { RemoveAll(); }
    ClsList& operator=(const ClsList& other)
    {
        if (this != &other)
            Copy(other);
        return *this;
    }
    ClsList& operator=(ClsList&& other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            m_head = std::exchange(other.m_head, nullptr);
            m_tail = std::exchange(other.m_tail, nullptr);
            m_count = std::exchange(other.m_count, 0);
        }
        return *this;
    }

    Node* GetHead() const { return m_head; }
    Node* GetTail() const { return m_tail; }
    unsigned long GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // A new node holding value right after node; a null node inserts at the front.
    Node* InsertAfter(Node* node, T value)
    {
        Node* next = node != nullptr ? node->m_next : m_head;
        return Link(node, next, std::move(value));
    }
    // A new node holding value right before node; a null node appends at the end.
    Node* InsertBefore(Node* node, T value)
    {
        Node* prev = node != nullptr ? node->m_prev : m_tail;
        return Link(prev, node, std::move(value));
    }
    Node* AddHead(T value) { return InsertAfter(nullptr, std::move(value)); }
    Node* AddTail(T value) { return InsertAfter(m_tail, std::move(value)); }

    // Unlinks and deletes a node of this list (releasing its value); false for a null node.
    bool Remove(Node* node)
    {
        if (node == nullptr)
            return false;
        Unlink(node);
        delete node;
        return true;
    }
    // Unlinks a node of this list and appends it to other, allocating and freeing nothing (so a caller can
    // keep both out of a lock it holds meanwhile); false for a null node.
    bool MoveNode(Node* node, ClsList& other)
    {
        if (node == nullptr)
            return false;
        Unlink(node);
        node->m_next = nullptr;
        node->m_prev = other.m_tail;
        (other.m_tail != nullptr ? other.m_tail->m_next : other.m_head) = node;
        other.m_tail = node;
        ++other.m_count;
        return true;
    }
    // The first node whose value equals value, or null.
    Node* Find(const T& value) const
    {
        Node* node = m_head;
        while (node != nullptr && !(node->m_value == value))
            node = node->m_next;
        return node;
    }
    // Removes the first entry equal to value; false when there is none.
    bool RemoveValue(const T& value) { return Remove(Find(value)); }

    // A copy of the first (last) value, whose node is removed. On an empty list: an assertion and a default
    // value, so callers test the count first.
    T RemoveHead() { return Take(m_head, 536); }
    T RemoveTail() { return Take(m_tail, 551); }

    // Deletes every node from the head on.
    void RemoveAll()
    {
        while (m_head != nullptr)
            delete std::exchange(m_head, m_head->m_next);
        m_tail = nullptr;
        m_count = 0;
    }

private:
    void Unlink(Node* node)
    {
        (node->m_prev != nullptr ? node->m_prev->m_next : m_head) = node->m_next;
        (node->m_next != nullptr ? node->m_next->m_prev : m_tail) = node->m_prev;
        --m_count;
    }

    Node* Link(Node* prev, Node* next, T&& value)
    {
        Node* node = new (std::nothrow) Node {std::move(value), next, prev};
        if (node == nullptr)
            return nullptr;
        (prev != nullptr ? prev->m_next : m_head) = node;
        (next != nullptr ? next->m_prev : m_tail) = node;
        ++m_count;
        return node;
    }

    T Take(Node* node, int line)
    {
        if (node == nullptr) {
            Assert("false", "list.h", line);
            return T();
        }
        T value = std::move(node->m_value);
        Remove(node);
        return value;
    }

    void Copy(const ClsList& other)
    {
        RemoveAll();
        if (other.m_count > 99999999)
            Trace("Warning list copy\n");
        for (Node* node = other.m_head; node != nullptr; node = node->m_next)
            AddTail(node->m_value);
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    unsigned long m_count = 0;
};
