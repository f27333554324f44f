/*
 * Builds pictures in code: a graphic that forwards one Render call to several others, and an
 * object whose graphic a callback remakes at each alignment. OnSetLayout keeps the style's
 * standard aligner in savedAlign and puts OnAlign in its place. OnAlign stores the callback's
 * graphic on the object and then runs the saved aligner.
 */
#include "strova/glx/custom_drawable.h"

#include "strova/core/object_of.h"
#include "strova/data/dynamic.h"

namespace Strova::RAZ::Detail
{
namespace
{
class MultiGraphic final : public System::Graphic
{
public:
    explicit MultiGraphic(const ArrayViewOfType<System::Graphic* const>& graphics)
    {
        for (System::Graphic* g : graphics) parts.Push(Reference<System::Graphic>(g));
    }
    ~MultiGraphic() override
    {
        // First to last.
        for (Reference<System::Graphic>& part : parts) part = Reference<System::Graphic>();
    }
    void Render(const System::Transform& transform, const System::Colour& colour) const override
    {
        // The parts share one transform and colour, and later parts paint over earlier ones; an
        // empty list draws nothing.
        for (const Reference<System::Graphic>& part : parts) part->Render(transform, colour);
    }

    Array<Reference<System::Graphic>> parts;
};

constexpr Key kStoredGraphic{};
} // namespace

System::Graphic& CreateMultiGraphic(const ArrayViewOfType<System::Graphic* const>& graphics)
{
    return *new (*Strova::Detail::kStandardAllocator) MultiGraphic(graphics);
}

CustomDrawable& CustomDrawable::Create() { return *new (*Strova::Detail::kStandardAllocator) CustomDrawableImpl(); }

void CustomDrawableImpl::OnSetLayout(Strova::Object&, Core::LayoutFunction& accommodateFunction,
                                     Core::LayoutFunction& alignFunction)
{
    // Always the pixel-snapped aligner, whatever the layout mode says.
    const LayoutPair pair = GetStandardLayout(ApplyStyle());
    accommodateFunction = pair.accommodate;
    savedAlign = pair.align;
    alignFunction = &CustomDrawableImpl::OnAlign;
}

void CustomDrawableImpl::SetOnRefresh(const Refresh& callback)
{
    refresh = callback;
    // The callback runs only inside OnAlign, so without a new alignment the old picture would stay
    // stored.
    Realign();
}

void CustomDrawableImpl::OnAlign(RAZ::Object& object, Strova::Object& layoutData)
{
    auto& self = static_cast<CustomDrawableImpl&>(object);
    const Address at(Data::Detail::TypeIndexOf<System::Graphic>(), kStoredGraphic);
    // No callback: nothing stored, so nothing drawn.
    if (self.refresh.IsEmpty())
        self.OnRemoveObject(at);
    else
    {
        // The local reference keeps a graphic returned with count 0 alive until the store call is
        // over.
        const Reference<System::Graphic> made(&self.refresh(self.size));
        self.OnStoreObject(at, Reference<Strova::Object>(made.Get()));
    }
    if (self.savedAlign) self.savedAlign(object, layoutData);
}
} // namespace Strova::RAZ::Detail
