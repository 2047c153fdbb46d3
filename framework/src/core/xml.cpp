// XML document nodes (see xml.h): ownership and the five links of each node.
// Moving a node relocates it: the neighbours that pointed at the source are pointed at the target, so a
// moved tree never holds a link to an object that no longer owns that place.
#include "xml.h"

#include "log.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace {
// GetNodeTypeText indexes this table with the numeric value of m_type, so the names must stay in
// the order of the Type enumerators.
const char* const s_type_names[] = {
    "Element", "Attribute", "Text", "CDataSection", "EntityReference", "Entity",
    "ProcessingInstruction", "Comment", "Document", "DocumentType", "DocumentFragment", "Notation",
};
}

ClsXml::ClsXml(Type type, ClsString value) : m_type(type), m_value(std::move(value)) {}

// The copy takes the content and the whole subtree, but not the parent or the siblings, so it
// starts outside any tree.
ClsXml::ClsXml(const ClsXml& other)
    : m_type(other.m_type), m_value(other.m_value), m_hexReference(other.m_hexReference)
{
    for (const ClsXml* child = other.m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
        AppendChild(child->CloneNode(true));
}

// This node keeps its own parent and siblings; only its type, value, reference flag and children
// are replaced.
ClsXml& ClsXml::operator=(const ClsXml& other)
{
    if (this == &other)
        return *this;
    // Copy first: other may live below this node.
    ClsXml copy(other);
    DeleteChildren();
    m_type = copy.m_type;
    m_value = copy.m_value;
    m_hexReference = copy.m_hexReference;
    // Each child must leave the copy first, because InsertBefore refuses a node that still has a
    // parent. Taking the first and appending it keeps the order, and the emptied copy has no
    // children left to delete.
    while (ClsXml* child = copy.m_pFirstChild) {
        copy.RemoveChild(child);
        AppendChild(child);
    }
    return *this;
}

ClsXml::ClsXml(ClsXml&& other) noexcept
{
    // A new node has no parent, so trading places with a node inside a tree would put this object
    // into that tree. Such a source is reported and left untouched.
    if (other.m_pParent != nullptr) {
        Assert("other.m_pParent == NULL", "xml.cpp", __LINE__);
        return;
    }
    Swap(other);
}

ClsXml& ClsXml::operator=(ClsXml&& other) noexcept
{
    // Both nodes must be in a tree, or both outside one. Otherwise the swap would move one object
    // into a child list and the other out of it, changing which of them a parent deletes.
    if ((m_pParent == nullptr) != (other.m_pParent == nullptr)) {
        Assert("(m_pParent == NULL) == (other.m_pParent == NULL)", "xml.cpp", __LINE__);
        return *this;
    }
    Swap(other);
    return *this;
}

ClsXml::~ClsXml()
{
    // A node destroyed while still linked is reported and taken out, so that its parent keeps no
    // pointer to freed memory.
    if (m_pParent != nullptr) {
        Assert("m_pParent == NULL", "xml.cpp", __LINE__);
        m_pParent->RemoveChild(this);
    }
    DeleteChildren();
}

ClsString ClsXml::GetNodeTypeText() const
{
    // The cast turns a negative value into a large one, so the single upper bound covers both
    // ends: index 11 gives "Notation", 12 gives an empty string.
    unsigned index = static_cast<unsigned>(m_type);
    return index < sizeof(s_type_names) / sizeof(s_type_names[0]) ? s_type_names[index] : "";
}

ClsXml* ClsXml::CloneNode(bool deep) const
{
    ClsXml* node = new (std::nothrow) ClsXml(m_type, m_value);
    if (node == nullptr)
        return nullptr;
    node->m_hexReference = m_hexReference;
    if (!deep)
        return node;
    for (const ClsXml* child = m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
        node->AppendChild(child->CloneNode(true));
    return node;
}

bool ClsXml::AppendChild(ClsXml* child)
{
    return InsertBefore(child, nullptr);
}

// On true this node owns the child and will delete it, so the child must come from new. On false
// nothing has changed and the caller still owns it. A null reference means the end of the list.
bool ClsXml::InsertBefore(ClsXml* child, ClsXml* reference)
{
    if (child == nullptr || child->m_pParent != nullptr)
        return false;
    // A node cannot become a child of itself or of its own descendant: the tree would turn into a cycle. Only
    // a node with children can be an ancestor, so a leaf needs no walk up the tree.
    if (child == this)
        return false;
    if (child->m_pFirstChild != nullptr)
        for (const ClsXml* node = m_pParent; node != nullptr; node = node->m_pParent)
            if (node == child)
                return false;
    if (reference != nullptr && reference->m_pParent != this)
        return false;
    child->m_pParent = this;
    child->m_pNextSibling = reference;
    // Read the old previous link before it is overwritten below. Inserting B before C in the list
    // A, C gives B the neighbours A and C, then A's next and C's previous become B.
    child->m_pPrevSibling = reference != nullptr ? reference->m_pPrevSibling : m_pLastChild;
    (child->m_pPrevSibling != nullptr ? child->m_pPrevSibling->m_pNextSibling : m_pFirstChild) = child;
    (reference != nullptr ? reference->m_pPrevSibling : m_pLastChild) = child;
    Validate();
    child->Validate();
    return true;
}

bool ClsXml::RemoveChild(ClsXml* child)
{
    if (child == nullptr || child->m_pParent != this)
        return false;
    // The child is unlinked, not deleted: it passes to the caller with its subtree.
    child->Unlink();
    return true;
}

bool ClsXml::ReplaceChild(ClsXml* newChild, ClsXml* oldChild)
{
    // The new child goes in first, while the old one still marks the place. A refused insertion
    // leaves the old child where it was.
    if (!InsertBefore(newChild, oldChild))
        return false;
    return RemoveChild(oldChild);
}

// Appends without the checks of InsertBefore. The child must be non-null and fresh, with no parent
// and no next sibling, since its next link is not written here.
void ClsXml::LinkLast(ClsXml* child)
{
    child->m_pParent = this;
    child->m_pPrevSibling = m_pLastChild;
    (m_pLastChild != nullptr ? m_pLastChild->m_pNextSibling : m_pFirstChild) = child;
    m_pLastChild = child;
}

void ClsXml::DeleteChildren()
{
    ClsXml* child = m_pFirstChild;
    m_pFirstChild = m_pLastChild = nullptr;
    while (child != nullptr) {
        ClsXml* next = child->m_pNextSibling;
        // Clearing the parent link keeps the child's destructor from reporting it and calling back
        // into RemoveChild. The next sibling was saved above because the child is about to be
        // freed.
        child->m_pParent = child->m_pNextSibling = child->m_pPrevSibling = nullptr;
        delete child;
        child = next;
    }
}

// Looks only at this node's own links and the nodes they reach directly, so the cost does not grow
// with the number of children.
void ClsXml::Validate() const
{
    if (m_pParent != nullptr) {
        if (m_pParent->m_pFirstChild != this && m_pPrevSibling == nullptr)
            Assert("m_pParent->m_pFirstChild == this", "xml.cpp", __LINE__);
        if (m_pParent->m_pLastChild != this && m_pNextSibling == nullptr)
            Assert("m_pParent->m_pLastChild == this", "xml.cpp", __LINE__);
    }
    if (m_pPrevSibling != nullptr && m_pPrevSibling->m_pNextSibling != this)
        Assert("m_pPrevSibling->m_pNextSibling == this", "xml.cpp", __LINE__);
    if (m_pNextSibling != nullptr && m_pNextSibling->m_pPrevSibling != this)
        Assert("m_pNextSibling->m_pPrevSibling == this", "xml.cpp", __LINE__);
    if (m_pFirstChild != nullptr) {
        if (m_pFirstChild->m_pParent != this)
            Assert("m_pFirstChild->m_pParent == this", "xml.cpp", __LINE__);
        if (m_pFirstChild->m_pPrevSibling != nullptr)
            Assert("m_pFirstChild->m_pPrevSibling == NULL", "xml.cpp", __LINE__);
    }
    if (m_pLastChild != nullptr) {
        if (m_pLastChild->m_pParent != this)
            Assert("m_pLastChild->m_pParent == this", "xml.cpp", __LINE__);
        if (m_pLastChild->m_pNextSibling != nullptr)
            Assert("m_pLastChild->m_pNextSibling == NULL", "xml.cpp", __LINE__);
    }
    if ((m_pFirstChild == nullptr) != (m_pLastChild == nullptr))
        Assert("FALSE", "xml.cpp", __LINE__);
}

bool ClsXml::operator==(const ClsXml& other) const
{
    if (m_type != other.m_type || m_value != other.m_value || m_hexReference != other.m_hexReference)
        return false;
    const ClsXml* a = m_pFirstChild;
    const ClsXml* b = other.m_pFirstChild;
    for (; a != nullptr && b != nullptr; a = a->m_pNextSibling, b = b->m_pNextSibling)
        if (*a != *b)
            return false;
    // Both lists must end together: A, B against A leaves the loop with B unmatched and compares
    // unequal.
    return a == nullptr && b == nullptr;
}

void ClsXml::Debug(int depth) const
{
    // The empty string padded to twice the depth makes the indent, four spaces at depth 2.
    Trace("%*s%s:%s\n", 2 * depth, "", static_cast<const char*>(GetNodeTypeText()),
          static_cast<const char*>(m_value));
    for (const ClsXml* child = m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
        child->Debug(depth + 1);
}

// Takes this node out of its parent's child list; it keeps its own children.
void ClsXml::Unlink()
{
    if (m_pParent == nullptr)
        return;
    (m_pPrevSibling != nullptr ? m_pPrevSibling->m_pNextSibling : m_pParent->m_pFirstChild) = m_pNextSibling;
    (m_pNextSibling != nullptr ? m_pNextSibling->m_pPrevSibling : m_pParent->m_pLastChild) = m_pPrevSibling;
    // Keep the parent, as the member is cleared before the check.
    ClsXml* parent = m_pParent;
    m_pParent = m_pNextSibling = m_pPrevSibling = nullptr;
    parent->Validate();
}

// Exchanges the two nodes' fields, then every link of both nodes and of their direct neighbours that
// pointed at one of them is pointed at the other, so the nodes also exchange their places (this holds
// for neighbouring, parent and child nodes too). Each node is fixed exactly once.
void ClsXml::Swap(ClsXml& other)
{
    if (this == &other)
        return;
    // Every child is collected, not just the first and last, because each one's parent link needs
    // redirecting.
    std::vector<ClsXml*> nodes {this, &other};
    for (ClsXml* node : {this, &other}) {
        nodes.insert(nodes.end(), {node->m_pParent, node->m_pNextSibling, node->m_pPrevSibling});
        for (ClsXml* child = node->m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
            nodes.push_back(child);
    }
    std::sort(nodes.begin(), nodes.end());
    // A node may be collected twice, for instance as a sibling of both. Exchanging its links twice
    // would undo the change.
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());

    std::swap(m_type, other.m_type);
    std::swap(m_value, other.m_value);
    std::swap(m_hexReference, other.m_hexReference);
    std::swap(m_pFirstChild, other.m_pFirstChild);
    std::swap(m_pLastChild, other.m_pLastChild);
    std::swap(m_pNextSibling, other.m_pNextSibling);
    std::swap(m_pPrevSibling, other.m_pPrevSibling);
    std::swap(m_pParent, other.m_pParent);

    auto exchange = [this, &other](ClsXml*& link) {
        if (link == this)
            link = &other;
        else if (link == &other)
            link = this;
    };
    // For adjacent siblings a, b the field swap leaves b's next link pointing at b itself; the
    // exchange turns it to a, giving the order b, a.
    for (ClsXml* node : nodes) {
        if (node == nullptr)
            continue;
        exchange(node->m_pFirstChild);
        exchange(node->m_pLastChild);
        exchange(node->m_pNextSibling);
        exchange(node->m_pPrevSibling);
        exchange(node->m_pParent);
    }
}
