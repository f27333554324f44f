/*
 * Replaces the environment's hooks for as long as a FakeIde lives and records what passes through
 * them. The hooks capture nothing and reach the object through one shared pointer, so one instance
 * may exist at a time.
 */
#include "quib/tests/fake_ide.h"

namespace Testing
{
namespace
{
FakeIde* g_current = nullptr;

class FakeClient final : public Strova::Object
{
};

// Counts itself in and out of liveConsoles. A console can outlive the FakeIde, so the destructor
// tests the pointer first.
class FakeConsole final : public Strova::Object
{
public:
    FakeConsole() { ++g_current->liveConsoles; }
    ~FakeConsole() override
    {
        if (g_current) --g_current->liveConsoles;
    }
};
} // namespace

// The hooks are copied before any is overwritten, so that the destructor can put them back.
FakeIde::FakeIde() : m_saved(Quib::GetIdeHooks())
{
    g_current = this;
    Quib::IdeHooks& hooks = Quib::GetIdeHooks();
    hooks.enable = [](Strova::File::PropertySet&, Strova::File::ResourcePool&, const Strova::Array<wchar_t>& path)
    {
        g_current->logPaths.emplace_back(path.GetData(), path.GetSize());
        return Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) FakeClient());
    };
    hooks.enumerateFiles = [](Strova::Object&, const Quib::IdeHooks::FileVisitor& visit)
    {
        for (auto& [path, object] : g_current->files)
            visit(Strova::Array<wchar_t>(Strova::ArrayViewOfType<const wchar_t>(path.data(), path.size())), *object);
    };
    hooks.addFile = [](Strova::Object&, const Strova::Array<wchar_t>& path, Strova::Object& object)
    { g_current->files[std::wstring(path.GetData(), path.GetSize())] = Strova::Reference<Strova::Object>(&object); };
    hooks.enumeratePanels = [](const Quib::IdeHooks::PanelVisitor& visit)
    {
        for (auto& [key, panel] : g_current->panels) visit(key, *panel);
    };
    hooks.aquireDebugConsole = [](Strova::File::PropertySet&, Strova::Object&, const Strova::FnOfType<void()>&)
    {
        Strova::Reference<Strova::Object> console(new (*Strova::Detail::kStandardAllocator) FakeConsole());
        // A plain pointer, for comparison only: a reference here would keep the console alive and
        // spoil the count.
        g_current->consoles.push_back(console.Get());
        return console;
    };
}

FakeIde::~FakeIde()
{
    Quib::GetIdeHooks() = m_saved;
    g_current = nullptr;
}

FakeIde* FakeIde::Current() { return g_current; }
} // namespace Testing
