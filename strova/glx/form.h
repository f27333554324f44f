#pragma once
#include "strova/core/array.h"
#include "strova/core/weak_reference.h"
#include "strova/glx/object.h"
#include "strova/glx/selector.h"

namespace Strova::RAZ
{
// A titled container: a header label over a body, styled by the style's "header" and "body".
class Form : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;

    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        const Style* header;
        const Style* body;
    };

    Form();
    explicit Form(const ArrayViewOfType<const wchar_t>& title);
    ~Form() override;

    void OnSetStyle(const Style& style) override;

    Reference<Label> header;
    Reference<RAZ::Object> body;
};

// A form whose body opens and closes with the enter and exit transitions, each asked of the
// surrounding code first ("AccordionOpen", "AccordionClose"); a click on the header toggles.
class Accordion : public Form
{
public:
    static const ObjectClass kObjectType;
    struct Private
    {
        // Scrolls the nearest enclosing viewport so that the opening accordion shows.
        static void Reveal(Accordion& accordion);
    };

    explicit Accordion(bool open);
    ~Accordion() override;

    bool OnMessage(RAZ::Object& source, Msg& message) override;

    bool IsOpen() const;
    void Open(bool animate, bool reveal);
    void Close(bool animate);
    void Toggle(bool animate);
    // Detaches everything the body holds.
    void Clear();

    // The Enter flags of an animated opening.
    u8 enterFlags = 3;
};

// A row of tabs over a selector of pages; a click on a tab or Tab shows its page.
class TabGroup : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;

    // The form's two styles and the header's "tab".
    class CStyle : public Form::CStyle
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        const Style* tab;
    };

    TabGroup();
    ~TabGroup() override;

    bool OnMessage(RAZ::Object& source, Msg& message) override;
    void OnSetStyle(const Style& style) override;
    void OnSetLayout(Strova::Object& layoutData, Core::LayoutFunction& accommodateFunction,
                     Core::LayoutFunction& alignFunction) override;

    // Adds a tab with the caption in the tab style and its page; gives the page.
    RAZ::Object& AddItem_(const Style& tabStyle, const ArrayViewOfType<const wchar_t>& caption, RAZ::Object& page);
    RAZ::Object& AddItem(const ArrayViewOfType<const wchar_t>& caption, RAZ::Object& page)
    {
        return AddItem_(*cstyle->tab, caption, page);
    }
    void Clear();

    Reference<CStyle> cstyle;
    Reference<RAZ::Object> tabBar;
    Reference<Selector> pages;
    Array<Strova::Detail::WeakReference<RAZ::Object>> tabs;
};

namespace Detail
{
// The object's position in the coordinates of one of its ancestors (scales composed).
Point PositionIn(const RAZ::Object& object, const RAZ::Object& ancestor);
} // namespace Detail
} // namespace Strova::RAZ
