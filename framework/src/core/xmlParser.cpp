// XML 1.0 parser (see xml.h): one function per production of the grammar, over the bytes of the text.
// A production returns true when it matched and false when it did not match or failed; a failure sets
// the error flag, after which every production gives up at once, so the recursion unwinds.
// The document type declaration, its internal subset included, is read for its syntax only.
// Line numbers count the line feeds met in white space and in character data.
#include "xml.h"

#include "numeric.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <strings.h>

namespace {
bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsNameStart(char c)
{
    return IsLetter(c) || c == '_' || c == ':';
}

bool IsNameChar(char c)
{
    return IsNameStart(c) || IsDigit(c) || c == '.' || c == '-';
}

bool IsVersionNumChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == ':' || c == '-';
}

bool IsEncNameChar(char c)
{
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-';
}

bool IsPubidChar(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || IsLetter(c) || IsDigit(c) ||
           (c != 0 && strchr("-'()+,./:=?;!*#@$_%", c) != nullptr);
}

// Bytes of the next `count` characters (UTF-8 sequences) at text, stopping at the end.
int CharacterBytes(const char* text, size_t count)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* start = p;
    for (; count > 0 && *p != 0; --count)
        for (++p; (*p & 0xC0) == 0x80; ++p) {
        }
    return static_cast<int>(p - start);
}

// First occurrence of needle (lower-case ASCII) in text, ignoring the letter case of text.
const char* FindIgnoreCase(const char* text, const char* needle)
{
    size_t length = strlen(needle);
    for (; *text != 0; ++text)
        if (strncasecmp(text, needle, length) == 0)
            return text;
    return nullptr;
}

// Values of the XML declaration, by the kind given to DeclValue.
enum { s_version_num, s_enc_name, s_yes_no };
}

bool ClsXmlParser::Parse(const ClsString& text, ClsXml& document, ClsString& error)
{
    error = "";
    if (text.IsEmpty()) {
        const ClsXml empty;
        document = empty;
        return true;
    }
    m_pPos = text;
    m_pCurrent = &document;
    m_error = false;
    m_error_text[0] = 0;
    m_nLine = 1;
    m_nDepth = 0;
    Document();
    if (m_error)
        error = m_error_text;
    m_pPos = nullptr;
    m_pCurrent = nullptr;
    return !m_error;
}

void ClsXmlParser::Restore(Mark mark)
{
    m_pPos = mark.position;
    m_nLine = mark.line;
}

bool ClsXmlParser::SetError(const char* format, ...)
{
    if (m_error)
        return false;
    m_error = true;
    va_list args;
    va_start(args, format);
    ClsVsnprintf(m_error_text, sizeof(m_error_text), format, args);
    va_end(args);
    return false;
}

// "expected <item>": a production found something other than an item it describes, quoting the one
// character found.
bool ClsXmlParser::Fail(const char* production, const char* item)
{
    if (m_error)
        return false;
    return SetError("Error on line %d parsing %s, expected %s got '%.*s'", m_nLine, production, item,
                    CharacterBytes(m_pPos, 1), m_pPos);
}

// "expected '<literal>'": quotes as many characters of the text as the literal has.
bool ClsXmlParser::FailLiteral(const char* production, const char* literal)
{
    if (m_error)
        return false;
    int bytes = CharacterBytes(m_pPos, strlen(literal));
    return SetError("Error on line %d parsing %s, expected '%s' got '%.*s'", m_nLine, production, literal,
                    bytes < 980 ? bytes : 980, m_pPos);
}

bool ClsXmlParser::FailMessage(const char* message, const char* pattern)
{
    return SetError("Error on line %d, %s '%s'", m_nLine, message, pattern);
}

bool ClsXmlParser::FailText(const char* text)
{
    return SetError("%s", text);
}

bool ClsXmlParser::Add(ClsXml::Type type, const char* value, long length)
{
    ClsXml* node = new (std::nothrow) ClsXml(type, ClsString(value, static_cast<unsigned long>(length)));
    if (node == nullptr)
        return FailText("Xml error");
    m_pCurrent->LinkLast(node);
    return true;
}

bool ClsXmlParser::Push(ClsXml::Type type, const char* value, long length)
{
    if (!Add(type, value, length))
        return false;
    m_pCurrent = m_pCurrent->GetLastChild();
    return true;
}

bool ClsXmlParser::Pop()
{
    if (m_pCurrent->GetParent() == nullptr)
        return FailText("Xml error");
    m_pCurrent = m_pCurrent->GetParent();
    return true;
}

// One more level of nesting for the construct `what` named by the length bytes at name.
bool ClsXmlParser::Enter(const char* what, const char* name, long length)
{
    if (m_nDepth >= s_max_depth)
        return SetError("Error on line %d, Nesting deeper than %d levels at %s '%.*s'", m_nLine, s_max_depth, what,
                        static_cast<int>(length < 980 ? length : 980), name);
    ++m_nDepth;
    return true;
}

bool ClsXmlParser::StartsWith(const char* literal) const
{
    return strncmp(m_pPos, literal, strlen(literal)) == 0;
}

bool ClsXmlParser::Match(const char* literal)
{
    if (m_error || *m_pPos != *literal || !StartsWith(literal))
        return false;
    m_pPos += strlen(literal);
    return true;
}

bool ClsXmlParser::Expect(const char* production, const char* literal)
{
    return Match(literal) || FailLiteral(production, literal);
}

bool ClsXmlParser::SkipWhite()
{
    if (m_error)
        return false;
    const char* start = m_pPos;
    for (; IsWhite(*m_pPos); ++m_pPos)
        if (*m_pPos == '\n')
            ++m_nLine;
    return m_pPos != start;
}

// A name, leaving the position after it. False, nothing read, when no name starts here.
bool ClsXmlParser::ReadName()
{
    if (m_error || !IsNameStart(*m_pPos))
        return false;
    while (IsNameChar(*m_pPos))
        ++m_pPos;
    return true;
}

bool ClsXmlParser::ReadNmtoken()
{
    if (m_error || !IsNameChar(*m_pPos))
        return false;
    while (IsNameChar(*m_pPos))
        ++m_pPos;
    return true;
}

bool ClsXmlParser::Eq()
{
    SkipWhite();
    if (!Match("="))
        return false;
    SkipWhite();
    return true;
}

// A quoted literal taken as it stands (a system literal). False when no quote starts here (item) or the
// text ends inside it.
bool ClsXmlParser::SkipQuoted(const char* production, const char* item)
{
    char quote = *m_pPos;
    if (quote != '"' && quote != '\'')
        return Fail(production, item);
    const char* end = strchr(m_pPos + 1, quote);
    if (end == nullptr)
        return FailText("End of statement reached");
    m_pPos = end + 1;
    return true;
}

// document ::= prolog element Misc*, and nothing after it. A text without the element (a download cut
// off after its prolog) ends too early.
bool ClsXmlParser::Document()
{
    Prolog();
    if (!Element() && !m_error)
        return FailMessage("Unexpected character(s) at end-of-file", m_pPos);
    while (Misc()) {
    }
    if (m_error)
        return false;
    if (*m_pPos != 0)
        return FailMessage("Unexpected character(s) at end-of-file", m_pPos);
    return true;
}

// prolog ::= XMLDecl? Misc* (doctypedecl Misc*)?
bool ClsXmlParser::Prolog()
{
    XmlDecl();
    while (Misc()) {
    }
    if (DocTypeDecl())
        while (Misc()) {
        }
    return !m_error;
}

// XMLDecl ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>'
bool ClsXmlParser::XmlDecl()
{
    if (!Match("<?xml"))
        return false;
    if (!DeclValue("VersionInfo", "version", s_version_num))
        return Fail("XmlDecl", "VersionInfo");
    DeclValue("EncodingDecl", "encoding", s_enc_name);
    DeclValue("SDDecl", "standalone", s_yes_no);
    SkipWhite();
    return Expect("XmlDecl", "?>");
}

// S? keyword Eq quoted value, the value by kind. Not matching the keyword restores the position.
bool ClsXmlParser::DeclValue(const char* production, const char* keyword, int kind)
{
    if (m_error)
        return false;
    Mark mark = Save();
    SkipWhite();
    if (!Match(keyword)) {
        Restore(mark);
        return false;
    }
    if (!Eq())
        return Fail(production, "Equals");
    char quote = *m_pPos;
    if (quote != '"' && quote != '\'')
        return Fail(production, "\" or '");
    ++m_pPos;
    if (kind == s_version_num) {
        if (!IsVersionNumChar(*m_pPos))
            return Fail(production, "VersionNum");
        while (IsVersionNumChar(*m_pPos))
            ++m_pPos;
    } else if (kind == s_enc_name) {
        if (!IsLetter(*m_pPos))
            return Fail(production, "EncName");
        while (IsEncNameChar(*m_pPos))
            ++m_pPos;
    } else if (!Match("yes") && !Match("no")) {
        return Fail(production, "yes or no");
    }
    const char closing[] = {quote, 0};
    return Expect(production, closing);
}

// Misc ::= Comment | PI | S
bool ClsXmlParser::Misc()
{
    return Comment() || ProcessingInstruction() || SkipWhite();
}

// doctypedecl ::= '<!DOCTYPE' S Name S? ExternalID? S? ('[' intSubset ']' S?)? '>'
bool ClsXmlParser::DocTypeDecl()
{
    if (!Match("<!DOCTYPE"))
        return false;
    if (!SkipWhite())
        return Fail("DocType", "whitepace");
    if (!ReadName())
        return Fail("DocType", "name");
    SkipWhite();
    if (!ExternalID(false) && m_error)
        return false;
    SkipWhite();
    if (Match("[")) {
        IntSubset();
        if (!Expect("DocType", "]"))
            return false;
        SkipWhite();
    }
    return Expect("DocType", ">");
}

// ExternalID ::= 'SYSTEM' S SystemLiteral | 'PUBLIC' S PubidLiteral S SystemLiteral
// With publicOnly (notations) the PublicID form 'PUBLIC' S PubidLiteral is accepted as well.
bool ClsXmlParser::ExternalID(bool publicOnly)
{
    if (Match("SYSTEM")) {
        if (!SkipWhite())
            return Fail("ExternalID", "whitespace");
        return SkipQuoted("ExternalID", "SystemLiteral");
    }
    if (!Match("PUBLIC"))
        return false;
    const char* production = publicOnly ? "PublicID" : "ExternalID";
    if (!SkipWhite())
        return Fail(production, "whitespace");
    if (!PubidLiteral(production))
        return false;
    if (publicOnly) {
        Mark mark = Save();
        if (SkipWhite() && (*m_pPos == '"' || *m_pPos == '\''))
            return SkipQuoted("ExternalID", "SystemLiteral");
        Restore(mark);
        return true;
    }
    if (!SkipWhite())
        return Fail("ExternalID", "whitespace");
    return SkipQuoted("ExternalID", "SystemLiteral");
}

// PubidLiteral ::= '"' PubidChar* '"' | "'" (PubidChar - "'")* "'"
bool ClsXmlParser::PubidLiteral(const char* production)
{
    char quote = *m_pPos;
    if (quote != '"' && quote != '\'')
        return Fail(production, "PubidLiteral");
    for (++m_pPos; *m_pPos != quote && IsPubidChar(*m_pPos); ++m_pPos) {
    }
    if (*m_pPos == 0)
        return FailText("End of statement reached");
    const char closing[] = {quote, 0};
    return Expect("PubidLiteral", closing);
}

// intSubset ::= (markupdecl | DeclSep)*, DeclSep ::= PEReference | S
void ClsXmlParser::IntSubset()
{
    while (MarkupDecl() || PEReference() || SkipWhite()) {
    }
}

// markupdecl ::= elementdecl | AttlistDecl | EntityDecl | NotationDecl | PI | Comment
bool ClsXmlParser::MarkupDecl()
{
    return ElementDecl() || AttlistDecl() || EntityDecl() || NotationDecl() || ProcessingInstruction() ||
           Comment();
}

// elementdecl ::= '<!ELEMENT' S Name S contentspec S? '>'
bool ClsXmlParser::ElementDecl()
{
    if (!Match("<!ELEMENT"))
        return false;
    if (!SkipWhite())
        return Fail("ElementDecl", "whitespace");
    if (!ReadName())
        return Fail("ElementDecl", "Name");
    if (!SkipWhite())
        return Fail("ElementDecl", "whitespace");
    if (!ContentSpec() && m_error)
        return false;
    SkipWhite();
    return Expect("ElementDecl", ">");
}

// contentspec ::= 'EMPTY' | 'ANY' | Mixed | children, children ::= (choice | seq) ('?' | '*' | '+')?
bool ClsXmlParser::ContentSpec()
{
    if (Match("EMPTY") || Match("ANY"))
        return true;
    if (!Match("("))
        return false;
    if (!Enter("content group", "(", 1))
        return false;
    SkipWhite();
    bool matched = Match("#PCDATA") ? Mixed() : ChoiceOrSeq();
    Leave();
    return matched;
}

// After '(' S? '#PCDATA': (S? '|' S? Name)* S? ')*' | S? ')'
bool ClsXmlParser::Mixed()
{
    bool names = false;
    for (;;) {
        Mark mark = Save();
        SkipWhite();
        if (!Match("|")) {
            Restore(mark);
            break;
        }
        SkipWhite();
        if (!ReadName())
            return Fail("Mixed", "Name");
        names = true;
    }
    SkipWhite();
    if (!Expect("Mixed", ")"))
        return false;
    if (names)
        return Expect("Mixed", "*");
    Match("*");
    return true;
}

// After '(' S?: cp ((S? '|' S? cp)+ | (S? ',' S? cp)*) S? ')' ('?' | '*' | '+')?; the first separator
// decides the kind of group.
bool ClsXmlParser::ChoiceOrSeq()
{
    if (!ContentParticle())
        return Fail("ChoiceOrSeq", "CP");
    char separator = 0;
    for (;;) {
        Mark mark = Save();
        SkipWhite();
        char c = *m_pPos;
        if ((c != '|' && c != ',') || (separator != 0 && c != separator)) {
            Restore(mark);
            break;
        }
        separator = c;
        ++m_pPos;
        SkipWhite();
        if (!ContentParticle())
            return Fail("ChoiceOrSeq", "CP");
    }
    SkipWhite();
    if (!Expect("ChoiceOrSeq", ")"))
        return false;
    Repetition();
    return true;
}

// cp ::= (Name | choice | seq) ('?' | '*' | '+')?
bool ClsXmlParser::ContentParticle()
{
    if (ReadName()) {
        Repetition();
        return true;
    }
    if (!Match("("))
        return false;
    if (!Enter("content group", "(", 1))
        return false;
    SkipWhite();
    bool matched = ChoiceOrSeq();
    Leave();
    return matched;
}

void ClsXmlParser::Repetition()
{
    if (*m_pPos == '?' || *m_pPos == '*' || *m_pPos == '+')
        ++m_pPos;
}

// AttlistDecl ::= '<!ATTLIST' S Name AttDef* S? '>'
bool ClsXmlParser::AttlistDecl()
{
    if (!Match("<!ATTLIST"))
        return false;
    if (!SkipWhite())
        return Fail("AttlistDecl", "whitespace");
    if (!ReadName())
        return Fail("AttlistDecl", "Name");
    while (AttDef()) {
    }
    if (m_error)
        return false;
    SkipWhite();
    return Expect("AttlistDecl", ">");
}

// AttDef ::= S Name S AttType S DefaultDecl
bool ClsXmlParser::AttDef()
{
    if (m_error)
        return false;
    Mark mark = Save();
    if (!SkipWhite() || !ReadName()) {
        Restore(mark);
        return false;
    }
    if (!SkipWhite())
        return Fail("AttDef", "whitespace");
    if (!AttType())
        return Fail("AttDef", "AttType");
    if (!SkipWhite())
        return Fail("AttDef", "whitespace");
    if (!DefaultDecl())
        return Fail("AttDef", "DefaultDecl");
    return true;
}

// AttType ::= 'CDATA' | 'ID' | 'IDREF' | 'IDREFS' | 'ENTITY' | 'ENTITIES' | 'NMTOKEN' | 'NMTOKENS'
//           | 'NOTATION' S '(' S? Name (S? '|' S? Name)* S? ')' | '(' S? Nmtoken (S? '|' S? Nmtoken)* S? ')'
bool ClsXmlParser::AttType()
{
    // Longer keywords first where one is a prefix of another.
    static const char* const s_types[] = {"CDATA", "IDREFS", "IDREF", "ID", "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"};
    for (const char* type : s_types)
        if (Match(type))
            return true;
    if (Match("NOTATION")) {
        if (!SkipWhite())
            return Fail("NotationType", "whitespace");
        if (!Expect("NotationType", "("))
            return false;
        return NameGroup("NotationType", "Name", false);
    }
    if (!Match("("))
        return false;
    return NameGroup("Enumeration", "Nmtoken", true);
}

// After '(': S? token (S? '|' S? token)* S? ')', the tokens names or name tokens.
bool ClsXmlParser::NameGroup(const char* production, const char* item, bool nmtokens)
{
    do {
        SkipWhite();
        if (!(nmtokens ? ReadNmtoken() : ReadName()))
            return Fail(production, item);
        SkipWhite();
    } while (Match("|"));
    return Expect(production, ")");
}

// DefaultDecl ::= '#REQUIRED' | '#IMPLIED' | (('#FIXED' S)? AttValue)
bool ClsXmlParser::DefaultDecl()
{
    if (Match("#REQUIRED") || Match("#IMPLIED"))
        return true;
    if (Match("#FIXED")) {
        if (!SkipWhite())
            return Fail("DefaultDecl", "whitespace");
        if (!DeclAttValue())
            return Fail("DefaultDecl", "AttValue");
        return true;
    }
    return DeclAttValue();
}

// GEDecl ::= '<!ENTITY' S Name S (EntityValue | ExternalID NDataDecl?) S? '>'
// PEDecl ::= '<!ENTITY' S '%' S Name S (EntityValue | ExternalID) S? '>'
bool ClsXmlParser::EntityDecl()
{
    if (!Match("<!ENTITY"))
        return false;
    if (!SkipWhite())
        return Fail("EntityDecl", "whitespace");
    bool parameter = Match("%");
    if (parameter && !SkipWhite())
        return Fail("EntityDecl", "whitespace");
    if (!ReadName())
        return Fail("EntityDecl", "Name");
    if (!SkipWhite())
        return Fail("EntityDecl", "whitespace");
    if (!EntityValue()) {
        if (m_error)
            return false;
        if (!ExternalID(false))
            return Fail("EntityDecl", "PEDef");
        if (!parameter && !NDataDecl())
            return false;
    }
    SkipWhite();
    return Expect("EntityDecl", ">");
}

// EntityValue ::= '"' ([^%&"] | PEReference | Reference)* '"' | the same in single quotes.
// References are checked for their syntax and make no nodes.
bool ClsXmlParser::EntityValue()
{
    char quote = *m_pPos;
    if (m_error || (quote != '"' && quote != '\''))
        return false;
    ClsXml scratch(ClsXml::Entity, "");
    ClsXml* current = m_pCurrent;
    m_pCurrent = &scratch;
    for (++m_pPos; *m_pPos != quote && !m_error;) {
        if (*m_pPos == 0)
            FailText("End of statement reached");
        else if (*m_pPos == '%')
            PEReference();
        else if (*m_pPos == '&')
            Reference();
        else
            ++m_pPos;
    }
    m_pCurrent = current;
    if (m_error)
        return false;
    ++m_pPos;
    return true;
}

// NDataDecl ::= S 'NDATA' S Name, optional before the declaration's end. False only on an error.
bool ClsXmlParser::NDataDecl()
{
    Mark mark = Save();
    if (!SkipWhite() || *m_pPos == '>') {
        Restore(mark);
        return !m_error;
    }
    if (!Expect("NDataDecl", "NDATA"))
        return false;
    if (!SkipWhite())
        return Fail("NDataDecl", "whitespace");
    if (!ReadName())
        return Fail("NDataDecl", "Name");
    return true;
}

// NotationDecl ::= '<!NOTATION' S Name S (ExternalID | PublicID) S? '>'
bool ClsXmlParser::NotationDecl()
{
    if (!Match("<!NOTATION"))
        return false;
    if (!SkipWhite())
        return Fail("NotationDecl", "whitespace");
    if (!ReadName())
        return Fail("NotationDecl", "name");
    if (!SkipWhite())
        return Fail("NotationDecl", "whitespace");
    if (!ExternalID(true))
        return Fail("NotationDecl", "ExternalID or PublicID");
    SkipWhite();
    return Expect("NotationDecl", ">");
}

// PEReference ::= '%' Name ';'
bool ClsXmlParser::PEReference()
{
    if (!Match("%"))
        return false;
    if (!ReadName())
        return Fail("PEReference", "Name");
    return Expect("PEReference", ";");
}

// element ::= EmptyElemTag | STag content ETag
bool ClsXmlParser::Element()
{
    if (m_error || m_pPos[0] != '<' || m_pPos[1] == '/' || m_pPos[1] == '!' || m_pPos[1] == '?' || m_pPos[1] == 0)
        return false;
    const char* name = ++m_pPos;
    if (!ReadName())
        return Fail("StartTag", "Name");
    if (!Enter("element", name, m_pPos - name))
        return false;
    bool finished = Push(ClsXml::Element, name, m_pPos - name) && ElementBody(*m_pCurrent);
    Leave();
    return finished;
}

// The rest of the start tag, then the content and the end tag. Content that ends at something other than
// this element's own end tag (another element's end tag, or the end of the text) finishes the element
// there; the enclosing elements then look at what follows.
bool ClsXmlParser::ElementBody(const ClsXml& element)
{
    const ClsString& name = element.GetNodeValue();
    while (SkipWhite() && IsNameStart(*m_pPos))
        if (!Attribute())
            return false;
    if (Match("/>"))
        return Pop();
    if (!Match(">"))
        return Fail("StartTag", "> or />");
    if (name.Length() == strlen("script") && strcasecmp(name, "script") == 0)
        return ScriptContent() && Pop();
    Content();
    if (m_error)
        return false;
    if (IsEndTag(name)) {
        m_pPos += 2 + name.Length();
        SkipWhite();
        if (!Expect("EndTag", ">"))
            return false;
    }
    return Pop();
}

// A script's content is not markup: everything up to its end tag, in any letter case, is one Text node.
bool ClsXmlParser::ScriptContent()
{
    const char* end = FindIgnoreCase(m_pPos, "</script>");
    if (end == nullptr)
        return FailMessage("Could not find", "</SCRIPT>");
    if (!Add(ClsXml::Text, m_pPos, end - m_pPos))
        return false;
    m_pPos = end + strlen("</script>");
    return true;
}

// "</" and exactly this name (not a longer one that begins with it).
bool ClsXmlParser::IsEndTag(const ClsString& name) const
{
    unsigned long length = name.Length();
    return m_pPos[0] == '<' && m_pPos[1] == '/' && strncmp(m_pPos + 2, name, length) == 0 &&
           !IsNameChar(m_pPos[2 + length]);
}

// Attribute ::= Name Eq AttValue, as an Attribute node holding the value's text and reference nodes.
bool ClsXmlParser::Attribute()
{
    const char* name = m_pPos;
    ReadName();
    if (!Push(ClsXml::Attribute, name, m_pPos - name))
        return false;
    if (!Eq())
        return Fail("Attribute", "equals");
    if (!AttValue())
        return Fail("Attribute", "Value");
    return Pop();
}

// AttValue ::= '"' ([^<&"] | Reference)* '"' | the same in single quotes. Each text run becomes a Text
// node and each reference an EntityReference node of the current node.
bool ClsXmlParser::AttValue()
{
    char quote = *m_pPos;
    if (m_error || (quote != '"' && quote != '\''))
        return false;
    ++m_pPos;
    for (;;) {
        const char* start = m_pPos;
        while (*m_pPos != 0 && *m_pPos != '<' && *m_pPos != '&' && *m_pPos != quote)
            ++m_pPos;
        if (m_pPos != start && !Add(ClsXml::Text, start, m_pPos - start))
            return false;
        if (*m_pPos != '&')
            break;
        if (!Reference())
            return false;
    }
    const char closing[] = {quote, 0};
    return Expect("AttValue", closing);
}

// An attribute value in a declaration: the same syntax, no nodes.
bool ClsXmlParser::DeclAttValue()
{
    ClsXml scratch(ClsXml::Attribute, "");
    ClsXml* current = m_pCurrent;
    m_pCurrent = &scratch;
    bool matched = AttValue();
    m_pCurrent = current;
    return matched;
}

// content ::= CharData? ((element | Reference | CDSect | PI | Comment) CharData?)*
// Character data stops at "<", "&" or the end, so the next byte or two tell which construct can follow.
void ClsXmlParser::Content()
{
    CharData(false);
    for (;;) {
        bool reference = false;
        bool matched = false;
        if (*m_pPos == '&')
            matched = reference = Reference();
        else if (*m_pPos == '<' && m_pPos[1] == '!')
            matched = CDSect() || Comment();
        else if (*m_pPos == '<' && m_pPos[1] == '?')
            matched = ProcessingInstruction();
        else if (*m_pPos == '<')
            matched = Element();
        if (!matched)
            return;
        CharData(reference);
    }
}

// A run of text up to the next markup; a Text node exactly as written unless it is all white space and
// stands between markup. White space next to a reference is part of the text ("&#233; &#233;").
void ClsXmlParser::CharData(bool afterReference)
{
    if (m_error)
        return;
    const char* start = m_pPos;
    // Leading white space first: a run that ends there needs no further test of each byte.
    for (; IsWhite(*m_pPos); ++m_pPos)
        if (*m_pPos == '\n')
            ++m_nLine;
    bool white = true;
    for (; *m_pPos != 0 && *m_pPos != '<' && *m_pPos != '&'; ++m_pPos) {
        white = false;
        if (*m_pPos == '\n')
            ++m_nLine;
    }
    if (m_pPos != start && (!white || afterReference || *m_pPos == '&'))
        Add(ClsXml::Text, start, m_pPos - start);
}

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';', EntityRef ::= '&' Name ';'. The node's value is
// the digits or the name, not decoded.
bool ClsXmlParser::Reference()
{
    if (m_error || *m_pPos != '&')
        return false;
    const char* production = "CharRef";
    const char* start = nullptr;
    bool hexadecimal = StartsWith("&#x");
    if (Match("&#x")) {
        for (start = m_pPos; IsHexDigit(*m_pPos); ++m_pPos) {
        }
        if (m_pPos == start)
            return Fail(production, "hexidecimal number");
    } else if (Match("&#")) {
        for (start = m_pPos; IsDigit(*m_pPos); ++m_pPos) {
        }
        if (m_pPos == start)
            return Fail(production, "Number");
    } else {
        production = "EntityRef";
        start = ++m_pPos;
        if (!ReadName())
            return Fail(production, "Name");
    }
    if (!Add(ClsXml::EntityReference, start, m_pPos - start))
        return false;
    m_pCurrent->GetLastChild()->SetHexReference(hexadecimal);
    return Expect(production, ";");
}

// CDSect ::= '<![CDATA[' text ']]>'
bool ClsXmlParser::CDSect()
{
    if (!Match("<![CDATA["))
        return false;
    const char* end = strstr(m_pPos, "]]>");
    if (end == nullptr)
        return FailMessage("Could not find", "]]>");
    if (!Add(ClsXml::CDataSection, m_pPos, end - m_pPos))
        return false;
    m_pPos = end + 3;
    return true;
}

// PI ::= '<?' PITarget (S text)? '?>', the target not beginning with "xml".
bool ClsXmlParser::ProcessingInstruction()
{
    if (!Match("<?"))
        return false;
    const char* target = m_pPos;
    if (!ReadName())
        return Fail("ProcessingInstruction", "PITarget");
    if (strncmp(target, "xml", 3) == 0)
        return FailMessage("Cannot have processing instructions starting with 'xml'", ClsString(target, m_pPos - target));
    if (!Push(ClsXml::ProcessingInstruction, target, m_pPos - target))
        return false;
    if (SkipWhite()) {
        const char* end = strstr(m_pPos, "?>");
        if (end == nullptr)
            return FailMessage("Could not find", "?>");
        if (!Add(ClsXml::Text, m_pPos, end - m_pPos))
            return false;
        m_pPos = end;
    }
    if (!Expect("ProcessingInstruction", "?>"))
        return false;
    return Pop();
}

// Comment ::= '<!--' text '-->', the text ending at the first "--".
bool ClsXmlParser::Comment()
{
    if (!Match("<!--"))
        return false;
    const char* end = strstr(m_pPos, "--");
    if (end == nullptr)
        return FailMessage("Could not find", "--");
    if (!Add(ClsXml::Comment, m_pPos, end - m_pPos))
        return false;
    m_pPos = end + 2;
    return Expect("Comment", ">");
}
