#pragma once
// The graph view of one group: the group's input pins on one edge, its output pins on the
// other, one frame per module in between laid out by the group's track tree (chains along the
// flow axis, parallel chains side by side) and curved wires between the pins. Main thread only.
#include "app/views/registrations.h"
#include "app/views/view_impl.h"
#include "app/views/structure/wires.h"
#include "strova/glx/animation.h"
#include "strova/glx/viewport.h"

#include <map>
#include <utility>
#include <vector>

namespace Zove::Core
{
class Pin;
}
namespace Strova::System
{
class Graphic;
}
namespace Strova::RAZ
{
class Menu;
}

namespace Tessaline
{
class StructureView : public ViewImpl
{
public:
    // The styles of one view style, compiled once and kept in that style's store.
    class CStyle : public Strova::Object
    {
    public:
        explicit CStyle(const Strova::RAZ::Style& style);
        static CStyle& Retrieve(const Strova::RAZ::Style& style);

        const Strova::RAZ::Style* scroller;
        const Strova::RAZ::Style* content;
        const Strova::RAZ::Style* slot;
        const Strova::RAZ::Style* inputs;
        const Strova::RAZ::Style* outputs;
        // By whether the pin carries audio.
        const Strova::RAZ::Style* inputStyles[2];
        const Strova::RAZ::Style* outputStyles[2];
    };

    class Frame : public ViewImpl::Frame
    {
    public:
        Frame(StructureView& view, Engine::Module& module);
        Strova::Reference<Strova::RAZ::Object> inputRow;
        Strova::Reference<Strova::RAZ::Object> outputRow;
    };

    // One track of the tree: its frame, then its branches side by side, then what merges below.
    class Node : public Strova::RAZ::Object
    {
    public:
        Node(StructureView& view, Strova::RAZ::Object* parent, iTrack& track);
        ~Node() override;
        void Populate(iTrack& track);

        StructureView* view;
        iTrack* track;
        Strova::Reference<Strova::RAZ::Object> childRow;
        Strova::Reference<Strova::RAZ::Object> mergerRow;
    };

    class Pin : public Strova::RAZ::Object
    {
    public:
        Pin(StructureView& view, Zove::Core::Pin& pin, bool isSource);
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        // Nothing is drawn under the mouse but the wire.
        static Strova::RAZ::Object& GetCursor();

        StructureView* view;
        Zove::Core::Pin* pin;
        // Sends in this view: a module's output, or the group's own input.
        bool isSource;
    };

    using Connection = std::pair<Zove::Core::Pin*, Zove::Core::Pin*>;

    // The animated rebuild: lays the new content out at once, then over one second glides the
    // frames that stay, fades new ones in and removed ones out, and follows the content's size.
    // Ends with a plain rebuild, so the last state is the plain layout.
    class Transition : public Strova::RAZ::Animation
    {
    public:
        enum Action : Strova::u32
        {
            kMove = 0,
            kAppear = 1,
            kDisappear = 2,
        };
        struct Entry
        {
            Strova::Reference<ViewImpl::Frame> frame;
            Strova::RAZ::Point from;
            Strova::RAZ::Point to;
            Action action = kMove;
        };
        struct Curves
        {
            float move;
            float fadeIn;
            float fadeOut;
        };
        // The key of the size bounds and opacities the transition sets.
        static constexpr Strova::Key kKey{"StructureView::Transition"};
        static constexpr float kMaxSize = 8192.0f;

        // Frames reach their places and removed ones vanish in the first half second; new
        // ones fade in over the whole second.
        static Curves CurvesAt(float elapsed);

        Transition(StructureView& view, Strova::RAZ::ViewPort::View& viewport);
        ~Transition() override;

        void OnBegin() override;
        bool OnClock(float dt) override;
        void OnSkip() override;

        // A new entry of a module goes before the older ones; a lookup finds the first.
        Entry& AddEntry(ViewImpl::Frame& frame);
        Entry* FindEntry(const Engine::Module* module);

        StructureView* view;
        Strova::RAZ::ViewPort::View* viewport;
        std::multimap<const Engine::Module*, Entry> entries;
        Strova::RAZ::Size startSize;
        Strova::RAZ::Size endSize;
        float elapsed = 0.0f;
        bool finished = false;
    };

    // Half the size of an input event pin: added to a pin's position to find its wire's end.
    static inline Strova::RAZ::Point& st_pincenter = g_pincenter;

    StructureView(RootView& root, const Configuration& configuration, iGroup& group);
    ~StructureView() override;

    ViewImpl::Frame& OnCreateFrame(Engine::Module& module) override;
    Strova::RAZ::Object& OnPopulate() override;
    void OnFocus(const ViewImpl::Frame& frame, bool focused) override;
    void OnDetachWindow() override;
    bool OnStartTransition() override;

    // The wire graphic: every wire flattened into one line list.
    static Strova::System::Graphic& OnAlign(Strova::RAZ::Object& view);
    static void AddWire(Strova::Array<Strova::RAZ::Point>& points, const Strova::RAZ::Point& from,
                        const Strova::RAZ::Point& to)
    {
        WireGeometry::AddWire(points, from, to);
    }
    // The segments as one line list of width 2, made by the desktop's renderer.
    static Strova::System::Graphic& LineList(const Strova::Array<Strova::RAZ::Point>& points);
    // The connection under the mouse, or null.
    static Connection* LookupWire(StructureView& view);
    static void ShowHighlight(StructureView& view, Strova::System::Graphic& graphic);
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The background menu's pin commands after the add menu: "Paste" and the group's pins.
    void PopulateBackgroundMenu(Strova::RAZ::Menu& menu);
    // "Channel" for the project's event inputs, "Insert", "Disconnect" and "Remove".
    void PopulatePinMenu(Strova::RAZ::Menu& menu, Pin& pin);
    void OpenPinMenu(Pin& pin);
    // The pin loses the connection that feeds it (receiving) or all it feeds (sending).
    static void Disconnect(iGroup& group, Zove::Core::Pin* pin);
    // A wire follows the mouse from the pressed pin until the drag ends.
    void StartWireDrag(Pin& pin);
    void RemoveHighlight();
    // The pin sends in this view: a module's output or the group's own input.
    bool Sends(const Zove::Core::Pin& pin) const;

    // Where a pin object's wire ends, relative to the view.
    Strova::RAZ::Point PinCentre(const Strova::RAZ::Object& pin) const;
    // The wire ends of every connection, in connection order.
    std::vector<WireGeometry::Ends> WireEnds() const;

    Strova::Reference<CStyle> styles;
    Strova::Reference<Strova::RAZ::Object> inputBar;
    Strova::Reference<Strova::RAZ::Object> outputBar;
    Strova::Reference<Node> root;
    std::map<const Zove::Core::Pin*, Pin*> destinations;
    std::map<const Zove::Core::Pin*, Pin*> sources;
    std::vector<Connection> connections;
    std::vector<std::pair<Pin*, Pin*>> wires;
    Strova::RAZ::ViewPort::View* viewportView = nullptr;
    // The last entry is the running transition, null when none runs.
    std::vector<Transition*> transitions{nullptr};
    // While a wire is dragged from a pin.
    Strova::SignalListener<float> wireClock;
    Strova::SignalListener<Strova::RAZ::Object&> wireDragEnd;

private:
    Pin& MakePin(Strova::RAZ::Object& row, Zove::Core::Pin& pin, bool isSource);
    void MakeModulePins(Frame& frame);
    friend class Node;
};
} // namespace Tessaline
