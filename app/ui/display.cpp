/*
 * Measures a zoomable panel's content in its own units and rebuilds its one graphic from the
 * visible view. The measuring pass looks up the containing view, and the aligning pass then hands
 * that view to the subclass's OnRefresh and stores the result. Both passes finish in the renderer.
 */
#include "app/ui/display.h"

#include "strova/core/object_of.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/size.h"

namespace Tessaline
{
using namespace Strova;

namespace
{
Address GridAddress() { return Address(Data::Detail::TypeIndexOf<RAZ::Grid>(), Key()); }
Address GraphicAddress() { return Address(Data::Detail::TypeIndexOf<System::Graphic>(), Key()); }
} // namespace

Display::Display() : RAZ::ViewPort(true, false, true) { EnableViewBars(false, false); }

const ObjectClass Display::Content::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<Display::Content>::value,
                                                "Content", Key("Content"));

Display::Content::Content() : view(&RAZ::Detail::GetNullView()), grid(new (*Strova::Detail::kStandardAllocator) RAZ::Grid())
{
    m_class = &kObjectType;
    grid->SetUnit(0.1f, 0u);
    // The store call consumes this second reference, while the member keeps its own so that
    // SetGridStep can still reach the grid.
    Reference<Strova::Object> held(grid.Get());
    OnStoreObject(GridAddress(), std::move(held));
}

Display::Content::~Content() = default;

Reference<Display::Content> Display::Content::Clone() const
{
    Reference<Content> copy(&OnClone());
    // Written directly rather than through SetContentSize, so copying asks for no layout.
    copy->contentSize = contentSize;
    return copy;
}

void Display::Content::SetContentSize(float size)
{
    if (size == contentSize) return;
    contentSize = size;
    Accommodate();
}

void Display::Content::SetGridStep(float unit) { grid->SetUnit(unit, 0u); }

void Display::Content::OnSetLayout(Strova::Object&, RAZ::Core::LayoutFunction& accommodateFunction,
                                   RAZ::Core::LayoutFunction& alignFunction)
{
    ApplyStyle();
    accommodateFunction = &Content::OnAccommodate;
    alignFunction = &Content::OnAlign;
}

void Display::Content::OnAccommodate(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& content = static_cast<Content&>(object);
    content.view = &RAZ::GetContainingView(content);
    // The height is fixed at one unit, so a content size of 4 measures 4 by 1.
    content.layoutData.measured = RAZ::Size(content.contentSize, 1.0f);
    content.renderer->OnAccommodate(object, layoutData);
}

// Relies on the view found by OnAccommodate; until that has run, the pointer still refers to the
// null view from the constructor.
void Display::Content::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& content = static_cast<Content&>(object);
    // A view port not laid out yet keeps the last graphic.
    if (content.view->GetViewSize().width < RAZ::kLarge.width)
    {
        Reference<Strova::Object> made(&content.OnRefresh(*content.view));
        // Stored under the same address at each pass, and before the renderer aligns.
        content.OnStoreObject(GraphicAddress(), std::move(made));
    }
    content.renderer->OnAlign(object, layoutData);
}
} // namespace Tessaline
