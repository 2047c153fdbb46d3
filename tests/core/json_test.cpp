// JSON values: kinds changing on demand, deep copies, conversions, equality and the record-field
// functions that decide how ids, dates and missing values travel.
#include "date.h"
#include "json.h"
#include "jsonParser.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {
std::string Text(const ClsJson& json)
{
    return std::string(json.GetString(false));
}

ClsJson Parsed(const char* text)
{
    ClsJson value;
    ClsString error;
    ClsJsonParser parser;
    EXPECT_TRUE(parser.Parse(ClsString(text), value, error)) << error;
    return value;
}

// A parsed record of a few members, as the server sends them: a nested object, a heap text, a number.
constexpr const char* s_record =
    R"({"song":{"title":"Amazing Grace","keys":[1,2]},"ccli":"a text too long to sit inline","n":7})";
} // namespace

TEST(JsonValue, IndexingByNameTurnsAStringIntoAnObjectWithOneNullMember)
{
    ClsJson json("x");
    json["a"];
    EXPECT_EQ(json.GetType(), ClsJson::eObject);
    EXPECT_EQ(Text(json), R"({"a":null})");
}

TEST(JsonValue, IndexingNullByPositionMakesAnArrayOfNulls)
{
    ClsJson json;
    json[3];
    EXPECT_EQ(json.GetType(), ClsJson::eArray);
    EXPECT_EQ(json.GetCount(), 4u);
    EXPECT_EQ(Text(json), "[null,null,null,null]");
}

TEST(JsonValue, ConstReadsOfMissingPartsGiveNullWithoutChangingTheValue)
{
    ClsJson json;
    json["a"] = 1;
    json["b"] = 2;
    const ClsJson& view = json;
    EXPECT_EQ(view.GetCount(), 0u);
    EXPECT_EQ(view["missing"].GetType(), ClsJson::eNull);
    EXPECT_EQ(view[0].GetType(), ClsJson::eNull);
    EXPECT_EQ(view["a"][5]["z"].GetType(), ClsJson::eNull);
    EXPECT_EQ(view.GetObject("b").GetInteger(), 2);
    EXPECT_EQ(view.GetType(), ClsJson::eObject);
}

TEST(JsonValue, SetCountResizesAnArray)
{
    ClsJson json;
    json[0] = "keep";
    json[4] = 5;
    json.SetCount(2);
    EXPECT_EQ(Text(json), R"(["keep",null])");
}

TEST(JsonValue, CopiesAreDeep)
{
    ClsJson original;
    original["list"][0] = "a";
    original["list"][1]["n"] = 1;
    ClsJson copy(original);
    copy["list"][1]["n"] = 2;
    copy["list"][2] = true;
    EXPECT_EQ(Text(original), R"({"list":["a",{"n":1}]})");
    EXPECT_EQ(Text(copy), R"({"list":["a",{"n":2},true]})");
    EXPECT_TRUE(original != copy);
}

TEST(JsonValue, AssigningAPartOfItselfKeepsThatPart)
{
    ClsJson reply;
    reply["data"]["songs"][0]["id"] = 7;
    reply["status"] = "ok";
    reply = reply["data"];
    EXPECT_EQ(Text(reply), R"({"songs":[{"id":7}]})");

    ClsJson list;
    list[0][0] = 1;
    list[0][1] = 2;
    list[1] = 3;
    list = list[0];
    EXPECT_EQ(Text(list), "[1,2]");

    // Moving a part out releases the rest (the leak checker of the test build sees any tree left behind).
    ClsJson moved;
    moved["data"]["x"] = 1;
    moved["status"] = "ok";
    moved = std::move(moved["data"]);
    EXPECT_EQ(Text(moved), R"({"x":1})");
}

TEST(JsonValue, AssigningAValueIntoItselfCopiesWhatItHeld)
{
    // The member or element on the left exists (as null) before the copy is taken.
    ClsJson json;
    json["a"] = 1;
    json["self"] = json;
    EXPECT_EQ(Text(json["self"]), R"({"a":1,"self":null})");

    ClsJson list;
    list[0] = "x";
    list[1] = list;
    EXPECT_EQ(Text(list), R"(["x",["x",null]])");
}

TEST(JsonValue, MovingLeavesTheSourceNullAndMoveAssignmentExchanges)
{
    ClsJson source("text");
    ClsJson taken(std::move(source));
    EXPECT_EQ(source.GetType(), ClsJson::eNull);
    EXPECT_EQ(Text(taken), "text");

    ClsJson other(5);
    taken = std::move(other);
    EXPECT_EQ(taken.GetInteger(), 5);
    EXPECT_EQ(Text(other), "text");
}

TEST(JsonValue, AddObjectExchangesTheMemberWithTheValue)
{
    ClsJson json;
    json["a"] = 1;
    ClsJson value("new");
    json.AddObject("a", std::move(value));
    EXPECT_EQ(Text(json), R"({"a":"new"})");
    EXPECT_EQ(value.GetInteger(), 1);
}

TEST(JsonValue, ConvertsBetweenKinds)
{
    struct Case {
        ClsJson value;
        long long integer;
        double real;
        bool boolean;
        const char* text;
    };
    const Case cases[] = {
        {ClsJson("12abc"), 12, 12.0, false, "12abc"},
        {ClsJson(" -3.5"), -3, -3.5, false, " -3.5"},
        {ClsJson("abc"), 0, 0.0, false, "abc"},
        {ClsJson("true"), 0, 0.0, true, "true"},
        {ClsJson(42), 42, 42.0, true, "42"},
        {ClsJson(-2.7), -2, -2.7, true, "-2.700000"},
        {ClsJson(1e30), INT64_MAX, 1e30, true, "1000000000000000019884624838656.000000"},
        {ClsJson(-1e30), INT64_MIN, -1e30, true, "-1000000000000000019884624838656.000000"},
        {ClsJson(true), 1, 1.0, true, "true"},
        {ClsJson(false), 0, 0.0, false, "false"},
        {ClsJson(), 0, 0.0, false, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value.GetInteger(), c.integer);
        EXPECT_DOUBLE_EQ(c.value.GetReal(), c.real);
        EXPECT_EQ(c.value.GetBoolean(), c.boolean);
        EXPECT_EQ(Text(c.value), c.text);
    }
    EXPECT_EQ(ClsJson(std::nan("")).GetInteger(), 0);
}

TEST(JsonValue, TextFormOfContainersIsCompactWithEscapedNamesAndFullReals)
{
    ClsJson json;
    json["q"] = "a\"b";
    EXPECT_EQ(Text(json), R"({"q":"a\"b"})");

    ClsJson odd;
    odd["x\"y"][0] = 1.5;
    odd["x\"y"][1] = "t\tab";
    odd["x\"y"][2] = ClsJson();
    EXPECT_EQ(Text(odd), R"({"x\"y":[1.500000,"t\tab",null]})");
    EXPECT_EQ(std::string(ClsJson("a/\"b").GetString(true)), R"(a\/\"b)");
}

TEST(JsonValue, EqualityComparesKindsAndValues)
{
    ClsJson left;
    left["a"] = 1;
    left["b"][0] = "x";
    ClsJson right;
    right["b"][0] = "x";
    right["a"] = 1;
    EXPECT_TRUE(left == right);
    EXPECT_FALSE(left != right);

    EXPECT_TRUE(ClsJson(1) != ClsJson(1.0));
    EXPECT_TRUE(ClsJson() == ClsJson());
    EXPECT_TRUE(ClsJson("A") != ClsJson("a"));
    right["a"] = 2;
    EXPECT_TRUE(left != right);

    // Same count, but a null member faces a missing name on the other side.
    ClsJson withNull;
    withNull["a"] = ClsJson();
    withNull["b"] = 1;
    ClsJson withOther;
    withOther["b"] = 1;
    withOther["c"] = 2;
    EXPECT_FALSE(withNull == withOther);
    EXPECT_TRUE(withNull != withOther);

    // Every member of the smaller object matches, yet the larger one has more.
    ClsJson one;
    one["a"] = 1;
    ClsJson two;
    two["a"] = 1;
    two["b"] = 2;
    EXPECT_FALSE(one == two);
    EXPECT_FALSE(two == one);
    EXPECT_TRUE(one != two);
    EXPECT_TRUE(two != one);
}

TEST(JsonValue, ObjectStillGrowsAfterAComparisonEndedEarly)
{
    ClsJson left;
    ClsJson right;
    for (char c = 'a'; c < 'e'; ++c) {
        left[ClsString(std::string(1, c).c_str())] = 1;
        right[ClsString(std::string(1, c).c_str())] = 2;
    }
    EXPECT_TRUE(left != right);
    LogCapture log;
    for (int i = 0; i < 40; ++i)
        left[ClsString(("k" + std::to_string(i)).c_str())] = i;
    EXPECT_FALSE(log.Contains("Assert Failed"));
    EXPECT_GT(left.GetMap().GetSize(), 32u);
}

TEST(JsonValue, UnknownKindAssertsAndComparesUnequal)
{
    ClsJson broken;
    broken.ChangeType(static_cast<ClsJson::Type>(9));
    LogCapture log;
    EXPECT_FALSE(broken == broken);
    EXPECT_TRUE(log.Contains("Assert Failed (false) : json (270)"));
    EXPECT_TRUE(broken != broken);
    EXPECT_TRUE(log.Contains("Assert Failed (false) : json (300)"));
}

TEST(JsonRecordFields, CreateFunctionsWriteIdsDatesAndEmptyContainersAsNull)
{
    struct Case {
        ClsJson value;
        const char* text;
    };
    const Case cases[] = {
        {CreateJsonId(0), "null"},
        {CreateJsonId(-12), "-12"},
        {CreateJsonString(""), ""},
        {ClsJson(static_cast<const char*>(nullptr)), ""},
        {CreateJsonInteger(-5), "-5"},
        {CreateJsonReal(0.5), "0.500000"},
        {CreateJsonBoolean(true), "true"},
        {CreateJsonObject(), "null"},
        {CreateJsonArray(), "null"},
        {CreateJsonDate(ClsDate()), "null"},
        {CreateJsonDate(ClsDate(2021, 5, 4)), "2021-05-04"},
        {CreateJsonTime(ClsTime(9, 5, 7)), "09:05:07Z"},
        {CreateJsonDateTime(ClsDateTime()), "null"},
        {CreateJsonDateTime(ClsDateTime(2021, 5, 4, 23, 59, 58)), "2021-05-04T23:59:58Z"},
        {CreateJsonDateInterval(ClsDateInterval()), "null"},
        {CreateJsonDateInterval(ClsDateInterval(1, 2, 3)), "0001-02-03"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.value), c.text);
    EXPECT_EQ(CreateJsonString("").GetType(), ClsJson::eString);
    EXPECT_EQ(CreateJsonDate(ClsDate(2021, 5, 4)).GetType(), ClsJson::eString);

    ClsJson object = CreateJsonObject();
    object["a"] = 1;
    EXPECT_EQ(Text(object), R"({"a":1})");
}

TEST(JsonRecordFields, RetrieveFunctionsReadWhatTheServerSends)
{
    long long id = 99;
    RetrieveJsonId(id, ClsJson("42"));
    EXPECT_EQ(id, 42);
    RetrieveJsonId(id, ClsJson());
    EXPECT_EQ(id, 0);

    const struct {
        ClsJson value;
        bool expected;
    } booleans[] = {{ClsJson("TRUE"), false}, {ClsJson("true"), true}, {ClsJson(2), true}, {ClsJson(), false}};
    for (const auto& c : booleans) {
        bool value = !c.expected;
        RetrieveJsonBoolean(value, c.value);
        EXPECT_EQ(value, c.expected);
    }

    ClsString text("old");
    RetrieveJsonString(text, ClsJson());
    EXPECT_TRUE(text.IsEmpty());
    RetrieveJsonString(text, ClsJson(12));
    EXPECT_EQ(std::string(text), "12");
    ClsJson nested;
    nested[0]["k"] = "v";
    RetrieveJsonString(text, nested);
    EXPECT_EQ(std::string(text), R"([{"k":"v"}])");

    long integer = 1;
    RetrieveJsonInteger(integer, ClsJson());
    EXPECT_EQ(integer, 0);
    double real = 0;
    RetrieveJsonReal(real, ClsJson("2.5"));
    EXPECT_EQ(real, 2.5);
}

TEST(JsonRecordFields, DatesTravelInTheirTextFormsAndNullStaysNull)
{
    ClsDateTime when(2021, 5, 4, 10, 30, 15);
    ClsDateTime read;
    RetrieveJsonDateTime(read, CreateJsonDateTime(when));
    EXPECT_TRUE(read == when);
    RetrieveJsonDateTime(read, ClsJson("2021-05-04 10:30:15"));
    EXPECT_TRUE(read == when);
    RetrieveJsonDateTime(read, ClsJson(36526.5));
    EXPECT_EQ(std::string(read.GetString()), "2000-01-01 12:00:00");
    RetrieveJsonDateTime(read, ClsJson(36526));
    EXPECT_EQ(std::string(read.GetString()), "2000-01-01 00:00:00");
    RetrieveJsonDateTime(read, ClsJson());
    EXPECT_TRUE(read.IsNull());

    ClsDate date(2021, 5, 4);
    ClsDate dateRead;
    RetrieveJsonDate(dateRead, CreateJsonDate(date));
    EXPECT_TRUE(dateRead == date);
    RetrieveJsonDate(dateRead, ClsJson());
    EXPECT_TRUE(dateRead.IsNull());

    ClsTime time(9, 5, 7);
    ClsTime timeRead(1, 1, 1);
    RetrieveJsonTime(timeRead, CreateJsonTime(time));
    EXPECT_TRUE(timeRead == time);
    RetrieveJsonTime(timeRead, ClsJson());
    EXPECT_EQ(timeRead.GetInternal(), 0);

    ClsDateInterval interval(1, 2, 3);
    ClsDateInterval intervalRead;
    RetrieveJsonDateInterval(intervalRead, CreateJsonDateInterval(interval));
    EXPECT_FALSE(intervalRead != interval);
    RetrieveJsonDateInterval(intervalRead, ClsJson());
    EXPECT_TRUE(intervalRead.IsNull());
}

// The element assigned from is looked up before the array grows for the element assigned to, so growing
// must not move it.
TEST(JsonValue, AssigningAnElementPastTheEndCopiesItWhileTheArrayGrows)
{
    ClsJson list;
    list[0]["title"] = "Amazing Grace";
    list[0]["verses"][2] = 4;
    for (unsigned long i = 1; i <= 9; ++i)
        list[i] = list[0];
    EXPECT_EQ(list.GetCount(), 10u);
    for (unsigned long i = 0; i <= 9; ++i)
        EXPECT_EQ(Text(list[i]), R"({"verses":[null,null,4],"title":"Amazing Grace"})") << i;
}

// The largest index has no count that holds it; growing to "index + 1" would empty the array.
TEST(JsonValue, WritingAtTheLargestIndexIsRefusedAndKeepsTheElements)
{
    ClsJson list;
    list[0] = "a";
    list[1] = "b";
    LogCapture capture;
    list[static_cast<unsigned long>(-1)] = "lost";
    list[-1] = "lost";
    EXPECT_EQ(Text(list), R"(["a","b"])");
    EXPECT_EQ(capture.Lines().size(), 2u);
    EXPECT_TRUE(capture.Contains("Assert Failed (i < ULONG_MAX && SetCount(i + 1)) : json ("));
}

// Moving a value into a part of itself, or a part into its whole: no tree may end up owning itself.
TEST(JsonValue, MoveAssignmentBetweenAValueAndItsPartKeepsTheData)
{
    ClsJson reply;
    reply["status"] = 200;
    reply["body"] = "text";
    reply["body"] = std::move(reply);
    EXPECT_EQ(Text(reply), R"({"status":200,"body":{"status":200,"body":"text"}})");

    ClsJson list;
    list[0] = "kept";
    list[1][0] = "inner";
    list[1][0] = std::move(list);
    EXPECT_EQ(Text(list), R"(["kept",[["kept",["inner"]]]])");
    list = std::move(list[1][0][1]);
    EXPECT_EQ(Text(list), R"(["inner"])");
}

// References taken by const reads of a parsed object, then every write that reorganises its members: the
// references keep reading the members, and writes through the object reach what they refer to.
TEST(JsonValue, ReferencesIntoAParsedObjectSurviveWritesByName)
{
    struct Case {
        const char* name;
        void (*write)(ClsJson& record);
        bool regrouped; // the map grew past its first buckets, which may reorder the members
    };
    const Case cases[] = {
        {"new member", [](ClsJson& record) { record["added"] = 1; }, false},
        {"existing member", [](ClsJson& record) { record["n"] = 8; }, false},
        {"member map", [](ClsJson& record) { record.GetMap().Insert("added", ClsJson(1)); }, false},
        {"add object", [](ClsJson& record) { record.AddObject("added", ClsJson(1)); }, false},
        {"ninth member",
         [](ClsJson& record) {
             for (char c = 'a'; c <= 'f'; ++c)
                 record[std::string(1, c).c_str()] = c;
         },
         true},
    };
    // The parsed members' names in the order the text form lists them.
    auto order = [](const ClsJson& record) {
        std::string text = Text(record);
        std::vector<std::pair<size_t, std::string>> at;
        for (const char* name : {"song", "ccli", "n"})
            at.emplace_back(text.find("\"" + std::string(name) + "\":"), name);
        std::sort(at.begin(), at.end());
        return at;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ClsJson record = Parsed(s_record);
        auto before = order(record);
        const ClsJson& song = std::as_const(record)["song"];
        const ClsJson& ccli = std::as_const(record)["ccli"];
        const ClsJson& n = std::as_const(record)["n"];
        test.write(record);
        EXPECT_EQ(Text(song), R"({"keys":[1,2],"title":"Amazing Grace"})");
        EXPECT_EQ(Text(ccli), "a text too long to sit inline");
        EXPECT_EQ(&song, &record["song"]);
        EXPECT_EQ(&ccli, &record["ccli"]);
        record["n"] = 9;
        EXPECT_EQ(n.GetInteger(), 9);
        // The members keep the order they were listed in.
        auto after = order(record);
        for (size_t i = 0; i < before.size() && !test.regrouped; ++i)
            EXPECT_EQ(after[i].second, before[i].second);
    }

    // The case that read freed memory: a member assigned from a sibling read through a const view.
    ClsJson record = Parsed(s_record);
    const ClsJson& song = std::as_const(record)["song"];
    record["copy"] = song;
    EXPECT_EQ(Text(record["copy"]), R"({"keys":[1,2],"title":"Amazing Grace"})");
    EXPECT_EQ(record["copy"], record["song"]);
}

// A converted object's members can be removed, replaced, copied and moved like any map's, and every
// one is released once (the leak checker and the address checker of the test build watch this).
TEST(JsonValue, AConvertedParsedObjectBehavesAsAnyObject)
{
    ClsJson record = Parsed(s_record);
    ClsMap<ClsString, ClsJson>& map = record.GetMap();
    EXPECT_EQ(map.GetCount(), 3u);
    EXPECT_TRUE(map.Remove(map.Lookup("ccli")));
    record["ccli"] = "back";
    record["song"] = ClsJson("replaced");
    ClsJson copy(record);
    ClsJson moved(std::move(record));
    moved["n"] = 1;
    EXPECT_EQ(Text(copy), R"({"ccli":"back","n":7,"song":"replaced"})");
    EXPECT_EQ(Text(moved), R"({"ccli":"back","n":1,"song":"replaced"})");
    ClsMap<ClsString, ClsJson> taken(std::move(moved.GetMap()));
    EXPECT_EQ(taken.GetCount(), 3u);
    EXPECT_TRUE(moved.GetMap().IsEmpty());
    copy.GetMap().RemoveAll();
    copy["x"] = 1;
    EXPECT_EQ(Text(copy), R"({"x":1})");
}

// A member map assigned from the map of an object inside one of its own members, moved or copied (as
// json = json["data"] is for whole values): the old members go only after the new ones are taken.
TEST(JsonValue, MemberMapAssignedFromTheMapOfItsOwnMember)
{
    struct Case {
        const char* name;
        void (*assign)(ClsJson& reply);
    };
    const Case cases[] = {
        {"move", [](ClsJson& reply) { reply.GetMap() = std::move(reply["data"].GetMap()); }},
        {"copy", [](ClsJson& reply) { reply.GetMap() = reply["data"].GetMap(); }},
        {"move, data nested deeper", [](ClsJson& reply) { reply.GetMap() = std::move(reply["n"]["data"].GetMap()); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const char* text : {R"({"data":{"song":"a text too long to sit inline"},"n":{"data":{"song":"a text too long to sit inline"}}})",
                                 R"({"data":{"song":"a text too long to sit inline","a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8},"n":{"data":{"song":"a text too long to sit inline"}}})"}) {
            ClsJson reply = Parsed(text);
            test.assign(reply);
            EXPECT_EQ(Text(reply["song"]), "a text too long to sit inline");
            EXPECT_EQ(std::as_const(reply)["data"].GetType(), ClsJson::eNull);
            // The map still takes members and lets them go.
            reply["added"] = 1;
            EXPECT_TRUE(reply.GetMap().Validate());
        }
    }
}

// A value meeting itself through a parsed object's member: assigned from its own member, into its own
// member, exchanged with a member, and copied while a member is read.
TEST(JsonValue, ParsedObjectsAssignedToAndFromTheirOwnMembers)
{
    ClsJson whole = Parsed(s_record);
    whole = whole["song"];
    EXPECT_EQ(Text(whole), R"({"keys":[1,2],"title":"Amazing Grace"})");

    ClsJson constRead = Parsed(s_record);
    constRead = std::as_const(constRead)["song"]["keys"];
    EXPECT_EQ(Text(constRead), "[1,2]");

    ClsJson self = Parsed(s_record);
    self["song"] = self;
    EXPECT_EQ(Text(self["song"]["song"]), R"({"keys":[1,2],"title":"Amazing Grace"})");
    EXPECT_EQ(Text(self["song"]["ccli"]), "a text too long to sit inline");

    ClsJson swapped = Parsed(s_record);
    std::swap(swapped["song"], swapped["n"]);
    EXPECT_EQ(Text(swapped), R"({"ccli":"a text too long to sit inline","n":{"keys":[1,2],"title":"Amazing Grace"},"song":7})");
    ClsJson other = Parsed(R"({"x":1})");
    std::swap(swapped, other);
    EXPECT_EQ(Text(swapped), R"({"x":1})");
    EXPECT_EQ(other["song"].GetInteger(), 7);

    ClsJson grown = Parsed(s_record);
    grown["whole"] = grown;
    EXPECT_EQ(Text(grown["whole"]["whole"]), "null");
    EXPECT_EQ(grown["whole"]["n"].GetInteger(), 7);

    // One level down: both the record and the song it holds change from parsed form while a member is read.
    ClsJson source = Parsed(s_record);
    const ClsJson& title = std::as_const(source)["song"]["title"];
    source["song"]["name"] = title;
    EXPECT_EQ(Text(source["song"]["name"]), "Amazing Grace");
    EXPECT_EQ(&title, &source["song"]["title"]);

    // Elements copied in while the list grows (each argument is copied before the list makes room).
    ClsArray<ClsJson> list;
    list.Add(Parsed(s_record));
    for (int i = 0; i < 20; ++i)
        list.Add(list[0]);
    EXPECT_EQ(list.GetCount(), 21u);
    EXPECT_EQ(list[20], list[0]);
}
