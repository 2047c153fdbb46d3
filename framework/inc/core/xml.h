// ClsXml: one node of an XML document tree (a type, one text value, links to parent, children and
// siblings; a parent owns its children). ClsXmlParser reads XML 1.0 text into such a tree in one
// recursive-descent pass over the bytes, keeping character data, references and attribute values as
// nodes (nothing is decoded) and reporting the first syntax error with its line number.
// A node linked in a tree is owned by its parent, so it never trades places with an unlinked one.
#pragma once

#include "string2.h"

// A tree is used by one thread at a time. Link faults are reported as assertions and never stop the
// program. Copying, comparing, destroying and Debug recurse over the tree's depth.
class ClsXml {
public:
    enum Type {
        Element = 0,
        Attribute = 1,
        Text = 2,
        CDataSection = 3,
        EntityReference = 4,
        Entity = 5,
        ProcessingInstruction = 6,
        Comment = 7,
        Document = 8,
        DocumentType = 9,
        DocumentFragment = 10,
        Notation = 11,
    };

    ClsXml() = default;                              // an empty Document node
    ClsXml(Type type, ClsString value);
    // Type and value, and deep copies of the children; the copy is unlinked.
    ClsXml(const ClsXml& other);
    // Type, value and old children of this node are replaced by copies of other's; links to parent and
    // siblings stay.
    ClsXml& operator=(const ClsXml& other);
    // Takes over type, value and children of an unlinked node, which is left an empty Document node. A
    // node linked in a tree belongs to its parent: moving out of it is reported as an assertion and
    // refused (this node stays an empty Document node, other keeps everything).
    ClsXml(ClsXml&& other) noexcept;
    // Exchanges type, value, children and tree places of the two nodes when both are linked in trees or
    // neither is; exchanging a linked node with an unlinked one would hand an owner's place to a node it
    // does not own, so that is reported as an assertion and refused.
    ClsXml& operator=(ClsXml&& other) noexcept;
    // Asserts "m_pParent == NULL" for a node still in a tree (and unlinks it); deletes the children.
    virtual ~ClsXml();

    Type GetNodeType() const { return m_type; }
    const ClsString& GetNodeValue() const { return m_value; }
    void SetNodeValue(const ClsString& value) { m_value = value; }
    // An EntityReference node of a hexadecimal character reference: its value holds the digits after
    // "&#x". A decimal character reference holds the digits after "&#", which no entity name begins with.
    bool IsHexReference() const { return m_hexReference; }
    void SetHexReference(bool hexadecimal) { m_hexReference = hexadecimal; }
    ClsString GetNodeTypeText() const;               // "Element" ... "Notation"; "" for other values

    ClsXml* GetFirstChild() const { return m_pFirstChild; }
    ClsXml* GetLastChild() const { return m_pLastChild; }
    ClsXml* GetNextSibling() const { return m_pNextSibling; }
    ClsXml* GetPrevSibling() const { return m_pPrevSibling; }
    ClsXml* GetParent() const { return m_pParent; }
    bool HasChildNodes() const { return m_pFirstChild != nullptr; }

    // A new unlinked node of the same type and value, with deep copies of the children when deep.
    // The caller owns it; null when memory runs out.
    ClsXml* CloneNode(bool deep) const;
    // Links child as the last child; false for null, a child that already has a parent, and this node or
    // one of its ancestors.
    bool AppendChild(ClsXml* child);
    // Links child just before reference (appends when reference is null); false as for AppendChild and for
    // a reference that is not a child of this node.
    bool InsertBefore(ClsXml* child, ClsXml* reference);
    // Unlinks a child of this node; the caller owns it afterwards. False for anything else.
    bool RemoveChild(ClsXml* child);
    // Puts newChild in oldChild's place; oldChild passes to the caller. False when the insertion fails.
    bool ReplaceChild(ClsXml* newChild, ClsXml* oldChild);
    void DeleteChildren();

    // Checks this node's links, reporting each broken one as an assertion.
    void Validate() const;
    // Deep comparison of type, value and children.
    bool operator==(const ClsXml& other) const;
    bool operator!=(const ClsXml& other) const { return !(*this == other); }
    // Traces the subtree, one "Type:value" line per node, indented two spaces per level from depth.
    void Debug(int depth) const;

private:
    // The parser appends the nodes it has just made, which can be neither linked nor an ancestor.
    friend class ClsXmlParser;

    // Links an unlinked node that is not this node or one of its ancestors as the last child; no checks.
    void LinkLast(ClsXml* child);
    void Unlink();
    void Swap(ClsXml& other);

    Type m_type = Document;
    ClsString m_value;
    ClsXml* m_pFirstChild = nullptr;
    ClsXml* m_pLastChild = nullptr;
    ClsXml* m_pNextSibling = nullptr;
    ClsXml* m_pPrevSibling = nullptr;
    ClsXml* m_pParent = nullptr;
    bool m_hexReference = false;
};

// One parser reads one document at a time, on one thread. Parse never throws; the nesting of elements
// and of content-model groups is limited to s_max_depth levels so hostile input cannot exhaust the stack.
class ClsXmlParser {
public:
    ClsXmlParser() = default;

    // Parses text, appending its nodes to document. Empty text makes document an empty Document node and
    // succeeds. False for a malformed text, with the first error in error (at most 1023 characters); the
    // nodes built so far stay in document.
    bool Parse(const ClsString& text, ClsXml& document, ClsString& error);

    static constexpr int s_max_depth = 256;

private:
    struct Mark {
        const char* position;
        int line;
    };
    Mark Save() const { return {m_pPos, m_nLine}; }
    void Restore(Mark mark);

    // Error reporting; only the first error is kept, and every production fails at once after it.
    bool Fail(const char* production, const char* item);
    bool FailLiteral(const char* production, const char* literal);
    bool FailMessage(const char* message, const char* pattern);
    bool FailText(const char* text);
    bool SetError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Tree building: Push appends a node and makes it current, Pop returns to its parent.
    // The node's value is the length bytes at value.
    bool Add(ClsXml::Type type, const char* value, long length);
    bool Push(ClsXml::Type type, const char* value, long length);
    bool Pop();
    bool Enter(const char* what, const char* name, long length);
    void Leave() { --m_nDepth; }

    // Lexical helpers.
    bool StartsWith(const char* literal) const;
    bool Match(const char* literal);
    bool Expect(const char* production, const char* literal);
    bool SkipWhite();
    bool ReadName();
    bool ReadNmtoken();
    bool Eq();
    bool SkipQuoted(const char* production, const char* item);

    // Productions.
    bool Document();
    bool Prolog();
    bool XmlDecl();
    bool DeclValue(const char* production, const char* keyword, int kind);
    bool Misc();
    bool DocTypeDecl();
    bool ExternalID(bool publicOnly);
    bool PubidLiteral(const char* production);
    void IntSubset();
    bool MarkupDecl();
    bool ElementDecl();
    bool ContentSpec();
    bool Mixed();
    bool ChoiceOrSeq();
    bool ContentParticle();
    void Repetition();
    bool AttlistDecl();
    bool AttDef();
    bool AttType();
    bool NameGroup(const char* production, const char* item, bool nmtokens);
    bool DefaultDecl();
    bool EntityDecl();
    bool EntityValue();
    bool NDataDecl();
    bool NotationDecl();
    bool PEReference();
    bool Element();
    bool ElementBody(const ClsXml& element);
    bool ScriptContent();
    bool IsEndTag(const ClsString& name) const;
    bool Attribute();
    bool AttValue();
    bool DeclAttValue();
    void Content();
    void CharData(bool afterReference);
    bool Reference();
    bool CDSect();
    bool ProcessingInstruction();
    bool Comment();

    const char* m_pPos = nullptr;
    ClsXml* m_pCurrent = nullptr;
    bool m_error = false;
    char m_error_text[1024] = {};
    int m_nLine = 1;
    int m_nDepth = 0;
};
