#pragma once
#include "orisca/words.h"
#include "sampler_v3/engine.h"
#include "zove/event_stream.h"
#include "zove/network.h"
#include "zove/property_set.h"

// The multi-sample instrument on the sample-playback core: notes start zones through key and
// velocity regions, with choke and cycle (round-robin) groups, mono legato, unison and
// fades, and pad layouts are offered as a drum map.
namespace OriscaX
{
using WView = Strova::ArrayViewOfType<const wchar_t>;
using Keyboard = Zove::KeyboardState<float>;

// What the engine keeps with each group: the keys the group sounds (with velocities), its
// unison count and its place in its cycle group, both set at every map rebuild.
class GroupData : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    GroupData() { m_class = &kObjectType; }

    Keyboard keys;
    u32 unisonCount = 1;
    u32 cyclePosition = 0;
};

class Engine : public SamplerV3::Engine
{
public:
    static const Strova::ObjectClass kObjectType;
    static const SamplerV3::Class kClass;
    static constexpr wchar_t kSFZ[] = L"sfz";
    static constexpr wchar_t kEXS[] = L"exs";
    // The pad view's root key in the module's property set (one byte, 36 when absent), and
    // the drum map's initial focus (a 32-bit group identifier).
    static constexpr Strova::Key kPadRootKey{"RootKey"};
    static constexpr Strova::Key kPadFocus{Strova::u32(0x36EE0940)};
    static constexpr u8 kDefaultPadRootKey = 36;

    // A new engine on the network; the caller takes the reference.
    static Engine* Create(Zove::Network& network);

    // The older preset form and the SFZ export.
    virtual bool ImportPreset(Strova::Data::Decoder& decoder) = 0;
    virtual bool ExportSFZ(WView path) = 0;
    // The keys held and their velocities, written by the audio thread without a lock; the
    // change counter moves at every note-on and note-off.
    virtual const Keyboard& GetKeyboardMt() const = 0;

    // The module's own keyed values ("RootKey", the pad focus).
    Zove::PropertySet& GetPropertySet() const { return *propertySet; }

protected:
    explicit Engine(Zove::Core::Network& network);

    Zove::PropertySet* propertySet;
    Strova::Reference<Zove::PropertySet, false> m_propertySetHold;
};
} // namespace OriscaX
