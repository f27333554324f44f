#pragma once
// The modulation matrix of the focused group: a row per connection (enable, source, amount,
// destination, remove) and an "Add" popup below them. Every row edit reaches the selected groups
// whose connection at that index routes the same source to the same destination, as one undo
// step. Modulation sources dropped on the view add a connection, on a row replace its source.
// Main thread only.
#include "app/sampler/targets.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/scroller.h"

namespace Sampler
{
// One step "Add Modulator": {enabled, source, destination, 0.5} on every selected group's matrix.
void AddModulator(Selection& selection, Strova::Key source, Strova::Key destination);
// One step "Set Modulation Source" on the targets of the focused group's row.
void SetSource(Selection& selection, u32 index, Strova::Key source);
// The slider's position x in -1..1 stores x^3 x range(destination); the result is the amount.
float SetAmount(Zove::Matrix::Component& component, Zove::Component::Record& record, u32 index, float x);
float GetAmount(const Zove::Matrix::Component& component, u32 index);
// The focused group's sources in registration order, separated into their families; a choice
// adds a connection (Add menu) or sets the row's source.
void PopulateAddMenu(Strova::RAZ::Menu& menu, Selection& selection);
void PopulateSourceMenu(Strova::RAZ::Menu& menu, Selection& selection, u32 index);

namespace Detail
{
// The sources after which the source menus put a separator, sorted.
Strova::Array<Strova::Key> GetSeparators(Selection& selection);
} // namespace Detail

class MatrixView : public Strova::RAZ::ScrollerType<Strova::RAZ::List>
{
public:
    class Connection;

    explicit MatrixView(Selection& selection);
    ~MatrixView() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    Selection& GetSelection() const { return *selection; }
    Strova::RAZ::Popup& GetAddPopup() { return addPopup; }
    Strova::RAZ::Object& GetFooter() { return footer; }
    // Whether a dragged object is a modulation source of this engine.
    bool Accepts(const Strova::RAZ::Object& dragged) const;

    struct Styles
    {
        const Strova::RAZ::Style* item;
        const Strova::RAZ::Style* parts[5]; // Enable, Source, Slider, Dest, Remove
    };
    const Styles& GetStyles() const { return styles; }

    // The amount drag in progress: its transaction and a record per target connection.
    void BeginAmountDrag(Connection& row);
    void PerformAmountDrag(Connection& row, float x);
    void EndAmountDrag();

private:
    void OnUpdateMap(u32 flags);
    void ListenToSelection(bool on);

    Strova::Reference<Selection, false> selection;
    Strova::SignalListener<u32> listener;
    Strova::Object* seenFocus = nullptr;
    // The focus's matrix and voice effects, whose change counts decide a rebuild.
    Strova::Reference<Zove::Component, false> matrixWatched;
    Strova::Reference<Zove::Component, false> fxWatched;
    u32 matrixSeen = 0;
    u32 fxSeen = 0;
    Strova::RAZ::Object footer;
    Strova::RAZ::Popup addPopup;
    Styles styles;
    bool pendingReveal = false;

    struct DragRecord
    {
        Strova::Reference<Zove::Matrix::Component, false> component;
        Strova::Reference<Zove::Component::Record, false> record;
    };
    Strova::Reference<Zove::Internal::NetworkTransaction, false> dragTransaction;
    Strova::Array<DragRecord> dragRecords;
    u32 dragIndex = 0;
};

class MatrixView::Connection : public Strova::RAZ::Object
{
public:
    Connection(MatrixView& view, Zove::Matrix::Component& component, u32 index, const Zove::Matrix::Connection& connection,
               bool buttons);
    ~Connection() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // One step "Enable Modulator" / "Disable Modulator" on every target.
    void ToggleEnable();
    // One step "Remove Modulator": the connection goes from every target.
    void Remove();
    // The typed amount ("Set Value"): a number over the scale, one step on every target.
    void Apply(const Strova::Array<wchar_t>& typed, float scale) { BeginTypedAmount(scale)(typed); }
    // The apply step made when the entry opens: it goes to the targets of that moment (those
    // still the same connection), even when a focus change has rebuilt the rows since.
    using TypedAmount = Strova::FnOfType<void(const Strova::Array<wchar_t>&)>;
    TypedAmount BeginTypedAmount(float scale);
    // The entry text and scale of "Set Value": a percentage for a destination of range 1.
    Strova::Array<wchar_t> GetEntryText(float& scale) const;

    MatrixView& view;
    Strova::Reference<Zove::Matrix::Component, false> component;
    u32 index;
    bool buttons;
    Strova::RAZ::Button enable;
    Strova::RAZ::Popup sourcePopup;
    Strova::RAZ::Poti slider;
    Strova::RAZ::Popup destPopup;
    Strova::RAZ::Button remove;
};
} // namespace Sampler
