#pragma once
#include "strova/glx/style.h"
#include "strova/glx/viewport.h"

#include <utility>

namespace Strova::RAZ
{
// A scroll-only viewport over one content widget of class T, made with it; the style's
// "content" child styles the content (the null style when there is none).
template <class T> class ScrollerType : public ViewPort
{
public:
    template <class... A> explicit ScrollerType(A&&... arguments) : ViewPort(false, false, true)
    {
        Reference<T> made(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
        SetContent(*made);
    }

    T& GetContent() const { return static_cast<T&>(ViewPort::GetContent()); }

    void OnSetStyle(const Style& style) override
    {
        ViewPort::OnSetStyle(style);
        GetContent().SetStyle(*style.QueryChildByID(Key("content"), Strova::Detail::NullInstance<Style>::instance));
    }
};
} // namespace Strova::RAZ
