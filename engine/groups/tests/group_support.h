#pragma once
#include "engine/groups/factory_table.h"
#include "engine/groups/group.h"
#include "engine/tests/support.h"

namespace GroupTest
{
// A stereo effect (the gate's class) and an instrument-like generator (event in, stereo out).
class Fx : public Tessaline::Engine::FxBase
{
public:
    explicit Fx(Zove::Core::Network& network) : FxBase(network, Tessaline::Engine::kGateClass) {}
    static Tessaline::Engine::Module& Create(Zove::Network& network);
};

// A network with the factory table filled for Fx, groups and (as placeholder for unknown
// classes) an engine module of class "Unknown".
struct GroupPatch
{
    GroupPatch();
    ~GroupPatch();
    Tessaline::Engine::Group& NewGroup(Strova::u8 ei, Strova::u8 eo, Strova::u8 ai, Strova::u8 ao);
    Fx& NewFx();

    EngineTest::Patch patch;
    Zove::Network& network;
    Tessaline::Engine::MissingModuleCreator previousMissing;
};

const Tessaline::Engine::Class& UnknownClass();
Strova::Array<Strova::u8> EncodeBody(const Zove::Component& component);
// Decodes a component body of that version through the component's framing.
void DecodeBody(Zove::Component& component, Strova::u16 version, Strova::ArrayViewOfType<const Strova::u8> body);
} // namespace GroupTest
