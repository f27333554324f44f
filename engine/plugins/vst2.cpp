/*
 * Loads VST 2 shared objects, lists the plug-ins inside and runs one effect per adapter. Create
 * finds the entry function and Open sets the effect up; a refused effect leaves the adapter on a
 * shared null effect. The effect's resvd1 field leads from the host callback back to the adapter,
 * and is zero while the effect opens, restores its state or closes. In a block, OnProcess lists
 * waiting MIDI, lets the handler operations add more, runs the effect and drains the MIDI it sent.
 * Reports made off the main thread wait in atomic fields until a clock tick or a gesture's end.
 */
#include "engine/plugins/vst2.h"

#include "engine/plugins/plugin.h"
#include "strova/core/convert.h"
#include "strova/core/library.h"
#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/thread.h"
#include "strova/system/libraries/dynamic_library.h"
#include "strova/system/osx/osx_app.h"
#include "zove/core_network.h"
#include "zove/ext_out.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Platform::Vst2;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using Tessaline::Engine::PluginProcessor;

const char* const VST2::kHostCanDos[9] = {"sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
                                          "receiveVstEvents", "receiveVstMidiEvent", "receiveVstTimeInfo",
                                          "sizeWindow",       "shellCategory",       "supportShell"};
// Answered to audioMasterCurrentId. It must be set before the entry function is called on the same
// thread: Create puts the wanted id here, Enumurate puts 0.
thread_local u32 VST2::st_shellid = 0;
thread_local char VST2::st_buffer[256];
// Shared by the adapters that have no effect. Its zero flags, zero counts and null function
// pointers are what let the getters run without asking whether the adapter is open.
AEffect VST2::st_null_aeffect{};

namespace
{
constexpr Strova::Key kFormat("VST2");

bool MainThread() { return Strova::System::GetThreadID() == Strova::kMainThreadID; }

// The plug-in's threads read the adapter while the main thread takes it away for a restore.
VST2* AdapterOf(AEffect* effect)
{
    // resvd1 is written by Open once the effect is set up, so calls from the entry function or
    // effOpen get null here. Callers must have an answer ready for that case.
    return effect ? reinterpret_cast<VST2*>(Strova::System::AtomicLoad(effect->resvd1)) : nullptr;
}

// An automated value is normalised; some editors report the value they display instead, and
// set their own value only after the report. Kept as it came, it would go back to the plug-in
// on the next block as a normalised one and clamp its setting, so such a report is dropped and
// the plug-in's own values are read once it is done (at the gesture's end, at the editor's idle).
bool NormalisedValue(float value) { return value >= 0.0f && value <= 1.0f; }

// A string for the plug-in: whole with its NUL up to 64 bytes, else cut to 63 and a NUL.
void CopyHostString(const char* text, void* ptr)
{
    if (!ptr) return;
    char* out = static_cast<char*>(ptr);
    const std::size_t n = std::min<std::size_t>(std::strlen(text), 63);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// An effect only counts when it carries the interface's magic.
AEffect* Checked(AEffect* effect) { return effect && effect->magic == kEffectMagic ? effect : nullptr; }

PluginProcessor::WText Widen(Strova::ArrayViewOfType<const char> text) { return Strova::ToWString(text); }

// Truncates after clamping: 0.5 gives 63.5 and so 63, and only 1.0 and above reach 127. A NaN
// becomes 0, since fmax returns its other operand.
u8 Scale127(float value)
{
    const float v = std::fmin(std::fmax(value, 0.0f), 1.0f);
    return u8(v * 127.0f);
}

// OnEncode asks the module for this u8 object to choose between a bank chunk and a program chunk.
Strova::Address BankFlagAddress()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<u8>>(), Strova::Key("Bank"));
}
} // namespace

namespace Tessaline::Engine
{
Strova::Reference<Strova::System::DynamicLibrary> CreateOsxVst2DynamicLibrary(Strova::ArrayViewOfType<const wchar_t> path)
{
    // Linux VST2 plug-ins are plain shared objects; a bundle folder is read as one too.
    Strova::Reference<Strova::System::DynamicLibrary> library = Strova::System::DynamicLibrary::Create(path);
    return library->Status() ? library : Strova::System::DynamicLibrary::CreateFromBundle(path, false);
}

void Vst2DeinitDynamicLibrary(Strova::System::DynamicLibrary&) {}
} // namespace Tessaline::Engine

void VST2::RegisterFormat()
{
    PluginProcessor::Format format;
    format.key = kFormat;
    format.extensions.Push(iVST2::kFileExtensions[0]);
    format.load = &Tessaline::Engine::CreateOsxVst2DynamicLibrary;
    format.deinit = &Tessaline::Engine::Vst2DeinitDynamicLibrary;
    format.create = &VST2::Create;
    format.enumerate = [](Strova::System::DynamicLibrary& library, Enumeration& list) { Enumurate(library, list); };
    PluginProcessor::RegisterFormat(format);
}

// Cuts at limit and again at the last byte, so strlen ends inside the buffer even if the effect
// wrote no NUL; limit must stay below 256. The view points into st_buffer, so its text must be
// copied before this thread's next query.
Strova::ArrayViewOfType<const char> VST2::Reply(u32 limit)
{
    st_buffer[limit] = 0;
    st_buffer[sizeof(st_buffer) - 1] = 0;
    return Strova::ArrayViewOfType<const char>(st_buffer, u32(std::strlen(st_buffer)));
}

// Tries the entry names in turn and ends at the first shell or single effect that gets through.
// The list may already hold entries, so the result is judged against the size at the start.
bool VST2::Enumurate(Strova::System::DynamicLibrary& library, Enumeration& list)
{
    auto& entries = list.GetValue();
    const u32 before = entries.GetSize();
    auto add = [&entries](u32 id)
    {
        Strova::Array<u8> bytes;
        // Lowest byte first: 0x41424344 is stored as 44 43 42 41. On a little-endian machine this
        // is the layout Create copies back into st_shellid.
        for (u32 i = 0; i < 4; ++i)
            bytes.Push(u8(id >> (8 * i)));
        entries.Push(Strova::Tuple<u32, Strova::Array<u8>>(kFormat.value, std::move(bytes)));
    };
    for (const char* name : {kEntryVST2, kEntryVST1})
    {
        auto entry = reinterpret_cast<EntryProc>(library.GetFunction(name));
        if (!entry) continue;
        try
        {
            // Clears an id left by an earlier Create on this thread, so a shell is not asked to
            // become one of its plug-ins while it is being listed.
            st_shellid = 0;
            AEffect* effect = Checked(entry(&AudioMasterCallback));
            if (!effect) continue;
            auto call = [effect](s32 op, s32 index, intptr_t value, void* ptr, float opt)
            { return effect->dispatcher(effect, op, index, value, ptr, opt); };
            if (call(effGetPlugCategory, 0, 0, nullptr, 0.0f) == kPlugCategShell)
            {
                // A shell that repeats itself or never ends stops at a repeated id or the limit.
                Strova::Array<u32> seen;
                st_buffer[0] = 0;
                while (seen.GetSize() < kShellLimit)
                {
                    // Each call moves the shell on to its next plug-in; the name it writes into
                    // st_buffer is not used. Id 0 ends the list.
                    const u32 id = u32(call(effShellGetNextPlugin, 0, 0, st_buffer, 0.0f));
                    if (id == 0 || std::find(seen.begin(), seen.end(), id) != seen.end()) break;
                    seen.Push(id);
                    add(id);
                }
                return entries.GetSize() > before;
            }
            // A single effect is listed before it is opened, so its entry stays even if one of the
            // calls below throws.
            add(u32(effect->uniqueID));
            call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
            call(effSetBlockSize, 0, 512, nullptr, 0.0f);
            call(effOpen, 0, 0, nullptr, 0.0f);
            if (effect->numPrograms != 0) call(effSetProgram, 0, 0, nullptr, 0.0f);
            call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
            call(effSetBlockSize, 0, 512, nullptr, 0.0f);
            call(effMainsChanged, 0, 1, nullptr, 0.0f);
            call(effMainsChanged, 0, 0, nullptr, 0.0f);
            Strova::System::SuspendThread(25);
            call(effClose, 0, 0, nullptr, 0.0f);
            return true;
        }
        catch (...)
        {
        }
    }
    return entries.GetSize() > before;
}

VST2::VST2(Zove::Core::Access& access) : iVST2(access)
{
    m_timeInfo.sampleRate = 44100.0;
    m_timeInfo.tempo = 120.0;
    m_timeInfo.timeSigNumerator = 4;
    m_timeInfo.timeSigDenominator = 4;
    m_timeInfo.flags = kVstTransportChanged | kVstPpqPosValid | kVstTempoValid;
    // The event list points at the records once, here. Later code only changes numEvents and the
    // records' contents, so type and byteSize are never written again, and the adapter must not
    // move in memory.
    for (u32 i = 0; i < kEventSlots; ++i)
    {
        m_records[i].type = kVstMidiType;
        m_records[i].byteSize = sizeof(VstMidiEvent);
        m_events.events[i] = reinterpret_cast<VstEvent*>(&m_records[i]);
    }
    // OnPrepare's input when the module has neither an event input nor transport events.
    m_noEvents = new (*Strova::Detail::kStandardAllocator) Zove::EventStream();
}

Strova::Reference<PluginProcessor> VST2::Create(Zove::Core::Access& access, Strova::System::DynamicLibrary& library,
                                                Bytes id)
{
    if (id.size != 4) return {};
    auto entry = reinterpret_cast<EntryProc>(library.GetFunction(kEntryVST2));
    if (!entry) entry = reinterpret_cast<EntryProc>(library.GetFunction(kEntryVST1));
    if (!entry) return {};
    Strova::Reference<VST2> adapter(new (*Strova::Detail::kStandardAllocator) VST2(access));
    // A shell reads the id it is to become while its entry function runs.
    std::memcpy(&st_shellid, id.data, 4);
    adapter->Open(entry);
    return Strova::Reference<PluginProcessor>(adapter.Get());
}

// Brings the effect up in a fixed order: checks, parameter names, first program, and only then the
// link from the effect to this adapter. Every refusal ends in BecomeNull, and one that comes after
// effOpen sends effClose first.
void VST2::Open(EntryProc entry)
{
    AEffect* effect = nullptr;
    try
    {
        effect = Checked(entry(&AudioMasterCallback));
    }
    catch (...)
    {
        effect = nullptr;
    }
    if (!effect) return BecomeNull();
    m_effect = effect;
    // Without a dispatcher, NullCallback answers 0 to the version query below, and the effect is
    // refused there.
    m_dispatcher = effect->dispatcher ? effect->dispatcher : &NullCallback;
    Call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(effSetBlockSize, 0, 512);
    Call(effOpen);
    // Only processReplacing is ever used to render, so an effect needs both the flag and the
    // function.
    if (u32(Call(effGetVstVersion)) < 2000 || (effect->flags & effFlagsCanReplacing) == 0 || !effect->processReplacing)
    {
        Call(effClose);
        return BecomeNull();
    }
    m_synth = (effect->flags & effFlagsIsSynth) != 0;
    m_process = effect->processReplacing;
    m_uniqueId = u32(effect->uniqueID);
    // A synth counts as taking MIDI even when it does not claim the ability.
    m_io[0] = CanDo(kCanReceiveVstMidiEvents) || m_synth;
    m_io[1] = CanDo(kCanSendVstMidiEvents);
    m_io[2] = u8(effect->numInputs);
    m_io[3] = u8(effect->numOutputs);
    // One channel on either side is refused: 1 in and 2 out is turned away, 0 in and 2 out passes.
    if (m_io[2] == 1 || m_io[3] == 1)
    {
        Call(effClose);
        return BecomeNull();
    }
    m_latency = u32(effect->initialDelay);
    // The negative check comes before the conversion to unsigned; otherwise -1 would turn into a
    // huge count and be cut to 512 instead of 0.
    const u32 n = std::min(u32(std::max(effect->numParams, 0)), kMaxParameters);
    {
        ParameterSetup setup(*this, n);
        for (u32 i = 0; i < n; ++i)
        {
            // Emptied before each query, so an effect that writes nothing yields an empty name and
            // not the previous parameter's.
            st_buffer[0] = 0;
            Call(effGetParamName, s32(i), 0, st_buffer);
            setup.AddParameter(Widen(Reply(sizeof(st_buffer) - 1)));
        }
        // Sent while resvd1 is not yet set, so parameter changes the effect reports for this
        // program find no adapter.
        if (effect->numPrograms != 0) Call(effSetProgram);
        // From here on the host callback can reach this adapter, on whichever thread the effect
        // calls it. The parameter setup is still alive at this point and ends at the closing
        // brace.
        Strova::System::AtomicStore(effect->resvd1, reinterpret_cast<intptr_t>(this));
        m_open = 1;
    }
    // Scanlet opens plug-ins on a job thread and has no UI clock.
    if (MainThread() && Strova::System::OSX::App::IsAwake())
        m_clock = Strova::System::CreateListener(Strova::System::kNotificationClock, this, &OnClock);
}

// Sends later calls to NullCallback, which returns 0. With m_open at 0 the destructor also leaves
// the shared null effect's resvd1 alone.
void VST2::BecomeNull()
{
    m_open = 0;
    m_effect = &st_null_aeffect;
    m_dispatcher = &NullCallback;
}

VST2::~VST2()
{
    // The listener was given this adapter as its data, so it goes before anything else is taken
    // apart.
    m_clock = nullptr;
    DetachWindow();
    // Calls the plug-in makes while it stops and closes find no adapter, as while it opens: a
    // gesture begun there would stay open in the module and outlive it.
    if (m_open) Strova::System::AtomicStore(m_effect->resvd1, intptr_t(0));
    DropGesture();
    // Undoes OnPrepareBuffers in reverse: processing stops, then the mains go off, and effClose
    // comes last.
    if (m_running)
    {
        m_running = 0;
        Call(effStopProcess);
        Call(effMainsChanged, 0, 0);
    }
    Call(effClose);
}

bool VST2::CanDo(const char* name) const
{
    // -1 means "cannot": only a positive answer is a yes.
    return Call(effCanDo, 0, 0, const_cast<char*>(name)) > 0;
}

// One byte per value, MIDI input lowest. A synth that takes MIDI, sends none and has 0 inputs and
// 2 outputs gives 0x02000001.
u32 VST2::GetIO() const { return u32(m_io[0]) | u32(m_io[1]) << 8 | u32(m_io[2]) << 16 | u32(m_io[3]) << 24; }

// The name falls back in steps: effect name, product string, then the library's file name without
// its extension. The vendor may stay empty.
PluginProcessor::Product VST2::GetProduct() const
{
    Product product;
    st_buffer[0] = 0;
    Call(effGetVendorString, 0, 0, st_buffer);
    Strova::Get<0>(product) = Strova::Array<char>(Reply());
    st_buffer[0] = 0;
    Call(effGetEffectName, 0, 0, st_buffer);
    Strova::ArrayViewOfType<const char> name = Reply();
    if (name.size == 0)
    {
        st_buffer[0] = 0;
        Call(effGetProductString, 0, 0, st_buffer);
        name = Reply();
    }
    if (name.size != 0)
        Strova::Get<1>(product) = Strova::Array<char>(name);
    else
        Strova::Get<1>(product) =
            Strova::ToCString(Strova::File::RemoveExtension(Strova::Get<1>(Strova::File::SplitFilename(GetPath().GetView()))));
    return product;
}

PluginProcessor::WText VST2::GetCurrentPresetName() const
{
    st_buffer[0] = 0;
    Call(effGetProgramName, 0, 0, st_buffer);
    return Widen(Reply());
}

void VST2::SetParameter(u32 index, float value)
{
    // The null effect has no setParameter, so the call is skipped there; GetParameter answers 0 in
    // the same case.
    if (m_effect->setParameter) m_effect->setParameter(m_effect, s32(index), value);
}

float VST2::GetParameter(u32 index) const
{
    return m_effect->getParameter ? m_effect->getParameter(m_effect, s32(index)) : 0.0f;
}

void VST2::ParameterValueToString(u32 index, DSP::Integral32, WText& text)
{
    st_buffer[0] = 0;
    Call(effGetParamDisplay, s32(index), 0, st_buffer);
    text = Widen(Reply());
}

// Both type and key must match before the untyped pointer is read as a u32; anything else is
// ignored.
void VST2::OnSetProperty2(Strova::Address address, const void* value)
{
    if (value && address.GetTypeIndex() == Strova::RunTimeTypeIndex<u32>::value && address.GetKey() == Strova::Key("Preset"))
        Call(effSetProgram, 0, intptr_t(*static_cast<const u32*>(value)));
}

// Fills the array with one name per program. A negative program count is treated as 0 and leaves
// the array empty.
void VST2::OnGetProperty2(Strova::Address address, void* value)
{
    if (!value || address.GetTypeIndex() != Strova::RunTimeTypeIndex<Strova::Array<WText>>::value ||
        address.GetKey() != Strova::Key("Presets"))
        return;
    auto& names = *static_cast<Strova::Array<WText>*>(value);
    const u32 n = u32(std::max(m_effect->numPrograms, 0));
    names.SetSize(n);
    for (u32 i = 0; i < n; ++i)
    {
        st_buffer[0] = 0;
        Call(effGetProgramNameIndexed, s32(i), 0, st_buffer);
        names[i] = Widen(Reply());
    }
}

// Writes a kind byte, a u32 count and then the data. Kind 0 is a list of floats, one per
// parameter; kinds 1 and 3 are chunks whose count is in bytes. OnDecode relies on this layout.
void VST2::OnEncode(Strova::Data::Encoder& encoder) const
{
    if (m_effect->flags & effFlagsProgramChunks)
    {
        // 1 selects the bank chunk, and is kept when no module or no flag object is found. It
        // indexes both tables: 1 means opcode index 0 and kind 3, while 0 means opcode index 1 and
        // kind 1.
        u8 bank = 1;
        Strova::Object* found = nullptr;
        if (Zove::Module* module = GetModule()) module->OnQueryObject(BankFlagAddress(), found);
        if (found && found->Is<Strova::ObjectOf<u8>>()) bank = static_cast<Strova::ObjectOf<u8>*>(found)->GetValue() != 0;
        void* data = nullptr;
        // The effect hands back a pointer to its own memory; nothing here frees it.
        intptr_t size = Call(effGetChunk, kChunkBankCode[bank], 0, &data);
        if (size == 0)
        {
            // An effect may fill only one of the two chunks. Flipping bank, and not just the
            // opcode index, makes the stored kind name the chunk that was really fetched.
            bank ^= 1;
            data = nullptr;
            size = Call(effGetChunk, kChunkBankCode[bank], 0, &data);
        }
        // A null pointer, a negative size or one of 0x7FFFFFFF and above is stored as an empty
        // chunk, so the count matches the bytes that follow.
        const u32 count = data && size > 0 && size < 0x7FFFFFFF ? u32(size) : 0u;
        encoder.Append(u8(kChunkTypeFlags[bank]));
        encoder.Append(count);
        encoder.Append(data, count);
        return;
    }
    // Not cut at kMaxParameters: values past the first 512 are saved too, and OnDecode restores
    // them up to the effect's own count.
    const u32 n = u32(std::max(m_effect->numParams, 0));
    encoder.Append(u8(0));
    encoder.Append(n);
    for (u32 i = 0; i < n; ++i)
        encoder.Append(GetParameter(i));
}

void VST2::OnDecode(Strova::Data::Decoder& decoder)
{
    // Callbacks during the restore find no adapter: the plug-in cannot automate meanwhile.
    const intptr_t host = Strova::System::AtomicExchange(m_effect->resvd1, intptr_t(0));
    const u8 kind = decoder.Read<u8>();
    const u32 count = decoder.Read<u32>();
    if (!decoder.HasFailed() && kind != 0)
    {
        // A stored count past the bytes is refused whole: nothing of it reaches the plug-in.
        if (const u8* bytes = decoder.Take(count))
            Call(effSetChunk, kChunkBankCode[(kind & 2) / 2], intptr_t(count), const_cast<u8*>(bytes));
    }
    else if (!decoder.HasFailed() && decoder.CanHold(count, 4))
    {
        // With 10 stored values and 8 parameters, 8 are set but all 10 are read, which leaves the
        // decoder just past this state.
        const u32 n = std::min(count, u32(std::max(m_effect->numParams, 0)));
        for (u32 i = 0; i < count; ++i)
        {
            const float value = decoder.Read<float>();
            if (i < n) SetParameter(i, value);
        }
    }
    // Every branch above has to fall through to here. An early return would leave the effect cut
    // off from its adapter.
    Strova::System::AtomicStore(m_effect->resvd1, host);
}

// The flag is cleared before the values are read, so a report that comes in during the sync raises
// it again and is handled at the next call.
void VST2::ReadReportedValues()
{
    if (Strova::System::AtomicExchange(m_resync, 0u) != 0) SyncToParameterSet();
}

// An effect that is running is stopped and switched off before its rate and block size change,
// then started again. sampleRate must be above zero, since its reciprocal is kept for
// OnClockEvent.
void VST2::OnPrepareBuffers(float sampleRate, u32 blockSize)
{
    m_timeInfo.sampleRate = sampleRate;
    m_secondsPerSample = 1.0 / double(sampleRate);
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;
    if (m_running)
    {
        m_running = 0;
        Call(effStopProcess);
        Call(effMainsChanged, 0, 0);
    }
    Call(effSetSampleRate, 0, 0, nullptr, sampleRate);
    Call(effSetBlockSize, 0, intptr_t(blockSize));
    m_running = 1;
    Call(effMainsChanged, 0, 1);
    Call(effStartProcess);
}

// Answers the effect on the thread it calls from. Without an adapter a request gets a fixed reply
// and changes nothing. What belongs to the main thread is done at once there, and otherwise posted
// for OnClock or left out. Unknown opcodes return 0.
intptr_t VST2::AudioMasterCallback(AEffect* effect, s32 opcode, s32 index, intptr_t value, void* ptr, float opt)
{
    VST2* adapter = AdapterOf(effect);
    switch (opcode)
    {
    case audioMasterAutomate:
        if (!adapter) return 1;
        // A report of 440.0 only raises m_resync. So does a NaN, which fails both comparisons.
        if (NormalisedValue(opt))
            adapter->UpdateParameter(u32(index), opt);
        else
            Strova::System::AtomicStore(adapter->m_resync, 1u);
        return 1;
    case audioMasterVersion:
        return 2400;
    case audioMasterCurrentId:
        return intptr_t(st_shellid);
    case audioMasterGetTime:
        // The effect gets the address of the live structure, not a copy, and the audio thread
        // updates it in place from block to block.
        return adapter ? reinterpret_cast<intptr_t>(&adapter->m_timeInfo) : 0;
    case audioMasterProcessEvents:
        if (adapter && ptr) adapter->ReceiveMidi(*static_cast<const VstEvents*>(ptr));
        return 1;
    case audioMasterIOChanged:
        if (!adapter) return 1;
        if (MainThread())
            adapter->TakeDelay(u32(adapter->m_effect->initialDelay));
        else
        {
            // The value is stored before its flag, and OnClock takes the flag before it loads the
            // value. Several reports between two ticks leave only the last one.
            Strova::System::AtomicStore(adapter->m_reportedDelay, u32(adapter->m_effect->initialDelay));
            Strova::System::AtomicStore(adapter->m_delayReported, 1u);
        }
        return 1;
    case audioMasterSizeWindow:
        if (!adapter) return 1;
        if (MainThread())
        {
            if (Zove::Module* module = adapter->GetModule(); module && module->Is<Tessaline::Engine::Plugin>())
                Tessaline::Engine::PluginProcessor::Editor::SetSize(static_cast<Tessaline::Engine::Plugin&>(*module), index,
                                                                    int(value));
        }
        else
        {
            // Width and height travel in one 64-bit store, so the reader cannot pair the width of
            // one report with the height of another. 800 by 600 is 0x0000025800000320.
            Strova::System::AtomicStore(adapter->m_reportedSize, Strova::u64(u32(index)) | Strova::u64(u32(value)) << 32);
            Strova::System::AtomicStore(adapter->m_sizeReported, 1u);
        }
        return 1;
    case audioMasterGetSampleRate:
        // 44100, like 512 below, is what Open and Enumurate set first, so an effect that asks
        // while it opens hears the same numbers.
        return adapter ? intptr_t(adapter->m_sampleRate) : 44100;
    case audioMasterGetBlockSize:
        return adapter ? intptr_t(adapter->m_blockSize) : 512;
    case audioMasterGetVendorString:
        CopyHostString(kMorvaine, ptr);
        return 1;
    case audioMasterGetProductString:
        CopyHostString(kTessaline, ptr);
        return 1;
    case audioMasterGetVendorVersion:
        return 1000;
    case audioMasterCanDo:
        if (!ptr) return 0;
        // The length plus one takes in the NUL, so a longer word that merely starts with a known
        // one does not match.
        for (const char* name : kHostCanDos)
            if (std::strncmp(static_cast<const char*>(ptr), name, std::strlen(name) + 1) == 0) return 1;
        return 0;
    case audioMasterUpdateDisplay:
        if (adapter && MainThread()) adapter->SyncToParameterSet();
        return 1;
    case audioMasterBeginEdit:
        if (adapter) adapter->BeginParameterEdit(u32(index));
        return 1;
    case audioMasterEndEdit:
        if (adapter && MainThread())
        {
            // Comes before the gesture is closed, so the values read back still belong to it.
            adapter->ReadReportedValues();
            adapter->EndParameterEdit();
        }
        return 1;
    default:
        return 0;
    }
}

// A repeated report of the same latency stops here and does not have the module reparsed. Without
// a module the new value is still kept for GetProcessingDelay.
void VST2::TakeDelay(u32 delay)
{
    if (delay == m_latency) return;
    m_latency = delay;
    if (Zove::Module* module = GetModule()) module->MarkReparse();
}

void VST2::OnClock(void* data)
{
    VST2& adapter = *static_cast<VST2*>(data);
    if (Strova::System::AtomicExchange(adapter.m_delayReported, 0u) != 0)
        adapter.TakeDelay(Strova::System::AtomicLoad(adapter.m_reportedDelay));
    if (Strova::System::AtomicExchange(adapter.m_sizeReported, 0u) != 0)
        if (Zove::Module* module = adapter.GetModule(); module && module->Is<Tessaline::Engine::Plugin>())
        {
            // The low half is the width, the high half the height; going through s32 brings back
            // the sign each had when it was packed.
            const Strova::u64 size = Strova::System::AtomicLoad(adapter.m_reportedSize);
            Tessaline::Engine::PluginProcessor::Editor::SetSize(static_cast<Tessaline::Engine::Plugin&>(*module),
                                                                int(s32(u32(size))), int(s32(u32(size >> 32))));
        }
}

void VST2::ReceiveMidi(const VstEvents& events)
{
    const s32 count = events.numEvents;
    for (s32 i = 0; i < count; ++i)
    {
        const VstEvent* event = events.events[i];
        // Other event types, such as system exclusive, are skipped: a ring slot holds one
        // VstMidiEvent.
        if (!event || event->type != kVstMidiType) continue;
        // Both counters run freely and only their remainder picks a slot. The unsigned difference
        // stays right when they wrap: write 2 and read 0xFFFFFFFE means 4 unread. This needs
        // kEventSlots to be a power of two.
        const u32 write = Strova::System::AtomicLoad(m_ringWrite);
        // A full ring drops the newest: unread MIDI is never overwritten.
        if (write - Strova::System::AtomicLoad(m_ringRead) >= kEventSlots)
        {
            Strova::System::AtomicIncrement(m_ringDropped);
            continue;
        }
        std::memcpy(&m_ring[write % kEventSlots], event, sizeof(VstMidiEvent));
        // Moved on only after the copy, since DrainRing reads every slot below this count.
        Strova::System::AtomicIncrement(m_ringWrite);
    }
}

// Handler operations: one record per event, the rest wait for the next block.
void VST2::AddEvent(s32 time, u8 status, u8 data1, u8 data2)
{
    VstMidiEvent* record;
    // Once something waits, later events queue behind it even if the list has room, or they would
    // overtake it. Starting with nothing waiting, one block takes 32 events in the list and 256 in
    // the queue; the next is dropped.
    if (m_pendingCount == 0 && m_events.numEvents < s32(kEventSlots))
        record = &m_records[m_events.numEvents++];
    else if (m_pendingCount < kPendingSlots)
        record = &m_pending[(m_pendingFirst + m_pendingCount++) % kPendingSlots];
    else
        return;
    // Type and size are left alone: list records have them from the constructor, and OnProcess
    // copies only the four MIDI bytes out of the queue.
    record->deltaFrames = time;
    record->midiData[0] = status;
    record->midiData[1] = data1;
    record->midiData[2] = data2;
    record->midiData[3] = 0;
}

void VST2::OnTrigger(const Zove::ControlEvent& e)
{
    // The low nibble of the status is 0 here and in the other handlers, so the effect receives
    // everything on the first MIDI channel.
    AddEvent(e.time, 0x90, u8(e.number) & 0x7F, Zove::NoteOnVelocity(e.value));
}
void VST2::OnRelease(const Zove::ControlEvent& e) { AddEvent(e.time, 0x80, u8(e.number) & 0x7F, 0); }
void VST2::OnAfterTouch(const Zove::ControlEvent& e) { AddEvent(e.time, 0xA0, u8(e.number) & 0x7F, Scale127(e.value)); }
void VST2::OnProgramChange(const Zove::ControlEvent& e) { AddEvent(e.time, 0xC0, u8(e.number) & 0x7F, 0); }

void VST2::OnController(const Zove::ControlEvent& e)
{
    // Number 128 stands for channel pressure, whose value is the first data byte, and number 0 for
    // pitch bend. The rest go out as control changes.
    if (e.number == 128)
        AddEvent(e.time, 0xD0, Scale127(e.value), 0);
    else if (e.number == 0)
    {
        // Fourteen bits in two 7-bit halves around the centre 0x2000 (00 40).
        const float clamped = std::fmin(std::fmax(e.value, -1.0f), 1.0f);
        // 0.0 gives 8192, sent as 00 40. 1.0 gives 16384, one more than fourteen bits hold, so it
        // is cut to 16383 and sent as 7F 7F.
        const u32 bend = std::min(u32(clamped * 8192.0f + 8192.0f), 16383u);
        AddEvent(e.time, 0xE0, u8(bend & 0x7F), u8(bend >> 7));
    }
    else
        AddEvent(e.time, 0xB0, u8(e.number) & 0x7F, Scale127(e.value));
}

// Turns a clock event, which may lie inside the block, into the position at the block's start. The
// tempo is in beats per second, hence the factor 60 for the effect.
void VST2::OnClockEvent(const Zove::ClockEvent& e)
{
    const double bps = e.tempo;
    m_timeInfo.flags = kVstTransportChanged | kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid;
    m_timeInfo.tempo = 60.0 * bps;
    // The beats between the block's start and the event. At 44100 Hz and 2 beats per second, an
    // event on beat 4 at frame 441 gives 0.02, so the block starts at 3.98.
    const double elapsed = double(float(float(e.time) * e.tempo)) * m_secondsPerSample;
    m_timeInfo.ppqPos = std::max(0.0, double(e.tick) * GetTicksPerBeatReciprocal() - elapsed);
    // Worked out as if the present tempo had held from the start: 3.98 beats at 2 per second are
    // 1.99 seconds, or 87759 samples. A tempo of 0 gives 0 instead of a division by zero.
    m_timeInfo.samplePos = bps > 0.0 ? double(m_sampleRate) * m_timeInfo.ppqPos / bps : 0.0;
}

// DrainRing reuses one event for the whole ring, so this and every other converter must set type,
// noteId, number and value.
void VST2::ProcessNull(VST2&, u32, Zove::ControlEvent& event)
{
    event.type = Zove::kEventNull;
    event.noteId = 0;
    event.number = 0;
    event.value = 0.0f;
}

// Pairs note-offs with the id given at note-on, one entry per key whatever the channel. A stored
// velocity other than 0 marks the key as sounding. A second note-on for a sounding key gets a new
// id, which replaces the old one.
template <bool kOn> void VST2::ProcessNoteOut(VST2& adapter, u32 midi, Zove::ControlEvent& event)
{
    const u32 n = (midi >> 8) & 0x7F, v = (midi >> 16) & 0x7F;
    NoteEntry& entry = adapter.m_notes[n];
    if (kOn && v != 0)
    {
        // The bytes 90 3C 64 arrive as 0x643C90: key 60, velocity 100, value about 0.787.
        entry.velocity = u16(v);
        entry.id = adapter.m_nextNoteId++;
        event.type = Zove::kEventNoteOn;
        event.value = float(v) * (1.0f / 127.0f);
    }
    else if (kOn && entry.velocity == 0)
    {
        // In MIDI a note-on with velocity 0 is a note-off. For a key that is not sounding there is
        // nothing to end, so it becomes a null event.
        event.type = Zove::kEventNull;
        event.value = 0.0f;
    }
    else
    {
        entry.velocity = 0;
        event.type = Zove::kEventNoteOff;
        event.value = 0.0f;
    }
    event.noteId = entry.id;
    event.number = u16(n);
}

void VST2::ProcessControlChangeOut(VST2&, u32 midi, Zove::ControlEvent& event)
{
    event.type = Zove::kEventController;
    event.noteId = 0;
    event.number = u16((midi >> 8) & 0x7F);
    event.value = float((midi >> 16) & 0x7F) * (1.0f / 127.0f);
}

void VST2::ProcessProgramChangeOut(VST2&, u32 midi, Zove::ControlEvent& event)
{
    event.type = Zove::kEventProgramChange;
    event.noteId = 0;
    event.number = u16((midi >> 8) & 0x7F);
    event.value = 0.0f;
}

void VST2::ProcessPitchBendOut(VST2&, u32 midi, Zove::ControlEvent& event)
{
    // The first data byte holds the low seven bits. 00 40 makes 8192 and so 0.0; 7F 7F makes
    // 16383, just under 1.0.
    const u32 bend = ((midi >> 8) & 0x7F) | ((midi >> 16) & 0x7F) << 7;
    event.type = Zove::kEventController;
    event.noteId = 0;
    event.number = 0;
    event.value = float(Strova::s32(bend) - 8192) * (1.0f / 8192.0f);
}

// Indexed by the upper half of the status byte: 8 note off, 9 note on, B control change, C program
// change, E pitch bend. Key and channel pressure from the effect come out as null events.
const VST2::Converter VST2::kMidiToEvent[16] = {
    &ProcessNull, &ProcessNull,           &ProcessNull,          &ProcessNull,
    &ProcessNull, &ProcessNull,           &ProcessNull,          &ProcessNull,
    &ProcessNoteOut<false>, &ProcessNoteOut<true>, &ProcessNull, &ProcessControlChangeOut,
    &ProcessProgramChangeOut, &ProcessNull, &ProcessPitchBendOut, &ProcessNull};

// Empties the ring in every block. Without an event output the entries are discarded, since
// otherwise the ring would fill up and refuse new MIDI.
void VST2::DrainRing(u32 frames, bool convert)
{
    // Read once, so MIDI that arrives during the loop waits for the next block.
    const u32 write = Strova::System::AtomicLoad(m_ringWrite);
    u32 read = m_ringRead;
    Zove::ControlEvent event;
    while (read != write)
    {
        const VstMidiEvent& slot = m_ring[read % kEventSlots];
        ++read;
        if (!convert) continue;
        const u32 midi = u32(slot.midiData[0]) | u32(slot.midiData[1]) << 8 | u32(slot.midiData[2]) << 16;
        kMidiToEvent[slot.midiData[0] >> 4](*this, midi, event);
        const u32 time = u16(slot.deltaFrames);
        // Keeps the event inside the block: offset 300 in 256 frames becomes 255. A negative
        // offset turns into a large number as u16 and usually lands on the last frame too.
        event.time = u16(frames == 0 ? 0 : std::min(time, frames - 1));
        output->Insert(event);
    }
    // Published after the loop, when the slots have been read; earlier, ReceiveMidi could
    // overwrite one still in use.
    Strova::System::AtomicStore(m_ringRead, read);
}

// Runs for the first block after binding: it picks the event streams, puts OnProcess in its own
// place for the blocks that follow and then processes this block itself.
template <bool kIn, bool kOut> void VST2::OnPrepare(ProcessInfo& info)
{
    VST2& adapter = static_cast<VST2&>(*static_cast<PluginProcessor*>(info.processor));
    if constexpr (kIn)
        adapter.input = static_cast<Zove::EventStream*>(info.inputs[0]);
    else
    {
        Zove::Core::Stream* transport = adapter.GetTransportEvents();
        adapter.input = transport ? static_cast<Zove::EventStream*>(transport) : adapter.m_noEvents.Get();
    }
    if constexpr (kOut) adapter.output = static_cast<Zove::EventStream*>(info.outputs[0]);
    info.process = &OnProcess<kIn, kOut>;
    OnProcess<kIn, kOut>(info);
}

template <bool kIn, bool kOut> void VST2::OnProcess(ProcessInfo& info)
{
    VST2& adapter = static_cast<VST2&>(*static_cast<PluginProcessor*>(info.processor));
    u8& state = adapter.ProcessingState();
    state = 2;
    adapter.SyncRT();
    // Drops the playing and changed flags of the last block; they come back only if a clock event
    // reaches OnClockEvent during this one.
    adapter.m_timeInfo.flags = kVstPpqPosValid | kVstTempoValid;
    // What waited from the last block goes first, at its start.
    s32 listed = 0;
    // With 40 waiting, 32 go out now and 8 stay. As the queue is then not empty, this block's new
    // events line up behind those 8.
    while (adapter.m_pendingCount != 0 && listed < s32(kEventSlots))
    {
        VstMidiEvent& record = adapter.m_records[listed++];
        std::memcpy(record.midiData, adapter.m_pending[adapter.m_pendingFirst].midiData, 4);
        record.deltaFrames = 0;
        adapter.m_pendingFirst = (adapter.m_pendingFirst + 1) % kPendingSlots;
        --adapter.m_pendingCount;
    }
    // Has to be set before the handlers run, because AddEvent appends at this index.
    adapter.m_events.numEvents = listed;
    if constexpr (kIn)
    {
        adapter.Process<kOut>();
        // The effect gets its events ahead of the audio call they belong to. The records stay
        // untouched until the next block, so it may read them while it renders.
        adapter.Call(effProcessEvents, 0, 0, &adapter.m_events);
    }
    else
        adapter.ProcessTransport<kOut>();
    adapter.m_process(adapter.m_effect, adapter.GetInputChannels().GetData(), adapter.GetOutputChannels().GetData(),
                      s32(info.frames));
    // Comes after the effect has run, so the MIDI it sent while rendering goes out with the same
    // block.
    adapter.DrainRing(info.frames, kOut);
    state = 1;
}

// Bit 0 of the index is event input, bit 1 event output: 2 picks the version that only sends
// events.
const PluginProcessor::ProcessFunction VST2::OnPrepareBinder[4] = {&OnPrepare<false, false>, &OnPrepare<true, false>,
                                                                  &OnPrepare<false, true>, &OnPrepare<true, true>};

void VST2::OnBindRT(u8 flags, ProcessFunction& process) { process = OnPrepareBinder[flags & 3]; }

// Editor.
PluginProcessor::Editor* VST2::CreateEditor(Zove::Core::Access&, Strova::System::Window& window)
{
    return new (*Strova::Detail::kStandardAllocator) Editor(*this, window);
}

VST2::Editor::Editor(VST2& adapter, Strova::System::Window& window)
    : PluginProcessor::Editor(adapter, window), m_adapter(&adapter)
{
    m_clock = Strova::System::CreateListener(Strova::System::kNotificationClock, this, &OnClock);
    adapter.m_vstEditor = this;
    ERect* rect = nullptr;
    // The rectangle is asked for on both sides of the opening but not kept; GetClientSize asks
    // again each time.
    adapter.Call(effEditGetRect, 0, 0, &rect);
    adapter.Call(effEditOpen, 0, 0, GetNativeParent(window));
    adapter.Call(effEditGetRect, 0, 0, &rect);
}

// m_adapter is a plain pointer, so this class uses it only while GetProcessor still returns a
// processor.
VST2::Editor::~Editor()
{
    if (GetProcessor())
    {
        m_adapter->Call(effEditClose);
        m_adapter->m_vstEditor = nullptr;
    }
    m_clock = nullptr;
}

void VST2::Editor::OnClock(void* editor)
{
    auto& self = *static_cast<Editor*>(editor);
    if (!self.GetProcessor()) return;
    self.m_adapter->Call(effEditIdle);
    // Follows the idle call, in which the effect may have set the value behind an earlier report.
    self.m_adapter->ReadReportedValues();
}

// The rectangle belongs to the effect. If the processor is gone, or the effect leaves the pointer
// null, the size is 512 by 256.
Strova::System::Size<int> VST2::Editor::GetClientSize()
{
    ERect* rect = nullptr;
    if (GetProcessor()) m_adapter->Call(effEditGetRect, 0, 0, &rect);
    if (!rect) return {512, 256};
    return {rect->right - rect->left, rect->bottom - rect->top};
}
