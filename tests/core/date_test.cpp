// Dates, times, date-times and intervals: the calendar against std::chrono, the text and real-day
// forms, interval arithmetic, and "now" and formatting under two time zones with a fixed clock.
#include "date.h"
#include "log.h"
#include "support.h"

#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <functional>
#include <string>

namespace {

std::string DateText(const ClsDate& date) { return Text(date.GetString()); }

ClsDate DateFrom(const char* text)
{
    ClsDate date;
    date.SetString(text);
    return date;
}

ClsDateTime DateTimeFrom(const char* text)
{
    ClsDateTime dateTime;
    dateTime.SetString(text);
    return dateTime;
}
} // namespace

TEST(ClsDateCalendar, EveryDayFrom1900To2200AgreesWithChrono)
{
    using namespace std::chrono;
    // Serials count days with 0 at 1899-12-30, so 1970-01-01 is 25569. The loop derives the
    // expected serial from chrono's day count: 1900-01-01 lies 25567 days before 1970, and -25567
    // + 25569 = 2.
    const sys_days epoch = sys_days(year(1970) / January / 1);
    EXPECT_EQ(ClsDate(1970, 1, 1).GetInternal(), 25569);
    for (sys_days day = sys_days(year(1900) / January / 1); day <= sys_days(year(2200) / December / 31);
         day += days(1)) {
        year_month_day ymd(day);
        int serial = static_cast<int>((day - epoch).count()) + 25569;
        int y = static_cast<int>(ymd.year());
        unsigned m = static_cast<unsigned>(ymd.month());
        unsigned d = static_cast<unsigned>(ymd.day());

        ClsDate fromCalendar(y, static_cast<int>(m), static_cast<int>(d));
        // The assertions here end the test at the first mismatch. The loop covers some 110,000
        // days, and one slip in the leap-year rule would otherwise be reported for a long run of
        // them.
        ASSERT_EQ(fromCalendar.GetInternal(), serial) << y << "-" << m << "-" << d;

        short readYear = 0;
        unsigned short readMonth = 0, readDay = 0;
        // The way back starts from the bare serial, not from fromCalendar, so an error in one
        // direction cannot hide an equal error in the other.
        ClsDate(serial).GetYMD(readYear, readMonth, readDay);
        ASSERT_EQ(readYear, y) << serial;
        ASSERT_EQ(readMonth, m) << serial;
        ASSERT_EQ(readDay, d) << serial;
        // chrono encodes Sunday as 0 and Saturday as 6, while GetDayOfWeek counts Sunday as 1 and
        // Saturday as 7, hence the added 1.
        ASSERT_EQ(fromCalendar.GetDayOfWeek(), static_cast<int>(weekday(day).c_encoding()) + 1) << serial;
    }
}

TEST(ClsDateCalendar, BuildsDatesAtTheEdgesOfTheSerial)
{
    struct Case {
        int year, month, day;
        int serial;
    };
    // A zero year, month or day gives the null serial 0, but values that are too large carry over.
    // Month 25 of 2021 is two years and one month on, so {2021, 25, 31} is 2023-01-31.
    const Case cases[] = {
        {1899, 12, 30, 0},    // day 0 is null
        {1899, 12, 31, 1},
        {1900, 1, 1, 2},
        {2000, 1, 1, 36526},
        {2000, 2, 29, 36585},
        {0, 5, 5, 0},         // year 0
        {2021, 0, 5, 0},      // month 0
        {2021, 5, 0, 0},      // day 0
        {2021, 1, 32, ClsDate(2021, 2, 1).GetInternal()},    // days run into the next month
        {2021, 13, 1, ClsDate(2022, 1, 1).GetInternal()},    // months carry into the year
        {2021, 25, 31, ClsDate(2023, 1, 31).GetInternal()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClsDate(c.year, c.month, c.day).GetInternal(), c.serial) << c.year << "-" << c.month << "-" << c.day;

    // Null has no flag of its own: it is serial 0, so the calendar day 1899-12-30 cannot be told
    // from a missing date.
    EXPECT_TRUE(ClsDate(1899, 12, 30).IsNull());
    EXPECT_EQ(ClsDate(1899, 12, 31).GetDayOfWeek(), 1); // a Sunday
    // This date is not null, since a null date gives an empty text and not zeros.
    EXPECT_EQ(DateText(ClsDate(1800, 1, 1)), "0000-00-00"); // before day 0: reads back as zeros
    // 65535 = 12 * 5461 + 3, so the months carry 5461 years and leave March: 2021 + 5461 = 7482.
    EXPECT_EQ(DateText(ClsDate(2021, 65535, 1)), "7482-03-01");
}

// The constructor accepts days and months that are too large and carries them, so a non-null
// result does not prove a date valid. IsValidDate has to refuse 2021-02-29, which the constructor
// would turn into 2021-03-01. The years 1900 and 2000 cover both sides of the century rule for
// leap years.
TEST(ClsDateCalendar, ValidatesDatesByReadingThemBack)
{
    EXPECT_FALSE(ClsDate::IsValidDate(2021, 2, 29));
    EXPECT_TRUE(ClsDate::IsValidDate(2020, 2, 29));
    EXPECT_FALSE(ClsDate::IsValidDate(1900, 2, 29));
    EXPECT_TRUE(ClsDate::IsValidDate(2000, 2, 29));
    EXPECT_FALSE(ClsDate::IsValidDate(2021, 13, 1));
    EXPECT_FALSE(ClsDate::IsValidDate(0, 1, 1));
}

TEST(ClsDateCalendar, KnowsWeekdaysAndBusinessDays)
{
    // Saturday is day 7, the last number of the week. Adding 1 gives a Sunday, also no business
    // day, and adding 2 gives the Monday with number 2, so the count must start again after 7.
    ClsDate saturday(2024, 6, 8);
    EXPECT_EQ(saturday.GetDayOfWeek(), 7);
    EXPECT_FALSE(saturday.IsBusinessDay());
    EXPECT_FALSE((saturday + 1).IsBusinessDay());
    EXPECT_EQ((saturday + 2).GetDayOfWeek(), 2);
    EXPECT_TRUE((saturday + 2).IsBusinessDay());
    // The serial here is -29. In C++ the remainder of a negative number is zero or negative, so a
    // weekday taken from a bare % would leave the range 1 to 7.
    EXPECT_EQ(ClsDate(1899, 12, 1).GetDayOfWeek(), 6); // before day 0 the week goes on: a Friday
}

TEST(ClsDateArithmetic, AddsDaysAndSubtractsDates)
{
    ClsDate date(2020, 12, 31);
    EXPECT_EQ(DateText(date + 1), "2021-01-01");
    // 31 days of January and 28 of February reach 2021-02-28 after 59 days, so the 60th is March
    // 1. The same 60 must come back from the subtraction below.
    date += 60;
    EXPECT_EQ(DateText(date), "2021-03-01");
    EXPECT_EQ(date - ClsDate(2020, 12, 31), 60);
    EXPECT_TRUE(ClsDate(2021, 1, 1) < ClsDate(2021, 1, 2));
    EXPECT_TRUE(ClsDate(2021, 1, 2) >= ClsDate(2021, 1, 2));
}

TEST(ClsDateArithmetic, AddsAndSubtractsIntervalsOnTheCalendar)
{
    struct Case {
        ClsDate date;
        ClsDateInterval interval;
        bool subtract;
        const char* expected;
    };
    // Years, months and days are added field by field and then normalized. 2021-05-10 plus (1, -5,
    // -10) gives year 2022, month 0, day 0: month 0 is December 2021, and its day 0 is November
    // 30. The three-argument constructor returns null for a zero month or day, so the operators
    // cannot simply pass it their sums.
    const Case cases[] = {
        {ClsDate(2021, 1, 31), ClsDateInterval(0, 1, 0), false, "2021-03-03"}, // Feb 31 runs into March
        {ClsDate(2020, 12, 15), ClsDateInterval(0, 2, 0), false, "2021-02-15"},
        {ClsDate(2021, 1, 15), ClsDateInterval(0, 1, 0), true, "2020-12-15"},
        {ClsDate(2021, 3, 1), ClsDateInterval(0, 0, 1), true, "2021-02-28"},
        {ClsDate(2021, 5, 10), ClsDateInterval(1, -5, -10), false, "2021-11-30"}, // day 0 counts back
        {ClsDate(2020, 2, 29), ClsDateInterval(1, 0, 0), false, "2021-03-01"},
        {ClsDate(2021, 1, 1), ClsDateInterval(0, 0, 365), false, "2022-01-01"},
        {ClsDate(2021, 1, 1), ClsDateInterval(0, 25, 0), true, "2018-12-01"},
        {ClsDate(), ClsDateInterval(0, 0, 1), false, ""},                  // a null date stays null
        {ClsDate(1, 6, 1), ClsDateInterval(1, 0, 0), true, ""},            // year 0 is null
    };
    for (const Case& c : cases) {
        ClsDate result = c.subtract ? c.date - c.interval : c.date + c.interval;
        EXPECT_EQ(DateText(result), c.expected) << DateText(c.date) << " " << Text(c.interval.GetString());
        // The compound operators run on a copy and must agree with the binary ones, so each row of
        // the table checks both forms.
        ClsDate assigned = c.date;
        if (c.subtract)
            assigned -= c.interval;
        else
            assigned += c.interval;
        EXPECT_TRUE(assigned == result);
    }
}

TEST(ClsDateArithmetic, DatesBeyondTheFourDigitYearsAreNullWithAnAssertion)
{
    // These limits are serials 2958465 and -693593. The "first day" row checks the lower one:
    // -693593 + 693594 = 1, which is 1899-12-31.
    const int last = ClsDate(9999, 12, 31).GetInternal();
    const int first = ClsDate(1, 1, 1).GetInternal();
    struct Case {
        const char* name;
        // The date is built inside a function so that this happens while the row's LogCapture
        // exists. Dates stored directly in the table would log their assertions before it was
        // there.
        std::function<ClsDate()> make;
        const char* expected;   // nullptr: null with an assertion line
    };
    // The INT_MAX and INT_MIN rows added to the last and first day give sums that do not fit in an
    // int, so the range must be checked without first forming the sum in int arithmetic.
    const Case cases[] = {
        {"last day", [&] { return ClsDate(last); }, "9999-12-31"},
        {"first day", [&] { return ClsDate(first) + 693594; }, "1899-12-31"},
        {"day after the last", [&] { return ClsDate(last + 1); }, nullptr},
        {"day before the first", [&] { return ClsDate(first - 1); }, nullptr},
        {"largest serial", [] { return ClsDate(INT_MAX); }, nullptr},
        {"smallest serial", [] { return ClsDate(INT_MIN); }, nullptr},
        {"year 10000", [] { return ClsDate(10000, 1, 1); }, nullptr},
        {"adding past the last day", [&] { return ClsDate(last) + 1; }, nullptr},
        {"adding INT_MAX days", [&] { return ClsDate(last) + INT_MAX; }, nullptr},
        {"adding INT_MIN days", [&] { return ClsDate(first) + INT_MIN; }, nullptr},
        {"adding in place", [&] { ClsDate date(2021, 5, 4); date += INT_MAX; return date; }, nullptr},
        {"interval past the last day", [] { return ClsDate(9999, 12, 31) + ClsDateInterval(0, 0, 1); }, nullptr},
        {"interval of years", [] { return ClsDate(2021, 5, 4) + ClsDateInterval(32767, 0, 0); }, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        ClsDate date = c.make();
        if (c.expected != nullptr) {
            EXPECT_EQ(DateText(date), c.expected) << c.name;
            // An empty log matters as much as the text: the first and last valid days must not
            // trip the range check.
            EXPECT_EQ(capture.Text(), "") << c.name;
        } else {
            EXPECT_TRUE(date.IsNull()) << c.name << " " << DateText(date);
            EXPECT_TRUE(capture.Contains("Assert Failed (")) << c.name;
        }
    }
}

TEST(ClsDateTime, ACompactDateIsNotTakenForMillionsOfDays)
{
    // Text without the dashes of a date is read as a number of days. 20210504 is far above the
    // last serial 2958465, and the other two numbers lie one day outside the range at each end.
    for (const char* text : {"20210504", "20210504T103000Z", "2958466", "-693594"}) {
        LogCapture capture;
        // The object starts with a real date and time, so a null result shows that the refused
        // text cleared the old value.
        ClsDateTime dateTime(2020, 1, 1, 1, 1, 1);
        dateTime.SetString(text);
        EXPECT_TRUE(dateTime.IsNull()) << text << " " << Text(dateTime.GetString());
        EXPECT_EQ(Text(dateTime.GetString()), "") << text;
        EXPECT_TRUE(capture.Contains("Assert Failed (")) << text;
    }
    // The limit applies to the whole days: the last serial still takes a fraction, and .5 is noon.
    EXPECT_EQ(Text(DateTimeFrom("2958465.5").GetString()), "9999-12-31 12:00:00");
}

TEST(ClsDateText, ReadsAndWritesTheStoredForm)
{
    EXPECT_EQ(DateText(ClsDate(2021, 5, 4)), "2021-05-04");
    EXPECT_EQ(DateText(ClsDate()), "");
    EXPECT_EQ(DateText(DateFrom("2021-05-04")), "2021-05-04");
    // A month that is too large carries as in the constructor: month 13 of 2021 is January 2022.
    EXPECT_EQ(DateText(DateFrom("2021-13-01")), "2022-01-01");
    EXPECT_EQ(DateText(DateFrom("2021-05-04 10:30:00")), "2021-05-04");
}

TEST(ClsDateText, RefusesTextThatIsNotADate)
{
    // One capture serves both halves, so the check for an empty log has to come before the bad
    // text. Empty text is the stored form of a null date and is read without an assertion, while
    // other unreadable text logs one.
    LogCapture capture;
    EXPECT_TRUE(DateFrom("").IsNull());
    EXPECT_EQ(capture.Text(), "");

    ClsDate date(2021, 5, 4);
    date.SetString("May the fourth");
    EXPECT_TRUE(date.IsNull());
    EXPECT_TRUE(capture.Contains("Assert Failed (false) : date.cpp ("));
}

TEST(ClsTime, SplitsSecondsWithoutWrappingAtMidnight)
{
    // A time is a plain count of seconds that may pass 24 hours: 90000 / 3600 = 25. The sum of
    // 23:00:00 and 7200 seconds below must likewise stay 25:00:00 and not become 01:00:00.
    EXPECT_EQ(Text(ClsTime(90000).GetString()), "25:00:00");
    EXPECT_EQ(ClsTime(1, 2, 3).GetInternal(), 3723);
    unsigned short hour = 0, minute = 0, second = 0;
    ClsTime(3723).GetHMS(hour, minute, second);
    EXPECT_EQ(hour, 1);
    EXPECT_EQ(minute, 2);
    EXPECT_EQ(second, 3);

    ClsTime late(23, 0, 0);
    EXPECT_EQ(Text((late + 7200).GetString()), "25:00:00");
    late += 59;
    EXPECT_EQ(Text(late.GetString()), "23:00:59");
    EXPECT_EQ(late - ClsTime(22, 0, 0), 3659);
    EXPECT_TRUE(ClsTime(0, 0, 1) > ClsTime());
}

TEST(ClsTime, ReadsItsTextAndRefusesOtherText)
{
    ClsTime time;
    time.SetString("10:30:15");
    EXPECT_EQ(time.GetInternal(), 37815);

    LogCapture capture;
    time.SetString("");
    EXPECT_EQ(time.GetInternal(), 0);
    EXPECT_EQ(capture.Text(), "");

    // A valid time is set again first, because the empty text has just left 0 and a refused text
    // that changed nothing would go unnoticed.
    time.SetString("10:30:15");
    time.SetString("half past ten");
    EXPECT_EQ(time.GetInternal(), 0);
    EXPECT_TRUE(capture.Contains("Assert Failed (false)"));
}

TEST(ClsDateTime, ReadsEveryTextForm)
{
    struct Case {
        const char* text;
        const char* expected;
        bool asserts;
    };
    // A full date part selects the date form; otherwise the leading number counts days. "2021-05"
    // is therefore serial 2021, which is 1905-07-13. The offset +02:00 is not applied, so the hour
    // stays 10. "nan" and "1e300" are readable as floating-point numbers but fit no serial, so
    // they must be refused before a conversion to int, which is undefined for them.
    const Case cases[] = {
        {"2021-05-04 10:30:15", "2021-05-04 10:30:15", false},
        {"2021-05-04T10:30:15Z", "2021-05-04 10:30:15", false},
        {"2021-05-04T10:30:15.250+02:00", "2021-05-04 10:30:15", false}, // trailing text is ignored
        {"2021-05-04T10:30Z", "2021-05-04 10:30:00", false},              // no seconds: still a date
        {"2021-05-04T10Z", "2021-05-04 10:00:00", false},
        {"2021-05-04", "2021-05-04 00:00:00", false},
        {"2021-05-04T", "2021-05-04 00:00:00", false},
        {"2021-13-04 08:00:00", "2022-01-04 08:00:00", false},
        {"36526.5", "2000-01-01 12:00:00", false},                        // a real number of days
        {"36526", "2000-01-01 00:00:00", false},
        {"2021-05", "1905-07-13 00:00:00", false},                        // no date part: days
        {"", "", false},
        {"tomorrow", "", true},
        {"nan", "", true},
        {"1e300", "", true},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        // Starting from a set value shows that empty and refused texts both clear the object.
        ClsDateTime dateTime(2020, 1, 1, 1, 1, 1);
        dateTime.SetString(c.text);
        EXPECT_EQ(Text(dateTime.GetString()), c.expected) << c.text;
        EXPECT_EQ(capture.Contains("Assert Failed"), c.asserts) << c.text;
    }
}

TEST(ClsDateTime, ConvertsToAndFromRealDays)
{
    EXPECT_EQ(Text(ClsDateTime(36526.75).GetString()), "2000-01-01 18:00:00");
    EXPECT_DOUBLE_EQ(ClsDateTime(2000, 1, 1, 12, 0, 0).GetInternal(), 36526.5);
    EXPECT_EQ(Text(ClsDateTime().GetString()), "");
    EXPECT_TRUE(ClsDateTime().IsNull());
    // The fraction is less than a microsecond short of midnight, which counts as rounding error.
    // It must carry into the next day and give neither 23:59:59 nor 24:00:00 on the old one.
    EXPECT_EQ(Text(ClsDateTime(36526.99999999999).GetString()), "2000-01-02 00:00:00");
    EXPECT_EQ(Text(ClsDateTime(36526.00001).GetString()), "2000-01-01 00:00:00"); // 0.864 s is cut
}

TEST(ClsDateTime, EverySecondSurvivesTheRealDayForm)
{
    // Most multiples of 1/86400 have no exact binary form, so the conversion back must absorb the
    // error. The serials run from 1900-01-01 to 2199-12-30, because a larger whole part leaves
    // fewer bits of the double for the fraction.
    for (int serial : {2, 25569, 36526, 73050, 109573}) {
        for (int second = 0; second < 86400; ++second) {
            // The braces are needed: with parentheses this line would declare a function with
            // parameters named serial and second.
            ClsDateTime original {ClsDate(serial), ClsTime(second)};
            ClsDateTime copy(original.GetInternal());
            ASSERT_TRUE(copy == original) << serial << " " << second << " " << Text(copy.GetString());
        }
    }
}

TEST(ClsDateTime, OrdersByDateThenTime)
{
    // The earlier date has the later time of day, so a comparison that looked at the time first,
    // or at the two parts separately, would get these checks wrong.
    ClsDateTime midnight = DateTimeFrom("2021-05-04");
    ClsDateTime evening = DateTimeFrom("2021-05-03 23:59:59");
    EXPECT_TRUE(midnight > evening);
    EXPECT_TRUE(evening < midnight);
    EXPECT_TRUE(evening <= midnight);
    EXPECT_FALSE(evening >= midnight);
    EXPECT_TRUE(midnight != evening);
    EXPECT_TRUE(midnight == ClsDateTime(ClsDate(2021, 5, 4), ClsTime()));

    short year = 0;
    unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0;
    evening.Get(year, month, day, hour, minute, second);
    EXPECT_EQ(year, 2021);
    EXPECT_EQ(month, 5);
    EXPECT_EQ(day, 3);
    EXPECT_EQ(hour, 23);
    EXPECT_EQ(minute, 59);
    EXPECT_EQ(second, 59);
}

TEST(ClsDateInterval, HasATextFormAndNull)
{
    EXPECT_EQ(Text(ClsDateInterval(1, 2, 3).GetString()), "0001-02-03");
    EXPECT_EQ(Text(ClsDateInterval().GetString()), "");
    EXPECT_TRUE(ClsDateInterval().IsNull());
    EXPECT_TRUE(ClsDateInterval(0, 0, 1) != ClsDateInterval());
    EXPECT_FALSE(ClsDateInterval(1, 2, 3) != ClsDateInterval(1, 2, 3));

    ClsDateInterval interval;
    // The interval is left holding 2, 3, 4 for the failing SetString further down, which must
    // clear it to null.
    interval.SetString("0002-03-04");
    EXPECT_FALSE(interval != ClsDateInterval(2, 3, 4));

    LogCapture capture;
    interval.SetString("two years");
    EXPECT_TRUE(interval.IsNull());
    EXPECT_TRUE(capture.Contains("Assert Failed (false)"));
}

TEST(ClsDateTime, ReadsRealDaysAndWritesInternetDatesWhateverTheLocale)
{
    // The German locale writes a decimal comma, so a locale-dependent number reader would stop at
    // the point in "36526.5" and lose the half day. setlocale returns null where the locale is not
    // installed, and the test is then skipped.
    if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale on this machine";
    ClsDateTime dateTime = DateTimeFrom("36526.5");
    std::string internet = Text(ClsDateTime(2021, 1, 15, 8, 0, 0).InternetFormat());
    std::string local = Text(ClsDateTime(2021, 1, 15, 8, 0, 0).Format("%a %b"));
    // The locale belongs to the whole process. It is reset as soon as the three results are
    // gathered, so that the checks and the tests that follow run in the C locale.
    setlocale(LC_ALL, "C");
    EXPECT_EQ(Text(dateTime.GetString()), "2000-01-01 12:00:00");
    // The first 16 characters end after the year, which keeps the zone's offset out of the
    // comparison. The weekday is the telling part: English "Fri" here, German "Fr" below.
    EXPECT_EQ(internet.substr(0, 16), "Fri, 15 Jan 2021");
    EXPECT_EQ(local, "Fr Jan"); // Format follows the locale
}

TEST(ClsTime, MillisecondsFollowTheMonotonicClock)
{
    TestClock clock;
    clock.SetMilliseconds(5000);
    EXPECT_EQ(ClsTime::GetMilliseconds(), 5000u);
    clock.Advance(1234);
    EXPECT_EQ(ClsTime::GetMilliseconds(), 6234u);
}

// "Now" and formatting under a fixed clock in two zones: UTC, and Adelaide (+10:30 in January with
// daylight saving, +9:30 in July), whose half-hour offset and southern summer catch sign and DST slips.
namespace {
struct ZoneCase {
    const char* zone;
    const char* localJanuary;    // 2021-01-15 23:45:10 UTC in local time
    const char* internetJanuary; // InternetFormat of that local date-time
    const char* offsetJuly;      // %z of a July date-time
};

// GoogleTest finds this function by the argument's type and uses it to print a parameter. Without
// it a failure would show the raw bytes of the struct.
void PrintTo(const ZoneCase& zoneCase, std::ostream* out) { *out << zoneCase.zone; }

// Each TEST_P below runs once per ZoneCase. The fixture is built anew for each run, so the zone
// and the clock are in place before the test body starts.
class DateZoneTest : public ::testing::TestWithParam<ZoneCase> {
protected:
    ScopedTimeZone zone {GetParam().zone};
    TestClock clock;
    static constexpr double s_january = 1610754310.0; // 2021-01-15 23:45:10 UTC
};
} // namespace

TEST_P(DateZoneTest, ReadsNowInUtcAndLocalTime)
{
    // The extra 0.75 second must be cut, not rounded: the expected time stays at :10 and does not
    // become :11.
    clock.SetUtcSeconds(s_january + 0.75);
    EXPECT_EQ(Text(ClsDateTime::GetSystemDateTime().GetString()), "2021-01-15 23:45:10");
    EXPECT_EQ(DateText(ClsDate::GetSystemDate()), "2021-01-15");
    EXPECT_EQ(Text(ClsTime::GetSystemTime().GetString()), "23:45:10");

    const std::string local = GetParam().localJanuary;
    EXPECT_EQ(Text(ClsDateTime::GetLocalDateTime().GetString()), local);
    // The expected text is split at its blank: ten characters of date, then the time from index
    // 11. In Adelaide the local date is already the 16th while the system date is the 15th, so
    // mixing up the two clocks shows.
    EXPECT_EQ(DateText(ClsDate::GetLocalDate()), local.substr(0, 10));
    EXPECT_EQ(Text(ClsTime::GetLocalTime().GetString()), local.substr(11));
}

TEST_P(DateZoneTest, FormatsInternetDatesWithTheLocalOffset)
{
    clock.SetUtcSeconds(s_january);
    EXPECT_EQ(Text(ClsDateTime::GetLocalDateTime().InternetFormat()), GetParam().internetJanuary);
    EXPECT_EQ(Text(ClsDateTime().InternetFormat()), "");
}

TEST_P(DateZoneTest, FormatsTheGivenFieldsInEitherSeason)
{
    // The clock stands in January while the formatted date lies in July. The offset must come from
    // the date itself: Adelaide gives +0930 here, not the +1030 in force at the clock's "now".
    clock.SetUtcSeconds(s_january);
    ClsDateTime july(2021, 7, 16, 9, 15, 10);
    EXPECT_EQ(Text(july.Format("%Y-%m-%d %H:%M:%S %z")), std::string("2021-07-16 09:15:10 ") + GetParam().offsetJuly);
    // The months up to June have 181 days in 2021, and 181 + 16 = 197.
    EXPECT_EQ(Text(july.Format("%A %j")), "Friday 197");
    ClsDateTime late(ClsDate(2021, 1, 31), ClsTime(90000)); // 25:00 is 01:00 the next day
    EXPECT_EQ(Text(late.Format("%a %Y-%m-%d %H:%M")), "Mon 2021-02-01 01:00");
    EXPECT_EQ(Text(ClsDateTime().Format("%Y")), "");
}

TEST_P(DateZoneTest, FormatsDatesAndTimesWithTheLocalNowForTheMissingFields)
{
    clock.SetUtcSeconds(s_january);
    const std::string local = GetParam().localJanuary;
    // A date has no time of its own, so Format takes the local time of the clock; a time in turn
    // takes the local date, as the last check shows. A null date still gives an empty text and is
    // not filled from the clock.
    EXPECT_EQ(Text(ClsDate(2020, 2, 29).Format("%Y-%m-%d %H:%M:%S")), "2020-02-29 " + local.substr(11));
    EXPECT_EQ(Text(ClsDate().Format("%Y")), "");
    EXPECT_EQ(Text(ClsTime(3600).Format("%Y-%m-%d %H:%M:%S")), local.substr(0, 10) + " 01:00:00");
}

TEST_P(DateZoneTest, StampsTheLogWithTheLocalDateAndTime)
{
    clock.SetUtcSeconds(s_january);
    TempFolder folder;
    std::string path = folder.File("Velmora.log");
    OpenLogFile(path.c_str(), false);
    CloseLogFile();
    std::string local = GetParam().localJanuary; // "%x %X" in the C locale: mm/dd/yy hh:mm:ss
    // The pieces are month, day, two-digit year and time: "2021-01-15 23:45:10" becomes "01/15/21
    // 23:45:10". The clock does not move, so the opening and closing lines carry the same stamp.
    std::string stamp = local.substr(5, 2) + "/" + local.substr(8, 2) + "/" + local.substr(2, 2) + " " + local.substr(11);
    EXPECT_EQ(ReadFileText(path), "Opening LogFile : " + stamp + "\nClosing LogFile : " + stamp + "\n");
}

INSTANTIATE_TEST_SUITE_P(Zones, DateZoneTest,
                         ::testing::Values(ZoneCase {"UTC", "2021-01-15 23:45:10", "Fri, 15 Jan 2021 23:45:10 +0000", "+0000"},
                                           ZoneCase {"Australia/Adelaide", "2021-01-16 10:15:10",
                                                     "Sat, 16 Jan 2021 10:15:10 +1030", "+0930"}),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) {
                             // GoogleTest allows no slash in a test name, so "Australia/Adelaide"
                             // cannot be used as it stands. The names follow the order of the
                             // values above and must be unique, so a further zone needs a name of
                             // its own here.
                             return info.index == 0 ? std::string("Utc") : std::string("Adelaide");
                         });
