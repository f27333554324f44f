// Modules made from files by their extension.
#include "model_support.h"

#include "app/interface/import.h"
#include "app/services.h"

#include <gtest/gtest.h>

using namespace ModelTest;
using namespace Tessaline;

namespace
{
int g_made = 0;
Engine::Module& MakeProbe(Zove::Network& network, const Strova::ArrayViewOfType<const wchar_t>&)
{
    ++g_made;
    return *new (EngineTest::Heap()) EngineTest::Probe(network);
}
} // namespace

TEST(Import, TheExtensionChoosesTheImporterWithoutRegardToCase)
{
    Rig rig;
    AquireImporters(rig.network).GetValue().Insert(Strova::Array<wchar_t>(L"wav"), Importer(&MakeProbe));
    g_made = 0;
    for (const wchar_t* path : {L"/no/such/Loop.WAV", L"/no/such/loop.wav"})
    {
        const auto made = CreateModule(rig.network, Strova::ArrayViewOfType<const wchar_t>(path));
        EXPECT_FALSE(made.IsNull()) << path;
    }
    EXPECT_EQ(g_made, 2);
    for (const wchar_t* path : {L"/no/such/loop.aif", L"/no/such/loop"})
        EXPECT_TRUE(CreateModule(rig.network, Strova::ArrayViewOfType<const wchar_t>(path)).IsNull()) << path;
    EXPECT_EQ(g_made, 2);
}
