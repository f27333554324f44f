#pragma once
// The page of one symbol in the documentation browser: its full name and kind, then the
// sections its documentation node holds, every name a link; Back and Forward walk the pages
// visited and restore the scroll position.
#include "nimbrel/views/database_view.h"
#include "strova/data/history.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"
#include "ide_documentation/documentation.h"

namespace Creator
{
class Documentation::InfoPanel : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // An entry: the page left, the page opened (32-bit each) and the body's scroll position
    // when it was left (two floats), little-endian.
    class NavigationHistory : public Strova::Data::History
    {
    public:
        explicit NavigationHistory(InfoPanel& panel) : m_panel(panel) {}
        void OnUndo(Strova::Data::Decoder& record) override { Restore(record, false); }
        void OnRedo(Strova::Data::Decoder& record) override { Restore(record, true); }
        void Restore(Strova::Data::Decoder& record, bool redo);

    private:
        InfoPanel& m_panel;
    };

    InfoPanel(Documentation& extension, Nimbrel::DatabaseView& view);
    ~InfoPanel() override;

    // Takes its styles from the view's "Info" again, after the view got its style.
    void Restyle();
    void ShowInfo(u32 id, bool record, bool unused = false);
    void OnUpdate() override;
    void NavigateTo(u64 symbol);

    Strova::RAZ::Object& AddSection(Strova::RAZ::Object& parent, const Strova::Array<wchar_t>& heading);
    void AddWord(Strova::RAZ::Object& parent, const Strova::Array<wchar_t>& text);
    void AddSymbol(Strova::RAZ::Object& parent, u64 symbol, bool method);
    void AddNamedArgument(Strova::RAZ::Object& parent, const Strova::Data::Dynamic& node);
    void ListOverloads(Strova::RAZ::Object& parent, const Strova::Data::Dynamic& overloads,
                       const Strova::Array<wchar_t>& heading, const Strova::Array<wchar_t>& name);

    Strova::Reference<Documentation> extension;
    Nimbrel::DatabaseView& view;
    Nimbrel::Database& database;
    const Strova::Array<wchar_t> placeholder;
    u32 current = 0;
    NavigationHistory history;
    bool selectionChanged = false;
    const Strova::RAZ::Style* infoStyle;
    const Strova::RAZ::Style* textStyle;
    const Strova::RAZ::Style* boldStyle;
    const Strova::RAZ::Style* groupStyle;
    Strova::RAZ::Button back;
    Strova::RAZ::Button forward;
    Strova::RAZ::Object title;
    Strova::RAZ::ScrollerType<Strova::RAZ::Object> body;
};
} // namespace Creator
