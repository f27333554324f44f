/*
 * Turns the sample's trim into slice points and makes the sampler's groups match them. Detect,
 * Split and Manual store the chosen mode and call Apply, which asks that mode's function for
 * points, then keeps, makes or discards groups. AddSlice and RemoveSlice change one slice and set
 * the edited mark, which Apply clears again. Settings are read afresh from the engine's properties
 * for each operation, while detected transients are kept on the sample. Group edits are followed
 * by IncrementState and RequestMap, and code that needs the new neighbours calls GetSlices again.
 */
#include "zirv/slicing.h"

#include "engine/rex_loader.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/core/debug.h"
#include "strova/file/file_system.h"
#include "zirv/engine_impl.h"
#include "zirv/slicer_transients.h"
#include "zove/core_network.h"

#include <algorithm>
#include <cmath>

// Slicing settings, the four ways of cutting the trim into slice points, re-slicing that keeps what the user
// set on slices, and adding and removing single slices.
namespace Zirv
{
namespace
{
using Strova::Detail::Heap;
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

// Static and contiguous, because a settings view describes its usable grids as a pointer into this
// table plus a count.
constexpr Engine::SliceGrid kGrids[9] = {Engine::SliceGrid(0), Engine::SliceGrid(1), Engine::SliceGrid(2),
                                          Engine::SliceGrid(3), Engine::SliceGrid(4), Engine::SliceGrid(5),
                                          Engine::SliceGrid(6), Engine::SliceGrid(7), Engine::SliceGrid(8)};

// A stored grid above 8 would cut 2^g parts.
void Normalise(SliceSettings& settings) { settings.grid = std::min<u8>(settings.grid, Engine::kGridFinest); }

// Null while there is no library; the preserve setting then reads as true and toggling it does
// nothing.
Strova::Data::Dynamic* LibrarySettings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &library->GetSettings() : nullptr;
}

Detail::SettingsSource g_settings = &LibrarySettings;

using SliceList = Tessaline::Engine::SliceList;

Strova::Address ListAt() { return SliceList::AddressOf(Strova::Key("")); }

// The sample's slice points are shared with every engine (and a batch import's worker) that plays it: they
// are read and replaced under the lock of the network's resource pool, never changed in place.
Strova::File::FileSystem& PoolFiles(const EngineImpl& engine)
{
    return engine.GetTopNetwork().GetResourcePool().GetFileSystem();
}

// The returned reference is made while the lock is still held, before another thread can replace
// the list. A stored object of another type counts as no list.
Strova::Reference<SliceList, false> FindList(const EngineImpl& engine, const DSP::Sample& sample)
{
    const Strova::File::FileSystem::Lock lock(PoolFiles(engine));
    Strova::Object* found = nullptr;
    sample.OnQueryObject(ListAt(), found);
    if (!found || !found->IsKindOf(SliceList::kObjectType)) return Strova::Reference<SliceList, false>();
    return Strova::Reference<SliceList, false>(static_cast<SliceList*>(found));
}

// The count is ignored: the pointer leads straight into the channel's frames, with no copy and no
// block limit.
const float* FetchChannel(void* user, u32 first, u32)
{
    return static_cast<const DSP::Sample*>(user)->GetChannel(0) + first;
}

// Slicer::Slice delivers at least the region start, so even a silent sample gets a list with one
// entry. Transients relies on this, since it takes an empty list for a missing one and would
// detect again.
void Collect(void* user, const Slicer::Transient* first, u32 count)
{
    auto& list = *static_cast<SliceList*>(user);
    list.key = Strova::Key("Zirv").value;
    for (u32 i = 0; i < count; ++i)
        list.GetValue().Push(Strova::Tuple<int, float>(first[i].position, first[i].strength));
}

// The transients of the whole first channel, detected once per sample and kept on it.
Strova::Reference<SliceList, false> Transients(const EngineImpl& engine)
{
    // Detection covers the whole sample rather than the trim, so a new trim or sensitivity only
    // filters the same list again in ApplyDetect.
    const DSP::Sample& sample = engine.GetSample();
    Strova::Reference<SliceList, false> list = FindList(engine, sample);
    if (!list.IsNull() && !list->GetValue().Empty()) return list;
    Strova::Reference<SliceList, false> made(new (Heap()) SliceList());
    made->key = Strova::Key("").value;
    const Slicer::Input input{const_cast<DSP::Sample*>(&sample), &FetchChannel, sample.GetFrameCount(),
                              sample.GetSampleRate(), 0, sample.GetFrameCount()};
    // Runs outside the lock, which is taken only to publish the finished list. Two engines that
    // find no list at the same moment may both detect; the later store replaces the earlier, and
    // each goes on with the list it made.
    Slicer::Slice(input, {made.Get(), &Collect}, 0xFFFFFFFFu, Slicer::kSnapToZeroCrossing);
    {
        const Strova::File::FileSystem::Lock lock(PoolFiles(engine));
        const_cast<DSP::Sample&>(sample).OnStoreObject(ListAt(), Strova::Reference<Strova::Object>(made.Get()));
    }
    return made;
}

// The next call of Transients then finds nothing and detects from the audio.
void RemoveList(const EngineImpl& engine, const DSP::Sample& sample)
{
    const Strova::File::FileSystem::Lock lock(PoolFiles(engine));
    const_cast<DSP::Sample&>(sample).OnRemoveObject(ListAt());
}

// ---- the slice makers of a re-slice ----

using SliceMaker = Group& (*)(EngineImpl& engine, const SliceMap& old, std::pair<s32, s32> trim, s32 p);

Group& MakeSlice(EngineImpl& engine, const SliceMap&, std::pair<s32, s32>, s32 p)
{
    Group& group = Sampler::Group::Create(engine);
    engine.SetSliceProperty(group, Property::kPosition, p, WView());
    return group;
}

// Copies the settings of the old slice at or after p's place in the old trim.
Group& MakePreservedSlice(EngineImpl& engine, const SliceMap& old, std::pair<s32, s32> trim, s32 p)
{
    // p is scaled from the new trim to the old one. With an old trim of 0 to 1000, a new one of 0
    // to 2000 and p = 500, q is 250; among old slices at 0, 200 and 400 the one at 400 is copied.
    // When the scaling gives no usable number, q stays at the old trim start.
    Group& group = Sampler::Group::Create(engine);
    float q = static_cast<float>(old.trimStart);
    if (trim.second > 0)
    {
        const float mapped = static_cast<float>(old.trimLength) * static_cast<float>(p - trim.first) /
                             static_cast<float>(trim.second);
        if (std::isfinite(mapped) && std::fabs(mapped) < 2147483648.0f) q += std::trunc(mapped);
    }
    const u32 n = old.slices.GetSize();
    if (n > 0)
    {
        u32 i = 0;
        while (i < n && static_cast<float>(old.slices.GetValue(i).start) < q)
            ++i;
        // A place behind the last old slice takes that last slice.
        const Group& source = *old.slices.GetValue(std::min(i, n - 1)).group;
        group.Paste(source.Copy().GetView());
    }
    // Must follow the paste, which brings along the source's position. Note and length are cleared
    // for a similar reason: several new slices may copy one source, and its length was set for
    // another stretch of audio.
    group.properties->SetIntegral<s32>(Property::kPosition, p);
    engine.ClearSliceProperty(group, Property::kNote, WView());
    engine.ClearSliceProperty(group, Property::kLength, WView());
    return group;
}

Group& MakePreservedRexSlice(EngineImpl& engine, const SliceMap& old, std::pair<s32, s32> trim, s32 p)
{
    Group& group = MakePreservedSlice(engine, old, trim, p);
    engine.ClearSliceProperty(group, Property::kTail, WView());
    return group;
}
} // namespace

namespace
{
// -1 means no override, 0 and 1 force the answer. Being per thread, a scope on one thread leaves
// re-slicing on the others alone.
thread_local int t_preserve = -1;
} // namespace

// The earlier value is remembered, so scopes can nest and must end in reverse order on the thread
// that opened them.
Detail::PreserveSettingsScope::PreserveSettingsScope(bool preserve) : m_before(t_preserve) { t_preserve = preserve ? 1 : 0; }
Detail::PreserveSettingsScope::~PreserveSettingsScope() { t_preserve = m_before; }

// The thread's override comes first, then the stored flag, then true when there is no store.
bool GetPreserveSettings()
{
    if (t_preserve >= 0) return t_preserve != 0;
    const Strova::Data::Dynamic* store = g_settings ? g_settings() : nullptr;
    return store ? Quib::Detail::GetFlag(*store, kPreserveSettings, true) : true;
}

// Changes the stored flag only; inside a PreserveSettingsScope the answer of GetPreserveSettings
// stays the same.
void TogglePreserveSettings()
{
    if (Strova::Data::Dynamic* store = g_settings ? g_settings() : nullptr)
        Quib::Detail::StoreFlag(*store, kPreserveSettings, !Quib::Detail::GetFlag(*store, kPreserveSettings, true));
}

// Returns the previous source so that the caller can put it back. Null is accepted and acts as
// having no store.
Detail::SettingsSource Detail::InstallSettingsSource(SettingsSource source)
{
    return std::exchange(g_settings, source);
}

// Indexed by the stored mode number, so reordering the entries would change what saved settings
// mean.
const EngineImpl::SliceFn EngineImpl::kSliceFns[4] = {
    {L"Detect Transients", &EngineImpl::ApplyDetect},
    {L"Apply Grid", &EngineImpl::ApplyGrid},
    {L"Apply Split", &EngineImpl::ApplySplit},
    {L"Manual Slice", &EngineImpl::ApplyManual},
};

// ---- settings ----

SliceSettings EngineImpl::ReadSliceSettings(const EngineImpl& engine)
{
    // What a shorter record lacks keeps its default.
    SliceSettings settings;
    // A record longer than the struct is cut to its size, and a missing one or an object of
    // another type leaves every default in place.
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(BytesAt(Property::kSliceData), found);
    if (found && found->IsKindOf(Strova::File::ByteArray::kObjectType))
    {
        const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
        if (!bytes.Empty()) std::memcpy(&settings, bytes.GetData(), std::min<u32>(bytes.GetSize(), sizeof settings));
    }
    Normalise(settings);
    return settings;
}

void EngineImpl::StoreSliceSettings(const SliceSettings& settings)
{
    // Works on a copy, so the caller's settings stay as they were while both reserved fields are
    // written as 0.
    SliceSettings written = settings;
    written.reserved = 0;
    written.reserved2 = 0;
    // Opened before the write, so that it holds the state from before the change.
    Zove::Component::Record record(GetPropertySet());
    StoreProperty(GetPropertySet().GetSet(), Property::kSliceData, &written, sizeof written);
}

// Marks the slices as changed by hand since the mode last placed them. The settings are read back
// first so that mode, sensitivity and grid survive the write.
void EngineImpl::SetDirtyFlag()
{
    SliceSettings settings = ReadSliceSettings(*this);
    settings.edited = 1;
    StoreSliceSettings(settings);
    IncrementState();
    RequestMap();
}

// The inner block ends the record before the state counter moves and a new map is requested. The
// value is stored as four raw bytes.
void EngineImpl::SetSliceProperty(Group& group, Strova::Key key, u32 value, WView name)
{
    {
        Zove::Component::Record record(*group.properties, name);
        StoreProperty(SetOf(group), key, &value, 4);
    }
    IncrementState();
    RequestMap();
}

void EngineImpl::SetSliceProperty(Group& group, Strova::Key key, s32 value, WView name)
{
    // The conversion keeps the bit pattern, so a negative value reads back unchanged as s32.
    SetSliceProperty(group, key, static_cast<u32>(value), name);
}

void EngineImpl::ClearSliceProperty(Group& group, Strova::Key key, WView name)
{
    {
        Zove::Component::Record record(*group.properties, name);
        RemoveProperty(SetOf(group), key);
    }
    IncrementState();
    RequestMap();
}

template <bool kGrid> double EngineImpl::CalculateSplitSegmentLength(double length, double beats, u8 grid)
{
    // The divisor doubles with each grid step, counted per beat for a grid and over the whole trim
    // for a split. For 88200 frames and 4 beats, grid 4 gives a divisor of 1 per beat, so 4 parts
    // of 22050; split 4 gives 0.25 * 16 = 4 parts as well.
    double divisor = kGrid ? 0.0625 : 0.25;
    for (u8 g = 0; g < grid; ++g)
        divisor *= 2.0;
    // A coarse grid can ask for less than one part: grid 0 over 4 beats is a quarter of a part,
    // which would be four times the trim, and is held to the trim's length. Zero beats in a trim
    // that is not empty end there too.
    return std::min(length / (kGrid ? beats * divisor : divisor), length);
}
// The template's body is in this source file, so callers elsewhere link against these two
// instances.
template double EngineImpl::CalculateSplitSegmentLength<true>(double, double, u8);
template double EngineImpl::CalculateSplitSegmentLength<false>(double, double, u8);

Engine::SliceSettingsView EngineImpl::GetSliceSettings() const
{
    const SliceSettings settings = ReadSliceSettings(*this);
    SliceSettingsView view;
    view.mode = settings.mode;
    view.sensitivity = settings.sensitivity / 65535.0f;
    view.grid = settings.grid;
    view.edited = settings.edited != 0;

    // Detect and manual mode have no grid of their own, and their view lists the beat grids.
    double (*segment)(double, double, u8) =
        settings.mode == 2 ? &CalculateSplitSegmentLength<false> : &CalculateSplitSegmentLength<true>;
    const double length = GetSampleRef().ref.GetTrim().second, beats = GetNumBeats();
    const double shortest = GetSample().GetSampleRate() * 0.1;
    u32 first = 0;
    // Skips the grids whose segment is the whole trim, since they would not cut anything. For
    // 88200 frames at 44100 Hz and 4 beats, grids 0 to 2 are skipped and first becomes 3.
    while (first < 9 && !(segment(length, beats, u8(first)) < length))
        ++first;
    // first is 9 when no grid divides the trim; the limit keeps the pointer inside the table.
    view.grids = kGrids + std::min(first, 8u);
    // Searches from the finest grid down for one with segments of at least 0.1 s. In the same
    // example grid 7 gives 2756 frames, below 4410, and grid 6 gives 5512, so the view holds the 4
    // grids from 3 to 6.
    for (u32 g = 9; g-- > first;)
        if (segment(length, beats, u8(g)) >= shortest)
        {
            view.gridCount = g - first + 1;
            break;
        }
    return view;
}

// ---- slice points ----

SlicePoints EngineImpl::ApplyDetect(const EngineImpl& engine, const SliceSettings& settings)
{
    const Strova::Reference<SliceList, false> list = Transients(engine);
    // The same curve as Slicer::ScaleSensitivity over the stored range: 0 asks for a strength
    // above about 0.5, 65535 for one above about 0.004.
    const float threshold = std::exp2(float(settings.sensitivity) * -0.000106448955f - 0.9965903f);
    const auto [trimStart, trimLength] = engine.GetSampleRef().ref.GetTrim();
    const Strova::s64 trimEnd = Strova::s64(trimStart) + trimLength;

    SlicePoints points;
    // The trim start is a slice point whatever its strength, and it must stay first because the
    // gap test below measures from it.
    points.Push(SlicePoint{trimStart, 1.0f});
    for (const Strova::Tuple<int, float>& entry : list->GetValue())
    {
        const int frame = Strova::Get<0>(entry);
        if (frame >= trimStart && frame < trimEnd && Strova::Get<1>(entry) > threshold)
            points.Push(SlicePoint{frame, Strova::Get<1>(entry)});
    }
    if (points.GetSize() > 1)
    {
        // A rate that is no number or out of range (a damaged file) gives no minimum gap.
        const double gap = std::trunc(double(engine.GetSample().GetSampleRate()) * 0.025);
        const s32 m = std::isfinite(gap) && gap > 0.0 ? static_cast<s32>(std::min(gap, 2147483647.0)) : 0;
        // Also removes a duplicate: detection lists frame 0 with strength 1, so a trim that starts
        // at 0 gets that frame twice. At 44100 Hz the minimum gap is 1102 frames.
        if (points[1].frame - points[0].frame < m) points.Remove(1);
        if (trimEnd - points.GetLast().frame < m) points.Remove(points.GetSize() - 1);
    }
    return points;
}

SlicePoints EngineImpl::Divide(const DSP::Sample& sample, std::pair<s32, s32> trim, double segment)
{
    // A last segment less than a frame short of a whole one (a loop cut a frame short of its
    // beats) is whole: its grid line keeps its slice.
    const double parts = (trim.second + (segment > 1.0 ? 1.0 : 0.0)) / segment;
    // The fraction is dropped and its frames go to the last slice: 3.6 parts give 3 points, the
    // third slice running for 1.6 segments. A count that is NaN, below 1 or too large becomes a
    // single slice.
    const u32 n = parts >= 1.0 && parts < 2147483648.0 ? static_cast<u32>(parts) : 1;
    const Strova::Tuple<int, int> whole(0, static_cast<int>(std::min<u32>(sample.GetFrameCount(), 0x7FFFFFFF)));
    SlicePoints points;
    points.Push(SlicePoint{trim.first, 1.0f});
    // The first frame at or after the grid line (rounding noise aside): a frame short of a beat
    // would put the slice on the tick before it, a whole tick early at any tempo.
    for (u32 i = 1; i < n; ++i)
        points.Push(SlicePoint{
            DSP::FindZeroX(sample, whole, trim.first + static_cast<s32>(std::ceil(i * segment - 1e-6)), 512), 1.0f});
    return points;
}

SlicePoints EngineImpl::ApplyGrid(const EngineImpl& engine, const SliceSettings& settings)
{
    const std::pair<s32, s32> trim = engine.GetSampleRef().ref.GetTrim();
    return Divide(engine.GetSample(), trim,
                  CalculateSplitSegmentLength<true>(trim.second, engine.GetNumBeats(),
                                                    std::min<u8>(settings.grid, kGridFinest)));
}

SlicePoints EngineImpl::ApplySplit(const EngineImpl& engine, const SliceSettings& settings)
{
    const std::pair<s32, s32> trim = engine.GetSampleRef().ref.GetTrim();
    // The beat count is passed as 0 because the split variant never reads it.
    return Divide(engine.GetSample(), trim,
                  CalculateSplitSegmentLength<false>(trim.second, 0.0, std::min<u8>(settings.grid, kGridFinest)));
}

SlicePoints EngineImpl::ApplyManual(const EngineImpl& engine, const SliceSettings&)
{
    // With just the trim start as a point, choosing this mode makes Apply discard the slices that
    // start elsewhere.
    SlicePoints points;
    points.Push(SlicePoint{engine.GetSampleRef().ref.GetTrim().first, 0.0f});
    return points;
}

// ---- choosing a mode ----

// Each mode's settings and its re-slice are one undo step under the mode's name.
void EngineImpl::Detect(float sensitivity)
{
    Transaction transaction(*this, Strova::MakeView(kSliceFns[0].name));
    SliceSettings settings = ReadSliceSettings(*this);
    settings.mode = 0;
    // Clamped before scaling, because a value outside the u16 range must not reach the cast. 0.5
    // is stored as 32767.
    settings.sensitivity = static_cast<u16>(std::clamp(sensitivity, 0.0f, 1.0f) * 65535.0f);
    StoreSliceSettings(settings);
    // A REX loop's slices give way to the audio's own attacks from now on.
    if (IsREX(GetSample())) RemoveList(*this, GetSample());
    Apply(*this, settings, false);
}

void EngineImpl::Split(SliceGrid grid, bool equal)
{
    Transaction transaction(*this, Strova::MakeView(kSliceFns[equal ? 2 : 1].name));
    SliceSettings settings = ReadSliceSettings(*this);
    settings.mode = equal ? 2 : 1;
    // The same grid number means parts per beat in mode 1 and parts of the whole trim in mode 2,
    // so the two are stored together.
    settings.grid = grid;
    StoreSliceSettings(settings);
    Apply(*this, settings, false);
}

void EngineImpl::Manual()
{
    Transaction transaction(*this, Strova::MakeView(kSliceFns[3].name));
    SliceSettings settings = ReadSliceSettings(*this);
    settings.mode = 3;
    StoreSliceSettings(settings);
    Apply(*this, settings, false);
}

// ---- re-slicing ----

void EngineImpl::Apply(EngineImpl& engine, const SliceSettings& stored, bool rebuild)
{
    SliceSettings settings = stored;
    Normalise(settings);
    const bool preserve = GetPreserveSettings();
    // A copy rather than a reference, because the makers still read the old slices after groups
    // have been cleared, added or moved.
    const SliceMap old = engine.GetSlices();
    const std::pair<s32, s32> trim = engine.GetSampleRef().ref.GetTrim();
    const bool rex = IsREX(engine.GetSample());
    // Without old slices there is nothing to copy from, so plain slices are made even when
    // settings are to be preserved.
    const SliceMaker make = old.slices.GetSize() > 0 && preserve
                                ? (rex ? &MakePreservedRexSlice : &MakePreservedSlice)
                                : &MakeSlice;
    // A stored mode above 3 is handled as manual slicing.
    const SliceFn& fn = kSliceFns[std::min<u8>(settings.mode, 3)];
    Transaction transaction(engine, Strova::MakeView(fn.name));
    if (rebuild)
    {
        // A rebuild makes a new group for every point, even where an old slice starts on the same
        // frame; the other branch reuses such groups.
        Sampler::ClearGroups(engine, true);
        const SlicePoints points = fn.apply(engine, settings);
        for (const SlicePoint& p : points)
            make(engine, old, trim, p.frame);
    }
    else
    {
        const SlicePoints points = fn.apply(engine, settings);
        Strova::Array<const Slice*> leftovers;
        for (const auto& item : old.slices)
            leftovers.Push(&item.value);
        for (u32 i = 0; i < points.GetSize(); ++i)
        {
            Group* kept = nullptr;
            // Only an exact start matches, and a matched slice leaves the list so that it serves
            // one point. With old starts 0, 100 and 200 and points 0, 150 and 200, two groups are
            // kept, one is made for 150, and the one at 100 is discarded below.
            for (u32 k = 0; k < leftovers.GetSize(); ++k)
                if (leftovers[k]->start == points[i].frame)
                {
                    kept = leftovers[k]->group.Get();
                    leftovers.Remove(k);
                    break;
                }
            Group& group = kept ? *kept : make(engine, old, trim, points[i].frame);
            // Kept and new groups alike take the point's index, which puts the group list in point
            // order.
            group.SetIndex(i);
        }
        for (const Slice* s : leftovers)
            s->group->Discard(false);
        // A kept slice may have gained a nearer neighbour. The map is taken again to measure the
        // new natural lengths, and a stored length beyond them is cleared: 800 frames go when the
        // next slice now starts after 500, while 300 would stay.
        if (old.flags & (kSliceHasLength | kSliceLoops))
        {
            const SliceMap now = engine.GetSlices();
            for (const auto& item : now.slices)
                if (engine.HasLength(*item.value.group) &&
                    ReadProperty<s32>(SetOf(*item.value.group), Property::kLength, 0) > item.value.naturalLength)
                    engine.ClearSliceProperty(*item.value.group, Property::kLength, WView());
        }
    }
    // Never without a slice: one at the trim start, where the trim begins.
    if (engine.GetComponent().groups.GetCount() == 0) engine.AddSlice(static_cast<u32>(std::max(trim.first, 0)), false);
    // Has to come after AddSlice, which sets the edited mark through SetDirtyFlag.
    settings.edited = 0;
    engine.StoreSliceSettings(settings);
    engine.IncrementState();
    engine.RequestMap();
}

// ---- single slices ----

Group& EngineImpl::AddSlice(u32 frame, bool copy)
{
    const SliceMap& map = GetSlices();
    // Becomes the index of the last slice that starts before frame, relying on the map's start
    // order; -1 when frame lies before all of them.
    s32 d = -1;
    for (u32 i = 0; i < map.slices.GetSize(); ++i)
    {
        const Slice& slice = map.slices.GetValue(i);
        if (slice.start == static_cast<s32>(frame))
        {
            Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning,
                                         "Zirv AddSlice at existing position");
            // Returns before the transaction opens, so asking for an occupied position changes
            // nothing and leaves no undo step.
            return *slice.group;
        }
        if (slice.start < static_cast<s32>(frame)) d = static_cast<s32>(i);
    }
    Group* enclosing = d >= 0 ? map.slices.GetValue(static_cast<u32>(d)).group.Get() : nullptr;
    Transaction transaction(*this, Strova::MakeView(L"Add Slice"));
    Group& group = Sampler::Group::Create(*this);
    SetLastPlayedRt(&group);
    if (copy && enclosing)
    {
        // The copied loop is stored in absolute frames of the enclosing slice, and length and
        // shift were set for its place too, so all three are cleared.
        group.Paste(enclosing->Copy().GetView());
        for (Strova::Key key : {Property::kLoop, Property::kLength, Property::kShift})
            ClearSliceProperty(group, key, WView());
    }
    // Places the group right behind the enclosing one, or first when d is -1. Position is written
    // after the paste, which would overwrite it.
    group.SetIndex(static_cast<u32>(d + 1));
    group.properties->SetIntegral<s32>(Property::kPosition, static_cast<s32>(frame));
    // The new slice shortens the enclosing one, so the map is fetched again for its natural
    // length. In a slice from 0 to 1000 with a length of 800, adding one at 500 clears that
    // length.
    if (enclosing)
        if (const Slice* before = GetSlice(GetSlices(), *enclosing);
            before && HasLength(*enclosing) &&
            ReadProperty<s32>(SetOf(*enclosing), Property::kLength, 0) > before->naturalLength)
            ClearSliceProperty(*enclosing, Property::kLength, WView());
    SetDirtyFlag();
    return group;
}

bool EngineImpl::DropSlice(Group& group, bool choke)
{
    Sampler::ComponentImpl& c = GetComponent();
    // The last remaining slice is never dropped; false tells the caller that nothing changed.
    if (c.groups.GetCount() < 2) return false;
    const s32 trimStart = GetSampleRef().ref.GetTrim().first;
    // When the slice at the trim start goes, its successor moves there, so the audio from the trim
    // start on still belongs to a slice. This has to precede Discard, while group can still name
    // its successor.
    if (CalculateBounds(group).start == trimStart)
        if (Group* next = group.GetNext()) next->properties->SetIntegral<s32>(Property::kPosition, trimStart);
    group.Discard(choke);
    return true;
}

void EngineImpl::RemoveSlice(Group& group, bool choke)
{
    // DropSlice leaves the edited mark alone, so it is set here, and only when a slice really
    // went.
    if (DropSlice(group, choke)) SetDirtyFlag();
}
} // namespace Zirv
