/*
 * Keeps one map object for each sampler zone, in stacking order, and asks for a redraw when the
 * held keys change. The change signal leads to OnUpdate, which rebuilds the zones array from the
 * sampler's groups, reusing child objects, and ends in Realign for the layout pass. Each zone
 * object unpacks its own range, fades and selection, and the map sorts by the key this leaves
 * behind.
 */
#include "app/orisca/editor/map_content.h"
#include "app/orisca/editor/editor_shared.h"
#include "orisca/words.h"
#include "strova/data/codec.h"
#include "strova/file/stream.h"
#include "strova/glx/desktop.h"
#include "strova/glx/layout_data.h"
#include "strova/glx/scenes.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/atomic.h"

#include <algorithm>

namespace OriscaX
{
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;

const Strova::ObjectClass MapContent::kObjectType(&RAZ::Object::kObjectType, &Strova::RunTimeTypeIndex<MapContent>::value, "OriscaX::MapContent",
                                  Strova::Key("OriscaX::MapContent"));
const Strova::ObjectClass MapContent::Zone::kObjectType(&RAZ::Zone::kObjectType, &Strova::RunTimeTypeIndex<MapContent::Zone>::value, "OriscaX::MapContent::Zone",
                                  Strova::Key("OriscaX::MapContent::Zone"));

bool GroupLockEnabled(const Zove::Module& module)
{
    // A module without the byte counts as unlocked; the mask keeps the table index at 0 or 1.
    const u8* byte = Detail::ReadByte(module, kGroupLock);
    return byte && Strova::Data::Detail::kChar_2_Bool[*byte & 1];
}

void EnableGroupLock(Zove::Module& module, bool on) { Detail::StoreByte(module, kGroupLock, Strova::Data::kBool_2_Char[on ? 1 : 0]); }

u32 MapContent::SortKey(u32 range, bool selected)
{
    const u32 low = range & 0xFF, width = (range >> 8) & 0xFF;
    // The width is subtracted so that wider zones get smaller keys: low key 60 gives 0x3C7400 at
    // width 12 and 0x3C6800 at width 24. Bit 24 puts selected zones after all others. The order
    // holds for widths up to 128, where the low half reaches 0.
    return (selected ? 1u << 24 : 0u) | low << 16 | ((0x8000u - width * 256u) & 0xFFFFu);
}

MapContent::MapContent(Interface& interface_)
    : interface(interface_), keyboard(&interface_.GetOriscaEngine().GetKeyboardMt())
{
    m_class = &kObjectType;
    // One less than the current count, so that the first OnClock sees a difference and draws keys
    // already held.
    lastKeyboardCount = Strova::System::AtomicLoad(keyboard->changes, Strova::System::kAcquire) - 1;
    changeListener = [this](u32) { Update(); };
    interface.GetSignal().Append(changeListener);
    EnableOnClock(true);
    Update();
}

MapContent::~MapContent()
{
    // The lambda captures this, so it has to leave the signal before the map is gone.
    changeListener.Leave();
    for (auto& z : zones)
        z->Detach();
}

void MapContent::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction& accommodateFunction,
                             RAZ::Core::LayoutFunction& alignFunction)
{
    ApplyStyle();
    accommodateFunction = &OnAccommodate;
    alignFunction = &OnAlign;
}

void MapContent::OnAccommodate(RAZ::Object& object, Strova::Object& layoutData)
{
    static_cast<RAZ::Detail::LayoutData&>(layoutData).measured = RAZ::Size(128.0f, 128.0f);
    (void)object;
}

void MapContent::OnClock(float)
{
    const u32 count = Strova::System::AtomicLoad(keyboard->changes, Strova::System::kAcquire);
    if (count == lastKeyboardCount) return;
    lastKeyboardCount = count;
    ++clockRedraws;
    Redraw();
}

void MapContent::OnUpdate()
{
    if (draggedZone)
    {
        // A full rebuild would detach the object that is being dragged, so the zones only refresh
        // their own data here.
        for (auto& z : zones)
            z->Update();
        return;
    }
    const Strova::Array<SamplerV3::Group*> selected = SamplerV3::GetSelectedGroups(interface);
    const bool locked = GroupLockEnabled(interface.GetOriscaEngine());
    // Previews are children too: they must be off the map before the loop below casts the first
    // child to Zone.
    for (auto& p : previews)
        Strova::Get<1>(p)->Detach();
    zones.Clear();
    RAZ::Core::Context bracket;
    for (SamplerV3::Group* g = interface.GetSamplerComponent().groups.GetFirst(); g; g = g->GetNext())
        for (SamplerV3::Zone* sz = g->zones.GetFirst(); sz; sz = sz->GetNext())
        {
            Reference<Zone> object;
            if (RAZ::Core::Object* first = GetFirstChild())
            {
                // The reference is taken before Detach, so that the object survives losing its
                // parent.
                object = Reference<Zone>(static_cast<Zone*>(first));
                object->Detach();
            }
            else
            {
                object = Reference<Zone>(new (*Strova::Detail::kStandardAllocator) Zone(*this));
                object->EnableMove(true, true);
                object->EnableResize(true, true);
            }
            object->zone = Reference<SamplerV3::Zone>(sz);
            object->Update();
            const bool enabled = !locked || std::find(selected.begin(), selected.end(), g) != selected.end();
            RAZ::Enable(*object, enabled);
            object->flags = u8((object->flags & ~Zone::kEnabled) | (enabled ? Zone::kEnabled : 0));
            // A reused object still carries the key of its former zone, so its update has to run
            // before sortKey is read.
            RAZ::Detail::UpdateNow(*object);
            // Before every earlier zone of the same key: the first in group order lies on top.
            const u32 key = object->sortKey;
            u32 at = 0;
            while (at < zones.GetSize() && zones[at]->sortKey < key)
                ++at;
            zones.Insert(at, object);
        }
    // What is left are surplus objects of the last build: ten objects for seven zones leave three.
    while (RAZ::Core::Object* left = GetFirstChild())
        static_cast<RAZ::Object*>(left)->Detach();
    for (auto& z : zones)
        z->SetParent(*this);
    // The previews lie on top of every zone.
    for (auto& p : previews)
        Strova::Get<1>(p)->SetParent(*this);
    Realign();
}

MapContent::Zone::Zone(MapContent& owner_) : owner(owner_) { m_class = &kObjectType; }

MapContent::Zone::~Zone() = default;

void MapContent::Zone::OnUpdate()
{
    if (zone.IsNull()) return;
    // From the lowest byte up: low key, key width, low velocity, velocity width. 0x80000C3C starts
    // at key 60, is 12 keys wide and covers all 128 velocities.
    const u32 range = GetKeyVelRange(*zone);
    const u32 keyLow = range & 0xFF, keyWidth = (range >> 8) & 0xFF;
    const u32 velLow = (range >> 16) & 0xFF, velWidth = range >> 24;
    SetRect(RAZ::Rect(float(keyLow), float(velLow), float(keyWidth), float(velWidth)));
    const bool selected = owner.interface.Selected(*zone);
    flags = u8((flags & ~kSelected) | (selected ? kSelected : 0));
    sortKey = SortKey(range, selected);
    const u32 fade = GetKeyVelFade(*zone);
    const u32 spans[4] = {keyWidth, keyWidth, velWidth, velWidth};
    for (u32 i = 0; i < 4; ++i)
        fades[i] = u8(std::min((fade >> (8 * i)) & 0xFF, spans[i]));
}

Reference<MapContent> CreateMapContent(Interface& interface)
{
    return Reference<MapContent>(new (*Strova::Detail::kStandardAllocator) MapContent(interface));
}
} // namespace OriscaX
