#include "strova/core/auto_null.h"
#include "strova/core/core.h"
#include "strova/core/scope.h"
#include "testing/counting_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Strova;

namespace
{
std::atomic<int> g_builds{0};
struct Lib : Object
{
    Lib()
    {
        g_builds.fetch_add(1);
        // Widens the window in which a second thread could also build, or see it half-built.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        value = 42;
    }
    int value = 0;
};

std::vector<std::string>* g_order = nullptr;
template <char kName> struct Named
{
    Named()
    {
        if (g_order) g_order->push_back(std::string("init ") + kName);
    }
    ~Named()
    {
        if (g_order) g_order->push_back(std::string("deinit ") + kName);
    }
};
constexpr u32 kTestLibraryKey = Key("TestNullLibrary").value;
Detail::AutoNullOfType<kTestLibraryKey, Named<'A'>> g_a;
Detail::AutoNullOfType<kTestLibraryKey, Named<'B'>> g_b;
Detail::AutoNullOfType<kTestLibraryKey, Named<'C'>> g_c;

struct Single : Singleton<Single>
{
    int hits = 0;
};

std::atomic<int> g_slowBuilds{0};
struct SlowSingle : Singleton<SlowSingle>
{
    SlowSingle()
    {
        g_slowBuilds.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        value = 42;
    }
    int value = 0;
};

// Every racing thread must see the object whole: one build, one address, the constructor's value.
template <class T> void RaceFirstAcquisitions(std::atomic<int>& builds, T& (*acquire)())
{
    builds = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<T*> seen(8);
    std::vector<int> values(8, -1);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            T& object = acquire();
            seen[i] = &object;
            values[i] = object.value;
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(builds, 1);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(values[i], 42) << "thread " << i << " saw a half-built object";
    }
}
} // namespace

TEST(CoreLibrary, AcquisitionReturnsOneObjectAndNullTexts)
{
    Reference<Object> a = AquireLibrary();
    Reference<Object> b = AquireLibrary();
    EXPECT_EQ(a.GetObject(), b.GetObject());
    EXPECT_TRUE(IsInitalised());
    EXPECT_TRUE(IsLibraryAwake());
    Array<char>* text = Detail::NullInstance<Array<char>>::instance;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetSize(), 0u);
    EXPECT_EQ(text->GetCapacity(), 16u);
    EXPECT_EQ(text->GetData()[0], 0);
    Array<wchar_t>* wide = Detail::NullInstance<Array<wchar_t>>::instance;
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->GetCapacity(), 16u);
    EXPECT_EQ(&Detail::GetGlobalAllocator(), Detail::kStandardAllocator);
    EXPECT_EQ(kIsInitalised, &IsInitalised());
}

TEST(CoreLibrary, Constants)
{
    u32 f;
    std::memcpy(&f, &kNanFloat32, 4);
    EXPECT_EQ(f, 0xFFFFFFFFu);
    u64 d;
    std::memcpy(&d, &kNanFloat64, 8);
    EXPECT_EQ(d, 0xFFFFFFFFE0000000ull);
    EXPECT_TRUE(std::isnan(kNanFloat32));
    EXPECT_EQ(kMainThreadID, System::GetThreadID());
    EXPECT_GT(kStartupTime, 1600000000u);
    EXPECT_GT(kBuildTime, 1600000000u);
    EXPECT_LE(kBuildTime, kStartupTime + 60);
    EXPECT_EQ(Detail::gRandomState, static_cast<u32>(kStartupTime));
}

TEST(CoreLibrary, ValueObjectRecordsShareTheKeyNotTheIndex)
{
    const ObjectClass& narrow = ObjectOf<Array<char>>::kObjectType;
    const ObjectClass& wide = ObjectOf<Array<wchar_t>>::kObjectType;
    const ObjectClass& number = ObjectOf<float>::kObjectType;
    EXPECT_EQ(narrow.key, wide.key);
    EXPECT_EQ(narrow.key, number.key);
    EXPECT_EQ(narrow.key, Key("Detail::GetTypeName< ObjectOf <TYPE> >()"));
    EXPECT_EQ(std::strlen("Detail::GetTypeName< ObjectOf <TYPE> >()"), 40u);
    EXPECT_NE(narrow.GetTypeIndex(), wide.GetTypeIndex());
    EXPECT_NE(narrow.GetTypeIndex(), number.GetTypeIndex());
    EXPECT_NE(std::string(narrow.name), std::string(wide.name));
    EXPECT_EQ(narrow.parent, &Object::kObjectType);
    // Demangled once; the text stays put.
    EXPECT_EQ(std::string(number.name), "Strova::ObjectOf<float>");
    EXPECT_EQ(Detail::GetTypeName<ObjectOf<float>>(), number.name);
}

TEST(ValueObject, HoldsValuesAndDestroysThem)
{
    Testing::CountingAllocator allocator;
    {
        Reference<ObjectOf<float>> f(new (allocator) ObjectOf<float>(1.5f));
        EXPECT_EQ(f->GetValue(), 1.5f);
        EXPECT_TRUE(f->IsKindOf(ObjectOf<float>::kObjectType));
        EXPECT_FALSE(f->IsKindOf(ObjectOf<int>::kObjectType));
        Reference<ObjectOf<Array<char>>> t(new (allocator) ObjectOf<Array<char>>(allocator));
        t->Push(MakeView("held"));
        EXPECT_EQ(t->GetSize(), 4u);
        EXPECT_EQ(allocator.GetLive(), 3u);
        Reference<ObjectOf<Array<Reference<ObjectOf<float>>>>> list(
            new (allocator) ObjectOf<Array<Reference<ObjectOf<float>>>>());
        list->Push(f);
        EXPECT_EQ(f->GetRetainCount(), 2u);
    }
    EXPECT_EQ(allocator.GetLive(), 0u);
}

TEST(LibraryHolder, ConcurrentFirstAcquisitionsBuildOnceAndWhole)
{
    RaceFirstAcquisitions<Lib>(g_builds, []() -> Lib& { return Detail::The<Lib>::Acquire(); });
    {
        Reference<Lib> hold(&Detail::The<Lib>::Acquire());
        EXPECT_TRUE(Detail::The<Lib>::IsAwake());
    }
    // Released to count 0: destroyed in place; the next acquisition builds again.
    EXPECT_FALSE(Detail::The<Lib>::IsAwake());
    Reference<Lib> again(&Detail::The<Lib>::Acquire());
    EXPECT_EQ(g_builds, 2);
    EXPECT_EQ(again->value, 42);
}

TEST(LibraryHolder, ConcurrentSingletonAcquisitionsBuildOnceAndWhole)
{
    RaceFirstAcquisitions<SlowSingle>(g_slowBuilds, &SlowSingle::Acquire);
    {
        Reference<SlowSingle> hold(&SlowSingle::Acquire());
        EXPECT_TRUE(SlowSingle::IsAwake());
    }
    EXPECT_FALSE(SlowSingle::IsAwake());
}

TEST(LibraryHolder, SingletonLivesWhileHeld)
{
    {
        Reference<Single> a(&Single::Acquire());
        Reference<Single> b(&Single::Acquire());
        EXPECT_EQ(a.Get(), b.Get());
        EXPECT_TRUE(Single::IsAwake());
    }
    EXPECT_FALSE(Single::IsAwake());
}

TEST(LibraryHolder, AutoLibraryBuildsNullInstancesInRegistrationOrder)
{
    std::vector<std::string> order;
    g_order = &order;
    EXPECT_NE(Detail::NullInstance<Named<'B'>>::instance, nullptr);
    {
        Reference<Object> lib(&Detail::The<Detail::AutoLibrary<kTestLibraryKey>>::Acquire());
        EXPECT_EQ(order, (std::vector<std::string>{"init A", "init B", "init C"}));
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"init A", "init B", "init C", "deinit A", "deinit B", "deinit C"}));
    g_order = nullptr;
}

TEST(Scope, NestsAndStaysOnItsThread)
{
    using Scope = Detail::ScopeOf<u32>;
    EXPECT_EQ(Scope::GetCurrent(), nullptr);
    u32 outer = 1, inner = 2;
    {
        Scope a(outer);
        EXPECT_EQ(*Scope::GetCurrent(), 1u);
        {
            Scope b(inner);
            EXPECT_EQ(*Scope::GetCurrent(), 2u);
            u32* other = &inner;
            std::thread([&] { other = Scope::GetCurrent(); }).join();
            EXPECT_EQ(other, nullptr);
        }
        EXPECT_EQ(*Scope::GetCurrent(), 1u);
    }
    EXPECT_EQ(Scope::GetCurrent(), nullptr);
}

TEST(Allocators, NonObjectClassesUseTheDefaultAllocator)
{
    struct Plain : Detail::NonCopyableBase
    {
        int x = 3;
    };
    Testing::CountingAllocator counting;
    Detail::Allocator* standard = Detail::kStandardAllocator;
    Detail::kStandardAllocator = &counting;
    Plain* p = new Plain();
    EXPECT_EQ(p->x, 3);
    EXPECT_EQ(counting.GetLive(), 1u);
    EXPECT_EQ(counting.GetSizes(), std::vector<u64>{sizeof(Plain)});
    delete p;
    Plain* none = nullptr;
    delete none;
    Detail::kStandardAllocator = standard;
    EXPECT_EQ(counting.GetLive(), 0u);
    EXPECT_EQ(counting.GetFrees(), 1u);
}
