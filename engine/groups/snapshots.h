#pragma once
#include "engine/groups/processor.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"

namespace Tessaline::Engine
{
// The stored copies of one module's whole state (a group or the project root), each with a
// label: which one was stored or recalled last, whether the module changed since, and the
// undoable edits that store, replace, remove, reorder and recall them. A MIDI program change
// reaching the network's external input recalls the snapshot of its number. Main thread.
class Snapshots : public DynamicComponentOf<Zove::Component>
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kClassID{Strova::u32(0xFFFFFFFFu)};
    // The checksum a snapshot just made leaves on its module.
    static constexpr Strova::Key kChecksumMarker{Strova::u32(0xC6CD42FBu)};
    static constexpr Strova::u32 kMaxSnapshots = 0xFFFF;
    static constexpr Strova::u16 kStateVersion = 2;

    static constexpr Strova::Key kAdd{"Add"};
    static constexpr Strova::Key kStore{"Store"};
    static constexpr Strova::Key kRemove{"Remove"};
    static constexpr Strova::Key kReorder{"Reorder"};
    static constexpr Strova::Key kRecall{"Recall"};

    using Paths = Strova::Sequence<WText>;

    struct Snapshot
    {
        WText label;
        // A compressed block of the u16 state version and the module's encoded state.
        Strova::Array<Strova::u8> state;
        Strova::u32 checksum = 0;
        Paths samples;

        // The stored form: wide label, byte string state, checksum, sample paths.
        void Encode(Strova::Data::Encoder& encoder) const;
        void Decode(Strova::Data::Decoder& decoder);
    };
    using CurrentIdx = Strova::Tuple<Strova::s32, bool>;

    // The component of the access's module (the group's component factory calls it).
    static Snapshots* Create(Zove::Core::Access& access);
    static WText GetTypeName() { return WText(L"Snapshots"); }
    // The module's state now; it gets a snapshots component first if it had none.
    static Snapshot MakeSnapshot(Module& module);
    // Restores the module from the snapshot without an undo record; the file name stays.
    static void Recall(const Snapshot& snapshot, Module& module);
    // The module's encoded state of a version-2 snapshot; empty for any other.
    static Strova::Array<Strova::u8> ExtractChunk(const Snapshot& snapshot);
    // A program change (status 0xC0 on any channel) recalls the snapshot of its number.
    static void OnMidiMsg(Strova::u32 message, Snapshots& snapshots);

    virtual void EnableProgramChange(bool on) = 0;
    virtual bool ProgramChangeEnabled() const = 0;
    // "Add Snapshot"; refused past 65535 snapshots.
    virtual void Add(Snapshot&& snapshot) = 0;
    // "Set Snapshot"; an index past the list touches nothing.
    virtual void Set(Strova::u32 index, Snapshot&& snapshot) = 0;
    virtual void Remove(Strova::u16 index) = 0;
    virtual void Reorder(Strova::u16 from, Strova::u16 to) = 0;
    // "Recall <label>"; an index past the list posts "Could not recall snapshot #nnn".
    virtual void Recall(Strova::u16 index) = 0;
    virtual Strova::ArrayViewOfType<const Snapshot> Get() const = 0;
    virtual CurrentIdx GetCurrentIdx() const = 0;
    virtual void CollectSamples(Paths& paths) const = 0;
    // Rewrites the sample paths of every snapshot, in its set and inside its state.
    virtual void RelocateSamples(const Zove::Module::Relocation& map) = 0;
    virtual void ResolveMissing(Strova::ArrayViewOfType<const wchar_t>, Strova::ArrayViewOfType<const wchar_t>) const {}
    Strova::s32 GetPriority() const override { return 2; }
    WText GetClassName() const override { return WText(L"Snapshots"); }

protected:
    using DynamicComponentOf<Zove::Component>::DynamicComponentOf;
};

// The null snapshots object of the script bindings: every operation does nothing.
class SnapshotsWrapper final : public Snapshots
{
public:
    SnapshotsWrapper();

    void OnReset() override {}
    void OnDecode(Strova::u16, Strova::Data::Decoder&, bool) override {}
    Strova::u16 OnEncode(Strova::Data::Encoder&) const override { return 0; }
    void OnBeginTransaction(Strova::Data::Decoder&, Strova::Data::Encoder&) override {}
    void OnEndTransaction(Strova::Data::Decoder&, Strova::Data::Encoder&) override {}
    void OnUndo(Strova::Data::Decoder&, bool) override {}
    void EnableProgramChange(bool) override {}
    bool ProgramChangeEnabled() const override { return false; }
    void Add(Snapshot&&) override {}
    void Set(Strova::u32, Snapshot&&) override {}
    void Remove(Strova::u16) override {}
    void Reorder(Strova::u16, Strova::u16) override {}
    void Recall(Strova::u16) override {}
    Strova::ArrayViewOfType<const Snapshot> Get() const override { return m_empty.GetView(); }
    CurrentIdx GetCurrentIdx() const override { return CurrentIdx(-1, false); }
    void CollectSamples(Paths&) const override {}
    void RelocateSamples(const Zove::Module::Relocation&) override {}
    Strova::s32 GetPriority() const override { return 0; }
    WText GetClassName() const override { return WText(); }
    void OnRefresh(ProcessFunction&, Strova::Reference<Strova::Object>&) override {}

private:
    Strova::Array<Snapshot> m_empty;
};
} // namespace Tessaline::Engine
