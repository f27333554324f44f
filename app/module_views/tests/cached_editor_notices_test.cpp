// Module editors out of the window: the root view keeps them in its cache while their module, or
// another in its group, is edited elsewhere (undo, macros, automation), and each notice marked a
// change, drawing the whole window again.
#include "app/editor_init.h"
#include "app/interface/tests/model_support.h"
#include "engine/effects/band_split.h"
#include "engine/effects/scope.h"
#include "engine/groups/crossfade.h"
#include "engine/effects/mixer/mixer.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/core_object.h"

#include <gtest/gtest.h>

namespace ModuleViewsTest
{
namespace
{
using namespace Strova;
using Tessaline::Engine::Module;

TEST(CachedModuleEditors, NoticesWhileOutOfTheWindowMarkOneChangeUntilTheUpdateRuns)
{
    ModelTest::Rig rig;
    KitTest::World::Get();
    Tessaline::Engine::Group& group = rig.NewGroup(0, 0, 0, 1);
    Zove::Module& sibling = rig.Node(group, "Other", "", "s");
    Module& split = *Tessaline::Engine::BandSplit::Create(rig.network);
    Module& xfade = Tessaline::Engine::Xfade::Create(rig.network);
    Module& scope = *new (EngineTest::Heap()) Tessaline::Engine::Scope(rig.network);
    for (Module* m : {&split, &xfade, &scope})
        group.AddModule(*m);
    Module& mixer = rig.NewMixer(group, "Mix", 2);
    const Tessaline::ModuleViewServices& services = Tessaline::GetModuleViewServices();
    const struct
    {
        const char* name;
        Module& module;
        Strova::Object& (*create)(Module&);
    } cases[] = {{"band split", split, services.createBandSplitView},
                 {"crossfade", xfade, services.createXfadeView},
                 {"scope", scope, services.createScopeView},
                 {"mixer", mixer, services.createMixerView}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reference<Strova::Object> made(&c.create(c.module));
        auto* editor = dynamic_cast<RAZ::Core::Object*>(made.Get());
        ASSERT_NE(editor, nullptr);
        ASSERT_FALSE(editor->HasWindow());
        // The module's own edits, and edits of another module in its group, which its group
        // tells of too.
        for (Zove::Module* edited : {static_cast<Zove::Module*>(&c.module), &sibling})
        {
            RAZ::Core::Object::BringUpToDate(*editor);
            ASSERT_FALSE(editor->IsUpdateWaiting());
            const u32 before = *RAZ::Core::desktop->changeWatch;
            for (int i = 0; i < 3; ++i)
                Zove::Module::Notify(*edited, 0);
            const u32 changes = *RAZ::Core::desktop->changeWatch - before;
            EXPECT_LE(changes, 1u) << "one waiting update, not one change a notice";
            if (edited != &c.module) continue;
            EXPECT_EQ(changes, 1u);
            EXPECT_TRUE(editor->IsUpdateWaiting()) << "the editor would stay as it was when shown";
        }
        RAZ::Core::Object::BringUpToDate(*editor);
        EXPECT_FALSE(editor->IsUpdateWaiting());
        const u32 updated = *RAZ::Core::desktop->changeWatch;
        Zove::Module::Notify(c.module, 0);
        EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
    }
}

} // namespace
} // namespace ModuleViewsTest
