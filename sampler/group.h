#pragma once
#include "sampler/config.h"
#include "strova/core/array.h"
#include "strova/core/list.h"
#include "strova/core/object.h"
#include "zove/matrix.h"
#include "zove/property_set.h"
#include "zove/voice_fx.h"
#include "zove/voice_manager.h"

namespace Sampler
{

class ComponentImpl;
class Engine;
class VoiceBlock;

// A group of the instrument: the parameter pages of its voices, its output bus and sends,
// kept in four network components (keys id x 65536 + 0 to 3). Edits run on the main thread,
// each inside a record of the sampler component.
class Group : public Strova::Item<Group, Strova::ListPolicy<true, true>>
{
public:
    struct PageView
    {
        const DSP::Integral32* values;
        u32 count;
    };
    static constexpr u8 kLastOutput = 7;

    Group(ComponentImpl& owner, u16 groupId);
    ~Group() override;

    virtual bool IsPendingDeletion() const = 0;
    virtual void Discard(bool choke) = 0;
    virtual void SetIndex(u32 position) = 0;
    virtual void SetOutput(u8 bus) = 0;
    virtual u8 GetOutput() const = 0;
    virtual void EnableAuxes(bool on) = 0;
    virtual bool AuxesEnabled() const = 0;
    virtual void SetAux(u8 aux, bool on, u8 bus) = 0;
    // Low byte on, high byte bus.
    virtual u16 GetAux(u8 aux) const = 0;
    virtual void EnableAmpEnv(bool on) = 0;
    virtual bool AmpEnvEnabled() const = 0;
    virtual void EnableSustain(bool on) = 0;
    virtual bool SustainEnabled() const = 0;
    virtual void EnableModEnvSustain(u32 envelope, bool on) = 0;
    virtual bool ModEnvSustainEnabled(u32 envelope) const = 0;
    virtual void SetLfoSyncMode(u32 lfo, u32 mode) = 0;
    virtual u32 GetLfoSyncMode(u32 lfo) const = 0;
    virtual void Reset() = 0;
    virtual Strova::Array<u8> Copy() const = 0;
    virtual void Paste(ByteView bytes) = 0;
    virtual PageView GetMainPage() const = 0;
    virtual PageView GetEnginePage() const = 0;
    virtual PageView GetFxPage() const = 0;
    virtual PageView GetAmpEnvPage() const = 0;
    virtual PageView GetXyPadPage() const = 0;
    virtual PageView GetModEnvPage(u32 i) const = 0;
    virtual PageView GetLfoPage(u32 i) const = 0;

    // A new group at the end of the list, with the next id no listed group holds ("AddGroup").
    static Group& Create(Engine& engine);

    u16 id;
    ComponentImpl& component;
    Strova::Reference<Zove::PropertySet, false> properties;
    Strova::Reference<Zove::Param::Component, false> parameters;
    Strova::Reference<Zove::VoiceFX::Component, false> voiceFx;
    Strova::Reference<Zove::Matrix::Component, false> matrix;
    Zove::VoiceManagerBase::VoiceRef* lastVoice = nullptr;
    Strova::Reference<Strova::Object> groupData;
};

inline u16 GetGroupId(const Group& group) { return group.id; }

// Removes every group with its voices choked, in one transaction ("Clear Groups").
void ClearGroups(Engine& engine, bool unused = false);
void SetLabel(Group& group, WView text);
void ClearLabel(Group& group);
// The stored label, or the class noun, a space and id + 1 in at least two digits.
Strova::Array<wchar_t> GetLabel(const Group& group);

// The group properties, read from their stored entries. One reader for getters, setters and
// the refresh: an entry shorter than its layout reads as absent (its default).
namespace GroupProperties
{
inline constexpr Strova::Key kAux{"Aux"};
inline constexpr Strova::Key kEnvelopeOptions{u32(0x1E5FFF10u)};
inline constexpr Strova::Key kLfoSyncModes{u32(0x538F433Eu)};

// [0] auxes enabled, [1] aux 1 on, [2] its bus, [3] aux 2 on, [4] its bus.
struct Aux
{
    u8 bytes[5] = {1, 0, 6, 0, 7};

    // Low byte on, high byte bus; 0 for an aux past the second.
    u16 Get(u32 aux) const { return aux < 2 ? u16(bytes[1 + 2 * aux] | (bytes[2 + 2 * aux] << 8)) : 0; }
    // False, changing nothing, for an aux past the second.
    bool Set(u32 aux, bool on, u8 bus);
};

Aux ReadAux(ByteView entry);
u32 ReadEnvelopeOptions(ByteView entry, const Config& config);
u32 ReadLfoSyncModes(ByteView entry);

// Mod envelope i's sustain bit (i below 30); LFO i's sync mode (i below 4). Past the
// ranges: false, 0, and setters change nothing.
bool ModEnvSustain(u32 options, u32 envelope);
u32 SetModEnvSustain(u32 options, u32 envelope, bool on);
u32 LfoSyncMode(u32 modes, u32 lfo);
u32 SetLfoSyncMode(u32 modes, u32 lfo, u32 mode);
} // namespace GroupProperties

// The label of a group without a stored one: the class noun, a space, the id + 1 in at
// least two digits.
Strova::Array<wchar_t> GetDefaultLabel(const Config& config, u16 id);
// The display name of an output bus pair, by bus modulo 8.
WView GetOutputLabel(u32 bus);
} // namespace Sampler
