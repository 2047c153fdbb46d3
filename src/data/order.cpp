// Orders and their items: storage, JSON, loads and schema steps (see order.h).
#include "order.h"

#include "paymentMethod.h"
#include "session.h"
#include "subscription.h"

// Stores orders with their items and takes an order from the request to the payment service.
// Insert resets the payment fields, writes the order row and then its items, and in server mode
// calls InsertStripe once those rows are stored; ReachedService then decides whether a failed
// order is removed. Loads read the orders first and hang the items on them by idOrder. OwnText
// ties filters and ordinary loads to the current user, while the LoadAll variants leave that out.
const ClsDataTable<ClsOrderItem> ClsOrderItem::s_table("OrderItems", {
    {"idOrder", &ClsOrderItem::idOrder},
    {"idUser", &ClsOrderItem::idUser},
    {"idProduct", &ClsOrderItem::idProduct, eFieldNullable},
    {"idSubscribable", &ClsOrderItem::idSubscribable, eFieldNullable},
    {"idPlan", &ClsOrderItem::idPlan, eFieldNullable},
    {"externalID", &ClsOrderItem::externalID},
    {"idCurrency", &ClsOrderItem::idCurrency},
    {"amount", &ClsOrderItem::amount},
    {"fxRate", &ClsOrderItem::fxRate},
    {"datetime", &ClsOrderItem::datetime},
});

// successURL, cancelURL and paymentType have no column: they travel in JSON only, and a load from
// the database does not bring them back.
const ClsDataTable<ClsOrder> ClsOrder::s_table("Orders", {
    {"idUser", &ClsOrder::idUser},
    {"stripeCheckoutSessionID", &ClsOrder::stripeCheckoutSessionID},
    {"stripePaymentIntentID", &ClsOrder::stripePaymentIntentID},
    {"idPaymentMethod", &ClsOrder::idPaymentMethod, eFieldNullable},
    {"idCurrency", &ClsOrder::idCurrency},
    {"amount", &ClsOrder::amount},
    {"datetime", &ClsOrder::datetime},
    {"status", &ClsOrder::status, eFieldInteger},
    {"failureMessage", &ClsOrder::failureMessage},
    {"rememberPaymentMethod", &ClsOrder::rememberPaymentMethod},
});

namespace {

// For user 12 this is "idUser = 12", a condition that fits both tables because each has that
// column.
ClsString OwnText()
{
    ClsString own;
    own.Format("idUser = %lld", CurrentUserId());
    return own;
}

bool OwnFilter(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where,
               std::initializer_list<ClsDataFilter> filters)
{
    where.And(OwnText());
    // The user condition is in place before any parameter is read, so a request can narrow the
    // rows but still gets it when it sends no parameter.
    return where.AndParameters(parameters, filters);
}

} // namespace

// ---- items ----

bool ClsOrderItem::FromJson(const ClsJson& json)
{
    if (!ClsDataObject::FromJson(json))
        return false;
    // idUser is a table field and may have come in with the JSON, so it is overwritten after the
    // base has read it.
    idUser = CurrentUserId();
    return true;
}

bool ClsOrderItem::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    // Replaces whatever the base wrote, even for an item that LoadAll brought from another user.
    json["idUser"] = CreateJsonId(CurrentUserId());
    return true;
}

bool ClsOrderItem::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return OwnFilter(parameters, where, {{"id", ClsFilterForm::eEquals}, {"idOrder", ClsFilterForm::eEquals}});
}

bool ClsOrderItem::Upgrade(long from, long to)
{
    // Two steps concern this table: 56 to 57 creates it, 64 to 65 adds idSubscribable by
    // rebuilding it.
    if (to != from + 1)
        return true;
    if (from == 56)
        return ClsDataExecute({"CREATE TABLE OrderItems (id INTEGER PRIMARY KEY,idOrder INTEGER NOT NULL,"
                               "idUser INTEGER NOT NULL,idProduct INTEGER NULL,idPlan INTEGER NULL,"
                               "externalID TEXT NOT NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,"
                               "fxRate REAL NOT NULL,datetime REAL NOT NULL,FOREIGN KEY(idOrder) REFERENCES Orders(id),"
                               "FOREIGN KEY(idUser) REFERENCES Users(id),FOREIGN KEY(idProduct) REFERENCES Products(id),"
                               "FOREIGN KEY(idPlan) REFERENCES Plans(id),"
                               "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
    if (from != 64)
        return true;
    // Song items of older orders belong to the legacy songs group.
    ClsString songs;
    songs.Format("INSERT INTO OrderItems (id, idOrder, idUser, idProduct, idSubscribable, idPlan, externalID, "
                 "idCurrency, amount, fxRate, datetime) SELECT id, idOrder, idUser, idProduct, %lld, idPlan, "
                 "externalID, idCurrency, amount, fxRate, datetime FROM TempOrderItems WHERE idProduct IS NOT NULL",
                 ClsSubscribable::LegacySongsId());
    // The two copies split the old rows by idProduct: rows without a product get NULL as
    // idSubscribable, rows with one get the legacy songs group. Together they take each old row
    // once and keep its id.
    return ClsDataRebuildTable(
        "OrderItems", "TempOrderItems",
        "CREATE TABLE OrderItems (id INTEGER PRIMARY KEY,idOrder INTEGER NOT NULL,idUser INTEGER NOT NULL,"
        "idProduct INTEGER NULL,idSubscribable INTEGER NULL,idPlan INTEGER NULL,externalID TEXT NOT NULL,"
        "idCurrency INTEGER NOT NULL,amount REAL NOT NULL,fxRate REAL NOT NULL,datetime REAL NOT NULL,"
        "FOREIGN KEY(idOrder) REFERENCES Orders(id),FOREIGN KEY(idUser) REFERENCES Users(id),"
        "FOREIGN KEY(idProduct) REFERENCES Products(id),FOREIGN KEY(idSubscribable) REFERENCES Subscribables(id),"
        "FOREIGN KEY(idPlan) REFERENCES Plans(id),FOREIGN KEY(idCurrency) REFERENCES Currencies(id))",
        {"INSERT INTO OrderItems (id, idOrder, idUser, idProduct, idSubscribable, idPlan, externalID, idCurrency, "
         "amount, fxRate, datetime) SELECT id, idOrder, idUser, idProduct, NULL, idPlan, externalID, idCurrency, "
         "amount, fxRate, datetime FROM TempOrderItems WHERE idProduct IS NULL",
         songs});
}

bool ClsOrderItemSet::Load(const ClsDataCondition& where)
{
    // The answer is true whatever the base load returns.
    ClsDataObjectSet::Load(where.Restrict(OwnText()));
    return true;
}

bool ClsOrderItemSet::LoadAll(const ClsDataCondition& where)
{
    // Reads items of all users, so the caller has to choose the condition with care.
    ClsDataObjectSet::Load(where);
    return true;
}

bool ClsOrderItemList::Load(const ClsDataCondition& where, const ClsString& order)
{
    ClsDataObjectList::Load(where.Restrict(OwnText()), order);
    return true;
}

// ---- orders ----

bool ClsOrder::Insert()
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    // Inside an outer transaction the rows would not be final when the payment service is called,
    // and a later rollback would wipe the record of what it did.
    if (isServer() && database->InTransaction()) {
        m_error = "Orders are placed one at a time";
        return false;
    }
    if (!database->BeginTransaction())
        return false;
    // Outside server mode the order is only stored and no payment service is involved.
    if (!isServer())
        return ClsDataEndTransaction(InsertInternal());
    // The rows are kept before the payment service hears of the order, so that every step it takes is
    // recorded on them as it happens, whatever a later step does.
    if (!ClsDataEndTransaction(InsertInternal())) {
        // InsertInternal leaves a more exact message for a failed item; this one covers failures
        // that set none, such as the end of the transaction.
        if (m_error.IsEmpty())
            m_error = "Failed to insert order";
        return false;
    }
    if (InsertStripe())
        return true;
    // An order that did reach the service stays stored although the answer is false, so the ids
    // recorded on it are not lost.
    if (!ReachedService()) {
        // Nothing of it is at the service: the order goes again, as if never stored.
        const ClsString error = m_error;
        // Delete can set an error of its own, so the saved one is put back and the caller learns
        // why the order failed.
        Delete();
        m_error = error;
    }
    return false;
}

bool ClsOrder::ReachedService() const
{
    // Either id on the order is proof enough; the items are searched only when both are empty.
    if (!stripePaymentIntentID.IsEmpty() || !stripeCheckoutSessionID.IsEmpty())
        return true;
    bool reached = false;
    // Returning false ends the walk, so it stops at the first item that has an external id.
    items.ForEach([&](ClsOrderItem& item) {
        reached = !item.externalID.IsEmpty();
        return !reached;
    });
    return reached;
}

void ClsOrder::ClearPaymentState()
{
    // These fields can arrive with the request's JSON. A payment intent id left in place would
    // make ReachedService answer true for an order the service never saw, and a status left in
    // place could claim progress that was never made.
    idUser = CurrentUserId();
    status = eNew;
    stripeCheckoutSessionID = "";
    stripePaymentIntentID = "";
    failureMessage = "";
    // A payment method of another user is dropped, not refused: the order goes on without one.
    if (idPaymentMethod != 0 && !ClsPaymentMethodSet::IsOwn(idPaymentMethod))
        idPaymentMethod = 0;
}

bool ClsOrder::InsertInternal()
{
    ClearPaymentState();
    // Has to come before InsertRow, which stores the fields as they stand at that moment.
    if (isServer() && !PriceFromCatalogue())
        return false;
    // Replaces any time sent with the order.
    datetime = ClsDateTime::GetSystemDateTime();
    if (!InsertRow(s_table.GetInsert(), "Failed to generate order id", "Failed to insert order"))
        return false;
    // The items follow the order row because their idOrder refers to it and m_id is known only
    // now. The first item that fails ends the walk.
    bool inserted = items.ForEach([&](ClsOrderItem& item) {
        item.idOrder = m_id;
        item.idUser = idUser;
        item.externalID = "";   // a plan's subscription id is the payment service's to give
        // An item that brings its own time keeps it; the others share the order's.
        if (item.datetime.IsNull())
            item.datetime = datetime;
        return item.Insert();
    });
    if (!inserted)
        m_error = "Failed to insert order item";
    return inserted;
}

bool ClsOrder::Update() const
{
    return UpdateWithItems(items, "Failed to update order", "Failed to update order item");
}

bool ClsOrder::Delete() { return DeleteWithItems(items, "Failed to delete order item", "Failed to delete order"); }

bool ClsOrder::FromJson(const ClsJson& json)
{
    ClsDataObject::FromJson(json);
    idUser = CurrentUserId();
    // These three are not table fields, so the base does not read them.
    successURL = json["successURL"].GetString(false);
    cancelURL = json["cancelURL"].GetString(false);
    paymentType = json["paymentType"].GetString(false);
    items.FromJson(json["items"]);
    return true;
}

bool ClsOrder::ToJson(ClsJson& json) const
{
    if (!ClsDataObject::ToJson(json))
        return false;
    // As with the items, the current user's id replaces the stored one.
    json["idUser"] = CreateJsonId(CurrentUserId());
    json["successURL"] = successURL;
    json["cancelURL"] = cancelURL;
    json["paymentType"] = paymentType;
    json["items"] = items.ToJson();
    return true;
}

bool ClsOrder::operator!=(const ClsOrder& other) const
{
    // The item lists are compared only when everything before them is equal.
    return ClsDataObject::operator!=(other) || successURL != other.successURL || cancelURL != other.cancelURL ||
           paymentType != other.paymentType || ClsDataRecords::ListsDiffer<ClsOrderItem>(items, other.items);
}

bool ClsOrder::SyncChildren(const ClsOrder& other)
{
    return items.Sync(other.items, eSyncAll);
}

bool ClsOrder::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    return OwnFilter(parameters, where, {{"id", ClsFilterForm::eEquals}});
}

bool ClsOrder::Upgrade(long from, long to)
{
    if (from != 56 || to != 57)
        return true;
    // The same step creates OrderItems, whose idOrder refers to this table.
    return ClsDataExecute({"CREATE TABLE Orders (id INTEGER PRIMARY KEY,idUser INTEGER NOT NULL,"
                           "stripeCheckoutSessionID STRING NOT NULL,stripePaymentIntentID STRING NOT NULL,"
                           "idPaymentMethod INTEGER NULL,idCurrency INTEGER NOT NULL,amount REAL NOT NULL,"
                           "datetime REAL NOT NULL,status INTEGER NOT NULL,failureMessage STRING NOT NULL,"
                           "rememberPaymentMethod INTEGER NOT NULL,FOREIGN KEY(idUser) REFERENCES Users(id),"
                           "FOREIGN KEY(idPaymentMethod) REFERENCES PaymentMethods(id),"
                           "FOREIGN KEY(idCurrency) REFERENCES Currencies(id))"});
}

bool ClsOrderSet::LoadWith(const ClsDataCondition& where, bool own)
{
    const ClsDataCondition rows = own ? where.Restrict(OwnText()) : where;
    if (!ClsDataObjectSet::Load(rows))
        return false;
    ClsOrderItemSet items;
    // The items reuse the orders' condition as a subquery: "idUser = 12" becomes "idOrder IN
    // (SELECT id FROM Orders WHERE idUser = 12)". An empty condition stays empty, since wrapping
    // it would leave a WHERE with nothing behind it.
    const ClsDataCondition itemRows = rows.IsEmpty() ? rows : rows.Within("idOrder IN (SELECT id FROM Orders WHERE %s)");
    if (!(own ? items.Load(itemRows) : items.LoadAll(itemRows))) {
        m_error = "Failed to load order";
        return false;
    }
    for (auto* node = items.GetFirst(); node != nullptr; items.GetNext(node)) {
        // An item whose order is not in this set is passed over.
        if (auto* parent = Lookup(node->m_value->idOrder))
            parent->m_value->items.AddTail(node->m_value);
    }
    return true;
}

bool ClsOrderSet::Load(const ClsDataCondition& where)
{
    return LoadWith(where, true);
}

bool ClsOrderSet::LoadAll(const ClsDataCondition& where)
{
    return LoadWith(where, false);
}

bool ClsOrderSet::canSync(const ClsDataObjectSet<ClsOrder>& other, int flags) const
{
    if (ClsDataObjectBase::isServer() && (flags & eSyncInsert) != 0) {
        // The walk breaks off at the first order this set does not hold. With orders 3 and 4 here,
        // a sync of 3 and 4 goes on to the base check, while one of 3 and 9 is refused, in keeping
        // with Insert's rule that orders are placed one at a time.
        bool placesOrder = !other.ForEach([&](ClsOrder& order) { return Lookup(order.m_id) != nullptr; });
        if (placesOrder)
            return false;
    }
    return ClsDataObjectSet::canSync(other, flags);
}
