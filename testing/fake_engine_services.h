#pragma once
// Stand-ins for what the module groups ask of the product instance, the plug-in host and the
// app services, until those exist. Header only: each test program that uses it links engine.
#include "engine/groups/root.h"
#include "engine/groups/transport.h"
#include "strova/data/dynamic.h"

#include <string>
#include <vector>

namespace Testing
{
// The product instance as the root sees it: its network and an injected list of MIDI input
// ports (name to index).
struct FakeInstance final : Tessaline::Engine::Root::iInstance
{
    explicit FakeInstance(Zove::Network& n) : network(n) {}
    Zove::Network& GetNetwork() override { return network; }
    const Strova::Sequence<Strova::Array<wchar_t>, Strova::u32>& GetMidiPorts(bool output) const override
    {
        return ports[output ? 1 : 0];
    }
    void AddPort(const wchar_t* name, Strova::u32 index, bool output = false)
    {
        ports[output ? 1 : 0].Insert(Strova::Array<wchar_t>(Strova::MakeView(name)), index);
    }

    Zove::Network& network;
    Strova::Sequence<Strova::Array<wchar_t>, Strova::u32> ports[2];
};

// A plug-in registry that records each Refresh as "refresh a b c"; installed while it lives.
class FakePluginRegistry final : public Tessaline::Engine::iPluginRegistry
{
public:
    FakePluginRegistry() { Current() = this; m_previous = Tessaline::Engine::InstallPluginRegistry(&Aquire); }
    ~FakePluginRegistry() override
    {
        Tessaline::Engine::InstallPluginRegistry(m_previous);
        Current() = nullptr;
    }
    void Refresh(bool a, bool b, bool c) override
    {
        calls.push_back("refresh " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    }
    std::vector<std::string> calls;
    int aquired = 0;

private:
    static FakePluginRegistry*& Current()
    {
        static FakePluginRegistry* current = nullptr;
        return current;
    }
    static Tessaline::Engine::iPluginRegistry* Aquire(bool)
    {
        if (Current()) ++Current()->aquired;
        return Current();
    }
    Tessaline::Engine::AquirePluginRegistry m_previous;
};

// In-memory program settings for the standalone transport; installed while it lives.
class FakeSettings
{
public:
    FakeSettings() : store(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic())
    {
        Current() = store.Get();
        m_previous = Tessaline::Engine::Detail::InstallSettingsSource(&Get);
    }
    ~FakeSettings()
    {
        Tessaline::Engine::Detail::InstallSettingsSource(m_previous);
        Current() = nullptr;
    }
    FakeSettings(const FakeSettings&) = delete;
    FakeSettings& operator=(const FakeSettings&) = delete;

    Strova::Reference<Strova::Data::Dynamic> store;

private:
    static Strova::Data::Dynamic*& Current()
    {
        static Strova::Data::Dynamic* current = nullptr;
        return current;
    }
    static Strova::Data::Dynamic* Get() { return Current(); }
    Tessaline::Engine::Detail::SettingsSource m_previous;
};
} // namespace Testing
