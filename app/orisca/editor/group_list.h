#pragma once
// The group view's list: one row per group its filter passes, in the engine's order, then
// the add row. Rows are reused by group; a row renames (groups with zones only), enables and
// solos its group, takes sample drops, and starts group drags of the selected rows.
#include "app/orisca/editor/group_view.h"

namespace OriscaX
{
class Editor::GroupView::List : public Strova::RAZ::ScrollerType<Strova::RAZ::List>
{
public:
    class Item;
    struct Private;
    // The context menus' commands, built with the group clipboard; a command not installed
    // leaves its menu item disabled.
    enum Command : Strova::u32
    {
        kResetSettings,
        kCopySettings,
        kPasteSettings,
        kCopy,
        kPaste,
        kDuplicate,
        kRemove,
        kPasteNew,
        kCommandCount
    };
    struct Commands
    {
        void (*run[kCommandCount])(List& list) = {};
        // Whether the clipboard holds what a paste needs (settings or groups); absent: always.
        bool (*canPaste)(bool settings) = nullptr;
    };
    static Commands g_commands;

    explicit List(GroupView& owner);
    ~List() override;

    void SetFilter(Strova::Object& owner, Filter filter, const Strova::ArrayViewOfType<const wchar_t>& noun);
    // The shown groups the selection holds, in row order.
    Strova::Array<SamplerV3::Group*> GetSelectedRows() const;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    GroupView& owner;
    Tessaline::AbstractSelection& selection;
    Strova::SignalListener<Strova::u32> selectionListener;
    Strova::Object* filterOwner = nullptr;
    Filter filter = nullptr;
    Strova::ArrayViewOfType<const wchar_t> noun;
    Strova::Array<Strova::Reference<SamplerV3::Group>> shown;
    Strova::RAZ::Button addButton;
};

class Editor::GroupView::List::Item : public Strova::RAZ::Object
{
public:
    // The row style's "enable" child, resolved once per style and kept on it.
    class CStyle : public Strova::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;
        explicit CStyle(const Strova::RAZ::Style& enable) : enable(&enable) { m_class = &kObjectType; }
        const Strova::RAZ::Style* enable;
    };

    Item(List& list, SamplerV3::Group& group);
    ~Item() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    List& list;
    Strova::Reference<SamplerV3::Group> group;
    Strova::RAZ::Button enableButton;
};
namespace Detail
{
// The clipboard, duplicate, reset and remove commands the list's menus run.
Editor::GroupView::List::Commands GroupCommands();
} // namespace Detail
} // namespace OriscaX
