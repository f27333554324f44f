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
#include <vector>

using namespace Strova;
using namespace Tessaline;

namespace
{
// A value in range other than the current one.
DSP::Integral32 Other(const Zove::Param::Properties& p, DSP::Integral32 now)
{
    if (p.type == Zove::Param::kReal)
    {
        const float lo = p.min.AsFloat(), hi = p.max.AsFloat();
        const float v = lo + (hi - lo) * 0.375f;
        return DSP::Integral32(v != now.AsFloat() ? v : lo + (hi - lo) * 0.625f);
    }
    const s32 lo = p.min.AsInt(), hi = p.max.AsInt();
    return DSP::Integral32(now.AsInt() != hi ? hi : lo);
}
} // namespace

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
            Zove::Param::Allocation& storage = params->GetStorage();
            for (u32 p = 0; p < storage.GetCount(); ++p)
            {
                const Zove::Param::Properties& props = storage.GetProperties(p);
                if (props.type != Zove::Param::kReal && props.min.AsInt() == props.max.AsInt()) continue;
                if (props.type == Zove::Param::kReal && props.min.AsFloat() == props.max.AsFloat()) continue;
                const auto move = [&]
                {
                    Zove::Param::Component::Transaction edit(*params, p, true);
                    const DSP::Integral32 v = Other(props, storage.GetValue(p));
                    if (props.type == Zove::Param::kReal)
                        edit.SetReal(v.AsFloat(), true);
                    else
                        edit.SetDiscrete(v.AsInt());
                };
                const std::string what = "class " + name + ", parameter " + std::to_string(p);
                moved += ZoveTest::UndoesExactly(network, *made, what, move) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(moved, 100u);
}
