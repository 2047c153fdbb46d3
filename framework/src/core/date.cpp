// Dates, times, date-times and intervals (see date.h).
// The calendar is counted in years that begin on 1 March, so the leap day is the last day of its year
// and the days before each month form one fixed table; serial 1 is 1899-12-31. Formatting goes through
// timegm for normalisation (no daylight-saving shifts of the given fields) and mktime only for the zone.
#include "date.h"

#include "clock.h"
#include "log.h"
#include "numeric.h"
#include "utilities.h"

#include <cmath>
#include <ctime>

namespace {
// Days before each month of a year that begins in March (March, April, ..., January, February).
constexpr int s_days_before_month[12] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};
// Serial of 0000-03-01 counted backwards: serial = days since 0000-03-01 - s_serial_offset.
constexpr int64_t s_serial_offset = 693899;
constexpr int s_seconds_per_day = 86400;
constexpr size_t s_format_size = 1024;

// Carries months outside 1..12 into the years (month 13 is January of the next year, month 0 December
// of the previous one), before any look-up by month.
constexpr void NormaliseMonth(int64_t& year, int64_t& month)
{
    int64_t index = month - 1;
    int64_t carry = index >= 0 ? index / 12 : -((11 - index) / 12);
    year += carry;
    month -= carry * 12;
}

// Serial of a calendar date with year >= 1; the day may run past the month in either direction.
constexpr int64_t SerialFromCivil(int64_t year, int64_t month, int64_t day)
{
    NormaliseMonth(year, month);
    int64_t marchYear = month <= 2 ? year - 1 : year;
    int64_t marchMonth = (month + 9) % 12; // March -> 0, January -> 10
    return s_days_before_month[marchMonth] + day + 365 * marchYear + marchYear / 4 - marchYear / 100
        + marchYear / 400 - (s_serial_offset + 1);
}

// The serials of 0001-01-01 and 9999-12-31: the years that the four-digit text form can hold. A serial
// outside them would print with a wrong or negative year, and sums of such serials could overflow.
constexpr int64_t s_serial_first = SerialFromCivil(1, 1, 1);
constexpr int64_t s_serial_last = SerialFromCivil(9999, 12, 31);
static_assert(s_serial_first == -693593 && s_serial_last == 2958465);

// False, with an assertion line, for a serial outside the four-digit years.
bool IsSerialInRange(int64_t serial)
{
    if (serial >= s_serial_first && serial <= s_serial_last)
        return true;
    Assert("serial >= s_serial_first && serial <= s_serial_last", "date.cpp", __LINE__);
    return false;
}

// The date of a serial computed in 64 bits; null (with an assertion line) beyond the four-digit years.
ClsDate DateFromSerial(int64_t serial)
{
    return IsSerialInRange(serial) ? ClsDate(static_cast<int>(serial)) : ClsDate();
}

void CivilFromSerial(int serial, short& year, unsigned short& month, unsigned short& day)
{
    if (serial <= 0) {
        year = 0;
        month = 0;
        day = 0;
        return;
    }
    // Days since 0000-03-01; below 2^32 for every positive 32-bit serial.
    uint32_t days = static_cast<uint32_t>(serial) + static_cast<uint32_t>(s_serial_offset);
    uint32_t cycles400 = days / 146097;
    days %= 146097;
    uint32_t cycles100 = days / 36524;
    if (cycles100 == 4) // the last day of a 400-year cycle is the leap day of its last century
        cycles100 = 3;
    days -= cycles100 * 36524;
    uint32_t cycles4 = days / 1461;
    days %= 1461;
    uint32_t years = days / 365;
    if (years == 4) // the last day of a 4-year cycle is the leap day of its last year
        years = 3;
    days -= years * 365;
    uint32_t marchYear = cycles400 * 400 + cycles100 * 100 + cycles4 * 4 + years;
    // The month whose entry in s_days_before_month is the last one not above days.
    uint32_t marchMonth = (5 * days + 2) / 153;
    uint32_t calendarMonth = marchMonth + 3;
    if (calendarMonth > 12) {
        calendarMonth -= 12;
        ++marchYear;
    }
    year = static_cast<short>(marchYear);
    month = static_cast<unsigned short>(calendarMonth);
    day = static_cast<unsigned short>(days - s_days_before_month[marchMonth] + 1);
}

// The broken-down time now, in UTC or local time, from the replaceable clock.
tm NowFields(bool local)
{
    time_t now = static_cast<time_t>(std::floor(ClsClockUtcSeconds()));
    tm fields {};
    if (local)
        localtime_r(&now, &fields);
    else
        gmtime_r(&now, &fields);
    return fields;
}

// strftime of a local date and a count of seconds into that day. The fields are normalised as given
// (so 25:00 is the next day) and carry the local zone in force at that moment for %z and %Z. With a
// locale, names come from it instead of the process's locale.
ClsString FormatFields(const char* format, int year, int month, int day, int seconds, locale_t locale = nullptr)
{
    tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_sec = seconds;
    timegm(&fields);
    tm zone = fields;
    zone.tm_isdst = -1;
    mktime(&zone);
    fields.tm_isdst = zone.tm_isdst;
    fields.tm_gmtoff = zone.tm_gmtoff;
    fields.tm_zone = zone.tm_zone;

    char buffer[s_format_size];
    size_t length = locale != nullptr ? strftime_l(buffer, sizeof buffer, format, &fields, locale)
                                      : strftime(buffer, sizeof buffer, format, &fields);
    return ClsString(buffer, length);
}

int SecondsOfDay(const tm& fields) { return fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec; }

void ReportBadText() { Assert("false", "date.cpp", __LINE__); }
} // namespace

// ClsDate

ClsDate::ClsDate(int year, int month, int day)
{
    SetYMD(static_cast<short>(year), static_cast<unsigned short>(month), static_cast<unsigned short>(day));
}

ClsDate::ClsDate(int serial) { SetInternal(serial); }

void ClsDate::Reset() { *this = ClsDate(); }

void ClsDate::SetYMD(short year, unsigned short month, unsigned short day)
{
    if (year <= 0 || month == 0 || day == 0) {
        Reset();
        return;
    }
    *this = DateFromSerial(SerialFromCivil(year, month, day));
}

void ClsDate::SetInternal(int serial)
{
    if (!IsSerialInRange(serial)) {
        Reset();
        return;
    }
    m_serial = serial;
    CivilFromSerial(serial, m_year, m_month, m_day);
}

void ClsDate::GetYMD(short& year, unsigned short& month, unsigned short& day) const
{
    year = m_year;
    month = m_month;
    day = m_day;
}

ClsDate ClsDate::operator+(int days) const { return DateFromSerial(int64_t(m_serial) + days); }

ClsDate& ClsDate::operator+=(int days) { return *this = *this + days; }

ClsDate ClsDate::operator+(const ClsDateInterval& interval) const
{
    int64_t year = int64_t(m_year) + interval.GetYears();
    int64_t month = int64_t(m_month) + interval.GetMonths();
    NormaliseMonth(year, month);
    if (year <= 0)
        return ClsDate();
    return DateFromSerial(SerialFromCivil(year, month, 1) + m_day + interval.GetDays() - 1);
}

ClsDate& ClsDate::operator+=(const ClsDateInterval& interval) { return *this = *this + interval; }

ClsDate ClsDate::operator-(const ClsDateInterval& interval) const
{
    return *this
        + ClsDateInterval(static_cast<short>(-interval.GetYears()), static_cast<short>(-interval.GetMonths()),
                          static_cast<short>(-interval.GetDays()));
}

ClsDate& ClsDate::operator-=(const ClsDateInterval& interval) { return *this = *this - interval; }

ClsString ClsDate::GetString() const
{
    if (IsNull())
        return ClsString();
    char text[32];
    int length = ClsSnprintf(text, sizeof text, "%04hd-%02hu-%02hu", m_year, m_month, m_day);
    return ClsString(text, static_cast<unsigned long>(length));
}

void ClsDate::SetString(const ClsString& text)
{
    if (text.IsEmpty()) {
        Reset();
        return;
    }
    short year = 0;
    unsigned short month = 0;
    unsigned short day = 0;
    if (ClsSscanf(text, "%04hd-%02hu-%02hu", &year, &month, &day) == 3) {
        SetYMD(year, month, day);
        return;
    }
    ReportBadText();
    Reset();
}

ClsString ClsDate::Format(const char* format) const
{
    if (IsNull())
        return ClsString();
    return FormatFields(format, m_year, m_month, m_day, SecondsOfDay(NowFields(true)));
}

ClsDate ClsDate::GetSystemDate()
{
    tm now = NowFields(false);
    return ClsDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

ClsDate ClsDate::GetLocalDate()
{
    tm now = NowFields(true);
    return ClsDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

int ClsDate::GetDayOfWeek() const { return Modulo(m_serial % 7 - 1, 7) + 1; }

bool ClsDate::IsBusinessDay() const
{
    int day = GetDayOfWeek();
    return day != 1 && day != 7;
}

bool ClsDate::IsValidDate(short year, unsigned short month, unsigned short day)
{
    if (year <= 0 || month == 0 || day == 0)
        return false;
    short readYear = 0;
    unsigned short readMonth = 0;
    unsigned short readDay = 0;
    ClsDate(year, month, day).GetYMD(readYear, readMonth, readDay);
    return readYear == year && readMonth == month && readDay == day;
}

// ClsTime

ClsTime::ClsTime(int hour, int minute, int second)
{
    SetInternal(static_cast<int>(int64_t(hour) * 3600 + int64_t(minute) * 60 + second));
}

ClsTime::ClsTime(int seconds) { SetInternal(seconds); }

void ClsTime::Reset() { *this = ClsTime(); }

void ClsTime::SetHMS(unsigned short hour, unsigned short minute, unsigned short second)
{
    SetInternal(hour * 3600 + minute * 60 + second);
}

void ClsTime::SetInternal(int seconds)
{
    m_seconds = seconds;
    int hour = seconds / 3600;
    m_hour = static_cast<unsigned short>(hour);
    m_minute = static_cast<unsigned short>(seconds / 60 - hour * 60);
    m_second = static_cast<unsigned short>(seconds % 60);
}

void ClsTime::GetHMS(unsigned short& hour, unsigned short& minute, unsigned short& second) const
{
    hour = m_hour;
    minute = m_minute;
    second = m_second;
}

ClsTime ClsTime::operator+(int seconds) const { return ClsTime(m_seconds + seconds); }

ClsTime& ClsTime::operator+=(int seconds)
{
    SetInternal(m_seconds + seconds);
    return *this;
}

ClsString ClsTime::GetString() const
{
    char text[32];
    int length = ClsSnprintf(text, sizeof text, "%02hu:%02hu:%02hu", m_hour, m_minute, m_second);
    return ClsString(text, static_cast<unsigned long>(length));
}

void ClsTime::SetString(const ClsString& text)
{
    if (text.IsEmpty()) {
        Reset();
        return;
    }
    unsigned short hour = 0;
    unsigned short minute = 0;
    unsigned short second = 0;
    if (ClsSscanf(text, "%02hu:%02hu:%02hu", &hour, &minute, &second) == 3) {
        SetHMS(hour, minute, second);
        return;
    }
    ReportBadText();
    Reset();
}

ClsString ClsTime::Format(const char* format) const
{
    tm today = NowFields(true);
    return FormatFields(format, today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, m_seconds);
}

ClsTime ClsTime::GetSystemTime() { return ClsTime(SecondsOfDay(NowFields(false))); }

ClsTime ClsTime::GetLocalTime() { return ClsTime(SecondsOfDay(NowFields(true))); }

uint64_t ClsTime::GetMilliseconds() { return static_cast<uint64_t>(ClsClockMilliseconds()); }

// ClsDateTime

ClsDateTime::ClsDateTime(short year, unsigned short month, unsigned short day, unsigned short hour,
                         unsigned short minute, unsigned short second)
{
    Set(year, month, day, hour, minute, second);
}

ClsDateTime::ClsDateTime(const ClsDate& date, const ClsTime& time) : m_date(date), m_time(time) {}

ClsDateTime::ClsDateTime(double days) { SetInternal(days); }

void ClsDateTime::Reset() { *this = ClsDateTime(); }

void ClsDateTime::Set(short year, unsigned short month, unsigned short day, unsigned short hour,
                      unsigned short minute, unsigned short second)
{
    m_date.SetYMD(year, month, day);
    m_time.SetHMS(hour, minute, second);
}

void ClsDateTime::SetInternal(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 2147483647.0) {
        Assert("std::isfinite(days) && std::fabs(days) <= INT_MAX", "date.cpp", __LINE__);
        Reset();
        return;
    }
    double whole = std::trunc(days);
    double seconds = (days - whole) * s_seconds_per_day;
    // The fraction of a whole second is seldom exact in binary: allow a millisecond before cutting.
    auto time = static_cast<int>(std::trunc(seconds + std::copysign(0.001, seconds)));
    auto serial = static_cast<int64_t>(whole);
    if (time >= s_seconds_per_day || time <= -s_seconds_per_day) {
        serial += time > 0 ? 1 : -1;
        time -= time > 0 ? s_seconds_per_day : -s_seconds_per_day;
    }
    if (!IsSerialInRange(serial)) {
        Reset();
        return;
    }
    m_date.SetInternal(static_cast<int>(serial));
    m_time.SetInternal(time);
}

double ClsDateTime::GetInternal() const
{
    return m_date.GetInternal() + static_cast<double>(m_time.GetInternal()) / s_seconds_per_day;
}

void ClsDateTime::Get(short& year, unsigned short& month, unsigned short& day, unsigned short& hour,
                      unsigned short& minute, unsigned short& second) const
{
    m_date.GetYMD(year, month, day);
    m_time.GetHMS(hour, minute, second);
}

bool ClsDateTime::operator<(const ClsDateTime& other) const
{
    return m_date < other.m_date || (m_date == other.m_date && m_time < other.m_time);
}

ClsString ClsDateTime::GetString() const
{
    if (IsNull())
        return ClsString();
    short year = 0;
    unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0;
    Get(year, month, day, hour, minute, second);
    char text[64];
    int length = ClsSnprintf(text, sizeof text, "%04hd-%02hu-%02hu %02hu:%02hu:%02hu", year, month, day, hour,
                             minute, second);
    return ClsString(text, static_cast<unsigned long>(length));
}

void ClsDateTime::SetString(const ClsString& text)
{
    if (text.IsEmpty()) {
        Reset();
        return;
    }
    short year = 0;
    unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int read = ClsSscanf(text, "%04hd-%02hu-%02hu%c%02hu:%02hu:%02hu", &year, &month, &day, &separator, &hour,
                         &minute, &second);
    if (read >= 3) {
        Set(year, month, day, hour, minute, second);
        return;
    }
    double days = 0;
    if (ClsSscanf(text, "%lf", &days) == 1) {
        SetInternal(days);
        return;
    }
    ReportBadText();
    Reset();
}

ClsString ClsDateTime::Format(const char* format) const
{
    if (IsNull())
        return ClsString();
    short year = 0;
    unsigned short month = 0, day = 0;
    m_date.GetYMD(year, month, day);
    return FormatFields(format, year, month, day, m_time.GetInternal());
}

ClsString ClsDateTime::InternetFormat() const
{
    if (IsNull())
        return ClsString();
    short year = 0;
    unsigned short month = 0, day = 0;
    m_date.GetYMD(year, month, day);
    return FormatFields("%a, %d %b %Y %H:%M:%S %z", year, month, day, m_time.GetInternal(), ClsCLocale());
}

ClsDateTime ClsDateTime::GetSystemDateTime()
{
    tm now = NowFields(false);
    return ClsDateTime(ClsDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday), ClsTime(SecondsOfDay(now)));
}

ClsDateTime ClsDateTime::GetLocalDateTime()
{
    tm now = NowFields(true);
    return ClsDateTime(ClsDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday), ClsTime(SecondsOfDay(now)));
}

ClsDateTime ClsDateTime::ToLocal() const
{
    if (IsNull())
        return *this;
    short year = 0;
    unsigned short month = 0, day = 0, hour = 0, minute = 0, second = 0;
    Get(year, month, day, hour, minute, second);
    tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const time_t when = timegm(&fields);
    tm local {};
    if (localtime_r(&when, &local) == nullptr)
        return *this;
    return ClsDateTime(ClsDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), ClsTime(SecondsOfDay(local)));
}

// ClsDateInterval

bool ClsDateInterval::operator!=(const ClsDateInterval& other) const
{
    return m_years != other.m_years || m_months != other.m_months || m_days != other.m_days;
}

ClsString ClsDateInterval::GetString() const
{
    if (IsNull())
        return ClsString();
    char text[32];
    int length = ClsSnprintf(text, sizeof text, "%04hu-%02hu-%02hu", static_cast<unsigned short>(m_years),
                             static_cast<unsigned short>(m_months), static_cast<unsigned short>(m_days));
    return ClsString(text, static_cast<unsigned long>(length));
}

void ClsDateInterval::SetString(const ClsString& text)
{
    if (text.IsEmpty()) {
        Reset();
        return;
    }
    unsigned short years = 0;
    unsigned short months = 0;
    unsigned short days = 0;
    if (ClsSscanf(text, "%04hu-%02hu-%02hu", &years, &months, &days) == 3) {
        *this = ClsDateInterval(static_cast<short>(years), static_cast<short>(months), static_cast<short>(days));
        return;
    }
    ReportBadText();
    Reset();
}
