#pragma once
#include "engine/module.h"
#include "engine/normaliser.h"
#include "strova/core/reference.h"
#include "zove/param.h"

namespace Tessaline::Engine
{
// A resolved parameter: its storage, properties, normaliser, index and value slot. Holds the
// storage and properties, so it stays usable after its module goes (holders re-resolve).
class ParamRef
{
public:
    // The null parameter: the library's null storage (Zove::AquireLibrary must have run).
    ParamRef();
    ParamRef(const Zove::Param::Component& component, Strova::u32 index);
    void Locate(Zove::Module& module, Strova::Key component, Strova::Key parameter);

    Zove::Param::Allocation& GetStorage() const { return *storage; }
    const Zove::Param::Properties& GetProperties() const { return *properties; }
    const Detail::Normaliser& GetNormaliser() const { return *normaliser; }
    Strova::u16 GetIndex() const { return index; }
    DSP::Integral32 GetValue() const { return storage->GetValue(index); }
    float GetNormal() const { return normaliser->ValueToNormal(*properties, GetValue()); }
    bool IsNull() const;

    Strova::Reference<Zove::Param::Allocation, false> storage;
    Strova::Reference<Zove::Param::Properties, false> properties;
    const Detail::Normaliser* normaliser;
    Strova::u16 index = 0;
    const DSP::Integral32* value = nullptr;

private:
    void Fill(Zove::Param::Allocation& storage, Strova::u32 index);
};

// The persistent name of one parameter relative to a root module: component key, parameter
// key, and the UIDs of the modules from the parameter's up to (not including) the root.
// Immutable once made.
class ParamAddress : public Strova::Object
{
public:
    // Paths are stored with a one-byte count.
    static constexpr Strova::u32 kMaxPath = 255;

    // An address that resolves to nothing: both keys 5381, empty path. A component outside
    // the root's subtree, or deeper than kMaxPath modules below it, gets one.
    static Strova::Reference<ParamAddress, false> Create(const Module& root, const Zove::Param::Component& component,
                                                         Strova::u32 index);
    static Strova::Reference<ParamAddress, false> Decode(Strova::Data::Decoder& decoder, Strova::u32 version);
    static ParamAddress& Null();

    Strova::ArrayViewOfType<const Strova::u32> GetModuleID() const { return m_path.GetView(); }
    // Component key in the low half.
    Strova::u64 GetParamID() const { return Strova::u64(m_component.value) | (Strova::u64(m_parameter.value) << 32); }
    Strova::Key GetComponentKey() const { return m_component; }
    Strova::Key GetParameterKey() const { return m_parameter; }

    Zove::Param::Component* LocateParameterSet(Zove::Module& root) const;
    ParamRef Locate(Zove::Module& root) const;
    bool Validate(Zove::Module& root) const;
    void Encode(Strova::Data::Encoder& encoder) const;
    bool operator==(const ParamAddress& other) const;

private:
    Zove::Module* Resolve(Zove::Module& root) const;

    Strova::Key m_component;
    Strova::Key m_parameter;
    Strova::Array<Strova::u32> m_path;
};

namespace Detail
{
// The first parameter component of the module with the component key that holds the
// parameter key, and the parameter's index; null and 0 when none does.
Strova::Tuple<Zove::Param::Component*, Strova::u32> Locate(Zove::Module& module, Strova::Key component, Strova::Key parameter);
} // namespace Detail
} // namespace Tessaline::Engine
