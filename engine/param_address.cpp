/*
 * Names a parameter in a form that can be saved, and finds it again in a module tree. Create
 * climbs from the component's module to the root and notes each UID on the way; Encode and Decode
 * carry that path with the two keys. Resolve goes the other way, from the root down, and the keys
 * then pick the component and the parameter. The answer is a ParamRef, filled from the storage
 * that was found or from the null storage when any step fails, so callers get something readable
 * in both cases.
 */
#include "engine/param_address.h"

namespace Tessaline::Engine
{
using Strova::u32;
using Strova::u64;
using Strova::s32;

namespace
{
using Strova::Detail::Heap;
bool IsParameterSet(const Zove::Component& component) { return component.IsKindOf(Zove::Param::Component::kObjectType); }

// Signed, so that -1 for a missing key stays apart from index 0, which is a valid parameter.
s32 IndexOf(const Zove::Param::Allocation& storage, Strova::Key key)
{
    for (u32 i = 0; i < storage.GetCount(); ++i)
        if (storage.keys[i] == key) return static_cast<s32>(i);
    return -1;
}

Zove::Param::Allocation& NullStorage() { return *Strova::Detail::NullInstance<Zove::Param::Allocation>::instance; }

// A module that is not an Engine::Module counts as UID 0. Paths through it store 0, and the search
// on the way down matches 0 again.
u32 UIDOf(const Zove::Module& module)
{
    return module.IsKindOf(Module::kObjectType) ? static_cast<const Module&>(module).GetUID() : 0u;
}

// The first match in sibling order wins, so siblings that share a UID cannot be told apart by a
// path.
Zove::Module* ChildWithUID(Zove::Module& module, u32 uid)
{
    for (Zove::Core::Module* child = module.GetFirst(); child; child = child->GetNext())
        if (child->IsKindOf(Zove::Module::kObjectType) && UIDOf(static_cast<Zove::Module&>(*child)) == uid)
            return static_cast<Zove::Module*>(child);
    return nullptr;
}
} // namespace

// ---- references ----

ParamRef::ParamRef() { Fill(NullStorage(), 0); }

ParamRef::ParamRef(const Zove::Param::Component& component, u32 i) { Fill(component.GetStorage(), i); }

// Sets all the fields together, so they describe the same parameter. The value pointer aims into
// the storage's own array and relies on the storage reference held beside it.
void ParamRef::Fill(Zove::Param::Allocation& s, u32 i)
{
    storage = &s;
    properties = const_cast<Zove::Param::Properties*>(&s.GetProperties(i));
    normaliser = &Detail::GetNormaliser(properties->GetType());
    index = static_cast<Strova::u16>(i);
    value = s.values.GetData() + i;
}

bool ParamRef::IsNull() const { return storage.Get() == &NullStorage(); }

void ParamRef::Locate(Zove::Module& module, Strova::Key component, Strova::Key parameter)
{
    auto found = Detail::Locate(module, component, parameter);
    if (Zove::Param::Component* set = Strova::Get<0>(found))
        Fill(set->GetStorage(), Strova::Get<1>(found));
    else
        Fill(NullStorage(), 0);
}

Strova::Tuple<Zove::Param::Component*, u32> Detail::Locate(Zove::Module& module, Strova::Key component, Strova::Key parameter)
{
    // A set with the right key but without the parameter does not end the search, as a later
    // component may carry the same key. LocateParameterSet differs: it stops at the first set with
    // the key.
    for (Zove::Component& c : module.GetComponents())
    {
        if (c.GetKey() != component || !IsParameterSet(c)) continue;
        auto& set = static_cast<Zove::Param::Component&>(c);
        const s32 at = IndexOf(set.GetStorage(), parameter);
        if (at >= 0) return {&set, static_cast<u32>(at)};
    }
    return {static_cast<Zove::Param::Component*>(nullptr), 0u};
}

// ---- addresses ----

ParamAddress& ParamAddress::Null()
{
    static ParamAddress* null = []
    {
        // Retained once here with no matching release, so the shared address outlives every
        // reference that holders take and drop.
        auto* address = new (Heap()) ParamAddress();
        address->RetainAtomic();
        return address;
    }();
    return *null;
}

Strova::Reference<ParamAddress, false> ParamAddress::Create(const Module& root, const Zove::Param::Component& component,
                                                            u32 index)
{
    Strova::Reference<ParamAddress, false> address(new (Heap()) ParamAddress());
    Strova::Array<u32> path;
    // The path runs from the deepest module upwards. With root > A (UID 7) > B (UID 9), a
    // parameter in B gets {9, 7}, and one in the root itself gets an empty path.
    const Zove::Module* at = &component.GetModule();
    while (at != &root)
    {
        const Zove::Module* parent = at->GetParentModule();
        // Outside the root's subtree, or too deep for the stored count: resolves to nothing.
        if (!parent || path.GetSize() == kMaxPath) return address;
        path.Push(UIDOf(*at));
        at = parent;
    }
    // The keys are set only after the climb has reached the root, so the early return above hands
    // back an address with its default keys.
    address->m_component = component.GetKey();
    address->m_parameter = component.GetStorage().keys[index];
    address->m_path = std::move(path);
    return address;
}

Strova::Reference<ParamAddress, false> ParamAddress::Decode(Strova::Data::Decoder& decoder, u32 version)
{
    Strova::Reference<ParamAddress, false> address(new (Heap()) ParamAddress());
    // Each known version has to consume its exact layout, or whatever follows in the stream is
    // misread. Version 0 is skipped and resolves to nothing, version 1 has room for a single UID,
    // and version 2 is what Encode writes.
    if (version == 0)
        decoder.Skip(32);
    else if (version == 1)
    {
        const u32 uid = decoder.Read<u32>();
        address->m_component = Strova::Key(decoder.Read<u32>());
        decoder.Read<u32>();
        address->m_parameter = Strova::Key(decoder.Read<u32>());
        address->m_path.Push(uid);
    }
    else if (version == 2)
    {
        address->m_component = Strova::Key(decoder.Read<u32>());
        address->m_parameter = Strova::Key(decoder.Read<u32>());
        const u32 count = decoder.Read<Strova::u8>();
        if (decoder.CanHold(count, 4))
            for (u32 i = 0; i < count; ++i)
                address->m_path.Push(decoder.Read<u32>());
    }
    return address;
}

void ParamAddress::Encode(Strova::Data::Encoder& encoder) const
{
    // Two keys as one 64-bit value, a count byte, then four bytes for each id: a path of two takes
    // 8 + 1 + 8 = 17 bytes.
    encoder.Append(GetParamID());
    // Create never makes a longer path; the count and the ids written always agree.
    const u32 count = m_path.GetSize() < kMaxPath ? m_path.GetSize() : kMaxPath;
    encoder.Append(static_cast<Strova::u8>(count));
    for (u32 i = 0; i < count; ++i)
        encoder.Append(m_path[i]);
}

bool ParamAddress::operator==(const ParamAddress& other) const
{
    if (m_path.GetSize() != other.m_path.GetSize() || GetParamID() != other.GetParamID()) return false;
    for (u32 i = 0; i < m_path.GetSize(); ++i)
        if (m_path[i] != other.m_path[i]) return false;
    return true;
}

Zove::Module* ParamAddress::Resolve(Zove::Module& root) const
{
    Zove::Module* at = &root;
    // Backwards, because the path is stored deepest first: {9, 7} looks for 7 under the root, then
    // 9 under that. An empty path skips the loop and gives the root.
    for (u32 i = m_path.GetSize(); i-- > 0;)
    {
        at = ChildWithUID(*at, m_path[i]);
        if (!at) return nullptr;
    }
    return at;
}

Zove::Param::Component* ParamAddress::LocateParameterSet(Zove::Module& root) const
{
    Zove::Module* target = Resolve(root);
    if (!target) return nullptr;
    for (Zove::Component& c : target->GetComponents())
        if (c.GetKey() == m_component && IsParameterSet(c)) return static_cast<Zove::Param::Component*>(&c);
    return nullptr;
}

ParamRef ParamAddress::Locate(Zove::Module& root) const
{
    // Starts as the null parameter, which is what the caller gets if the path no longer leads
    // anywhere.
    ParamRef ref;
    if (Zove::Module* target = Resolve(root)) ref.Locate(*target, m_component, m_parameter);
    return ref;
}

bool ParamAddress::Validate(Zove::Module& root) const
{
    Zove::Param::Component* set = LocateParameterSet(root);
    return set && IndexOf(set->GetStorage(), m_parameter) >= 0;
}
} // namespace Tessaline::Engine
