#pragma once
// Recording stand-ins for what the slot menu asks of the root view and the freeze dialog
// (Tessaline::SlotMenuServices, app/views/slot_menu_services.h, which the test includes
// first): answers set per module, and every call written to `calls` ("purge", "show <mode>",
// "restore") with the module it named. One lives at a time; it empties the services again
// when it goes.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Testing
{
class FakeSlotMenuServices
{
public:
    using Module = Tessaline::Engine::Module;

    FakeSlotMenuServices() : installed(Tessaline::g_slotmenuservices)
    {
        Current() = this;
        auto& s = Tessaline::g_slotmenuservices;
        s.searchEditor = [](Tessaline::RootView&, Module& module) -> Tessaline::Editor*
        {
            auto found = Current()->editors.find(&module);
            return found == Current()->editors.end() ? nullptr : found->second;
        };
        s.purgeEditors = [](Tessaline::RootView&) { Current()->Log("purge", nullptr); };
        s.canFreeze = [](Module& module)
        {
            Tessaline::FreezeModeList list;
            for (const auto& [mode, enabled] : Current()->modes[&module])
                list.Push(Strova::Tuple<Strova::u32, bool>(mode, enabled));
            return list;
        };
        s.canRestore = [](Module& module)
        {
            const std::wstring& name = Current()->frozen[&module];
            return Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(name.data(), static_cast<Strova::u32>(name.size())));
        };
        s.restore = [](Tessaline::iGroup&, Module& module) { Current()->Log("restore", &module); };
        s.showFreeze = [](Tessaline::RootView&, Tessaline::iGroup&, Module& module, Strova::u32 mode)
        { Current()->Log("show " + std::to_string(mode), &module); };
    }
    ~FakeSlotMenuServices()
    {
        // The program's own entries come back for the tests that follow.
        Tessaline::g_slotmenuservices = installed;
        Current() = nullptr;
    }
    FakeSlotMenuServices(const FakeSlotMenuServices&) = delete;
    FakeSlotMenuServices& operator=(const FakeSlotMenuServices&) = delete;

    std::map<const Module*, Tessaline::Editor*> editors;
    std::map<const Module*, std::vector<std::pair<Strova::u32, bool>>> modes;
    std::map<const Module*, std::wstring> frozen;
    std::vector<std::pair<std::string, const Module*>> calls;

private:
    void Log(std::string call, const Module* module) { calls.emplace_back(std::move(call), module); }
    static FakeSlotMenuServices*& Current()
    {
        static FakeSlotMenuServices* current = nullptr;
        return current;
    }
    Tessaline::SlotMenuServices installed;
};
} // namespace Testing
