/*
 * Keeps a slicer's model in step: one sample zone, a list of groups that are its slices, and byte
 * properties stored on the engine and on its groups. Setters write properties, then ask for a new
 * map or a recompile. Readers go through GetSampleRef and GetSlices, which choose the zone again
 * or rebuild the cached slice map when the model has changed. An Engine::Transaction brackets
 * edits, and the outermost one drops slices that became too short. Notices from the property set
 * run Purge, which brings the engine back to a single sample zone.
 */
#include "zirv/engine_impl.h"
#include "zirv/import_edits.h"

#include "engine/instance_services.h"
#include "engine/sample_info.h"
#include "engine/rex_loader.h"
#include "engine/utilities.h"
#include "quib/interface_slot.h"
#include "sampler/group_impl.h"
#include "strova/file/path.h"
#include "strova/system/base/build_kind.h"
#include "zove/ext_in.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Zirv
{
namespace
{
using Strova::Detail::Heap;
// Address of a property kept as raw bytes; the helpers below store, find and remove through it, so
// they agree on the type.
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }
Strova::Address ListenerAt()
{
    return Strova::Address(Strova::RunTimeTypeIndex<Strova::SignalListener<u32>>::value, Property::kMidiListener);
}
Strova::Address ContentAt()
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<DSP::Sample>(), EngineImpl::kContent);
}
Strova::Address TransportAt()
{
    return Strova::Address(Strova::RunTimeTypeIndex<Tessaline::Engine::Transport>::value, Strova::Key(""));
}
// Stands for having no loop. It is one shared object, so the tests for it compare addresses.
DSP::Sample& NullSample() { return *Strova::Detail::NullInstance<DSP::Sample>::instance; }

ProductServices gServices;

Tessaline::ColourObject& Colour()
{
    static Tessaline::ColourObject colour(184.0f / 255.0f, 235.0f / 255.0f, 27.0f / 255.0f, 1.0f);
    return colour;
}
} // namespace

// ---- class records ----

const Strova::ObjectClass Engine::kObjectType(&Sampler::Engine::kObjectType, &Strova::RunTimeTypeIndex<Engine>::value,
                                              "Zirv::Engine", Strova::Key("Zirv::Engine"));
const Strova::ObjectClass* const kObjectType = &Engine::kObjectType;
Sampler::Class Engine::kClass(0xCB881, Strova::MakeView(L"Zirv"), Strova::Key("Zirv"), 0x02000032,
                              Strova::MakeView(L"zi"), &EngineImpl::OnInitGlobal, Strova::Key("Version2"));

// Hands back the services it replaces, so a caller can put them back later. An engine reads
// isTessaline while it is constructed; installing services afterwards does not change its
// transport.
ProductServices InstallProductServices(const ProductServices& services)
{
    return std::exchange(gServices, services);
}

void EngineImpl::OnInitGlobal(Sampler::Config& config)
{
    config.groupNoun = Strova::MakeView(L"Slice");
    config.maxPolyphony = 32;
    config.defaultPolyphony = 1;
    config.randomSourceCount = 2;
    config.modEnvCount = 2;
    config.lfoCount = 2;
}

// ---- properties ----

bool HasProperty(const Strova::Data::Dynamic& set, Strova::Key key)
{
    Strova::Object* found = nullptr;
    set.OnQueryObject(BytesAt(key), found);
    return found != nullptr;
}

// Copies the bytes into a new object and hands that over, so the caller's data may go at once. It
// opens no undo record itself: a setter that wants one opens it around the call.
void StoreProperty(Strova::Data::Dynamic& set, Strova::Key key, const void* data, u32 size)
{
    auto* bytes = new (Heap()) Strova::File::ByteArray();
    Strova::Reference<Strova::Object> hold(bytes);
    bytes->GetValue().SetSize(size);
    if (size) std::memcpy(bytes->GetValue().GetData(), data, size);
    set.OnStoreObject(BytesAt(key), std::move(hold));
}

void RemoveProperty(Strova::Data::Dynamic& set, Strova::Key key) { set.OnRemoveObject(BytesAt(key)); }

// The middle half of the slice: start 200 and length 1000 give a loop from 450 that is 500 long.
// Below a length of 4 the result is 0 long, which SetLoopFlag raises to 1.
LoopProperty DefaultLoop(s32 start, s32 length)
{
    const s32 q = length / 4;
    return LoopProperty{0, start + q, 2 * q, 15.0f};
}

// The cast holds only for groups whose module is this engine.
const EngineImpl& EngineOf(const Group& group) { return static_cast<const EngineImpl&>(group.component.GetModule()); }

// A slice runs to the next group's position, or to the end of the trim for the last one, so the
// list must be in order of position. Position 100, next 600 and a stored length of 200 give start
// 100, span 500 and length 200; without a stored length it is 500.
Bounds CalculateBounds(const Sampler::Group& group)
{
    const EngineImpl& engine = EngineOf(group);
    const s32 frames = static_cast<s32>(std::min<u32>(engine.GetSample().GetFrameCount(), 0x7FFFFFFF));
    const s32 position = std::max<s32>(0, ReadProperty<s32>(SetOf(group), Property::kPosition, 0));
    const s32 length = ReadProperty<s32>(SetOf(group), Property::kLength, std::numeric_limits<s32>::max());
    s32 end = 0;
    if (const Group* next = group.GetNext())
        end = std::max<s32>(0, ReadProperty<s32>(SetOf(*next), Property::kPosition, 0));
    else
    {
        const auto [trimStart, trimLength] = engine.GetSampleRef().ref.GetTrim();
        // Added in 64 bits, because start plus length may pass the 32-bit range before it is
        // limited.
        end = static_cast<s32>(std::min<Strova::s64>(Strova::s64(trimStart) + trimLength, 0x7FFFFFFF));
    }
    Bounds b;
    // A position past the end falls back to the last frame: 1200 in a sample of 1000 frames starts
    // at 999 and is 1 long, short enough for OnEndTransaction to drop it.
    b.start = position < frames ? position : frames - 1;
    b.span = std::min(end, frames) - b.start;
    b.length = std::min(length, std::max<s32>(1, b.span));
    return b;
}

// Finds the slice by its group's address, or gives null. The pointer leads into the map and must
// not be kept past a rebuild of it.
const Engine::Slice* GetSlice(const Engine::SliceMap& map, const Sampler::Group& group)
{
    for (const auto& item : map.slices)
        if (item.value.group.GetObject() == &group) return &item.value;
    return nullptr;
}

double GetNumBeats(const Sampler::Zone& zone)
{
    const DSP::Sample& sample = zone.ref.GetSample();
    const double frames = sample.GetFrameCount();
    if (frames <= 0) return 0.0;
    const double tempo = Tessaline::Lirrow::GetSampleInfo(sample).tempo;
    // Counts the beats of the whole sample and scales them by the trimmed share: a sample of 4
    // beats trimmed to half its frames has 2.
    return Tessaline::Engine::BpmToBeats(sample.GetSampleRate(), frames, tempo) * zone.ref.GetTrim().second / frames;
}

// Rounds up a count that is short of a whole number by no more than one frame's share. With 100000
// frames, 3.99999 grows to about 4.00003 and becomes 4, while 3.5 is returned as it is. Counts
// that are not finite or not positive pass through unchanged.
double WholeWithinAFrame(double count, double frames)
{
    if (!std::isfinite(count) || count <= 0.0 || frames < 1.0) return count;
    const double whole = std::floor(count + count / frames);
    return whole > std::floor(count) ? whole : count;
}

// ---- the engine transaction ----

Engine::Transaction::Transaction(Engine& engine, WView name)
    : m_transaction(new (Heap()) Zove::Module::Transaction(engine, name)), m_engine(engine)
{
    ++engine.transactionDepth;
}

// Only the outermost transaction cleans up. The body runs while m_transaction is still held, so
// the removals belong to the same module transaction as the edits.
Engine::Transaction::~Transaction()
{
    if (m_engine.transactionDepth == 1) m_engine.OnEndTransaction();
    --m_engine.transactionDepth;
}

void EngineImpl::OnEndTransaction()
{
    // The depth stays at 1: the removals below open no cleanup of their own. They are no hand
    // edit: a re-slice whose points share a start stays unedited, so new beats re-cut its grid.
    bool dropped = false;
    Group* group = GetComponent().groups.GetFirst();
    while (group)
    {
        // Read before the drop, which takes the group out of the list.
        Group* next = group->GetNext();
        // Slices at 100, 102 and 500 lose the first, which is 2 long. Of slices with the same
        // start, the last one stays. DropSlice stands ahead of the flag so that it is still called
        // after an earlier drop.
        if (CalculateBounds(*group).length <= 3) dropped = DropSlice(*group, true) || dropped;
        group = next;
    }
    if (dropped)
    {
        IncrementState();
        RequestMap();
    }
}

// ---- creation ----

Engine::Engine(Zove::Core::Network& network) : Sampler::Engine(network, kClass)
{
    // Property set and class record are set up here because EngineImpl connects its listener to
    // the set's signal in its own initialisers.
    m_class = &kObjectType;
    m_propertySet = new (Heap()) Zove::PropertySet(GetOwnAccess(), Strova::Key("PropertySet"));
}

Engine::~Engine() = default;

Engine& Engine::Create(Zove::Network& network) { return *new (Heap()) EngineImpl(network); }

EngineImpl::EngineImpl(Zove::Core::Network& network)
    : Engine(network),
      registryListener(GetPropertySet().GetSet().GetSignal(), [this](u32 code) { OnRegistryNotification(code); })
{
    kClass.SetInitPreset(Strova::MakeView(L"Zirv-125-01.zi"));
    Quib::DeclareInterface<Tessaline::Engine::iSampler>(*this, this);
    Quib::DeclareInterface<Tessaline::Engine::iDrumMap>(*this, this);
    // The sampler starts with one group; a slicer has none until it has a loop.
    Sampler::ComponentImpl& c = GetComponent();
    // Parking must take the group out of the list, as the loop keeps asking for the first one
    // until there is none.
    while (Group* group = c.groups.GetFirst())
        static_cast<Sampler::GroupImpl*>(group)->Park();
    c.groupIdCounter = 0;
    // Even an empty engine has a zone, one with the null sample, so GetSampleRef has something to
    // return.
    sampleZone = new (Heap()) Sampler::Zone(GetComponent(), NullSample());
    tailDefault = 1;
    // Differs from the current stamp on purpose, so the first GetSlices builds the map.
    sliceMapStamp = Stamp(*this) - 1;
    if (Strova::System::kApplicationType == 0 && !gServices.isTessaline)
    {
        transport = new (Heap()) Tessaline::Engine::Transport(*this);
        Zove::Module::OnStoreObject(TransportAt(), Strova::Reference<Strova::Object>(transport.Get()));
    }
    Tessaline::SetColour(*this, Colour());
    // Without an input module in the top network there is no transport to follow, and the listener
    // stays unset.
    if (auto* in = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(GetTopNetwork())))
    {
        transportListener = [this](bool playing, float) { OnTransport(playing); };
        in->AttachTransportListener(transportListener);
    }
}

void EngineImpl::OnTransport(bool playing)
{
    // A looping slice the loop player started ends only when the next slice starts; with the
    // host stopped none does, so the stop silences it as pausing the play does.
    if (!playing && (GetMode() & 3) == 1) PanicIfLooping();
}

EngineImpl::~EngineImpl()
{
    // The caches go first, then the listener leaves the signal, so that no notice reaches an
    // engine being destroyed.
    elements.Clear();
    derivedSamples.Clear();
    sliceMap.slices.Clear();
    registryListener.Leave();
}

// ---- the model's consistency ----

u32 EngineImpl::Stamp(const EngineImpl& engine)
{
    // Group edits count in each group's property set, not in the sampler's component: the stamp
    // folds the component's count, the sample zone and its trim, and every group in list order.
    const Sampler::ComponentImpl& c = engine.GetComponent();
    // Each value is folded as two 32-bit halves with h * 33 + half, wrapping on overflow. Folding
    // 7 first gives 177580 after the low half and 5860140 after the high one. The result depends
    // on order, so swapping two groups changes the stamp.
    u32 h = 5381u;
    auto fold = [&h](Strova::u64 v)
    {
        h = h * 33u + static_cast<u32>(v);
        h = h * 33u + static_cast<u32>(v >> 32);
    };
    fold(c.GetChangeCount());
    const Sampler::Zone& zone = engine.GetSampleRef();
    // The addresses of zone, sample and groups are folded in too, so replacing an object counts as
    // a change even when its numbers are equal.
    fold(reinterpret_cast<std::uintptr_t>(&zone));
    const auto [start, length] = zone.ref.GetTrim();
    fold(static_cast<u32>(start));
    fold(static_cast<u32>(length));
    fold(reinterpret_cast<std::uintptr_t>(&zone.ref.GetSample()));
    for (const Group& g : c.groups)
    {
        fold(reinterpret_cast<std::uintptr_t>(&g));
        fold(g.properties->GetChangeCount());
    }
    fold(c.groups.GetCount());
    return h;
}

void EngineImpl::PanicIfLooping()
{
    // Callers ask before they change anything, while the map still shows whether a slice loops.
    if (GetSlices().flags & kSliceLoops) Panic();
}

void EngineImpl::RequestMap() { GetComponent().UpdateMap(GetOwnAccess()); }

void EngineImpl::RaiseRecompile() { MarkRecompile(); }

// Brings the engine back to one zone and drops unused derived samples. It leaves the signal while
// it works and connects again at the end, so that its own changes do not call it again.
void EngineImpl::Purge()
{
    registryListener.Leave();
    Sampler::ComponentImpl& c = GetComponent();
    // Zones are discarded from the end, so the first one survives and becomes the sample zone.
    while (c.zones.GetCount() >= 2)
        c.zones.GetLast()->Discard();
    if (Sampler::Zone* zone = c.zones.GetFirst())
    {
        sampleZone = zone;
        tailDefault = IsREX(zone->ref.GetSample()) ? 0 : 1;
    }
    else
    {
        sampleZone = new (Heap()) Sampler::Zone(c, NullSample());
        tailDefault = 1;
    }
    for (u32 i = derivedSamples.GetSize(); i-- > 0;)
        if (derivedSamples.GetValue(i)->GetRetainCount() == 1) derivedSamples.Remove(i);
    registryListener.Connect(GetPropertySet().GetSet().GetSignal());
}

void EngineImpl::OnRegistryNotification(u32 code)
{
    switch (code)
    {
    case Strova::File::PropertySet::kChanged:
        Purge();
        break;
    case Strova::File::PropertySet::kReset:
    {
        // Done before Purge, since the slice map that tells of looping slices is read from the
        // zone and groups as they were.
        PanicIfLooping();
        // A reset empties the zones with the rest of the module: the sample zone is chosen
        // again, as after a decode. Without a loop there are no slices either.
        Purge();
        // Overrides the default Purge has just chosen from the sample.
        tailDefault = 1;
        Sampler::ComponentImpl& c = GetComponent();
        if (&GetSample() == &NullSample())
        {
            while (Group* group = c.groups.GetFirst())
                static_cast<Sampler::GroupImpl*>(group)->Park();
            c.groupIdCounter = 0;
        }
        // Set after the groups may have been parked, so it becomes null when none is left.
        lastPlayed.store(GetComponent().groups.GetFirst(), std::memory_order_relaxed);
        IncrementState();
        RequestMap();
        break;
    }
    case Strova::File::PropertySet::kRestored:
        PanicIfLooping();
        lastPlayed.store(GetComponent().groups.GetFirst(), std::memory_order_relaxed);
        Purge();
        IncrementState();
        RequestMap();
        break;
    default:
        break;
    }
}

void EngineImpl::Importer::Attach(EngineImpl& engine)
{
    // The engine's reference keeps the listener alive until the signal arrives; the function
    // captures the raw pointer, as a reference to itself would never be released.
    auto* listener = new (Heap()) Strova::SignalListener<u32>();
    engine.importListener = listener;
    *listener = [&engine, listener](u32 code) { OnCompleteImport(code, engine, *listener); };
    listener->Connect(engine.GetPropertySet().GetSet().GetSignal());
}

void EngineImpl::Importer::OnCompleteImport(u32, EngineImpl& engine, Strova::SignalListener<u32>& self)
{
    // Held until the end: the listener is this call's own function object.
    const Strova::Reference<Strova::SignalListener<u32>, false> keep(&self);
    // Leaves on the first notice, whatever its code, so the import is completed once. A later
    // Attach may have put another listener in the engine, which is why the next line compares
    // before clearing.
    self.Leave();
    if (engine.importListener.Get() == &self) engine.importListener = nullptr;
    double beats = 0.0;
    float stored = 0.0f;
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(BytesAt(Property::kSliceData), found);
    if (found && found->IsKindOf(Strova::File::ByteArray::kObjectType))
    {
        // Older versions kept the beats in the slicing settings' bytes 9 to 12.
        const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
        // Bytes 9 to 12 need a size of at least 13; shorter settings leave the beats at 0.
        if (bytes.GetSize() >= 13) std::memcpy(&stored, bytes.GetData() + 9, 4);
        beats = stored;
    }
    else
    {
        const DSP::Sample& sample = engine.GetSample();
        const double frames = sample.GetFrameCount();
        const double tempo = Tessaline::Lirrow::GetSampleInfo(sample).tempo;
        beats = Tessaline::Engine::BpmToBeats(sample.GetSampleRate(), frames, tempo) *
                engine.GetSampleRef().ref.GetTrim().second / frames;
    }
    engine.SetNumBeats(beats);
}

// ---- mode, keys, beats ----

void EngineImpl::SetMode(u8 mode)
{
    // Comes before the flags change, because a looping slice may get no later event in the new
    // mode that would end it.
    PanicIfLooping();
    SetSessionFlags(mode);
    RequestMap();
}

u8 EngineImpl::GetMode() const { return static_cast<u8>(GetSessionFlags()); }

void EngineImpl::SetRootKey(u8 key)
{
    const u32 word = key;
    StoreProperty(GetPropertySet().GetSet(), Property::kRootKey, &word, 4);
    RaiseRecompile();
}

// Key 36 stands until one has been stored.
u8 EngineImpl::GetRootKey() const { return ReadProperty<u8>(GetPropertySet().GetSet(), Property::kRootKey, 36); }

const DSP::Sample& EngineImpl::GetSample() const { return GetSampleRef().ref.GetSample(); }

// The cached zone is given up when it has left the component's list, and the first listed zone
// takes its place along with the tail default that suits it. With an empty list the old zone is
// still returned.
Sampler::Zone& EngineImpl::GetSampleRef() const
{
    const Sampler::ComponentImpl& c = GetComponent();
    if (sampleZone.IsNull() || sampleZone->GetList() != &c.zones)
        if (Sampler::Zone* first = c.zones.GetFirst())
        {
            sampleZone = first;
            tailDefault = IsREX(first->ref.GetSample()) ? 0 : 1;
        }
    return *sampleZone;
}

// A REX loop's decode has two frames for each of its own, the same factor by which the batch
// import doubles slice starts.
float EngineImpl::GetResolution() const { return IsREX(GetSample()) ? 2.0f : 1.0f; }

void EngineImpl::SetNumBeats(double beats)
{
    const float value = static_cast<float>(beats);
    StoreProperty(GetPropertySet().GetSet(), Property::kBeats, &value, 4);
    const SliceSettingsView settings = GetSliceSettings();
    // A grid that was not edited by hand is cut again for the new beats; edited slices stay where
    // they are.
    if (settings.mode == 1 && !settings.edited) Split(static_cast<SliceGrid>(settings.grid), false);
    RaiseRecompile();
}

double EngineImpl::GetNumBeats() const
{
    // A stored count wins, even one of 0. Otherwise the free function of the same name works it
    // out from the sample's tempo.
    if (HasProperty(GetPropertySet().GetSet(), Property::kBeats))
        return ReadProperty<float>(GetPropertySet().GetSet(), Property::kBeats, 0.0f);
    return Zirv::GetNumBeats(GetSampleRef());
}

double EngineImpl::GetBPM() const
{
    // Measured over the trimmed length and not the whole sample, to match the beats, which belong
    // to the trim.
    return Tessaline::Engine::BeatsToBpm(GetSample().GetSampleRate(), GetSampleRef().ref.GetTrim().second, GetNumBeats());
}

void EngineImpl::EnablePoly(bool on)
{
    Zove::Transaction transaction(*this, on ? Strova::MakeView(L"Enable Cut Voices") : Strova::MakeView(L"Disable Cut Voices"));
    // 32 is the most that OnInitGlobal allows and 1 its default.
    GetComponent().SetPolyphony(on ? 32 : 1);
}

bool EngineImpl::PolyEnabled() const { return GetComponent().GetPolyphony() > 1; }

// ---- the sample ----

void EngineImpl::SetSample(const DSP::Sample& sample, bool apply)
{
    PanicIfLooping();
    // The zone discarded below may hold the last reference, for example when the engine is given
    // its own current sample again.
    const Strova::Reference<DSP::Sample, false> keep(const_cast<DSP::Sample*>(&sample));
    Transaction transaction(*this, Strova::MakeView(L"Set Sample"));
    GetSampleRef().Discard();
    sampleZone = new (Heap()) Sampler::Zone(GetComponent(), const_cast<DSP::Sample&>(sample));
    tailDefault = IsREX(sample) ? 0 : 1;
    if (sampleZone->ref.LoopEnabled())
    {
        // A sample with loop points is trimmed to them, so the slices lie inside the loop.
        const auto [start, length] = sampleZone->ref.GetLoop();
        sampleZone->SetTrim(start, length);
    }
    {
        Zove::Component::Record record(GetPropertySet());
        // The old loop's beats would be wrong for the new sample; with them gone, GetNumBeats
        // works from its tempo.
        RemoveProperty(GetPropertySet().GetSet(), Property::kBeats);
    }
    if (apply)
        Apply(*this, ReadSliceSettings(*this), true);
    else
    {
        // Without slicing, one new group covers the whole trim.
        Sampler::ClearGroups(*this, true);
        Group& whole = Sampler::Group::Create(*this);
        // A loop trimmed to its loop points starts its one slice at the trim.
        if (const s32 trimStart = GetSampleRef().ref.GetTrim().first; trimStart != 0)
            whole.properties->SetIntegral<s32>(Property::kPosition, trimStart);
        SetLastPlayedRt(&whole);
    }
    const Strova::Array<wchar_t>& path = sample.GetName();
    // /Loops/Kick.wav becomes the label Kick.
    const WView name = Strova::File::RemoveExtension(Strova::File::SplitFilename(path.GetView()).Get<1>());
    GetStandard().SetLabel(Strova::Array<wchar_t>(name));
}

// Returns false before anything is changed, so a file that is missing or does not load leaves the
// current loop in place.
bool EngineImpl::OnImport(WView path, Strova::Array<wchar_t>&)
{
    const Strova::Reference<DSP::Sample, false> keep = RetrieveSample(*this, Strova::Array<wchar_t>(path));
    const DSP::Sample& sample = *keep;
    // A file that is not there is no loop either.
    if (sample.missing || sample.GetSampleRate() == 1.0f) return false;
    SetSample(sample, true);
    return true;
}

void EngineImpl::OnRelocateResources(const Relocation& map)
{
    // The base class goes first, as it may change the zones; afterwards one is made if none is
    // left, and the sample zone is chosen again.
    Sampler::Engine::OnRelocateResources(map);
    Sampler::ComponentImpl& c = GetComponent();
    if (c.zones.GetCount() == 0) new (Heap()) Sampler::Zone(c, NullSample());
    sampleZone = c.zones.GetFirst();
    tailDefault = IsREX(sampleZone->ref.GetSample()) ? 0 : 1;
}

u32 EngineImpl::PathKey(const DSP::Sample& sample)
{
    u32 h = 5381u;
    for (wchar_t c : sample.GetName())
        h = h * 33u + static_cast<u32>(c);
    return h;
}

// Adds the object's address to the path's hash, so two samples loaded from the same path get
// different keys.
u32 EngineImpl::SourceKey(const DSP::Sample& sample)
{
    u32 h = PathKey(sample);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(&sample);
    for (u32 i = 0; i < sizeof address; ++i)
        h = h * 33u + static_cast<u32>((address >> (8 * i)) & 0xFF);
    return h;
}

// ---- objects and properties ----

void EngineImpl::OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object)
{
    if (address == ContentAt())
    {
        // Null, the null sample and objects of another class are ignored. The address is handled
        // here either way and is not passed to the base class.
        if (!object.IsNull() && object.GetObject() != &NullSample() && object->IsKindOf(DSP::Sample::kObjectType))
            SetSample(static_cast<const DSP::Sample&>(*object), true);
        return;
    }
    Sampler::Engine::OnStoreObject(address, std::move(object));
}

void EngineImpl::OnQueryObject(Strova::Address address, Strova::Object*& object) const
{
    if (address == ContentAt())
    {
        // Without a loop the answer is the null sample, not null.
        object = const_cast<DSP::Sample*>(&GetSample());
        return;
    }
    Sampler::Engine::OnQueryObject(address, object);
}

void EngineImpl::OnGetProperty2(Strova::Address address, void* value)
{
    using SampleRef = Strova::Reference<DSP::Sample>;
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<SampleRef>::value, kRexDecodeQuery))
    {
        // Uses the path alone, without the address, so a decode is found for any sample object of
        // the same file.
        const DerivedKey key(PathKey(GetSample()), 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f);
        const auto* found = derivedSamples.SearchValue(key);
        *static_cast<SampleRef*>(value) = found ? found->Get() : &NullSample();
        return;
    }
    if (value && address == Strova::Address(Strova::Data::Detail::TypeIndexOf<MidiEvents>(), Strova::Key("")))
    {
        ExportSlices(*this, *static_cast<MidiEvents*>(value));
        return;
    }
    Sampler::Engine::OnGetProperty2(address, value);
}

// ---- slices ----

const SliceMap& EngineImpl::GetSlices() const
{
    const u32 stamp = Stamp(*this);
    if (stamp != sliceMapStamp)
    {
        // Noted before the build, so a call to GetSlices from inside it returns the old map
        // instead of building again.
        sliceMapStamp = stamp;
        SliceMap fresh = BuildSliceMap(*this);
        // The new map is in place before the old one is destroyed at the end of the block.
        std::swap(fresh, sliceMap);
    }
    return sliceMap;
}

void EngineImpl::Enable(Group& group, bool on)
{
    {
        Zove::Component::Record record(*group.properties, Strova::MakeView(L"Enable Slice"));
        // Bit 0 carries the state and bit 8 is set either way: 0x101 for on, 0x100 for off.
        const u32 word = (on ? 1u : 0u) | 0x100u;
        StoreProperty(SetOf(group), Property::kProperties, &word, 4);
    }
    RequestMap();
}

bool EngineImpl::HasLength(const Group& group) const { return HasProperty(SetOf(group), Property::kLength); }

void EngineImpl::ClearLength(Group& group) { ClearSliceProperty(group, Property::kLength, Strova::MakeView(L"Clear Length")); }

void EngineImpl::SetLoopFlag(Group& group, LoopFlags bit, bool value)
{
    {
        Zove::Component::Record record(*group.properties, Strova::MakeView(L"Set Loop Mode"));
        const Bounds bounds = CalculateBounds(group);
        const LoopProperty fallback = DefaultLoop(bounds.start, bounds.length);
        LoopProperty loop = ReadProperty<LoopProperty>(SetOf(group), Property::kLoop, fallback);
        auto clamp = [&bounds](LoopProperty& l)
        {
            // The length is limited first, because the start depends on it. In a slice from 100 of
            // length 50, a loop at 140 of length 30 moves to 120.
            l.length = std::min(std::max<s32>(l.length, 1), bounds.length);
            l.start = std::min(std::max(l.start, bounds.start), bounds.start + bounds.length - l.length);
        };
        clamp(loop);
        // Turning the range on while the loop fills the slice would change nothing to hear, so it
        // goes back to the middle half: 250 to 750 in a slice of 1000 from 0.
        if (bit == kLoopRange && value && loop.length == bounds.length)
        {
            RemoveProperty(SetOf(group), Property::kLoop);
            loop.start = fallback.start;
            loop.length = fallback.length;
            clamp(loop);
        }
        // The flag is a bit number, not a mask; the other bits keep their values.
        loop.flags = (loop.flags & ~(1u << bit)) | (u32(value) << bit);
        StoreProperty(SetOf(group), Property::kLoop, &loop, sizeof loop);
    }
    RequestMap();
}

void EngineImpl::EnableTail(Group& group, bool on)
{
    SetSliceProperty(group, Property::kTail, u32(on ? 1 : 0), Strova::MakeView(L"Enable Tail"));
}

void EngineImpl::SetChokeGroup(Group& group, u8 choke)
{
    {
        Zove::Component::Record record(*group.properties, Strova::MakeView(L"Set Choke Group"));
        StoreProperty(SetOf(group), Property::kChokeGroup, &choke, 1);
    }
    RequestMap();
}

void EngineImpl::EnableWhiteKeysOnly(bool on)
{
    const u8 byte = on ? 1 : 0;
    StoreProperty(GetPropertySet().GetSet(), Property::kWhiteKeysOnly, &byte, 1);
    // The property belongs to the engine and not to a group, and Stamp does not fold it directly,
    // so the state is raised by hand.
    IncrementState();
    RequestMap();
}

bool EngineImpl::WhiteKeysOnly() const
{
    return ReadProperty<u8>(GetPropertySet().GetSet(), Property::kWhiteKeysOnly, 0) & 1u;
}

void EngineImpl::ClearNote(Group& group) { ClearSliceProperty(group, Property::kNote, Strova::MakeView(L"Unassign Key")); }

void EngineImpl::SetNote(Group& group, u16 key)
{
    // Clearing the old owner and giving the key to the new one form one step, so a key has no two
    // owners in between.
    Zove::Transaction transaction(*this, Strova::MakeView(L"Assign Key"));
    // The map as cached: the key's earlier owner.
    for (const auto& item : sliceMap.slices)
        if (item.value.note == key)
        {
            ClearNote(*item.value.group);
            // The walk ends right after the edit, and does not go on through a map that is now out
            // of date.
            break;
        }
    SetSliceProperty(group, Property::kNote, s32(key), Strova::MakeView(L"Assign Key"));
}

void EngineImpl::StartNoteLearn(Group&)
{
    // The stored listener is itself the learn state: CancelNoteLearn removes it and IsNoteLearning
    // asks whether it is there.
    Zove::Module::OnStoreObject(ListenerAt(), Strova::Reference<Strova::Object>(new (Heap()) Strova::SignalListener<u32>()));
    RaiseRecompile();
}

void EngineImpl::CancelNoteLearn()
{
    Zove::Module::OnRemoveObject(ListenerAt());
    RaiseRecompile();
}

bool EngineImpl::IsNoteLearning() const
{
    Strova::Object* found = nullptr;
    Zove::Module::OnQueryObject(ListenerAt(), found);
    return found != nullptr;
}

Group* EngineImpl::GetLastPlayed() const
{
    // The audio thread may name a group that has left since: only a listed one is answered,
    // found by address so that a freed one is never read.
    const Group* played = lastPlayed.load(std::memory_order_relaxed);
    // Null until a group has been noted as played, and again after a reset that left no groups.
    // The relaxed load is enough because the pointer is compared and not followed.
    if (!played) return nullptr;
    for (Group& g : GetComponent().groups)
        if (&g == played) return &g;
    return nullptr;
}
} // namespace Zirv
