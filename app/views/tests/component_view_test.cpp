#include "app/views/panels/component_view.h"
#include "engine/groups/group.h"
#include "engine/groups/macros.h"
#include "engine/groups/snapshots.h"
#include "engine/tests/support.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/glx/scenes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::u16;
using Strova::u8;
using Tessaline::Engine::Group;
using Tessaline::Engine::Macros;
using Tessaline::Engine::Snapshots;

// Records every hook it hears; stores two bytes (or nothing when told so).
template <class C> class Probe : public Tessaline::ComponentView<C, RAZ::Object>
{
public:
    void OnReset() override { log.push_back("reset"); }
    bool OnRestore(u16 version, Strova::Data::Decoder& decoder) override
    {
        log.push_back("restore " + std::to_string(version));
        if (version != 3) return false;
        a = decoder.Read<u8>();
        b = decoder.Read<u8>();
        return true;
    }
    u16 OnStore(Strova::Data::Encoder& encoder) const override
    {
        if (silent) return 7;
        encoder.Append(a);
        encoder.Append(b);
        return 3;
    }
    void OnConnect(Tessaline::Engine::Module&, C&) override { log.push_back("connect"); }
    void OnDisconnect() override { log.push_back("disconnect"); }
    void OnRefresh(Tessaline::Engine::Module&, C&) override { log.push_back("refresh"); }
    void Pass()
    {
        this->Update();
        RAZ::Detail::UpdateNow(*this);
    }
    std::vector<std::string> Take()
    {
        auto out = log;
        log.clear();
        return out;
    }

    std::vector<std::string> log;
    u8 a = 0, b = 0;
    bool silent = false;
};

class ComponentViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KitTest::World::Get();
        group = new (EngineTest::Heap()) Group(*patch.network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
        group->Attach(patch.network->GetRoot().GetOwnAccess());
    }
    // The bytes of the class's entry in the module's "ComponentView" child; "none" without.
    static std::vector<int> Entry(Zove::Module& module, Strova::Key classKey)
    {
        auto* entry = Tessaline::Detail::FindComponentViewEntry(module, classKey);
        if (!entry) return {-1};
        return std::vector<int>(entry->GetValue().begin(), entry->GetValue().end());
    }
    Macros& EnableMacros() { return *static_cast<Macros*>(group->EnableComponent2(Group::kMacros, Strova::Key(""))); }

    EngineTest::Patch patch;
    EngineTest::Patch other;
    Group* group = nullptr;
};

TEST_F(ComponentViewTest, ConnectsWhenTheComponentAppearsAndStoresWhenItGoes)
{
    auto view = KitTest::Make<Probe<Macros>>();
    view->Pass();
    view->Bind(*group);
    view->Pass();
    // No component: neither connect nor refresh.
    EXPECT_TRUE(view->Take().empty());

    EnableMacros();
    // The module notifies, which schedules the pass by itself.
    RAZ::Detail::UpdateNow(*view);
    EXPECT_EQ(view->Take(), (std::vector<std::string>{"connect", "reset", "refresh"}));
    // The seen revision starts one below: the next pass refreshes once more, then stays quiet.
    view->Pass();
    EXPECT_EQ(view->Take(), (std::vector<std::string>{"refresh"}));
    view->Pass();
    EXPECT_TRUE(view->Take().empty());

    view->a = 2;
    view->b = 5;
    group->DisableComponent2(Group::kMacros, Strova::Key(""));
    view->Pass();
    EXPECT_EQ(view->Take(), (std::vector<std::string>{"disconnect"}));
    EXPECT_EQ(Entry(*group, Macros::kObjectType.key), (std::vector<int>{3, 0, 2, 5}));
    // Stored at the child's own address, under the djb2 of its name.
    EXPECT_EQ(Tessaline::Detail::ComponentViewChildAddress().GetKey().value, 0x676CEEB3u);
    EXPECT_EQ(Macros::kObjectType.key.value, Strova::Key("Macros").value);

    view->a = view->b = 0;
    EnableMacros();
    view->Pass();
    EXPECT_EQ(view->Take(), (std::vector<std::string>{"connect", "restore 3", "refresh"}));
    EXPECT_EQ(view->a, 2);
    EXPECT_EQ(view->b, 5);
}

TEST_F(ComponentViewTest, AnUnknownVersionResetsAndAnEmptyStoreKeepsTheEarlierEntry)
{
    auto view = KitTest::Make<Probe<Macros>>();
    view->Bind(*group);
    EnableMacros();
    view->Pass();
    view->a = 9;
    // Leaving the window while connected stores.
    view->OnDetachWindow();
    EXPECT_EQ(Entry(*group, Macros::kObjectType.key), (std::vector<int>{3, 0, 9, 0}));
    view->silent = true;
    view->OnDetachWindow();
    EXPECT_EQ(Entry(*group, Macros::kObjectType.key), (std::vector<int>{3, 0, 9, 0}));

    // A view that never stored anything creates no child at all.
    auto* bare = new (EngineTest::Heap()) Group(*other.network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
    bare->Attach(other.network->GetRoot().GetOwnAccess());
    bare->EnableComponent2(Group::kMacros, Strova::Key(""));
    auto quiet = KitTest::Make<Probe<Macros>>();
    quiet->silent = true;
    quiet->Bind(*bare);
    quiet->Pass();
    bare->DisableComponent2(Group::kMacros, Strova::Key(""));
    quiet->Pass();
    // Leaving the window while disconnected stores nothing either.
    quiet->silent = false;
    quiet->OnDetachWindow();
    EXPECT_EQ(Tessaline::Detail::FindComponentViewChild(*bare), nullptr);

    // A stored version the view does not know gives the reset.
    auto& entry = *Tessaline::Detail::FindComponentViewEntry(*group, Macros::kObjectType.key);
    entry.GetValue()[0] = 4;
    group->DisableComponent2(Group::kMacros, Strova::Key(""));
    view->silent = true;
    view->Pass();
    view->Take();
    EnableMacros();
    view->Pass();
    EXPECT_EQ(view->Take(), (std::vector<std::string>{"connect", "restore 4", "reset", "refresh"}));
}

TEST_F(ComponentViewTest, ViewsOfTwoComponentsKeepTwoEntries)
{
    auto macros = KitTest::Make<Probe<Macros>>();
    auto snapshots = KitTest::Make<Probe<Snapshots>>();
    macros->Bind(*group);
    snapshots->Bind(*group);
    EnableMacros();
    group->EnableComponent2(Group::kSnapshots, Strova::Key(""));
    macros->Pass();
    snapshots->Pass();
    macros->a = 1;
    snapshots->a = 2;
    macros->OnDetachWindow();
    snapshots->OnDetachWindow();
    EXPECT_EQ(Entry(*group, Macros::kObjectType.key), (std::vector<int>{3, 0, 1, 0}));
    EXPECT_EQ(Entry(*group, Snapshots::kObjectType.key), (std::vector<int>{3, 0, 2, 0}));

    // Binding elsewhere disconnects at the next pass, storing into the component's module.
    auto* next = new (EngineTest::Heap()) Group(*other.network, 0, 0, 1, 1, Tessaline::Engine::kVeskClass);
    next->Attach(other.network->GetRoot().GetOwnAccess());
    macros->a = 6;
    macros->Take();
    macros->Bind(*next);
    RAZ::Detail::UpdateNow(*macros);
    EXPECT_EQ(macros->Take(), (std::vector<std::string>{"disconnect"}));
    EXPECT_EQ(Entry(*group, Macros::kObjectType.key), (std::vector<int>{3, 0, 6, 0}));
    EXPECT_EQ(Entry(*next, Macros::kObjectType.key), (std::vector<int>{-1}));
}

// The panel's editor waits in the root view's cache out of the window while the module is edited
// elsewhere: each notice marked a change, drawing the whole window again.
TEST_F(ComponentViewTest, NoticesWhileOutOfTheWindowMarkOneChangeUntilTheUpdateRuns)
{
    auto view = KitTest::Make<Probe<Macros>>();
    view->Bind(*group);
    EnableMacros();
    view->Pass();
    ASSERT_FALSE(view->HasWindow());
    ASSERT_FALSE(view->IsUpdateWaiting());
    const Strova::u32 before = *RAZ::Core::desktop->changeWatch;
    for (int i = 0; i < 3; ++i)
        Zove::Module::Notify(*group, 0);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(view->IsUpdateWaiting()) << "the panel would stay as it was when shown";
    RAZ::Detail::UpdateNow(*view);
    EXPECT_FALSE(view->IsUpdateWaiting());
    const Strova::u32 updated = *RAZ::Core::desktop->changeWatch;
    Zove::Module::Notify(*group, 0);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}
} // namespace
