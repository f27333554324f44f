/*
 * Loads the product's style sheet and caches pointers to its blocks, so that widgets reach a style
 * through a member instead of a lookup by name. Acquiring Styles runs the constructor, which
 * fetches the sheet at the engine class's scale, fills the slots from one table and then publishes
 * itself in the global pointer. The rest are drawing helpers that work without the cache: a fade
 * on hover, a progress bar that follows a sample's analysis, and two logos built from primitives.
 */
#include "app/ui/styles.h"

#include "app/constants.h"
#include "drenn/drenn.h"
#include "dsp/views/sample_display.h"
#include "quib/kit/notifications.h"
#include "quib/kit/graphics_prefs.h"
#include "quib/library.h"
#include "strova/core/the.h"
#include "strova/core/weak_reference.h"
#include "strova/data/dynamic.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/glx/value.h"
#include "strova/system/gl/renderer.h"
#include "strova/vm/compiler/ide_client.h"

#include <cmath>

namespace Tessaline
{
using namespace Strova;

// Null until a Styles has been built and again after it is destroyed, so it is valid only while
// someone holds the acquired Styles.
Styles* styles = nullptr;

namespace
{
using Holder = Strova::Detail::The<Styles>;
using Slot = const RAZ::Style* Styles::*;

// Each cached style by its parent (null: the sheet) and its id, parents before children.
struct CachedStyle
{
    // The member of Styles that receives the pointer.
    Slot slot;
    // The member that holds the parent's style, already filled when this entry's turn comes.
    Slot parent;
    const char* id;
};
// Order matters: the constructor walks the table once and dereferences the parent slot of each
// entry. The progress style, for example, needs browser, browserFooter and footerAudition filled
// before it. A new entry must therefore come after its parent, and its id must match the sheet's,
// letter case included ("Item" under Notifications, "item" under menu).
const CachedStyle kCached[] = {
    {&Styles::dragOver, nullptr, "DragOver"},
    {&Styles::dragCursor, nullptr, "DragCursor"},
    {&Styles::menu, nullptr, "menu"},
    {&Styles::header, nullptr, "Header"},
    {&Styles::hints, nullptr, "Hints"},
    {&Styles::tutorial, nullptr, "Tutorial"},
    {&Styles::browser, nullptr, "Browser"},
    {&Styles::presetmenu, nullptr, "presetmenu"},
    {&Styles::notifications, nullptr, "Notifications"},
    {&Styles::welcome, nullptr, "Welcome"},
    {&Styles::sampleDisplay, nullptr, "SampleDisplay"},
    {&Styles::lirrow, nullptr, "Lirrow"},
    {&Styles::menuItem, &Styles::menu, "item"},
    {&Styles::menuOption, &Styles::menu, "option"},
    {&Styles::menuSection, &Styles::menu, "section"},
    {&Styles::menuSubMenu, &Styles::menu, "sub-menu"},
    {&Styles::headerSpacer, &Styles::header, "spacer"},
    {&Styles::headerSeparator, &Styles::header, "separator"},
    {&Styles::headerBrowser, &Styles::header, "Browser"},
    {&Styles::headerCloud, &Styles::header, "Cloud"},
    {&Styles::headerFiles, &Styles::header, "Files"},
    {&Styles::headerParams, &Styles::header, "Params"},
    {&Styles::headerHistory, &Styles::header, "History"},
    {&Styles::headerPopup, &Styles::header, "Popup"},
    {&Styles::headerUndo, &Styles::header, "Undo"},
    {&Styles::headerRedo, &Styles::header, "Redo"},
    {&Styles::headerValueDisplay, &Styles::header, "ValueDisplay"},
    {&Styles::headerInfo, &Styles::header, "Info"},
    {&Styles::browserOverlay, &Styles::browser, "Overlay"},
    {&Styles::browserOverlayButton, &Styles::browserOverlay, "Button"},
    {&Styles::browserOverlayFolder, &Styles::browserOverlay, "Folder"},
    {&Styles::browserSelector, &Styles::browser, "selector"},
    {&Styles::browserHeader, &Styles::browser, "header"},
    {&Styles::browserFilter, &Styles::browser, "filter"},
    {&Styles::browserPopup, &Styles::browser, "popup"},
    {&Styles::browserUp, &Styles::browser, "up"},
    {&Styles::browserFavourite, &Styles::browser, "favourite"},
    {&Styles::browserList, &Styles::browser, "list"},
    {&Styles::browserSection, &Styles::browser, "section"},
    {&Styles::browserItem, &Styles::browser, "item"},
    {&Styles::browserItemDisabled, &Styles::browserItem, "disabled"},
    {&Styles::browserAssignedItem, &Styles::browser, "assigned-item"},
    {&Styles::browserFolderItem, &Styles::browser, "folder-item"},
    {&Styles::browserFileItem, &Styles::browser, "file-item"},
    {&Styles::browserSampleItem, &Styles::browser, "sample-item"},
    {&Styles::browserSndpakItem, &Styles::browser, "sndpak-item"},
    {&Styles::browserFooter, &Styles::browser, "footer"},
    {&Styles::browserSampling, &Styles::browser, "Sampling"},
    {&Styles::footerCycle, &Styles::browserFooter, "cycle"},
    {&Styles::footerAudition, &Styles::browserFooter, "audition"},
    {&Styles::footerAuditionProgress, &Styles::footerAudition, "progress"},
    {&Styles::footerVolume, &Styles::browserFooter, "volume"},
    {&Styles::footerTab, &Styles::browserFooter, "tab"},
    {&Styles::footerButton, &Styles::browserFooter, "button"},
    {&Styles::footerPrev, &Styles::browserFooter, "Prev"},
    {&Styles::footerNext, &Styles::browserFooter, "Next"},
    {&Styles::footerOptions, &Styles::browserFooter, "Options"},
    {&Styles::presetmenuPrev, &Styles::presetmenu, "prev"},
    {&Styles::presetmenuNext, &Styles::presetmenu, "next"},
    {&Styles::presetmenuItem, &Styles::presetmenu, "item"},
    {&Styles::presetmenuEmbed, &Styles::presetmenu, "embed"},
    {&Styles::presetmenuSave, &Styles::presetmenu, "save"},
    {&Styles::notificationsItem, &Styles::notifications, "Item"},
    {&Styles::welcomeActionButton, &Styles::welcome, "ActionButton"},
    {&Styles::lirrowExtensions, &Styles::lirrow, "Extensions"},
    {&Styles::lirrowExtensionsShop, &Styles::lirrowExtensions, "Shop"},
};

constexpr wchar_t kSheetName[] = L"tessaline-styles.txt";

// Answers with a client in every case: the null client stands in when there is no library yet or
// when its IDE object is of another kind. The kind is checked before the cast.
IDE::Client& SheetClient()
{
    if (Quib::Library* library = Quib::global)
    {
        Strova::Object& ide = library->GetIDE();
        if (ide.IsKindOf(IDE::Client::kObjectType)) return static_cast<IDE::Client&>(ide);
    }
    return IDE::Client::GetNull();
}

// Fades the shown object from where it stands towards 0.75 x, at a quarter second per unit.
void FadeTowards(RAZ::Object& shown, float x)
{
    // Starting from the present opacity lets a fade that is interrupted halfway turn round without
    // a jump.
    const float o = RAZ::GetOpacity(shown, Key());
    // The end is 0.75 x, but the time is measured to x: entering from 0 reaches 0.75 in 0.25 s,
    // and leaving from 0.75 reaches 0 in 0.1875 s.
    RAZ::Play(shown, Key(), RAZ::CreateFade(shown, Key(), o, 0.75f * x, 0.25f * std::fabs(x - o), RAZ::kLinear));
}
// Serves twice: as the bar's ID, by which an existing bar is found, and as the name of its style
// under the display's style.
constexpr Key kProgress{"Progress"};

// Asks the sample for the object stored under the analysis type and the key. The pointer stays
// null when the sample has none; the type in the address is what makes the cast valid.
const Drenn::Analysis* FindAnalysis(const DSP::Sample& sample, Key key)
{
    Strova::Object* found = nullptr;
    sample.OnQueryObject(Address(Data::Detail::TypeIndexOf<Drenn::Analysis>(), key), found);
    return static_cast<const Drenn::Analysis*>(found);
}

float Progress(const Drenn::Analysis& analysis)
{
    const Drenn::AnalysisProgress& progress = analysis.GetProgress();
    // Done counts as 1 whatever the fraction says, because the callers take 1 as the end.
    return progress.IsDone() ? 1.0f : progress.GetFraction();
}

// Follows the analysis on the clock; the sample dropping it counts as done.
class AnalysisProgressBar final : public RAZ::Object
{
public:
    AnalysisProgressBar(DSP::SampleDisplay& owner, Key analysisKey)
        : display(owner), key(analysisKey), value(new (*Strova::Detail::kStandardAllocator) RAZ::Value())
    {
        SetID(kProgress);
        // The same value object is stored on the bar and kept in the member, so what OnClock sets
        // is what a lookup on the bar finds.
        OnStoreObject(Address(RAZ::Value::GetTypeIndex(), Key()), Reference<Strova::Object>(value.Get()));
    }
    void OnClock(float) override
    {
        // Stays at 1 when the display is gone or the sample no longer has the analysis, so the bar
        // finishes instead of waiting for ever. The analysis is looked up again on each tick and
        // no pointer to it is kept.
        float progress = 1.0f;
        if (!RAZ::Detail::IsNull(*display))
            if (const Drenn::Analysis* analysis = FindAnalysis(static_cast<DSP::SampleDisplay&>(*display).GetSample(), key)) progress = Progress(*analysis);
        value->Set(progress);
        Realign();
        if (progress < 1.0f) return;
        // The display can be gone by now, and the notification needs it.
        if (!RAZ::Detail::IsNull(*display))
            Quib::ShowNotification(*display, Array<wchar_t>(L"Analysis Complete"));
        // The clock stops before the exit begins; otherwise each tick during the exit would show
        // the notification again.
        EnableOnClock(false);
        RAZ::Exit(*this, true);
    }

    // Weak, so the bar does not keep the display alive; each use checks for null first.
    Strova::Detail::WeakReference<RAZ::Object> display;
    Key key;
    Reference<RAZ::Value> value;
};
} // namespace

Styles& Styles::Aquire(const Engine::Class& engineClass) { return Holder::Acquire(engineClass); }
// Lets a caller ask whether the styles exist without acquiring them.
bool Styles::IsAwake() { return Holder::IsAwake(); }

Styles::Styles(const Engine::Class& engineClass)
{
    graphics = &Quib::Graphics::Aquire();
    // The length leaves out the terminating zero: the array has 21 characters, the name 20.
    sheet = &RetrieveStyleSheet(engineClass, ArrayViewOfType<const wchar_t>(kSheetName, sizeof(kSheetName) / sizeof(wchar_t) - 1));
    // Entries without a parent are looked up in the sheet itself, the others in the style their
    // parent slot already holds.
    for (const CachedStyle& c : kCached)
        this->*c.slot = RAZ::Detail::ChildStyle(c.parent ? *(this->*c.parent) : *sheet, Key(std::string_view(c.id)));
    // Set last, so nobody reaches the slots through the global before they are filled.
    styles = this;
}

Styles::~Styles()
{
    // Clears the pointer only if it is still this object's, so a Styles made in the meantime stays
    // published.
    if (styles == this) styles = nullptr;
}

u32 StyleSheetScaleID(const Engine::Class& engineClass)
{
    // The product's own class is recognised by its address, not by its contents, and uses the
    // product number; other classes use their class ID.
    return &engineClass == &kClass ? kClass.product : engineClass.classID.value;
}

float GetStyleSheetScale(const Engine::Class& engineClass)
{
    // The fallback is 1 only for another engine class inside a Tessaline build. The product's own
    // class, and every class in other builds, gets 1.125.
    const float fallback = !kIsTessaline || &engineClass == &kClass ? 1.125f : 1.0f;
    return Quib::GetStyleSheetScale(StyleSheetScaleID(engineClass), fallback);
}

RAZ::StyleSheet& RetrieveStyleSheet(const Engine::Class& engineClass, ArrayViewOfType<const wchar_t> name)
{
    // Needs the desktop to exist, since the sheet comes from its pool. The scale is part of the
    // request, so it must be known before the sheet is fetched.
    return RAZ::Detail::RetrieveStyleSheet(RAZ::Core::desktop->pool, name, GetStyleSheetScale(engineClass), SheetClient());
}

// Keeps one object hidden until the mouse is over another. The handlers live on the hovered object
// and hold the shown one weakly, so either may go first.
void EnableEnterOnHover(RAZ::Object& hovered, RAZ::Object& shown)
{
    RAZ::SetOpacity(shown, Key(), 0.0f);
    Strova::Detail::WeakReference<RAZ::Object> weak(shown);
    // Builds both handlers: 1 fades in, up to an opacity of 0.75, and 0 fades out.
    auto handler = [weak](float x) {
        return [weak, x](RAZ::Object&, RAZ::Msg&) {
            if (!RAZ::Detail::IsNull(*weak)) FadeTowards(*weak, x);
            return true;
        };
    };
    RAZ::SetEventHandler(hovered, RAZ::Keys::kMouseEnter, handler(1.0f));
    RAZ::SetEventHandler(hovered, RAZ::Keys::kMouseLeave, handler(0.0f));
}

void ShowAnalysisProgressBar(DSP::SampleDisplay& display, Key analysisKey)
{
    const Drenn::Analysis* analysis = FindAnalysis(display.GetSample(), analysisKey);
    // No bar for a sample without the analysis or with a finished one, so no "Analysis Complete"
    // appears for work that was over before.
    if (!analysis || Progress(*analysis) >= 1.0f) return;
    // One bar per display: a second call adds nothing while a bar is still among the children,
    // even when it asks for another analysis key.
    for (RAZ::Core::Object* c = display.GetFirstChild(); c; c = c->GetNextSibling())
        if (static_cast<RAZ::Object*>(c)->GetID() == kProgress) return;
    Reference<AnalysisProgressBar> bar(new (*Strova::Detail::kStandardAllocator) AnalysisProgressBar(display, analysisKey));
    bar->EnableMouse(false, false);
    bar->SetStyle(*RAZ::Detail::ChildStyle(display.GetStyle(), kProgress));
    RAZ::Enter(*bar, RAZ::kEnterFade);
    bar->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    bar->SetParent(display);
    // The clock starts once the bar is in the display; from then on the bar updates itself, and it
    // ends itself when the analysis is done.
    bar->EnableOnClock(true);
}

Reference<System::Graphic> CreateSamplerLogo(const RAZ::Size& size)
{
    const float w = size.width, h = size.height;
    constexpr float kTwoPi = 6.28318530717958647692f, kPi = 3.14159265358979323846f;
    Array<System::Point<float>> points;
    // One full wave over the middle half of the width, a point per unit. With a width of 64 that
    // is 32 points from x 16 to 47: the height starts at 0.5 h, reaches 0.75 h at 24, is back at
    // 0.5 h at 32 and reaches 0.25 h at 40. A width of 0 gives no points.
    for (float x = 0.0f; x < w / 2.0f; x += 1.0f)
        points.Push(System::Point<float>{w / 4.0f + x, h * (0.5f + 0.25f * std::cos(kTwoPi * (2.0f * x / w + 0.25f) - kPi))});
    return Reference<System::Graphic>(
        &RAZ::Core::desktop->renderer->CreatePrimitives(System::kPrimitiveLineStrip, points.GetView(), 0, 2.0f));
}

Reference<System::Graphic> CreateDrennLogo(const RAZ::Size& size)
{
    const float w = size.width, h = size.height, slant = w / 16.0f;
    const float bottom = 0.75f * h, top = 0.25f * h;
    Array<Tuple<System::Point<float>, System::Colour>> vertices;
    // Eight slanted bars, each 2 units wide at any size, with opacity rising from 1/8 to 1. With a
    // width of 64 the slant is 4: the feet stand at 16, 20 and so on to 44, and each bar's top
    // lies above the foot of the next.
    for (int i = 0; i < 8; ++i)
    {
        const float x = w / 4.0f + static_cast<float>(i) * slant;
        const System::Colour colour{1.0f, 1.0f, 1.0f, static_cast<float>(i + 1) / 8.0f};
        // Two triangles that share the diagonal from the lower right corner to the upper left one,
        // so a bar takes 6 vertices and the logo 48.
        const System::Point<float> corners[6] = {{x, bottom},         {x + 2.0f, bottom},         {x + slant, top},
                                                 {x + 2.0f, bottom},  {x + slant + 2.0f, top},    {x + slant, top}};
        for (const System::Point<float>& p : corners)
            vertices.Push(Tuple<System::Point<float>, System::Colour>(p, colour));
    }
    return Reference<System::Graphic>(
        &RAZ::Core::desktop->renderer->CreatePrimitives(System::kPrimitiveTriangles, vertices.GetView(), 0, 1.0f));
}
} // namespace Tessaline
