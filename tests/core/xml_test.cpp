// XML nodes and the XML parser: tree shapes of parsed texts, the exact error texts, the document type
// grammar, nesting limits, and the node operations (links, copies, moves).
#include "xml.h"
#include "support.h"

#include <memory>
#include <string>

namespace {
// Compact picture of a tree: "Type:value" per node, children in parentheses, siblings separated by "|".
std::string Shape(const ClsXml& node)
{
    std::string text = std::string(node.GetNodeTypeText()) + ":" + static_cast<const char*>(node.GetNodeValue());
    // A leaf gets no parentheses, so "Element:c" means no children at all. Attributes are child
    // nodes too and appear in the same list as the content.
    if (!node.HasChildNodes())
        return text;
    text += "(";
    for (const ClsXml* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        text += (child != node.GetFirstChild() ? "|" : "") + Shape(*child);
    return text + ")";
}

// Holds copies of everything a check needs, since the document and the error string end with
// ParseText.
struct Parsed {
    bool ok;
    std::string error;
    std::string shape;
};

// The error starts with a stale text, so a successful parse passes only if Parse clears it. The
// shape is taken after a failure as well and then shows the part of the tree built so far.
Parsed ParseText(const std::string& text)
{
    ClsXml document;
    ClsString error("stale");
    ClsXmlParser parser;
    bool ok = parser.Parse(text.c_str(), document, error);
    return {ok, static_cast<const char*>(error), Shape(document)};
}

} // namespace

TEST(XmlParser, EmptyTextGivesEmptyDocument)
{
    // The document starts with another type, a value and a child, and Parse must replace all
    // three. An empty text is accepted as an empty document, whereas one with nothing but white
    // space is refused.
    ClsXml document(ClsXml::Element, "old");
    document.AppendChild(new ClsXml(ClsXml::Text, "t"));
    ClsString error("stale");
    EXPECT_TRUE(ClsXmlParser().Parse("", document, error));
    EXPECT_EQ(Shape(document), "Document:");
    EXPECT_EQ(std::string(error), "");
}

TEST(XmlParser, KeepsAttributeRunsAndReferencesAsNodes)
{
    Parsed parsed = ParseText("<a x=\"1 &amp; 2\">hi<b/></a>");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The attribute's value is kept as three children, split at the reference, which stays
    // unresolved. Attributes come before the element's content in the child list.
    EXPECT_EQ(parsed.shape, "Document:(Element:a(Attribute:x(Text:1 |EntityReference:amp|Text: 2)|Text:hi|Element:b))");
}

TEST(XmlParser, DropsWhiteSpaceRunsButKeepsTextExactly)
{
    // A run made up of white space alone gives no node.
    EXPECT_EQ(ParseText("<a>\n  <b>t</b>\n</a>").shape, "Document:(Element:a(Element:b(Text:t)))");
    // White space next to other characters belongs to their run and is kept, line feeds included.
    EXPECT_EQ(ParseText("<a> t </a>").shape, "Document:(Element:a(Text: t ))");
    EXPECT_EQ(ParseText("<a>x\n<b/>\ny</a>").shape, "Document:(Element:a(Text:x\n|Element:b|Text:\ny))");
}

TEST(XmlParser, KeepsContentNodeKindsInOrder)
{
    Parsed parsed = ParseText("<?xml version='1.0'?><!-- head --><a>x<![CDATA[<raw & text>]]><?pi some data?>"
                              "<!--c-->&#x41;&#65;&name;<?bare?></a><!-- tail -->");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The declaration leaves no node, while the comments before and after the root become children
    // of the document. Character references keep their digits as value, so &#x41; gives "41" and
    // &#65; gives "65". The data of a processing instruction is a text child, which the bare one
    // does not have.
    EXPECT_EQ(parsed.shape, "Document:(Comment: head |Element:a(Text:x|CDataSection:<raw & text>|"
                            "ProcessingInstruction:pi(Text:some data)|Comment:c|EntityReference:41|"
                            "EntityReference:65|EntityReference:name|ProcessingInstruction:bare)|Comment: tail )");
}

TEST(XmlParser, FinishesAnElementAtAnotherElementsEndTag)
{
    // The end tag of a closes the open b first and then a itself, so the missing </b> is no error.
    EXPECT_EQ(ParseText("<a><b></a>").shape, "Document:(Element:a(Element:b))");
    EXPECT_TRUE(ParseText("<a><b></a>").ok);
    // A longer name that begins with the element's name is another element's end tag.
    EXPECT_EQ(ParseText("<ab><a>x</ab>").shape, "Document:(Element:ab(Element:a(Text:x)))");
    // The end of the text closes the elements still open, here b and then a, and the parse
    // succeeds. The nesting test builds on this.
    EXPECT_TRUE(ParseText("<a><b>text").ok);
}

TEST(XmlParser, ReadsScriptContentRawUpToItsEndTagInAnyCase)
{
    // Inside a script element '<' and '&' begin no markup; everything up to the end tag is one
    // text node. The end tag is recognised in upper, lower or mixed case, whatever the case of the
    // start tag.
    EXPECT_EQ(ParseText("<html><script>if (a < b && c) x();</script></html>").shape,
              "Document:(Element:html(Element:script(Text:if (a < b && c) x();)))");
    EXPECT_EQ(ParseText("<SCRIPT>1<2</SCRIPT>").shape, "Document:(Element:SCRIPT(Text:1<2))");
    EXPECT_EQ(ParseText("<Script>x</sCrIpT>").shape, "Document:(Element:Script(Text:x))");
}

TEST(XmlParser, ReadsPropertyListWithDeclarationAndDoctype)
{
    Parsed parsed = ParseText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<integer>1</integer>\n</dict>\n</plist>\n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Neither the declaration nor the document type leaves a node, and the line breaks and tabs
    // between the elements are dropped.
    EXPECT_EQ(parsed.shape, "Document:(Element:plist(Attribute:version(Text:1.0)|Element:dict("
                            "Element:key(Text:a)|Element:integer(Text:1))))");
}

TEST(XmlParser, ReadsTheWholeInternalSubsetGrammar)
{
    // The text goes once through the declaration forms of the internal subset, with single and
    // double quotes mixed, so a production that stops accepting one of them makes the whole parse
    // fail.
    const char* text =
        "<?xml version='1.0' encoding='ISO-8859-1' standalone='no' ?>\n"
        "<!DOCTYPE book SYSTEM 'book.dtd' [\n"
        "  <!ELEMENT book (title, (chapter | appendix)+, note?)*>\n"
        "  <!ELEMENT title (#PCDATA)>\n"
        "  <!ELEMENT chapter (#PCDATA | em | b)*>\n"
        "  <!ELEMENT br EMPTY>\n"
        "  <!ELEMENT any ANY>\n"
        "  <!ATTLIST book id ID #REQUIRED lang NMTOKEN 'en' ref IDREF #IMPLIED refs IDREFS #IMPLIED\n"
        "            kind (novel|essay) \"novel\" n CDATA #FIXED \"x &amp; &#38; y\" e ENTITY #IMPLIED\n"
        "            es ENTITIES #IMPLIED ts NMTOKENS #IMPLIED fmt NOTATION (gif | png) #IMPLIED>\n"
        "  <!ENTITY author \"A. &amp; B. %pe;\">\n"
        "  <!ENTITY % pe 'parameter'>\n"
        "  <!ENTITY % ext SYSTEM \"ext.ent\">\n"
        "  <!ENTITY cover SYSTEM \"cover.gif\" NDATA gif>\n"
        "  <!ENTITY pub PUBLIC \"-//X//Y 1.0//EN\" 'pub.ent'>\n"
        "  <!NOTATION gif PUBLIC \"image/gif\">\n"
        "  <!NOTATION png SYSTEM \"png-viewer\">\n"
        "  <!NOTATION jpg PUBLIC 'image/jpeg' 'jpeg-viewer'>\n"
        "  %ext;\n"
        "  <!-- declarations end -->\n"
        "  <?subset-pi data?>\n"
        "]>\n"
        "<book id='b1'>&author;</book>";
    Parsed parsed = ParseText(text);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Of the internal subset only the comment and the processing instruction reach the tree,
    // placed before the root. The declarations are checked and then dropped, and &author; stays a
    // reference although the entity is declared.
    EXPECT_EQ(parsed.shape, "Document:(Comment: declarations end |ProcessingInstruction:subset-pi(Text:data)|"
                            "Element:book(Attribute:id(Text:b1)|EntityReference:author))");
}

// One row per error case: every form of the error texts and the productions that report them. A row with
// an empty text is leniency: the text parses.
struct ErrorCase {
    const char* text;
    const char* error;
};

// Each table row becomes a test of its own, so one wrong text does not hide the rows after it.
class XmlParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(XmlParserErrors, ReportsTheExactText)
{
    Parsed parsed = ParseText(GetParam().text);
    // An empty expected text means that the parse must succeed; otherwise it must fail. The result
    // and the message are checked separately, because a failure without a text would be as wrong
    // as a success with one.
    EXPECT_EQ(parsed.ok, *GetParam().error == 0);
    EXPECT_EQ(parsed.error, GetParam().error);
}

// A grammar error names the production, what was expected and what stood there. For a fixed word
// the excerpt is as long as the word: '?>' got '<a' shows two characters and 'NDATA' got 'DATA '
// five. For a single expected item it is one character, and a UTF-8 character counts as one even
// when it has two bytes. The texts are compared byte for byte, so a change of wording in the
// parser needs the same change here.
INSTANTIATE_TEST_SUITE_P(Table, XmlParserErrors, ::testing::Values(
    // Messages with a pattern.
    ErrorCase {"<a/>x", "Error on line 1, Unexpected character(s) at end-of-file 'x'"},
    ErrorCase {"<a/>\n<b/>", "Error on line 2, Unexpected character(s) at end-of-file '<b/>'"},
    ErrorCase {"<a><!-- open", "Error on line 1, Could not find '--'"},
    ErrorCase {"<a><?pi open", "Error on line 1, Could not find '?>'"},
    ErrorCase {"<a><![CDATA[ open", "Error on line 1, Could not find ']]>'"},
    ErrorCase {"<script>x", "Error on line 1, Could not find '</SCRIPT>'"},
    ErrorCase {"<a/><?xml-stylesheet href='s'?>",
               "Error on line 1, Cannot have processing instructions starting with 'xml' 'xml-stylesheet'"},
    // The declaration.
    ErrorCase {"<?xml-stylesheet href='s'?><a/>", "Error on line 1 parsing XmlDecl, expected VersionInfo got '-'"},
    ErrorCase {"<?xml version='1.0' <a/>", "Error on line 1 parsing XmlDecl, expected '?>' got '<a'"},
    ErrorCase {"<?xml version '1.0'?>", "Error on line 1 parsing VersionInfo, expected Equals got '''"},
    ErrorCase {"<?xml version=1.0?>", "Error on line 1 parsing VersionInfo, expected \" or ' got '1'"},
    ErrorCase {"<?xml version=''?>", "Error on line 1 parsing VersionInfo, expected VersionNum got '''"},
    ErrorCase {"<?xml version='1.0\"?>", "Error on line 1 parsing VersionInfo, expected ''' got '\"'"},
    ErrorCase {"<?xml version='1.0' encoding='8bit'?>", "Error on line 1 parsing EncodingDecl, expected EncName got '8'"},
    ErrorCase {"<?xml version='1.0' standalone='maybe'?>",
               "Error on line 1 parsing SDDecl, expected yes or no got 'm'"},
    // The document type declaration.
    ErrorCase {"<!DOCTYPEa>", "Error on line 1 parsing DocType, expected whitepace got 'a'"},
    ErrorCase {"<!DOCTYPE 1>", "Error on line 1 parsing DocType, expected name got '1'"},
    ErrorCase {"<!DOCTYPE a [ <!BOGUS> ]>", "Error on line 1 parsing DocType, expected ']' got '<'"},
    ErrorCase {"<!DOCTYPE a x>", "Error on line 1 parsing DocType, expected '>' got 'x'"},
    ErrorCase {"<!DOCTYPE a SYSTEM'x'>", "Error on line 1 parsing ExternalID, expected whitespace got '''"},
    ErrorCase {"<!DOCTYPE a SYSTEM x>", "Error on line 1 parsing ExternalID, expected SystemLiteral got 'x'"},
    ErrorCase {"<!DOCTYPE a PUBLIC x>", "Error on line 1 parsing ExternalID, expected PubidLiteral got 'x'"},
    ErrorCase {"<!DOCTYPE a PUBLIC 'p{' 's'>", "Error on line 1 parsing PubidLiteral, expected ''' got '{'"},
    ErrorCase {"<!DOCTYPE a SYSTEM 'unfinished", "End of statement reached"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT b(x)>]>", "Error on line 1 parsing ElementDecl, expected whitespace got '('"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT 1 ANY>]>", "Error on line 1 parsing ElementDecl, expected Name got '1'"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT b FOO>]>", "Error on line 1 parsing ElementDecl, expected '>' got 'F'"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT b (#PCDATA|)*>]>", "Error on line 1 parsing Mixed, expected Name got ')'"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT b (#PCDATA|c>]>", "Error on line 1 parsing Mixed, expected ')' got '>'"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT b (c,)>]>", "Error on line 1 parsing ChoiceOrSeq, expected CP got ')'"},
    ErrorCase {"<!DOCTYPE a [<!ELEMENT b (c|d,e)>]>", "Error on line 1 parsing ChoiceOrSeq, expected ')' got ','"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST 1>]>", "Error on line 1 parsing AttlistDecl, expected Name got '1'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c>]>", "Error on line 1 parsing AttDef, expected whitespace got '>'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c TEXT #IMPLIED>]>", "Error on line 1 parsing AttDef, expected AttType got 'T'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c CDATA #DEFAULT>]>",
               "Error on line 1 parsing AttDef, expected DefaultDecl got '#'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c CDATA #FIXED>]>",
               "Error on line 1 parsing DefaultDecl, expected whitespace got '>'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c CDATA #FIXED x>]>",
               "Error on line 1 parsing DefaultDecl, expected AttValue got 'x'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c NOTATION (1)>]>", "Error on line 1 parsing NotationType, expected Name got '1'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c NOTATION(x)>]>",
               "Error on line 1 parsing NotationType, expected whitespace got '('"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c (x y) 'x'>]>", "Error on line 1 parsing Enumeration, expected ')' got 'y'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c (|) 'x'>]>", "Error on line 1 parsing Enumeration, expected Nmtoken got '|'"},
    ErrorCase {"<!DOCTYPE a [<!ATTLIST b c CDATA 'x<y'>]>", "Error on line 1 parsing AttValue, expected ''' got '<'"},
    ErrorCase {"<!DOCTYPE a [<!ENTITY e>]>", "Error on line 1 parsing EntityDecl, expected whitespace got '>'"},
    ErrorCase {"<!DOCTYPE a [<!ENTITY % 1 'x'>]>", "Error on line 1 parsing EntityDecl, expected Name got '1'"},
    ErrorCase {"<!DOCTYPE a [<!ENTITY e x>]>", "Error on line 1 parsing EntityDecl, expected PEDef got 'x'"},
    ErrorCase {"<!DOCTYPE a [<!ENTITY e 'never closed>]>", "End of statement reached"},
    ErrorCase {"<!DOCTYPE a [<!ENTITY e SYSTEM 's' DATA n>]>",
               "Error on line 1 parsing NDataDecl, expected 'NDATA' got 'DATA '"},
    ErrorCase {"<!DOCTYPE a [<!ENTITY e SYSTEM 's' NDATA>]>",
               "Error on line 1 parsing NDataDecl, expected whitespace got '>'"},
    ErrorCase {"<!DOCTYPE a [<!NOTATION n>]>", "Error on line 1 parsing NotationDecl, expected whitespace got '>'"},
    ErrorCase {"<!DOCTYPE a [<!NOTATION 1 SYSTEM 's'>]>", "Error on line 1 parsing NotationDecl, expected name got '1'"},
    ErrorCase {"<!DOCTYPE a [<!NOTATION n 'x'>]>",
               "Error on line 1 parsing NotationDecl, expected ExternalID or PublicID got '''"},
    ErrorCase {"<!DOCTYPE a [<!NOTATION n PUBLIC>]>", "Error on line 1 parsing PublicID, expected whitespace got '>'"},
    ErrorCase {"<!DOCTYPE a [<!NOTATION n PUBLIC x>]>", "Error on line 1 parsing PublicID, expected PubidLiteral got 'x'"},
    ErrorCase {"<!DOCTYPE a [ % ]>", "Error on line 1 parsing PEReference, expected Name got ' '"},
    ErrorCase {"<!DOCTYPE a [ %pe ]>", "Error on line 1 parsing PEReference, expected ';' got ' '"},
    // Elements, attributes and content.
    ErrorCase {"< a/>", "Error on line 1 parsing StartTag, expected Name got ' '"},
    ErrorCase {"<a b='1'c='2'/>", "Error on line 1 parsing StartTag, expected > or /> got 'c'"},
    ErrorCase {"<a>\n</a  x>", "Error on line 2 parsing EndTag, expected '>' got 'x'"},
    // An element left open ends at its parent's end tag even when its name begins that tag's name.
    ErrorCase {"<body><b>bold</body>", ""},
    ErrorCase {"<a x/>", "Error on line 1 parsing Attribute, expected equals got '/'"},
    ErrorCase {"<a x=1/>", "Error on line 1 parsing Attribute, expected Value got '1'"},
    ErrorCase {"<a x='1<'/>", "Error on line 1 parsing AttValue, expected ''' got '<'"},
    ErrorCase {"<a x=\"1", "Error on line 1 parsing AttValue, expected '\"' got ''"},
    ErrorCase {"<a><? x?></a>", "Error on line 1 parsing ProcessingInstruction, expected PITarget got ' '"},
    ErrorCase {"<a><?pi!?></a>", "Error on line 1 parsing ProcessingInstruction, expected '?>' got '!?'"},
    ErrorCase {"<a><!-- x -- y --></a>", "Error on line 1 parsing Comment, expected '>' got ' '"},
    ErrorCase {"<a>&#;</a>", "Error on line 1 parsing CharRef, expected Number got ';'"},
    ErrorCase {"<a>&#xZ;</a>", "Error on line 1 parsing CharRef, expected hexidecimal number got 'Z'"},
    ErrorCase {"<a>&#12</a>", "Error on line 1 parsing CharRef, expected ';' got '<'"},
    ErrorCase {"<a>&;</a>", "Error on line 1 parsing EntityRef, expected Name got ';'"},
    ErrorCase {"<a>&amp </a>", "Error on line 1 parsing EntityRef, expected ';' got ' '"},
    ErrorCase {"<a>\xC3\xA9t\xC3\xA9 &\xC3\xA9;</a>", "Error on line 1 parsing EntityRef, expected Name got '\xC3\xA9'"},
    // Line numbers count line feeds in white space and character data, not inside comments.
    ErrorCase {"<a>\n text\n <!-- one\n two -->&;</a>", "Error on line 3 parsing EntityRef, expected Name got ';'"}));

TEST(XmlParser, RefusesNestingDeeperThanTheLimitWithoutCrashing)
{
    // Start tags alone are enough, since the end of the text closes them. The depth is therefore
    // the sole reason such a text can fail.
    auto nested = [](int depth) {
        std::string open;
        for (int i = 0; i < depth; ++i)
            open += "<a>";
        return open;
    };
    // The limit itself is still allowed; one level more is the first to be refused.
    EXPECT_TRUE(ParseText(nested(ClsXmlParser::s_max_depth)).ok);
    Parsed deep = ParseText(nested(ClsXmlParser::s_max_depth + 1));
    EXPECT_FALSE(deep.ok);
    // The text spells out 256, so a change of s_max_depth needs this line and the one for content
    // groups changed as well.
    EXPECT_EQ(deep.error, "Error on line 1, Nesting deeper than 256 levels at element 'a'");
    // With this many levels a recursive parser without a limit would use up its stack and crash
    // rather than return false.
    EXPECT_FALSE(ParseText(nested(100000)).ok);

    // Groups in a content model nest separately from elements and need their own check against the
    // same number of levels.
    std::string groups = "<!DOCTYPE a [<!ELEMENT a " + std::string(100000, '(');
    Parsed dtd = ParseText(groups);
    EXPECT_FALSE(dtd.ok);
    EXPECT_EQ(dtd.error, "Error on line 1, Nesting deeper than 256 levels at content group '('");
}

TEST(XmlParser, KeepsTheTreeBuiltBeforeAnError)
{
    ClsXml document;
    ClsString error;
    // The bad reference comes after <b/>, which already hangs in the tree. Elements are linked
    // while they are read and a failure does not take them back, so callers must not treat a
    // filled document as a success.
    EXPECT_FALSE(ClsXmlParser().Parse("<a><b/>&;</a>", document, error));
    EXPECT_EQ(Shape(document), "Document:(Element:a(Element:b))");
}

TEST(XmlParser, OneParserReadsSeveralDocumentsInTurn)
{
    ClsXmlParser parser;
    ClsXml first, second;
    ClsString error;
    // The failing parse comes first on purpose: the second one must not inherit its position, its
    // error or its target document.
    EXPECT_FALSE(parser.Parse("<a>&;</a>", first, error));
    EXPECT_TRUE(parser.Parse("<b/>", second, error));
    EXPECT_EQ(std::string(error), "");
    EXPECT_EQ(Shape(second), "Document:(Element:b)");
}

TEST(XmlNode, NamesEveryType)
{
    // The order must match the values of ClsXml::Type, since the loop casts the index to the type.
    const char* names[] = {"Element", "Attribute", "Text", "CDataSection", "EntityReference", "Entity",
                           "ProcessingInstruction", "Comment", "Document", "DocumentType", "DocumentFragment",
                           "Notation"};
    for (int type = 0; type < 12; ++type)
        EXPECT_EQ(std::string(ClsXml(static_cast<ClsXml::Type>(type), "").GetNodeTypeText()), names[type]);
    // The value 12 lies one past the last type and gives an empty name, not a read beyond a table.
    EXPECT_EQ(std::string(ClsXml(static_cast<ClsXml::Type>(12), "").GetNodeTypeText()), "");
    EXPECT_EQ(ClsXml().GetNodeType(), ClsXml::Document);
}

TEST(XmlNode, LinksChildrenThroughInsertRemoveAndReplace)
{
    ClsXml root(ClsXml::Element, "r");
    ClsXml* a = new ClsXml(ClsXml::Text, "a");
    ClsXml* c = new ClsXml(ClsXml::Text, "c");
    ClsXml* b = new ClsXml(ClsXml::Text, "b");
    EXPECT_TRUE(root.AppendChild(a));
    // A null reference node means the end of the list, so c follows a here, and b is then placed
    // between them.
    EXPECT_TRUE(root.InsertBefore(c, nullptr));
    EXPECT_TRUE(root.InsertBefore(b, c));
    // Refusing a node that already has a parent keeps each node under a single owner, so it cannot
    // be deleted twice.
    EXPECT_FALSE(root.AppendChild(b));           // already has a parent
    EXPECT_FALSE(root.AppendChild(nullptr));
    EXPECT_FALSE(root.AppendChild(&root));
    // The root would become a descendant of its own child. Both calls must return false; if one
    // succeeded, walking or deleting the tree would not end.
    EXPECT_FALSE(a->AppendChild(&root) || c->InsertBefore(&root, nullptr));   // no cycles through descendants
    EXPECT_EQ(Shape(root), "Element:r(Text:a|Text:b|Text:c)");

    ClsXml other(ClsXml::Element, "o");
    ClsXml* stranger = new ClsXml(ClsXml::Text, "s");
    other.AppendChild(stranger);
    ClsXml* x = new ClsXml(ClsXml::Text, "x");
    // After a refusal the node still belongs to the caller, so x is neither lost nor linked and
    // can be used for ReplaceChild below.
    EXPECT_FALSE(root.InsertBefore(x, stranger)); // reference is not a child here
    EXPECT_FALSE(root.RemoveChild(stranger));

    // The new node comes first and the old one second. The node taken out passes to the caller
    // with its links cleared, which is why the test deletes b itself.
    EXPECT_TRUE(root.ReplaceChild(x, b));
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(b->GetNextSibling(), nullptr);
    delete b;
    // RemoveChild unlinks without deleting, so here too the caller has to free the node.
    EXPECT_TRUE(root.RemoveChild(a));
    delete a;
    EXPECT_EQ(Shape(root), "Element:r(Text:x|Text:c)");
    // The list lost its first node and had its middle one replaced, so its outer links must be
    // null again.
    EXPECT_EQ(root.GetFirstChild()->GetPrevSibling(), nullptr);
    EXPECT_EQ(root.GetLastChild()->GetNextSibling(), nullptr);
    // DeleteChildren frees the nodes still linked, x and c, so neither pointer may be used after
    // this.
    root.DeleteChildren();
    EXPECT_FALSE(root.HasChildNodes());
    EXPECT_EQ(root.GetLastChild(), nullptr);
}

// Only a node with children can be an ancestor: a leaf is taken at once, a subtree only when it holds no
// ancestor of the new parent at any depth.
TEST(XmlNode, RefusesAnAncestorFromAnyDepthButTakesOtherSubtrees)
{
    ClsXml root(ClsXml::Element, "r");
    ClsXml* middle = new ClsXml(ClsXml::Element, "m");
    ClsXml* inner = new ClsXml(ClsXml::Element, "i");
    ASSERT_TRUE(root.AppendChild(middle));
    ASSERT_TRUE(middle->AppendChild(inner));
    // The root is two levels above inner, so comparing it with the direct parent alone would miss
    // the cycle.
    EXPECT_FALSE(inner->AppendChild(&root));
    EXPECT_FALSE(inner->InsertBefore(&root, nullptr));

    ClsXml* subtree = new ClsXml(ClsXml::Element, "s");
    subtree->AppendChild(new ClsXml(ClsXml::Text, "t"));
    // This node has a child and could be an ancestor, so it has to be checked; nothing in it leads
    // to inner, and it is accepted with its child.
    EXPECT_TRUE(inner->AppendChild(subtree));
    EXPECT_TRUE(inner->AppendChild(new ClsXml(ClsXml::Text, "leaf")));
    EXPECT_EQ(Shape(root), "Element:r(Element:m(Element:i(Element:s(Text:t)|Text:leaf)))");
}

TEST(XmlNode, CopiesAndComparesDeeply)
{
    Parsed parsed = ParseText("<a x='1'><b>t</b><c/></a>");
    ClsXml document;
    ClsString error;
    ClsXmlParser().Parse("<a x='1'><b>t</b><c/></a>", document, error);
    ClsXml copy(document);
    EXPECT_TRUE(copy == document);
    EXPECT_EQ(Shape(copy), parsed.shape);

    // A shallow clone also loses the attributes, because they are child nodes: the source has
    // x='1' and the clone no children at all. It has no parent, so the test has to delete it.
    ClsXml* clone = document.GetFirstChild()->CloneNode(false);
    EXPECT_FALSE(clone->HasChildNodes());
    delete clone;

    // The last child is the element c, two levels below the document, so the comparison has to go
    // down to it to see the new value.
    copy.GetFirstChild()->GetLastChild()->SetNodeValue("d");
    EXPECT_TRUE(copy != document);
    // With the old value restored, the extra comment added next is the only difference, and
    // comparing just the children both trees have would miss it.
    copy.GetFirstChild()->GetLastChild()->SetNodeValue("c");
    copy.GetFirstChild()->AppendChild(new ClsXml(ClsXml::Comment, ""));
    EXPECT_FALSE(copy == document);               // one more child

    // Assigning a subtree of the target to the target itself.
    ClsXml* inner = copy.GetFirstChild();
    // inner belongs to the tree that is being overwritten. Its contents must be copied before the
    // old children are deleted; afterwards the object is an Element instead of a Document, and
    // inner must no longer be used.
    copy = *inner;
    EXPECT_EQ(Shape(copy), "Element:a(Attribute:x(Text:1)|Element:b(Text:t)|Element:c|Comment:)");
}

TEST(XmlNode, MoveTakesThePlaceOfTheSourceInItsTree)
{
    ClsXml root(ClsXml::Element, "r");
    for (const char* name : {"a", "b", "c"})
        root.AppendChild(new ClsXml(ClsXml::Element, name));
    ClsXml* b = root.GetFirstChild()->GetNextSibling();
    b->AppendChild(new ClsXml(ClsXml::Text, "t"));
    // Moving out of a node is refused while it has a parent, so b is unlinked first.
    ASSERT_TRUE(root.RemoveChild(b));
    {
        ClsXml moved(std::move(*b));
        // The source is left as an empty Document, the state of a newly constructed node, and can
        // be linked again later.
        EXPECT_EQ(Shape(*b), "Document:");
        EXPECT_EQ(Shape(moved), "Element:b(Text:t)");
        // The child's parent pointer must follow the move, or it would still point to b.
        EXPECT_EQ(moved.GetFirstChild()->GetParent(), &moved);
    }
    EXPECT_EQ(Shape(root), "Element:r(Element:a|Element:c)");
    // The object b returns to the tree as the empty Document it became, and takes the last place.
    root.AppendChild(b);

    // Exchanging two neighbouring siblings, then a parent with its child: the tree keeps its shape and
    // the two objects trade places in it.
    ClsXml* a = root.GetFirstChild();
    ClsXml* c = a->GetNextSibling();
    *a = std::move(*c);
    EXPECT_EQ(Shape(root), "Element:r(Element:a|Element:c|Document:)");
    // The shape reads as before, but the objects have changed: c now stands first and carries the
    // value "a", while the object a stands second with the value "c".
    EXPECT_EQ(root.GetFirstChild(), c);
    EXPECT_EQ(c->GetNextSibling(), a);
    EXPECT_EQ(a->GetPrevSibling(), c);
    // The new text goes under the object a, which at this point is the element named "c".
    a->AppendChild(new ClsXml(ClsXml::Text, "u"));
    ClsXml* child = a->GetFirstChild();
    *a = std::move(*child);
    // The object child has become the element "c" in the middle, and a has become its text "u".
    // Each had to take over links that pointed to the other, so copying the pointers one by one
    // would leave a node that is its own parent.
    EXPECT_EQ(Shape(root), "Element:r(Element:a|Element:c(Text:u)|Document:)");
    EXPECT_EQ(c->GetNextSibling(), child);
    EXPECT_EQ(child->GetFirstChild(), a);
    EXPECT_EQ(a->GetParent(), child);
}

TEST(XmlNode, DestroyingALinkedNodeAssertsAndUnlinksIt)
{
    ClsXml root(ClsXml::Element, "r");
    ClsXml* a = new ClsXml(ClsXml::Text, "a");
    root.AppendChild(a);
    root.AppendChild(new ClsXml(ClsXml::Text, "b"));
    // The capture must exist before the delete, since the assert is reported from the destructor.
    LogCapture log;
    delete a;
    EXPECT_NE(log.Text().find("Assert Failed (m_pParent == NULL) : xml.cpp ("), std::string::npos);
    // The destructor takes the node out of the list after the assert. Otherwise root would keep a
    // pointer to freed memory and delete it again at the end of the test.
    EXPECT_EQ(Shape(root), "Element:r(Text:b)");
}

TEST(XmlNode, DebugTracesTheTreeIndentedTwoSpacesPerLevel)
{
    ClsXml document;
    ClsString error;
    ClsXmlParser().Parse("<a><b>t</b></a>", document, error);
    LogCapture log;
    // The argument is the starting level, so the document is indented by two spaces and the text,
    // three levels deeper, by eight.
    document.Debug(1);
    EXPECT_EQ(log.Text(), "  Document:\n    Element:a\n      Element:b\n        Text:t\n");
}

// A node linked in a tree belongs to its parent: moving out of it would hand the tree's place to an object
// the tree does not own, so the move is refused and the tree stays whole.
TEST(XmlNode, MovingOutOfALinkedNodeIsRefused)
{
    auto document = std::make_unique<ClsXml>();
    document->AppendChild(new ClsXml(ClsXml::Element, "plist"));
    ClsXml* linked = document->GetFirstChild();
    linked->AppendChild(new ClsXml(ClsXml::Text, "t"));
    LogCapture capture;
    {
        // The constructor refuses the linked source and leaves the new node as an empty Document.
        ClsXml moved(std::move(*linked));
        EXPECT_EQ(Shape(moved), "Document:");
        ClsXml loose(ClsXml::Element, "loose");
        // Assignment needs both nodes linked or both unlinked, as in the exchanges between
        // siblings above. Here only one of them is, so this call and the reverse one below are
        // refused.
        loose = std::move(*linked);
        *linked = std::move(loose);
        EXPECT_EQ(Shape(loose), "Element:loose");
    }
    // One assert comes from the constructor and one from each of the two assignments; the two
    // conditions checked next tell them apart.
    EXPECT_EQ(capture.Lines().size(), 3u);
    EXPECT_TRUE(capture.Contains("Assert Failed (other.m_pParent == NULL) : xml.cpp ("));
    EXPECT_TRUE(capture.Contains("Assert Failed ((m_pParent == NULL) == (other.m_pParent == NULL)) : xml.cpp ("));
    // The linked element kept its name and its child through all three attempts, and the document
    // still owns it.
    EXPECT_EQ(Shape(*document), "Document:(Element:plist(Text:t))");
}

// A text that ends before its root element (a download cut off after the prolog) is no document.
TEST(XmlParser, TextWithoutARootElementFailsAtTheEndOfFile)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "Error on line 2, Unexpected character(s) at end-of-file ''"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"plist.dtd\">",
         "Error on line 2, Unexpected character(s) at end-of-file ''"},
        {"<!-- cut -->", "Error on line 1, Unexpected character(s) at end-of-file ''"},
        {" \n ", "Error on line 2, Unexpected character(s) at end-of-file ''"},
        {"</plist>", "Error on line 1, Unexpected character(s) at end-of-file '</plist>'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed parsed = ParseText(c.text);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, c.error);
    }
}
