#pragma once
// A clipped container showing one content at a time: a new content slides in sideways and
// fades in while the old one fades out and then leaves the tree. Main thread only.
#include "strova/core/reference.h"
#include "strova/glx/object.h"

namespace Tessaline::Detail
{
class AniPane : public Strova::RAZ::Object
{
public:
    static constexpr Strova::Key kAnimationID{"AniPane"};

    struct Slot
    {
        Strova::Reference<Strova::RAZ::Object> object;
        bool active = false;
        float offset = 0.0f;
    };

    AniPane();
    ~AniPane() override;

    // Reverse slides in from the left, else from the right. Returns the content.
    Strova::RAZ::Object& Enter(Strova::RAZ::Object& content, bool reverse);

    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    // Every child takes the pane's size and keeps its place, so a slide goes on undisturbed.
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    Strova::Reference<Strova::RAZ::Object> placeholder;
    Slot slots[3];
    Strova::u32 entries = 0;
};
} // namespace Tessaline::Detail
