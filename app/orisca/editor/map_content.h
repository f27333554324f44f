#pragma once
// The zone map: a 128 x 128 plane (x the key, y the velocity) on which every zone of every
// group is a rectangle, selected ones on top; it follows the editing interface and redraws
// when the engine's held keys change. Main thread only.
#include "app/orisca/interface.h"
#include "strova/glx/zone.h"

namespace OriscaX
{
// The engine module's "Group Lock": only the selected groups' zones take the mouse.
inline constexpr Strova::Key kGroupLock{Strova::u32(0xF2BCBCFD)};
bool GroupLockEnabled(const Zove::Module& module);
void EnableGroupLock(Zove::Module& module, bool on);

class MapContent : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    class Zone;

    // Unselected before selected, then by low key, then wider before narrower.
    static Strova::u32 SortKey(Strova::u32 range, bool selected);

    explicit MapContent(Interface& interface);
    ~MapContent() override;

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    void OnClock(float seconds) override;
    void OnUpdate() override;
    static void OnAccommodate(Strova::RAZ::Object& object, Strova::Object& layoutData);
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    Interface& interface;
    Strova::SignalListener<Strova::u32> changeListener;
    const Keyboard* keyboard;
    Strova::u32 lastKeyboardCount;
    // In sort-key order; a later zone goes before earlier ones of the same key.
    Strova::Array<Strova::Reference<Zone>> zones;
    // The zone whose handle is dragged; while set, updates keep the zone objects.
    SamplerV3::Zone* draggedZone = nullptr;
    // Counted by the tests: layout passes and redraw requests of the clock.
    Strova::u32 alignPasses = 0;
    Strova::u32 clockRedraws = 0;
};

class MapContent::Zone : public Strova::RAZ::Zone
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::u8 kEnabled = 1, kSelected = 2;

    explicit Zone(MapContent& owner);
    ~Zone() override;
    void OnUpdate() override;

    MapContent& owner;
    Strova::Reference<SamplerV3::Zone> zone;
    Strova::u32 sortKey = 0;
    Strova::u8 flags = 0;
    // Low key, high key, low velocity, high velocity: each at most the zone's span.
    Strova::u8 fades[4] = {0, 0, 0, 0};
};

Strova::Reference<MapContent> CreateMapContent(Interface& interface);
} // namespace OriscaX
