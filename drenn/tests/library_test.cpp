/*
 * Checks the parts around the analysis: the published property definitions with their defaults and
 * limits, the null objects, and the life of the shared library. Values go into a property list by
 * key and come out through GetProperty or ReadAnalysisProperties, which fill in defaults and
 * clamp. AquireLibrary builds the library on the first call, hands out the same object while
 * anyone holds it, and the last release takes it down along with the null instances. The caches
 * path must therefore be set before the library is acquired.
 */
#include "support.h"

#include "drenn/start_drenn.h"
#include "strova/core/convert.h"
#include "strova/core/reference.h"
#include "strova/system/files/system_info.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace DrennTest;
using Drenn::Detail::GetProperty;

namespace
{
std::string Narrow(const Strova::Array<wchar_t>& text)
{
    const Strova::Array<char> narrow = Strova::ToCString(text);
    return std::string(narrow.GetData(), narrow.GetSize());
}
} // namespace

// The threshold property holds an index from 0 to 6, and this is the text shown for each. Trailing
// zeros stay, so 1.5 reads 1.50. The second check ties the definition's display function to the
// same texts.
TEST(DrennLibrary, ThresholdTextsHaveTwoDecimals)
{
    const char* expected[7] = {"1.35", "1.50", "2.00", "2.50", "3.00", "3.50", "4.00"};
    for (Strova::u32 i = 0; i < 7; ++i)
    {
        EXPECT_EQ(Narrow(Drenn::GetThresholdDisplay(i)), expected[i]) << i;
        EXPECT_EQ(Narrow(Drenn::kThreshold.display(i)), expected[i]) << i;
    }
}

TEST(DrennLibrary, PublishesElevenDefinitionsInOrder)
{
    const auto defs = Drenn::Detail::GetPropertyDefs();
    ASSERT_EQ(defs.GetSize(), 11u);
    const wchar_t* names[11] = {L"BlockSize", L"HopSize",  L"Hor Avg",  L"Vert Avg +/-", L"Threshold", L"Snap",
                                L"MonoFill Div", L"PolyFill", L"PolyFill Div", L"Desmear", L"Ref"};
    for (Strova::u32 i = 0; i < 11; ++i)
    {
        EXPECT_EQ(std::wstring(defs[i].name, defs[i].nameLength), names[i]) << i;
        // Threshold, at index 4, is the one definition with a display function; the rest have null
        // there, which a caller has to test for.
        EXPECT_EQ(defs[i].display != nullptr, i == 4) << i;
    }
    // Keys are those of the names the properties were stored under, not the display names.
    EXPECT_EQ(defs[2].key, Strova::Key("HorizontalAverage"));
    EXPECT_EQ(defs[3].key, Strova::Key("VerticalAverageWidth"));
    EXPECT_EQ(defs[6].key, Strova::Key("MonoFill"));
    EXPECT_EQ(defs[9].key.value, 2565667298u);
    EXPECT_EQ(Drenn::kPlayerStride.key, Strova::Key("Stride"));
    EXPECT_EQ(Drenn::kPlayerStride.nameLength, 0u);
}

TEST(DrennLibrary, EmptyListGivesEveryDefault)
{
    const Drenn::Properties none;
    const Drenn::AnalysisProperties p = Drenn::Detail::ReadAnalysisProperties(none);
    EXPECT_EQ(GetProperty(none, Drenn::kHopSize), 128);
    EXPECT_EQ(p.horizontalAverage, 4);
    EXPECT_EQ(p.verticalAverageWidth, 8);
    // The default index is 1, which stands for 1.5 in the table of thresholds.
    EXPECT_FLOAT_EQ(p.threshold, 1.5f);
    EXPECT_EQ(p.snap, 4);
    EXPECT_EQ(p.monoFill, 4);
    EXPECT_TRUE(p.enhance);
    EXPECT_EQ(GetProperty(none, Drenn::kLoop), 1);
}

// Looping is on by default, so setting it to 0 is the change under test. The other settings and
// the hop must come out the same as for an empty list.
TEST(DrennLibrary, LoopAloneChangesOnlyTheLoopFlag)
{
    StartLibrary();
    const Audio audio(Silence(5000), 44100.0f);
    Strova::Reference<FftAnalysis> plain = Build(audio, {});
    Strova::Reference<FftAnalysis> looped = Build(audio, Props({{"Loop", 0}}));
    EXPECT_TRUE(plain->loop);
    EXPECT_FALSE(looped->loop);
    const Drenn::AnalysisProperties& a = plain->settings;
    const Drenn::AnalysisProperties& b = looped->settings;
    // Field by field: the padding after `enhance` holds whatever the allocation held.
    EXPECT_EQ(a.horizontalAverage, b.horizontalAverage);
    EXPECT_EQ(a.verticalAverageWidth, b.verticalAverageWidth);
    EXPECT_EQ(a.threshold, b.threshold);
    EXPECT_EQ(a.snap, b.snap);
    EXPECT_EQ(a.monoFill, b.monoFill);
    EXPECT_EQ(a.enhance, b.enhance);
    EXPECT_EQ(plain->analysisHop, looped->analysisHop);
}

// A value beyond a limit becomes that limit instead of falling back to the default: a hop of 0
// gives 64, not 128. A value within the range, such as 256, passes unchanged.
TEST(DrennLibrary, ValuesOutsideTheirRangeAreClamped)
{
    struct Case
    {
        const Drenn::PropertyDef& def;
        Strova::s32 value, expected;
    } cases[] = {
        {Drenn::kHopSize, 0, 64},         {Drenn::kHopSize, 100000, 512}, {Drenn::kThreshold, 7, 6},
        {Drenn::kThreshold, -1, 0},       {Drenn::kHorizontalAverage, 0, 1}, {Drenn::kMonoFill, 99, 32},
        {Drenn::kVerticalAverageWidth, -5, 0}, {Drenn::kEnhance, 5, 1},   {Drenn::kHopSize, 256, 256},
    };
    for (const Case& c : cases)
    {
        Drenn::Properties properties;
        properties.Insert(c.def.key, DSP::Integral32(c.value));
        EXPECT_EQ(GetProperty(properties, c.def), c.expected) << std::wstring(c.def.name) << " " << c.value;
    }
    Drenn::Properties high;
    high.Insert(Drenn::kThreshold.key, DSP::Integral32(1000));
    // The index is clamped before the table is read: 1000 becomes 6, the last entry, which is 4.0.
    EXPECT_FLOAT_EQ(Drenn::Detail::ReadAnalysisProperties(high).threshold, 4.0f);
}

TEST(DrennLibrary, NullObjects)
{
    Drenn::Library& library = StartLibrary();
    const Drenn::Analysis& null = library.nullAnalysis;
    EXPECT_TRUE(null.GetProgress().IsDone());
    EXPECT_EQ(null.GetProgress().GetFraction(), 1.0f);
    library.nullAnalysis.Cancel();
    EXPECT_EQ(Strova::Detail::NullInstance<Drenn::Analysis>::instance, &library.nullAnalysis);
    EXPECT_EQ(Strova::Detail::NullInstance<Drenn::Player>::instance, &library.nullPlayer);

    Strova::Reference<Drenn::Player> player; // holders start at the null player
    EXPECT_EQ(&player->GetSample(), &library.nullAnalysis);
    Drenn::Player::Bindings bindings;
    // Bind fills in the bindings for this player's type, and the render and position calls below
    // go through them, so it has to come first.
    player->Bind(bindings);
    float left[6], right[6];
    // Filled with 7 so that an untouched sample can be told from one the player set to zero.
    std::fill(left, left + 6, 7.0f);
    std::fill(right, right + 6, 7.0f);
    // A false result does not mean the buffers were left alone: the null player still writes as
    // many zeros as were asked for. A count of 0 writes nothing, and a count of 5 leaves the sixth
    // sample at 7.
    EXPECT_FALSE(bindings.RenderStereo(*player, 0, left, right));
    EXPECT_EQ(left[0], 7.0f);
    EXPECT_FALSE(bindings.RenderStereo(*player, 5, left, right));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
    EXPECT_EQ(left[5], 7.0f);
    EXPECT_FALSE(bindings.RenderMono(*player, 6, left));
    EXPECT_EQ(left[5], 0.0f);
    EXPECT_EQ(bindings.GetPosition(*player), 0.0);

    // Releases never free the null objects.
    { Strova::Reference<Drenn::Analysis> held(&library.nullAnalysis); }
    // The null analysis still answers after its holder has gone, so that release did not destroy
    // it.
    EXPECT_TRUE(library.nullAnalysis.GetProgress().IsDone());
}

TEST(DrennLibrary, TablesAndCacheFolder)
{
    Drenn::Library& library = StartLibrary();
    // Four bin numbers per entry, counted straight through: entry 511 ends with 511 * 4 + 3 =
    // 2047, which makes 2048 bins for a transform of that size.
    ASSERT_EQ(library.binIndexView.GetSize(), 512u);
    EXPECT_EQ(library.binIndexView[0].bin[0], 0.0f);
    EXPECT_EQ(library.binIndexView[511].bin[3], 2047.0f);
    EXPECT_EQ(library.plan.size, 2048u);
    EXPECT_EQ(library.plan.fft.GetSize(), 2048u);
    const std::wstring expected =
        std::wstring(Strova::System::GetPath(Strova::System::kPathCaches).GetData(),
                     Strova::System::GetPath(Strova::System::kPathCaches).GetSize()) + L"Drenn/";
    EXPECT_EQ(std::wstring(Drenn::GetCachePath().GetData(), Drenn::GetCachePath().GetSize()), expected);
    EXPECT_TRUE(std::filesystem::is_directory(CacheFolder()));
}

TEST(DrennLibrary, CacheFolderFollowsXdgCacheHome)
{
    // Each test runs in a process of its own, so the caches folder is not fixed yet.
    Testing::TempFolder home("drenn-xdg");
    // Must be set before the library is acquired, because the caches folder is fixed once it has
    // been looked up.
    setenv("XDG_CACHE_HOME", home.Path().c_str(), 1);
    Strova::Reference<Strova::Object> library(Drenn::AquireLibrary());
    EXPECT_EQ(std::wstring(Drenn::GetCachePath().GetData(), Drenn::GetCachePath().GetSize()),
              std::wstring(home.Path().begin(), home.Path().end()) + L"/Drenn/");
    EXPECT_TRUE(std::filesystem::is_directory(home / "Drenn"));
}

TEST(DrennLibrary, BuiltOnceRebuiltAfterTheLastRelease)
{
    const std::string caches = CachesFolder() + "/";
    Strova::System::Detail::SetPath(Strova::System::kPathCaches,
                                    Strova::ToWString(Strova::ArrayViewOfType<const char>(caches)).GetView());
    {
        Strova::Reference<Strova::Object> first(Drenn::AquireLibrary());
        // Removing the folder turns it into a marker: if it came back on the second acquisition,
        // the library would have been built twice. The call succeeds only on an empty folder, so
        // no cache file may be in it yet.
        ASSERT_TRUE(std::filesystem::remove(CacheFolder()));
        Strova::Reference<Strova::Object> second(Drenn::AquireLibrary());
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_FALSE(std::filesystem::exists(CacheFolder())) << "a second acquisition made the folder again";
    }
    EXPECT_FALSE(Drenn::Detail::IsLibraryAwake());
    // The null instances live inside the library, so the pointers to them are cleared when it goes
    // down.
    EXPECT_EQ(Strova::Detail::NullInstance<Drenn::Analysis>::instance, nullptr);
    Strova::Reference<Strova::Object> again(Drenn::AquireLibrary());
    EXPECT_TRUE(Drenn::Detail::IsLibraryAwake());
    EXPECT_TRUE(std::filesystem::is_directory(CacheFolder()));
}

TEST(DrennLibrary, StartDrennKeepsOneLibraryInTheRegistry)
{
    Strova::Data::Dynamic registry;
    // The registry is a local object, so it has to be installed before the library starts and
    // taken out again before it goes out of scope.
    Tessaline::Engine::Detail::SetGlobalRegistry(&registry);
    StartLibrary();
    Strova::Object& first = Tessaline::Engine::StartDrenn();
    EXPECT_EQ(&Tessaline::Engine::StartDrenn(), &first);
    EXPECT_EQ(registry.GetSize(), 1u);
    // The registry is the sole owner, and the returned reference adds no count. Clearing the
    // registry therefore takes the library down, and first must not be used afterwards.
    EXPECT_EQ(first.GetRetainCount(), 1u);
    registry.Clear();
    EXPECT_FALSE(Drenn::Detail::IsLibraryAwake());
    Tessaline::Engine::Detail::SetGlobalRegistry(nullptr);
}
