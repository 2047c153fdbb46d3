// Correlations between ordered pairs of catalogue songs (ClsSongCorrelation, table SongCorrelations). The
// table exists in every installation but only a server fills it. A row has no id of its own: the pair of
// songs names it for Update and Delete, and every correlation carries the id 1, so the collection
// operations that find records by id do not serve this class. A correlation travels as the JSON array
// [idSong1, idSong2, correlation]. Application loop thread only; operations may block on the database.
#pragma once

#include "dataObject.h"

class ClsSongCorrelation : public ClsDataObject<ClsSongCorrelation> {
public:
    ClsSongCorrelation() { m_id = 1; }

    // One row; both ids bound as they are (0 stays 0). No id is generated.
    bool Insert() override;
    // The correlation of the pair; false without a statement when either song id is 0.
    bool Update() const override;
    // Every row of the pair.
    bool Delete() override;
    // Elements 0 and 1 are the song ids (null or missing is 0), element 2 the correlation. Always true.
    bool FromJson(const ClsJson& json) override;
    // [idSong1, idSong2, correlation], an id 0 as null. Always true.
    bool ToJson(ClsJson& json) const override;
    // Either song differs, or the correlations are not exactly equal.
    bool operator!=(const ClsSongCorrelation& other) const;
    // "idSong1" and "idSong2" equal, bound; the first other parameter ends the filter and it and the
    // parameters after it are passed over. Always true.
    static bool ProcessFilterParameters(const ClsList<ClsHttpParameter>& parameters, ClsDataCondition& where);
    // Creates SongCorrelations in the step from 68 to 69; every other step does nothing and succeeds.
    static bool Upgrade(long from, long to);

    long long idSong1 = 0;
    long long idSong2 = 0;
    double correlation = 0.0;
};

// Correlations in query order. False when the statement fails.
class ClsSongCorrelationList : public ClsDataObjectList<ClsSongCorrelation> {
public:
    bool Load(const ClsDataCondition& where, const ClsString& order) override;
};
