#pragma once
// The snapshots panel of the root view: a mode bar ("Scenes", "Patterns"), a scroller with the
// snapshots of a group or the patterns of the focused event player, and a toolbar with add,
// remove and options. Its flags and width travel with the root view's layout. Main thread only.
#include "app/streamable.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/scroller.h"
#include "strova/glx/style.h"

namespace Tessaline
{
class HintFile;
class iGroup;
class iStructure;

class SnapshotsView : public Strova::RAZ::Object, public Streamable
{
public:
    class Private;
    using Selection = Strova::RAZ::AbstractList::Selection;

    // What the panel asks of the list it shows.
    class Interface
    {
    public:
        virtual void Connect(iGroup& group) = 0;
        virtual void Add() = 0;
        virtual void RemoveSelection(const Selection& selection) = 0;
        virtual void Reorder(Strova::u32 from, Strova::u32 to) = 0;
        virtual void Recall(Strova::u32 index) = 0;
        virtual void PopulateItemMenu(Strova::u32, Strova::RAZ::Menu&) {}
        virtual void PopulateMenu(Strova::RAZ::Menu& menu) = 0;
        virtual void PopulateOptionsMenu(Strova::RAZ::Menu& menu) = 0;
        virtual bool OnDragOverX(Strova::RAZ::Object& source) = 0;
        virtual bool OnDragDropX(Strova::RAZ::Object& source) = 0;

    protected:
        ~Interface() = default;
    };

    // Flag bits: the lists follow the current group; pattern mode.
    static constexpr Strova::u8 kTrackFocus = 1, kPatternMode = 2;
    static constexpr Strova::u16 kStateVersion = 0xFFFE;

    // The root view binds it where its layout places the panel.
    static Strova::Reference<SnapshotsView> Create(iStructure& structure, HintFile& hints);

    SnapshotsView(iStructure& structure, HintFile& hints);
    ~SnapshotsView() override;

    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    // True for a vertical column, false for a bar.
    void SetAxis(bool vertical);
    void SetGroup(iGroup& group);

    bool IsVertical() const { return axis != 0; }
    Strova::RAZ::List& GetList() const { return scroller->GetContent(); }
    Interface* GetInterface() const { return current; }

    iGroup* rootGroup;
    Strova::Reference<iGroup> group;
    Strova::u8 flags = kTrackFocus;
    Strova::u8 axis = 0;
    Interface* current = nullptr;
    // The panel style's Item and Item > TextEdit, for the lists' items and rename field.
    const Strova::RAZ::Style* itemStyle;
    const Strova::RAZ::Style* textEditStyle;
    Strova::Reference<Strova::RAZ::Object> modeBar;
    Strova::Reference<Strova::RAZ::Button> modeButtons[2];
    Strova::Reference<Strova::RAZ::Object> toolbar;
    Strova::Reference<Strova::RAZ::Popup> options;
    Strova::Reference<Strova::RAZ::Button> add, remove;
    Strova::Reference<Strova::RAZ::ScrollerType<Strova::RAZ::List>> scroller;
    Strova::Reference<Strova::RAZ::Button> restore;
    Strova::u32 refreshDepth = 0;
};
} // namespace Tessaline
