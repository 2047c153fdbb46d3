// The price side of the catalogue: price bands (ClsPriceBand, table PriceBands) that products point to,
// each with its amounts per currency and subscribable (ClsPriceBandItem, table PriceBandItems),
// currencies (ClsCurrency, table Currencies) and countries with their default currency (ClsCountry,
// table Countries). Catalogue data as the server publishes it; a band and its items are written
// together. Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsPriceBandItem : public ClsDataObject<ClsPriceBandItem> {
public:
    // "id", "idPriceBand", "idCurrency" and "idSubscribable" equal; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idPriceBand = 0;
    long long idCurrency = 0;
    long long idSubscribable = 0;
    double dbAmount = 0.0;   // the band's amount in this currency; JSON "amount"

    static const ClsDataTable<ClsPriceBandItem> s_table;
};

class ClsPriceBandItemSet : public ClsDataObjectSet<ClsPriceBandItem> {};

class ClsPriceBand : public ClsDataObject<ClsPriceBand> {
public:
    // In a nested transaction: the row, then every item given this band's id.
    bool Insert() override;
    // In a nested transaction: the items, then the row.
    bool Delete() override;
    // The row's fields and "items"; a failing item leaves the items empty.
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    // The row and the items by id.
    bool operator!=(const ClsPriceBand& other) const;

    // "id" equals, "name" contains; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString name;
    ClsPriceBandItemSet items;   // copies share the item records

    static const ClsDataTable<ClsPriceBand> s_table;

protected:
    // The items follow the other band's completely.
    bool SyncChildren(const ClsPriceBand& other) override;
};

class ClsPriceBandSet : public ClsDataObjectSet<ClsPriceBand> {
public:
    // The bands with their items. False when a statement fails.
    bool Load(const ClsDataCondition& where) override;
};

// Bands in the order of the query, without their items.
class ClsPriceBandArray : public ClsDataObjectArray<ClsPriceBand> {};

class ClsCurrency : public ClsDataObject<ClsCurrency> {
public:
    // "id" equals, "name" and "code" contain; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString name;
    ClsString format;   // kept and exchanged unchanged
    ClsString code;     // the currency's code at the payment service

    static const ClsDataTable<ClsCurrency> s_table;
};

// A collection GET also marks the currency of the caller's language "best".
class ClsCurrencySet : public ClsDataObjectSet<ClsCurrency> {
public:
    // Server mode: answers a request for the resource (restServer.cpp); always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);
};
class ClsCurrencyArray : public ClsDataObjectArray<ClsCurrency> {};

class ClsCountry : public ClsDataObject<ClsCountry> {
public:
    // "id" equals, "name" contains; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString name;
    long long idDefaultCurrency = 0;

    static const ClsDataTable<ClsCountry> s_table;
};

// A collection GET also marks the country of the caller's language "best".
class ClsCountrySet : public ClsDataObjectSet<ClsCountry> {
public:
    // Server mode: answers a request for the resource (restServer.cpp); always true.
    bool ProcessRequest(const ClsHttpRequest& request, const ClsString& body, ClsHttpResponse& response,
                        ClsString& responseBody);
};
class ClsCountryArray : public ClsDataObjectArray<ClsCountry> {};
