// Persistent records and their collections. A record class T derives from ClsDataObject<T> and names its
// table and fields once in a ClsDataTable<T>; from that the template writes the SELECT, INSERT, UPDATE and
// DELETE texts, binds and reads every column, writes and reads its JSON and compares records, so a class
// states only what is particular to it. Collections (set by id, list and array in query order) load with a
// condition and synchronise against another collection in one nested transaction: flag 1 inserts what only
// the other holds, 2 updates what both hold, 4 deletes what only this one holds.
// SQL text comes only from the program: values from a request or a server reply travel in a
// ClsDataCondition as bound parameters. Records and collections belong to the application loop thread;
// operations may block on the database and allocate, and take no lock.
#pragma once

#include "array.h"
#include "database.h"
#include "date.h"
#include "http.h"
#include "json.h"
#include "list.h"
#include "log.h"
#include "map.h"
#include "pointer.h"
#include "recordset.h"
#include "string2.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <variant>

// Synchronisation flags.
constexpr int eSyncInsert = 1;
constexpr int eSyncUpdate = 2;
constexpr int eSyncDelete = 4;
constexpr int eSyncAll = 7;

// How a request parameter restricts a column.
enum class ClsFilterForm {
    eEquals,    // column = value
    eContains,  // column LIKE %value%
    eBitTest,   // (column & value) <> 0
    eLike,      // column LIKE value, the value being the pattern
    eGreater,   // column > value
    eAtMost,    // column <= value
};

// One request parameter a class accepts: its name and the column it restricts (the name when null).
struct ClsDataFilter {
    const char* m_key;
    ClsFilterForm m_form;
    const char* m_column = nullptr;
};

// The WHERE part of a load: SQL text written by the program, with a "?" for every value that came from
// outside, and those values in placeholder order. Converting from a text makes a condition without values.
class ClsDataCondition {
public:
    ClsDataCondition() = default;
    ClsDataCondition(const ClsString& sql) : m_sql(sql) {}
    ClsDataCondition(const char* sql) : m_sql(sql) {}

    const ClsString& GetText() const { return m_sql; }
    bool IsEmpty() const { return m_sql.IsEmpty(); }
    unsigned long GetValueCount() const { return m_values.GetCount(); }

    // Appends program-written SQL, after " AND " when the condition is not empty.
    void And(const ClsString& sql);
    // Appends a condition on column in the given form with value bound (a containment pattern is bound
    // as the value with "%" on both sides).
    void And(const char* column, ClsFilterForm form, const ClsString& value);
    // Appends another condition in parentheses, text and values, after " AND " (nothing for an empty one).
    void AndCondition(const ClsDataCondition& other);
    // Adds the condition of every parameter in order by the filter named after it. A parameter without a
    // filter gives false at once, unless ignoreUnknown, which passes it over.
    bool AndParameters(const ClsList<ClsHttpParameter>& parameters, std::initializer_list<ClsDataFilter> filters,
                       bool ignoreUnknown = false);
    // This condition put in place of the one "%s" of a program-written frame such as
    // "idSong IN (SELECT id FROM Songs WHERE %s)"; the values go with it.
    ClsDataCondition Within(const char* frame) const;
    // own (program-written SQL without values), then this condition in parentheses after " AND " when
    // there is one: no condition a caller passes can widen what own allows.
    ClsDataCondition Restrict(const ClsString& own) const;
    // Binds the values from placeholder index first on.
    bool Bind(ClsRecordset& recordset, int first) const;

private:
    ClsString m_sql;
    ClsList<ClsString> m_values;
};

// Runs program-written statements in order; stops at the first failure (false).
bool ClsDataExecute(std::initializer_list<const char*> statements);
// Rebuilds a table under a new schema: "PRAGMA foreign_keys = OFF", rename table to temp, create, copy
// (INSERT ... SELECT ... FROM temp), drop temp, stopping at the first failure; then, in every case,
// "PRAGMA foreign_keys = ON".
bool ClsDataRebuildTable(const char* table, const char* temp, const char* create, const char* copy);
// The same with the rows copied by several statements in order.
bool ClsDataRebuildTable(const char* table, const char* temp, const char* create,
                         std::initializer_list<const char*> copies);

// Adds the text column "<column>2" to table and fills it, row by row, with the date-time text of the
// real-day value in column; a row that cannot be written keeps an empty text (traced). False when the
// column cannot be added or read.
bool ClsDataDaysToText(const char* table, const char* column);

// Field flags.
constexpr int eFieldNullable = 1;   // an id stored as NULL when 0 (and NULL read as 0)
constexpr int eFieldNoJson = 2;     // not part of the record's JSON
constexpr int eFieldJsonDays = 4;   // a date-time written to JSON as its real-day number
constexpr int eFieldInteger = 8;    // a long long that is a count or position, not an id: 0 travels as 0

// One column of a record class: its name, the member that holds it, flags, and its JSON key when that
// differs from the column name. A long travels as a 32-bit integer, a long long as a 64-bit id.
template <class T>
struct ClsDataField {
    using Member = std::variant<ClsString T::*, long long T::*, long T::*, double T::*, bool T::*, ClsDate T::*,
                                ClsDateTime T::*, ClsDateInterval T::*>;

    const char* m_column = nullptr;
    Member m_member;
    int m_flags = 0;
    const char* m_key = nullptr;

    const char* GetKey() const { return m_key != nullptr ? m_key : m_column; }
};

// The statement texts of a table with the column "id" and then the columns added, in order.
class ClsDataTableBase {
public:
    const char* GetName() const { return m_name; }
    const ClsString& GetSelect() const { return m_select; }   // "SELECT id, a, b FROM T"
    const ClsString& GetInsert() const { return m_insert; }   // "INSERT INTO T(id, a, b) VALUES(?, ?, ?)"
    const ClsString& GetUpdate() const { return m_update; }   // "UPDATE T SET a = ?, b = ? WHERE id = ?"
    const ClsString& GetDelete() const { return m_delete; }   // "DELETE FROM T WHERE id = ?"

protected:
    ClsDataTableBase(const char* table, const ClsList<const char*>& columns);

private:
    const char* m_name;
    ClsString m_select;
    ClsString m_insert;
    ClsString m_update;
    ClsString m_delete;
};

// A record class's table: its name and its fields after the id, in column order. Each class defines one
// constant instance, s_table, from program literals.
template <class T>
class ClsDataTable : public ClsDataTableBase {
public:
    ClsDataTable(const char* table, std::initializer_list<ClsDataField<T>> fields)
        : ClsDataTableBase(table, Columns(fields))
    {
        for (const ClsDataField<T>& field : fields)
            m_fields.Add(field);
    }

    unsigned long GetCount() const { return m_fields.GetCount(); }

    // Calls visit(field, member pointer) for each field in column order; stops at the first false.
    template <class Visit>
    bool ForEachField(Visit visit) const
    {
        for (const ClsDataField<T>* field = m_fields.GetFirst(); field != nullptr; m_fields.GetNext(field)) {
            if (!std::visit([&](auto member) { return visit(*field, member); }, field->m_member))
                return false;
        }
        return true;
    }

private:
    static ClsList<const char*> Columns(std::initializer_list<ClsDataField<T>> fields)
    {
        ClsList<const char*> columns;
        for (const ClsDataField<T>& field : fields)
            columns.AddTail(field.m_column);
        return columns;
    }

    ClsArray<ClsDataField<T>> m_fields;
};

// The per-type column and JSON conversions behind ClsDataTable (flags as above).
namespace ClsDataValue {
bool Bind(ClsRecordset& recordset, int index, const ClsString& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const long long& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const long& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const double& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const bool& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const ClsDate& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const ClsDateTime& value, int flags);
bool Bind(ClsRecordset& recordset, int index, const ClsDateInterval& value, int flags);
// A value the column does not hold in a form the type takes leaves value unchanged (with a trace).
void Read(ClsRecordset& recordset, int column, ClsString& value, int flags);
void Read(ClsRecordset& recordset, int column, long long& value, int flags);
void Read(ClsRecordset& recordset, int column, long& value, int flags);
void Read(ClsRecordset& recordset, int column, double& value, int flags);
void Read(ClsRecordset& recordset, int column, bool& value, int flags);
void Read(ClsRecordset& recordset, int column, ClsDate& value, int flags);
void Read(ClsRecordset& recordset, int column, ClsDateTime& value, int flags);
void Read(ClsRecordset& recordset, int column, ClsDateInterval& value, int flags);
ClsJson ToJson(const ClsString& value, int flags);
ClsJson ToJson(const long long& value, int flags);
ClsJson ToJson(const long& value, int flags);
ClsJson ToJson(const double& value, int flags);
ClsJson ToJson(const bool& value, int flags);
ClsJson ToJson(const ClsDate& value, int flags);
ClsJson ToJson(const ClsDateTime& value, int flags);
ClsJson ToJson(const ClsDateInterval& value, int flags);
void FromJson(ClsString& value, const ClsJson& json, int flags);
void FromJson(long long& value, const ClsJson& json, int flags);
void FromJson(long& value, const ClsJson& json, int flags);
void FromJson(double& value, const ClsJson& json, int flags);
void FromJson(bool& value, const ClsJson& json, int flags);
void FromJson(ClsDate& value, const ClsJson& json, int flags);
void FromJson(ClsDateTime& value, const ClsJson& json, int flags);
void FromJson(ClsDateInterval& value, const ClsJson& json, int flags);
} // namespace ClsDataValue

// The base of every record: its last error text and the rights checks. Copies never take the error text.
class ClsDataObjectBase {
public:
    ClsDataObjectBase() = default;
    ClsDataObjectBase(const ClsDataObjectBase&) {}
    ClsDataObjectBase& operator=(const ClsDataObjectBase&) { return *this; }
    // gcc 12 reports the destructor's own writes as a use after free when a counted pointer's release is
    // inlined around it; see pointer.h for why that path does not exist.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    virtual ~ClsDataObjectBase() = default;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    virtual bool canInsert() const { return canChange(); }
    virtual bool canUpdate() const { return canChange(); }
    virtual bool canDelete() const { return canChange(); }
    // True unless in server mode.
    virtual bool canChange() const { return !isServer(); }
    // The base versions report the assertion "false" and fail: a class that writes provides them.
    virtual bool Insert();
    virtual bool Update() const;
    virtual bool Delete();
    virtual bool FromJson(const ClsJson& json);
    virtual bool ToJson(ClsJson& json) const;

    // Server mode: set once by a server program at process start, before any record is used and before
    // other threads run; any thread may read it. The application never sets it.
    static bool isServer();
    static void setServer(bool server);

    // Not part of the record's value: const operations report their failure here too.
    mutable ClsString m_error;
};

// Ends a nested transaction: Commit when ok, else Rollback and false.
bool ClsDataEndTransaction(bool ok);
// select, then " WHERE " and the condition's text when there is one, then " ORDER BY " and order when
// order is not empty.
ClsString ClsDataSelect(const ClsString& select, const ClsDataCondition& where, const ClsString& order);

// A record class that names its table and fields in a static member s_table.
template <class T>
concept ClsTableRecord = requires { T::s_table.GetName(); };

// A record of class T (T derives from ClsDataObject<T>). With a table T gets the column-driven Insert,
// Update, Delete, JSON and comparison below and overrides only what differs; without one each class
// writes its own.
template <class T>
class ClsDataObject : public ClsDataObjectBase {
public:
    // The other record is not consulted.
    virtual bool canSync(const T& other) const
    {
        (void)other;
        return canUpdate();
    }
    // Makes the stored row follow other: nothing when the two are equal (operator!=), otherwise other's
    // Update and SyncChildren in one nested transaction. This object keeps its values in memory.
    virtual bool Sync(const T& other);

    // GenerateId for the table (a record with an id keeps it), then one INSERT of every column.
    bool Insert() override;
    // Fails at once with id 0; otherwise one UPDATE of every column by id.
    bool Update() const override;
    // DELETE of the row with this id.
    bool Delete() override;
    // Fails for a value that is not an object. Every field is overwritten: a missing or null key gives
    // 0, an empty text or a null date.
    bool FromJson(const ClsJson& json) override;
    // An object of "id" and every field under its key.
    bool ToJson(ClsJson& json) const override;

    // True when the id or any field differs. Classes with children extend it.
    bool operator!=(const T& other) const;

    // The request filter of a class that accepts no parameter: true only when there is none.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
    {
        return where.AndParameters(parameters, {});
    }

    // Reads the id and then every field from the row's columns from first on.
    void ReadRow(ClsRecordset& recordset, int first);
    // Binds every field from placeholder index first on. Texts are bound in place (not copied): the record
    // must stay alive and unchanged until the statement has run and the recordset is closed.
    bool BindFields(ClsRecordset& recordset, int first) const;

    long long m_id = 0;

protected:
    // GenerateId for the table, then sql: the table's INSERT or a variant with the same placeholders.
    // When given, idError or rowError becomes m_error as the id or the statement fails.
    bool InsertRow(const ClsString& sql, const char* idError = nullptr, const char* rowError = nullptr);
    // With id 0 false; otherwise sql: the table's UPDATE or a variant with the same placeholders.
    bool UpdateRow(const ClsString& sql) const;
    // A record whose items are written with it, in one transaction: the row's UPDATE and then each item's
    // Update; the items' Delete and then the row's. On failure m_error becomes the failing part's text.
    template <class Items>
    bool UpdateWithItems(const Items& items, const char* rowError, const char* itemError) const;
    template <class Items>
    bool DeleteWithItems(const Items& items, const char* itemError, const char* rowError);
    // The children's part of Sync, inside its transaction; a class with children syncs them here.
    virtual bool SyncChildren(const T& other)
    {
        (void)other;
        return true;
    }

    // This class's counter slot for GenerateId.
    static inline ClsPointer<long long> s_idCounter;

private:
    const T& Self() const { return static_cast<const T&>(*this); }
    T& Self() { return static_cast<T&>(*this); }
};

template <class T>
bool ClsDataObject<T>::Sync(const T& other)
{
    if (!(Self() != other))
        return true;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    return ClsDataEndTransaction(other.Update() && SyncChildren(other));
}

template <class T>
bool ClsDataObject<T>::Insert()
{
    if constexpr (ClsTableRecord<T>)
        return InsertRow(T::s_table.GetInsert());
    else
        return ClsDataObjectBase::Insert();
}

template <class T>
bool ClsDataObject<T>::Update() const
{
    if constexpr (ClsTableRecord<T>)
        return UpdateRow(T::s_table.GetUpdate());
    else
        return ClsDataObjectBase::Update();
}

template <class T>
bool ClsDataObject<T>::InsertRow(const ClsString& sql, const char* idError, const char* rowError)
{
    ClsDatabase* database = ClsDatabase::GetSingleton();
    const long long given = m_id;
    const long long previous = database->ResolveId(given);
    if (!database->GenerateId(T::s_table.GetName(), m_id, s_idCounter)) {
        if (idError != nullptr)
            m_error = idError;
        return false;
    }
    ClsRecordset recordset;
    if (recordset.PrepareKept(sql) && recordset.Bind(0, m_id, true) && BindFields(recordset, 1) && recordset.Execute(true))
        return true;
    if (rowError != nullptr)
        m_error = rowError;
    // No row took the new id: a retry starts again from the id the record came with, and its temporary
    // id names what it named before.
    m_id = given;
    database->RestoreTempId(given, previous);
    return false;
}

template <class T>
template <class Items>
bool ClsDataObject<T>::UpdateWithItems(const Items& items, const char* rowError, const char* itemError) const
{
    if (m_id == 0)
        return false;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    bool ok = UpdateRow(T::s_table.GetUpdate());
    if (!ok)
        m_error = rowError;
    else if (!(ok = items.ForEach([](auto& item) { return item.Update(); })))
        m_error = itemError;
    return ClsDataEndTransaction(ok);
}

template <class T>
template <class Items>
bool ClsDataObject<T>::DeleteWithItems(const Items& items, const char* itemError, const char* rowError)
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    bool ok = items.ForEach([](auto& item) { return item.Delete(); });
    if (!ok)
        m_error = itemError;
    else if (!(ok = ClsDataObject::Delete()))
        m_error = rowError;
    return ClsDataEndTransaction(ok);
}

template <class T>
bool ClsDataObject<T>::UpdateRow(const ClsString& sql) const
{
    if (m_id == 0)
        return false;
    ClsRecordset recordset;
    int last = static_cast<int>(T::s_table.GetCount());
    return recordset.PrepareKept(sql) && BindFields(recordset, 0) && recordset.Bind(last, m_id) &&
           recordset.Execute(true);
}

template <class T>
bool ClsDataObject<T>::Delete()
{
    if constexpr (ClsTableRecord<T>) {
        // A temporary id names no row here (binding one would look it up among the inserted ones).
        if (m_id < 0)
            return ClsDatabase::GetSingleton()->GetConnection() != nullptr;
        ClsRecordset recordset;
        return recordset.PrepareKept(T::s_table.GetDelete()) && recordset.Bind(0, m_id) && recordset.Execute(true);
    } else {
        return ClsDataObjectBase::Delete();
    }
}

template <class T>
bool ClsDataObject<T>::FromJson(const ClsJson& json)
{
    if constexpr (ClsTableRecord<T>) {
        if (json.GetType() != ClsJson::eObject)
            return false;
        ClsDataValue::FromJson(m_id, json["id"], 0);
        T& self = Self();
        return T::s_table.ForEachField([&](const ClsDataField<T>& field, auto member) {
            if ((field.m_flags & eFieldNoJson) == 0)
                ClsDataValue::FromJson(self.*member, json[field.GetKey()], field.m_flags);
            return true;
        });
    } else {
        return ClsDataObjectBase::FromJson(json);
    }
}

template <class T>
bool ClsDataObject<T>::ToJson(ClsJson& json) const
{
    if constexpr (ClsTableRecord<T>) {
        json.SetNull();
        json["id"] = CreateJsonId(m_id);
        const T& self = Self();
        return T::s_table.ForEachField([&](const ClsDataField<T>& field, auto member) {
            if ((field.m_flags & eFieldNoJson) == 0)
                json[field.GetKey()] = ClsDataValue::ToJson(self.*member, field.m_flags);
            return true;
        });
    } else {
        return ClsDataObjectBase::ToJson(json);
    }
}

template <class T>
bool ClsDataObject<T>::operator!=(const T& other) const
{
    if (m_id != other.m_id)
        return true;
    const T& self = Self();
    // ForEachField stops (false) at the first difference.
    return !T::s_table.ForEachField([&](const ClsDataField<T>&, auto member) { return !(self.*member != other.*member); });
}

template <class T>
void ClsDataObject<T>::ReadRow(ClsRecordset& recordset, int first)
{
    ClsDataValue::Read(recordset, first, m_id, 0);
    T& self = Self();
    int column = first + 1;
    T::s_table.ForEachField([&](const ClsDataField<T>& field, auto member) {
        ClsDataValue::Read(recordset, column++, self.*member, field.m_flags);
        return true;
    });
}

template <class T>
bool ClsDataObject<T>::BindFields(ClsRecordset& recordset, int first) const
{
    const T& self = Self();
    int index = first;
    return T::s_table.ForEachField([&](const ClsDataField<T>& field, auto member) {
        return ClsDataValue::Bind(recordset, index++, self.*member, field.m_flags);
    });
}

// What the three collections share: visiting records, the rights check, synchronisation, JSON and
// loading rows. Empty pointers in a collection are passed over.
namespace ClsDataRecords {

template <class T, class Visit>
bool ForEach(const ClsMap<long long, ClsPointer<T>>& map, Visit visit)
{
    for (auto* node = map.GetFirst(); node != nullptr; map.GetNext(node)) {
        if (!node->m_value.IsNull() && !visit(*node->m_value.GetData())) {
            map.EndIteration();
            return false;
        }
    }
    return true;
}

template <class T, class Visit>
bool ForEach(const ClsList<ClsPointer<T>>& list, Visit visit)
{
    for (auto* node = list.GetHead(); node != nullptr; node = node->m_next) {
        if (!node->m_value.IsNull() && !visit(*node->m_value.GetData()))
            return false;
    }
    return true;
}

template <class T, class Visit>
bool ForEach(const ClsArray<ClsPointer<T>>& array, Visit visit)
{
    for (const ClsPointer<T>* item = array.GetFirst(); item != nullptr; array.GetNext(item)) {
        if (!item->IsNull() && !visit(*item->GetData()))
            return false;
    }
    return true;
}

// The id by which a record meets its counterpart in the other collection: a temporary id that already
// has a row stands for that row's id, so the same new record met again is found; 0 (no row) meets nothing.
inline long long MatchId(long long id)
{
    return id < 0 ? ClsDatabase::GetSingleton()->ResolveId(id) : id;
}

// The records of a collection by match id (records without one are left out), for synchronisation's
// lookups: one flat table with linear probing, so indexing a large collection costs one allocation rather
// than one node per record. A later record with the same id replaces the earlier one. Slot id 0 is free.
template <class T>
class IdIndex {
public:
    IdIndex() = default;
    IdIndex(const IdIndex&) = delete;
    IdIndex& operator=(const IdIndex&) = delete;
    ~IdIndex() { free(m_slots); }

    // Indexes every record of records; false when memory runs out (the index is then incomplete).
    template <class Collection>
    bool Fill(const Collection& records)
    {
        if (!Reserve(records.GetCount()))
            return false;
        return ForEach(records, [&](T& record) {
            long long id = MatchId(record.m_id);
            return id == 0 || Insert(id, &record);
        });
    }
    bool Insert(long long id, T* record)
    {
        if (!Reserve(m_count + 1))
            return false;
        Slot& slot = Probe(m_slots, m_mask, id);
        if (slot.m_id == 0) {
            slot.m_id = id;
            ++m_count;
        }
        slot.m_record = record;
        return true;
    }
    // The record indexed under the match id of id, or null.
    T* Find(long long id) const
    {
        id = MatchId(id);
        return id != 0 && m_slots != nullptr ? Probe(m_slots, m_mask, id).m_record : nullptr;
    }

private:
    struct Slot {
        long long m_id;
        T* m_record;
    };

    // The slot holding id, or the free one where it would go (the table always has free slots).
    static Slot& Probe(Slot* slots, unsigned long mask, long long id)
    {
        // Fibonacci hashing spreads ids that differ only in their high bits (other installations' blocks).
        unsigned long i = static_cast<unsigned long>((static_cast<unsigned long long>(id) * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
        while (slots[i].m_id != 0 && slots[i].m_id != id)
            i = (i + 1) & mask;
        return slots[i];
    }
    // Room for count records with at most half the slots taken.
    bool Reserve(unsigned long count)
    {
        unsigned long size = m_mask + 1;
        if (m_slots != nullptr && 2 * count <= size)
            return true;
        size = 16;
        while (size < 2 * count)
            size *= 2;
        Slot* slots = static_cast<Slot*>(calloc(size, sizeof(Slot)));
        if (slots == nullptr)
            return false;
        for (unsigned long i = 0; m_slots != nullptr && i <= m_mask; ++i)
            if (m_slots[i].m_id != 0)
                Probe(slots, size - 1, m_slots[i].m_id) = m_slots[i];
        free(m_slots);
        m_slots = slots;
        m_mask = size - 1;
        return true;
    }

    Slot* m_slots = nullptr;
    unsigned long m_mask = 0;
    unsigned long m_count = 0;
};

// The records of a collection by match id, for synchronisation. A set whose records all sit under their
// match ids (as loaded and parsed sets do) is searched through its own map, so a large set needs no index
// of its own; any other collection, or a set with a record under another key (a new record inserted since
// it was added), is indexed. Records inserted during a synchronisation are added to an index alongside.
template <class T>
class IdFinder {
public:
    // False when memory runs out.
    template <class Collection>
    bool Fill(const Collection& records)
    {
        return m_index.Fill(records);
    }
    bool Fill(const ClsMap<long long, ClsPointer<T>>& map)
    {
        for (auto* node = map.GetFirst(); node != nullptr; map.GetNext(node)) {
            long long id = node->m_value.IsNull() ? 0 : MatchId(node->m_value->m_id);
            if (id != 0 && id != node->m_key) {
                map.EndIteration();
                return m_index.Fill(map);
            }
        }
        m_map = &map;
        return true;
    }
    bool Insert(long long id, T* record) { return m_index.Insert(id, record); }
    // As IdIndex::Find.
    T* Find(long long id) const
    {
        if (m_map == nullptr)
            return m_index.Find(id);
        if (T* inserted = m_index.Find(id))
            return inserted;
        id = MatchId(id);
        const auto* node = id != 0 ? m_map->Lookup(id) : nullptr;
        T* record = node != nullptr ? node->m_value.GetData() : nullptr;
        // A record without a match id under a temporary key is met by nothing, as in an index.
        return record != nullptr && MatchId(record->m_id) == id ? record : nullptr;
    }

private:
    const ClsMap<long long, ClsPointer<T>>* m_map = nullptr;
    IdIndex<T> m_index;
};

// Do two sets of records differ: other counts, or a record whose id the other set lacks or whose
// counterpart differs (operator!=)?
template <class T>
bool SetsDiffer(const ClsMap<long long, ClsPointer<T>>& mine, const ClsMap<long long, ClsPointer<T>>& other)
{
    if (mine.GetCount() != other.GetCount())
        return true;
    return !ForEach(mine, [&](T& record) {
        const auto* match = other.Lookup(record.m_id);
        return match != nullptr && !match->m_value.IsNull() && !(record != *match->m_value);
    });
}

// Do two lists of records differ: other lengths, or a pair at one position that differs?
template <class T>
bool ListsDiffer(const ClsList<ClsPointer<T>>& mine, const ClsList<ClsPointer<T>>& other)
{
    if (mine.GetCount() != other.GetCount())
        return true;
    for (auto *a = mine.GetHead(), *b = other.GetHead(); a != nullptr; a = a->m_next, b = b->m_next) {
        if (a->m_value.IsNull() != b->m_value.IsNull() || (!a->m_value.IsNull() && *a->m_value != *b->m_value))
            return true;
    }
    return false;
}

// May Sync with these flags be applied: every record it would update, delete or insert allows it, and
// (with limitDeletions) no more than five would be deleted. Changes nothing.
template <class T, class Collection>
bool CanSync(const Collection& mine, const Collection& other, int flags, bool limitDeletions)
{
    IdFinder<T> otherIndex, mineIndex;
    if (!otherIndex.Fill(other) || !mineIndex.Fill(mine))
        return false;
    int deletions = 0;
    bool ok = ForEach(mine, [&](T& record) {
        if (otherIndex.Find(record.m_id) != nullptr)
            return (flags & eSyncUpdate) == 0 || record.canUpdate();
        if ((flags & eSyncDelete) == 0 || record.m_id == 0)
            return true;
        if (!record.canDelete() || (limitDeletions && deletions >= 5))
            return false;
        ++deletions;
        return true;
    });
    return ok && ForEach(other, [&](T& record) {
        if (mineIndex.Find(record.m_id) != nullptr)
            return (flags & eSyncUpdate) == 0 || record.canUpdate();
        return (flags & eSyncInsert) == 0 || record.canInsert();
    });
}

// Makes the stored rows of mine follow other in one nested transaction: deletes (4), then updates (2)
// and inserts (1) in other's order. A record of other inserted once counts as present if met again. A
// record of mine without an id stands for no row of the other side (the placeholder row 0 that records
// of nobody point at) and is never deleted. The collections themselves are not changed; inserted records
// of other keep their new ids.
template <class T, class Collection>
bool Sync(const Collection& mine, const Collection& other, int flags)
{
    IdFinder<T> otherIndex, mineIndex;
    if (!otherIndex.Fill(other) || !mineIndex.Fill(mine))
        return false;
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    bool ok = (flags & eSyncDelete) == 0 || ForEach(mine, [&](T& record) {
        return record.m_id == 0 || otherIndex.Find(record.m_id) != nullptr || record.Delete();
    });
    ok = ok && ForEach(other, [&](T& incoming) {
        if (T* stored = mineIndex.Find(incoming.m_id))
            return (flags & eSyncUpdate) == 0 || stored->Sync(incoming);
        if ((flags & eSyncInsert) == 0)
            return true;
        return incoming.Insert() && mineIndex.Insert(incoming.m_id, &incoming);
    });
    return ClsDataEndTransaction(ok);
}

// A JSON array of the records' objects; null for no records or when one record fails.
template <class T, class Collection>
ClsJson ToJson(const Collection& records, unsigned long count)
{
    ClsJson json = CreateJsonArray();
    if (count == 0)
        return json;
    json.SetCount(count);
    unsigned long i = 0;
    if (!ForEach(records, [&](T& record) { return record.ToJson(json[i++]); }))
        return ClsJson();
    return json;
}

// Hands add() one new record per element of a JSON array, in order; null has no elements. Any other
// value (an error object, a text, a number) is no list of records: false, as is the first element that
// fails its FromJson.
template <class T, class Add>
bool FromJson(const ClsJson& json, Add add)
{
    if (json.GetType() == ClsJson::eNull)
        return true;
    if (json.GetType() != ClsJson::eArray)
        return false;
    for (unsigned long i = 0; i < json.GetCount(); ++i) {
        ClsPointer<T> record = ClsMakePointer<T>();
        if (!record->FromJson(json[i]) || !add(record))
            return false;
    }
    return true;
}

// Runs a program-written SELECT of "id" and T's fields in column order with the condition's values bound
// from index first on, and hands add() one new record per row. False when the statement fails.
template <class T, class Add>
bool Query(const ClsString& sql, const ClsDataCondition& where, int first, Add add)
{
    ClsRecordset recordset;
    if (!recordset.Prepare(sql) || !where.Bind(recordset, first))
        return false;
    while (recordset.GetNextRow(true)) {
        ClsPointer<T> record = ClsMakePointer<T>();
        record->ReadRow(recordset, 0);
        add(record);
    }
    return recordset.GetLastErrorCode() == 0;
}

// The SELECT of a class with a table, or the assertion "false" for a collection class that was meant to
// provide its own Load.
template <class T, class Add>
bool LoadTable(const ClsDataCondition& where, const ClsString& order, Add add)
{
    if constexpr (ClsTableRecord<T>) {
        return Query<T>(ClsDataSelect(T::s_table.GetSelect(), where, order), where, 0, add);
    } else {
        (void)where;
        (void)order;
        (void)add;
        Assert("false", "dataObject.h", __LINE__);
        return false;
    }
}

// Empties records, then fills them from a JSON array as FromJson above; emptied again on failure.
template <class T, class Collection, class Add>
bool Refill(Collection& records, const ClsJson& json, Add add)
{
    records.RemoveAll();
    if (FromJson<T>(json, add))
        return true;
    records.RemoveAll();
    return false;
}

// The end of a load by id: "Not Found" for no record, the record for one, the assertion "false" for more.
template <class T>
bool TakeSingle(bool loaded, unsigned long count, const ClsPointer<T>& first, ClsPointer<T>& out, ClsString& error)
{
    if (!loaded)
        return false;
    if (count == 0) {
        error = "Not Found";
        return false;
    }
    if (count > 1) {
        Assert("false", "dataObject.h", __LINE__);
        return false;
    }
    out = first;
    return true;
}

// The condition of a request: T's filter, then the collection's own (own(parameters, where)); "Bad Request"
// when either refuses.
template <class T, class Own>
bool RequestCondition(const ClsList<ClsHttpParameter>& parameters, Own own, ClsDataCondition& where, ClsString& error)
{
    if (T::ProcessFilterParameters(parameters, where) && own(parameters, where))
        return true;
    error = "Bad Request";
    return false;
}

// "a,b,c" of a list of ids, for an IN list; empty for none.
ClsString IdList(const ClsList<long long>& ids);
// "id IN (a,b,c)" of a list of ids, or of the ids of records; empty for none.
ClsString IdCondition(const ClsList<long long>& ids);
// A request's comma-separated list of integers ("3, 5,8") as program text for an IN list ("3,5,8");
// false for an empty list or anything that is not such a list, so no request text reaches the SQL.
bool IdListText(const ClsString& value, ClsString& list);
template <class T, class Collection>
ClsString IdCondition(const Collection& records)
{
    ClsList<long long> ids;
    ForEach(records, [&](T& record) { return ids.AddTail(record.m_id) != nullptr; });
    return IdCondition(ids);
}

// A server reply applied to stored records: the reply becomes a collection, and stored.Sync runs with it
// when stored.canSync allows it with the same flags. A reply that is no array of records ("Bad Request")
// or one the rights check refuses ("Forbidden", such as an empty reply that would delete more than five
// records) writes nothing.
template <class Collection>
bool SyncFromJson(Collection& stored, const ClsJson& json, int flags)
{
    Collection incoming;
    if (!incoming.FromJson(json)) {
        stored.m_error = "Bad Request";
        return false;
    }
    if (!stored.canSync(incoming, flags)) {
        stored.m_error = "Forbidden";
        return false;
    }
    return stored.Sync(incoming, flags);
}

} // namespace ClsDataRecords

// Records keyed by id (a new record without one under a temporary key of its own). Load adds to what the
// set holds, replacing records with the same id.
template <class T>
class ClsDataObjectSet : public ClsMap<long long, ClsPointer<T>> {
public:
    using Map = ClsMap<long long, ClsPointer<T>>;

    virtual ~ClsDataObjectSet() = default;

    // Adds the rows that satisfy where (empty: all). A class with a table loads every column; any
    // other set class provides its own.
    virtual bool Load(const ClsDataCondition& where)
    {
        return ClsDataRecords::LoadTable<T>(where, ClsString(), [&](const ClsPointer<T>& record) { Add(record); });
    }
    // One record by id into out: "Not Found" when there is none. Meant for an empty set.
    virtual bool LoadById(long long id, ClsPointer<T>& out)
    {
        ClsString where;
        where.Format("id = %lld", id);
        bool loaded = Load(where);
        ClsPointer<T> first;
        if (auto* node = Map::GetFirst()) {
            first = node->m_value;
            Map::EndIteration();
        }
        return ClsDataRecords::TakeSingle(loaded, Map::GetCount(), first, out, m_error);
    }
    // The records with these ids; true without a query for none.
    virtual bool LoadByIds(const ClsList<long long>& ids)
    {
        ClsString where = ClsDataRecords::IdCondition(ids);
        return where.IsEmpty() || Load(where);
    }
    // The records a request's parameters select: T's filter, then the set's own; "Bad Request" when
    // either refuses.
    virtual bool LoadFromRequest(const ClsList<ClsHttpParameter>& parameters)
    {
        ClsDataCondition where;
        auto own = [&](const ClsList<ClsHttpParameter>& p, ClsDataCondition& w) { return ProcessFilterParameters(p, w); };
        return ClsDataRecords::RequestCondition<T>(parameters, own, where, m_error) && Load(where);
    }
    // The records whose ids the other set holds.
    virtual bool LoadByIds(const ClsDataObjectSet<T>& other)
    {
        ClsString where = ClsDataRecords::IdCondition<T>(other.AsMap());
        return where.IsEmpty() || Load(where);
    }
    // The set's own share of a request filter (options of the set class).
    virtual bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
    {
        (void)parameters;
        (void)where;
        return true;
    }
    // May Sync(other, flags) be applied (at most five deletions)? Sync never asks by itself.
    virtual bool canSync(const ClsDataObjectSet<T>& other, int flags) const
    {
        return ClsDataRecords::CanSync<T>(AsMap(), other.AsMap(), flags, true);
    }
    // Makes the stored rows follow other under the flags in one nested transaction.
    virtual bool Sync(const ClsDataObjectSet<T>& other, int flags)
    {
        return ClsDataRecords::Sync<T>(AsMap(), other.AsMap(), flags);
    }

    // Replaces the records by those of a JSON array (null: none). False, with the set empty, for any
    // other value and at the first element that fails.
    bool FromJson(const ClsJson& json)
    {
        return ClsDataRecords::Refill<T>(*this, json, [&](const ClsPointer<T>& record) { return Add(record); });
    }
    ClsJson ToJson() const { return ClsDataRecords::ToJson<T>(AsMap(), Map::GetCount()); }
    // Applies a server reply: see ClsDataRecords::SyncFromJson.
    bool SyncFromJson(const ClsJson& json, int flags)
    {
        return ClsDataRecords::SyncFromJson<ClsDataObjectSet<T>>(*this, json, flags);
    }

    // Puts a record under its id. A record without one (new, not stored yet) goes under a temporary id of
    // its own, so a set keeps every new record; the record's id stays 0.
    bool Add(const ClsPointer<T>& record)
    {
        long long key = record->m_id != 0 ? record->m_id : ClsDatabase::GetSingleton()->GetTempId();
        return Map::Insert(key, record);
    }
    // Calls visit(T&) for each record in iteration order; stops at the first false.
    template <class Visit>
    bool ForEach(Visit visit) const
    {
        return ClsDataRecords::ForEach(AsMap(), visit);
    }
    // The first record in iteration order; empty when there is none.
    ClsPointer<T> First() const
    {
        ClsPointer<T> first;
        if (auto* node = Map::GetFirst()) {
            first = node->m_value;
            Map::EndIteration();
        }
        return first;
    }

    ClsString m_error;

private:
    const Map& AsMap() const { return *this; }
};

// Records in the order of their query (the child records of a parent). Load appends.
template <class T>
class ClsDataObjectList : public ClsList<ClsPointer<T>> {
public:
    using List = ClsList<ClsPointer<T>>;

    virtual ~ClsDataObjectList() = default;

    // Appends the rows that satisfy where in the order of the order clause (empty: the database's).
    // A class with a table loads every column; any other list class provides its own.
    virtual bool Load(const ClsDataCondition& where, const ClsString& order)
    {
        return ClsDataRecords::LoadTable<T>(where, order, [&](const ClsPointer<T>& record) { List::AddTail(record); });
    }
    // As for sets.
    virtual bool LoadById(long long id, ClsPointer<T>& out)
    {
        ClsString where;
        where.Format("id = %lld", id);
        bool loaded = Load(where, ClsString());
        ClsPointer<T> first = List::IsEmpty() ? ClsPointer<T>() : List::GetHead()->m_value;
        return ClsDataRecords::TakeSingle(loaded, List::GetCount(), first, out, m_error);
    }
    virtual bool LoadFromRequest(const ClsList<ClsHttpParameter>& parameters)
    {
        ClsDataCondition where;
        auto own = [&](const ClsList<ClsHttpParameter>& p, ClsDataCondition& w) { return ProcessFilterParameters(p, w); };
        return ClsDataRecords::RequestCondition<T>(parameters, own, where, m_error) && Load(where, ClsString());
    }
    virtual bool LoadByIds(const ClsDataObjectList<T>& other)
    {
        ClsString where = ClsDataRecords::IdCondition<T>(other.AsList());
        return where.IsEmpty() || Load(where, ClsString());
    }
    virtual bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
    {
        (void)parameters;
        (void)where;
        return true;
    }
    virtual bool canSync(const ClsDataObjectList<T>& other, int flags) const
    {
        return ClsDataRecords::CanSync<T>(AsList(), other.AsList(), flags, true);
    }
    virtual bool Sync(const ClsDataObjectList<T>& other, int flags)
    {
        return ClsDataRecords::Sync<T>(AsList(), other.AsList(), flags);
    }

    // As for sets, appending in array order.
    bool FromJson(const ClsJson& json)
    {
        return ClsDataRecords::Refill<T>(*this, json, [&](const ClsPointer<T>& record) { return List::AddTail(record) != nullptr; });
    }
    ClsJson ToJson() const { return ClsDataRecords::ToJson<T>(AsList(), List::GetCount()); }
    bool SyncFromJson(const ClsJson& json, int flags)
    {
        return ClsDataRecords::SyncFromJson<ClsDataObjectList<T>>(*this, json, flags);
    }
    // Calls visit(T&) for each record in list order; stops at the first false.
    template <class Visit>
    bool ForEach(Visit visit) const
    {
        return ClsDataRecords::ForEach(AsList(), visit);
    }

    ClsString m_error;

private:
    const List& AsList() const { return *this; }
};

// Records in the order of their query, synchronised always as with flags 7 and without a deletion limit.
template <class T>
class ClsDataObjectArray : public ClsArray<ClsPointer<T>> {
public:
    using Array = ClsArray<ClsPointer<T>>;

    virtual ~ClsDataObjectArray() = default;

    // Appends the rows that satisfy where in the order of the order clause.
    virtual bool Load(const ClsDataCondition& where, const ClsString& order)
    {
        return ClsDataRecords::LoadTable<T>(where, order, [&](const ClsPointer<T>& record) { Array::Add(record); });
    }
    virtual bool canSync(const ClsDataObjectArray<T>& other) const
    {
        return ClsDataRecords::CanSync<T>(AsArray(), other.AsArray(), eSyncAll, false);
    }
    virtual bool Sync(const ClsDataObjectArray<T>& other)
    {
        return ClsDataRecords::Sync<T>(AsArray(), other.AsArray(), eSyncAll);
    }

private:
    const Array& AsArray() const { return *this; }
};

// A parent record and its children written together in one nested transaction: the parent's row with
// writeParent(), then every child in collection order, first given the parent's id by link(child), then
// inserted. False, everything rolled back, at the first failure.
template <class Children, class Write, class Link>
bool ClsDataInsertFamily(Write writeParent, Children& children, Link link)
{
    if (!ClsDatabase::GetSingleton()->BeginTransaction())
        return false;
    bool ok = writeParent() && children.ForEach([&](auto& child) {
        link(child);
        return child.Insert();
    });
    return ClsDataEndTransaction(ok);
}

// Deletes the rows of childTable whose column link holds id, then the row id of table, in one nested
// transaction. Both names are program text.
bool ClsDataDeleteFamily(const char* table, const char* childTable, const char* link, long long id);
