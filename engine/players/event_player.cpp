/*
 * Edits, saves and loads a list of note patterns, converts them to and from MIDI sequences, and
 * queues live notes for the audio thread. An edit copies the current list, changes the copy and
 * publishes it, so a list that readers may still hold is not altered. The list keeps at least one
 * and at most 255 patterns, because the current index is held in a byte and is clamped against the
 * last pattern. Inside a pattern, events stay sorted by time, with a newer event behind older ones
 * of the same time. The component's chunk methods write and read the same fields in the same
 * order, so the two must change together.
 */
#include "strova/system/base/atomic.h"
#include "engine/players/event_player.h"
#include "engine/players/event_player_private.h"

#include "quib/interface_slot.h"
#include "strova/data/codec.h"
#include "strova/file/path.h"
#include "zove/network.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Tessaline::Engine
{
using namespace PlayerDetail;

namespace
{
using Label = Strova::ArrayViewOfType<const wchar_t>;
constexpr Strova::Key kPlay{"Play"};

// The sequence puts a new key before its equals; the new event is then carried past them by
// swapping values (their keys are equal), so no item of the tail is rebuilt.
void InsertAfterEquals(EventPlayer::Pattern::Events& events, const EventPlayer::Event& event)
{
    const u32 n = events.GetSize();
    // Appending is enough when nothing later exists, and it already lands behind equal keys. Past
    // this test the last key is greater than the event's time, so the lower bound below is a real
    // index.
    if (n == 0 || events.GetKey(n - 1) <= event.time)
    {
        events.Push(event.time, event);
        return;
    }
    const u32 p = events.LowerBound(event.time);
    u32 q = p;
    // q ends one past the equal keys. With keys 10, 10, 20 and a new event at 10, p is 0 and q is
    // 2; the insert lands at 0 and two swaps carry it to index 2, just before 20.
    while (q < n && events.GetKey(q) == event.time)
        ++q;
    events.Insert(event.time, event);
    for (u32 i = p; i < q; ++i)
        std::swap(events.GetValue(i), events.GetValue(i + 1));
}

// The stored time is the key; an event's own time field follows it.
void InsertKeyed(EventPlayer::Pattern::Events& events, u32 key, EventPlayer::Event event)
{
    // Key and time field must agree, since AddEvent and AddEvents search by the event's time while
    // the sequence is ordered by key.
    event.time = key;
    InsertAfterEquals(events, event);
}
} // namespace

// The first member names the parent record, so ProcessData sits directly under Object and
// RecordingData, below, under ProcessData.
const Strova::ObjectClass EventPlayer::ProcessData::kObjectType{&Strova::Object::kObjectType,
                                                                &Strova::RunTimeTypeIndex<ProcessData>::value,
                                                                "EventPlayer::ProcessData",
                                                                Strova::Key("EventPlayer::ProcessData")};
const Strova::ObjectClass EventPlayer::RecordingData::kObjectType{&ProcessData::kObjectType,
                                                                  &Strova::RunTimeTypeIndex<RecordingData>::value,
                                                                  "EventPlayer::RecordingData",
                                                                  Strova::Key("EventPlayer::RecordingData")};

EventPlayer::ProcessData::ProcessData(LiveRing& ring) : live(&ring) { m_class = &kObjectType; }

// The base constructor has already set m_class to ProcessData's record; this body runs after it
// and leaves the derived record in place.
EventPlayer::RecordingData::RecordingData(LiveRing& ring) : ProcessData(ring) { m_class = &kObjectType; }

// ---- patterns ----

EventPlayer::Pattern::Pattern() = default;

// The Object base starts fresh instead of being copied from the other pattern; only name, length
// and events carry over.
EventPlayer::Pattern::Pattern(const Pattern& other)
    : Strova::Object(), name(other.name), length(other.length), events(other.events)
{
}

EventPlayer::Pattern::Pattern(Pattern&& other) noexcept
    : Strova::Object(), name(std::move(other.name)), length(other.length), events(std::move(other.events))
{
}

EventPlayer::Pattern& EventPlayer::Pattern::operator=(Pattern&& other) noexcept
{
    name = std::move(other.name);
    length = other.length;
    events = std::move(other.events);
    return *this;
}

void EventPlayer::Pattern::AddEvent(const Event& event)
{
    const u32 n = events.GetSize();
    // At most one event is replaced: the search covers only equal times and stops at the first
    // match. The break also matters because n still holds the size from before the removal.
    for (u32 p = events.LowerBound(event.time); p < n && events.GetKey(p) == event.time; ++p)
    {
        const Event& old = events.GetValue(p);
        if (old.kind == event.kind && old.note == event.note)
        {
            events.Remove(p);
            break;
        }
    }
    // A replacement does not keep its old place among equals; it goes behind them like any new
    // event.
    InsertAfterEquals(events, event);
}

void EventPlayer::Pattern::AddEvents(Strova::ArrayViewOfType<const Event> added)
{
    if (added.size == 0) return;
    // Each AddEvent into the middle would move every later item: the pattern is merged anew
    // instead, one time at a time, with the same replacements in the same order.
    std::vector<u32> order(added.size);
    for (u32 i = 0; i < added.size; ++i)
        order[i] = i;
    // The sort must be stable: of two added events with the same time, kind and note, the one
    // given later has to win, as it would with repeated AddEvent calls.
    std::stable_sort(order.begin(), order.end(),
                     [&](u32 a, u32 b) { return added.data[a].time < added.data[b].time; });
    Events merged;
    // The sum is taken in 64 bits so that it cannot wrap before it is limited to the sequence's
    // maximum.
    merged.Reserve(std::min<Strova::u64>(Strova::u64(events.GetSize()) + added.size, Events::kMaxSize));
    std::vector<Event> group;
    const u32 n = events.GetSize();
    u32 i = 0, j = 0;
    while (i < n || j < added.size)
    {
        // t is the earliest time left in either source, so it grows on every pass and plain Push
        // keeps the merged keys sorted. With old events at 0 and 96 and added ones at 96 and 48,
        // the passes handle 0, 48 and 96.
        u32 t = j < added.size ? added.data[order[j]].time : events.GetKey(i);
        if (i < n) t = std::min(t, events.GetKey(i));
        group.clear();
        for (; i < n && events.GetKey(i) == t; ++i)
            group.push_back(events.GetValue(i));
        // The group starts with the old events of this time, and each added event removes its
        // first match before joining the end. An added event can therefore also replace one added
        // earlier in the same call.
        for (; j < added.size && added.data[order[j]].time == t; ++j)
        {
            const Event& e = added.data[order[j]];
            const auto same = std::find_if(group.begin(), group.end(), [&](const Event& old)
                                           { return old.kind == e.kind && old.note == e.note; });
            if (same != group.end()) group.erase(same);
            group.push_back(e);
        }
        for (const Event& e : group)
            merged.Push(t, e);
    }
    events = std::move(merged);
}

void EventPlayer::Pattern::Encode(Strova::Data::Encoder& encoder) const
{
    // Trailing zero characters are dropped here because a terminator is written separately and is
    // not part of the stored count.
    u32 characters = name.GetSize();
    while (characters && name[characters - 1] == 0)
        --characters;
    // UTF-16 units: a character beyond U+FFFF takes a surrogate pair.
    u32 units;
    characters = Strova::Data::Detail::CharactersIn16(name.GetData(), characters, 0x7FFFFFFFu, units);
    encoder.Append(units);
    Strova::Data::Detail::WriteUnits16(encoder, name.GetData(), characters, units);
    encoder.Append(u16(0));
    encoder.Append(length);
    // Each event takes 20 bytes, a 4-byte key and the 16-byte image. The image repeats the time,
    // but on reading the key decides.
    encoder.Append(events.GetSize());
    for (const auto& item : events)
    {
        encoder.Append(item.key);
        encoder.Append(item.value);
    }
}

void EventPlayer::Pattern::Decode(Strova::Data::Decoder& decoder)
{
    const u32 units = decoder.Read<u32>();
    name.Clear();
    // The count comes from the data, so it is checked against the bytes left, two per unit, before
    // any text is taken.
    if (!decoder.CanHold(units, 2)) return decoder.Fail();
    name = Strova::Data::Detail::TakeText16(decoder, units);
    decoder.Read<u16>();
    // Going through SetLength turns a stored length of zero into one tick.
    SetLength(decoder.Read<u32>());
    const u32 count = decoder.Read<u32>();
    events.Clear();
    if (!decoder.CanHold(count, 20)) return decoder.Fail();
    for (u32 i = 0; i < count; ++i)
    {
        // The key is read in its own statement because C++ does not fix the order in which
        // arguments are evaluated, and the key precedes the event in the data.
        const u32 key = decoder.Read<u32>();
        // Keys may arrive in any order and are sorted in. Unlike AddEvent, this keeps events that
        // share time, kind and note, so a decoded pattern has as many events as were stored.
        InsertKeyed(events, key, decoder.Read<Event>());
    }
}

// ---- the module ----

EventPlayer::EventPlayer(Zove::Core::Network& network)
    : Module(network, kClass),
      m_input(*new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true)),
      m_output(*new (Heap()) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), false)),
      m_list(*new (Heap()) PatternList())
{
    m_class = &kObjectType;
    // The component has to exist before the AddPattern call at the end, which opens a record on
    // it.
    m_component = new (Heap()) Component(GetOwnAccess());
    RegisterStaticComponent_(*m_component);
    m_parameters = new (Heap()) Zove::Param::Component(GetOwnAccess(), Strova::Key(""));
    RegisterStaticComponent_(*m_parameters);
    auto* storage = new (Heap()) Zove::Param::Allocation(1);
    storage->AddParam(GetOwnAccess(), 1, kPlay,
                      new (Heap()) Zove::Param::Properties(Zove::Param::WText(L"Play"), true, 3));
    m_parameters->Populate(GetOwnAccess(), *storage);
    // IsPlaying reads the parameter's value through this pointer, so the parameter storage must
    // stay where it is for as long as the module uses it.
    m_play = m_parameters->GetStorage().values.GetData();
    Quib::DeclareInterface<iBypass>(*this, this);
    Quib::DeclareInterface<iPatterns>(*this, this);
    // SetCurrent subtracts one from the pattern count, which would wrap on an empty list, so the
    // module starts with one pattern.
    AddPattern();
}

EventPlayer::~EventPlayer()
{
    // Pins and components are the module base's to release.
}

void EventPlayer::OnGetProperty2(Strova::Address address, void* value)
{
    if (value && address == Strova::Address(Strova::RunTimeTypeIndex<ModuleCategoryTag>::value, Strova::Key()))
    {
        *static_cast<ModuleCategory*>(value) = 1;
        return;
    }
    using Remap = Zove::Param::Component::RemapTable;
    if (value && address == Strova::Address(Strova::Detail::TakeTypeIndex(Strova::RunTimeTypeIndex<Remap>::value),
                                            Strova::Key("Params")))
    {
        static_cast<Remap*>(value)->Retrieve(Strova::u64(1) << 32 | kPlay.value) = kPlay;
        return;
    }
    Module::OnGetProperty2(address, value);
}

void EventPlayer::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    Module::OnSetVariable(key, value);
    if (key == Zove::kPPQ)
        m_tickResolution = static_cast<float>(value.AsInt());
    else if (key == Zove::kSampleRate)
        m_sampleRate = value.AsFloat();
}

bool EventPlayer::OnImport(WView path, Strova::Array<wchar_t>&)
{
    if (!Strova::File::CheckExtension(path, Strova::ArrayViewOfType<const wchar_t>(kMid))) return false;
    const Strova::Array<u8> bytes = Strova::File::Open(path);
    // Like the other importers, a file it cannot read is refused, so the caller says so and
    // the module keeps its own file name.
    if (!IsMidiFile(bytes.GetView())) return false;
    const u32 ppq = GetNetwork().GetVariable(Zove::kPPQ, DSP::Integral32(384u)).AsUnsigned();
    const Strova::Array<MidiSequence> sequences = UnpackMidiFile(bytes.GetView(), ppq);
    // Only the last sequence of the file is used, and it replaces the current pattern. A readable
    // file without sequences still returns true and changes nothing.
    if (!sequences.Empty()) ImportMidiSequence(sequences.GetLast());
    return true;
}

Strova::u32 EventPlayer::GetNumPattern() const { return m_list.GetCurrent()->GetValue().GetSize(); }

const EventPlayer::Pattern& EventPlayer::GetPattern(u32 index) const { return *m_list.GetCurrent()->GetValue()[index]; }

Strova::Reference<EventPlayer::PatternList, false> EventPlayer::CopyList() const
{
    // The new list refers to the same pattern objects as the old one. An edit therefore replaces
    // an entry with a new pattern instead of writing into the shared one.
    return Strova::Reference<PatternList, false>(new (Heap()) PatternList(m_list.GetCurrent()->GetValue()));
}

void EventPlayer::Publish(PatternList& list) { m_list.Publish(list); }

void EventPlayer::RequestRecompile() { MarkRecompile(); }

void EventPlayer::AddPattern()
{
    Zove::Component::Record record(*m_component, Label(L"Add Pattern"));
    if (GetNumPattern() >= kMaxPatterns) return;
    auto list = CopyList();
    list->GetValue().Push(PatternRef(new (Heap()) Pattern()));
    Publish(*list);
}

void EventPlayer::RemovePattern(u32 index)
{
    Zove::Component::Record record(*m_component, Label(L"Remove Pattern"));
    const u32 count = GetNumPattern();
    // The last remaining pattern cannot be removed, which keeps the list from becoming empty.
    if (count < 2 || index >= count) return;
    auto list = CopyList();
    list->GetValue().Remove(index);
    Publish(*list);
    // This runs after Publish because SetCurrent clamps against the published list, now one
    // shorter. With three patterns and current index 2, the value passed is 2 and SetCurrent
    // lowers it to 1.
    SetCurrent(GetCurrent() < count - 1 ? GetCurrent() : count - 1);
}

void EventPlayer::SetPattern(u32 index, Pattern&& pattern)
{
    Zove::Component::Record record(*m_component, Label(L"Edit Pattern"));
    if (index >= GetNumPattern()) return;
    auto list = CopyList();
    list->GetValue()[index] = PatternRef(new (Heap()) Pattern(std::move(pattern)));
    Publish(*list);
}

void EventPlayer::Reorder(u32 from, u32 to)
{
    const u32 count = GetNumPattern();
    if (from >= count || to >= count) return;
    auto list = CopyList();
    // This reference keeps the pattern alive while it is in neither position. Since removal comes
    // first, the target index is the pattern's final position: moving 0 to 2 in A, B, C gives B,
    // C, A.
    PatternRef moved = list->GetValue()[from];
    list->GetValue().Remove(from);
    list->GetValue().Insert(to, std::move(moved));
    Publish(*list);
}

void EventPlayer::SetCurrent(u32 index)
{
    Zove::Component::Record record(*m_component, Label(L"Select Pattern"));
    const u32 last = GetNumPattern() - 1;
    Private::SetCurrentIndex(*this, index < last ? index : last);
}

void EventPlayer::EnableSongMode(bool enable)
{
    Zove::Component::Record record(*m_component, Label(L"Select Pattern"));
    m_component->flags = enable ? (m_component->flags | Component::kSongMode) : (m_component->flags & ~Component::kSongMode);
}

bool EventPlayer::SongModeEnabled() const { return (m_component->flags & Component::kSongMode) != 0; }

void EventPlayer::Play(bool play) { Zove::SetBool(*m_parameters, 0, play); }

// Reads the same parameter that Play sets, as raw bits; any nonzero value counts as playing.
bool EventPlayer::IsPlaying() const { return Strova::System::AtomicLoad(m_play->bits, Strova::System::kRelaxed) != 0; }

void EventPlayer::SetSignature(const Signature& signature)
{
    m_signature = signature;
    Zove::Module::Notify(*this, 0);
}

void EventPlayer::SetGrid(u16 grid)
{
    // The grid is never zero; loading, resetting and importing apply the same lower limit of 1.
    m_grid = grid ? grid : 1;
    Zove::Module::Notify(*this, 0);
}

namespace
{
void SetFlag(EventPlayer& player, EventPlayer::Component& component, u8 flag, bool on)
{
    // The flag is stored before the recompile is marked, so that the rebuild finds the new mode.
    component.flags = on ? (component.flags | flag) : (component.flags & ~flag);
    player.MarkRecompile();
    Zove::Module::Notify(player, 0);
}
} // namespace

void EventPlayer::EnableEventsThru(bool enable) { SetFlag(*this, *m_component, Component::kEventsThru, enable); }
bool EventPlayer::EventsThruEnabled() const { return (m_component->flags & Component::kEventsThru) != 0; }
void EventPlayer::StartRecording(u32) { SetFlag(*this, *m_component, Component::kRecording, true); }
void EventPlayer::StopRecording() { SetFlag(*this, *m_component, Component::kRecording, false); }
bool EventPlayer::IsRecording() const { return (m_component->flags & Component::kRecording) != 0; }

void EventPlayer::Queue(const Zove::ControlEvent& event)
{
    // Relaxed order is enough for this load because only the writing thread advances the counter.
    // The mask gives the slot, so count 17 uses slot 1, and as 16 divides 2^32 the slots continue
    // in order when the counter wraps.
    const u32 slot = Strova::System::AtomicLoad(m_live.written, Strova::System::kRelaxed) & 15;
    m_live.slots[slot].zero = 0;
    m_live.slots[slot].event = event;
    // The release order makes the slot's contents visible before the new count to a reader that
    // loads the count with acquire order. Counting first would expose a half-written slot.
    Strova::System::AtomicFetchAdd(m_live.written, 1u, Strova::System::kRelease);
    m_component->flags |= Component::kLivePending;
    MarkRecompile();
}

void EventPlayer::PlayNote(u8 note, float velocity) { Queue(Zove::ControlEvent(Zove::kEventNoteOn, 0, 0, note, velocity)); }

void EventPlayer::ReleaseNote(u8 note) { Queue(Zove::ControlEvent(Zove::kEventNoteOff, 0, 0, note, 0.0f)); }

void EventPlayer::ImportMidiSequence(const MidiSequence& sequence)
{
    // The record is opened before anything changes, so signature, grid and pattern belong to one
    // undoable step, including the record SetPattern opens inside it.
    Zove::Component::Record record(*m_component, Label(L"Import Sequence"));
    const u32 ppq = GetNetwork().GetVariable(Zove::kPPQ, DSP::Integral32(384u)).AsUnsigned();
    m_signature = Signature(u8(4), u8(4));
    m_grid = static_cast<u16>(ppq / 4 ? ppq / 4 : 1);
    Pattern pattern;
    struct Pending
    {
        bool on = false;
        u32 start = 0;
        float velocity = 0.0f;
    } pending[128];
    u32 last = 0;
    for (const auto& item : sequence)
    {
        const u32 tick = item.key;
        if (tick > last) last = tick;
        for (u32 word : item.value)
        {
            // The status byte is lowest, then note, then velocity; the channel in the low four
            // bits is ignored. The word 0x00403C90 gives status 9, note 60 and velocity 64.
            const u32 status = (word >> 4) & 0x0F;
            const u32 note = (word >> 8) & 0x7F;
            const u32 velocity = (word >> 16) & 0x7F;
            // The factor is 1/127, bringing velocity into 0 to 1. A note-on with velocity 0 fails
            // this test and is handled as a release below, as MIDI defines it.
            if (status == 9 && velocity > 0)
                pending[note] = Pending{true, tick, static_cast<float>(velocity) * 0.007874016f};
            else if ((status == 8 || status == 9) && pending[note].on)
            {
                if (tick != pending[note].start)
                {
                    Event event;
                    event.note = static_cast<u8>(note);
                    event.time = pending[note].start;
                    event.length = tick - pending[note].start;
                    event.value = pending[note].velocity;
                    // Notes are completed in order of release, not of start: a long note from tick
                    // 0 can end after a short one from tick 96. AddEvent sorts them by start.
                    pattern.AddEvent(event);
                }
                pending[note].on = false;
            }
        }
    }
    const Strova::u64 bar = Strova::u64(4) * ppq;
    // The length is rounded up to whole bars of four quarter notes. At 384 ticks per quarter a bar
    // is 1536, so a last tick of 1537 gives 3072, and an empty sequence is raised to one bar. A
    // resolution of 0 skips the division, and 64-bit arithmetic keeps the rounding from wrapping.
    Strova::u64 length = bar ? (last + bar - 1) / bar * bar : last;
    if (length < bar) length = bar;
    if (length > 0xFFFFFFFFull) length = 0xFFFFFFFFull;
    pattern.SetLength(static_cast<u32>(length));
    SetPattern(GetCurrent(), std::move(pattern));
    Strova::Data::RemoveObject<Strova::ObjectOf<Strova::Array<u8>>>(*this, Strova::Key("Selection"));
}

MidiSequence EventPlayer::ExportMidiSequence() const
{
    MidiSequence result;
    if (GetNumPattern() == 0) return result;
    // Events are visited in time order, so when a note ends on the tick where the same note starts
    // again, its release is already in that tick's list before the new note-on. An import then
    // closes the first note before opening the second.
    for (const auto& item : GetPattern(0).events)
    {
        const Event& event = item.value;
        // Rounded, so the velocities an import makes (v / 127) come back as v.
        const long velocity = std::lround(event.value * 127.0f);
        const u32 v = static_cast<u32>(velocity < 0 ? 0 : velocity > 127 ? 127 : velocity);
        // Note 60 at value 0.5039 rounds to velocity 64 and gives 0x03403C90, in the bit layout
        // ImportMidiSequence reads.
        result.Retrieve(item.key).Push(0x03000090u | u32(event.note) << 8 | v << 16);
        // An end past the last tick would wrap to before the start: it ends on the last tick.
        const Strova::u64 end = Strova::u64(item.key) + event.length;
        const u32 off = end > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(end);
        result.Retrieve(off).Push(0x03000080u | u32(event.note) << 8);
    }
    return result;
}

Strova::Reference<Zove::Component::Record, false> EventPlayer::CreateTransaction(Strova::Array<wchar_t>&& label)
{
    return Strova::Reference<Zove::Component::Record, false>(
        new (Heap()) Zove::Component::Record(*m_component, label.GetView()));
}

// ---- the component's chunk ----

EventPlayer::Component::Component(Zove::Core::Access& access) : EngineComponent(access, kClass.classID, kPersistent)
{
}

// Puts back a single empty pattern, index 0, a 4/4 signature and a grid of a quarter of the tick
// resolution, 96 at 384.
void EventPlayer::Component::OnReset()
{
    EventPlayer& player = Owner();
    auto list = Strova::Reference<PatternList, false>(new (Heap()) PatternList());
    list->GetValue().Push(PatternRef(new (Heap()) Pattern()));
    player.Publish(*list);
    Private::SetCurrentIndex(player, 0);
    player.m_signature = Signature(u8(4), u8(4));
    const u32 grid = static_cast<u32>(player.m_tickResolution) / 4;
    player.m_grid = static_cast<u16>(grid ? grid : 1);
}

Strova::u16 EventPlayer::Component::OnEncode(Strova::Data::Encoder& encoder) const
{
    const EventPlayer& player = Owner();
    // This leading byte is the layout number that OnDecode branches on; the fields up to the
    // pattern count follow from it.
    encoder.Append(u8(1));
    encoder.Append(static_cast<u8>(player.GetCurrent()));
    encoder.Append(player.m_grid);
    encoder.Append(Strova::Get<0>(player.m_signature));
    encoder.Append(Strova::Get<1>(player.m_signature));
    // Only events-thru and song mode are saved, as bits 0 and 1. Recording and the live-pending
    // mark belong to the running session: flags of 0x0A, recording plus song mode, are stored as
    // 2.
    encoder.Append(static_cast<u8>((flags >> 2) & 3));
    const auto& list = player.m_list.GetCurrent()->GetValue();
    encoder.Append(list.GetSize());
    for (const PatternRef& pattern : list)
        pattern->Encode(encoder);
    return 1;
}

void EventPlayer::Component::OnDecode(Strova::u16, Strova::Data::Decoder& body, bool)
{
    EventPlayer& player = Owner();
    const u8 layout = body.Read<u8>();
    if (layout != 0)
    {
        // The index is taken as stored and may be out of range until it is checked against the
        // decoded list at the end.
        Private::SetCurrentIndex(player, body.Read<u8>());
        const u16 grid = body.Read<u16>();
        player.m_grid = grid ? grid : 1;
        const u8 numerator = body.Read<u8>();
        const u8 denominator = body.Read<u8>();
        player.m_signature = numerator != 0 && denominator != 0 ? Signature(numerator, denominator) : Signature(u8(4), u8(4));
        const u8 modes = body.Read<u8>();
        // The shifted modes have zeros in the two lowest bits, so recording and live-pending are
        // cleared. With flags 2 and modes 2, 0x0E & 0x08 leaves only song mode.
        flags = static_cast<u8>((flags | 0x0C) & (modes << 2));
    }
    else
    {
        // Layout 0 carries no grid, signature or modes that are used: three bytes are passed over,
        // fixed values are set, and the flags stay as they were.
        body.Skip(3);
        player.m_grid = 96;
        player.m_signature = Signature(u8(4), u8(4));
    }
    u32 count = body.Read<u32>();
    // The smallest pattern takes 14 bytes: unit count 4, terminator 2, length 4 and event count 4.
    // A count the remaining bytes cannot hold is treated as zero.
    if (!body.CanHold(count, 14)) count = 0;
    // The cap keeps every index within the byte used for the current one.
    if (count > kMaxPatterns) count = kMaxPatterns;
    auto list = Strova::Reference<PatternList, false>(new (Heap()) PatternList());
    for (u32 i = 0; i < count && !body.HasFailed(); ++i)
    {
        PatternRef pattern(new (Heap()) Pattern());
        pattern->Decode(body);
        list->GetValue().Push(std::move(pattern));
    }
    // The list is never empty, and the current index names one of its patterns.
    if (list->GetValue().Empty()) list->GetValue().Push(PatternRef(new (Heap()) Pattern()));
    const u32 last = list->GetValue().GetSize() - 1;
    // The index is clamped against the new list directly, since SetCurrent would use the old list,
    // which stays current until Publish.
    if (player.GetCurrent() > last) Private::SetCurrentIndex(player, last);
    player.Publish(*list);
}
} // namespace Tessaline::Engine
