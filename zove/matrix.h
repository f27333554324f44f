#pragma once
#include "strova/core/array.h"
#include "strova/core/tuple.h"
#include "strova/data/vec.h"
#include "zove/component.h"
#include "zove/transaction.h"

namespace Zove::Matrix
{
using V4 = Strova::Vec::V4;
using WText = Strova::Array<wchar_t>;

struct Source
{
    Strova::Key id;
    WText name;
    Strova::u8 continuous = 0;
    Strova::u8 bipolar = 0;
    // Byte offset of the source's four-lane vector in the voice block.
    Strova::u32 offset = 0;
};

struct Dest
{
    Strova::Key id;
    WText name;
    Strova::u8 continuous = 0;
    Strova::u8 multiplicative = 0;
    float range = 1.0f;
    Strova::u32 offset = 0;
};

// The sources and destinations of one engine family, filled at start-up.
class Map
{
public:
    Map();

    void RegisterSource(Strova::Key key, WText name, bool continuous, bool bipolar, Strova::u32 offset);
    // Additive, up to range either way.
    void RegisterDest(Strova::Key key, WText name, bool continuous, float range, Strova::u32 offset);
    // A factor whose neutral value is 1.
    void RegisterDest(Strova::Key key, WText name, bool continuous, Strova::u32 offset);

    Strova::u32 GetNumSource() const { return sources.GetSize(); }
    const Source& GetSource(Strova::u32 index) const { return sources[index]; }
    Strova::u32 GetNumDest() const { return dests.GetSize(); }
    const Dest& GetDest(Strova::u32 index) const { return dests[index]; }
    // The null entries when no entry has the key.
    const Source& GetSourceByID(Strova::Key key) const;
    const Dest& GetDestByID(Strova::Key key) const;

    Source nullSource;
    Dest nullDest;
    Strova::Array<Source> sources;
    Strova::Array<Dest> dests;
};

struct Connection
{
    Strova::u8 enabled = 0;
    Strova::Key source{0u};
    Strova::Key dest{0u};
    float amount = 0.0f;
};
static_assert(sizeof(Connection) == 16);

// The undoable list of a group's connections. Main thread only.
class Component : public ::Zove::Component
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u32 kMaxConnections = 255;
    using Exported = Strova::Array<Strova::Tuple<Strova::u64, Strova::u64, float>>;

    Component(Core::Access& access, const Map& map, Strova::Key key);

    void AddConnection(Connection connection);
    void RemoveConnection(Strova::u32 index);
    void Clear();
    // The record of a drag over one connection; SetConnection writes through it.
    Strova::Reference<::Zove::Component::Record, false> Begin(Strova::u32 index);
    void SetConnection(::Zove::Component::Record& record, Connection connection);
    static void Export(Strova::Data::Decoder& decoder, Exported& tuples);

    Strova::u32 GetNumConnection() const { return connections.GetSize(); }
    const Connection& GetConnection(Strova::u32 index) const { return connections[index]; }
    const Map& GetMap() const { return *map; }

    void OnReset() override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    const Map* map;
    Strova::Array<Connection> connections;

private:
    Connection Clamped(Connection connection) const;
};

// The compiled form: flat tables of resets and terms over a voice block's vectors. Built on
// the main thread; the audio thread applies it.
class Processor : public Strova::Object
{
public:
    static const V4 st_rcp_two;

    struct Reset
    {
        V4 value;
        Strova::u32 offset;
    };
    struct AddTerm
    {
        V4 amount;
        Strova::u32 source;
        Strova::u32 dest;
    };
    struct MulTerm
    {
        V4 bipolar;
        V4 sign;
        V4 amount;
        Strova::u32 source;
        Strova::u32 dest;
    };

    Processor(Core::Access& access, const Component& component);

    void Init_(void* block, Strova::u32 lane) const;
    void Apply_(void* block) const;
    void Prepare_(void*) const {}

    Strova::Array<Reset> laneResets;
    Strova::Array<Reset> blockResets;
    Strova::Array<AddTerm> addTerms;
    Strova::Array<AddTerm> continuousAddTerms;
    Strova::Array<MulTerm> mulTerms;
    Strova::Array<MulTerm> continuousMulTerms;
};
} // namespace Zove::Matrix
