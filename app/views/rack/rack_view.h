#pragma once
// The rack view of one group: its chains of modules (levels) stacked along the view's axis in a
// flex split, one level open and scrolling with every frame shown, the others collapsed to
// their head frame. The navigation bar is the same view with small frames and tabs.
// Main thread only.
#include "app/views/flex_split.h"
#include "app/views/registrations.h"
#include "app/views/view_impl.h"
#include "strova/core/signal.h"
#include "strova/glx/scroller.h"
#include "strova/glx/size.h"

#include <vector>

namespace Tessaline
{
class RackView : public ViewImpl
{
public:
    // The styles a rack needs, looked up once per view style and kept on it.
    class CStyle : public Strova::Object
    {
    public:
        explicit CStyle(const Strova::RAZ::Style& style);
        static CStyle& Retrieve(const Strova::RAZ::Style& style);

        const Strova::RAZ::Style* level;
        const Strova::RAZ::Style* slot;
        const Strova::RAZ::Style* frame;
        const Strova::RAZ::Style* arrow;
        const Strova::RAZ::Style* tabs;
        const Strova::RAZ::Style* item;
        const Strova::RAZ::Style* module;
        // The slot style's margin and padding, both edges summed.
        Strova::RAZ::Size slotExtra;
    };

    // Kept on a level's head module under the view kind's key.
    struct State
    {
        bool open = false;
        Strova::s32 offset = 0;
    };
    using StateObject = Strova::ObjectOf<State>;

    class Frame : public ViewImpl::Frame
    {
    public:
        Frame(RackView& view, Engine::Module& module, Strova::RAZ::Orientation orientation);
        Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver kind, Strova::u8 flags) override;
        // Rebuild what the frame shows besides the editor for the module's track.
        virtual void Populate(iTrack& track);
        // The frame heads its level.
        virtual void MakeFirst();

        // 1, or 3 while the slot is blurred: the frame and its children are skipped.
        Strova::u8 hitTest = 1;
    };

    class Slot : public Strova::RAZ::Object
    {
    public:
        explicit Slot(Frame& frame);
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        Frame* frame;
    };

    // The content of one level.
    class Chain : public Strova::RAZ::Object
    {
    public:
        explicit Chain(RackView& view);
        ~Chain() override;
        void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                         Strova::RAZ::Core::LayoutFunction& alignFunction) override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

        // The slot a drag at `m` along the axis would insert before (after: behind the last).
        static bool FindDragTarget(const std::vector<Strova::RAZ::Rect>& frames, bool axis, float m, Strova::u32& at,
                                   bool& after);
        // Outside the visible range [offset, end] by more than the one point of rounding.
        static bool Blurred(float p, float s, float offset, float end) { return p < offset || p + s > end + 1.0f; }

        bool OnDragOver();
        bool SetDragTarget(Engine::Module& module, Slot& slot, bool after);
        void RemoveMarker();
        void OnViewPortNotification();
        // The chain's own aligning step after the standard one: frame sizes and the blur.
        void Align();
        RackView* view;
        // The viewport showing the chain, and the module the level was made for.
        Strova::RAZ::ViewPort* level = nullptr;
        Engine::Module* head = nullptr;
        std::vector<Slot*> slots;
        bool open = false;
        Strova::Reference<Strova::RAZ::Object> inner;
        Strova::RAZ::Size lastViewSize{0.0f, 0.0f};
        Strova::RAZ::Point lastRange{0.0f, 0.0f};
        // The drop target while a module is dragged over: a frame (null: none) and the side.
        Frame* insertFrame = nullptr;
        bool insertAfter = false;
        bool hasInsert = false;
        Strova::SignalListener<> scrollListener;
        Strova::RAZ::Core::LayoutFunction standardAccommodate = nullptr;
        Strova::RAZ::Core::LayoutFunction standardAlign = nullptr;
    };
    using LevelType = Strova::RAZ::ScrollerType<Chain>;

    static constexpr Strova::Key kStateIDs[4] = {Strova::Key("NavBar"), Strova::Key("NavBar"), Strova::Key("Strip"),
                                                 Strova::Key("Rack")};

    RackView(RootView& root, const Configuration& configuration, iGroup& group);
    ~RackView() override;

    void Reaccomodate() override;
    ViewImpl::Frame& OnCreateFrame(Engine::Module& module) override;
    Strova::RAZ::Object& OnPopulate() override;
    void OnFocus(const ViewImpl::Frame& frame, bool reveal) override;

    void OnOpen(Strova::RAZ::Object& level);
    void OnClose(Strova::RAZ::Object& level);

    // The module's state under this view's key, created when absent and `create` is set.
    State* GetState(Engine::Module& module, bool create) const;
    // The level the object lies in, or null.
    LevelType* FindLevel(const Strova::RAZ::Object& object) const;
    Strova::u32 LevelPosition(const LevelType& level) const;
    std::vector<LevelType*> Levels() const;
    // Focuses the module, or reveals its frame when it already has the focus.
    void FocusModule(Engine::Module& module);

    CStyle* cstyle;
    Strova::Key stateKey;
    Strova::u8 slotOrientation;
    Strova::Reference<FlexSplit> split;
    Strova::RAZ::Size maxFrameSize;

private:
    void Recurse(iTrack& track, LevelType* level, std::vector<Strova::Reference<LevelType>>& kept);
};

class NavigationBar : public RackView
{
public:
    class Frame : public RackView::Frame
    {
    public:
        Frame(NavigationBar& view, Engine::Module& module);
        void Populate(iTrack& track) override;
        void MakeFirst() override;

        Strova::Reference<Strova::RAZ::Object> decoration;
    };

    using RackView::RackView;
    ViewImpl::Frame& OnCreateFrame(Engine::Module& module) override;
};
} // namespace Tessaline
