/*
 * Sets up a network whose groups can create their children, and gives group tests direct access to
 * encoded component bodies. Constructing the patch fills the factory table and swaps in a creator
 * for unknown classes; destroying it puts the former creator back. The two body helpers are
 * inverses, one stripping the frame the other rebuilds, so tests can edit bytes in between.
 */
#include "group_support.h"

namespace GroupTest
{
using namespace Tessaline::Engine;

Module& Fx::Create(Zove::Network& network) { return *new (EngineTest::Heap()) Fx(network); }

const Class& UnknownClass()
{
    // One static record means one address, which tests compare to recognise a placeholder.
    static const Class record(kVeskClass, L"Unknown", "Unknown", 0x01000000, 0x01000000, L"");
    return record;
}

namespace
{
Module& CreateGroup(Zove::Network& network) { return *new (EngineTest::Heap()) Group(network, 0, 0, 0, 0, kVeskClass); }
// Answers the class it stands for, as the product's placeholder does.
struct Stranger : EngineTest::Probe
{
    Stranger(Zove::Network& network, Strova::Key key) : Probe(network, UnknownClass()), stored(key) {}
    Strova::Key OnGetClassID() const override { return stored; }
    Strova::Key stored;
};
Module& CreateUnknown(Zove::Network& network, Strova::Key stored) { return *new (EngineTest::Heap()) Stranger(network, stored); }
} // namespace

GroupPatch::GroupPatch() : network(*patch.network)
{
    ModuleFactoryTable& table = AquireModuleFactory(network).GetValue();
    table.Insert(kGateClass.classID.value, &Fx::Create);
    table.Insert(kGroupClass.classID.value, &CreateGroup);
    previousMissing = InstallMissingModuleCreator(&CreateUnknown);
}

GroupPatch::~GroupPatch() { InstallMissingModuleCreator(previousMissing); }

Group& GroupPatch::NewGroup(Strova::u8 ei, Strova::u8 eo, Strova::u8 ai, Strova::u8 ao)
{
    auto* group = new (EngineTest::Heap()) Group(network, ei, eo, ai, ao, kVeskClass);
    // Attached to the root here, whereas NewFx hands its module over loose for AddModule to place.
    group->Attach(network.GetRoot().GetOwnAccess());
    return *group;
}

Fx& GroupPatch::NewFx() { return *new (EngineTest::Heap()) Fx(network); }

Strova::Array<Strova::u8> EncodeBody(const Zove::Component& component)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    // The frame is a u32 body size and a u16 version, 6 bytes in all; the encoding must be at
    // least that long or the unsigned length wraps.
    return Strova::Array<Strova::u8>(Strova::ArrayViewOfType<const Strova::u8>(bytes.GetData() + 6, bytes.GetSize() - 6));
}

void DecodeBody(Zove::Component& component, Strova::u16 version, Strova::ArrayViewOfType<const Strova::u8> body)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(static_cast<Strova::u32>(body.GetSize()));
    encoder.Append(version);
    encoder.Append(body.GetData(), body.GetSize());
    Strova::Data::Decoder decoder(bytes.GetView());
    component.Decode(decoder, false);
}
} // namespace GroupTest
