#pragma once
#include "strova/system/base/atomic.h"
#include "engine/param_address.h"
#include "quib/clock.h"
#include "strova/core/reference_mt.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/file/property_set.h"
#include "strova/system/osx/audio_plugin.h"

#include <memory>
#include <vector>

namespace Zove
{
class Network;
}

namespace Quib
{
class Instance;
}

namespace Tessaline::Engine
{
// Maps MIDI control changes and the host's automatable parameters onto parameters of one
// instance's module tree. Tables are edited on the main thread as a pending copy and handed
// to the audio and host threads as immutable published objects.
class AssignmentManager : public Strova::Object
{
public:
    enum Type : Strova::u8
    {
        kMidi = 0,
        kHost = 1,
    };

    // Byte 0 type, byte 2 MIDI channel, byte 3 controller or host index.
    struct Source
    {
        Strova::u32 key = 0;
        Source() = default;
        explicit Source(Strova::u32 k) : key(k) {}
        Source(Strova::u8 channel, Strova::u8 controller) : key((Strova::u32(channel) << 16) | (Strova::u32(controller) << 24)) {}
        explicit Source(Strova::u8 index) : key(1u | (Strova::u32(index) << 24)) {}
        Strova::u8 GetType() const { return static_cast<Strova::u8>(key); }
        Strova::u8 GetChannel() const { return static_cast<Strova::u8>(key >> 16); }
        Strova::u8 GetNumber() const { return static_cast<Strova::u8>(key >> 24); }
    };

    struct Assignment
    {
        ParamRef parameter;
        // Normalised; written by the audio and host threads one 32-bit access at a time.
        float last = 0.0f;
        Strova::Reference<ParamAddress, false> address;

        Assignment() = default;
        // Copies read the last value as the other threads write it: atomically.
        Assignment(const Assignment& other) : parameter(other.parameter), last(other.LoadLast()), address(other.address) {}
        Assignment& operator=(const Assignment& other)
        {
            parameter = other.parameter;
            StoreLast(other.LoadLast());
            address = other.address;
            return *this;
        }

        float LoadLast() const
        {
            float value;
            value = Strova::System::AtomicLoad(last, Strova::System::kRelaxed);
            return value;
        }
        void StoreLast(float value) { Strova::System::AtomicStore(last, value, Strova::System::kRelaxed); }
    };
    using Table = Strova::Sequence<Strova::u32, Assignment>;

    class Tables : public Strova::Object
    {
    public:
        Table tables[2];
    };

    static constexpr Strova::u16 kTableVersion = 5;
    static constexpr Strova::Key kLegacyKey{Strova::u32(0x68224339)};
    static constexpr Strova::Key kHostKey{Strova::u32(0x99C9BFC9)};
    static constexpr Strova::Key kMidiKey{Strova::u32(0x9F78274B)};

    // Listens to the instance state (host table) and the root's metadata (MIDI table).
    AssignmentManager(Strova::System::AudioPlugin& plugin, Strova::File::PropertySet& instanceState, Module& root,
                      Strova::u8 hostParameters);
    ~AssignmentManager() override;
    // The instance's manager: for the engine module the access names, stepped by the UI
    // clock. Null when the access names no engine module or the host is no plug-in interface.
    static Strova::Reference<AssignmentManager, false> Create(Quib::Instance& instance, Zove::Core::Access& root,
                                                              Strova::u8 hostParameters);

    // The module whose parameters the tables address.
    Module& GetRoot() const { return m_root; }
    Strova::u8 GetNumParameter() const { return m_hostCount; }
    const Table& GetAssignments(Type type) const;
    Strova::u32 GetEditCount(Type type) const { return m_editCounts[type & 1]; }
    Strova::u32 GetChangeCounter() const { return m_changeCounter; }
    const Source* GetSource(Type type, const ParamAddress& address) const;
    const Assignment* GetDestination(Type type, Source source) const;
    bool IsValid(Source source) const;

    void Assign(Source source, ParamAddress& address);
    void Unassign(Source source);
    void Reset(Type type);
    void Encode(Type type, Strova::Data::Encoder& encoder) const;
    void Decode(Type type, Strova::Data::Decoder& decoder);

    // UI clock step: re-resolves after structural changes, publishes the pending copy.
    void OnClock();

    // Host parameters; any thread.
    void GetParameterInfo(Strova::u8 index, Strova::Array<char>& text) const;
    float GetParameterValue(Strova::u8 index) const;
    void SetParameterFromHost(Strova::u8 index, float value);
    // Audio thread, once per block.
    void ProcessNetwork(Zove::Network& network, Strova::u32 frames, const Strova::System::AudioPlugin::EventBuffer& input,
                        Strova::System::AudioPlugin::EventBuffer& output);

    Strova::Signal<Zove::Param::Notification, Zove::Param::Component&, unsigned int> editSignal;

private:
    Tables& Pending();
    Tables& ResetAssignmentsForType(Type type);
    void AssignCounted(Source source, ParamAddress& address, bool count);
    void ImportLegacy(Strova::Data::Decoder& decoder);
    void OnPropertySet(bool instance, Strova::u32 code);
    void OnEditParam(Zove::Param::Component& component, Zove::Param::Notification notification, unsigned int index);
    void RebuildListeners();

    Module& m_root;
    Strova::System::AudioPlugin& m_plugin;
    Strova::File::PropertySet& m_instanceState;
    Strova::File::PropertySet::Listener m_instanceListener;
    Strova::File::PropertySet::Listener m_moduleListener;
    Strova::u8 m_hostCount;
    Strova::Array<float> m_hostValues;
    Strova::u32 m_lastNetworkChange = 0;
    Strova::u32 m_changeCounter = 0;
    DSP::ReferenceMT<Tables> m_tables;
    Strova::u32 m_editCounts[2] = {0, 0};
    Strova::Reference<Tables, false> m_pending;
    struct ParamListener;
    std::vector<std::unique_ptr<ParamListener>> m_listeners;
    Quib::Clock m_clock;
};
} // namespace Tessaline::Engine
