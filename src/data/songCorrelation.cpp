// Song correlations (see songCorrelation.h).
#include "songCorrelation.h"

// Moves song correlations between the SongCorrelations table, objects and JSON arrays. Single rows
// are written through statements keyed by the pair of song ids, while the list's Load reads many
// rows under a condition such as the one ProcessFilterParameters extends. Upgrade creates the
// table these statements need, so it has to run before them.
bool ClsSongCorrelation::Insert()
{
    ClsRecordset recordset;
    return recordset.Prepare("INSERT INTO SongCorrelations(idSong1, idSong2, correlation) VALUES(?, ?, ?)") &&
           recordset.Bind(0, idSong1) && recordset.Bind(1, idSong2) && recordset.Bind(2, correlation) &&
           recordset.Execute(true);
}

bool ClsSongCorrelation::Update() const
{
    if (idSong1 == 0 || idSong2 == 0)
        return false;
    ClsRecordset recordset;
    // Parameters are numbered from 0 in the order of the question marks, so the correlation comes
    // first here but last in Insert. The && chain stops at the first step that fails.
    return recordset.Prepare("UPDATE SongCorrelations SET correlation = ? WHERE idSong1 = ? AND idSong2 = ?") &&
           recordset.Bind(0, correlation) && recordset.Bind(1, idSong1) && recordset.Bind(2, idSong2) &&
           recordset.Execute(true);
}

bool ClsSongCorrelation::Delete()
{
    ClsString sql;
    sql.Format("DELETE FROM SongCorrelations WHERE idSong1 = %lld AND idSong2 = %lld", idSong1, idSong2);
    return ClsDatabase::GetSingleton()->ExecuteSQL(sql);
}

bool ClsSongCorrelation::FromJson(const ClsJson& json)
{
    RetrieveJsonId(idSong1, json[0]);
    RetrieveJsonId(idSong2, json[1]);
    RetrieveJsonReal(correlation, json[2]);
    return true;
}

bool ClsSongCorrelation::ToJson(ClsJson& json) const
{
    json.SetNull();
    json[0] = CreateJsonId(idSong1);
    json[1] = CreateJsonId(idSong2);
    json[2] = CreateJsonReal(correlation);
    return true;
}

bool ClsSongCorrelation::operator!=(const ClsSongCorrelation& other) const
{
    return idSong1 != other.idSong1 || idSong2 != other.idSong2 || correlation != other.correlation;
}

bool ClsSongCorrelation::ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where)
{
    // For idSong1=5, x=1, idSong2=7 only idSong1 = 5 is added, because the loop ends at x.
    for (auto* node = parameters.GetHead(); node != nullptr; node = node->m_next) {
        const ClsHttpParameter& parameter = node->m_value;
        if (parameter.name == "idSong1")
            where.And("idSong1", ClsFilterForm::eEquals, parameter.value);
        else if (parameter.name == "idSong2")
            where.And("idSong2", ClsFilterForm::eEquals, parameter.value);
        else
            break;
    }
    return true;
}

bool ClsSongCorrelation::Upgrade(long from, long to)
{
    // Only the exact step matches: a call with 68 and 70 would create no table and still return
    // true.
    if (from != 68 || to != 69)
        return true;
    return ClsDataExecute({"CREATE TABLE SongCorrelations (idSong1 INTEGER NOT NULL,idSong2 INTEGER NOT NULL,"
                           "correlation REAL NOT NULL,FOREIGN KEY(idSong1) REFERENCES Songs(id),"
                           "FOREIGN KEY(idSong2) REFERENCES Songs(id))"});
}

bool ClsSongCorrelationList::Load(const ClsDataCondition& where, const ClsString& order)
{
    ClsRecordset recordset;
    // The condition supplies both the SQL text and its values; binding starts at 0 because the
    // SELECT has no parameters of its own.
    if (!recordset.Prepare(ClsDataSelect("SELECT idSong1, idSong2, correlation FROM SongCorrelations", where, order)) ||
        !where.Bind(recordset, 0))
        return false;
    while (recordset.GetNextRow(true)) {
        ClsPointer<ClsSongCorrelation> correlation(new ClsSongCorrelation);
        recordset.GetColumn(0, correlation->idSong1);
        recordset.GetColumn(1, correlation->idSong2);
        recordset.GetColumn(2, correlation->correlation);
        // Rows are appended without emptying the list first, so a second Load adds to the first.
        AddTail(correlation);
    }
    // The loop's end alone does not show success, so the error code decides; rows read before a
    // failure stay in the list.
    return recordset.GetLastErrorCode() == 0;
}
