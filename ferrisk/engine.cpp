/*
 * Carries the control side of a granular sample engine: construction, parameters, saved state,
 * undo, sample changes and the exchange of regions. Create makes the object and runs Build, which
 * must finish before anything else, since the other methods use the components, holder and voice
 * blocks it makes. State changes land in the chord, the sample holder and the parameter storage,
 * where UpdateMT flags tell the audio block what to recompute. ApplySample and ApplyGateMode make
 * a change, while SetSample and SetGateMode wrap it in an undo record. A loop whose file is
 * missing waits in pendingLoop until the file turns up.
 */
#include "strova/system/base/atomic.h"
#include "ferrisk/engine_impl.h"

#include "engine/groups/module_type.h"
#include "engine/groups/pins.h"
#include "engine/instance_services.h"
#include "engine/values.h"
#include "quib/interface_slot.h"
#include "strova/data/codec.h"
#include "strova/file/path.h"
#include "zove/core_network.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Ferrisk
{
using Strova::s32;
using Strova::u16;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;

namespace
{
using Strova::Detail::Heap;
ProductServices gServices;
// The colour the engines' shared store holds when the product installs no setter of its own.
Tessaline::ColourObject gColour(82.0f / 255.0f, 192.0f / 255.0f, 247.0f / 255.0f, 1.0f);

const DSP::Sample& NullSample() { return *Strova::Detail::NullInstance<DSP::Sample>::instance; }

Strova::Reference<Zove::Param::Properties, false> MakeProperties(const ParameterInfo& p)
{
    WText name(Strova::MakeView(p.name));
    switch (p.kind)
    {
    case ParameterInfo::kList:
    {
        Strova::Array<WText> labels;
        for (u32 i = 0; i < p.itemCount; ++i)
            labels.Push(WText(Strova::MakeView(p.items[i])));
        return new (Heap()) Zove::Param::Properties(std::move(name), std::move(labels), u32(p.def), 3);
    }
    case ParameterInfo::kSwitch:
        return new (Heap()) Zove::Param::Properties(std::move(name), p.def != 0.0f, 3);
    case ParameterInfo::kPitchParam:
        // The pitch parameter comes whole from the shared factory, so the table's name, range and
        // default have no effect on it.
        return Tessaline::Engine::CreatePitchParam(36.0f);
    case ParameterInfo::kSpeedParam:
    {
        static Zove::Param::Converter& speed = []() -> Zove::Param::Converter&
        {
            auto* pair = new (Heap()) Zove::Param::Converter(Zove::Param::ToText(&SpeedParamToString),
                                                            Zove::Param::FromText(&StringToSpeedParam));
            // One converter serves all speed parameters. This extra reference is held for the life
            // of the process, so the static stays valid when the last Properties lets go of it.
            pair->RetainAtomic();
            return *pair;
        }();
        return new (Heap()) Zove::Param::Properties(std::move(name), p.min, p.max, p.step, p.def, speed, 3);
    }
    case ParameterInfo::kReal:
        break;
    }
    Zove::Param::Converter& text = p.display == ParameterInfo::kNumber ? Zove::kAsReal : Zove::kAsPercent;
    return new (Heap()) Zove::Param::Properties(std::move(name), p.min, p.max, p.step, p.def, text, 3);
}

// The chunk's path: a u32 count of UTF-16 units, the units, a 0 unit and a spare byte.
void EncodePath(Strova::Data::Encoder& encoder, const WText& path)
{
    u32 units = 0;
    // The count is in UTF-16 units and can exceed the array size: ten characters with one above
    // U+FFFF make 11 units.
    for (wchar_t c : path)
        units += Strova::Data::Detail::IsPair(c) ? 2u : 1u;
    encoder.Append(units);
    Strova::Data::Detail::WriteUnits16(encoder, path.GetData(), path.GetSize(), units);
    encoder.Append(u16(0));
    encoder.Append(u8(0));
}
WText DecodePath(Strova::Data::Decoder& decoder)
{
    WText path;
    const u32 units = decoder.Read<u32>();
    // A count larger than the bytes left is caught before anything is allocated for it, and the
    // path stays empty. The closing unit and spare byte are read either way.
    if (decoder.CanHold(units, 2))
    {
        const u8* in = decoder.Take(units * 2);
        path.SetSize(units);
        // ReadText16 can return fewer characters than units, since a surrogate pair may join into
        // one, so the array is cut to the length really written.
        path.SetSize(Strova::Data::Detail::ReadText16(in, path.GetData(), units));
    }
    decoder.Read<u16>();
    decoder.Read<u8>();
    return path;
}
} // namespace

const Tessaline::Engine::Class Engine::kClass(665472, Strova::MakeView(L"Ferrisk"), Strova::Key("Ferrisk"), 16876427,
                                              0x3000000, Strova::MakeView(L"fvk"),
                                              Strova::Key(Tessaline::Engine::Class::kStandard));
const float Engine::kColour[4] = {82.0f / 255.0f, 192.0f / 255.0f, 247.0f / 255.0f, 1.0f};

bool SetFerriskInitPreset()
{
    const_cast<Tessaline::Engine::Class&>(Engine::kClass).SetInitPreset(Strova::MakeView(L"soft rain cloud.fvk"));
    return true;
}

// Returns the previous services, so a caller can put them back. Build reads isTessaline and
// setColour once, so the services have to be installed before an engine is created.
ProductServices InstallProductServices(const ProductServices& services)
{
    return std::exchange(gServices, services);
}
const ProductServices& GetProductServices() { return gServices; }

// Reads timeMs, which must therefore be set first. A rate of 1000 per second and 150 ms give 150
// steps and a coefficient of about 0.03, which leaves one hundredth of the distance after that
// time. The floor of one step keeps the division defined for a time of 0.
void SmoothedValue::SetRate(float r)
{
    rate = r;
    const float steps = std::max(rate * timeMs * 0.001f, 1.0f);
    coefficient = 1.0f - Strova::Vec::Exp2Cubic(DSP::kLog2OneHundredth / steps);
}
void SmoothedValue4::SetRate(float r)
{
    rate = F4(r);
    coefficient = DSP::GlideCoefficient(rate, timeMs);
}

// Rounds the note count up to a multiple of the chosen divisor: 5 notes with divisor 4 leave r = 1
// and give 5 - 1 + 4 = 8. The clamp has to come first, because the count itself becomes divisor 0
// and a zero there would make the modulo undefined. With wrapIndex 0 the cycle is just the notes.
void ChordMemory::UpdateCycleLength()
{
    if (noteCount < 1) noteCount = 1;
    if (noteCount > kMaxNotes) noteCount = kMaxNotes;
    wrapDivisor[0] = noteCount;
    const u32 d = wrapDivisor[wrapIndex & 3];
    const u32 r = noteCount % d;
    cycleLength = noteCount - r + (r ? d : 0);
}

EngineImpl::Component::Component(EngineImpl& owner)
    : EngineComponent(owner.GetOwnAccess(), owner.GetClass().classID, kPersistent), m_owner(owner)
{
}

WText EngineImpl::Component::GetClassName() const { return WText(Strova::MakeView(L"Ferrisk")); }

void EngineImpl::Component::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>&)
{
    EngineImpl& e = m_owner;
    // The window is the audio thread's: the next block recomputes it from Start and Length.
    e.parameters->GetStorage().UpdateMT(kStart);
    e.sample->Sweep();
    // Room for the largest input the source can hand over plus this block's ticks and
    // grains, so no event is dropped and the copy grows nothing on the audio thread.
    u32 entries = Zove::EventStream::kInitialEntries, bytes = Zove::EventStream::kInitialBytes;
    if (e.eventPin)
    {
        const auto& input = static_cast<const Zove::EventStream&>(e.eventPin->GetStream());
        entries = std::max(entries, input.GetEntryCapacity());
        bytes = std::max(bytes, input.GetByteCapacity());
    }
    const u32 own = e.GeneratedEventBound();
    // Each generated event is counted as one entry and one ControlEvent of bytes, on top of what
    // the input may bring.
    e.ReserveEvents(entries + own, bytes + own * u32(sizeof(Zove::ControlEvent)));
    process = &Private::OnPrepare;
}

void EngineImpl::Component::OnReset()
{
    EngineImpl& e = m_owner;
    ChordMemory& c = e.chord;
    c.releaseCountdown = 0;
    c.notes[0] = {60, 0.5f};
    c.noteCount = 1;
    c.step = -1;
    ++c.generation;
    e.loopStart = 0.0;
    e.loopLength = double(e.GetSample().GetFrameCount());
}

// The order of reads is the format OnEncode writes: the notes, their count, the path, the gate
// byte, then an optional loop of two s32.
void EngineImpl::Component::OnDecode(u16, Strova::Data::Decoder& body, bool session)
{
    EngineImpl& e = m_owner;
    ChordMemory& c = e.chord;
    c.releaseCountdown = 0;
    for (ChordMemory::Note& n : c.notes)
    {
        // The mask keeps the key within 0..127 whatever the body holds.
        n.key = body.Read<u32>() & 127u;
        n.velocity = ChordMemory::StoredVelocity(body.Read<float>());
    }
    c.noteCount = body.Read<u32>();
    // The count was read unchecked; this call clamps it to 1..kMaxNotes as well as deriving the
    // cycle length.
    c.UpdateCycleLength();
    ++c.generation;
    const WText path = DecodePath(body);
    e.ApplySample(DSP::Sample::Retrieve(path));
    if (session)
    {
        e.StoreGate((body.Read<u8>() & 1u) != 0);
        e.FlagGlobal();
    }
    else if (body.GetRemaining() > 8)
        body.Skip(1);
    // A loop still waiting for its file, in frames; a body without one has none.
    e.pendingLoop = PendingLoop{};
    if (body.GetRemaining() >= 8)
    {
        const Strova::s32 start = body.Read<Strova::s32>(), length = body.Read<Strova::s32>();
        e.pendingLoop = PendingLoop{path, start, length, true};
    }
    e.Retrigger();
}

u16 EngineImpl::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    const EngineImpl& e = m_owner;
    for (const ChordMemory::Note& n : e.chord.notes)
    {
        encoder.Append(n.key);
        encoder.Append(n.velocity);
    }
    encoder.Append(e.chord.noteCount);
    EncodePath(encoder, e.GetSample().GetName());
    encoder.Append(u8(e.Gate() ? 1 : 0));
    // Start and Length over a missing file hold nothing of the loop: its frames go along, so
    // that the find after a reopen still applies them.
    const DSP::Sample& current = e.GetSample();
    if (e.pendingLoop.held && e.pendingLoop.path == current.GetName() && (current.missing || current.GetLoadFailure()))
    {
        encoder.Append(e.pendingLoop.start);
        encoder.Append(e.pendingLoop.length);
    }
    return 1;
}

// The first argument byte, set by SetSample or SetGateMode, chooses what is saved: one gate byte
// or the sample's path. The audio data itself is not stored, so undo has to retrieve the sample by
// name.
void EngineImpl::Component::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    const u8 kind = arguments.Read<u8>();
    if (arguments.HasFailed()) return;
    if (kind == kGateChange)
        undo.Append(u8(m_owner.Gate() ? 1 : 0));
    else
        Strova::Data::Encode(undo, m_owner.GetSample().GetName().GetView());
}

void EngineImpl::Component::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    // The same snapshot taken after the change, which gives OnUndo a record of kind, before,
    // after.
    OnBeginTransaction(arguments, redo);
}

// Applies the stored state without opening a record of its own.
void EngineImpl::Component::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    const u8 kind = record.Read<u8>();
    if (kind != kSampleChange)
    {
        // Both states are read whichever one is wanted, and the failure test follows, so a
        // truncated record leaves the gate alone.
        const u8 before = record.Read<u8>(), after = record.Read<u8>();
        if (!record.HasFailed()) m_owner.ApplyGateMode((redo ? after : before) != 0);
        return;
    }
    WText before, after;
    Strova::Data::Decode(record, before);
    Strova::Data::Decode(record, after);
    if (record.HasFailed()) return;
    m_owner.ApplySample(DSP::Sample::Retrieve(redo ? after : before));
}

VoiceBlock::VoiceBlock()
{
    // A lane without a sample points into silence rather than at null. The offset leaves four
    // floats that can be read before the pointer.
    for (const float*& p : laneData)
        p = kSilence + 4;
    UpdateFilterCoefficients();
}

VoiceBlock::~VoiceBlock()
{
    // A lane can hold a reference of its own on a sample; a null entry means it holds none.
    for (u32 lane = 0; lane < 4; ++lane)
        if (laneSampleRef[lane]) SampleHolder::Release(laneSampleRef[lane]);
}

namespace
{
// The engine's reverb: a slow LFO in four phases; the input gain and depth glide 150 ms, the
// two delays 250 ms, the mix 50 ms.
DSP::SynthVerb::Settings ReverbSettings()
{
    DSP::SynthVerb::Settings s;
    s.lfoHz = 0.5f;
    const float phases[4] = {0.0f, 0.25f, 0.5f, 0.75f};
    const float glides[4] = {150.0f, 150.0f, 250.0f, 250.0f};
    for (int i = 0; i < 4; ++i)
    {
        s.lfoPhases[i] = phases[i];
        s.controlGlideMs[i] = glides[i];
    }
    s.toneGlideMs = 50.0f;
    return s;
}
} // namespace

EngineImpl::EngineImpl(Zove::Core::Network& network) : Engine(network), reverb(ReverbSettings()) {}

EngineImpl::~EngineImpl()
{
    for (Zove::EventStream* spare : {pendingEvents, retiredEvents})
        if (spare) Strova::Detail::Release<Zove::EventStream>(spare);
    // Lanes let go of their samples before the holder does.
    voices.~Manager();
    ::new (&voices) Manager();
    // By now the voice manager has been destroyed, which released the lanes, and rebuilt in place.
    // The rebuilt one is there because the member's destructor still runs after this body and
    // needs a live object.
    delete sample;
}

// Second half of construction, run once by Create. Order matters: the parameter component must
// exist before InitParams, the cycle set before its default is given, and the voice blocks before
// they receive their index and engine pointer.
void EngineImpl::Build()
{
    component = new (Heap()) Component(*this);
    RegisterStaticComponent_(*component);
    parameters = new (Heap()) Zove::Param::Component(GetOwnAccess(), Strova::Key(""));
    RegisterStaticComponent_(*parameters);
    // An empty view holds the place until InitParams replaces it with one over the filled
    // component.
    view = new (Heap()) Zove::Param::Component::View();
    modulatorSet = new (Heap()) ModulatorSet(GetOwnAccess(), 21);
    RegisterStaticComponent_(*modulatorSet);
    cycleSet = new (Heap()) CycleSet(GetOwnAccess(), 10);
    RegisterStaticComponent_(*cycleSet);
    eventPin = &Tessaline::Engine::SetNumPins::Create::EventPin(GetOwnAccess(), true);
    stereoPin = &Tessaline::Engine::SetNumPins::Create::AudioPin(GetOwnAccess(), false);
    sample = new SampleHolder(*new (Heap()) SampleRef(NullSample()));
    events = new (Heap()) Zove::EventStream();
    gateMode = gServices.isTessaline ? 1 : 0;
    // Effect state at creation.
    shapeDrive.timeMs = 150.0f;
    // SetRate reads timeMs, hence the order. At rate 1 the 150 ms come to 0.15 steps, which is
    // raised to 1.
    shapeDrive.SetRate(1.0f);
    // Target and current start equal, so no glide is heard on the first block.
    shapeDrive.target = shapeDrive.current = 1.0f;
    // 0.25 * 2^3.18 is about 2.27 ms.
    shapeGain.timeMs = 0.25f * std::exp2(3.18f);
    shapeGain.SetRate(1.0f);
    shapeGain.target = shapeGain.current = 0.5f;
    colourShelf.timeMs = F4(50.0f);
    outputGain.timeMs = 150.0f;
    outputGain.SetRate(1.0f);
    Quib::DeclareInterface<Tessaline::Engine::iSampler>(*this, this);
    Quib::DeclareInterface<API>(*this, this);
    InitParams();
    // Must follow InitParams: the view is replaced there, and a pointer taken earlier would belong
    // to the discarded one.
    values = view->values;
    // LoopOfParameters reads Length as sampleValues + 1, so kLength has to stay right after
    // kStart.
    sampleValues = values + kStart;
    reverbValues = values + kSize;
    Cycle spray;
    spray.enabled = true;
    spray.shape = Cycle::kBi;
    spray.speed = 0.0f;
    spray.amount = 0.75f;
    // Sets the default alone. The live cycle 3 takes it over when the cycle set's OnReset copies
    // the defaults.
    cycleSet->SetDefault(3, spray);
    // Fills the whole table first, so an event kind given no handler below still meets a callable
    // entry.
    for (Handler& h : handlers)
        h = &Private::OnEventNull;
    handlers[Zove::kEventNoteOn] = &Private::OnNoteOn;
    handlers[Zove::kEventNoteOff] = &Private::OnNoteOff;
    handlers[Zove::kEventChoke] = &Private::OnNoteOff;
    handlers[Zove::kEventController] = &Private::OnController;
    handlers[kEventTick] = &Private::OnControlClock;
    handlers[kEventGrain] = Private::kProcessGrainTrigger[0];
    voices.Allocate(16);
    for (u32 i = 0; i < voices.blockCount; ++i)
    {
        voices.storage[i].blockIndex = i;
        voices.storage[i].engine = this;
    }
    SelectSampleRoutine();
    SelectVoiceBlockRoutine();
    if (gServices.setColour)
        gServices.setColour(*this, kColour);
    else
        Tessaline::SetColour(*this, gColour);
}

void EngineImpl::InitParams()
{
    Strova::Reference<Zove::Param::Allocation, false> storage(new (Heap()) Zove::Param::Allocation(kParameterCount));
    for (const ParameterInfo& p : kParameters)
        storage->AddParam(GetOwnAccess(), p.GetMask(), p.key, MakeProperties(p));
    parameters->Populate(GetOwnAccess(), *storage);
    // Every section starts changed, so the first block runs the whole kernel.
    storage->UpdateMT();
    view = new (Heap()) Zove::Param::Component::View(*parameters);
}

Engine* API::Create(Zove::Core::Network& network)
{
    auto* engine = new (Heap()) EngineImpl(network);
    engine->Build();
    return engine;
}

// Passes a larger event stream to the audio block without a lock. The new stream goes out through
// pendingEvents, and one the block has finished with comes back through retiredEvents, so
// allocating and freeing both happen on this side.
void EngineImpl::ReserveEvents(u32 entries, u32 bytes)
{
    // Runs before the early return, so a retired stream is freed even when no growth is needed.
    if (Zove::EventStream* old = Strova::System::AtomicExchange(retiredEvents, nullptr, Strova::System::kAcquireRelease))
        Strova::Detail::Release<Zove::EventStream>(old);
    if (entries <= reservedEntries && bytes <= reservedBytes) return;
    auto* larger = new (Heap()) Zove::EventStream();
    larger->Reserve(entries, bytes);
    // The reference must be held before the exchange below, since the block may take the stream as
    // soon as the pointer is visible.
    Strova::Detail::Retain<Zove::EventStream>(larger);
    reservedEntries = entries;
    reservedBytes = bytes;
    // A stream the block never took is still ours to free.
    if (Zove::EventStream* untaken = Strova::System::AtomicExchange(pendingEvents, larger, Strova::System::kAcquireRelease))
        Strova::Detail::Release<Zove::EventStream>(untaken);
}

u32 EngineImpl::GeneratedEventBound() const
{
    // The negated comparisons also catch NaN. Until a sample rate has arrived no ticks or grains
    // are counted.
    if (!(tickInterval > 0.0f) || !(sampleRate > 0.0f)) return 0;
    const float frames = float(bufferSize ? bufferSize : 4096u);
    // A grain at most every 25 ms, plus one per segment; one tick per interval, plus one.
    const float ticks = frames / tickInterval + 2.0f;
    // With 480 frames, 48 frames per tick and 48000 Hz: ticks = 10 + 2 = 12, grains = 480 / 1200 +
    // 12 + 1 = 13.4, and the bound returned is 25 + 2 = 27.
    const float grains = frames / (0.025f * sampleRate) + ticks + 1.0f;
    return u32(ticks + grains) + 2u;
}

void EngineImpl::FlagGlobal()
{
    // Walks the enum from kRetrig to kGain, so a parameter inserted between those two is flagged
    // as well.
    for (u32 i = kRetrig; i <= kGain; ++i)
        parameters->GetStorage().UpdateMT(i);
}

void EngineImpl::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Engine::OnSetVariable(key, value);
    if (key == Zove::kBufferSize)
    {
        bufferSize = value.AsUnsigned();
        return;
    }
    if (key != Zove::kSampleRate) return;
    const float r = value.AsFloat();
    // Zero, negative, NaN and infinite rates are dropped and the previous rate stays in force,
    // which keeps them out of the intervals and coefficients derived below.
    if (!(r > 0.0f) || !std::isfinite(r)) return;
    sampleRate = r;
    tickInterval = r * (1.0f / kTicksPerSecond);
    for (u32 i = 0; i < voices.blockCount; ++i)
        voices.storage[i].SetRate(r);
    // A quarter of a second in frames: 12000 at 48000 Hz.
    chord.releaseHold = s32(r / 4.0f);
    Private::UpdateRates(*this, r);
    reverb.SetSampleRate(r, 4.0f);
    meter.holdLength = F4(std::floor(r * 0.5f));
    // The peak falls by 40 dB in 500 ms.
    meter.peakDecay = F4(Strova::Vec::Exp2Cubic(std::log2(0.01f) / std::max(r * 0.5f, 1.0f)));
    // The tick and grain clocks ran in frames of the old rate, so they start afresh.
    tickCount = 0;
    grainCount = 0;
    grainPhase = 0.0f;
    playOffset = 0.0;
    elapsedFrames = 0.0f;
    ticksToNext = 0.0f;
}

// An address pairs a type index with a key. The cast of value is valid only because the type part
// has matched, so a new branch must compare the same type it casts to. Anything unmatched goes to
// the base class.
void EngineImpl::OnGetProperty2(Strova::Address address, void* value)
{
    using Titles = Strova::Sequence<Strova::Key, WText>;
    if (value && address == Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Titles>::value),
                                            Strova::Key("")))
    {
        Titles& titles = *static_cast<Titles*>(value);
        for (u32 s = 0; s < kSectionCount; ++s)
            titles.Insert(GetSectionKey(Section(s)), WText(Strova::MakeView(kSectionNames[s])));
        return;
    }
    // Older chunks name the parameter component by the eight letters "ParamSet".
    using LegacyMap = Strova::Sequence<Strova::u64, Strova::Key>;
    if (value && address == Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<LegacyMap>::value),
                                            Strova::Key("ParameterSets")))
    {
        Strova::u64 letters = 0;
        std::memcpy(&letters, "ParamSet", 8);
        static_cast<LegacyMap*>(value)->Insert(letters, Zove::Param::Component::kClassID);
        return;
    }
    using Text = Strova::ArrayViewOfType<const char>;
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<Text>::value, Tessaline::Lirrow::kModuleType))
    {
        *static_cast<Text*>(value) = Tessaline::Lirrow::kTypeInstrument;
        return;
    }
    Engine::OnGetProperty2(address, value);
}

void EngineImpl::OnCollectResources(Resources& resources) const
{
    const WText& path = GetSample().GetName();
    if (!path.Empty()) resources.Retrieve(path) = Strova::Data::Detail::TypeIndexOf<DSP::Sample>();
}

void EngineImpl::OnRelocateResources(const Relocation& map)
{
    const WText* moved = map.SearchValue(GetSample().GetName());
    if (!moved) return;
    {
        // Running grains end within about eight frames before the sample changes.
        Zove::Core::Network::Lock lock(GetNetwork());
        for (auto* b = active.GetFirst(); b; b = b->GetNext())
        {
            auto& block = static_cast<VoiceBlock&>(*b);
            // Raises the step so that the rest of the window passes in about eight frames: at
            // phase 0.2 it is (1 - 0.19) / 8 = 0.10125, and eight steps cover the 0.8 left. The
            // maximum leaves a grain alone that already ends sooner.
            block.windowStep = Strova::Vec::Max(block.windowStep, (F4(1.0f) - F4(0.95f) * block.windowPhase) * F4(0.125f));
        }
    }
    // Both copies are taken before SetSample, because ApplySample clears a pending loop once the
    // sample's name differs from the loop's path.
    const bool waited = pendingLoop.held && pendingLoop.path == GetSample().GetName();
    const PendingLoop loop = pendingLoop;
    SetSample(DSP::Sample::Retrieve(*moved));
    if (waited) ImportLoop(loop.start, loop.length);
}

bool EngineImpl::OnDecodeChunk(u32 version, Strova::Data::Decoder& decoder, bool session, Strova::Array<wchar_t>& error)
{
    // The base call reads the components first, so pendingLoop as well as Start and Length hold
    // their loaded values when the test below runs.
    const bool read = Tessaline::Engine::Module::OnDecodeChunk(version, decoder, session, error);
    // A loop that waited for a file found in its place by now: Start and Length, read after the
    // state, were fractions of the stand-in.
    const DSP::Sample& current = GetSample();
    if (pendingLoop.held && pendingLoop.path == current.GetName() && !current.missing && !current.GetLoadFailure())
        ImportLoop(pendingLoop.start, pendingLoop.length);
    return read;
}

const DSP::Sample& EngineImpl::GetSample() const { return *sample->GetCurrent()->sample; }

void EngineImpl::ApplySample(const DSP::Sample& s)
{
    // Another sample: a loop waiting for the old one's file no longer applies.
    if (!(s.GetName() == pendingLoop.path)) pendingLoop = PendingLoop{};
    sample->Publish(*new (Heap()) SampleRef(s));
    Zove::Param::Allocation& storage = parameters->GetStorage();
    // Start and Length are fractions of the sample. Their values stand, but the frames they mean
    // depend on the new frame count, so both are flagged for the audio block to work out again.
    storage.UpdateMT(kStart);
    storage.UpdateMT(kLength);
}

void EngineImpl::SetSample(const DSP::Sample& s)
{
    // Looks the sample up again by its name, so the label and the change both use what Retrieve
    // returns rather than the object passed in.
    const DSP::Sample& found = DSP::Sample::Retrieve(s.GetName());
    WText label(Strova::MakeView(L"Open "));
    label.Push(Strova::File::SplitFilename(found.GetName().GetView()).Get<1>());
    const u8 kind = Component::kSampleChange;
    // The record has to be open before ApplySample, so that the old path is what gets saved for
    // undo, and it closes at the end of the scope, after the change.
    Zove::Component::Record record(*component, label.GetView(), Strova::ArrayViewOfType<const u8>(&kind, 1));
    ApplySample(found);
}

void EngineImpl::ApplyGateMode(bool on)
{
    StoreGate(on);
    // The product's callback is optional; without it the mode lives in the engine alone.
    if (gServices.storeSessionByte) gServices.storeSessionByte(*this, kGateModeKey, on ? 1 : 0);
    FlagGlobal();
}

void EngineImpl::SetGateMode(bool on)
{
    const u8 kind = Component::kGateChange;
    Zove::Component::Record record(*component, Strova::ArrayViewOfType<const u8>(&kind, 1));
    ApplyGateMode(on);
}

// Turns the fractions into frames and cuts a window that runs past the end. Start 0.75 and Length
// 0.5 over 1000 frames add up to 1.25, so the length becomes 0.25 and the result is 750 and 250.
// The length is at least one frame, even for an empty sample.
EngineImpl::Loop EngineImpl::LoopOfParameters() const
{
    const double frames = double(GetSample().GetFrameCount());
    const double s = Load(sampleValues).AsFloat(), l = Load(sampleValues + 1).AsFloat();
    return Loop{s * frames, std::max((s + l > 1.0 ? 1.0 - s : l) * frames, 1.0)};
}

void EngineImpl::SetLoopFromParameters()
{
    const Loop loop = LoopOfParameters();
    loopStart = loop.start;
    loopLength = loop.length;
}

void EngineImpl::ToggleFX(Parameter p) { Zove::ToggleBool(*parameters, p); }
bool EngineImpl::FXEnabled(Parameter p) const { return Integer(p) == 1; }

// Rebuilds a triangular level from each lane's window: with the peak at 0.25, phase 0.625 gives
// 0.375 / 0.75 = 0.5. The blocks are taken last first, so out[0..3] come from block 3.
void EngineImpl::GetGrainLevels(float (&out)[16]) const
{
    for (u32 b = 0; b < 4; ++b)
    {
        const VoiceBlock& block = voices.storage[3 - b];
        for (u32 lane = 0; lane < 4; ++lane)
        {
            const float phase = block.windowPhase[int(lane)], attack = block.windowPeak[int(lane)];
            out[b * 4 + lane] = phase <= attack ? phase / attack : (1.0f - phase) / (1.0f - attack);
        }
    }
}

namespace
{
// Region records hold byte arrays under djb2 keys, and nested sets.
using ByteArray = Strova::ObjectOf<Strova::Array<u8>>;
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::Data::Detail::TypeIndexOf<ByteArray>(), key); }
Strova::Address SetAt(Strova::Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), key);
}
void Put(Strova::Data::Dynamic& record, Strova::Key key, const void* data, u32 size)
{
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(static_cast<const u8*>(data), size));
    record.OnStoreObject(BytesAt(key), Strova::Reference<Strova::Object>(new (Heap()) ByteArray(std::move(bytes))));
}
// A null record or an absent key gives an empty view. The view borrows the record's bytes and must
// not outlive them.
Strova::ArrayViewOfType<const u8> Bytes(const Strova::Data::Dynamic* record, Strova::Key key)
{
    Strova::Object* found = nullptr;
    if (record) record->OnQueryObject(BytesAt(key), found);
    return found ? static_cast<ByteArray*>(found)->GetValue().GetView() : Strova::ArrayViewOfType<const u8>();
}
// On failure the pair is left untouched, which lets SetRegions chain its fallbacks.
bool Pair(const Strova::Data::Dynamic& record, Strova::Key key, s32 (&pair)[2])
{
    const auto bytes = Bytes(&record, key);
    if (bytes.GetSize() < 8) return false;
    std::memcpy(pair, bytes.GetData(), 8);
    return true;
}
constexpr std::pair<Strova::Key, Parameter> kRegionParameters[] = {
    {Strova::Key("Pitch"), kPitch}, {Strova::Key("Gain"), kGain}, {Strova::Key("Attack"), kGlobalAttack},
    {Strova::Key("Release"), kRelease}};
// Records carry envelope times on the sample engines' scale, 10000 x v^4 ms; ours is 10000 x a^3 ms.
bool IsEnvelopeTime(Parameter index) { return index == kGlobalAttack || index == kRelease; }
// Equating 10000 v^4 with 10000 a^3 gives v = a^(3/4). For a = 0.5, v is about 0.595 and both
// scales read 1250 ms. Zero, negative and NaN inputs come out as 0.
float ToRecordTime(float a) { return a > 0.0f ? std::pow(std::min(a, 1.0f), 0.75f) : 0.0f; }
float FromRecordTime(float v) { return v > 0.0f ? std::pow(std::min(v, 1.0f), 4.0f / 3.0f) : 0.0f; }
} // namespace

void EngineImpl::GetRegions(Regions& regions) const
{
    Strova::Reference<Strova::Data::Dynamic> record(new (Heap()) Strova::Data::Dynamic());
    // The path as UTF-16 units, so characters above U+FFFF survive.
    Strova::Array<u8> units;
    Strova::Data::Encoder encoder(units);
    const WText& path = GetSample().GetName();
    u32 count = 0;
    for (wchar_t c : path)
        count += Strova::Data::Detail::IsPair(c) ? 2u : 1u;
    Strova::Data::Detail::WriteUnits16(encoder, path.GetData(), path.GetSize(), count);
    Put(*record, Strova::Key("SamplePath"), units.GetData(), units.GetSize());
    // From the sample and the values as they stand: the loop fields move only when a block runs,
    // and with no device running none does.
    const Loop window = LoopOfParameters();
    const s32 loop[2] = {s32(window.start), s32(window.length)};
    // Trim and Loop carry the same window, as start and length in frames.
    Put(*record, Strova::Key("Trim"), loop, 8);
    Put(*record, Strova::Key("Loop"), loop, 8);
    auto* parameterSet = new (Heap()) Strova::Data::Dynamic();
    // The nested set is stored first and filled afterwards through the raw pointer, which stays
    // good because the record holds the reference.
    record->OnStoreObject(SetAt(Strova::Key("Parameters")), Strova::Reference<Strova::Object>(parameterSet));
    for (const auto& [key, index] : kRegionParameters)
    {
        DSP::Integral32 value = Load(values + index);
        if (IsEnvelopeTime(index)) value = DSP::Integral32(ToRecordTime(value.AsFloat()));
        // Values travel as their raw 32 bits, and SetRegions reads them back as floats.
        const u32 bits = value.bits;
        Put(*parameterSet, key, &bits, 4);
    }
    regions.Push(std::move(record));
}

// Takes over the first region only; an empty list changes nothing.
void EngineImpl::SetRegions(const Regions& regions)
{
    if (regions.Empty()) return;
    const Strova::Data::Dynamic& first = *regions[0];
    const auto units = Bytes(&first, Strova::Key("SamplePath"));
    WText path;
    path.SetSize(units.GetSize() / 2);
    path.SetSize(Strova::Data::Detail::ReadText16(units.GetData(), path.GetData(), units.GetSize() / 2));
    const DSP::Sample& found = DSP::Sample::Retrieve(path);
    // If the file is missing the current sample stays, and the window and parameters below are
    // applied to that one.
    if (!found.missing && found.GetSampleRate() != 1.0f) SetSample(found);
    // Read after SetSample, so that the start is divided by the frame count of the sample now in
    // place.
    const double frames = double(GetSample().GetFrameCount());
    s32 range[2] = {0, s32(frames)};
    // Loop is preferred, then Trim; with neither present the range keeps its initial value and
    // starts at frame 0.
    if (!Pair(first, Strova::Key("Loop"), range)) Pair(first, Strova::Key("Trim"), range);
    // The window starts at the region's start; it runs to the sample's end.
    const double start = frames > 0.0 ? std::clamp(double(range[0]) / frames, 0.0, 1.0) : 0.0;
    // A region starting at frame 250 of 1000 gives 0.25. The clamp covers a start outside the
    // sample, and a sample with no frames gives 0 without dividing.
    Zove::SetReal(*parameters, kStart, float(start));
    Zove::SetReal(*parameters, kLength, 1.0f);
    Strova::Object* found2 = nullptr;
    first.OnQueryObject(SetAt(Strova::Key("Parameters")), found2);
    const auto* set = static_cast<const Strova::Data::Dynamic*>(found2);
    auto value = [set](Strova::Key key)
    {
        const auto bytes = Bytes(set, key);
        u32 bits = 0;
        // A missing set, an absent key or fewer than four bytes all read as 0.0, and that zero is
        // then written to the parameter.
        if (bytes.GetSize() >= 4) std::memcpy(&bits, bytes.GetData(), 4);
        return DSP::Integral32(bits).AsFloat();
    };
    Zove::SetReal(*parameters, kGain, value(Strova::Key("Gain")));
    Zove::SetReal(*parameters, kPan, value(Strova::Key("Pan")));
    // Gain was already set above and is skipped here. The two envelope times are brought back from
    // the record's scale, the reverse of what GetRegions does.
    for (const auto& [key, index] : kRegionParameters)
        if (index != kGain)
            Zove::SetReal(*parameters, index, IsEnvelopeTime(index) ? FromRecordTime(value(key)) : value(key));
}
} // namespace Ferrisk
