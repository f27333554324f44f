/*
 * Tests the class registry, the pin helpers and the base classes of effect and event processors.
 * Two small subclasses serve as modules; they are attached to a patch's network and driven through
 * decoding, undo, variables or Refresh and Process, after which the tests check the enable flag,
 * the stored state or the samples. The bypass routines are also called directly on hand-built
 * streams under an allocation guard. The chunk tests write their bytes by hand, so they fix the
 * layout that the decoders accept.
 */
#include "engine/groups/class_registry.h"
#include "engine/groups/processor.h"
#include "engine/groups/module_type.h"
#include "engine/tests/support.h"
#include "engine/utilities.h"
#include "quib/interface_slot.h"
#include "testing/allocation_guard.h"
#include "testing/temp_folder.h"
#include "zove/event.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace EngineTest;
using namespace Tessaline::Engine;
using Strova::u32;
using Strova::u8;

namespace
{
// Copies by pointer and length, so the view does not have to end in a null character.
std::wstring Text(Class::WView view) { return std::wstring(view.GetData(), view.GetSize()); }

// An effect with state of its own and a process routine that doubles its input.
class Doubler : public FxBase
{
public:
    // Borrows the gate's class record for the base. With process false no routine is installed,
    // which lets the switching test see what the base does by itself.
    explicit Doubler(Zove::Core::Network& network, bool process = true) : FxBase(network, kGateClass)
    {
        AquireParameters();
        if (process) SetProcessCallback(&Run);
    }
    // Static, so it can be installed as a plain callback and takes all its data from info. The
    // casts are unchecked: input 0 and output 0 must both be stereo streams.
    static void Run(iComponent::ProcessInfo& info)
    {
        const auto& in = static_cast<const Zove::StereoStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        for (u32 i = 0; i < info.frames; ++i)
        {
            out.left[i] = 2 * in.left[i];
            out.right[i] = 2 * in.right[i];
        }
    }
    // Returns the whole state, and OnRestore replaces the whole state. The enable byte that
    // precedes it in the component's body is not part of what these two handle.
    Strova::Array<u8> OnStore() const override { return state; }
    void OnRestore(Strova::ArrayViewOfType<const u8> bytes) override
    {
        // Counted because a restore with no bytes would leave an empty state, which looks the same
        // as no restore at all.
        ++restores;
        state = Strova::Array<u8>(bytes);
    }
    void OnSetSampleRate(float rate) override { seen.push_back("rate " + std::to_string(rate)); }
    void OnSetMaxBufferSize(u32 frames) override { seen.push_back("frames " + std::to_string(frames)); }

    Strova::Array<u8> state;
    int restores = 0;
    // Holds both kinds of notification as text in order of arrival, so one comparison checks
    // values and order together.
    std::vector<std::string> seen;
};

class Monitor : public AbstractEventProcessor
{
public:
    explicit Monitor(Zove::Core::Network& network) : AbstractEventProcessor(network, kEventMonitorClass) {}
};

// Encodes the component and drops the first six bytes, which leaves the body in the form that
// OnDecode takes: the enable byte, then the module's state.
Strova::Array<u8> ComponentBody(const Zove::Component& component)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    component.Encode(encoder);
    return Strova::Array<u8>(Strova::ArrayViewOfType<const u8>(bytes.GetData() + 6, bytes.GetSize() - 6));
}
} // namespace

TEST(ClassRegistry, RecordsFollowTheProductRecordInTheirOrder)
{
    // The category column is compared with the record's classVersion, and chunk with its
    // chunkVersion. The order of the rows matters, as each is matched with the next record in the
    // list; records after the last row are not looked at.
    struct Row
    {
        const wchar_t* name;
        const char* id;
        u32 category, chunk;
        const wchar_t* extension;
    };
    const Row rows[] = {
        {L"Group", "Group", 1, 0x4064, L"tsgrp"},         {L"Mixer", "Mixer", 1, 2, L""},
        {L"KeySplit", "KeySplit", 1, 3, L""},             {L"Crossfade", "XFade", 1, 3, L""},
        {L"BandSplit", "BandSplit", 1, 3, L""},           {L"Stereo Width", "StereoWidth", 1, 4, L"tsfx"},
        {L"Gate", "Gate", 1, 4, L"tsfx"},                 {L"Beat Delay", "BeatDelay", 1, 4, L"tsfx"},
        {L"Chorus", "Chorus", 1, 4, L"tsfx"},             {L"Filter", "Filter", 1, 4, L"tsfx"},
        {L"Lofi", "Lofi", 1, 4, L"tsfx"},                 {L"SynVerb", "SynVerb", 1, 4, L"tsfx"},
        {L"Scope", "Scope", 1, 4, L""},                   {L"Saturator", "Saturator", 1, 4, L"tsfx"},
        {L"Event Processor", "ScriptProcessor", 1, 4, L"tsfx"}, {L"Event Monitor", "EventMonitor", 1, 4, L""},
    };
    // Other records may come before the product record, so the walk searches for it. The assertion
    // after the loop ends the test if it is missing, before next is followed from a null pointer.
    const Class* record = Class::GetFirst();
    while (record && record != &kVeskClass)
        record = record->next;
    ASSERT_EQ(record, &kVeskClass);
    EXPECT_TRUE(kVeskClass.IsRoot());
    EXPECT_EQ(Text(kVeskClass.name), kVSTfx ? L"TessalineFX" : L"Tessaline");
    EXPECT_EQ(kVeskClass.classID.value, 0x0D4436D2u);
    EXPECT_EQ(kVeskClass.classVersion, 0x01018202u);
    EXPECT_EQ(kVeskClass.chunkVersion, 2u);
    EXPECT_EQ(Text(kVeskClass.extension), L"tsgrp");
    for (const Row& row : rows)
    {
        record = record->next;
        ASSERT_NE(record, nullptr) << "missing " << row.id;
        EXPECT_EQ(Text(record->name), row.name);
        // The key comes from the id column and not from the display name: Crossfade is keyed as
        // XFade, and Event Processor as ScriptProcessor.
        EXPECT_EQ(record->classID, Strova::Key(Strova::MakeView(row.id))) << row.id;
        EXPECT_EQ(record->parent, &kVeskClass) << row.id;
        EXPECT_EQ(record->kind, Class::kStandard) << row.id;
        EXPECT_EQ(record->classVersion, row.category) << row.id;
        EXPECT_EQ(record->chunkVersion, row.chunk) << row.id;
        EXPECT_EQ(Text(record->extension), row.extension) << row.id;
        EXPECT_TRUE(record->GetInitPreset().Empty());
    }
    EXPECT_EQ(&kGroupClass, kVeskClass.next);
    // The rows compute their keys with the same Strova::Key, so a change in how keys are derived
    // could pass there. These literals would catch it.
    EXPECT_EQ(kXfadeClass.classID.value, 0x0E5F78EDu);
    EXPECT_EQ(Detail::kEventProcessorClass.classID.value, 0xF7A885BAu);
    EXPECT_EQ(Detail::kEventShaperID.value, 0xDE38586Au);
    EXPECT_EQ(kEventMonitorClass.classID.value, 0xE8A1BD4Fu);
}

TEST(ClassRegistry, TheProductFolderFollowsXdg)
{
    Testing::TempFolder folder;
    const std::string data = folder.Native("data");
    // The last argument replaces a value that is already set, so the result depends on the
    // temporary folder and not on the user's environment.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const Strova::Array<wchar_t> path = GetVeskPath(Strova::System::kPathUserSupport);
    EXPECT_EQ(std::wstring(path.GetData(), path.GetSize()),
              std::wstring(data.begin(), data.end()) + L"/Morvaine/Tessaline/");
}

TEST(PinHelpers, EventPinsStayInFrontAndStereoPinsAtTheEnd)
{
    Patch patch;
    Probe& module = patch.Add();
    Zove::Core::Access& access = module.GetOwnAccess();
    Zove::Core::Pin& audioIn = module.AddInput();
    Zove::Core::Pin& audioOut = module.AddOutput();
    // The counts are event inputs, event outputs, stereo inputs and stereo outputs, packed with
    // the first in the lowest byte: 2, 0, 1, 2 gives 0x02010002. Existing stereo pins count
    // towards the total, so one stereo output is added and no stereo input.
    EXPECT_EQ(PackPinCounts(AllocatePins(access, {u8(2), u8(0), u8(1), u8(2)})), 0x02010002u);
    ASSERT_EQ(module.GetInputs().GetCount(), 3u);
    EXPECT_EQ(module.GetInputs().GetLast(), &audioIn);
    EXPECT_EQ(module.GetInputs().GetFirst()->GetStreamClass().record, &Zove::EventStream::kObjectType);
    EXPECT_EQ(module.GetOutputs().GetFirst(), &audioOut);
    EXPECT_EQ(module.GetOutputs().GetCount(), 2u);
    // Shrinking removes both event inputs and the added stereo output. The original pins are
    // compared by address, so replacing them with equal new ones would fail.
    EXPECT_EQ(PackPinCounts(AllocatePins(access, {u8(0), u8(0), u8(1), u8(1)})), 0x01010000u);
    EXPECT_EQ(module.GetInputs().GetFirst(), &audioIn);
    EXPECT_EQ(module.GetOutputs().GetFirst(), &audioOut);
    EXPECT_EQ(PackPinCounts(UnpackPinCounts(0x04030201u)), 0x04030201u);

    // The flag picks the side, here and in ClearPins: false for outputs, true for inputs.
    SetNumPins(access, false, Zove::StereoStream::kObjectType, 3);
    EXPECT_EQ(module.GetOutputs().GetCount(), 3u);
    EXPECT_EQ(module.GetOutputs().GetFirst(), &audioOut);
    SetNumPins(access, false, Zove::StereoStream::kObjectType, 0);
    EXPECT_TRUE(module.GetOutputs().Empty());
    ClearPins(access, true);
    EXPECT_TRUE(module.GetInputs().Empty());
}

TEST(Processor, TheChunkIsTheEnableByteAndTheModulesState)
{
    Patch patch;
    auto* fx = new (Heap()) Doubler(*patch.network);
    fx->Attach(patch.network->GetRoot().GetOwnAccess());
    // A new module is enabled and its state is empty, so the body is the enable byte alone.
    Strova::Array<u8> body = ComponentBody(fx->GetProcessorComponent());
    ASSERT_EQ(body.GetSize(), 1u);
    EXPECT_EQ(body[0], 1);

    // Decoding a one-byte body restores nothing; a longer one hands the rest on.
    const u8 bare[] = {0};
    Strova::Data::Decoder d1(bare, 1);
    fx->GetProcessorComponent().OnDecode(1, d1, false);
    EXPECT_EQ(fx->restores, 0);
    EXPECT_FALSE(fx->Enabled());
    // An enable byte of 3 counts as on, just as 1 does, and the remaining 7 and 8 go to OnRestore.
    const u8 full[] = {3, 7, 8};
    Strova::Data::Decoder d2(full, 3);
    fx->GetProcessorComponent().OnDecode(1, d2, false);
    EXPECT_TRUE(fx->Enabled());
    ASSERT_EQ(fx->state.GetSize(), 2u);
    EXPECT_EQ(fx->state[1], 8);
    // Another version is ignored.
    Strova::Data::Decoder d3(bare, 1);
    // The byte is 0, so reading version 2 like version 1 would have switched the module off.
    fx->GetProcessorComponent().OnDecode(2, d3, false);
    EXPECT_TRUE(fx->Enabled());
}

TEST(Processor, UndoingBypassRestoresTheFlagAndTheState)
{
    Patch patch;
    auto* fx = new (Heap()) Doubler(*patch.network);
    fx->Attach(patch.network->GetRoot().GetOwnAccess());
    {
        // The state is changed while the transaction is held, and the end of the block releases
        // it. Each such block becomes one undo step.
        Strova::Reference<Zove::Component::Record, false> edit = fx->CreateTransaction(L"Edit");
        fx->state.Push(u8(5));
    }
    // Enable records a step of its own, which sits between the two edits in the history.
    fx->Enable(false);
    EXPECT_FALSE(fx->Enabled());
    {
        Strova::Reference<Zove::Component::Record, false> edit = fx->CreateTransaction(L"Edit");
        fx->state.Push(u8(9));
    }
    // Takes back only the second edit: the 9 goes and the module stays bypassed.
    patch.network->Undo();
    ASSERT_EQ(fx->state.GetSize(), 1u);
    EXPECT_FALSE(fx->Enabled());
    // This change belongs to no transaction. Undoing the bypass still brings the state back to the
    // single 5, so that step restores the state recorded with it as well as the flag.
    fx->state.Push(u8(1));
    patch.network->Undo();
    EXPECT_TRUE(fx->Enabled());
    ASSERT_EQ(fx->state.GetSize(), 1u);
    EXPECT_EQ(fx->state[0], 5);
    patch.network->Redo();
    EXPECT_FALSE(fx->Enabled());
    const Strova::Array<wchar_t> label =
        patch.network->GetHistoryDescription(*patch.network->GetNewest()->GetPrev()->GetPrev());
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"Bypass");
}

TEST(Processor, ProcessAndBypassRoutinesSwitchAtTheNextRefresh)
{
    Patch patch;
    Zove::Network& network = *patch.network;
    network.SetVariable(Zove::kBufferSize, 8u);
    Probe& source = patch.Add();
    source.AddRunner("Gen", 0, 0);
    auto* plain = new (Heap()) Doubler(network, false);
    auto* fx = new (Heap()) Doubler(network);
    plain->Attach(network.GetRoot().GetOwnAccess());
    fx->Attach(network.GetRoot().GetOwnAccess());
    Probe& sink = patch.Add();
    Runner& probe = sink.AddRunner("Probe", 0, 0);
    // The samples pass through plain and then fx before they reach the sink. A first result of 2,
    // 4, 6, 8 therefore also shows that plain handed on 1 to 4 unchanged.
    source.AddOutput().AddDestination(source.GetOwnAccess(), plain->input);
    plain->output.AddDestination(plain->GetOwnAccess(), fx->input);
    fx->output.AddDestination(fx->GetOwnAccess(), sink.AddInput());
    sink.AddOutput();
    sink.ForceActive(true);

    // Clears the probe first, so that a result holds only the four frames of this call. Refresh
    // has to run before Process, because that is where a module takes up the routine for its new
    // enable flag.
    auto run = [&]
    {
        probe.seen.clear();
        network.Refresh();
        network.Process(4);
        return probe.seen;
    };
    // Without a process routine the module copies; the other doubles.
    EXPECT_EQ(run(), (std::vector<float>{2, 4, 6, 8}));
    fx->Enable(false);
    // The source counts on from call to call: 5 to 8 pass unchanged under bypass, and the next
    // four frames, 9 to 12, come out doubled as 18 to 24.
    EXPECT_EQ(run(), (std::vector<float>{5, 6, 7, 8}));
    fx->Enable(true);
    EXPECT_EQ(run(), (std::vector<float>{18, 20, 22, 24}));
}

TEST(Processor, BypassRoutinesCopyExactlyAndAllocateNothing)
{
    Patch patch;
    Zove::StereoStream in, out;
    in.OnSetVariable(Zove::kBufferSize, 16u);
    out.OnSetVariable(Zove::kBufferSize, 16u);
    for (u32 i = 0; i < 16; ++i)
    {
        // At i = 0 this is 1e-38, below the smallest normal float, so a routine that flushed such
        // values to zero would not match.
        in.left[i] = 0.1f * float(i) + 1e-38f;
        in.right[i] = -float(i);
        out.left[i] = out.right[i] = 99;
    }
    Zove::Core::Stream* ins[] = {&in};
    Zove::Core::Stream* outs[] = {&out};
    // Only 15 of the 16 samples are to be processed. The last must keep its 99, which exposes a
    // copy that rounds the count up to a whole vector.
    iComponent::ProcessInfo info{nullptr, ins, 1, outs, 1, 15, nullptr, nullptr, nullptr};

    Zove::EventStream events, copied;
    // Inserted at times 3, 1, 3 with numbers 63, 61, 63. The stream keeps them sorted by time, so
    // 61 is expected first.
    for (Strova::u16 t : {Strova::u16(3), Strova::u16(1), Strova::u16(3)})
    {
        Zove::ControlEvent event;
        event.time = t;
        event.number = t + 60;
        events.Insert(event);
    }
    // The output already holds an event, so a result of three and not four shows that bypass
    // empties it before copying.
    Zove::ControlEvent stale;
    copied.Insert(stale);
    Zove::Core::Stream* eventIns[] = {&events};
    Zove::Core::Stream* eventOuts[] = {&copied};
    iComponent::ProcessInfo eventInfo{nullptr, eventIns, 1, eventOuts, 1, 16, nullptr, nullptr, nullptr};
    {
        Testing::AllocationGuard guard;
        FxBase::OnBypass(info);
        AbstractEventProcessor::OnBypass(eventInfo);
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    for (u32 i = 0; i < 15; ++i)
    {
        EXPECT_EQ(out.left[i], in.left[i]);
        EXPECT_EQ(out.right[i], in.right[i]);
    }
    EXPECT_EQ(out.left[15], 99);
    ASSERT_EQ(copied.GetCount(), 3u);
    EXPECT_EQ(copied.GetAs<Zove::ControlEvent>(0).number, 61);
    EXPECT_EQ(copied.GetAs<Zove::ControlEvent>(1).number, 63);
    EXPECT_EQ(copied.GetAs<Zove::ControlEvent>(2).time, 3);

    // More events than the output holds without growing: the rest stay behind, nothing is
    // allocated on the audio thread.
    Zove::EventStream many, fresh;
    for (u32 i = 0; i < 2 * Zove::EventStream::kInitialEntries; ++i)
        many.Insert(Zove::ControlEvent(Zove::kEventNoteOn, Strova::u16(i), 0, Strova::u16(i), 1.0f));
    Zove::Core::Stream* manyIns[] = {&many};
    Zove::Core::Stream* freshOuts[] = {&fresh};
    iComponent::ProcessInfo manyInfo{nullptr, manyIns, 1, freshOuts, 1, 128, nullptr, nullptr, nullptr};
    // Whichever runs out first sets the limit, the index entries or the bytes at 12 for each
    // event. Read before the call, since growth would change the capacities.
    const u32 room = std::min(fresh.GetIndex().GetCapacity(), fresh.GetBytes().GetCapacity() / 12);
    {
        Testing::AllocationGuard guard;
        AbstractEventProcessor::OnBypass(manyInfo);
        EXPECT_EQ(guard.GetCount(), 0u);
    }
    ASSERT_EQ(fresh.GetCount(), room);
    // The events that fit are the earliest ones in their order, so the last one kept has number
    // room - 1.
    EXPECT_EQ(fresh.GetAs<Zove::ControlEvent>(room - 1).number, room - 1);
}

TEST(Processor, VariablesModuleTypeAndBypassInterface)
{
    Patch patch;
    auto* fx = new (Heap()) Doubler(*patch.network);
    auto* monitor = new (Heap()) Monitor(*patch.network);
    fx->Attach(patch.network->GetRoot().GetOwnAccess());
    monitor->Attach(patch.network->GetRoot().GetOwnAccess());
    // Drops any notifications that came from construction and attaching.
    fx->seen.clear();
    patch.network->SetVariable(Zove::kSampleRate, 48000.0f);
    patch.network->SetVariable(Zove::kBufferSize, 256u);
    // Taking end() - 2 needs two entries, so a shorter list must end the test here. Only the last
    // two are compared, which allows further notifications before them.
    ASSERT_GE(fx->seen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(fx->seen.end() - 2, fx->seen.end()),
              (std::vector<std::string>{"rate 48000.000000", "frames 256"}));

    const Strova::Address typeAddress(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                      Tessaline::Lirrow::kModuleType);
    // The preset text marks a request that nobody answered: the effect overwrites it with its
    // type, while the event monitor leaves it as it was.
    Strova::ArrayViewOfType<const char> type("caller");
    fx->OnGetProperty2(typeAddress, &type);
    EXPECT_EQ(type, Tessaline::Lirrow::kTypeFX);
    type = Strova::MakeView("caller");
    monitor->OnGetProperty2(typeAddress, &type);
    EXPECT_EQ(type, Strova::MakeView("caller"));

    // The interface pointer must be the address of the iBypass base, which the cast works out and
    // which can differ from the address in fx.
    EXPECT_EQ(Quib::FindInterface<iBypass>(*fx), static_cast<iBypass*>(fx));
    // The monitor has one event pin each way. The effect has one stereo pin each way and no event
    // pins, hence 0x01010000.
    EXPECT_EQ(GetIO(*monitor).Get<0>(), 1);
    EXPECT_EQ(GetIO(*monitor).Get<1>(), 1);
    EXPECT_EQ(PackPinCounts(GetIO(*fx)), 0x01010000u);
}

TEST(Processor, OlderChunksAndUnknownVersions)
{
    Patch patch;
    auto* fx = new (Heap()) Doubler(*patch.network);
    fx->Attach(patch.network->GetRoot().GetOwnAccess());
    Strova::Array<wchar_t> error;
    Strova::Array<u8> none;
    Strova::Data::Decoder empty(none.GetView());
    EXPECT_FALSE(fx->OnDecodeChunk(5, empty, false, error));

    // Version 3: standard component, a property set holding Enabled = 0, parameters.
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    // Writes the 12 bytes that precede a chunk's body: the body's length without these 12, its
    // key, and a zero word.
    auto header = [&](u32 size, u32 key)
    {
        encoder.Append(size);
        encoder.Append(key);
        encoder.Append(u32(0));
    };
    header(0, 0);
    // The body is 4 + 8 = 12 bytes: a count of one entry, then a 64-bit word with the value 0 in
    // its high half and the property's key in its low half.
    header(12, 0);
    encoder.Append(u32(1));
    encoder.Append((Strova::u64(0) << 32) | Strova::Key("Enabled").value);
    header(0, Strova::Key("ParameterSet").value);
    Strova::Data::Decoder decoder(bytes.GetView());
    EXPECT_TRUE(fx->OnDecodeChunk(3, decoder, false, error));
    // A new module starts enabled, so false here shows that the entry was really read.
    EXPECT_FALSE(fx->Enabled());
    EXPECT_EQ(fx->GetProcessorComponent().refreshed, 0xFF);

    // Version 1: a parameter chunk must follow somewhere, or the chunk is refused.
    Strova::Array<u8> v1;
    Strova::Data::Encoder e1(v1);
    // Follows the same three-word layout: an empty first chunk, then one with key 77 and a
    // two-byte body. The stream ends there without a parameter chunk, so decoding returns false.
    e1.Append(u32(0));
    e1.Append(u32(0));
    e1.Append(u32(0));
    e1.Append(u32(2));
    e1.Append(u32(77));
    e1.Append(u32(0));
    e1.Append(Strova::u16(0));
    Strova::Data::Decoder d1(v1.GetView());
    EXPECT_FALSE(fx->OnDecodeChunk(1, d1, false, error));
}
