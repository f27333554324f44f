#pragma once
#include "app/orisca/modulation.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/scroller.h"
#include "strova/glx/standard_messages.h"

// The modulation matrix of the selection's focus group as a scrolling list: one row per
// connection (enable, source, amount, destination, remove) and an add row. Every edit goes to
// the same connection of every selected group that has it, as one undo step. Main thread.
namespace SamplerV3
{
class MatrixView : public Strova::RAZ::ScrollerType<Strova::RAZ::List>
{
public:
    class Connection : public Strova::RAZ::Object
    {
    public:
        Connection(MatrixView& view, Zove::Matrix::Component& matrix, unsigned index,
                   const Zove::Matrix::Connection& connection, bool withButtons);
        ~Connection() override;

        void OnUpdate() override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        void ToggleEnable();
        void Remove();
        void BeginSetValue();
        // The typed entry's apply step, made when its box opens: the text read as a number,
        // divided, goes to the connections this row stood for then (those still the same
        // connection), even when a focus change has rebuilt the rows since.
        using TypedAmount = Strova::FnOfType<void(const Strova::Array<wchar_t>&)>;
        TypedAmount BeginTypedAmount(float divisor);
        void ApplyTypedAmount(const Strova::Array<wchar_t>& text, float divisor) { BeginTypedAmount(divisor)(text); }

        Strova::RAZ::Button& GetEnable() const { return *m_enable; }
        Strova::RAZ::Popup& GetSource() const { return *m_source; }
        Strova::RAZ::Popup& GetDest() const { return *m_dest; }
        Strova::RAZ::Poti& GetSlider() const { return *m_slider; }
        Strova::RAZ::Button& GetRemove() const { return *m_remove; }

    private:
        void Drag(Strova::RAZ::Transaction stage);
        float Range() const;
        void ShowAmount(float amount);

        MatrixView& m_view;
        Zove::Matrix::Component& m_matrix;
        Strova::u16 m_index;
        bool m_withButtons;
        Strova::Reference<Strova::RAZ::Button, false> m_enable;
        Strova::Reference<Strova::RAZ::Popup, false> m_source;
        Strova::Reference<Strova::RAZ::Popup, false> m_dest;
        Strova::Reference<Strova::RAZ::Poti, false> m_slider;
        Strova::Reference<Strova::RAZ::Button, false> m_remove;
    };

    explicit MatrixView(ModSelection& selection);
    ~MatrixView() override;

    void OnUpdateMap(Strova::u32 flags);
    void OnSetStyle(const Strova::RAZ::Style& style) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    ModSelection& GetSelection() const { return m_selection; }
    Strova::RAZ::Popup& GetAddButton() const { return *m_addButton; }
    // Whether the rows stack vertically (and so carry their enable and remove buttons).
    bool IsVertical() const { return Strova::RAZ::Detail::ListAxis(GetContent()); }

private:
    friend class Connection;
    // Whether a dragged source is a modulator of this view's engine.
    bool Accepts(const Strova::RAZ::Msg& message, Strova::Key messageKey, Strova::Key* sourceKey) const;
    void ConnectSelection();

    using DragRecord = Strova::Tuple<Zove::Matrix::Component*, Strova::Reference<Zove::Component::Record, false>>;

    ModSelection& m_selection;
    Strova::SignalListener<Strova::u32> m_listener;
    Strova::u32 m_lastMatrixCount = 0;
    const Zove::Component* m_matrixComponent = nullptr;
    Strova::u32 m_lastEffectsCount = 0;
    const Zove::Component* m_effectsComponent = nullptr;
    const Strova::Object* m_shownGroup = nullptr;
    Strova::Reference<Strova::RAZ::Object, false> m_addRow;
    Strova::Reference<Strova::RAZ::Popup, false> m_addButton;
    bool m_revealPending = false;
    const Strova::RAZ::Style* m_rowStyle;
    const Strova::RAZ::Style* m_enableStyle;
    const Strova::RAZ::Style* m_sourceStyle;
    const Strova::RAZ::Style* m_sliderStyle;
    const Strova::RAZ::Style* m_destStyle;
    const Strova::RAZ::Style* m_removeStyle;
    // The open amount drag: the network transaction and one record per target.
    Strova::Reference<Zove::Internal::NetworkTransaction, false> m_dragTransaction;
    Strova::Array<DragRecord> m_dragRecords;
};
} // namespace SamplerV3
