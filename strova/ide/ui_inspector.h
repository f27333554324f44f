#pragma once
// The object inspector, the console's "UI" panel: the live object trees of the program's
// windows in the property editor, the selection outlined in its window, and the pages
// "Performance" (counts of a window's last refresh) and "Layers" (layer kinds on and off).
#include "strova/core/array.h"
#include "strova/core/signal.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/list.h"
#include "strova/glx/margin.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/scroller.h"
#include "strova/glx/selector.h"
#include "strova/ide/property_editor.h"

#include <vector>

namespace Strova::Data
{
class Dynamic;
}
namespace Strova::RAZ
{
class StyleSheet;
class Window;
} // namespace Strova::RAZ

namespace Strova::IDE
{
class UI : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    // The property that adds a root: the address of a live object of a desktop window's tree.
    static constexpr Key kRootProperty{0x0241E56Eu};
    static constexpr Key kObjectsState{0x19EE34F3u};
    static constexpr Key kRecord{"IDE/UI"};
    enum Page : u32
    {
        kObjects = 0,
        kPerformance = 1,
        kLayers = 2,
    };

    // A page: told of restyles, of changes to the watched tree and of the selection.
    class Panel : public RAZ::Object
    {
    public:
        explicit Panel(UI& owner) : ui(&owner) {}
        void OnAttachWindow() override { Update(); }
        virtual void OnDesktopChange() {}
        virtual void OnFocus(RAZ::Object& /*root*/, RAZ::Object& /*object*/) {}
        UI* ui;
    };
    class Objects;
    class Performance;
    class Layers;
    // The styles the panel and its pages take, looked up once per style and kept in that
    // style's own store.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const RAZ::Style& style);
        static const CStyle& Retrieve(const RAZ::Style& style);

        const RAZ::Style *menu, *menuSection, *bar, *subGroup, *button, *popup, *list, *infoItem, *textEditor, *rectangle,
            *parentRectangle;
    };

    static Reference<RAZ::Object> Create(Data::Dynamic& settings, const RAZ::StyleSheet& sheet);
    UI(Data::Dynamic& settings, const RAZ::StyleSheet& sheet);
    ~UI() override;

    void OnFocus(RAZ::Object& object);
    void SelectPage(u32 page);
    void AddRoot(RAZ::Object& root);

    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    void OnClock(float) override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnStoreObject(Address address, Reference<Strova::Object>&& object) override;
    void OnSetProperty2(Address address, const void* value) override;

    Panel& GetPage() const { return *static_cast<Panel*>(current.Get()); }

    Data::Dynamic& settings;
    const RAZ::StyleSheet& sheet;
    SignalListener<RAZ::Object&> focusListener;
    u32 lastChange = 0;
    u64 signature = 0;
    Strova::Detail::WeakReference<RAZ::Object> watched;
    Strova::Detail::WeakReference<RAZ::Object> selected;
    std::vector<Strova::Detail::WeakReference<RAZ::Object>> roots;
    bool tracking = false;
    Reference<RAZ::Selector> pages;
    Reference<RAZ::Object> topBar, tabRow, toolArea;
    Reference<RAZ::Button> tabs[3];
    Reference<RAZ::Object> bottomBar;
    Reference<RAZ::Button> track;
    Reference<RAZ::Object> current;
    Reference<Panel> objects, performance, layers;
    RAZ::Rect lastRect;
    Reference<RAZ::Object> rectangle, parentRectangle;
};

class UI::Objects final : public UI::Panel
{
public:
    explicit Objects(UI& owner);
    ~Objects() override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnFocus(RAZ::Object& root, RAZ::Object& object) override { ShowObject(root, object); }
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void ShowObject(RAZ::Object& root, RAZ::Object& object);
    // The chooser's menu: one item per root, its address in hexadecimal.
    void FillMenu(RAZ::Menu& menu);

    Reference<RAZ::Object> chooser;
    Reference<Detail::PropertyEditor, false> editor;
    u32 busy = 0;
};

class UI::Performance final : public UI::Panel
{
public:
    explicit Performance(UI& owner);
    void OnClock(float) override;
    void OnDesktopChange() override;
    void OnFocus(RAZ::Object& root, RAZ::Object& object) override;
    void OnUpdate() override;
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnSetStyle(const RAZ::Style& style) override;

    Strova::Detail::WeakReference<RAZ::Object> observed;
    Reference<RAZ::Object> rows[7];
    u32 peaks[3] = {0, 0, 0};
};

class UI::Layers final : public UI::Panel
{
public:
    explicit Layers(UI& owner);
    void OnUpdate() override;
    // "ListSelect" from the list: the row's class takes the new state.
    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;

    // Toggle mode: a plain click on a row flips it.
    RAZ::ScrollerType<RAZ::List> list;
};

namespace Detail
{
// The object adapter: nodes are the live objects, their attributes read as text.
extern const PropertyEditorInterface& kObjectsInterface;
// "4" for equal sides, "8, 0" for equal pairs, else all four.
Array<char> MarginText(const RAZ::Margin& margin);
// The positioning of an alignment byte as the inspector names it.
Array<char> PositioningText(u8 alignFlags);
// The two clip flags as "true,false"; setting takes exactly two parts.
Array<char> ClipText(const RAZ::Object& object);
bool SetClip(RAZ::Object& object, ArrayViewOfType<const char> value);
// The object at the address when it is a live object of a desktop window's tree; else null.
RAZ::Object* FindLiveObject(u64 address);
// A window count with its peak: "12 / 40".
Array<wchar_t> PeakText(u32 count, u32 peak);
// The 8 bytes of the address, lower-case hexadecimal in memory order.
Array<wchar_t> AddressText(const void* object);

struct UIRecord
{
    u32 page = 0;
    bool tracking = false;
};
// Shorter than 5 bytes keeps the defaults.
UIRecord DecodeUIRecord(ArrayViewOfType<const u8> bytes);
Array<u8> EncodeUIRecord(const UIRecord& record);
} // namespace Detail
} // namespace Strova::IDE
