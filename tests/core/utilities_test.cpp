// Framework utilities: path and text splitting, rounding, modulo, hexadecimal digits, line breaking.
#include <cstring> // glibc's own basename must not take over once utilities.h follows

#include "support.h"
#include "utilities.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Following m_next from the head copies the list into a vector, so one comparison checks count,
// order and content together. An empty list gives {}, which differs from a list that holds one
// empty piece, {""}.
std::vector<std::string> Pieces(const ClsList<ClsString>& list)
{
    std::vector<std::string> pieces;
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next)
        pieces.emplace_back(static_cast<const char*>(node->m_value));
    return pieces;
}

// The result may point into copy, so the std::string is built from it before copy is destroyed on
// return.
std::string Base(const char* path)
{
    std::string copy = path;
    return basename(copy.data());
}
} // namespace

TEST(Utilities, BasenameSkipsBothSeparatorsButNotALeadingOne)
{
    EXPECT_EQ(Base("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(Base("/x"), "/x");
    EXPECT_EQ(Base("x"), "x");
    EXPECT_EQ(Base("a/"), "");
    EXPECT_EQ(Base(""), "");
    // The separator at index 1 cuts here, although one at index 0 alone does not, as "/x" shows.
    EXPECT_EQ(Base("//x"), "x");
}

TEST(Utilities, SplitKeepsEmptyPiecesAndAlwaysTheRest)
{
    ClsList<ClsString> pieces;
    // This entry must be gone after the first split: a call replaces the list's contents, and the
    // later checks on the same list rely on that too.
    pieces.AddTail("left over");
    split("a,b,", ",", pieces);
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {"a", "b", ""}));
    split("", ",", pieces);
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {""}));
    split(",,", ",", pieces);
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {"", "", ""}));
    split("a, b", ", ", pieces); // a search resumes one byte after the start of the separator
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {"a", " b"}));
    // An empty separator cuts nowhere, so the whole text arrives as one piece.
    split("abc", "", pieces);
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {"abc"}));
}

TEST(Utilities, SplitAndTrimTrimsSpacesAndTabsOfEachPiece)
{
    ClsList<ClsString> pieces;
    splitAndTrim(" a , b ", ",", pieces);
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {"a", "b"}));
    splitAndTrim("\tx y\t;  ;z", ";", pieces);
    EXPECT_EQ(Pieces(pieces), (std::vector<std::string> {"x y", "", "z"}));
}

TEST(Utilities, RoundsHalvesAwayFromZero)
{
    struct Case {
        double value;
        int expected;
    };
    // Values outside the range of int are clamped to its ends and NaN gives 0. The last row is
    // still in range before rounding: 2147483646.6 goes up to 2147483647, which is INT_MAX.
    const Case cases[] = {{2.5, 3},       {-2.5, -3},     {0.0, 0},           {2.4999, 2},         {-0.4, 0},
                          {1e12, INT_MAX}, {-1e12, INT_MIN}, {std::nan(""), 0}, {2147483646.6, INT_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.value), c.expected) << c.value;
}

TEST(Utilities, ModuloIsNeverNegativeForAPositiveDivisor)
{
    EXPECT_EQ(Modulo(-1, 12), 11);
    EXPECT_EQ(Modulo(13, 12), 1);
    EXPECT_EQ(Modulo(-12, 12), 0);
    // INT_MIN % -1 overflows in plain C++, so this pair needs a defined result of its own.
    EXPECT_EQ(Modulo(INT_MIN, -1), 0);
    // A zero divisor is reported through the assert and the call still returns, with 0.
    LogCapture capture;
    EXPECT_EQ(Modulo(5, 0), 0);
    EXPECT_TRUE(capture.Contains("Assert Failed (b != 0)"));
}

TEST(Utilities, ConvertsHexadecimalDigitsBothWays)
{
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(intToHex(i), digits[i]);
        EXPECT_EQ(hexToInt(digits[i]), i);
    }
    EXPECT_EQ(hexToInt('a'), 10);
    EXPECT_EQ(hexToInt('f'), 15);
    // A character that is no hexadecimal digit gives 0, the same result as '0'.
    EXPECT_EQ(hexToInt('g'), 0);
    EXPECT_EQ(hexToInt('%'), 0);
    EXPECT_EQ(intToHex(16), 0);
    EXPECT_EQ(intToHex(-1), 0);
}

TEST(Utilities, SplitsIntoLinesOfWidthPlusOneCharacters)
{
    // Width 80 puts 81 characters on a line, so 162 fills exactly two lines, and a full line ends
    // in a line feed even when no text follows.
    std::string text(162, 'x');
    char* lines = split_into_lines(text.c_str(), 80);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(std::string(lines), std::string(81, 'x') + "\n" + std::string(81, 'x') + "\n");
    free(lines);

    // 100 characters make one full line of 81 and a rest of 19, which gets no line feed.
    lines = split_into_lines(std::string(100, 'y').c_str(), 80);
    EXPECT_EQ(std::string(lines), std::string(81, 'y') + "\n" + std::string(19, 'y'));
    free(lines);

    lines = split_into_lines("", 80);
    EXPECT_EQ(std::string(lines), "");
    free(lines);

    lines = split_into_lines("abc", 0);
    EXPECT_EQ(std::string(lines), "a\nb\nc\n");
    free(lines);
}
