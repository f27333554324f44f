/*
 * Plays a list of sample patterns and handles their editing, undo and storage. A pattern joins a
 * sample and a region of it with a set of keyed byte entries; an edit replaces a pattern by a
 * changed copy inside a Record, and sets the component's rebuild flag. The next OnRefresh then
 * builds a new Processor from the list. Analyses for patterns in Drenn mode come from one pool
 * shared by the decks, where g_poolLock guards the pool's lifetime and the pool's own lock guards
 * its entries.
 */
#include "strova/system/base/atomic.h"
#include "engine/players/audio_deck.h"

#include "drenn/start_drenn.h"
#include "engine/groups/module_type.h"
#include "engine/players/audio_deck_private.h"
#include "engine/sample_info.h"
#include "engine/utilities.h"
#include "engine/values.h"
#include "quib/interface_slot.h"
#include "strova/data/arguments.h"
#include "zove/network.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace Tessaline::Engine
{
using Strova::u16;
using Strova::u32;
using Strova::u64;
using Strova::u8;

namespace
{
using Strova::Detail::Heap;
using Label = Strova::ArrayViewOfType<const wchar_t>;
using ByteArray = Strova::ObjectOf<Strova::Array<u8>>;
constexpr Strova::Key kMode{"Mode"};
constexpr Strova::Key kTrim{"Trim"};
constexpr Strova::Key kSync{"Sync"};
// What m_progress points to while a pattern has no analysis, so the pointer has a target in that
// state too.
const Drenn::AnalysisProgress st_progress(true, 1.0f);

// One cache of analyses for the whole process, by sample and region. Decks are made and
// dropped on the main thread and on content preparation's worker.
struct DrennAnalysisPool : public Strova::Object
{
    struct Entry
    {
        // The sample's address as a number. The content reference below keeps that sample alive,
        // so its address cannot pass to another sample while the entry exists.
        u64 sample;
        u64 region;
        // The analysis reads the sample's frames for as long as it lives: released first.
        Strova::Reference<DSP::Sample, false> content;
        Strova::Reference<Drenn::Analysis, false> analysis;
    };
    // Guards the cache during sweep, search and insertion, all done in AquireAnalysis.
    std::mutex lock;
    Strova::Array<Entry> cache;
};
// Not an owner: the counted holds are the decks' m_pool references, and the last deck to go sets
// this back to null.
DrennAnalysisPool* g_pool = nullptr;
// Guards g_pool and every deck's hold of it: the last deck's check and release are one step.
std::mutex g_poolLock;

// Entries are found by type and key together. Patterns and region records both store their bytes
// as ByteArray, so this one address serves for reading and writing in both.
Strova::Address EntryAddress(Strova::Key key) { return Strova::Address(Strova::Data::Detail::TypeIndexOf<ByteArray>(), key); }

// As wide text: a character beyond U+FFFF is a surrogate pair, read back as the one character.
void WriteText(Strova::Data::Encoder& encoder, const Strova::Array<wchar_t>& text) { Strova::Data::Encode(encoder, text); }

Strova::Array<wchar_t> ReadText(Strova::Data::Decoder& decoder)
{
    const u16 n = decoder.Read<u16>();
    return Strova::Data::Detail::TakeText16(decoder, n);
}
} // namespace

const Class AudioDeck::kClass(kVeskClass, L"AudioDeck", Strova::Key("AudioDeck"), 1, 2, L"tstrk");

// ---- patterns ----

AudioDeck::Pattern::Pattern(AudioDeck& deck)
    : m_deck(&deck), m_content(&const_cast<DSP::Sample&>(DSP::Sample::Retrieve(Strova::Array<wchar_t>()))),
      m_analysis(nullptr), m_progress(&st_progress)
{
    // Stored from the start, so a new pattern writes what it reads back as.
    SetLength(4.0);
}

// The analysis is taken over along with the content and region it belongs to, so a copy needs no
// pool search until its mode, sample or region is set.
AudioDeck::Pattern::Pattern(const Pattern& other)
    : Strova::File::PropertySet(other), text(other.text), m_deck(other.m_deck), m_content(other.m_content),
      m_start(other.m_start), m_length(other.m_length), m_analysis(other.m_analysis), m_progress(other.m_progress)
{
}

// A missing entry gives an empty view. The view looks into the stored array, so use it before that
// entry is stored again.
Strova::ArrayViewOfType<const u8> AudioDeck::Pattern::GetEntry(Strova::Key key) const
{
    Strova::Object* found = nullptr;
    OnQueryObject(EntryAddress(key), found);
    return found ? static_cast<ByteArray*>(found)->GetValue().GetView() : Strova::ArrayViewOfType<const u8>();
}

void AudioDeck::Pattern::SetEntry(Strova::Key key, Strova::ArrayViewOfType<const u8> bytes)
{
    OnStoreObject(EntryAddress(key), Strova::Reference<Strova::Object>(new (Heap()) ByteArray(Strova::Array<u8>(bytes))));
}

// The options are filed under the mode's own key, four bytes each, so each mode has its own entry.
// UpdateLength comes last because it reads the mode just stored.
void AudioDeck::Pattern::SetMode(Strova::Key mode, Strova::ArrayViewOfType<const Strova::Key> options)
{
    SetValue<u32>(kMode, mode.value);
    SetEntry(mode, Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(options.GetData()), 4 * options.GetSize()));
    UpdateLength();
}

Strova::Key AudioDeck::Pattern::GetMode() const { return Strova::Key(GetValue<u32>(kMode, kAudio.value)); }

bool AudioDeck::Pattern::IsSynced() const
{
    // A pattern without the entry counts as synced; otherwise the lowest bit of the first byte
    // decides, so a byte of 2 means not synced.
    const auto bytes = GetEntry(kSync);
    return bytes.Empty() || (bytes[0] & 1) != 0;
}

// Makes the whole sample the region. A caller that wants a part of it must call SetRegion
// afterwards, as an earlier region is lost here.
void AudioDeck::Pattern::SetContent(const DSP::Sample& sample)
{
    m_content = &const_cast<DSP::Sample&>(sample);
    m_start = 0;
    m_length = sample.GetFrameCount();
    UpdateLength();
}

void AudioDeck::Pattern::SetRegion(u32 start, u32 length)
{
    const u32 frames = m_content->GetFrameCount();
    // Values from 2^31 up are read as negative: such a length becomes 1 and such a start becomes
    // 0. The length is limited first and the start then moves to fit: in 1000 frames, start 900
    // with length 300 gives 700 and 300. An empty sample ends at 0 and 0.
    u32 l = static_cast<Strova::s32>(length) <= 0 ? 1u : length;
    if (l > frames) l = frames;
    u32 s = static_cast<Strova::s32>(start) < 0 ? 0u : start;
    if (s > frames - l) s = frames - l;
    m_start = s;
    m_length = l;
    UpdateLength();
}

void AudioDeck::Pattern::SetLength(double beats) { SetValue<double>(kLengthKey, beats); }

double AudioDeck::Pattern::GetLength() const
{
    // A synced Drenn pattern is as long as its region lasts at the sample's own tempo. This is
    // worked out on each call, so the stored length is left alone and counts again once the mode
    // or sync changes.
    if (GetMode() == kDrenn && IsSynced())
        return BpmToBeats(m_content->GetSampleRate(), m_length, Lirrow::GetSampleInfo(*m_content).tempo);
    return GetValue<double>(kLengthKey, 4.0);
}

void AudioDeck::Pattern::UpdateLength()
{
    // A Drenn pattern needs an analysis of its new region, while its stored length stays as it is.
    if (GetMode() == kDrenn)
    {
        Private::AquireAnalysis(*this);
        return;
    }
    Private::ClearAnalysis(*this);
    // The shortest 4 × 2^k beats that hold the region, less 10 ms, at the song's tempo.
    const double seconds = double(m_length) / m_content->GetSampleRate();
    // The host tempo is in beats per second, so this is the time of four beats: 2 s at a tempo of
    // 2. A region of 5 s doubles it to 4 and then 8 s, giving 16 beats; one of 4.005 s stops at 4
    // s and 8 beats thanks to the 10 ms allowance. The loop limit ends the search even if the time
    // cannot be reached.
    double bar = 4.0 / m_deck->GetHostTempo();
    double beats = 4.0;
    for (int i = 0; i < 24 && seconds - 0.01 > bar; ++i)
    {
        bar *= 2.0;
        beats *= 2.0;
    }
    SetLength(beats);
}

void AudioDeck::Pattern::Encode(Strova::Data::Encoder& encoder) const
{
    // The region lives in m_start and m_length and is copied into the Trim entry only here, so
    // that entry can be out of date between saves. The order is text, sample name, properties, and
    // Decode depends on it.
    Pattern& self = const_cast<Pattern&>(*this);
    const u32 trim[2] = {m_start, m_length};
    self.SetEntry(kTrim, Strova::ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(trim), 8));
    WriteText(encoder, text);
    WriteText(encoder, m_content->GetName());
    PropertySet::Encode(encoder);
}

AudioDeck::PatternRef AudioDeck::Pattern::Decode(AudioDeck& deck, Strova::Data::Decoder& decoder)
{
    PatternRef pattern = Create(deck);
    pattern->text = ReadText(decoder);
    const Strova::Array<wchar_t> path = ReadText(decoder);
    pattern->m_content = &const_cast<DSP::Sample&>(DSP::Sample::Retrieve(path));
    pattern->PropertySet::Decode(decoder);
    // The region's length update would put whole bars at the tempo of the moment in place of
    // the length the pattern was given.
    const bool stored = !pattern->GetEntry(kLengthKey).Empty();
    const double beats = pattern->GetValue<double>(kLengthKey, 4.0);
    // A pattern stored without a Trim entry plays its whole sample.
    u32 start = 0, length = pattern->m_content->GetFrameCount();
    const auto trim = pattern->GetEntry(kTrim);
    if (trim.GetSize() >= 8)
    {
        std::memcpy(&start, trim.GetData(), 4);
        std::memcpy(&length, trim.GetData() + 4, 4);
    }
    // Fits the region to the sample as it is now. It is also the step that gives a Drenn pattern
    // its analysis, since decoding the properties sets the mode without calling UpdateLength.
    pattern->SetRegion(start, length);
    if (stored) pattern->SetLength(beats);
    return pattern;
}

Strova::Object& AudioDeck::Pattern::operator()(Strova::Key key, Strova::Object& argument)
{
    if (key == Strova::Key("GetAnalysis")) return *m_analysis;
    (void)argument;
    return Strova::Detail::gNullObject;
}

void AudioDeck::Private::ClearAnalysis(Pattern& pattern)
{
    // The progress belongs to the analysis, so the pointer is moved away before the analysis is
    // let go.
    pattern.m_progress = &st_progress;
    pattern.m_analysis = nullptr;
}

void AudioDeck::Private::AquireAnalysis(Pattern& pattern)
{
    DrennAnalysisPool& pool = static_cast<DrennAnalysisPool&>(*pattern.m_deck->m_pool);
    std::lock_guard<std::mutex> guard(pool.lock);
    // A count of 1 means that only the cache still holds the analysis. Such entries are dropped
    // here, so an unused one stays until the next request. Going from the back keeps the indices
    // still to be visited valid after a removal.
    for (u32 i = pool.cache.GetSize(); i-- > 0;)
        if (pool.cache[i].analysis->GetRetainCount() == 1) pool.cache.Remove(i);
    const u64 sample = reinterpret_cast<std::uintptr_t>(pattern.m_content.Get());
    // Length in the upper half, start in the lower: start 100 and length 1000 give
    // 0x000003E800000064.
    const u64 region = (u64(pattern.m_length & 0x7FFFFFFF) << 32) | pattern.m_start;
    Drenn::Analysis* analysis = nullptr;
    for (auto& entry : pool.cache)
        if (entry.sample == sample && entry.region == region) analysis = entry.analysis.Get();
    // The pool stays locked while the analysis is created, so two threads asking for the same
    // region cannot both make one.
    if (!analysis)
    {
        const DSP::Sample& content = *pattern.m_content;
        Drenn::Sample view;
        view.channels[0] = content.GetChannel(0);
        // A mono sample gives its single channel for both sides, and the stereo flag tells the
        // difference.
        view.channels[1] = content.GetChannel(content.GetChannelCount() > 1 ? 1 : 0);
        view.stereo = content.GetChannelCount() > 1 ? 1 : 0;
        view.frames = content.GetFrameCount();
        view.sampleRate = content.GetSampleRate();
        Drenn::Properties properties;
        properties.Retrieve(Strova::Key("start")) = DSP::Integral32(pattern.m_start);
        properties.Retrieve(Strova::Key("length")) = DSP::Integral32(pattern.m_length);
        properties.Retrieve(Strova::Key("loop")) = DSP::Integral32(0u);
        Strova::Reference<Drenn::Analysis, false> made(Drenn::Analysis::Create(view, properties));
        analysis = made.Get();
        pool.cache.Push(DrennAnalysisPool::Entry{sample, region, pattern.m_content, std::move(made)});
    }
    // Must happen under the lock: until the pattern holds it, a new analysis has a count of 1 and
    // another thread's sweep would drop it.
    pattern.m_analysis = analysis;
    pattern.m_progress = &analysis->GetProgress();
}

void AudioDeck::Private::Relocate(Pattern& pattern, const DSP::Sample& sample)
{
    // SetRegion sets a new length in beats for patterns outside Drenn mode, so the stored one is
    // saved here and put back afterwards, as in Decode.
    const bool stored = !pattern.GetEntry(kLengthKey).Empty();
    const double beats = pattern.GetValue<double>(kLengthKey, 4.0);
    pattern.m_content = &const_cast<DSP::Sample&>(sample);
    // Clamped into the file found there; a stretched pattern's analysis follows its sample.
    pattern.SetRegion(pattern.m_start, pattern.m_length);
    if (stored) pattern.SetLength(beats);
}

Strova::u32 AudioDeck::Private::CachedAnalyses()
{
    // The number includes analyses that no pattern uses any more, as those leave only at the next
    // AquireAnalysis.
    std::lock_guard<std::mutex> guard(g_poolLock);
    return g_pool ? g_pool->cache.GetSize() : 0;
}

// ---- the deck ----

AudioDeck::AudioDeck(Zove::Core::Network& network)
    : Module(network, kClass),
      m_ext(nullptr),
      m_input(*new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true)),
      m_output(*new (Heap()) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false)),
      m_view(nullptr),
      m_processor(nullptr)
{
    // On any other kind of network m_ext stays null, and GetHostTempo falls back to its fixed
    // tempo.
    if (network.IsKindOf(Zove::Network::kObjectType))
        m_ext = static_cast<Zove::ExtIn*>(Zove::RetrieveModule(static_cast<Zove::Network&>(network)));
    m_component = new (Heap()) Component(GetOwnAccess());
    RegisterStaticComponent_(*m_component);
    m_parameters = new (Heap()) Zove::Param::Component(GetOwnAccess(), Strova::Key(""));
    RegisterStaticComponent_(*m_parameters);
    StartDrenn();
    {
        // Finding or making the pool and taking hold of it are one step, so the last other deck
        // cannot release it in between. The deck needs its hold before a pattern can ask for an
        // analysis through it.
        std::lock_guard<std::mutex> guard(g_poolLock);
        if (!g_pool) g_pool = new (Heap()) DrennAnalysisPool();
        m_pool = g_pool;
    }
    Quib::DeclareInterface<iBypass>(*this, this);
    Quib::DeclareInterface<iSampler>(*this, this);
    Quib::DeclareInterface<iPatterns>(*this, this);
    auto* storage = new (Heap()) Zove::Param::Allocation(2);
    // The order fixes the indices: Play sets parameter 0 and m_play points to the first value, so
    // Play has to be added first.
    storage->AddParam(GetOwnAccess(), 1, Strova::Key("Play"),
                      new (Heap()) Zove::Param::Properties(Zove::Param::WText(L"Play"), true, 3));
    storage->AddParam(GetOwnAccess(), 1, Strova::Key("Gain"), CreateGainParam2(Label(L"Gain"), 0.63f));
    m_parameters->Populate(GetOwnAccess(), *storage);
    m_view = new (Heap()) Zove::Param::Component::View(*m_parameters);
    // Taken after Populate, since it points into the storage that the component ends up with.
    m_play = m_parameters->GetStorage().values.GetData();
    AddPattern(*Pattern::Create(*this));
    m_processor = new (Heap()) Processor(*this);
    // AddPattern has raised the flag, but the processor was built from that very list, so the
    // first refresh need not build it again.
    m_component->rebuild = false;
}

AudioDeck::~AudioDeck()
{
    // The processor and the patterns let go of their analyses before the deck gives up the pool.
    m_processor = nullptr;
    m_patterns.Clear();
    // The pool goes with the last deck.
    std::lock_guard<std::mutex> guard(g_poolLock);
    // A count of 1 is this deck's own hold. g_pool has to be cleared under the same lock, or a
    // deck made next would take a pointer to a pool already gone.
    const bool last = m_pool.Get() == g_pool && g_pool->GetRetainCount() == 1;
    m_pool = Strova::Reference<Strova::Object>();
    if (last) g_pool = nullptr;
}

AudioDeck* AudioDeck::Create(Zove::Core::Network& network) { return new (Heap()) AudioDeck(network); }

AudioDeck::Processor& AudioDeck::GetProcessor() const { return *m_processor; }

// In beats per second: the fallback of 2 is 120 beats per minute, and SetSample multiplies by 60
// to compare.
double AudioDeck::GetHostTempo() const { return m_ext ? double(m_ext->tempo) : 2.0; }

void AudioDeck::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()))
    {
        *static_cast<ModuleCategory*>(value) = 3;
        return;
    }
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<Strova::ArrayViewOfType<const char>>::value,
                                            Lirrow::kModuleType))
    {
        *static_cast<Strova::ArrayViewOfType<const char>*>(value) = Lirrow::kTypeSequence;
        return;
    }
    Module::OnGetProperty2(address, value);
}

void AudioDeck::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Module::OnSetVariable(key, value);
    if (key == Zove::kPPQ)
    {
        m_tickResolution = static_cast<u16>(value.AsUnsigned());
        m_halfTickResolution = static_cast<u16>(m_tickResolution >> 1);
    }
    else if (key == Zove::kSampleRate)
        m_sampleRate = value.AsFloat();
    // Raised for each variable, even one the deck keeps no copy of, so the processor is built anew
    // after any such change.
    m_component->rebuild = true;
}

bool AudioDeck::OnImport(WView path, Strova::Array<wchar_t>&)
{
    const DSP::Sample& sample = DSP::Sample::Retrieve(Strova::Array<wchar_t>(path));
    // A sample rate of exactly 1 is taken to mean that the path gave no usable sample, and the
    // deck is left as it was.
    if (sample.GetSampleRate() == 1.0f) return false;
    Engine::SetSample(*this, sample);
    return true;
}

void AudioDeck::OnCollectResources(Resources& resources) const
{
    for (const PatternRef& pattern : m_patterns)
    {
        const Strova::Array<wchar_t>& path = pattern->GetContent().GetName();
        // A pattern without a sample names no file.
        if (!path.Empty()) resources.Retrieve(path) = Strova::RunTimeTypeIndex<DSP::Sample>::value;
    }
}

void AudioDeck::OnRelocateResources(const Relocation& map)
{
    for (PatternRef& pattern : m_patterns)
    {
        const Strova::Array<wchar_t>* moved = map.SearchValue(pattern->GetContent().GetName());
        if (!moved) continue;
        // A copy, so a player still holding the old pattern keeps a consistent one.
        PatternRef copy = Pattern::Create(*pattern);
        Private::Relocate(*copy, DSP::Sample::Retrieve(*moved));
        pattern = std::move(copy);
        m_component->rebuild = true;
    }
}

void AudioDeck::Play(bool play) { Zove::SetBool(*m_parameters, 0, play); }
bool AudioDeck::IsPlaying() const { return Strova::System::AtomicLoad(m_play->bits, Strova::System::kRelaxed) != 0; }

namespace
{
// Four bytes of key, then four of index if there is one. EditIndex and SetPattern read the index
// back from that place, so the layout must not change on one side only.
Strova::Array<u8> RecordKey(Strova::Key key, const u32* index = nullptr)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    encoder.Append(key.value);
    if (index) encoder.Append(*index);
    return bytes;
}
} // namespace

void AudioDeck::AddPattern(Pattern& pattern)
{
    const auto arguments = RecordKey(Strova::Key("AddPattern"));
    // Opened before the list changes, so that the state OnBeginTransaction encodes for undo is
    // still the list without the new pattern. The other edits keep the same order.
    Zove::Component::Record record(*m_component, Label(L"Add Pattern"), arguments.GetView());
    m_patterns.Push(PatternRef(&pattern));
    m_component->rebuild = true;
}

void AudioDeck::Add() { AddPattern(*Pattern::Create(*this)); }

void AudioDeck::RemovePattern(u32 index)
{
    const auto arguments = RecordKey(Strova::Key("RemovePattern"));
    Zove::Component::Record record(*m_component, Label(L"Remove Pattern"), arguments.GetView());
    // The last pattern stays, because the current index is taken modulo the number of patterns.
    if (m_patterns.GetSize() < 2 || index >= m_patterns.GetSize()) return;
    m_patterns.Remove(index);
    m_component->rebuild = true;
}

void AudioDeck::Reorder(u32 from, u32 to)
{
    const auto arguments = RecordKey(Strova::Key("Reorder"));
    Zove::Component::Record record(*m_component, Label(L"Reorder"), arguments.GetView());
    if (from >= m_patterns.GetSize() || to >= m_patterns.GetSize()) return;
    // This reference keeps the pattern alive while it is out of the list. The target counts in the
    // shortened list: moving 0 to 2 in {A, B, C} leaves {B, C}, and inserting at 2 gives {B, C,
    // A}.
    PatternRef moved = m_patterns[from];
    m_patterns.Remove(from);
    m_patterns.Insert(to, std::move(moved));
    m_component->rebuild = true;
}

void AudioDeck::EnableSongMode(bool enable)
{
    const auto arguments = RecordKey(Strova::Key("EnableSongMode"));
    Zove::Component::Record record(*m_component, Label(L"Enable Song Mode"), arguments.GetView());
    m_songMode = enable ? 1 : 0;
    m_component->rebuild = true;
}

void AudioDeck::SetCurrent(u32 index)
{
    const auto arguments = RecordKey(Strova::Key("EnableSongMode"));
    Zove::Component::Record record(*m_component, Label(L"Select Pattern"), arguments.GetView());
    // Stored without a range check; users of the index take it modulo the number of patterns, so 5
    // with three patterns means pattern 2.
    m_current = static_cast<u16>(index);
    m_component->rebuild = true;
}

u32 AudioDeck::GetLength(u32 index) const
{
    // Whole beats only: 4.7 beats at 960 ticks per beat give 4 × 960 = 3840 ticks.
    return static_cast<u32>(std::trunc(GetPattern(index).GetLength())) * m_tickResolution;
}

Strova::Object& AudioDeck::operator[](u32 index) { return GetPattern(index); }

// The caller holds the open record while preparing its copy and then passes both to SetPattern,
// which reads the slot from the record's arguments.
AudioDeck::EditRecord AudioDeck::BeginPatternEdit(u32 index)
{
    const auto arguments = RecordKey(Strova::Key("EditPattern"), &index);
    return EditRecord(new (Heap()) Zove::Component::Record(*m_component, Label(L"Edit Pattern"), arguments.GetView()));
}

void AudioDeck::SetPattern(EditRecord& record, Pattern& pattern)
{
    const auto& arguments = record->GetRecord().arguments;
    u32 index = 0;
    // The index follows the four-byte key; arguments too short to hold one mean pattern 0.
    if (arguments.GetSize() >= 8) std::memcpy(&index, arguments.GetData() + 4, 4);
    if (index >= m_patterns.GetSize()) return;
    // The slot gets a new pattern and the old one is not altered, so a player still holding the
    // old one goes on with consistent data.
    m_patterns[index] = PatternRef(&pattern);
    m_component->rebuild = true;
    MarkRecompile();
    Zove::Module::Notify(*this, 0);
}

Strova::Tuple<const AudioDeck::Pattern*, double> AudioDeck::GetPlayState(u32 index) const
{
    const auto& players = m_processor->players;
    // There may be no players at all, which the caller sees as a null pattern at position 0.
    if (players.Empty()) return {static_cast<const Pattern*>(nullptr), 0.0};
    const Player& player = *players[index % players.GetSize()];
    return {static_cast<const Pattern*>(player.pattern.Get()), player.GetPosition()};
}

namespace
{
constexpr Strova::Key kSamplePath{"SamplePath"};
constexpr Strova::Key kLoop{"Loop"};
constexpr Strova::Key kParameters{"Parameters"};
constexpr Strova::Key kPitch{"Pitch"};
constexpr Strova::Key kAmp{"Amp"};
constexpr Strova::Key kPan{"Pan"};
constexpr Strova::Key kGain{"Gain"};

Strova::Address DynamicAddress(Strova::Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::Data::Dynamic>(), key);
}

void StoreBytes(Strova::Data::Dynamic& record, Strova::Key key, const void* data, u32 size)
{
    Strova::Array<u8> bytes(Strova::ArrayViewOfType<const u8>(static_cast<const u8*>(data), size));
    record.OnStoreObject(EntryAddress(key), Strova::Reference<Strova::Object>(new (Heap()) ByteArray(std::move(bytes))));
}

Strova::ArrayViewOfType<const u8> Bytes(const Strova::Data::Dynamic& record, Strova::Key key)
{
    Strova::Object* found = nullptr;
    record.OnQueryObject(EntryAddress(key), found);
    return found ? static_cast<ByteArray*>(found)->GetValue().GetView() : Strova::ArrayViewOfType<const u8>();
}

// The fallback covers three cases: no record, no such entry, and an entry too short for the type.
template <class T> T Value(const Strova::Data::Dynamic* record, Strova::Key key, T fallback)
{
    if (!record) return fallback;
    const auto bytes = Bytes(*record, key);
    if (bytes.GetSize() < sizeof(T)) return fallback;
    T value;
    std::memcpy(&value, bytes.GetData(), sizeof(T));
    return value;
}

// (start, length) from an 8-byte entry; absent reads as (0, 0).
Strova::Tuple<u32, u32> Range(const Strova::Data::Dynamic& record, Strova::Key key, bool& present)
{
    const auto bytes = Bytes(record, key);
    present = bytes.GetSize() >= 8;
    u32 range[2] = {0, 0};
    if (present) std::memcpy(range, bytes.GetData(), 8);
    return {range[0], range[1]};
}
} // namespace

void AudioDeck::GetRegions(Regions& regions) const
{
    if (m_patterns.Empty()) return;
    // Gives a single region, that of the current pattern; the other patterns are not passed on.
    const Pattern& pattern = GetPattern(m_current % m_patterns.GetSize());
    Strova::Reference<Strova::Data::Dynamic> record(new (Heap()) Strova::Data::Dynamic());
    // The shared packer's text, as every sample module writes and reads it.
    const Strova::Array<u8> path = Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Pack(pattern.GetContent().GetName());
    StoreBytes(*record, kSamplePath, path.GetData(), path.GetSize());
    const u32 region[2] = {Strova::Get<0>(pattern.GetRegion()), Strova::Get<1>(pattern.GetRegion())};
    StoreBytes(*record, kTrim, region, 8);
    // The loop is written with the same bounds as the cut, and SetRegions prefers the loop when it
    // reads a lone region.
    StoreBytes(*record, kLoop, region, 8);
    auto* parameters = new (Heap()) Strova::Data::Dynamic();
    record->OnStoreObject(DynamicAddress(kParameters), Strova::Reference<Strova::Object>(parameters));
    const float pitch = pattern.GetValue<float>(kPitch, 0.0f);
    // The pattern keeps an amplitude while the record carries decibels, so 1.0 goes out as 0 dB.
    // SetRegions converts it back.
    const float gain = AmplitudeToDecibels(pattern.GetValue<float>(kAmp, 1.0f));
    const float pan = pattern.GetValue<float>(kPan, 0.0f);
    StoreBytes(*parameters, kPitch, &pitch, 4);
    StoreBytes(*parameters, kGain, &gain, 4);
    StoreBytes(*parameters, kPan, &pan, 4);
    regions.Push(std::move(record));
}

void AudioDeck::SetRegions(const Regions& regions)
{
    if (regions.Empty()) return;
    if (m_patterns.Empty()) Add();
    const u32 current = m_current % m_patterns.GetSize();
    // Opened before anything changes; the work below is done on a copy, and the list sees it only
    // through SetPattern at the end.
    EditRecord edit = BeginPatternEdit(current);
    PatternRef copy = Pattern::Create(GetPattern(current));
    const Strova::Data::Dynamic& first = *regions[0];
    Strova::Array<wchar_t> path;
    Strova::Data::Detail::Packer<Strova::Array<wchar_t>, true>::Unpack(Bytes(first, kSamplePath), path);
    // Before the region, since SetContent resets it to the whole sample.
    copy->SetContent(DSP::Sample::Retrieve(path));

    bool present = false;
    u32 start, length;
    if (regions.GetSize() == 1)
    {
        auto range = Range(first, kTrim, present);
        const auto loop = Range(first, kLoop, present);
        // The flag now tells about the loop entry, as the second Range call has overwritten it.
        if (present) range = loop;
        start = Strova::Get<0>(range);
        length = Strova::Get<1>(range);
    }
    else
    {
        const auto head = Range(first, kTrim, present);
        const auto tail = Range(*regions[regions.GetSize() - 1], kTrim, present);
        start = Strova::Get<0>(head);
        // Several regions become one span, from the start of the first to the end of the last.
        // With (100, 50) first and (300, 80) last, it starts at 100 and is 300 + 80 - 100 = 280
        // long. This counts on the regions being in order.
        length = Strova::Get<0>(tail) + Strova::Get<1>(tail) - start;
    }
    // A length of 0, as from absent entries, leaves the whole sample that SetContent chose.
    if (length) copy->SetRegion(start, length);

    Strova::Object* found = nullptr;
    first.OnQueryObject(DynamicAddress(kParameters), found);
    // Stays null when the record has no parameters, and the Value calls below then give their
    // fallbacks.
    const auto* parameters = static_cast<const Strova::Data::Dynamic*>(found);
    copy->SetValue<float>(kPitch, Value<float>(parameters, kPitch, 0.0f));
    copy->SetValue<float>(kAmp, DecibelsToAmplitude(Value<float>(parameters, kGain, 0.0f)));
    copy->SetValue<float>(kPan, Value<float>(parameters, kPan, 0.0f));
    SetPattern(edit, *copy);
}

const DSP::Sample& AudioDeck::GetSample() const
{
    return m_patterns.Empty() ? DSP::Sample::Retrieve(Strova::Array<wchar_t>())
                              : GetPattern(m_current % m_patterns.GetSize()).GetContent();
}

void AudioDeck::SetSample(const DSP::Sample& sample) { Engine::SetSample(*this, sample); }

void SetSample(AudioDeck& deck, const DSP::Sample& sample)
{
    if (deck.GetNumPattern() == 0) deck.Add();
    const u32 current = deck.GetCurrent() % deck.GetNumPattern();
    const Lirrow::SampleInfo& info = Lirrow::GetSampleInfo(sample);
    const double difference = deck.GetHostTempo() * 60.0 - double(info.tempo);
    // At a host tempo of 2, or 120 a minute, a sample at 119.9 differs by 0.1 and plays as plain
    // audio, while one at 121 differs by -1 and gets Drenn mode.
    const bool plain = difference >= -0.2 && difference < 0.2;
    AudioDeck::PatternRef copy = AudioDeck::Pattern::Create(deck.GetPattern(current));
    copy->SetMode(plain ? AudioDeck::kAudio : AudioDeck::kDrenn, {});
    copy->SetContent(sample);
    // A length of 0 means that the sample info holds no cut, so the whole sample stays in place.
    if (info.length) copy->SetRegion(info.start, info.length);
    AudioDeck::EditRecord record = deck.BeginPatternEdit(current);
    deck.SetPattern(record, *copy);
}

// ---- the component ----

AudioDeck::Component::Component(Zove::Core::Access& access) : EngineComponent(access, kClass.classID, kPersistent) {}

void AudioDeck::Component::OnReset()
{
    AudioDeck& deck = Owner();
    deck.m_patterns.Clear();
    // Pushed straight into the list and not through AddPattern, so a reset opens no Record of its
    // own.
    deck.m_patterns.Push(Pattern::Create(deck));
    rebuild = true;
}

Strova::u16 AudioDeck::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    const AudioDeck& deck = Owner();
    // OnDecode reads these fields in the same order, and the returned 2 tells it that song mode
    // and current index come before the count. A change of layout needs a new number and a branch
    // there.
    encoder.Append(deck.m_songMode);
    encoder.Append(deck.m_current);
    encoder.Append(static_cast<u16>(deck.m_patterns.GetSize()));
    for (const PatternRef& pattern : deck.m_patterns)
        pattern->Encode(encoder);
    return 2;
}

void AudioDeck::Component::OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool)
{
    AudioDeck& deck = Owner();
    // Other versions go straight to the count, and the deck keeps the song mode and current index
    // it has.
    if (version == 2)
    {
        deck.m_songMode = body.Read<u8>();
        deck.m_current = body.Read<u16>();
    }
    const u16 count = body.Read<u16>();
    deck.m_patterns.Clear();
    // Stops once a read has failed, so a cut-off body with a large count does not fill the list
    // with default patterns.
    for (u32 i = 0; i < count && !body.HasFailed(); ++i)
        deck.m_patterns.Push(Pattern::Decode(deck, body));
    // A list is never empty: the players take the current index modulo their count.
    if (deck.m_patterns.Empty()) deck.m_patterns.Push(Pattern::Create(deck));
    rebuild = true;
}

// Called when an undo or redo has really changed a sample's info; while it is null, nobody is
// told.
void (*AudioDeck::keepSampleInfo)(AudioDeck&, const DSP::Sample&) = nullptr;

namespace
{
// A present flag, the tempo, the cut region and the loop: of fixed size, so a redo can skip it.
constexpr u32 kSampleInfoBytes = 1 + 4 + 4 * 4;

const DSP::Sample* EditedSample(const AudioDeck& deck, u32 index)
{
    if (index >= deck.GetNumPattern()) return nullptr;
    const DSP::Sample& sample = deck.GetPattern(index).GetContent();
    // Only a sample with a file has a tempo of its own.
    return sample.GetName().Empty() ? nullptr : &sample;
}

// Gives ~0u for records of other edits, which therefore carry no sample info. Their arguments are
// only the key, so in either case the decoder ends up just past the arguments.
u32 EditIndex(Strova::Data::Decoder& arguments)
{
    if (arguments.Read<u32>() != Strova::Key("EditPattern").value) return ~0u;
    const u32 index = arguments.Read<u32>();
    return arguments.HasFailed() ? ~0u : index;
}

void EncodeSampleInfo(const AudioDeck& deck, u32 index, Strova::Data::Encoder& out)
{
    const DSP::Sample* sample = EditedSample(deck, index);
    // Without a sample the default values are written under a flag of 0, so the block is 21 bytes
    // long in both cases.
    Lirrow::SampleInfo none;
    const Lirrow::SampleInfo& info = sample ? Lirrow::GetSampleInfo(*sample) : none;
    out.Append(u8(sample ? 1 : 0));
    out.Append(info.tempo);
    out.Append(info.start);
    out.Append(info.length);
    out.Append(info.loopStart);
    out.Append(info.loopLength);
}

void DecodeSampleInfo(AudioDeck& deck, u32 index, Strova::Data::Decoder& in)
{
    Lirrow::SampleInfo saved;
    // All fields are read before any return, so the decoder moves past the block even if it is not
    // used.
    const bool present = in.Read<u8>() != 0;
    saved.tempo = in.Read<float>();
    saved.start = in.Read<u32>();
    saved.length = in.Read<u32>();
    saved.loopStart = in.Read<Strova::s32>();
    saved.loopLength = in.Read<Strova::s32>();
    const DSP::Sample* sample = EditedSample(deck, index);
    if (!present || in.HasFailed() || !sample) return;
    Lirrow::SampleInfo& info = Lirrow::GetSampleInfo(*sample);
    // The tempo is compared by its bits, so a NaN equals itself and is not taken for a change.
    // Equal info returns here and the hook is not called.
    if (std::memcmp(&info.tempo, &saved.tempo, 4) == 0 && info.start == saved.start && info.length == saved.length &&
        info.loopStart == saved.loopStart && info.loopLength == saved.loopLength)
        return;
    info.tempo = saved.tempo;
    info.start = saved.start;
    info.length = saved.length;
    info.loopStart = saved.loopStart;
    info.loopLength = saved.loopLength;
    if (AudioDeck::keepSampleInfo) AudioDeck::keepSampleInfo(deck, *sample);
}
} // namespace

void AudioDeck::Component::OnBeginTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& undo)
{
    // The whole component state goes into the record, whatever the edit was. A pattern edit adds
    // the sample's info, because that belongs to the sample and is no part of the deck's state.
    Encode(undo);
    const u32 index = EditIndex(arguments);
    if (index != ~0u) EncodeSampleInfo(Owner(), index, undo);
}

void AudioDeck::Component::OnEndTransaction(Strova::Data::Decoder& arguments, Strova::Data::Encoder& redo)
{
    Encode(redo);
    const u32 index = EditIndex(arguments);
    if (index != ~0u) EncodeSampleInfo(Owner(), index, redo);
}

void AudioDeck::Component::OnUndo(Strova::Data::Decoder& record, bool redo)
{
    const u32 index = EditIndex(record);
    if (redo)
    {
        // The record holds the undo state first and the redo state after it, so a redo has to step
        // over the first. With a size of 100 it skips 102 bytes after the size word, and 21 more
        // for a pattern edit. A size from 2^31 up reads as negative and ends the redo with nothing
        // changed.
        const Strova::s32 size = static_cast<Strova::s32>(record.Read<u32>());
        if (size < 0 || !record.Skip(static_cast<u32>(size) + 2)) return;
        if (index != ~0u && !record.Skip(kSampleInfoBytes)) return;
    }
    // The state goes first: DecodeSampleInfo finds the sample through the pattern list, which must
    // already be the restored one.
    Decode(record, true);
    if (index != ~0u) DecodeSampleInfo(Owner(), index, record);
}

void AudioDeck::Component::OnRefresh(ProcessFunction& process, Strova::Reference<Strova::Object>& processor)
{
    AudioDeck& deck = Owner();
    if (rebuild || process == nullptr)
    {
        // A null process alone, as on a first connection, uses the processor that exists; only a
        // raised flag builds a new one from the present list.
        if (rebuild) deck.m_processor = new (Heap()) Processor(deck);
        rebuild = false;
    }
    processor = deck.m_processor.Get();
    process = deck.m_processor->process;
}
} // namespace Tessaline::Engine
