#pragma once
#include "app/ui/hints.h"
#include "strova/glx/menu.h"
#include "strova/glx/rect.h"
#include "strova/system/gl/graphic.h"

namespace Tessaline
{
// The "QuickStart Guide": an overlay over the main view that walks through the controls the
// hint sheets mark as guide steps, one spotlight and callout at a time.
class Tutorial : public Strova::RAZ::Object
{
public:
    static const Strova::ObjectClass kObjectType;

    // The main view is not retained; the guide holds itself on it until it is shown. While the
    // preferences dialog (if any) is attached to a window the guide waits.
    Tutorial(Strova::RAZ::Object& mainView, Strova::RAZ::Object* prefsDialog, bool forced);
    ~Tutorial() override;

    void RegisterHintFile(HintFile& file);
    // Whether the guide may be offered without being asked for.
    static bool ShouldView();

    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    struct Private;

    Strova::RAZ::Object* mainView;
    Strova::RAZ::Object* prefsDialog;
    Strova::Array<Strova::Reference<HintFile, false>> hintFiles;
    bool forced;
    u32 stepIndex = 0;
    u32 mandatoryCount = 0;
    Strova::Array<Strova::Key> steps;
    Strova::RAZ::Button exitButton;
    Strova::SignalListener<float> clockListener;
    // The clock runs the end (after the last step or the exit button) rather than the start.
    bool ending = false;
    // Also the guide's property that its drawing reads.
    Strova::Reference<Strova::ObjectOf<Strova::RAZ::Rect>, false> spotlight;
    // The control the shown step points at, and its box and the guide's size when its callout
    // was placed: a layout that moves it (a resized window, a side bar shown or hidden) moves
    // the step with it.
    Strova::Detail::WeakReference<Strova::RAZ::Object> target;
    Strova::RAZ::Rect targetBox;
    Strova::RAZ::Size placedIn;
};

namespace Detail
{
// The box around a control that the ring and the spotlight grow by 16 on every side: a flat
// 4:1 box around the centre of a long, thin control, else a square.
Strova::RAZ::Rect GetTutorialTargetRect(const Strova::RAZ::Point& position, const Strova::RAZ::Size& size);
// The guide's veil: black at this alpha outside the spotlight.
inline constexpr float kVeilAlpha = 112.0f / 255.0f;
// The graphic that draws the veil outside the guide's spotlight.
Strova::System::Graphic& CreateTutorialGraphic(Strova::RAZ::Object& guide);
} // namespace Detail
} // namespace Tessaline
