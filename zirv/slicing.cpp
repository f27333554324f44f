#include "zirv/engine_impl.h"

#include "strova/core/debug.h"
#include "zove/core_network.h"

#include <algorithm>
#include <cmath>

// Slicing settings, re-slicing and single-slice edits. Every mode cuts the trim at its start
// only (one slice) until transient detection and the grids join; the re-slicing around it keeps
// what the user set on slices whose start stays.
namespace Zirv
{
namespace
{
Strova::Address BytesAt(Strova::Key key) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key); }

constexpr Engine::SliceGrid kGrids[9] = {Engine::SliceGrid(0), Engine::SliceGrid(1), Engine::SliceGrid(2),
                                          Engine::SliceGrid(3), Engine::SliceGrid(4), Engine::SliceGrid(5),
                                          Engine::SliceGrid(6), Engine::SliceGrid(7), Engine::SliceGrid(8)};

const wchar_t* const kModeNames[4] = {L"Detect Transients", L"Apply Grid", L"Apply Split", L"Manual Slice"};

struct Point
{
    s32 frame;
    float strength;
};

Strova::Array<Point> SlicePoints(const EngineImpl& engine, const SliceSettings& settings)
{
    Strova::Array<Point> points;
    points.Push(Point{engine.GetSampleRef().ref.GetTrim().first, settings.mode == 3 ? 0.0f : 1.0f});
    return points;
}

Group& MakeSlice(EngineImpl& engine, s32 frame)
{
    Group& group = Sampler::Group::Create(engine);
    engine.SetSliceProperty(group, Property::kPosition, frame, {});
    return group;
}
} // namespace

SliceSettings EngineImpl::ReadSliceSettings(const EngineImpl& engine)
{
    SliceSettings settings;
    Strova::Object* found = nullptr;
    engine.GetPropertySet().GetSet().OnQueryObject(BytesAt(Property::kSliceData), found);
    if (found && found->IsKindOf(Strova::File::ByteArray::kObjectType))
    {
        const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
        if (bytes.GetSize() >= sizeof settings) std::memcpy(&settings, bytes.GetData(), sizeof settings);
    }
    return settings;
}

void EngineImpl::StoreSliceSettings(const SliceSettings& settings)
{
    SliceSettings written = settings;
    written.reserved = 0;
    written.reserved2 = 0;
    Zove::Component::Record record(GetPropertySet());
    StoreProperty(GetPropertySet().GetSet(), Property::kSliceData, &written, sizeof written);
}

void EngineImpl::SetDirtyFlag()
{
    SliceSettings settings = ReadSliceSettings(*this);
    settings.edited = 1;
    StoreSliceSettings(settings);
    IncrementState();
    RequestMap();
}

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

void EngineImpl::Detect(float sensitivity)
{
    SliceSettings settings = ReadSliceSettings(*this);
    settings.mode = 0;
    settings.sensitivity = static_cast<u16>(std::clamp(sensitivity, 0.0f, 1.0f) * 65535.0f);
    StoreSliceSettings(settings);
    Apply(*this, settings, false);
}

void EngineImpl::Split(SliceGrid grid, bool equal)
{
    SliceSettings settings = ReadSliceSettings(*this);
    settings.mode = equal ? 2 : 1;
    settings.grid = grid;
    StoreSliceSettings(settings);
    Apply(*this, settings, false);
}

void EngineImpl::Manual()
{
    SliceSettings settings = ReadSliceSettings(*this);
    settings.mode = 3;
    StoreSliceSettings(settings);
    Apply(*this, settings, false);
}

Engine::SliceSettingsView EngineImpl::GetSliceSettings() const
{
    const SliceSettings settings = ReadSliceSettings(*this);
    SliceSettingsView view;
    view.mode = settings.mode;
    view.sensitivity = settings.sensitivity / 65535.0f;
    view.grids = kGrids;
    view.gridCount = 9;
    view.grid = std::min<u8>(settings.grid, 9);
    view.edited = settings.edited != 0;
    return view;
}

void EngineImpl::Apply(EngineImpl& engine, const SliceSettings& stored, bool rebuild)
{
    const SliceMap old = engine.GetSlices();
    Transaction transaction(engine, Strova::MakeView(kModeNames[std::min<u8>(stored.mode, 3)]));
    const Strova::Array<Point> points = SlicePoints(engine, stored);
    if (rebuild)
    {
        Sampler::ClearGroups(engine, true);
        for (const Point& p : points)
            MakeSlice(engine, p.frame);
    }
    else
    {
        Strova::Array<Group*> leftovers;
        for (const auto& item : old.slices)
            leftovers.Push(item.value.group.Get());
        for (u32 i = 0; i < points.GetSize(); ++i)
        {
            Group* kept = nullptr;
            for (u32 k = 0; k < leftovers.GetSize(); ++k)
                if (CalculateBounds(*leftovers[k]).start == points[i].frame)
                {
                    kept = leftovers[k];
                    leftovers.Remove(k);
                    break;
                }
            Group& group = kept ? *kept : MakeSlice(engine, points[i].frame);
            group.SetIndex(i);
        }
        for (Group* g : leftovers)
            g->Discard(false);
    }
    if (engine.GetComponent().groups.GetCount() == 0) MakeSlice(engine, 0);
    SliceSettings settings = stored;
    settings.edited = 0;
    engine.StoreSliceSettings(settings);
    engine.IncrementState();
    engine.RequestMap();
}

Group& EngineImpl::AddSlice(u32 frame, bool copy)
{
    const SliceMap& map = GetSlices();
    s32 d = -1;
    for (u32 i = 0; i < map.slices.GetSize(); ++i)
    {
        const Slice& slice = map.slices.GetValue(i);
        if (slice.start == static_cast<s32>(frame))
        {
            Strova::Debug::Detail::Print(Zove::Core::GetLog(), Strova::Debug::kLogWarning, "Zirv AddSlice at existing position");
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
        group.Paste(enclosing->Copy().GetView());
        for (Strova::Key key : {Property::kLoop, Property::kLength, Property::kShift})
            ClearSliceProperty(group, key, {});
    }
    group.SetIndex(static_cast<u32>(d + 1));
    group.properties->SetIntegral<s32>(Property::kPosition, static_cast<s32>(frame));
    if (enclosing)
        if (const Slice* before = GetSlice(GetSlices(), *enclosing);
            before && HasLength(*enclosing) &&
            ReadProperty<s32>(SetOf(*enclosing), Property::kLength, 0) > before->naturalLength)
            ClearSliceProperty(*enclosing, Property::kLength, {});
    SetDirtyFlag();
    return group;
}

void EngineImpl::RemoveSlice(Group& group, bool choke)
{
    Sampler::ComponentImpl& c = GetComponent();
    if (c.groups.GetCount() < 2) return;
    if (CalculateBounds(group).start == GetSampleRef().ref.GetTrim().first)
        if (Group* next = group.GetNext())
            next->properties->SetIntegral<s32>(Property::kPosition, GetSampleRef().ref.GetTrim().first);
    group.Discard(choke);
    SetDirtyFlag();
}
} // namespace Zirv
