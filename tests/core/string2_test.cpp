// ClsString and its free functions: the behaviour table, buffers and aliasing, the UTF-8 codec, trimming,
// formatting in any locale, and case conversion checked against the Unicode data files themselves.
#include "list.h"
#include "map.h"
#include "string2.h"
#include "support.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The length is passed along with the pointer so that bytes after an embedded zero reach the
// comparison too; building from the pointer alone would stop at the first zero.
std::string Str(const ClsString& s)
{
    return std::string(s, s.Length());
}

std::string Bool(bool value)
{
    return value ? "true" : "false";
}

// Starts from an empty string, so a code point that AddCodePoint refuses, such as 0xD800, shows up
// in the table as "".
ClsString Appended(unsigned long cp)
{
    ClsString s;
    s.AddCodePoint(cp);
    return s;
}

// Trim works in place and so needs a named string; this wrapper lets a table row use the result
// inside one expression.
ClsString Trimmed(const char* text, bool eachLine)
{
    ClsString s(text);
    s.Trim(eachLine);
    return s;
}

// Split's pieces, each in brackets.
std::string Pieces(const ClsString& text, const char* separator)
{
    ClsList<ClsString> pieces;
    text.Split(separator, pieces);
    // The brackets make empty pieces visible and countable: "a,,b," gives [a][][b][]. They also
    // tell no pieces at all (an empty result) from one empty piece ([]).
    std::string out;
    for (auto* node = pieces.GetHead(); node; node = node->m_next)
        out += "[" + Str(node->m_value) + "]";
    return out;
}

// A row holds a callable instead of a finished value, so nothing is computed until the loop at the
// end of the test calls it. Results of all kinds are turned into text to share one expected
// column.
struct Behaviour {
    const char* name;
    std::function<std::string()> actual;
    std::string expected;
};

} // namespace

TEST(ClsStringBehaviour, MatchesTheTableOfCases)
{
    // Declared before the table because the Format row captures it by reference; it has to stay
    // alive until the loop has run.
    const std::string long_text(3000, 'x');
    // Some rows fix rules that are easy to break. Right past the length gives "", while Left gives
    // the whole text. Operator < compares signed bytes: é starts with 0xC3, which is -61 and sorts
    // before a (97), while Compare treats bytes as unsigned and puts é after a. The hash adds
    // signed bytes as well: 5381 * 33 - 61 = 177512, then 177512 * 33 - 87 = 5857809. Similarity
    // is one minus distance over length, so abc and abd give 1 - 1/3, and two empty strings give
    // 1.
    const Behaviour cases[] = {
        {"Count lines of a\\nb", [] { return std::to_string(ClsString("a\nb").Count("\n")); }, "2"},
        {"Count lines of ab", [] { return std::to_string(ClsString("ab").Count("\n")); }, "1"},
        {"Count of empty", [] { return std::to_string(ClsString().Count("\n")); }, "0"},
        {"Count with empty separator", [] { return std::to_string(ClsString("ab").Count("")); }, "0"},
        {"Right past the length", [] { return Str(ClsString("abc").Right(5)); }, ""},
        {"Right inside", [] { return Str(ClsString("abc").Right(2)); }, "bc"},
        {"Right of the whole length", [] { return Str(ClsString("abc").Right(3)); }, "abc"},
        {"Left past the length", [] { return Str(ClsString("abc").Left(5)); }, "abc"},
        {"Left inside", [] { return Str(ClsString("abc").Left(2)); }, "ab"},
        {"Mid at the length", [] { return Str(ClsString("abc").Mid(3)); }, ""},
        {"Mid from 1", [] { return Str(ClsString("abc").Mid(1)); }, "bc"},
        {"Mid with count", [] { return Str(ClsString("abcd").Mid(1, 2)); }, "bc"},
        {"Mid with count 0", [] { return Str(ClsString("abcd").Mid(1, 0)); }, ""},
        {"signed order: e-acute before a", [] { return Bool(ClsString("é") < ClsString("a")); }, "true"},
        {"signed order: a not before e-acute", [] { return Bool(ClsString("a") < ClsString("é")); }, "false"},
        {"signed order: non-ASCII before the end", [] { return Bool(ClsString("aé") < ClsString("a")); }, "true"},
        {"order: empty before text", [] { return Bool(ClsString() < ClsString("a")); }, "true"},
        {"order: empty before non-ASCII text", [] { return Bool(ClsString() < ClsString("é")); }, "true"},
        {"order: non-ASCII text not before empty", [] { return Bool(ClsString("é") < ClsString("")); }, "false"},
        {"order: two empty strings", [] { return Bool(ClsString() < ClsString() || ClsString() > ClsString()); }, "false"},
        {"Compare e-acute with a (unsigned)", [] { return Bool(ClsString("é").Compare(ClsString("a"), false) > 0); }, "true"},
        {"Compare ignoring case", [] { return std::to_string(ClsString("ÄRGER Σ").Compare(ClsString("ärger σ"), true)); }, "0"},
        {"Compare C string ignoring case", [] { return std::to_string(ClsString("ABC").Compare("abc", true)); }, "0"},
        {"Compare C string keeps the argument", [] { return Bool(ClsString("abc").Compare("ABC", true) > 0); }, "true"},
        {"Compare empty with empty text", [] { return std::to_string(ClsString().Compare("", false)); }, "0"},
        {"equality with empty text", [] { return Bool(ClsString() == "" && ClsString() == ClsString("")); }, "true"},
        {"equality is case-sensitive", [] { return Bool(ClsString("a") == "A"); }, "false"},
        {"Find", [] { return std::to_string(ClsString("hello world").Find("world", false)); }, "6"},
        {"Find missing", [] { return std::to_string(ClsString("hello").Find("x", false)); }, "-1"},
        {"Find empty text", [] { return std::to_string(ClsString("hello").Find("", false)); }, "0"},
        {"Find in empty string", [] { return std::to_string(ClsString().Find("", false)); }, "-1"},
        {"Find ignoring case", [] { return std::to_string(ClsString("Abc ΣΩ").Find(ClsString("σω"), true)); }, "4"},
        {"Find from start", [] { return std::to_string(ClsString("abcabc").Find(1, "abc")); }, "3"},
        {"Find from the length", [] { return std::to_string(ClsString("abc").Find(3, "")); }, "-1"},
        {"Trim(false)", [] { return Str(Trimmed("  a b \n ", false)); }, "a b \n"},
        {"Trim(true)", [] { return Str(Trimmed(" a \n  b  ", true)); }, "a\nb"},
        {"Trim(true) keeps empty lines", [] { return Str(Trimmed("a \r\n\t\r\n b\t", true)); }, "a\r\n\r\nb"},
        {"Trim keeps inner runs", [] { return Str(Trimmed("\ta \t b\t", false)); }, "a \t b"},
        {"Trim of blanks only", [] { return Str(Trimmed(" \t ", false)); }, ""},
        {"hash of empty", [] { return std::to_string(HashKey(ClsString())); }, "5381"},
        {"hash of a", [] { return std::to_string(HashKey(ClsString("a"))); }, std::to_string(5381ul * 33 + 97)},
        {"hash of e-acute (signed bytes)", [] { return std::to_string(HashKey(ClsString("é"))); },
         std::to_string((5381ul * 33 - 61) * 33 - 87)},
        {"AddCodePoint U+1F600", [] { return Str(Appended(0x1F600)); }, "\xF0\x9F\x98\x80"},
        {"AddCodePoint U+20000", [] { return Str(Appended(0x20000)); }, "\xF0\xA0\x80\x80"},
        {"AddCodePoint U+10FFFF", [] { return Str(Appended(0x10FFFF)); }, "\xF4\x8F\xBF\xBF"},
        {"AddCodePoint U+110000", [] { return Str(Appended(0x110000)); }, ""},
        {"AddCodePoint U+D800", [] { return Str(Appended(0xD800)); }, ""},
        {"AddCodePoint 0", [] { return Str(Appended(0)); }, ""},
        {"Lower of Latin, Greek, Cyrillic", [] { return Str(ClsString("ÀÉÎ ΣΩ Ж").Lower()); }, "àéî σω ж"},
        {"Upper keeps sharp s", [] { return Str(ClsString("straße").Upper()); }, "STRAßE"},
        {"Lower of dotted and dotless i", [] { return Str(ClsString("İı").Lower()); }, "ıı"},
        {"Upper of dotted and dotless i", [] { return Str(ClsString("İı").Upper()); }, "İİ"},
        {"Lower of Georgian", [] { return Str(ClsString("Ⴀ ⴀ Ა ა").Lower()); }, "ა ა ა ა"},
        {"Upper of Georgian", [] { return Str(ClsString("Ⴀ ⴀ Ა ა").Upper()); }, "Ⴀ ⴀ Ა Ა"},
        {"Upper keeps Greek symbol forms", [] { return Str(ClsString("µϐϑϕϖϰϱϵẛς").Upper()); }, "µϐϑϕϖϰϱϵẛΣ"},
        {"length-changing pairs stay", [] { return Str(ClsString("ẞſȺ").Lower() + ClsString("ẞſȺ").Upper()); }, "ẞſȺẞſȺ"},
        {"pairs after Unicode 13.0 stay", [] { return Str(ClsString("ⰯꟀ").Lower()); }, "ⰯꟀ"},
        {"symbols and other scripts stay", [] { return Str(ClsString("ⅠⒶℲ日本").Lower()); }, "ⅠⒶℲ日本"},
        {"Similarity of abc and abd", [] { return std::to_string(ClsString("abc").Similarity(ClsString("abd"))); },
         std::to_string(1.0 - 1.0 / 3.0)},
        {"Similarity of empty strings", [] { return std::to_string(ClsString().Similarity(ClsString())); }, std::to_string(1.0)},
        {"Format longer than 1024 bytes",
         [&long_text] {
             ClsString s;
             // 3000 letters and two angle brackets make 3002 bytes, so the result can't fit in a
             // block of 1024.
             s.Format("<%s>", long_text.c_str());
             return Str(s);
         },
         "<" + long_text + ">"},
        {"Split a,,b,", [] { return Pieces(ClsString("a,,b,"), ","); }, "[a][][b][]"},
        {"Split without separator", [] { return Pieces(ClsString("ab"), ","); }, "[ab]"},
        {"Split with a long separator", [] { return Pieces(ClsString("a<>b<><>"), "<>"); }, "[a][b][][]"},
        {"Split of empty", [] { return Pieces(ClsString(), ","); }, ""},
        {"Split with empty separator", [] { return Pieces(ClsString("a,b"), ""); }, ""},
        {"Replace", [] { ClsString s("a.b.c"); s.Replace(".", "--"); return Str(s); }, "a--b--c"},
        {"Replace non-overlapping", [] { ClsString s("aaa"); s.Replace("aa", "b"); return Str(s); }, "ba"},
        {"Replace shrinking to nothing", [] { ClsString s("xx"); s.Replace("x", ""); return Str(s); }, ""},
        {"Replace missing", [] { ClsString s("abc"); s.Replace("x", "y"); return Str(s); }, "abc"},
        {"Replace empty find", [] { ClsString s("abc"); s.Replace("", "y"); return Str(s); }, "abc"},
        {"levenshtein kitten sitting", [] { return std::to_string(levenshteinDistance("kitten", "sitting")); }, "3"},
        {"levenshtein against empty", [] { return std::to_string(levenshteinDistance("", "abc")); }, "3"},
        {"nextPowerOf2 0 1 2 3 1024 1025",
         [] {
             // Zero stays zero and an exact power comes back unchanged; other values go up to the
             // next power, as 3 to 4 and 1025 to 2048.
             std::ostringstream out;
             for (unsigned long n : {0ul, 1ul, 2ul, 3ul, 1024ul, 1025ul})
                 out << nextPowerOf2<8>(n) << " ";
             return out.str();
         },
         "0 1 2 4 1024 2048 "},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row name is printed because all
    // rows fail on the same source line.
    for (const Behaviour& c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.name;
}

// The list already holds one entry, so a Split that cleared it first would leave 2 entries instead
// of 3.
TEST(ClsStringBehaviour, SplitAppendsToWhatTheListHolds)
{
    ClsList<ClsString> pieces;
    pieces.AddTail(ClsString("first"));
    ClsString("x\ny").Split("\n", pieces);
    ASSERT_EQ(pieces.GetCount(), 3u);
    EXPECT_EQ(Str(pieces.GetTail()->m_value), "y");
}

// Expects the map to be walked in ascending order of hash modulo 8, and lookups to tell keys apart
// by case and by non-ASCII bytes.
TEST(ClsStringBehaviour, TextKeysOfAMapFollowTheirHashAndCase)
{
    ClsMap<ClsString, int> map;
    const char* const keys[] = {"alpha", "beta", "gamma", "é", "Alpha", "delta"};
    for (int i = 0; i < 6; i++)
        map.Insert(ClsString(keys[i]), i);
    unsigned long previous = 0;
    int visited = 0;
    // GetNext moves the node variable itself forward, which is why its result isn't assigned.
    for (auto* node = map.GetFirst(); node; map.GetNext(node), visited++) {
        // Keys may share a remainder, hence "greater or equal". For é the hash 5857809 leaves
        // remainder 1 when divided by 8.
        EXPECT_GE(HashKey(node->m_key) % 8, previous) << Str(node->m_key);
        previous = HashKey(node->m_key) % 8;
    }
    // The order check would also pass for a walk that ended early, so the number of visited nodes
    // is checked separately.
    EXPECT_EQ(visited, 6);
    // Stops the test on a missing key, since the next line dereferences the result of the same
    // lookup.
    ASSERT_NE(map.Lookup(ClsString("é")), nullptr);
    EXPECT_EQ(map.Lookup(ClsString("é"))->m_value, 3);
    EXPECT_EQ(map.Lookup(ClsString("ALPHA")), nullptr);
}

TEST(ClsStringBehaviour, MidPastTheEndAssertsAndReturnsThePartInside)
{
    // Has to exist before the calls to Mid, so that their assertion messages land in it.
    LogCapture capture;
    ClsString s("abc");
    // 1 + 5 is 6, past the length of 3, so the assertion is logged, yet the call still returns
    // what lies inside the string. With start 7 nothing lies inside and the result is empty.
    EXPECT_EQ(Str(s.Mid(1, 5)), "bc");
    EXPECT_EQ(Str(s.Mid(7, 1)), "");
    // The whole message is compared, including the condition's wording and the number at the end.
    // A change to either in string2 means changing this line too.
    EXPECT_EQ(capture.Lines().at(0), "Assert Failed (count >= 0 && (start + count) <= Length()) : string2 (968)");
    EXPECT_EQ(capture.Lines().size(), 2u);
}

TEST(ClsStringBuffers, AttachDetachAndAllocHandOverCHeapBuffers)
{
    ClsString s;
    // Attach takes over the buffer, so it must come from the C heap; strdup provides that, and the
    // test doesn't free it itself.
    s.Attach(strdup("hello"));
    EXPECT_EQ(Str(s), "hello");
    EXPECT_EQ(s.Length(), 5u);
    // Detach hands the buffer back to the caller, who must free it, and leaves the string empty. A
    // second Detach has nothing to give and returns null.
    char* taken = s.Detach();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.Detach(), nullptr);
    EXPECT_STREQ(taken, "hello");
    free(taken);

    // Room for 10 characters means 11 usable bytes, indexes 0 to 10. Both ends read as zero, so
    // the buffer is a valid empty text before anything is written.
    char* room = s.Alloc(10);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room[0], 0);
    EXPECT_EQ(room[10], 0);
    strcpy(room, "0123456789");
    EXPECT_EQ(s.Length(), 10u);
    // Append has to continue after the text written straight into the buffer, at index 10, and not
    // at the position that was valid when Alloc returned.
    s.Append("!");
    EXPECT_EQ(Str(s), "0123456789!");

    // No power-of-two capacity holds these sizes: the string is left empty instead of a tiny block.
    for (unsigned long n : {~0ul, 1ul << 63})
        EXPECT_EQ(s.Alloc(n), nullptr) << n;
    // With a 64-bit unsigned long, adding a byte for the terminator wraps ~0 to 0, and 2^63 + 1
    // would round up to 2^64, which doesn't fit. The earlier text "0123456789!" is gone as well: a
    // refused Alloc doesn't keep the old content.
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ClsStringBuffers, AppendingGrowsThroughPowersOfTwo)
{
    ClsString s;
    std::string expected;
    for (int i = 0; i < 5000; i++) {
        // The second byte is the terminator. Cycling through 26 letters makes a lost or misplaced
        // byte show up in the final comparison.
        char piece[2] = {static_cast<char>('a' + i % 26), 0};
        s += piece;
        expected += piece;
    }
    EXPECT_EQ(Str(s), expected);
    char* mem = static_cast<char*>(malloc(8));
    // 5 and 8 both fit a block of 8, so the same pointer must come back. Going from 8 to 9 crosses
    // a power of two and may move the block, so from there on the returned pointer is the one to
    // use and free.
    EXPECT_EQ(reallocPower2(mem, 5, 8, 1), mem);
    char* grown = reallocPower2(mem, 8, 9, 1);
    ASSERT_NE(grown, nullptr);
    free(grown);
}

TEST(ClsStringBuffers, AppendingOrFormattingItsOwnTextIsSafe)
{
    ClsString s("abcdefgh");
    // The source is the string's own buffer, which may move when it grows. Append must not read
    // through the old address after that.
    s += s;
    EXPECT_EQ(Str(s), "abcdefghabcdefgh");
    // The string has 16 characters here, so offset 12 points at the last four, "efgh", inside the
    // buffer being extended.
    s += static_cast<const char*>(s) + 12;
    EXPECT_EQ(Str(s), "abcdefghabcdefghefgh");
    // Both arguments point into the text that Format is about to replace, so the result has to be
    // complete before the old buffer is released or overwritten.
    s.Format("%s|%s", static_cast<const char*>(s), static_cast<const char*>(s));
    EXPECT_EQ(Str(s), "abcdefghabcdefghefgh|abcdefghabcdefghefgh");
    s.Copy(static_cast<const char*>(s) + 4, 4);
    EXPECT_EQ(Str(s), "efgh");
}

TEST(ClsStringBuffers, CopiesOwnTheirTextAndMovesExchange)
{
    ClsString a("one");
    ClsString b(a);
    b += "!";
    EXPECT_EQ(Str(a), "one");
    // Move construction leaves the source empty, whereas the move assignment below swaps: after
    // it, c holds the "two" that d had. The reads of moved-from strings here are deliberate and
    // pin down that behaviour.
    ClsString c(std::move(b));
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(Str(c), "one!");
    ClsString d("two");
    d = std::move(c);
    EXPECT_EQ(Str(d), "one!");
    EXPECT_EQ(Str(c), "two");
    // Assigning a null pointer empties the string, and the empty string still converts to "" and
    // not to null.
    d = static_cast<const char*>(nullptr);
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_STREQ(static_cast<const char*>(d), "");
    // A null source counts as empty even with a length of 3, so no bytes are read from it.
    d.Copy(nullptr, 3);
    EXPECT_TRUE(d.IsEmpty());
    // An explicit length counts the zero in the middle as well: a, b, zero, c, d make 5.
    ClsString e("ab\0cd", 5);
    EXPECT_EQ(e.Length(), 5u);
}

// Case-ignoring searches keep a lower-case copy of the text. Each row changes the string after
// that copy has been made, and a method that forgot to drop it would be caught by the old "abc"
// answering.
TEST(ClsStringCase, EveryChangeDropsTheLowerCaseCopy)
{
    struct Change {
        const char* name;
        std::function<void(ClsString&)> change;
        const char* lower;
    };
    // The Trim row first puts a blank in front and searches again, so that a fresh copy of " xbc"
    // exists when Trim runs; otherwise Replace would already have dropped it. The Alloc row writes
    // through the returned pointer after the call, so the copy must not be rebuilt before that
    // write.
    const Change changes[] = {
        {"Append", [](ClsString& s) { s.Append("XY"); }, "abcxy"},
        {"Alloc", [](ClsString& s) { strcpy(s.Alloc(3), "XYZ"); }, "xyz"},
        {"AddCodePoint", [](ClsString& s) { s.AddCodePoint(0x416); }, "abcж"},
        {"Copy", [](ClsString& s) { s.Copy("XYZ"); }, "xyz"},
        {"Format", [](ClsString& s) { s.Format("%sXY", "AB"); }, "abxy"},
        {"Replace", [](ClsString& s) { s.Replace("C", "XY"); }, "abxy"},
        {"Trim", [](ClsString& s) { s.Replace("A", " X"); s.Find("x", true); s.Trim(false); }, "xbc"},
        {"Attach", [](ClsString& s) { s.Attach(strdup("XYZ")); }, "xyz"},
    };
    for (const Change& c : changes) {
        ClsString s("ABC");
        // This search is what creates the lower-case copy; without it the row would prove nothing.
        EXPECT_EQ(s.Find("c", true), 2) << c.name;
        c.change(s);
        EXPECT_EQ(s.Compare(c.lower, true), 0) << c.name;
        // Looks for the last two bytes of the expected text, which must sit at its length minus 2.
        // For "abcж" these are the two bytes of ж, found at 5 - 2 = 3.
        EXPECT_EQ(s.Find(ClsString(c.lower).Right(2), true), static_cast<long>(strlen(c.lower)) - 2) << c.name;
        EXPECT_EQ(Str(s.Lower()), c.lower) << c.name;
    }
}

TEST(ClsStringCodec, DecodesLeniently)
{
    ClsString s("aé€😀");
    std::vector<unsigned long> points;
    unsigned long pos = 0;
    // The loop tests the position and not the returned value. The four characters take 1, 2, 3 and
    // 4 bytes, so it ends with the position at 10.
    while (pos < s.Length())
        points.push_back(s.NextCodePoint(pos));
    EXPECT_EQ(points, (std::vector<unsigned long>{0x61, 0xE9, 0x20AC, 0x1F600}));
    // Reading at the end returns 0 and still steps over the terminator, leaving the position one
    // past the length. A caller that checks the position only for equality with the length would
    // miss the end.
    EXPECT_EQ(s.NextCodePoint(pos), 0u);
    EXPECT_EQ(pos, s.Length() + 1);
    EXPECT_EQ(s.CodePointAt(1), 0xE9u);

    struct Case {
        const char* text;
        unsigned long cp;
        long advance;   // -1: refused, pointer left
    };
    // Worked values: 0x80 0x41 gives (0x80 & 0x1F) << 6 | (0x41 & 0x3F) = 0x01, and 0xC3 0x41
    // gives 3 << 6 | 1 = 0xC1. Four bytes can carry 21 bits, so F7 BF BF BF decodes to 0x1FFFFF,
    // above the last Unicode code point.
    const Case cases[] = {
        {"\xF8\x80", 0, -1},            // lead byte refused
        {"\xFF", 0, -1},
        {"\xE2\x82", 0, -1},            // cut short by the end
        {"\xF0\x9F\x98", 0, -1},
        {"", 0, -1},
        {"\x80\x41", 0x01, 2},          // stray continuation read as a two-byte lead
        {"\xC3\x41", 0xC1, 2},          // continuation bytes are not checked
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
    };
    for (const Case& c : cases) {
        const char* p = c.text;
        // Starts at a value no row expects, which shows that a refusal sets the code point to 0
        // and doesn't just leave it alone.
        unsigned long cp = 99;
        EXPECT_EQ(toCodePoint(p, cp), c.advance >= 0) << c.text;
        EXPECT_EQ(cp, c.cp) << c.text;
        EXPECT_EQ(p - c.text, c.advance >= 0 ? c.advance : 0) << c.text;
    }
    pos = 0;
    // A refused lead byte returns 0 without moving the position, unlike the end of the text. A
    // loop that relies on NextCodePoint to advance would stay on such a byte, so callers need to
    // step over it themselves.
    EXPECT_EQ(ClsString("\xF8z").NextCodePoint(pos), 0u);
    EXPECT_EQ(pos, 0u);
}

TEST(ClsStringCodec, EncodesUpToTheLastCodePoint)
{
    // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800,
    // 0xFFFF and 0x10000. An empty text marks a value that must be refused: zero, both ends of the
    // surrogate range, and the first value past 0x10FFFF.
    const std::pair<unsigned long, const char*> cases[] = {
        {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0, ""}, {0xD800, ""}, {0xDFFF, ""}, {0x110000, ""},
    };
    for (const auto& [cp, bytes] : cases) {
        char buffer[8];
        // The filler shows whether a terminator is written, even on refusal. Without one, the
        // decoding below would read z and succeed where it is expected to fail.
        memset(buffer, 'z', sizeof buffer);
        char* p = buffer;
        bool ok = fromCodePoint(cp, p);
        EXPECT_EQ(ok, *bytes != 0) << cp;
        // The pointer must have moved by exactly the bytes written, and not at all for a refused
        // value.
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(p - buffer)), bytes) << cp;
        const char* q = buffer;
        unsigned long back = 99;
        EXPECT_EQ(toCodePoint(q, back), ok) << cp;
        EXPECT_EQ(back, ok ? cp : 0) << cp;
    }
}

TEST(ClsStringTrim, KeepsEveryOtherByteAsItStands)
{
    // Characters beyond the old U+1FFFF limit and bytes that are not UTF-8 survive trimming.
    EXPECT_EQ(Str(Trimmed(" 𠀀 \xF0\xAA\x9B\x94 ", false)), "𠀀 \xF0\xAA\x9B\x94");
    // 0xF8 is a byte the decoder refuses, yet it and the text behind it have to survive, and
    // trimming must still reach the second line.
    EXPECT_EQ(Str(Trimmed("  a \xF8 b\n rest ", true)), "a \xF8 b\nrest");
    EXPECT_EQ(Str(Trimmed("\xC3 x ", false)), "\xC3 x");
}

TEST(ClsStringFormat, PrintsAndScansNumbersWithAPointInAnyLocale)
{
    // German uses a comma as decimal separator. Without that locale the test would pass whatever
    // Format does, so it is skipped instead.
    if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale on this machine";
    ClsString s;
    s.Format("%.2f %d", 2.5, 7);
    double value = 0;
    // A scan that followed the locale would stop at the point and yield 3 instead of 3.25.
    int scanned = ClsString("3.25").Scan("%lf", &value);
    // Restored before the checks, so that their output and the tests that follow run in the plain
    // C locale.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(Str(s), "2.50 7");
    EXPECT_EQ(scanned, 1);
    EXPECT_EQ(value, 3.25);
}

TEST(ClsStringFormat, ScanOfAnEmptyStringSeesTheEmptyText)
{
    int value = 5;
    // EOF means the input ended before any conversion; 0 would mean that text was there but didn't
    // match. The target variable keeps its old value.
    EXPECT_EQ(ClsString().Scan("%d", &value), EOF);
    EXPECT_EQ(value, 5);
}

TEST(ClsStringFreeFunctions, StrReplaceAndCaseFunctionsHandleNull)
{
    // Null also means "nothing to replace", so a caller must go on using its own text in that
    // case. When something is replaced, the result is a new buffer that the caller frees.
    EXPECT_EQ(str_replace("abc", "x", "y"), nullptr);
    EXPECT_EQ(str_replace(nullptr, "x", "y"), nullptr);
    char* replaced = str_replace("a-b-", "-", "+=");
    EXPECT_STREQ(replaced, "a+=b+=");
    free(replaced);
    EXPECT_EQ(strlower(nullptr), nullptr);
    EXPECT_EQ(strupper(nullptr), nullptr);
    // An array and not a pointer to a literal, because strlower writes into the text it is given
    // and returns that same pointer.
    char text[] = "ÀB\xC3";   // a sequence cut short by the end is passed over
    EXPECT_STREQ(strlower(text), "àb\xC3");
}

// ---- case conversion against the Unicode data files ----

namespace {

const char* const s_unicode_folder = "/usr/share/unicode/";

// Mirrors the encoder's length steps independently of string2, so the expected data doesn't depend
// on the code under test.
unsigned Utf8Length(unsigned long cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Data lines of a Unicode file, split at ';' with the comment and blanks around fields removed.
std::vector<std::vector<std::string>> ReadFields(const std::string& name)
{
    // A file that can't be opened leaves the stream failed, so the loop doesn't run and no rows
    // come back.
    std::ifstream in(s_unicode_folder + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        if (line.find(';') == std::string::npos)
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        // A ';' at the very end of a line produces no last empty field. A row of UnicodeData.txt
        // has 15 fields, so one whose last field is empty arrives here with 14, still enough to
        // read index 13.
        while (std::getline(split, field, ';')) {
            size_t first = field.find_first_not_of(' ');
            size_t last = field.find_last_not_of(' ');
            fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
        }
        rows.push_back(fields);
    }
    return rows;
}

// Accepts both forms used in the data files: "0041..005A" gives 0x41 and 0x5A, while a single
// "00AA" gives the same value twice.
std::pair<unsigned long, unsigned long> Span(const std::string& text)
{
    size_t dots = text.find("..");
    unsigned long first = std::stoul(text.substr(0, dots), nullptr, 16);
    return {first, dots == std::string::npos ? first : std::stoul(text.substr(dots + 2), nullptr, 16)};
}

// The expected conversions: simple mappings of characters that Unicode 13.0 had, inside the covered
// blocks, only between letters of equal UTF-8 length, plus the house rules for i, Georgian and Greek.
class UnicodeCase {
public:
    // The ages have to be filled in before UnicodeData.txt is read, because they decide which
    // mappings are taken over.
    bool Load()
    {
        std::map<std::string, std::pair<unsigned long, unsigned long>> blocks;
        for (const auto& row : ReadFields("Blocks.txt"))
            blocks[row.at(1)] = Span(row.at(0));
        std::vector<int> ages(0x110000, 0);
        for (const auto& row : ReadFields("DerivedAge.txt")) {
            auto [first, last] = Span(row.at(0));
            // Versions become whole numbers, 12.1 to 121 and 13.0 to 130. Adding 0.5 rounds, since
            // a product such as 6.1 * 10 may fall just below the whole number and would be cut
            // down to 60.
            int age = static_cast<int>(std::stod(row.at(1)) * 10 + 0.5);
            for (unsigned long cp = first; cp <= last; cp++)
                ages[cp] = age;
        }
        for (const auto& row : ReadFields("UnicodeData.txt")) {
            unsigned long cp = std::stoul(row.at(0), nullptr, 16);
            if (row.size() < 14 || ages[cp] > 130)
                continue;
            // Field 12 is the simple upper-case mapping and field 13 the lower-case one. The
            // counterpart's age is checked too, as a letter can be older than its partner in the
            // other case.
            if (!row[12].empty() && ages[std::stoul(row[12], nullptr, 16)] <= 130)
                m_upper[cp] = std::stoul(row[12], nullptr, 16);
            if (!row[13].empty() && ages[std::stoul(row[13], nullptr, 16)] <= 130)
                m_lower[cp] = std::stoul(row[13], nullptr, 16);
        }
        for (const char* name : {"Basic Latin", "Latin-1 Supplement", "Latin Extended-A", "Latin Extended-B",
                                 "Greek and Coptic", "Cyrillic", "Cyrillic Supplement", "Armenian", "Georgian",
                                 "Cherokee", "Georgian Extended", "Latin Extended Additional", "Greek Extended",
                                 "Glagolitic", "Latin Extended-C", "Coptic", "Georgian Supplement",
                                 "Cyrillic Extended-B", "Latin Extended-D", "Halfwidth and Fullwidth Forms",
                                 "Deseret", "Osage", "Old Hungarian", "Warang Citi", "Medefaidrin", "Adlam"})
            m_both_ways.push_back(blocks.at(name));
        // Letters in these blocks are changed by Upper but left alone by Lower.
        for (const char* name : {"IPA Extensions", "Phonetic Extensions", "Latin Extended-E", "Cherokee Supplement"})
            m_upper_only.push_back(blocks.at(name));
        return m_lower.size() > 1000 && m_upper.size() > 1000;
    }

    // Takes whole blocks, unassigned positions and non-letters included, so the test also checks
    // that these stay unchanged.
    std::vector<unsigned long> CodePoints() const
    {
        std::vector<unsigned long> all;
        for (const auto* list : {&m_both_ways, &m_upper_only})
            for (auto [first, last] : *list)
                for (unsigned long cp = first; cp <= last; cp++)
                    all.push_back(cp);
        return all;
    }

    unsigned long Lower(unsigned long cp) const
    {
        if (!In(m_both_ways, cp))
            return cp;
        // U+0130 and U+0131 are paired with each other, both two bytes long. Unicode maps them to
        // plain i and I, which take one byte.
        if (cp == 0x130)
            return 0x131;
        if (cp >= 0x10A0 && cp <= 0x10CD && m_lower.count(cp))
            return cp + 0x30;   // Asomtavruli and Mkhedruli share their letter order
        // Being in m_upper is the sign of an assigned letter here, since Unicode treats this range
        // as lower case. U+2D00 becomes U+10D0, the same result as for U+10A0.
        if (cp >= 0x2D00 && cp <= 0x2D2D && m_upper.count(cp))
            return cp - 0x2D00 + 0x10D0;
        return SameLength(m_lower, cp);
    }

    unsigned long Upper(unsigned long cp) const
    {
        if (!In(m_both_ways, cp) && !In(m_upper_only, cp))
            return cp;
        if (cp == 0x131)
            return 0x130;
        if (cp >= 0x2D00 && cp <= 0x2D2D)
            return cp;
        // Unicode maps these to ordinary capitals of the same length, for example U+00B5 to
        // U+039C, so SameLength alone would convert them. Final sigma isn't in the list and does
        // become Σ.
        for (unsigned long kept : {0xB5, 0x345, 0x3D0, 0x3D1, 0x3D5, 0x3D6, 0x3F0, 0x3F1, 0x3F5, 0x1E9B})
            if (cp == kept)
                return cp;
        return SameLength(m_upper, cp);
    }

private:
    using Blocks = std::vector<std::pair<unsigned long, unsigned long>>;

    static bool In(const Blocks& blocks, unsigned long cp)
    {
        for (auto [first, last] : blocks)
            if (cp >= first && cp <= last)
                return true;
        return false;
    }

    // Conversion happens in place, so a pair of different lengths is left as it is. U+1E9E takes
    // three bytes and its lower-case ß two, so it maps to itself here, as does a code point
    // without an entry.
    static unsigned long SameLength(const std::map<unsigned long, unsigned long>& table, unsigned long cp)
    {
        auto found = table.find(cp);
        return found != table.end() && Utf8Length(found->second) == Utf8Length(cp) ? found->second : cp;
    }

    std::map<unsigned long, unsigned long> m_lower, m_upper;
    Blocks m_both_ways, m_upper_only;
};

std::string Encode(unsigned long cp)
{
    // Four bytes for the longest sequence and one for the terminator.
    char buffer[5] = {};
    char* p = buffer;
    fromCodePoint(cp, p);
    return std::string(buffer, static_cast<size_t>(p - buffer));
}

} // namespace

TEST(ClsStringCase, EveryCoveredCodePointFollowsTheUnicodeMappings)
{
    UnicodeCase unicode;
    ASSERT_TRUE(unicode.Load()) << "the Unicode data files (Debian package unicode-data) are missing";
    std::string text, lower, upper;
    int changed = 0;
    for (unsigned long cp : unicode.CodePoints()) {
        std::string one = Encode(cp);
        if (one.empty())
            continue;   // U+0000
        std::string expected_lower = Encode(unicode.Lower(cp));
        std::string expected_upper = Encode(unicode.Upper(cp));
        // Checks the expected data itself: in-place conversion can't meet an expectation of
        // another length.
        ASSERT_EQ(expected_lower.size(), one.size());
        ASSERT_EQ(expected_upper.size(), one.size());
        // A new copy for each direction, because the functions overwrite what they are given.
        std::string converted = one;
        EXPECT_EQ(strlower(converted.data()), expected_lower) << std::hex << "strlower U+" << cp;
        converted = one;
        EXPECT_EQ(strupper(converted.data()), expected_upper) << std::hex << "strupper U+" << cp;
        changed += (expected_lower != one) + (expected_upper != one);
        text += one;
        lower += expected_lower;
        upper += expected_upper;
    }
    // Guards against a table that maps almost nothing, with which the comparisons above would pass
    // for functions that change nothing.
    EXPECT_GT(changed, 2500);
    // U+0000 was left out above, so building from a C string takes in the whole text. Converting
    // it in one go also checks that characters of different lengths are stepped over correctly one
    // after another.
    ClsString all(text.c_str());
    EXPECT_EQ(Str(all.Lower()), lower);
    EXPECT_EQ(Str(all.Upper()), upper);
}
