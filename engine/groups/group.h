#pragma once
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"
#include "engine/groups/script_seam.h"
#include "strova/core/sequence.h"

namespace Tessaline::Engine
{
// The container module of a patch: an ordered list of child modules, group pins (event pins
// first, then stereo pins, in each list) through which signals pass between the outside and
// the children, and the connections among them. Every structural edit is one undoable record
// on the group's component; the chunk keeps children, UIDs and connections. Groups nest; the
// project root is one. Main thread only: on the audio thread the children run as modules of
// their own.
class Group : public Module, public iBypass, public Script::iHost
{
public:
    static const Strova::ObjectClass kObjectType;
    static inline const Class& kClass = kGroupClass;
    static constexpr Strova::ArrayViewOfType<const wchar_t> kFileExtension{L"tsgrp"};
    // Groups nested deeper than this in one chunk are not read (logged).
    static constexpr Strova::u32 kMaxDepth = 64;
    class Component;
    class Recycler;

    // No pins until the component is reset (at the first attach) or decoded.
    Group(Zove::Core::Network& network, Strova::u8 eventInputs, Strova::u8 eventOutputs, Strova::u8 audioInputs,
          Strova::u8 audioOutputs, const Class& record);
    ~Group() override;

    // One record each ("Add Audio Input", ...); a stereo class makes a stereo pin, any other
    // an event pin.
    Zove::Core::Pin& AddInput(const Strova::ObjectClass* streamClass);
    Zove::Core::Pin& AddOutput(const Strova::ObjectClass* streamClass);
    // The index must be below the list's pin count.
    void RemoveInput(Strova::u32 index);
    void RemoveOutput(Strova::u32 index);

    // "Add Module": the child takes the next UID and goes to the end of the list. Nothing
    // happens for a child of this group.
    Module& AddModule(Module& module);
    // "Remove Module" for a child of this group; a module of no group is detached without
    // a record, one of another group is left alone.
    void RemoveModule(Module& module);
    // While the recycler lives, decoding the chunk reuses children by UID and class.
    Strova::Reference<Recycler> BeginRecycle();

    // Each one record "Connect" holding the group's connections before and after.
    bool AddDestination(Zove::Core::Pin& source, Zove::Core::Pin& destination);
    void RemoveSource(Zove::Core::Pin& input);
    void RemoveDestinations(Zove::Core::Pin& source);

    // Hands the flag to every child that offers a bypass; no record of its own.
    void Enable(bool enable) override;
    // False only when some child offers a bypass and every such child is disabled.
    bool Enabled() const override;

    // Called after a group pin was made and before one is unlinked.
    virtual void OnAddPin(Zove::Core::Pin& pin) { (void)pin; }
    virtual void OnRemovePin(Zove::Core::Pin& pin) { (void)pin; }

    WText GetDefaultProgram() override { return WText(); }
    // Sets the pin counts without a record.
    void OnSetIO(const PinCounts& counts) override;
    void BindBypass(iComponent::ProcessFunction& bypass) override { bypass = nullptr; }

    Component& GetComponent() const { return *m_component; }

    void OnSetMainThread() override {}
    void OnSetProperty2(Strova::Address address, const void* value) override;
    void OnGetProperty2(Strova::Address address, void* value) override;
    void OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object) override;
    void OnConnect(Strova::Flags<Strova::u8> flags, TProcessInfo<true>& info) override;
    bool OnDecodeChunk(Strova::u32 version, Strova::Data::Decoder& decoder, bool session,
                       Strova::Array<wchar_t>& error) override;
    void OnCollectResources(Resources& resources) const override;
    void OnRelocateResources(const Relocation& map) override;
    Zove::Component* OnCreateComponent(Strova::Key component, Strova::Key instance) override;
    Strova::Array<wchar_t> OnGetFileExtension() const override;

    static constexpr Strova::Key kAddPin{"AddPin"};
    static constexpr Strova::Key kRemovePin{"RemovePin"};
    static constexpr Strova::Key kAddModule{"AddModule"};
    static constexpr Strova::Key kRemoveModule{"RemoveModule"};
    static constexpr Strova::Key kConnect{"Connect"};
    static constexpr Strova::Key kMacros{"Macros"};
    static constexpr Strova::Key kSnapshots{Strova::u32(0xFFFFFFFFu)};

private:
    Component* m_component;
};

// Children, UID counter, default pin counts and connections, with the chunk and the undo of
// every structural edit. Its key is the group class identifier whatever record the group has.
class Group::Component : public EngineComponent
{
public:
    Component(Zove::Core::Access& access, Strova::Key key, const PinCounts& defaults);

    void OnReset() override;
    bool OnReleaseData(void* data) override;
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& before) override;
    void OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& after) override;
    void OnUndo(Strova::Data::Decoder& record, bool redo) override;

    void ClearModules();
    void StoreModule(Strova::Data::Encoder& encoder, const Zove::Module& child) const;
    // Reads one child record and attaches the child at the end of the list; null when the
    // record could not be read (nothing is attached then).
    template <bool kReuse, bool kLegacy> Module* RestoreModule(Strova::Data::Decoder& decoder);
    template <bool kSized> void StoreConnections(Strova::Data::Encoder& encoder) const;
    template <bool kSized> void RestoreConnections(Strova::Data::Decoder& decoder);

    Group& GetGroup() const { return static_cast<Group&>(GetModule()); }
    Zove::Core::Access& GetAccess() const { return *m_access; }

    PinCounts defaults;
    Strova::u32 uidCounter = 0;
    Recycler* recycler = nullptr;

private:
    Zove::Core::Access* m_access;
    Strova::Reference<Strova::Object> m_factory;
};

// The children of a group as they were before a rebuild, by UID; the rebuild takes back the
// ones whose UID and class it finds again and detaches the rest.
class Group::Recycler : public Strova::Object
{
public:
    struct Entry
    {
        Strova::Reference<Module, false> module;
        bool used = false;
    };
    explicit Recycler(Group& group);
    ~Recycler() override;

    Group& group;
    Strova::Sequence<Strova::u32, Entry> children;
};

// The chunk context of this thread: 0 opening or saving a file, 1 a group coding its
// children, 2 undo and redo, 3 snapshots and offline rendering (0 when none is set).
Strova::u32 GetChunkContext();
} // namespace Tessaline::Engine
