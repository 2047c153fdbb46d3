// Song correlations on a real database: the three-element JSON, the pair as the row's key and the
// request filter that stops at the first parameter it does not know.
#include "jsonParser.h"
#include "recordset.h"
#include "songCorrelation.h"
#include "support.h"
#include "test_database.h"

namespace {

// Checks how a song correlation travels as JSON and how its pair of song ids finds, changes and
// deletes a stored row. The fixture fills Songs before any correlation refers to it and runs the
// class's own step from 68 to 69. Add then stores rows for the request tests. Parameters keeps its
// pairs in the order given, which matters because the same parameters in another order select
// different rows.
ClsList<ClsHttpParameter> Parameters(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    ClsList<ClsHttpParameter> parameters;
    for (const auto& [key, value] : pairs)
        parameters.AddTail(ClsHttpParameter(key, value));
    return parameters;
}

class SongCorrelationTest : public ::testing::Test {
protected:
    SongCorrelationTest()
    {
        db.Run("PRAGMA synchronous = OFF");   // speed only
        db.Run("CREATE TABLE Songs (id INTEGER PRIMARY KEY)");
        // The ids that the tests use as halves of a pair; with foreign keys on, a correlation
        // needs its songs to be here.
        db.Run("INSERT INTO Songs (id) VALUES (5), (6), (12), (34)");
        EXPECT_TRUE(ClsSongCorrelation::Upgrade(68, 69));
        db.Run("PRAGMA foreign_keys = ON");
    }

    static void Add(long long a, long long b, double value)
    {
        ClsSongCorrelation correlation;
        correlation.idSong1 = a;
        correlation.idSong2 = b;
        correlation.correlation = value;
        // A failed ASSERT leaves only Add, so the calling test goes on with the row absent.
        ASSERT_TRUE(correlation.Insert());
    }

    TestDatabase db;
};

TEST_F(SongCorrelationTest, ACorrelationTravelsAsThreeElements)
{
    ClsSongCorrelation correlation;
    correlation.idSong1 = 12;
    correlation.idSong2 = 34;
    correlation.correlation = 0.5;
    ClsJson json;
    ASSERT_TRUE(correlation.ToJson(json));
    ASSERT_EQ(json.GetType(), ClsJson::eArray);
    ASSERT_EQ(json.GetCount(), 3u);
    EXPECT_EQ(json[0].GetInteger(), 12);
    EXPECT_EQ(json[1].GetInteger(), 34);
    EXPECT_DOUBLE_EQ(json[2].GetReal(), 0.5);
    // A song id of 0 means no song and is written as null, while the array keeps its three places.
    correlation.idSong2 = 0;
    ASSERT_TRUE(correlation.ToJson(json));
    EXPECT_EQ(json[1].GetType(), ClsJson::eNull);

    ClsJsonParser parser;
    ClsJson shortArray;
    ClsString error;
    ASSERT_TRUE(parser.Parse("[12]", shortArray, error));
    ClsSongCorrelation read;
    // The 9 is set beforehand to show that an element absent from the array resets its field to 0
    // instead of keeping the old value.
    read.idSong2 = 9;
    ASSERT_TRUE(read.FromJson(shortArray));
    EXPECT_EQ(read.idSong1, 12);
    EXPECT_EQ(read.idSong2, 0);
    EXPECT_EQ(read.m_id, 1);
}

TEST_F(SongCorrelationTest, ThePairNamesTheRowAndTheFilterStopsAtAnUnknownParameter)
{
    Add(5, 6, 0.25);
    Add(5, 12, 0.75);
    // The reversed pair is a row of its own, so the order of the two ids counts.
    Add(6, 5, 0.1);

    ClsSongCorrelation change;
    change.idSong1 = 5;
    change.idSong2 = 6;
    change.correlation = 0.9;
    ASSERT_TRUE(change.Update());
    // With one half of the key at 0 no row is named and Update reports failure.
    change.idSong1 = 0;
    EXPECT_FALSE(change.Update());

    ClsSongCorrelationList ofFive;
    // Reading stops at limit, so idSong2 is not applied: 5 matches (5,6) and (5,12), two rows
    // instead of one.
    ASSERT_TRUE(ofFive.LoadFromRequest(Parameters({{"idSong1", "5"}, {"limit", "10"}, {"idSong2", "6"}})));
    ASSERT_EQ(ofFive.GetCount(), 2u);
    ClsSongCorrelation& first = *ofFive.GetHead()->m_value;
    EXPECT_EQ(first.m_id, 1);
    EXPECT_DOUBLE_EQ(first.correlation, 0.9);

    ClsSongCorrelationList all;
    // Here limit comes first, so not even idSong1 filters and all three rows load.
    ASSERT_TRUE(all.LoadFromRequest(Parameters({{"limit", "10"}, {"idSong1", "5"}})));
    EXPECT_EQ(all.GetCount(), 3u);

    ClsSongCorrelationList injected;
    // The value counts as a whole: read as the number 5 it would give two rows, read as a
    // condition three.
    ASSERT_TRUE(injected.LoadFromRequest(Parameters({{"idSong1", "5 OR 1=1"}})));
    EXPECT_TRUE(injected.IsEmpty());

    ClsSongCorrelation gone;
    gone.idSong1 = 5;
    gone.idSong2 = 12;
    ASSERT_TRUE(gone.Delete());
    ClsSongCorrelationList left;
    ASSERT_TRUE(left.Load(ClsDataCondition(), "idSong1, idSong2"));
    ASSERT_EQ(left.GetCount(), 2u);
}

}
