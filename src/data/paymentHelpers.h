// Small pieces shared by the server's payment-service code (orders, subscriptions, purchases): a condition
// on one column, an id as text, and a reply member that may be missing.
#pragma once

#include "dataObject.h"
#include "json.h"
#include "string2.h"

inline ClsDataCondition Equals(const char* column, const ClsString& value)
{
    ClsDataCondition where;
    where.And(column, ClsFilterForm::eEquals, value);
    return where;
}

inline ClsString Decimal(long long value)
{
    ClsString text;
    text.Format("%lld", value);
    return text;
}

// A member's text; empty when it is missing or null.
inline ClsString TextOrEmpty(const ClsJson& member)
{
    return member.GetType() == ClsJson::eNull ? ClsString() : member.GetString(false);
}
