// Module editors out of the window: the root view keeps them in its cache while their module is
// edited elsewhere (undo, macros, automation), and each notice of the module marked a change,
// drawing the whole window again.
#include "app/editor_init.h"
#include "engine/effects/band_split.h"
#include "engine/effects/scope.h"
#include "engine/groups/crossfade.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/core_object.h"
#include "zove/transaction.h"

#include <gtest/gtest.h>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;

TEST(CachedModuleEditors, NoticesWhileOutOfTheWindowMarkOneChangeUntilTheUpdateRuns)
{
    KitTest::World::Get();
    EngineTest::Patch patch;
    using Tessaline::Engine::Module;
    Module* split = nullptr;
    Module* xfade = nullptr;
    Module* scope = nullptr;
    {
        Zove::Transaction edit(*patch.network);
        split = Tessaline::Engine::BandSplit::Create(*patch.network);
        xfade = &Tessaline::Engine::Xfade::Create(*patch.network);
        scope = new (EngineTest::Heap()) Tessaline::Engine::Scope(*patch.network);
        for (Module* m : {split, xfade, scope})
            m->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    const Tessaline::ModuleViewServices& services = Tessaline::GetModuleViewServices();
    const struct
    {
        const char* name;
        Module& module;
        Strova::Object& (*create)(Module&);
    } cases[] = {{"band split", *split, services.createBandSplitView},
                 {"crossfade", *xfade, services.createXfadeView},
                 {"scope", *scope, services.createScopeView}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reference<Strova::Object> made(&c.create(c.module));
        auto* editor = dynamic_cast<RAZ::Core::Object*>(made.Get());
        ASSERT_NE(editor, nullptr);
        ASSERT_FALSE(editor->HasWindow());
        RAZ::Core::Object::BringUpToDate(*editor);
        ASSERT_FALSE(editor->IsUpdateWaiting());
        const u32 before = *RAZ::Core::desktop->changeWatch;
        for (int i = 0; i < 3; ++i)
            Zove::Module::Notify(c.module, 0);
        EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
        EXPECT_TRUE(editor->IsUpdateWaiting()) << "the editor would stay as it was when shown";
        RAZ::Core::Object::BringUpToDate(*editor);
        EXPECT_FALSE(editor->IsUpdateWaiting());
        const u32 updated = *RAZ::Core::desktop->changeWatch;
        Zove::Module::Notify(c.module, 0);
        EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
    }
}

} // namespace
} // namespace ModuleViewsTest
