#pragma once
#include "app/ui/shell_hooks.h"
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/file/property_set.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"

namespace Tessaline
{
class HintFile;
class Instance;
namespace Engine
{
class Audition;
}

// The strip that decides what selecting a file does: nothing, a preview through the
// instance's audition player, or (cycle mode) opening it as the edited module's content.
// Local files play directly; a ":cld" file of the online library plays from its cached chunk,
// else through a preview streamer. Main thread only.
class AuditionBar : public iAuditionBar
{
public:
    static const Strova::ObjectClass kObjectType;
    class Private;

    // Mode bits.
    static constexpr Strova::u8 kModeAudition = 1, kModeCycle = 2;
    static constexpr Strova::Key kAuditionSetting{"Audition"};
    static constexpr float kDefaultMixLevel = 0.70805f;

    AuditionBar(Instance& instance, HintFile& hints);
    ~AuditionBar() override;

    void EnableAudition(bool enable);
    // The add button is the bar's first child while enabled; its action is the owner's.
    void EnableAdd(bool enable);
    bool CycleMode() const { return (mode & kModeCycle) != 0; }
    // The mode bits: what the browser does with a selected file and the streamer with its chunk.
    Strova::u32 GetMode() const override { return mode; }
    // By mode: Open (cycle), StartAudition (audition) or nothing (false).
    bool Audition(const Strova::Array<wchar_t>& path);
    bool StartAudition(const Strova::Array<wchar_t>& path) override;
    // Stops any preview and emits "OpenFile" ("path"); whether a handler took it.
    bool Open(const Strova::Array<wchar_t>& path) override;
    void StopAudition();
    void OnClickCycle();
    void OnClickAudition();

    void OnClock(float elapsed) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Instance& instance;
    Engine::Audition& player;
    Strova::Reference<Strova::File::PropertySet, false> settings;
    HintFile& hintFile;
    Strova::u8 enabled = 1;
    Strova::u8 mode = 0;
    Strova::RAZ::Button addButton;
    Strova::RAZ::Button cycleButton;
    Strova::RAZ::Button auditionButton;
    Strova::RAZ::Poti progress;
    Strova::RAZ::Poti volume;
    // The one preview streamer, while a chunk downloads.
    Strova::Reference<Strova::Object> streamer;
};
} // namespace Tessaline
