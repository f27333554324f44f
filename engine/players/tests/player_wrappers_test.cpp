/*
 * Builds the audition module and the event player in their wrapper templates and checks, through
 * the base module type, that both report no file extension and refuse an import.
 */
#include "engine/tests/support.h"
#include "engine/missing_module.h"
#include "engine/players/audition.h"
#include "engine/players/event_player.h"

#include <gtest/gtest.h>

using namespace EngineTest;

TEST(MissingModule, PlayerWrappersAnswerAnEmptyExtension)
{
    // Declared before the references, so it is destroyed after they let go of their modules.
    Patch patch;
    using Tessaline::Engine::Detail::ModuleComponent;
    using Tessaline::Engine::Detail::ModuleOfType;
    Strova::Reference<Zove::Module, false> audition(new (Heap()) ModuleOfType<Tessaline::Engine::Audition>(*patch.network));
    // The event player's own files are "tsep"; wrapped, it has none.
    Strova::Reference<Zove::Module, false> player(
        new (Heap()) ModuleComponent<Tessaline::Engine::EventPlayer>(*patch.network));
    for (Zove::Module* m : {audition.Get(), player.Get()})
    {
        EXPECT_TRUE(m->OnGetFileExtension().Empty());
        EXPECT_TRUE(static_cast<const Zove::Detail::iFileFormat*>(m)->OnGetFileExtension().Empty());
        // Starts with one character, so a refused import that cleared or appended to the result
        // would change the size checked below.
        Strova::Array<wchar_t> result(L"x");
        EXPECT_FALSE(m->OnImport(L"a.wav", result));
        EXPECT_EQ(result.GetSize(), 1u);
    }
}
