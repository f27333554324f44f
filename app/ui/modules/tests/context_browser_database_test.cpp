// The insert menus over the process-wide module database and its built-in rows: what adding to a
// group lists, and a built-in made from its row.
#include "app/interface/tests/model_support.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/modules/module_database_impl.h"

#include "engine/effects/effect_registrations.h"
#include "engine/effects/gate.h"
#include "engine/groups/class_registry.h"
#include "engine/plugins/registry_impl.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tessaline;
using Strova::u32;

namespace
{
namespace RAZ = Strova::RAZ;

// Gives one string for each child of the menu's content, in order, so a position here is also a
// child's position; SubMenu and Item rely on that. An entry with no text reads "-", which is how
// separators show up in the expected lists.
std::vector<std::string> Texts(RAZ::Menu& menu)
{
    std::vector<std::string> texts;
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        std::string text;
        // Each wide character is cut down to one char, so only texts of plain ASCII compare
        // correctly.
        for (wchar_t ch : RAZ::GetText(static_cast<RAZ::Object&>(*c))) text += static_cast<char>(ch);
        texts.push_back(text.empty() ? "-" : text);
    }
    return texts;
}

// Walks the children in step with Texts, the index i naming the same entry in both. A match that
// holds no menu among its entries doesn't end the search; null means that no match had one.
RAZ::Menu* SubMenu(RAZ::Menu& menu, const std::string& text)
{
    u32 i = 0;
    const std::vector<std::string> texts = Texts(menu);
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling(), ++i)
    {
        if (texts[i] != text) continue;
        const auto& entries = static_cast<RAZ::Object&>(*c).GetEntries();
        for (u32 e = 0; e < entries.GetSize(); ++e)
            if (entries.GetValue(e)->IsKindOf(RAZ::Menu::kObjectType)) return static_cast<RAZ::Menu*>(entries.GetValue(e).Get());
    }
    return nullptr;
}

// Pairs texts with children as SubMenu does. The first match wins, so of two entries with the same
// text only the earlier can be reached.
RAZ::Object* Item(RAZ::Menu& menu, const std::string& text)
{
    u32 i = 0;
    const std::vector<std::string> texts = Texts(menu);
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling(), ++i)
        if (texts[i] == text) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

class MenusOverTheDatabase : public ModulesTest::MenuToolkit
{
protected:
    void SetUp() override
    {
        MenuToolkit::SetUp();
        library = OpenLibrary();
        registry = &Engine::PluginRegistry::Aquire(false);
        // Drops what the registry holds before the database is acquired.
        static_cast<Engine::PluginRegistryImplBase&>(*registry).m_records.Clear();
        database = &ModuleDatabaseHolder::Acquire();
    }
    void TearDown() override
    {
        // The references go in the reverse of the order SetUp took them, and before the base
        // fixture is torn down.
        database = Strova::Reference<ModuleDatabase>();
        registry = Strova::Reference<Engine::PluginRegistry>();
        library = Strova::Reference<Quib::Library>();
        MenuToolkit::TearDown();
    }

    Strova::Reference<Quib::Library> library;
    Strova::Reference<Engine::PluginRegistry> registry;
    Strova::Reference<ModuleDatabase> database;
};
} // namespace

TEST_F(MenusOverTheDatabase, AddListsTheBuiltInInstrumentsThenEmptyInstrumentAndMakesAGate)
{
    ModelTest::Rig rig;
    // Registers the effect modules with this network's factory before the choice below has a gate
    // made.
    Engine::RegisterEffectModules(Engine::AquireModuleFactory(rig.network).GetValue());
    Engine::Group& group = rig.NewGroup(0, 0, 0, 0);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);

    Strova::Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    ASSERT_TRUE(PopulateContextBrowserForAdd(*menu, interface));
    RAZ::Menu* instruments = SubMenu(*menu, "Instruments");
    ASSERT_NE(instruments, nullptr);
    RAZ::Menu* maker = SubMenu(*instruments, "Morvaine");
    ASSERT_NE(maker, nullptr) << "the built-in rows under the maker";
    const std::vector<std::string> builtins = Texts(*maker);
    ASSERT_GE(builtins.size(), 3u) << "at least one instrument";
    // The size check above makes end() - 2 valid and leaves at least one row before the separator
    // and "Empty Instrument".
    EXPECT_EQ(std::vector<std::string>(builtins.end() - 2, builtins.end()), (std::vector<std::string>{"-", "Empty Instrument"}));
    // Stops short of the last two entries, which name no record. With three entries only index 0
    // is checked.
    for (size_t i = 0; i + 2 < builtins.size(); ++i)
    {
        const ModuleDatabase::Record* record = database->GetRecordByID(Item(*maker, builtins[i])->id, nullptr);
        ASSERT_NE(record, nullptr) << builtins[i];
        EXPECT_EQ(record->origin, 0u);
        EXPECT_NE(record->typeFlags & 1, 0) << builtins[i] << " is an instrument";
    }

    RAZ::Menu* effects = SubMenu(*SubMenu(*menu, "FX"), "Morvaine");
    ASSERT_NE(effects, nullptr);
    RAZ::Object* gate = nullptr;
    // The gate is found by the id of its record, looked up from its class, so the test doesn't
    // depend on the text the row shows.
    for (const std::string& text : Texts(*effects))
        if (RAZ::Object* item = Item(*effects, text); item && item->id == database->GetRecordByPluginID(
                                                              BuiltinPluginID(Engine::Gate::kClass.classID), nullptr)->id)
            gate = item;
    ASSERT_NE(gate, nullptr) << "the gate's row among the effects";
    // Plays a press on the row: the select message leaves from the submenu that holds it and
    // carries the entry under the "item" key.
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                            Strova::Reference<Strova::Object>(gate));
    ASSERT_TRUE(RAZ::Event::Emit(*effects, RAZ::Keys::kMenuSelect, std::move(arguments)));
    // The new module is expected to have the focus. The cast gives null when the focus is empty or
    // is something other than a module.
    auto* made = dynamic_cast<Engine::Module*>(interface.GetFocus());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClass().classID, Engine::Gate::kClass.classID);
    EXPECT_EQ(static_cast<Zove::Core::Module*>(made->GetParent()), static_cast<Zove::Core::Module*>(&group));
}
