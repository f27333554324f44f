/*
 * Declares a tab group and the three view classes nested in it, each holding a reference to a
 * settings object that has to outlive it. LogView and ProfileView override OnClock, which gives
 * them a regular point to compare a remembered counter with the current one, while ResourcesView
 * holds a pool listener and has OnNotify for pool events. All three views take messages in
 * OnMessage and styles in OnSetStyle.
 */
#pragma once
// The console's "Debug" panel: the debug log as it arrives, the profilers of one channel and the
// resource pool the environment watches. Private to the environment; public members so that its
// tests can look at what each view holds.
#include "strova/core/debug.h"
#include "strova/core/key.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/form.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"
#include "strova/glx/split.h"
#include "strova/glx/vector.h"

#include <map>
#include <set>
#include <vector>

namespace Strova::Data
{
// Only references to this type are used below, so a declaration is enough and its header stays out
// of this one.
class Dynamic;
}
namespace Strova::RAZ
{
class StyleSheet;
}

namespace Strova::IDE
{
class DebugPanel : public RAZ::TabGroup
{
public:
    static const ObjectClass kObjectType;
    // Style state by log type; type 0 takes none.
    static constexpr Key kStates[3] = {Key(""), Key("Warning"), Key("Error")};
    // The settings entries.
    static constexpr Key kTabRecord{"IDE/Debug"}, kChannelRecord{0x96353AB2u}, kProfileRecord{"IDE/Console/Profile"};

    class LogView;
    class ProfileView;
    class ResourcesView;

    // The constructor takes no style sheet, so this is the entry that receives one along with the
    // settings.
    static Reference<RAZ::Object> Create(Data::Dynamic& settings, const RAZ::StyleSheet& sheet);

    explicit DebugPanel(Data::Dynamic& settings);
    ~DebugPanel() override;

    Data::Dynamic& settings;
};

class DebugPanel::LogView : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    // Going from 512 lines down to 256 makes room for 256 more, so a trim is not needed for each
    // new line. The second value must stay below the first.
    static constexpr u32 kMaxLines = 512, kKeptAfterTrim = 256;

    explicit LogView(Data::Dynamic& settings);
    ~LogView() override;

    void OnClock(float dt) override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnSetStyle(const RAZ::Style& style) override;
    RAZ::Object& OnCreateItem(u32 index);
    void Clear();

    Data::Dynamic& settings;
    // Neither this pointer nor seenState has an initialiser here, so the constructor must set both
    // before they are compared.
    const u32* state;
    u32 seenState;
    u32 read = 0;
    const Array<wchar_t> unknown;
    std::map<u32, Array<wchar_t>> names;
    std::set<u32> filter;
    // Growing or trimming the vector moves its items, so keep an index, not a pointer, across
    // either.
    std::vector<Debug::Detail::Item> kept;
    RAZ::ScrollerType<RAZ::Vector> lines;
    RAZ::Object toolbar;
    RAZ::Object channelBar;
    RAZ::Button clear;
    const RAZ::Style* buttonStyle;
    const RAZ::Style* rowStyle;

private:
    void BuildChannelButtons();
    // Holds the newest row until the list has taken it.
    Reference<RAZ::Object> m_made;
};

class DebugPanel::ProfileView : public RAZ::Split
{
public:
    static const ObjectClass kObjectType;
    struct Entry
    {
        Debug::Namespace* channel;
        u32 seen;
    };

    explicit ProfileView(Data::Dynamic& settings);
    ~ProfileView() override;

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnSetStyle(const RAZ::Style& style) override;
    void Reset();

    Data::Dynamic& settings;
    std::vector<Entry> entries;
    // Null until a channel is selected. A pointer into entries goes stale when that vector grows
    // or is cleared, so set this again whenever entries changes.
    Entry* selected = nullptr;
    Debug::Profiler* profiler = nullptr;
    RAZ::ScrollerType<RAZ::List> profilers;
    RAZ::ScrollerType<RAZ::List> details;
    Reference<RAZ::Object> detailRows[4];
    RAZ::Object toolbar;
    RAZ::Object channelBar;
    RAZ::Button reset;
    const RAZ::Style* buttonStyle;
    const RAZ::Style* rowStyle;
};

class DebugPanel::ResourcesView : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    static constexpr ArrayViewOfType<const wchar_t> kTTF{L"ttf", 3};

    explicit ResourcesView(Data::Dynamic& settings);
    ~ResourcesView() override;

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnSetStyle(const RAZ::Style& style) override;
    void OnNotify(File::ResourcePoolNotification notification, const Array<wchar_t>& a, const Array<wchar_t>& b);
    RAZ::Object& OnCreateLocatorItem(u32 index);
    // The array holds plain pointers, which keep nothing alive, so rows put there need another
    // owner such as m_filled.
    void OnPopulate(int first, int count, RAZ::Object** rows);

    Data::Dynamic& settings;
    // The environment's pool; the null pool while it is off.
    File::ResourcePool* pool;
    File::ResourcePool::Listener listener;
    u32 mode = 0;
    RAZ::ScrollerType<RAZ::Vector> rows;
    RAZ::Object header;
    RAZ::Button resources;
    RAZ::Button locators;
    const RAZ::Style* rowStyle;

private:
    // Members are destroyed in reverse order, so this reference and m_filled are released before
    // the scroller declared above them.
    Reference<RAZ::Object> m_made;
    std::vector<Reference<RAZ::Object>> m_filled;
};
} // namespace Strova::IDE
