// Script instance keys, adding and removing script components on a module of the groups' rig
// with the real script component, and the view handler of one component slot.
#include "app/views/panels/multi_component_view.h"

#include "engine/groups/script_processor.h"
#include "engine/groups/tests/group_support.h"
#include "engine/module.h"
#include "engine/script/strova_vm.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "testing/temp_folder.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Tessaline::ComponentViewHandler;
using Tessaline::MakeID;
using Tessaline::Engine::StrovaVM;
namespace Script = Tessaline::Engine::Script;

// Checks how scripts get their keys on a module and how a handler keeps the view of one component
// slot current. MakeID turns a number into a four-digit key, InstantiateScript starts at the
// number of scripts the module has and goes up past taken keys, and UnplugScript takes one script
// away by its key. The fixture installs the real script component and attaches a probe module to
// the patch's network. The last test leads one slot from empty to filled, reset and empty again,
// counting the calls of the factory and the fallback.
TEST(MakeID, KeepsTheLastFourDigitsAfterThreeZeros)
{
    EXPECT_EQ(MakeID(0).value, 0x7C783445u);
    // Higher digits are dropped: 12345 gives "2345", and 100000 gives the same key as 0.
    const std::pair<Strova::u32, const char*> cases[] = {{0, "0000"}, {7, "0007"}, {42, "0042"}, {999, "0999"},
                                                         {9999, "9999"}, {12345, "2345"}, {100000, "0000"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(MakeID(n), Key(std::string_view(text))) << n;
}

TEST(MakeID, TheUserRangeEndsBelowNineNineNineNine)
{
    EXPECT_TRUE(Tessaline::IsUserScriptKey(MakeID(0)));
    EXPECT_TRUE(Tessaline::IsUserScriptKey(Key(Strova::u32(0x7C783445u + 333539u))));
    EXPECT_FALSE(Tessaline::IsUserScriptKey(MakeID(9999))) << "0x7C783445 + 333540";
    // The offset from the key of "0000" is unsigned: 0x7C783444 - 0x7C783445 is 0xFFFFFFFF, far
    // above the limit of 333539.
    EXPECT_FALSE(Tessaline::IsUserScriptKey(Key(Strova::u32(0x7C783444u)))) << "below the range wraps above it";
    // The key of an event processor's own script, which must not count as a user script.
    EXPECT_FALSE(Tessaline::IsUserScriptKey(Key("main")));
}

// The script creator is process-wide, so it is swapped for the length of each test. The patch is a
// member and outlives TearDown.
struct ScriptModule : ::testing::Test
{
    void SetUp() override
    {
        previous = Script::InstallScriptComponent(nullptr);
        Tessaline::Engine::Detail::InstallStrovaVM();
        folder.Write("probe.c", "void OnInitalise() { }\n");
        module = new (Strova::Detail::Heap()) EngineTest::Probe(patch.network);
        module->Attach(patch.network.GetRoot().GetOwnAccess());
    }
    void TearDown() override { Script::InstallScriptComponent(previous); }

    // The module's components in list order, cut down to scripts by their dynamic type, so
    // components of other kinds do not disturb the comparison.
    std::vector<Key> ScriptKeys() const
    {
        std::vector<Key> keys;
        for (Zove::Component& c : module->GetComponents())
            if (dynamic_cast<StrovaVM*>(&c)) keys.push_back(c.GetKey());
        return keys;
    }

    Script::CreateFunction previous;
    Testing::TempFolder folder;
    GroupTest::GroupPatch patch;
    Tessaline::Engine::Module* module = nullptr;
};

TEST_F(ScriptModule, TwoInstancesOfOneScriptTakeTheFirstTwoKeys)
{
    StrovaVM* first = Tessaline::InstantiateScript(*module, folder.Wide("probe.c").GetView());
    StrovaVM* second = Tessaline::InstantiateScript(*module, folder.Wide("probe.c").GetView());
    ASSERT_TRUE(first && second);
    // The count was 0 at the first call and 1 at the second, and both keys were free.
    EXPECT_EQ(first->GetKey(), Key("0000"));
    EXPECT_EQ(second->GetKey(), Key("0001"));
    EXPECT_EQ(ScriptKeys(), (std::vector<Key>{Key("0000"), Key("0001")}));
}

TEST_F(ScriptModule, TheCountOfScriptsPicksTheStartAndTakenKeysAreSkipped)
{
    // An event processor's own script ("main") counts: its first user script is "0001".
    Tessaline::Engine::Module& processor = Tessaline::Engine::Detail::CreateEventProcessor(patch.network);
    processor.Attach(patch.network.GetRoot().GetOwnAccess());
    StrovaVM* added = Tessaline::InstantiateScript(processor, folder.Wide("probe.c").GetView());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetKey(), Key("0001"));

    // One script under "0001": the count gives "0001", taken, so "0002".
    module->EnableComponent2(StrovaVM::kClassKey, Key("0001"));
    added = Tessaline::InstantiateScript(*module, folder.Wide("probe.c").GetView());
    ASSERT_NE(added, nullptr);
    // "0000" is free here but is not used: the search starts at the count, 1, and goes up from
    // there.
    EXPECT_EQ(added->GetKey(), Key("0002"));
}

TEST_F(ScriptModule, UnplugRemovesOnlyThatScript)
{
    Tessaline::InstantiateScript(*module, folder.Wide("probe.c").GetView());
    Tessaline::InstantiateScript(*module, folder.Wide("probe.c").GetView());
    Tessaline::UnplugScript(*module, Key("0000"));
    // The other script keeps its key; removal does not renumber.
    EXPECT_EQ(ScriptKeys(), (std::vector<Key>{Key("0001")}));
    Tessaline::UnplugScript(*module, Key("7777"));
    EXPECT_EQ(ScriptKeys(), (std::vector<Key>{Key("0001")})) << "a key without a script removes nothing";
}

TEST_F(ScriptModule, TheHandlerBuildsOncePerModuleAndComponent)
{
    KitTest::World::Get();
    ComponentViewHandler handler(StrovaVM::kClassKey);
    int made = 0, fallbacks = 0;
    Zove::Component* seen = nullptr;
    const ComponentViewHandler::Factory factory = [&](Zove::Component& c)
    {
        ++made;
        seen = &c;
        return KitTest::Make<RAZ::Object>();
    };
    const ComponentViewHandler::Fallback fallback = [&]
    {
        ++fallbacks;
        return KitTest::Make<RAZ::Object>();
    };
    // Stands in for the panel's content, so that the test can see when the handler detaches a
    // view.
    Strova::Reference<RAZ::Object> parent = KitTest::Make<RAZ::Object>();

    // Only the address is kept, to tell later whether Refresh returned the same object or a new
    // one.
    RAZ::Object* browser = &handler.Refresh(*module, Key("0000"), factory, fallback);
    browser->SetParent(*parent);
    EXPECT_EQ(fallbacks, 1) << "an empty slot shows the fallback";
    EXPECT_EQ(&handler.Refresh(*module, Key("0000"), factory, fallback), browser) << "the same pair builds nothing";

    // The module has no script yet, so this one takes "0000", the key of the slot being watched.
    StrovaVM* script = Tessaline::InstantiateScript(*module, folder.Wide("probe.c").GetView());
    RAZ::Object* view = &handler.Refresh(*module, Key("0000"), factory, fallback);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(seen, script);
    EXPECT_NE(view, browser);
    EXPECT_EQ(parent->GetNumChildren(), 0u) << "the old view is detached";
    // Refresh takes the old view off its parent but does not attach the new one; that is the
    // caller's part.
    view->SetParent(*parent);

    handler.Refresh(*module, Key("0000"), factory, fallback);
    EXPECT_EQ(made, 1);
    // Detaches the view and forgets the pair, so the next call builds again although module and
    // component are unchanged.
    handler.Reset();
    EXPECT_EQ(parent->GetNumChildren(), 0u);
    handler.Refresh(*module, Key("0000"), factory, fallback);
    EXPECT_EQ(made, 2) << "a reset builds again";

    Tessaline::UnplugScript(*module, Key("0000"));
    handler.Refresh(*module, Key("0000"), factory, fallback);
    // The first fallback was for the slot before any script; the second shows that a removal is
    // noticed without a reset.
    EXPECT_EQ(fallbacks, 2) << "a removed component gives the fallback";
}
} // namespace
