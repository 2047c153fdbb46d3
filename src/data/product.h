// The catalogue of purchasable products (ClsProduct, table Products), each with a price band and the
// songs it contains (ClsProductItem, table ProductItems). Catalogue data as the server publishes it: a
// product and its items are written together, and a product's JSON also carries its Apple code as "code"
// for older readers. Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsProductItem : public ClsDataObject<ClsProductItem> {
public:
    // The row's fields and "directory".
    bool FromJson(const ClsJson& json) override;
    bool ToJson(ClsJson& json) const override;
    // The row and the directory.
    bool operator!=(const ClsProductItem& other) const;

    // "id", "idProduct" and "idSong" equal; any other key refuses.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    long long idProduct = 0;
    long long idSong = 0;
    ClsString directory;   // the song's folder, read from Songs; not a column

    static const ClsDataTable<ClsProductItem> s_table;
};

class ClsProductItemSet : public ClsDataObjectSet<ClsProductItem> {
public:
    // The items whose song is stored, each with the song's directory; the condition is on ProductItems.
    // False when the statement fails.
    bool Load(const ClsDataCondition& where) override;
};

class ClsProduct : public ClsDataObject<ClsProduct> {
public:
    // In a nested transaction: the row, then every item given this product's id.
    bool Insert() override;
    // In a nested transaction: the items, then the row.
    bool Delete() override;
    // The row's fields and "items" ("code" is not read); a failing item leaves the items empty.
    bool FromJson(const ClsJson& json) override;
    // The row's fields, "code" (the Apple code again) and "items".
    bool ToJson(ClsJson& json) const override;
    // The row and the items by id.
    bool operator!=(const ClsProduct& other) const;

    // "id" and "idPriceBand" equal; "name", "appleCode" and "stripeCode" contain; other keys are passed over
    // (the set's own "purchased" among them).
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    static bool Upgrade(long from, long to);

    ClsString name;
    ClsString appleCode;    // the product in Apple's store
    ClsString stripeCode;   // the product at the payment service
    long long idPriceBand = 0;
    ClsProductItemSet items;   // copies share the item records

    static const ClsDataTable<ClsProduct> s_table;

protected:
    // The items follow the other product's completely.
    bool SyncChildren(const ClsProduct& other) override;
};

class ClsProductSet : public ClsDataObjectSet<ClsProduct> {
public:
    // Purchased-only: the products the current user bought together with every product of price band 1.
    void SetInclude(bool purchasedOnly) { m_purchasedOnly = purchasedOnly; }
    // "purchased" with the value "true" sets purchased-only; everything else is passed over.
    bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where) override;
    // The products with their items. False when a statement fails.
    bool Load(const ClsDataCondition& where) override;

private:
    bool m_purchasedOnly = false;
};
