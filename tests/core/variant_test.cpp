// Variants: the conversion matrix, the structured views, left-kind comparisons, and property lists read
// through the XML parser.
#include "variant.h"
#include "xml.h"
#include "support.h"

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

namespace {
// Copies the text at once, because GetString writes the text form of other kinds into the
// variant's own text member, where a later call overwrites it.
std::string Text(const ClsVariant& value)
{
    return static_cast<const char*>(value.GetString());
}

// The variant starts as Null and the first AddArray makes it an array, so an empty list would
// return Null and not an empty array. An item that is itself an array is added as one nested
// element.
ClsVariant ArrayOf(std::initializer_list<ClsVariant> items)
{
    ClsVariant array;
    for (const ClsVariant& item : items)
        array.AddArray(item);
    return array;
}
} // namespace

TEST(Variant, StartsNullAndEmpty)
{
    ClsVariant value;
    EXPECT_EQ(value.GetKind(), ClsVariant::Null);
    EXPECT_EQ(value.GetInteger(), 0);
    EXPECT_EQ(Text(value), "");
    EXPECT_TRUE(value.GetDateTime().IsNull());
    // as_const selects the read-only accessors; the writable ones would turn this Null into an
    // array or map before the count is taken.
    EXPECT_EQ(std::as_const(value).GetArray().GetCount(), 0u);
    EXPECT_EQ(std::as_const(value).GetMap().GetCount(), 0u);
}

// One row per stored kind: what each conversion gives.
struct ConversionCase {
    const char* name;
    ClsVariant value;
    long integer;
    double real;
    bool truth;
    const char* text;
    const char* datetime;   // ClsDateTime::GetString of GetDateTime(); null: not checked
};

TEST(Variant, ConvertsEveryKindToEveryOther)
{
    ClsVariant error;
    error.SetError("broken");
    // The two-argument constructor makes a map with a single entry, key "k" and value 7.
    ClsVariant map("k", ClsVariant(7L));
    // Numbers convert to dates as day counts: 36526 is 2000-01-01, and the .75 in 36526.75 adds 18
    // hours. Text is read as a number up to the first character that does not fit, so "2021-05-04"
    // gives 2021 and "42.5abc" gives 42.5. An array adds up its elements for the numeric
    // conversions, 2 + 3 = 5, and joins their texts with commas. Maps and errors count as 0 and
    // false, although both have a text. An empty date text stands for a null date-time.
    const ConversionCase cases[] = {
        {"integer", ClsVariant(36526L), 36526, 36526.0, true, "36526", "2000-01-01 00:00:00"},
        {"zero", ClsVariant(0L), 0, 0.0, false, "0", ""},
        {"real", ClsVariant(36526.75), 36526, 36526.75, true, "36526.750000", "2000-01-01 18:00:00"},
        {"negative real", ClsVariant(-3.7), -3, -3.7, true, "-3.700000", nullptr},
        {"true", ClsVariant(true), 1, 1.0, true, "TRUE", ""},
        {"false", ClsVariant(false), 0, 0.0, false, "FALSE", ""},
        {"numeric text", ClsVariant("42.5abc"), 42, 42.5, true, "42.5abc", ""},
        {"plain text", ClsVariant("abc"), 0, 0.0, true, "abc", ""},
        {"iso text", ClsVariant("2021-05-04T10:30:15.250Z"), 2021, 2021.0, true, "2021-05-04T10:30:15.250Z",
         "2021-05-04 10:30:15"},
        {"date text", ClsVariant("2021-05-04"), 2021, 2021.0, true, "2021-05-04", "2021-05-04 00:00:00"},
        {"midnight", ClsVariant(ClsDateTime(2021, 5, 4, 0, 0, 0)), 44320, 44320.0, true, "04/05/2021",
         "2021-05-04 00:00:00"},
        {"date-time", ClsVariant(ClsDateTime(2000, 1, 1, 12, 0, 0)), 36526, 36526.5, true, "01/01/2000 12:00:00",
         "2000-01-01 12:00:00"},
        {"array", ArrayOf({ClsVariant(2L), ClsVariant(3L)}), 5, 5.0, true, "2,3", "1900-01-02 00:00:00"},
        {"map", map, 0, 0.0, false, "k:7", ""},
        {"error", error, 0, 0.0, false, "broken", ""},
    };
    for (const ConversionCase& row : cases) {
        // The rows share the same checks, so the row's name has to be added to a failure to tell
        // which one broke.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.GetInteger(), row.integer);
        EXPECT_DOUBLE_EQ(row.value.GetDouble(), row.real);
        EXPECT_EQ(row.value.GetBool(), row.truth);
        EXPECT_EQ(Text(row.value), row.text);
        // The negative real has no expected date. Comparing a std::string with a null pointer is
        // undefined, so this test must come first.
        if (row.datetime != nullptr) {
            EXPECT_EQ(std::string(row.value.GetDateTime().GetString()), row.datetime);
        }
    }
}

TEST(Variant, RealsBecomeIntegersThroughThirtyTwoBits)
{
    // The fraction is cut off toward zero, so -3.7 gives -3 and not -4.
    EXPECT_EQ(ClsVariant(3.7).GetInteger(), 3);
    EXPECT_EQ(ClsVariant(-3.7).GetInteger(), -3);
    // The fraction goes before the range matters: 2147483647.9 still fits as 2147483647, while 3e9
    // and NaN do not fit and both give INT32_MIN.
    EXPECT_EQ(ClsVariant(2147483647.9).GetInteger(), 2147483647);
    EXPECT_EQ(ClsVariant(3e9).GetInteger(), INT32_MIN);
    EXPECT_EQ(ClsVariant(std::nan("")).GetInteger(), INT32_MIN);
    // A stored integer does not pass through the 32-bit step, so a value above 2^32 comes back
    // whole.
    EXPECT_EQ(ClsVariant(5000000000L).GetInteger(), 5000000000L);
}

TEST(Variant, ArraySumBeyondTheRangeWraps)
{
    ClsVariant array;
    // The sum LONG_MAX + 1 must come out as LONG_MIN. A plain signed addition that overflows is
    // undefined in C++, so the wrapped result has to be kept if the summing changes.
    array.AddArray(ClsVariant(LONG_MAX));
    array.AddArray(ClsVariant(1L));
    EXPECT_EQ(array.GetInteger(), LONG_MIN);
}

TEST(Variant, ReadsTruthFromWordsIgnoringCase)
{
    // Text is judged as a word and not as a number: "0" is true although its integer value is 0.
    // In this table only "no", "false" and the empty text are false, and an unknown word such as
    // "maybe" is true.
    const std::pair<const char*, bool> cases[] = {
        {"Yes", true}, {"NO", false}, {"true", true}, {"FALSE", false}, {"0", true}, {"", false}, {"maybe", true},
    };
    for (const auto& [text, truth] : cases)
        EXPECT_EQ(ClsVariant(text).GetBool(), truth) << text;
}

TEST(Variant, SettersChangeOnlyTheKindAndTheirMember)
{
    ClsVariant value("kept");
    value.SetNull();
    EXPECT_EQ(Text(value), "kept");         // null shows the text member as it is
    value.SetInteger(12);
    EXPECT_EQ(Text(value), "12");           // and a text form overwrites it
    value.SetNull();
    EXPECT_EQ(Text(value), "12");

    // A default-constructed ClsDate holds no date, so setting it makes the variant Null instead of
    // a date-time without a value.
    value.SetDate(ClsDate());
    EXPECT_EQ(value.GetKind(), ClsVariant::Null);
    value.SetDate(ClsDate(2021, 5, 4));
    EXPECT_EQ(value.GetKind(), ClsVariant::DateTime);
    EXPECT_EQ(std::string(value.GetDateTime().GetString()), "2021-05-04 00:00:00");

    // Without an error the result is an empty string, neither a null pointer nor the text member,
    // which holds "12" at this point.
    EXPECT_EQ(std::string(value.GetError()), "");
    value.SetError("failed");
    EXPECT_EQ(std::string(value.GetError()), "failed");
}

TEST(Variant, BuildsArraysAndMapsFromOtherKinds)
{
    ClsVariant value(1L);
    // AddArray drops the scalar, so the array holds "a" alone. The writable GetArray behaves
    // differently and keeps the old value as the first element.
    value.AddArray(ClsVariant("a"));
    EXPECT_EQ(value.GetKind(), ClsVariant::Array);
    EXPECT_EQ(Text(value), "a");            // the old array member was emptied first

    value.AddMap(ClsVariant("k"), ClsVariant(1L));
    // Adding under an existing key replaces its value: the count stays 1 and the lookup gives 2.
    value.AddMap(ClsVariant("k"), ClsVariant(2L));
    EXPECT_EQ(value.GetKind(), ClsVariant::Map);
    EXPECT_EQ(value.GetMap().GetCount(), 1u);
    EXPECT_EQ(value.GetMapItem(ClsVariant("k")).GetInteger(), 2);
    value.RemoveMap(ClsVariant("k"));
    EXPECT_EQ(value.GetMap().GetCount(), 0u);
}

TEST(Variant, ShowsScalarsAsOneElementArraysAndMaps)
{
    // The variant is const, so these calls show the value as an array or map without changing its
    // kind, which is checked as Integer afterwards.
    const ClsVariant value(5L);
    EXPECT_EQ(value.GetArray().GetCount(), 1u);
    // The repeated call must not append the value to the view a second time.
    EXPECT_EQ(value.GetArray().GetCount(), 1u);
    EXPECT_EQ(value.GetArrayItem(0).GetInteger(), 5);
    // Reading past the end of a const variant gives a Null element and adds nothing.
    EXPECT_EQ(value.GetArrayItem(1).GetKind(), ClsVariant::Null);
    EXPECT_EQ(value.GetKind(), ClsVariant::Integer);
    EXPECT_EQ(value.GetMap().GetCount(), 1u);
    // The single entry of the map view is found under the key true; another key gives Null.
    EXPECT_EQ(value.GetMapItem(ClsVariant(true)).GetInteger(), 5);
    EXPECT_EQ(value.GetMapItem(ClsVariant("missing")).GetKind(), ClsVariant::Null);
}

TEST(Variant, GrowsArraysThroughItemsAndKeepsMissingMapItemsShared)
{
    ClsVariant array = ArrayOf({ClsVariant(1L)});
    // The writable accessor grows the array to index + 1 elements, here from 1 to 4. The new
    // elements at 1 and 2 stay Null and have empty texts, which gives "1,,,4".
    array.GetArrayItem(3).SetInteger(4);
    EXPECT_EQ(array.GetArray().GetCount(), 4u);
    EXPECT_EQ(Text(array), "1,,,4");

    ClsVariant map("a", ClsVariant(1L));
    // Unlike an array, a map does not grow through this accessor. The write lands outside the map,
    // so the count stays 1, and the next lookup of "b" must deliver Null again and not the 9.
    map.GetMapItem(ClsVariant("b")).SetInteger(9);
    EXPECT_EQ(map.GetMap().GetCount(), 1u);
    EXPECT_EQ(map.GetMapItem(ClsVariant("b")).GetKind(), ClsVariant::Null);
}

TEST(Variant, TextKeysThatAreNoNumberShareTheFirstBucket)
{
    // The map's text follows the order of its buckets. "a" and "b" have no numeric value and meet
    // in the first bucket, ahead of "3", and "a" comes out before "b" although it was added later.
    // A change to the hashing or to the place of insertion within a bucket changes this text.
    ClsVariant map;
    map.AddMap(ClsVariant("b"), ClsVariant(1L));
    map.AddMap(ClsVariant("3"), ClsVariant("x"));
    map.AddMap(ClsVariant("a"), ClsVariant(2L));
    EXPECT_EQ(Text(map), "a:2,b:1,3:x");
}

TEST(Variant, CopiesDeeplyAndMoveAssignmentExchanges)
{
    ClsVariant source = ArrayOf({ClsVariant(1L), ArrayOf({ClsVariant(2L)})});
    ClsVariant copy(source);
    // The 3 goes into the nested array of the copy. If the copy shared that array with source,
    // source would read "1,2,3" as well. Nested arrays print without brackets, so [1,[2,3]] also
    // reads "1,2,3".
    copy.GetArrayItem(1).AddArray(ClsVariant(3L));
    EXPECT_EQ(Text(source), "1,2");
    EXPECT_EQ(Text(copy), "1,2,3");

    ClsVariant target("old");
    target = std::move(source);
    EXPECT_EQ(Text(target), "1,2");
    EXPECT_EQ(source.GetArray().GetCount(), 0u);  // source still an array kind, holding target's old array
    // The temporary made by the move lives until the end of the statement, long enough for its
    // text to be copied out.
    EXPECT_EQ(std::string(static_cast<const char*>(ClsVariant(std::move(copy)).GetString())), "1,2,3");
}

TEST(Variant, AssigningAPartOfItselfOrAValueHoldingItKeepsTheData)
{
    ClsVariant tree = ArrayOf({ArrayOf({ClsVariant("a"), ClsVariant(2L)}), ClsVariant(5L)});
    // The right side refers to an element that tree itself owns. Releasing the old array before
    // the element is copied would destroy the source, so the copy has to be complete first.
    tree = tree.GetArrayItem(0UL);
    EXPECT_EQ(Text(tree), "a,2");

    ClsVariant map(ClsString("k"), tree);
    map = map.GetMapItem(ClsVariant("k"));
    EXPECT_EQ(Text(map), "a,2");

    // Element 0, the text "a", becomes a copy of the whole array [a,2]. The result is [[a,2],2],
    // read as "a,2,2"; the copy must be taken before the element changes.
    tree.GetArrayItem(0UL) = tree;
    EXPECT_EQ(Text(tree), "a,2,2");
}

// The right side is taken first, so the left side's growth must not free the element being copied: growth
// into a new block (1 → 2, 4 → 10) and within the old one (3 → 4).
TEST(Variant, ElementCopiedToAnIndexThatGrowsTheArrayArrivesWhole)
{
    ClsVariant list = ArrayOf({ClsVariant("a text long enough to live on the heap")});
    // Assignment evaluates its right side first, so a reference to element 0 is held while the
    // left side grows the array from 1 to 2 elements.
    list.GetArrayItem(1) = list.GetArrayItem(0);
    list.GetArrayItem(2) = ClsVariant(2L);
    list.GetArrayItem(3) = list.GetArrayItem(2);
    // Growing from 4 to 10 elements leaves indexes 4 to 8 Null, which accounts for the six commas
    // between the last 2 and the final text.
    list.GetArrayItem(9) = list.GetArrayItem(1);
    const std::string heap = "a text long enough to live on the heap";
    EXPECT_EQ(Text(list), heap + "," + heap + ",2,2,,,,,," + heap);
    ClsVariant copy(list);   // what the growth kept aside is not part of the value
    EXPECT_EQ(Text(copy), Text(list));
}

// One row per comparison: the left operand's kind decides.
struct ComparisonCase {
    const char* name;
    ClsVariant left;
    ClsVariant right;
    // Each operator has its own expected result because they do not complement one another: a map
    // compared with itself gives false for all four, and a real against NaN is different but
    // neither less nor greater.
    bool equal, different, less, greater;
};

TEST(Variant, ComparesByTheLeftOperandsKind)
{
    ClsVariant error;
    error.SetError("e");
    ClsVariant map("k", ClsVariant(1L));
    // The right operand is converted to the left one's kind. Integer 4 against 5.9 compares 4 with
    // 5, while text "5" against 5.0 compares with "5.000000" and is less as its prefix. Bytes
    // count as signed, so 0xC3 is negative and sorts before 'e'. Arrays are compared over the
    // elements both have, which makes [1,2] equal to [1], and the first unequal pair decides: 1 <
    // 2 settles the order before 9 and 0 are looked at.
    const ComparisonCase cases[] = {
        {"integer with text", ClsVariant(5L), ClsVariant("5"), true, false, false, false},
        {"text with integer", ClsVariant("5"), ClsVariant(5L), true, false, false, false},
        {"text with real", ClsVariant("5"), ClsVariant(5.0), false, true, true, false},
        {"integer with real", ClsVariant(4L), ClsVariant(5.9), false, true, true, false},
        {"real with integer", ClsVariant(4.5), ClsVariant(5L), false, true, true, false},
        {"real with NaN", ClsVariant(1.0), ClsVariant(std::nan("")), false, true, false, false},
        {"bool with text", ClsVariant(true), ClsVariant("yes"), true, false, false, false},
        {"false before true", ClsVariant(false), ClsVariant(1L), false, true, true, false},
        {"text signed bytes", ClsVariant("\xC3\xA9"), ClsVariant("e"), false, true, true, false},
        {"text case", ClsVariant("a"), ClsVariant("A"), false, true, false, true},
        {"date-time with text", ClsVariant(ClsDateTime(2021, 5, 4, 0, 0, 0)), ClsVariant("2021-05-03T23:59:59Z"),
         false, true, false, true},
        {"null with null", ClsVariant(), ClsVariant(), true, false, false, false},
        {"null with zero", ClsVariant(), ClsVariant(0L), false, true, true, false},
        {"error with null", error, ClsVariant(), true, false, false, false},
        {"array prefix", ArrayOf({ClsVariant(1L), ClsVariant(2L)}), ArrayOf({ClsVariant(1L)}), true, false, false,
         false},
        {"array first difference", ArrayOf({ClsVariant(1L), ClsVariant(9L)}),
         ArrayOf({ClsVariant(2L), ClsVariant(0L)}), false, true, true, false},
        {"array with scalar", ArrayOf({ClsVariant(3L)}), ClsVariant(3L), true, false, false, false},
        {"map with itself", map, map, false, false, false, false},
    };
    for (const ComparisonCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.left == row.right, row.equal);
        EXPECT_EQ(row.left != row.right, row.different);
        EXPECT_EQ(row.left < row.right, row.less);
        EXPECT_EQ(row.left > row.right, row.greater);
    }
}

// GoogleTest builds a new fixture for each test, so document and value start empty there. Within
// one test Load replaces the document but does not clear m_value, so a test that loads again
// resets the value itself when old contents would matter.
class PropertyList : public ::testing::Test {
protected:
    // Parses text and loads its plist element (or the given node's first element) into value.
    bool Load(const std::string& text)
    {
        ClsString error;
        m_document = ClsXml();
        // A syntax error is recorded as a failure besides returning false. Otherwise a test that
        // expects Load to fail could pass because its XML was malformed, without the loader having
        // run.
        if (!ClsXmlParser().Parse(text.c_str(), m_document, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        const ClsXml* root = m_document.GetFirstChild();
        // Comments and processing instructions may stand before the root element as children of
        // the document, so the search goes on to the first Element.
        while (root != nullptr && root->GetNodeType() != ClsXml::Element)
            root = root->GetNextSibling();
        return loadPropertyList(root, m_value);
    }

    ClsXml m_document;
    ClsVariant m_value;
};

TEST_F(PropertyList, LoadsNestedDictionariesAndArrays)
{
    ASSERT_TRUE(Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n"
                     "<dict>\n"
                     "  <key>name</key><string>x &lt;Light&gt;, &amp;co, &quot;Dawn&quot;, &apos;1&apos;</string>\n"
                     "  <key>count</key><integer> 12 </integer>\n"
                     "  <key>ratio</key><real>0.75</real>\n"
                     "  <key>shown</key><true/>\n"
                     "  <key>hidden</key><false/>\n"
                     "  <key>items</key>\n"
                     "  <array>\n"
                     "    <dict><key>file</key><string>a.jpg</string></dict>\n"
                     "    <array><integer>1</integer><integer>2</integer></array>\n"
                     "    <string></string>\n"
                     "  </array>\n"
                     "</dict>\n"
                     "</plist>\n"));
    ASSERT_EQ(m_value.GetKind(), ClsVariant::Map);
    EXPECT_EQ(m_value.GetMap().GetCount(), 6u);
    // The parser delivers this string as alternating text and entity nodes, and the loader has to
    // join them in order, including the plain text between two references.
    EXPECT_EQ(Text(m_value.GetMapItem(ClsVariant("name"))), "x <Light>, &co, \"Dawn\", '1'");
    EXPECT_EQ(m_value.GetMapItem(ClsVariant("count")).GetKind(), ClsVariant::Integer);
    // The spaces around 12 in the element do not spoil the number.
    EXPECT_EQ(m_value.GetMapItem(ClsVariant("count")).GetInteger(), 12);
    EXPECT_DOUBLE_EQ(m_value.GetMapItem(ClsVariant("ratio")).GetDouble(), 0.75);
    EXPECT_EQ(m_value.GetMapItem(ClsVariant("shown")).GetKind(), ClsVariant::Bool);
    EXPECT_TRUE(m_value.GetMapItem(ClsVariant("shown")).GetBool());
    EXPECT_FALSE(m_value.GetMapItem(ClsVariant("hidden")).GetBool());
    // The const reference selects the read-only accessors, so a wrong index below gives Null
    // instead of growing the array.
    const ClsVariant& items = m_value.GetMapItem(ClsVariant("items"));
    ASSERT_EQ(items.GetKind(), ClsVariant::Array);
    ASSERT_EQ(items.GetArray().GetCount(), 3u);
    EXPECT_EQ(Text(items.GetArrayItem(0).GetMapItem(ClsVariant("file"))), "a.jpg");
    EXPECT_EQ(Text(items.GetArrayItem(1)), "1,2");
    // An element without content still gives an empty String, so the item is not mistaken for a
    // missing one.
    EXPECT_EQ(items.GetArrayItem(2).GetKind(), ClsVariant::String);
}

TEST_F(PropertyList, DecodesEntitiesInKeysAndStrings)
{
    ASSERT_TRUE(Load("<plist><dict><key>a</key><integer>1</integer>"
                     "<key>R&amp;B</key><string>x&amp;y</string></dict></plist>"));
    EXPECT_EQ(m_value.GetMap().GetCount(), 2u);
    EXPECT_EQ(m_value.GetMapItem(ClsVariant("a")).GetInteger(), 1);
    // The key reaches the loader in three pieces, "R", the reference and "B". They must be joined
    // before the entry is stored, or this lookup finds nothing.
    EXPECT_EQ(Text(m_value.GetMapItem(ClsVariant("R&B"))), "x&y");
}

TEST_F(PropertyList, SkipsUnknownEntitiesWithATrace)
{
    LogCapture log;
    // An unknown entity adds nothing to the string and does not make the load fail; the trace is
    // the sole sign of it.
    ASSERT_TRUE(Load("<string>a&nbsp;b</string>"));
    EXPECT_EQ(Text(m_value), "ab");
    EXPECT_EQ(log.Text(), "Unhandled entity reference: nbsp\n");
}

TEST_F(PropertyList, RefusesDatesAndDataWithATrace)
{
    LogCapture log;
    // An element type the loader cannot represent fails the load, whether it sits inside a plist
    // or, as with the data element below, is the root.
    EXPECT_FALSE(Load("<plist><date>2021-05-04T10:30:00Z</date></plist>"));
    EXPECT_EQ(log.Text(), "Unhandled type: date");
    EXPECT_FALSE(Load("<data>AAAA</data>"));
}

TEST_F(PropertyList, FailsOnBrokenStructureKeepingWhatItLoaded)
{
    // Key "b" has no value, so the load fails, but the entry stored before it stays in m_value.
    // Callers must go by the return value and not by whether the variant is filled.
    EXPECT_FALSE(Load("<dict><key>a</key><integer>1</integer><key>b</key></dict>"));
    EXPECT_EQ(Text(m_value), "a:1");
    // The entry left by the failed load is removed, so that the following cases start from Null.
    m_value = ClsVariant();
    // These cases fail for different reasons: an empty key, a string where a key belongs, text
    // that is no number, an element inside a number, a plist without an element, and an array with
    // an item that cannot be loaded.
    EXPECT_FALSE(Load("<dict><key/><integer>1</integer></dict>"));
    EXPECT_FALSE(Load("<dict><string>a</string><integer>1</integer></dict>"));
    EXPECT_FALSE(Load("<integer>twelve</integer>"));
    EXPECT_FALSE(Load("<real><b/></real>"));
    EXPECT_FALSE(Load("<plist><!-- only a comment --></plist>"));
    EXPECT_FALSE(Load("<array><integer>1</integer><date/></array>"));
}

TEST_F(PropertyList, ReadsEmptyNumbersAsZeroAndOtherNodesAsNull)
{
    // An absent number counts as 0 and keeps the Integer kind, while text that is no number, such
    // as "twelve", is an error.
    ASSERT_TRUE(Load("<integer/>"));
    EXPECT_EQ(m_value.GetKind(), ClsVariant::Integer);
    EXPECT_EQ(m_value.GetInteger(), 0);
    m_value = ClsVariant();
    ASSERT_TRUE(Load("<array><!-- c --><true/></array>"));
    // The comment takes up an array element of its own, loaded as Null, so the true value stands
    // at index 1.
    EXPECT_EQ(m_value.GetArray().GetCount(), 2u);
    EXPECT_EQ(m_value.GetArrayItem(0).GetKind(), ClsVariant::Null);

    ClsVariant unchanged("kept");
    ClsXml text(ClsXml::Text, "t");
    // A node that is not an element counts as success and leaves the value untouched, which
    // explains the Null for the comment above.
    EXPECT_TRUE(loadPropertyList(&text, unchanged));
    EXPECT_EQ(Text(unchanged), "kept");
}

// The largest index has no count that holds it; growing to "index + 1" would empty the array.
TEST(Variant, GrowingToTheLargestIndexIsRefusedAndKeepsTheElements)
{
    ClsVariant array = ArrayOf({ClsVariant(1L), ClsVariant(2L)});
    LogCapture capture;
    // The call still returns an element that can be written to, but the 9 does not reach the
    // array.
    array.GetArrayItem(ULONG_MAX).SetInteger(9);
    EXPECT_EQ(Text(array), "1,2");
    // The assert prints its condition as written in variant.cpp, so rewording that expression
    // means changing this text too. The match stops before the line number.
    EXPECT_TRUE(capture.Contains("Assert Failed (i < ULONG_MAX && SetCount(i + 1)) : variant.cpp ("));
}

// The one-element view of a non-array value is built once and stays valid until the variant changes; writing
// through the writable accessors makes the value an array of that view, so the write takes effect.
TEST(Variant, ViewOfANonArrayStaysValidAndWritesThroughItTakeEffect)
{
    const ClsVariant value(ClsString("hymn"));
    // Both references are held across the further GetArray and GetMap calls. If those calls
    // rebuilt the view, the references would dangle by the time their texts are read.
    const ClsVariant& first = value.GetArrayItem(0);
    const ClsVariant& member = value.GetMapItem(ClsVariant(true));
    value.GetArray();
    value.GetMap();
    EXPECT_EQ(Text(first), "hymn");
    EXPECT_EQ(Text(member), "hymn");
    EXPECT_EQ(value.GetKind(), ClsVariant::String);

    ClsVariant changing(5L);
    // This read builds the view with 5 in it. SetInteger must discard that view, or the reads that
    // follow would still show 5 instead of 6.
    EXPECT_EQ(std::as_const(changing).GetArrayItem(0).GetInteger(), 5);
    changing.SetInteger(6);
    EXPECT_EQ(std::as_const(changing).GetArrayItem(0).GetInteger(), 6);
    EXPECT_EQ(std::as_const(changing).GetMapItem(ClsVariant(true)).GetInteger(), 6);

    struct Case {
        const char* name;
        ClsVariant value;
        const char* text;
    };
    // The old value becomes element 0 and the write goes to element 1. For Null the first element
    // is empty, which gives ",7", and a map moves in as one whole element.
    Case cases[] = {{"string", ClsVariant("hymn"), "hymn,7"}, {"null", ClsVariant(), ",7"},
                    {"map", ClsVariant("k", ClsVariant(1L)), "k:1,7"}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.value.GetArrayItem(1).SetInteger(7);
        EXPECT_EQ(c.value.GetKind(), ClsVariant::Array);
        EXPECT_EQ(Text(c.value), c.text);
    }
    ClsVariant added(3L);
    // Calling the writable GetArray is enough to change the kind: the 3 becomes the first element
    // and the 4 is added behind it.
    added.GetArray().Add(ClsVariant(4L));
    EXPECT_EQ(Text(added), "3,4");
}

// Moving a variant into a part of itself, or a part into its whole: no variant may end up owning itself.
TEST(Variant, MoveAssignmentBetweenAVariantAndItsPartKeepsTheData)
{
    ClsVariant tree = ArrayOf({ClsVariant("a"), ArrayOf({ClsVariant(2L)})});
    // Exchanging the two would place the array inside itself. Starting from [a,[2]], element 0
    // receives the former whole and the result is [[a,[2]],[2]], read as "a,2,2".
    tree.GetArrayItem(0) = std::move(tree);
    EXPECT_EQ(Text(tree), "a,2,2");
    // The source is element 1, the array [2], which tree owns and is about to drop. Its contents
    // must be taken out before the old array is released.
    tree = std::move(tree.GetArrayItem(1));
    EXPECT_EQ(Text(tree), "2");

    ClsVariant map("k", ArrayOf({ClsVariant(1L)}));
    map = std::move(map.GetMapItem(ClsVariant("k")));
    EXPECT_EQ(Text(map), "1");
}

// Reading the shared null elements (a missing item of a variant each thread reads on its own) writes
// nothing, so threads that only read their own variants never race.
TEST(Variant, ReadingMissingItemsWritesNoSharedObject)
{
    auto read = [] {
        // Each thread has its own variant, so the one thing they can share is the Null element
        // returned for a missing item. Building the array or map view inside that element on first
        // use would be a write and thus a race.
        const ClsVariant own = ArrayOf({ClsVariant(1L)});
        for (int i = 0; i < 2000; ++i) {
            const ClsVariant& missing = own.GetArrayItem(5);
            EXPECT_EQ(missing.GetArray().GetCount(), 0u);
            EXPECT_EQ(missing.GetMap().GetCount(), 0u);
            EXPECT_EQ(own.GetMapItem(ClsVariant("none")).GetArray().GetCount(), 0u);
        }
    };
    std::thread other(read);
    // The same loop runs on the main thread while the other one is still at work. The join below
    // must follow, since destroying a joinable std::thread ends the program.
    read();
    other.join();
}

// Character references, the white space between references and CDATA text are all part of a string or key.
TEST_F(PropertyList, DecodesCharacterReferencesAndKeepsWhiteSpaceAndCData)
{
    struct Case {
        const char* text;
        const char* loaded;
    };
    // References become UTF-8: 233 and 0xE9 are the same code point and give C3 A9, and 0x1F600
    // needs four bytes. In the second row the expected literal is split before "AA", because a
    // hexadecimal escape would otherwise take in the letters that follow it.
    const Case cases[] = {
        {"<string>Caf&#233;</string>", "Caf\xC3\xA9"},
        {"<string>&#xE9;&#x41;&#65;&#x1F600;</string>", "\xC3\xA9" "AA\xF0\x9F\x98\x80"},
        {"<string>&#233; &#233;</string>", "\xC3\xA9 \xC3\xA9"},
        {"<string>&lt; &gt;\n&amp;</string>", "< >\n&"},
        {"<string>a<![CDATA[<b> & c]]>d</string>", "a<b> & cd"},
        {"<dict><key><![CDATA[k&]]></key><string>v</string></dict>", "k&:v"},
        {"<dict><key>&#107;</key><string> &#118; </string></dict>", "k: v "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The rows switch between strings and dictionaries, so each one starts from Null.
        m_value = ClsVariant();
        ASSERT_TRUE(Load(c.text));
        EXPECT_EQ(Text(m_value), c.loaded);
    }
    LogCapture log;
    // The three references name no valid character: zero, a surrogate, and 1114112, which is
    // 0x110000 and one past the last code point. Each is left out with one line of trace, and the
    // text around them remains.
    ASSERT_TRUE(Load("<string>a&#0;&#xD800;&#1114112;b</string>"));
    EXPECT_EQ(Text(m_value), "ab");
    EXPECT_EQ(log.Lines().size(), 3u);
}
