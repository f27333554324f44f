#pragma once
// A main view for widget tests: a plain toolkit object with the shell's hooks
// (Tessaline::ShellHooks, app/ui/shell_hooks.h, which the test includes first), recording each
// call as a line ("SetView 0", "StartMidiLearn 0", "Assign 1", ...). The hooks come in as a
// template argument so that this floor of doubles names no product header.
#include "strova/glx/object.h"

#include <string>
#include <vector>

namespace Zove
{
class Module;
namespace Param
{
class Component;
}
} // namespace Zove

namespace Tessaline
{
class HintFile;
class ShellHooks;
class ValueDisplay;
namespace Engine
{
class ParamAddress;
}
} // namespace Tessaline

namespace Testing
{
template <class Hooks = Tessaline::ShellHooks> class FakeMainViewOf : public Strova::RAZ::Object, public Hooks
{
public:
    Tessaline::ValueDisplay* GetValueDisplay() override
    {
        calls.push_back("GetValueDisplay");
        return valueDisplay;
    }
    Tessaline::HintFile* GetHints() override
    {
        calls.push_back("GetHints");
        return hints;
    }
    void AssignFromContextMenu(Strova::RAZ::Object& control, Strova::u32 kind) override
    {
        calls.push_back("Assign " + std::to_string(kind));
        lastControl = &control;
    }
    void Select(const Tessaline::Engine::ParamAddress& address) override
    {
        calls.push_back("Select");
        selected = &address;
    }
    void SetView(Strova::u32 kind) override { calls.push_back("SetView " + std::to_string(kind)); }
    void StartMidiLearn(bool flag) override { calls.push_back("StartMidiLearn " + std::to_string(flag)); }
    void AssignAutomationID(bool flag) override { calls.push_back("AssignAutomationID " + std::to_string(flag)); }

    // Parameter-bound controls: the module whose parameters may be assigned, and one
    // assignment number per kind (-1: none) that every parameter of it reports.
    const Zove::Module* GetMainModule() override { return mainModule; }
    Strova::s32 GetAssignment(const Zove::Param::Component&, Strova::u32, Strova::u32 kind) override
    {
        return kind < 2 ? assigned[kind] : -1;
    }
    void Unassign(const Zove::Param::Component&, Strova::u32, Strova::u32 kind) override
    {
        calls.push_back("Unassign " + std::to_string(kind));
    }

    std::vector<std::string> calls;
    const Zove::Module* mainModule = nullptr;
    Strova::s32 assigned[2] = {-1, -1};
    Tessaline::ValueDisplay* valueDisplay = nullptr;
    Tessaline::HintFile* hints = nullptr;
    Strova::RAZ::Object* lastControl = nullptr;
    const Tessaline::Engine::ParamAddress* selected = nullptr;
};

using FakeMainView = FakeMainViewOf<>;
} // namespace Testing
