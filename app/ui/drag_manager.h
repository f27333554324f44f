#pragma once
// Every internal drag of the editor gets the same floating cursor, the same highlight on the
// target under it and, once the mouse has left the window for a moment, a hand-over to the
// system as a drag of files, so that files, samples and recorded MIDI reach other programs.
// The desktop does the drag itself; the manager only listens. Main thread only.
#include "strova/core/function.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/glx/glx.h"

namespace Tessaline
{
class DragManager : public Strova::Object
{
public:
    using Paths = Strova::Array<Strova::Array<wchar_t>>;
    // Turns a payload into files, appending their paths.
    using ExternalDrag = Strova::FnOfType<void(const Strova::Object& payload, Paths& paths)>;
    using Visualisation = Strova::FnOfType<Strova::RAZ::Animation&(Strova::RAZ::Object& target)>;
    using CursorFactory = Strova::FnOfType<Strova::RAZ::Object&()>;
    // The keys a target and a source carry (as the stored object's type and this key).
    static constexpr Strova::Key kDragOver{"DragOver"};
    static constexpr Strova::Key kDragCursor{"DragCursor"};
    // Outside the window grown by this much the drag may leave, after kHandOverDelay seconds.
    static constexpr float kMargin = 16.0f;
    static constexpr float kHandOverDelay = 0.25f;
    static constexpr float kCursorOpacity = 0.65f;
    static constexpr unsigned kTicksPerBeat = 384;
    struct Private;

    // The one manager, made on first use and kept while referenced.
    static DragManager& Aquire();

    DragManager();
    ~DragManager() override;

    // The payload type is the run-time type index of the payload's class.
    void EnableExternalDrag(Strova::Key payloadType, const ExternalDrag& handler);
    void DisableExternalDrag(Strova::Key payloadType);
    void SetDragOverVisualisation(Strova::RAZ::Object& target, const Visualisation& visualisation);
    // The target is never highlighted; the cursor still brightens over it.
    void DisableDragOverVisualisation(Strova::RAZ::Object& target);
    // The target's own setting goes: it is highlighted as any other again.
    void RestoreDragOverVisualisation(Strova::RAZ::Object& target);

    // The drag cursor of the running drag, or the null object.
    Strova::RAZ::Object& GetCursor() const { return *cursor; }

    Strova::SignalListener<Strova::RAZ::Object&> dragStart;
    Strova::SignalListener<Strova::RAZ::Object&> dragEnd;
    Strova::SignalListener<Strova::RAZ::Object&> dragOver;
    Strova::SignalListener<float> clock;
    Strova::Reference<Strova::ObjectOf<Visualisation>> nullVisualisation;
    Strova::Reference<Strova::ObjectOf<Visualisation>> defaultVisualisation;
    Strova::RAZ::Object* target = nullptr;
    Strova::Reference<Strova::RAZ::Object> cursor;
    Strova::Sequence<Strova::Key, ExternalDrag> handlers;
    // Where MIDI drags write when no maker library holds the folder.
    Strova::Reference<Strova::Object> tempPath;
};

// The payload of a drag of files: their paths.
using DragFilesPayload = Strova::ObjectOf<DragManager::Paths>;
} // namespace Tessaline
