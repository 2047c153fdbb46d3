// Counted pointer, array, list and map: sharing and release, fallbacks with their exact assertion lines,
// and the map's bucket order before and after growth, which fixes the member order of printed JSON.
#include "array.h"
#include "list.h"
#include "map.h"
#include "pointer.h"
#include "support.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
// Counts live objects so the tests can see leaks and double deletions. The counter outlives a
// single test, so each test compares it with a value taken at its start, not with zero. The
// virtual destructor lets a delete through Base reach the derived part, and it makes the dynamic
// casts possible.
struct Base {
    static inline int s_live = 0;
    Base() { ++s_live; }
    virtual ~Base() { --s_live; }
    int m_value = 0;
};
struct Derived : Base {
    std::string m_text = "derived";
};

// Returns the keys in walk order: bucket by bucket, and within a bucket as the nodes are chained.
// The loop must run until GetNext sets node to null, because that ends the iteration; stopping
// earlier would leave the map marked as iterating and hold back its growth.
template <class K, class V>
std::vector<K> Keys(const ClsMap<K, V>& map)
{
    std::vector<K> keys;
    for (auto node = map.GetFirst(); node != nullptr; map.GetNext(node))
        keys.push_back(node->m_key);
    return keys;
}

// Inserts in the order given, which matters because it decides the order inside a bucket. Each
// value is ten times its key, so a lookup can show that a value stayed with its key: 11 carries
// 110.
ClsMap<long long, int> MapOf(std::initializer_list<long long> keys)
{
    ClsMap<long long, int> map;
    for (long long key : keys)
        map.Insert(key, static_cast<int>(key) * 10);
    return map;
}
} // namespace

// ---- ClsPointer ----

TEST(PointerTest, SharesTheObjectAndDeletesItThroughTheBaseWithTheLastRelease)
{
    // A counter of its own, and the counter in one allocation with the object.
    for (bool inBlock : {false, true}) {
        SCOPED_TRACE(inBlock ? "ClsMakePointer" : "new");
        const int live_at_start = Base::s_live;
        {
            // Both branches are converted to ClsPointer<Base> so that the conditional has one
            // type. The temporary made from the Derived pointer is gone by the end of the
            // statement, so first starts as the only holder.
            ClsPointer<Base> first = inBlock ? ClsPointer<Base>(ClsMakePointer<Derived>()) : ClsPointer<Base>(new Derived);
            ClsPointer<Base> second = first;
            ClsPointer<Base> third;
            third = second;
            EXPECT_EQ(first.GetCount(), 3u);
            // Assigning through the alias is a self-assignment, which must neither gain nor lose a
            // reference.
            const ClsPointer<Base>& alias = third;
            third = alias;
            EXPECT_EQ(first.GetCount(), 3u);
            second.Free();
            EXPECT_TRUE(second.IsNull());
            EXPECT_EQ(first.GetCount(), 2u);
            // The cast result holds a reference of its own: first, third and derived make 3 again
            // after second was freed. A cast to an unrelated type gives an empty pointer and
            // leaves the count alone.
            ClsPointer<Derived> derived = third.DynamicCast<Derived>();
            EXPECT_EQ(derived->m_text, "derived");
            EXPECT_EQ(first.GetCount(), 3u);
            EXPECT_TRUE(third.DynamicCast<std::string>().IsNull());
            EXPECT_EQ(Base::s_live - live_at_start, 1);
            first.Free();
            third.Free();
            // The object now lives on through derived alone, and it is deleted when derived goes
            // out of scope at the end of the block.
            EXPECT_EQ(derived.GetCount(), 1u);
            EXPECT_EQ(Base::s_live - live_at_start, 1);
        }
        EXPECT_EQ(Base::s_live - live_at_start, 0);
    }
}

TEST(PointerTest, MadePointerWhoseConstructorThrowsLeavesNothingBehind)
{
    // The Base part is complete when the constructor body throws, so unwinding runs its destructor
    // and the live count returns to where it began. The long double member gives the type a
    // stricter alignment than its base needs on common 64-bit platforms.
    struct Refused : Base {
        explicit Refused(int value) : m_big(value) { throw std::runtime_error("refused"); }
        long double m_big;
    };
    const int live_at_start = Base::s_live;
    EXPECT_THROW(ClsMakePointer<Refused>(3), std::runtime_error);
    EXPECT_EQ(Base::s_live - live_at_start, 0);
    ClsPointer<Derived> made = ClsMakePointer<Derived>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.GetData()) % alignof(Derived), 0u);
}

// The in-place destruction must reach the whole object from any base it is held through, and the count
// must outlive a destructor that drops the last reference to the object's owner.
TEST(PointerTest, MadeObjectHeldThroughASecondBaseOrFreedFromItsOwnersDestructorIsDestroyedOnce)
{
    struct Other {
        virtual ~Other() = default;
        std::string m_other = "a text long enough to live on the heap, not in the string";
    };
    // Other is the second base, so its address inside a Both differs from that of the whole
    // object. Destroying or freeing by the address held in a ClsPointer<Other> would therefore
    // miss the start of the object.
    struct Both : Derived, Other {};
    // The two types refer to each other, so Child has to hold a pointer to a type that is only
    // declared at that point.
    struct Owner;
    struct Child : Base {
        ClsPointer<const Owner> m_owner;
    };
    struct Owner : Base {
        ClsPointer<Child> m_child;
    };
    const int live_at_start = Base::s_live;
    {
        ClsPointer<Other> second = ClsMakePointer<Both>();
        // A cast across the object, from one base to the other, which works only because the
        // dynamic type is Both. After second is freed, the last release comes through Base,
        // although the pointer was first held through Other.
        ClsPointer<Base> first = second.DynamicCast<Base>();
        second.Free();
        EXPECT_EQ(first.GetCount(), 1u);
    }
    {
        // Builds a cycle: the owner is held by the local variable and by the child, and the child
        // by the owner and by the local variable, so both counts are 2. Freeing the local owner
        // leaves it alive through the child, hence two live objects. The cycle has to be broken by
        // hand, which the release of m_owner does.
        ClsPointer<Owner> owner = ClsMakePointer<Owner>();
        owner->m_child = ClsMakePointer<Child>();
        owner->m_child->m_owner = owner;
        ClsPointer<Child> child = owner->m_child;
        owner.Free();
        EXPECT_EQ(Base::s_live - live_at_start, 2);
        // The child releases the owner, whose destructor releases the child's second-last reference.
        child->m_owner.Free();
        EXPECT_EQ(child.GetCount(), 1u);
        EXPECT_EQ(Base::s_live - live_at_start, 1);
    }
    EXPECT_EQ(Base::s_live - live_at_start, 0);
}

TEST(PointerTest, AttachedObjectWithoutCounterIsNeverDeleted)
{
    const int live_at_start = Base::s_live;
    Base member;
    {
        ClsPointer<Base> handle;
        // Attach takes the address without a counter, so the count reads 0 and neither handle nor
        // its copy owns the object. A delete here would hit a variable on the stack; the one live
        // object left at the end is member itself.
        handle.Attach(&member);
        ClsPointer<Base> copy = handle;
        EXPECT_EQ(copy.GetCount(), 0u);
    }
    EXPECT_EQ(Base::s_live - live_at_start, 1);
}

TEST(PointerTest, EmptyPointerReportsAndHandsOutTheSameThreadsBlankObject)
{
    LogCapture capture;
    ClsPointer<Base> empty;
    empty->m_value = 7;
    EXPECT_EQ(empty->m_value, 7);
    // Arrow and star hand out two separate blank objects, and each thread has its own. A value
    // written through the arrow is still there at the next arrow access on the same thread. The
    // other thread's address is only compared, never dereferenced, since that thread has ended.
    Base* arrow = empty.operator->();
    Base* star = &*empty;
    EXPECT_NE(arrow, star);
    Base* otherThread = nullptr;
    std::thread([&] { otherThread = empty.operator->(); }).join();
    EXPECT_NE(otherThread, arrow);
    // One line per access, in call order: three arrows, the star, then the arrow on the other
    // thread. The numbers are source lines of pointer.h, so moving an assertion there means
    // changing them here; the same holds for the other headers in these tests.
    std::vector<std::string> expected(4, "Assert Failed (false) : pointer.h (173)");
    expected[3] = "Assert Failed (false) : pointer.h (143)";
    expected.push_back("Assert Failed (false) : pointer.h (173)");
    EXPECT_EQ(capture.Lines(), expected);
}

TEST(PointerTest, ReleasingAtCountZeroReportsFreesNothingAndEmptiesThePointer)
{
    const int live_at_start = Base::s_live;
    ClsPointer<Base> owner(new Base);
    ClsPointer<Base> copy = owner;
    // The counter is shared by owner and copy, so setting it to 0 fakes an object already
    // released. It is set back to 1 at the end so that the destructor of owner deletes the object
    // in the normal way.
    uint32_t* counter = owner.GetCounter();
    *counter = 0;
    LogCapture capture;
    copy.Free();
    EXPECT_EQ(capture.Lines(), std::vector<std::string> {"Assert Failed (false) : pointer.h (228)"});
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(copy.GetCounter(), nullptr);
    EXPECT_EQ(Base::s_live - live_at_start, 1);
    *counter = 1;
}

// ---- ClsArray ----

TEST(ArrayTest, NextPowerOf2)
{
    // Zero stays zero and an exact power is returned unchanged; other values are rounded up, so 5
    // gives 8 and 1025 gives 2048.
    const unsigned long cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048}};
    for (auto& c : cases)
        EXPECT_EQ(nextPowerOf2(c[0]), c[1]) << c[0];
}

TEST(ArrayTest, InsertAtMovesTheTailUpAndRefusesAnIndexPastTheCount)
{
    // The array holds 1, 2, 3. Index 3 equals the count and appends, while index 4 would leave a
    // gap, so it is refused and the contents stay as they were.
    struct Case {
        unsigned long index;
        bool inserted;
        std::vector<int> result;
    } cases[] = {
        {0, true, {9, 1, 2, 3}},
        {1, true, {1, 9, 2, 3}},
        {3, true, {1, 2, 3, 9}},
        {4, false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        ClsArray<int> array;
        for (int value : {1, 2, 3})
            array.Add(value);
        EXPECT_EQ(array.InsertAt(c.index, 9), c.inserted) << c.index;
        std::vector<int> values;
        for (const int* p = array.GetFirst(); p != nullptr; array.GetNext(p))
            values.push_back(*p);
        EXPECT_EQ(values, c.result) << c.index;
    }
}

TEST(ArrayTest, SetCountZeroesNewElementsAndReleasesRemovedOnes)
{
    ClsPointer<Base> shared(new Base);
    ClsArray<ClsPointer<Base>> array;
    for (int i = 0; i < 5; ++i)
        array.Add(shared);
    ClsArray<ClsPointer<Base>> copy = array;
    // One reference in shared plus five in each array make 11. Cutting array to two elements drops
    // three, giving 8; growing it to nine adds only empty pointers; removing the first leaves 7.
    // Removing at an index equal to the count fails and changes nothing.
    EXPECT_EQ(shared.GetCount(), 11u);
    array.SetCount(2);
    EXPECT_EQ(shared.GetCount(), 8u);
    array.SetCount(9);
    EXPECT_TRUE(array[8].IsNull());
    array.RemoveAt(0);
    EXPECT_EQ(array.GetCount(), 8u);
    EXPECT_EQ(shared.GetCount(), 7u);
    EXPECT_FALSE(array.RemoveAt(array.GetCount()));
    EXPECT_EQ(array.GetCount(), 8u);
    EXPECT_EQ(shared.GetCount(), 7u);
    copy.RemoveAll();
    array.RemoveAll();
    EXPECT_EQ(shared.GetCount(), 1u);
    EXPECT_EQ(array.GetFirst(), nullptr);

    ClsArray<long long> numbers;
    numbers.SetCount(3);
    EXPECT_EQ(numbers[0] + numbers[1] + numbers[2], 0);
}

TEST(ArrayTest, BadIndexOrPositionReportsAndYieldsADefaultElement)
{
    ClsArray<int> array;
    array.Add(4);
    const ClsArray<int>& constant = array;
    LogCapture capture;
    EXPECT_EQ(&constant[1], &ClsArray<int>::NullValue());
    // The write must not stick: the shared null value still reads 0 afterwards, and so does the
    // next access to the same bad index.
    array[1] = 5;
    EXPECT_EQ(ClsArray<int>::NullValue(), 0);
    EXPECT_EQ(array[1], 0);
    EXPECT_EQ(array.GetAt(nullptr), 0);
    EXPECT_EQ(constant.GetAt(constant.ptr(1)), 0);
    // Position one past the last element, as the count is 1. GetNext reports it and sets the
    // pointer to null, so a loop using it ends.
    int* position = array.ptr(1);
    array.GetNext(position);
    EXPECT_EQ(position, nullptr);
    // The three lines come from the three calls that take a position, in that order; the bad
    // indexes before them add none.
    EXPECT_EQ(capture.Lines(), (std::vector<std::string> {"Assert Failed (pos) : array.h (208)",
                                   "Assert Failed (p >= ptr(0) && p < ptr(m_nCount)) : array.h (222)",
                                   "Assert Failed (p >= ptr(0) && p < ptr(m_nCount)) : array.h (193)"}));
}

TEST(ArrayTest, SortOrdersTextsAscendingAcrossManyReallocations)
{
    std::mt19937 random(7);
    std::vector<std::string> expected;
    ClsArray<std::string> array;
    for (int i = 0; i < 300; ++i) {
        // The remainder of 100 makes repeated numbers likely, and every second text is 30
        // characters longer, so short and long strings are both moved when the array grows and
        // sorts. The fixed seed repeats the same data on every run.
        expected.push_back("text " + std::to_string(random() % 100) + std::string(i % 2 * 30, 'x'));
        array.Add(expected.back());
    }
    // The comparison returns a negative, zero or positive number, unlike the bool that std::sort
    // expects. The upper bound of 1000 lies past the 300 elements and must still sort just those
    // that exist.
    array.Sort([](const std::string& a, const std::string& b) { return a.compare(b); }, 0, 1000);
    std::sort(expected.begin(), expected.end());
    for (unsigned long i = 0; i < expected.size(); ++i)
        ASSERT_EQ(array[i], expected[i]) << i;
}

// ---- ClsList ----

TEST(ListTest, InsertionsAndRemovalsKeepBothDirectionsAndTheCount)
{
    ClsList<int> list;
    list.AddTail(2);
    list.InsertAfter(nullptr, 1);
    // With a null node InsertBefore appends, so 4 becomes the tail and 3 then goes in front of it.
    // Walking both ways checks the next and prev links separately, since an error in one chain
    // would not show in the other.
    list.InsertBefore(nullptr, 4);
    list.InsertBefore(list.GetTail(), 3);
    list.AddHead(0);
    list.RemoveValue(2);
    std::vector<int> forward;
    for (auto node = list.GetHead(); node != nullptr; node = node->m_next)
        forward.push_back(node->m_value);
    std::vector<int> backward;
    for (auto node = list.GetTail(); node != nullptr; node = node->m_prev)
        backward.insert(backward.begin(), node->m_value);
    EXPECT_EQ(forward, (std::vector<int> {0, 1, 3, 4}));
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.RemoveHead(), 0);
    EXPECT_EQ(list.RemoveTail(), 4);
    EXPECT_FALSE(list.Remove(nullptr));
    EXPECT_EQ(list.GetCount(), 2u);
    // The node before the removed tail is the tail now, and an append follows it.
    list.AddTail(5);
    // The list is now 1, 3, 5: two steps from the head reach the tail.
    EXPECT_EQ(list.GetHead()->m_next->m_next, list.GetTail());
    EXPECT_EQ(list.GetTail()->m_prev->m_value, 3);
    EXPECT_EQ(list.GetTail()->m_value, 5);
}

TEST(ListTest, RemoveHeadOfEmptyListReportsAndYieldsADefaultValue)
{
    ClsList<ClsPointer<Base>> list;
    LogCapture capture;
    EXPECT_TRUE(list.RemoveHead().IsNull());
    EXPECT_EQ(capture.Lines(), std::vector<std::string> {"Assert Failed (false) : list.h (536)"});
}

TEST(ListTest, CopyHoldsCopiesThatShareThePointedObjects)
{
    const int live_at_start = Base::s_live;
    ClsPointer<Base> shared(new Base);
    ClsList<ClsPointer<Base>> list;
    list.AddTail(shared);
    list.AddTail(ClsPointer<Base>(new Base));
    ClsList<ClsPointer<Base>> copy;
    copy.AddTail(shared);
    copy = list;
    EXPECT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy.GetHead()->m_value, shared);
    // Held by shared, list and copy. The reference copy had before the assignment was released,
    // otherwise this would be 4.
    EXPECT_EQ(shared.GetCount(), 3u);
    list.RemoveAll();
    EXPECT_EQ(Base::s_live - live_at_start, 2);
}

// ---- ClsMap ----

TEST(MapTest, KeysOfOneBucketComeNewestFirstAndSplitReversedWhenTheNinthKeyDoublesTheMap)
{
    ClsMap<long long, int> map = MapOf({3, 11, 19, 27, 0, 1, 2, 4});
    EXPECT_EQ(map.GetSize(), 8u);
    // 3, 11, 19 and 27 all leave 3 when divided by 8, so they share a bucket, with the latest
    // insert in front.
    EXPECT_EQ(Keys(map), (std::vector<long long> {0, 1, 2, 27, 19, 11, 3, 4}));
    map.Insert(5, 50);
    EXPECT_EQ(map.GetSize(), 16u);
    // With 16 buckets, 19 and 3 stay in bucket 3 and keep their order, while 27 and 11 move to
    // bucket 11 and come out reversed. Changing how nodes are relinked would change this order.
    EXPECT_EQ(Keys(map), (std::vector<long long> {0, 1, 2, 19, 3, 4, 5, 11, 27}));
    EXPECT_EQ(map.Lookup(11)->m_value, 110);
    EXPECT_TRUE(map.Validate());
}

TEST(MapTest, NinthInsertDuringAnIterationWaitsForTheIterationsEnd)
{
    ClsMap<long long, int> map = MapOf({1, 2, 3, 4, 5, 6, 7, 8});
    LogCapture capture;
    auto node = map.GetFirst();
    // Key 8 sits in bucket 0, so the walk starts there. Key 9 goes into bucket 1, which is still
    // ahead, so the walk meets it and visits nine nodes. The GetNext that returns null ends the
    // iteration and runs the delayed growth to 16.
    map.Insert(9, 90);
    EXPECT_EQ(capture.Lines(), std::vector<std::string> {"Assert Failed (false) : map.h (640)"});
    EXPECT_EQ(map.GetSize(), 8u);
    EXPECT_FALSE(map.Resize(32));
    int visited = 1;
    for (map.GetNext(node); node != nullptr; map.GetNext(node))
        ++visited;
    EXPECT_EQ(visited, 9);
    EXPECT_FALSE(map.IsIterating());
    EXPECT_EQ(map.GetSize(), 16u);
    EXPECT_TRUE(map.Validate());
}

TEST(MapTest, ResizeRefusesZeroAndKeepsEveryKeyWhenShrinking)
{
    ClsMap<long long, int> map = MapOf({1, 9, 17, 4});
    EXPECT_FALSE(map.Resize(0));
    EXPECT_TRUE(map.Resize(8));
    EXPECT_TRUE(map.Resize(2));
    EXPECT_EQ(map.GetSize(), 2u);
    // With two buckets the even key 4 comes first; the odd keys share bucket 1 and keep the
    // newest-first order they had.
    EXPECT_EQ(Keys(map), (std::vector<long long> {4, 17, 9, 1}));
    EXPECT_TRUE(map.Validate());
}

TEST(MapTest, NegativeKeyLandsInTheBucketOfItsUnsignedValue)
{
    ClsMap<long long, int> map;
    ClsMap<int, int> small;
    unsigned long bucket = 0;
    // Lookup fills in the bucket even when the key is absent. As an unsigned number -5 leaves 3
    // when divided by 8, so it later shares a bucket with key 3, which comes first as the newer
    // one.
    EXPECT_EQ(map.Lookup(-5, &bucket), nullptr);
    EXPECT_EQ(bucket, static_cast<unsigned long>(-5LL) % 8);
    small.Lookup(-5, &bucket);
    EXPECT_EQ(bucket, static_cast<unsigned long>(-5LL) % 8);
    map.Insert(-5, 1);
    map.Insert(3, 2);
    EXPECT_EQ(Keys(map), (std::vector<long long> {3, -5}));
    EXPECT_TRUE(map.Remove(map.Lookup(-5)));
    EXPECT_EQ(map.Lookup(-5), nullptr);
    EXPECT_FALSE(map.Remove(map.Lookup(-5)));
}

namespace keys {
// A key hashed by an overload found next to its type, the way text keys are hashed.
struct Named {
    std::string m_name;
    bool operator==(const Named& other) const { return m_name == other.m_name; }
};
// The length is the hash, so names of equal length share a bucket and only operator== tells them
// apart.
unsigned long HashKey(const Named& key) { return key.m_name.size(); }
} // namespace keys
// A key hashed by a specialisation of HashKey.
struct Numbered {
    int m_number;
    bool operator==(const Numbered& other) const { return m_number == other.m_number; }
};
// A specialisation has to be declared before the first use that would instantiate the general
// template for this type, so it stands ahead of the test. Key 2 hashes to 6, which is its bucket
// among 8.
template <>
unsigned long HashKey<Numbered>(const Numbered& key)
{
    return static_cast<unsigned long>(key.m_number) * 3;
}

TEST(MapTest, KeyTypesHashedByTheirOwnFunctionOrderByThatHash)
{
    ClsMap<keys::Named, int> named;
    for (const char* name : {"ccc", "a", "bb"})
        named.Insert(keys::Named {name}, 1);
    std::vector<std::string> names;
    for (auto node = named.GetFirst(); node != nullptr; named.GetNext(node))
        names.push_back(node->m_key.m_name);
    EXPECT_EQ(names, (std::vector<std::string> {"a", "bb", "ccc"}));

    ClsMap<Numbered, int> numbered;
    numbered.Insert(Numbered {1}, 10);
    numbered.Insert(Numbered {2}, 20);
    unsigned long bucket = 0;
    EXPECT_EQ(numbered.Lookup(Numbered {2}, &bucket)->m_value, 20);
    EXPECT_EQ(bucket, 6u);
}

TEST(MapTest, EarlyExitOfComparisonEndsItsIterationSoTheMapStillGrows)
{
    ClsMap<long long, int> map = MapOf({1, 2, 3, 4, 5, 6, 7, 8});
    ClsMap<long long, int> other = map;
    EXPECT_TRUE(map == other);
    // Key 1 is already there, so only its value changes. The maps then differ in one entry and the
    // comparison can stop before the end of its walk.
    other.Insert(1, -1);
    EXPECT_FALSE(map == other);
    EXPECT_FALSE(map.IsIterating());
    LogCapture capture;
    map.Insert(9, 90);
    EXPECT_EQ(map.GetSize(), 16u);
    EXPECT_EQ(capture.Text(), "");

    // Starts a walk that is never finished. Nine keys are present and eight more follow; the
    // seventeenth, 80, is the first to exceed the 16 buckets, so there is one report and no
    // growth.
    map.GetFirst();
    for (long long key = 10; key <= 80; key += 10)
        map.Insert(key, 0);
    EXPECT_TRUE(map.IsIterating());
    EXPECT_EQ(map.GetSize(), 16u);
    EXPECT_EQ(capture.Lines(), std::vector<std::string> {"Assert Failed (false) : map.h (640)"});
}

TEST(MapTest, CopyInsertsEveryEntryAndSharesPointedObjects)
{
    const int live_at_start = Base::s_live;
    ClsPointer<Base> shared(new Base);
    ClsMap<long long, ClsPointer<Base>> map;
    for (long long key = 0; key < 20; ++key)
        map.Insert(key, shared);
    ClsMap<long long, ClsPointer<Base>> copy;
    copy.Insert(99, ClsPointer<Base>(new Base));
    copy = map;
    EXPECT_EQ(Base::s_live - live_at_start, 1);
    EXPECT_EQ(copy.GetCount(), 20u);
    EXPECT_EQ(Keys(copy), Keys(map));
    // One reference in shared and twenty in each map. Replacing the value of key 0 by an empty
    // pointer then releases one of them.
    EXPECT_EQ(shared.GetCount(), 41u);
    map.Insert(0, ClsPointer<Base>());
    EXPECT_EQ(shared.GetCount(), 40u);
    EXPECT_FALSE(map.IsIterating());
    EXPECT_FALSE(copy.IsIterating());
}

// A walk of the map inside a walk of the same map (printing, copying or comparing a JSON object inside a loop
// over its members): the inner walk's end must not run the outer walk's deferred growth.
TEST(MapTest, NestedWalkKeepsTheGrowthDeferredUntilTheOutermostWalkEnds)
{
    ClsMap<long long, int> map = MapOf({1, 2, 3, 4, 5, 6, 7, 8});
    LogCapture capture;
    std::vector<long long> visited;
    auto node = map.GetFirst();
    visited.push_back(node->m_key);
    map.Insert(9, 90);   // waits for the walk's end
    for (map.GetNext(node); node != nullptr; map.GetNext(node)) {
        visited.push_back(node->m_key);
        // Copying walks map from start to end while the outer walk is under way. If the inner end
        // ran the growth, the nodes would be relinked under the outer loop, which could then skip
        // or repeat keys.
        ClsMap<long long, int> copy = map;   // a whole inner walk
        EXPECT_EQ(copy.GetCount(), 9u);
        EXPECT_TRUE(map.IsIterating());
        EXPECT_EQ(map.GetSize(), 8u);
    }
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<long long> {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(map.IsIterating());
    EXPECT_EQ(map.GetSize(), 16u);
    // Only the insert into map reports. The copies also take nine keys, but nobody is walking
    // them, so they are filled without a report.
    EXPECT_EQ(capture.Lines(), std::vector<std::string> {"Assert Failed (false) : map.h (640)"});
}
