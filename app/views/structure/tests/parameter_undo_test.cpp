// Every parameter of every module class the product makes, moved as a knob moves it, undone and
// redone: the module's chunk must come back byte for byte.
#include "app/interface/insertion.h"
#include "app/interface/structure.h"
#include "app/ui/shell/tests/shell_instance.h"
#include "engine/groups/factory_table.h"
#include "engine/groups/root.h"
#include "zove/network.h"
#include "zove/param.h"
#include "zove/tests/undo_bytes.h"

#include <string>

using namespace Strova;
using namespace Tessaline;

using ParameterUndo = ShellTest::InstanceFixture;

TEST_F(ParameterUndo, EveryParameterOfEveryModuleUndoesAndRedoesToItsChunk)
{
    Zove::Network& network = instance->GetNetwork();
    Engine::ModuleFactoryTable& table = Engine::AquireModuleFactory(network).GetValue();
    Engine::Group& group = instance->GetRoot();
    iGroup& interface = iStructure::Aquire(network)->AquireInterface(group);
    u32 moved = 0;
    for (u32 i = 0; i < table.GetSize(); ++i)
    {
        Engine::Module* made = Engine::CreateModule(network, Key(table.GetKey(i)));
        if (!made) continue;
        Add(interface, *made, false);
        const std::string name = std::to_string(table.GetKey(i));
        for (Zove::Component& c : made->GetComponents())
        {
            auto* params = dynamic_cast<Zove::Param::Component*>(&c);
            if (!params) continue;
            moved += ZoveTest::UndoesEveryParameter(network, *made, *params, "class " + name);
        }
    }
    EXPECT_GT(moved, 100u);
}
