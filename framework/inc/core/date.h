// Dates, times of day, date-times and date intervals: small value types whose text forms
// ("%04hd-%02hu-%02hu", "%02hu:%02hu:%02hu") and real-day form (days since 1899-12-30, the time as the
// fraction) are what the database and the server store and exchange. "Now" comes from the replaceable
// UTC clock and elapsed time from the replaceable monotonic clock (clock.h), so tests set time instead of
// waiting. Values hold no shared state: any thread may use its own values; nothing here blocks or locks.
#pragma once

#include "string2.h"

#include <cstdint>

class ClsDateInterval;

// A proleptic Gregorian date held as a serial: 1899-12-31 is 1, 2000-01-01 is 36526, 0 is null.
// Only the years 1 to 9999 that the text form can hold are dates: whatever would give a serial outside
// them (setting it, building it from a calendar date, adding days or an interval) gives null with an
// assertion line, so no sum of serials can overflow.
class ClsDate {
public:
    ClsDate() = default;
    ClsDate(int year, int month, int day);
    explicit ClsDate(int serial);

    void Reset();
    // Null when year <= 0, month == 0 or day == 0. Months above 12 carry into the years and days beyond
    // the month's length into the following months (2021-13-01 is 2022-01-01, 2021-01-32 is 2021-02-01).
    void SetYMD(short year, unsigned short month, unsigned short day);
    void SetInternal(int serial);
    int GetInternal() const { return m_serial; }
    // Year, month and day 0 for a serial of 0 or less.
    void GetYMD(short& year, unsigned short& month, unsigned short& day) const;
    bool IsNull() const { return m_serial == 0; }

    bool operator==(const ClsDate& other) const { return m_serial == other.m_serial; }
    bool operator!=(const ClsDate& other) const { return m_serial != other.m_serial; }
    bool operator<(const ClsDate& other) const { return m_serial < other.m_serial; }
    bool operator>(const ClsDate& other) const { return m_serial > other.m_serial; }
    bool operator<=(const ClsDate& other) const { return m_serial <= other.m_serial; }
    bool operator>=(const ClsDate& other) const { return m_serial >= other.m_serial; }

    ClsDate operator+(int days) const;
    ClsDate& operator+=(int days);
    int operator-(const ClsDate& other) const { return m_serial - other.m_serial; }
    // Calendar arithmetic: years and months first (months carried into years), then the day, which runs
    // into the neighbouring months when it leaves the resulting month.
    ClsDate operator+(const ClsDateInterval& interval) const;
    ClsDate& operator+=(const ClsDateInterval& interval);
    ClsDate operator-(const ClsDateInterval& interval) const;
    ClsDate& operator-=(const ClsDateInterval& interval);

    // "%04hd-%02hu-%02hu"; empty when null.
    ClsString GetString() const;
    // Empty text: null. Otherwise "%04hd-%02hu-%02hu" through SetYMD; any other text asserts and gives null.
    void SetString(const ClsString& text);
    // strftime (at most 1023 characters) of this date at the local time of day now; empty when null.
    ClsString Format(const char* format) const;

    static ClsDate GetSystemDate(); // today in UTC
    static ClsDate GetLocalDate();  // today in local time

    int GetDayOfWeek() const; // 1 Sunday, 2 Monday, ..., 7 Saturday
    bool IsBusinessDay() const;
    static bool IsValidDate(short year, unsigned short month, unsigned short day);

private:
    int32_t m_serial = 0;
    short m_year = 0;
    unsigned short m_month = 0;
    unsigned short m_day = 0;
};

// Seconds since midnight; not limited to one day (90000 seconds is 25:00:00). There is no null time.
class ClsTime {
public:
    ClsTime() = default;
    ClsTime(int hour, int minute, int second);
    explicit ClsTime(int seconds);

    void Reset();
    void SetHMS(unsigned short hour, unsigned short minute, unsigned short second); // no range check
    void SetInternal(int seconds);
    int GetInternal() const { return m_seconds; }
    void GetHMS(unsigned short& hour, unsigned short& minute, unsigned short& second) const;

    bool operator==(const ClsTime& other) const { return m_seconds == other.m_seconds; }
    bool operator!=(const ClsTime& other) const { return m_seconds != other.m_seconds; }
    bool operator<(const ClsTime& other) const { return m_seconds < other.m_seconds; }
    bool operator>(const ClsTime& other) const { return m_seconds > other.m_seconds; }
    bool operator<=(const ClsTime& other) const { return m_seconds <= other.m_seconds; }
    bool operator>=(const ClsTime& other) const { return m_seconds >= other.m_seconds; }

    ClsTime operator+(int seconds) const; // no wrap at 24 hours
    ClsTime& operator+=(int seconds);
    int operator-(const ClsTime& other) const { return m_seconds - other.m_seconds; }

    ClsString GetString() const; // "%02hu:%02hu:%02hu"
    // Empty text: midnight. Otherwise "%02hu:%02hu:%02hu"; any other text asserts and gives midnight.
    void SetString(const ClsString& text);
    // strftime (at most 1023 characters) of today's local date at this time.
    ClsString Format(const char* format) const;

    static ClsTime GetSystemTime(); // time of day now in UTC
    static ClsTime GetLocalTime();  // time of day now in local time
    // The monotonic millisecond clock of every time-out and elapsed time. Any thread, lock-free.
    static uint64_t GetMilliseconds();

private:
    int32_t m_seconds = 0;
    unsigned short m_hour = 0;
    unsigned short m_minute = 0;
    unsigned short m_second = 0;
};

// A date and a time of day; null when the date is null. Its real-day form is serial + seconds / 86400.
class ClsDateTime {
public:
    ClsDateTime() = default;
    ClsDateTime(short year, unsigned short month, unsigned short day, unsigned short hour, unsigned short minute,
                unsigned short second);
    ClsDateTime(const ClsDate& date, const ClsTime& time);
    explicit ClsDateTime(double days);

    void Reset();
    void Set(short year, unsigned short month, unsigned short day, unsigned short hour, unsigned short minute,
             unsigned short second);
    void SetDate(const ClsDate& date) { m_date = date; }
    void SetTime(const ClsTime& time) { m_time = time; }
    const ClsDate& GetDate() const { return m_date; }
    const ClsTime& GetTime() const { return m_time; }
    // The whole part (cut toward zero) is the serial, the fraction the time in whole seconds; a value
    // within a millisecond of the next second counts as that second, so every date-time survives the
    // trip through its real-day form. A value that is not finite or beyond the serial's range asserts
    // and gives null.
    void SetInternal(double days);
    double GetInternal() const;
    void Get(short& year, unsigned short& month, unsigned short& day, unsigned short& hour, unsigned short& minute,
             unsigned short& second) const;
    bool IsNull() const { return m_date.IsNull(); }

    bool operator==(const ClsDateTime& other) const { return m_date == other.m_date && m_time == other.m_time; }
    bool operator!=(const ClsDateTime& other) const { return !(*this == other); }
    bool operator<(const ClsDateTime& other) const;
    bool operator>(const ClsDateTime& other) const { return other < *this; }
    bool operator<=(const ClsDateTime& other) const { return !(other < *this); }
    bool operator>=(const ClsDateTime& other) const { return !(*this < other); }

    // "%04hd-%02hu-%02hu %02hu:%02hu:%02hu"; empty when null.
    ClsString GetString() const;
    // Empty text: null. A text that starts with a date ("%04hd-%02hu-%02hu") is that date, followed after
    // any one separator character by as much of "%02hu:%02hu:%02hu" as it holds (missing parts 0), so
    // "2021-05-04T10:30Z" is 10:30:00. Only a text without a leading date is read as a real number of
    // days ("36526.5"); anything else asserts and gives null. Trailing text is ignored.
    void SetString(const ClsString& text);
    // strftime (at most 1023 characters) of these fields as a local date and time: out-of-range fields
    // are normalised, the weekday and day of the year filled in, and %z / %Z give the local zone at that
    // moment. Empty when null.
    ClsString Format(const char* format) const;
    // "%a, %d %b %Y %H:%M:%S %z" with English day and month names whatever the process locale.
    ClsString InternetFormat() const;

    static ClsDateTime GetSystemDateTime(); // now in UTC
    static ClsDateTime GetLocalDateTime();  // now in local time
    // These fields, read as UTC, in the local time of that moment; null stays null.
    ClsDateTime ToLocal() const;

private:
    ClsDate m_date;
    ClsTime m_time;
};

// Years, months and days; null when all three are 0.
class ClsDateInterval {
public:
    ClsDateInterval() = default;
    ClsDateInterval(short years, short months, short days) : m_years(years), m_months(months), m_days(days) {}

    void Reset() { *this = ClsDateInterval(); }
    bool IsNull() const { return m_years == 0 && m_months == 0 && m_days == 0; }
    bool operator!=(const ClsDateInterval& other) const;
    short GetYears() const { return m_years; }
    short GetMonths() const { return m_months; }
    short GetDays() const { return m_days; }

    ClsString GetString() const; // "%04hu-%02hu-%02hu"; empty when null
    // Empty text: null. Otherwise "%04hu-%02hu-%02hu"; any other text asserts and gives null.
    void SetString(const ClsString& text);

private:
    short m_years = 0;
    short m_months = 0;
    short m_days = 0;
};
