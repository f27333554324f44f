/*
 * Listens to the desktop's drag signals and moves one cursor object through the life of a drag. A
 * drag start builds the cursor and connects two more listeners, one for the object under the mouse
 * and one for the clock; the drag end disconnects both and drops the cursor. The clock path moves
 * the cursor and, outside the grown window, starts a timer whose callback looks up a handler by
 * payload type, lets it fill a list of paths and passes that list to the window. Targets steer
 * their highlight through objects stored on them under kDragOver, which are looked up by type and
 * key.
 */
#include "app/ui/drag_manager.h"

#include "app/ui/styles.h"
#include "dsp/sample.h"
#include "dsp/sample_ref.h"
#include "engine/players/midi_file.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/the.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/focus.h"
#include "strova/glx/library.h"
#include "strova/glx/scenes.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/time.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"

#include <string>

namespace Tessaline
{
using namespace Strova;

namespace
{
using Holder = Strova::Detail::The<DragManager>;
using Paths = DragManager::Paths;
using VisualisationObject = ObjectOf<DragManager::Visualisation>;
using MidiPayload = ObjectOf<MidiSequence>;

// The key under which the library holds its one TempPath; AquireTempPath must look up and store
// with the same key, or each call would make another folder.
constexpr Key kSingleton{"Singleton"};

// The folder MIDI drags write into, deleted with what it holds when the last holder goes
// (the maker library, at exit).
class TempPath : public Strova::Object
{
public:
    TempPath() : path(File::CreateTempFolder(System::kPathCaches)) {}
    ~TempPath() override { File::DeletePath(path.GetView()); }
    Array<wchar_t> path;
};

template <class T> T* Find(const Strova::Object& owner, Key key)
{
    // Starts as null so that a query that stores nothing reads as not found. The unchecked cast
    // below rests on the address, which carries the type index of T beside the key.
    Strova::Object* found = nullptr;
    static_cast<const Data::Dynamic&>(owner).OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
    return static_cast<T*>(found);
}

template <class T> T* Find(const RAZ::Object& owner, Key key)
{
    Strova::Object* found = nullptr;
    owner.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), key), found);
    return static_cast<T*>(found);
}

const RAZ::Style& ProductStyle(const RAZ::Style* Styles::*member)
{
    // Before the product's styles exist, callers get the shared null style, so the result can be
    // used as a reference without a test.
    return styles ? *(styles->*member) : *Strova::Detail::NullInstance<RAZ::Style>::instance;
}

void FadeCursor(RAZ::Object& cursor, float to)
{
    const Key key = DragManager::kDragCursor;
    // The fade starts from the opacity the cursor has now, so a change of target in the middle of
    // a fade carries on from there instead of jumping.
    RAZ::Play(cursor, key, RAZ::CreateFade(cursor, key, RAZ::GetOpacity(cursor, key), to, 0.25f, RAZ::kLinear));
}

bool InsideGrownWindow(const RAZ::Window& window)
{
    const RAZ::Point mouse = window.GetMousePosition();
    const RAZ::Size size = window.GetRect().size;
    const float m = DragManager::kMargin;
    // The position is relative to the window and the edges count as inside. With a margin of 16
    // and a window 800 wide, x from -16 to 816 is still inside.
    return mouse.x >= -m && mouse.x <= size.width + m && mouse.y >= -m && mouse.y <= size.height + m;
}

Array<wchar_t> Wide(const std::string& text) { return ToWString(ArrayViewOfType<const char>(text.data(), u32(text.size()))); }

void ExternalDragFiles(const Strova::Object& payload, Paths& paths)
{
    for (const Array<wchar_t>& path : static_cast<const DragFilesPayload&>(payload).GetValue())
        paths.Push(path);
}

void ExternalDragSamples(const Strova::Object& payload, Paths& paths)
{
    // Writes no file: the name of each sample is itself handed on as the path.
    for (const DSP::SampleRef& ref : static_cast<const DSP::SampleRefList&>(payload).GetValue())
        paths.Push(ref.sample->GetName());
}
} // namespace

struct DragManager::Private
{
    // The library's folder comes first, so that managers made one after another share it while the
    // library lives. Without a library the manager holds a folder of its own in tempPath and uses
    // it again for later drags.
    static TempPath& AquireTempPath(DragManager& manager)
    {
        if (Quib::Library* library = Quib::global)
        {
            if (TempPath* found = Find<TempPath>(*library, kSingleton)) return *found;
            Reference<Strova::Object> made(new (*Strova::Detail::kStandardAllocator) TempPath());
            // Taken before the reference is moved into the library, since made no longer holds the
            // object after that.
            TempPath& path = static_cast<TempPath&>(*made);
            library->OnStoreObject(Address(Data::Detail::TypeIndexOf<TempPath>(), kSingleton), std::move(made));
            return path;
        }
        // Both an empty reference and the shared null object count as no folder yet; casting the
        // null object to TempPath below would be wrong.
        if (manager.tempPath.IsNull() || &*manager.tempPath == &Strova::Detail::gNullObject)
            manager.tempPath = new (*Strova::Detail::kStandardAllocator) TempPath();
        return static_cast<TempPath&>(*manager.tempPath);
    }

    // "<seconds>.mid"; a later drag in the same second must not overwrite a file a receiver
    // may still be reading, so it gets "<seconds>-2.mid", "-3" and so on.
    static Array<wchar_t> MidiPath(const Array<wchar_t>& folder)
    {
        const std::string seconds = std::to_string(System::GetTime());
        for (u32 n = 1;; ++n)
        {
            Array<wchar_t> path(folder.GetView());
            path.Push(Wide(seconds + (n == 1 ? "" : "-" + std::to_string(n)) + ".mid").GetView());
            // The cap on n ends the search even if every name is reported as taken.
            if (n == 1000 || !System::Exists(path.GetView())) return path;
        }
    }

    static void ExternalDragMidi(DragManager& manager, const Strova::Object& payload, Paths& paths)
    {
        const MidiSequence events = static_cast<const MidiPayload&>(payload).GetValue();
        const Array<wchar_t> path = MidiPath(AquireTempPath(manager).path);
        const Array<u8> bytes = PackMidiFile(kTicksPerBeat, events);
        // The path is appended only once the file has been written, so a failed save adds no name
        // without a file behind it.
        if (File::Save(path.GetView(), bytes.GetView())) paths.Push(path);
    }

    static RAZ::Object& CreateCursor(RAZ::Object& source)
    {
        // A source may carry its own factory under kDragCursor, and its result is used as it is.
        // Other sources are shown as a clone of themselves inside a styled container.
        if (auto* factory = Find<ObjectOf<CursorFactory>>(source, kDragCursor)) return factory->GetValue()();
        // The layout has to be current before the measured size is read and the clone is made.
        RAZ::Detail::UpdateNow(source);
        const float magnification = RAZ::GetMagnification(source, Key());
        if (!source.HasWindow())
        {
            const RAZ::Size measured = source.layoutData.measured;
            // The measured size includes the magnification, so it is divided out: 200 by 100
            // measured at magnification 2 sets a size of 100 by 50. The clone gets the
            // magnification back below.
            source.SetSize(RAZ::Size(measured.width / magnification, measured.height / magnification));
        }
        RAZ::Object& container = *new (*Strova::Detail::kStandardAllocator) RAZ::Object();
        container.SetStyle(ProductStyle(&Styles::dragCursor));
        RAZ::Object& clone = RAZ::Detail::CreateCloneView(source);
        clone.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
        RAZ::SetMagnification(clone, Key(), magnification, RAZ::Detail::CStyle::kRenderFalse);
        clone.SetParent(container);
        RAZ::Detail::UpdateNow(container);
        return container;
    }

    static void OnDragStart(DragManager& self, RAZ::Object& source)
    {
        // The reference in the manager takes hold of the new cursor before anything else uses it;
        // the clock and drag-over code below reach it through self.cursor.
        self.cursor = &CreateCursor(source);
        RAZ::Object& cursor = *self.cursor;
        cursor.EnableMouse(false, true);
        RAZ::Play(cursor, kDragCursor, RAZ::CreateFade(cursor, kDragCursor, 0.0f, kCursorOpacity, 0.25f, RAZ::kLinear));
        cursor.SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
        cursor.SetParent(source.GetWindow().GetForeground());
        // Called once by hand after the cursor has its parent, and so a window, to put it under
        // the mouse without waiting for the first tick.
        OnClock(self);
        RAZ::Core::desktop->ConnectOnDragOver(self.dragOver);
        RAZ::Core::desktop->ConnectOnClock(self.clock);
        // Cleared so that the object already under the mouse is not taken for the last target of
        // an earlier drag, which would make OnDragOver return early.
        self.target = nullptr;
        OnDragOver(self, RAZ::Core::desktop->GetDragOver());
    }

    // Runs its work once per change of target. The cursor ends at full opacity over a target that
    // shows drags and at kCursorOpacity over the null object or a target that declines.
    static void OnDragOver(DragManager& self, RAZ::Object& over)
    {
        if (&over == self.target) return;
        self.target = &over;
        float opacity = kCursorOpacity;
        if (!RAZ::Detail::IsNull(over))
        {
            // A stored bool of false under kDragOver means neither highlight nor brighter cursor;
            // a target with no bool counts as true.
            const auto* shows = Find<ObjectOf<bool>>(over, kDragOver);
            if (!shows || shows->GetValue())
            {
                // The bool and the visualisation share one key and stay apart by their type. A
                // target's own visualisation wins over the default, including the one that plays
                // the null scene.
                const auto* own = Find<VisualisationObject>(over, kDragOver);
                const Visualisation& visualise = own ? own->GetValue() : self.defaultVisualisation->GetValue();
                RAZ::Play(over, kDragOver, visualise(over));
                opacity = 1.0f;
            }
        }
        FadeCursor(*self.cursor, opacity);
    }

    // Follows the mouse on each tick and decides whether to start the hand-over timer. It starts
    // one only outside the grown window, for a drag type with a handler, and when the cursor has
    // no timer yet; without that last test each tick would start it afresh and the delay would
    // never run out.
    static void OnClock(DragManager& self)
    {
        RAZ::Object& cursor = *self.cursor;
        if (RAZ::Detail::IsNull(cursor) || !cursor.HasWindow()) return;
        RAZ::Window& window = cursor.GetWindow();
        cursor.SetPosition(window.GetMousePosition());
        if (InsideGrownWindow(window)) return;
        const RAZ::Object& source = RAZ::Core::desktop->GetDragSource();
        if (self.handlers.Search(RAZ::GetDragType(source)) < 0) return;
        if (Find<RAZ::Detail::Timer>(cursor, Key())) return;
        RAZ::Detail::StartTimer(cursor, kHandOverDelay, [&self] { OnDragOutside(self); }, Key());
    }

    // The timer's callback. Up to the delay may have passed since OnClock looked, so the window,
    // the mouse position, the payload and the handler are all checked again. If the mouse has come
    // back, nothing is handed over, and since the timer is stopped first, the next tick outside
    // can start a new one.
    static void OnDragOutside(DragManager& self)
    {
        // A hold of its own keeps the cursor alive to the end of this function, even if
        // self.cursor is replaced meanwhile.
        Reference<RAZ::Object> cursor(self.cursor);
        RAZ::Detail::StopTimer(*cursor, Key());
        if (!cursor->HasWindow()) return;
        RAZ::Window& window = cursor->GetWindow();
        if (InsideGrownWindow(window)) return;
        const RAZ::Object& source = RAZ::Core::desktop->GetDragSource();
        const RAZ::Detail::DragPayload* payload = RAZ::Detail::FindDragPayload(source);
        if (!payload) return;
        const ExternalDrag* handler = self.handlers.SearchValue(Get<0>(payload->GetValue()));
        if (!handler) return;
        Reference<Strova::Object, true> object(Get<1>(payload->GetValue()));
        Paths paths;
        (*handler)(*object, paths);
        window.DragFiles(paths);
    }

    static void OnDragEnd(DragManager& self)
    {
        // Both listeners leave before the cursor goes, so that no tick or target change works on a
        // cursor that is being taken down.
        self.dragOver.Leave();
        self.clock.Leave();
        Reference<RAZ::Object> cursor(self.cursor);
        cursor->Detach();
        // Set to the null object rather than left empty, because GetCursor and the destructor
        // dereference the reference without a test.
        self.cursor = Strova::Detail::NullInstance<RAZ::Object>::instance;
    }
};

DragManager& DragManager::Aquire() { return Holder::Acquire(); }

// The desktop must exist before the manager does, as the first two members take its signals. The
// listeners dragOver and clock only get their functions here and are connected for the length of
// each drag.
DragManager::DragManager()
    : dragStart(RAZ::Core::desktop->dragStartSignal, [this](RAZ::Object& source) { Private::OnDragStart(*this, source); }),
      dragEnd(RAZ::Core::desktop->dragEndSignal, [this](RAZ::Object&) { Private::OnDragEnd(*this); }),
      nullVisualisation(new (*Strova::Detail::kStandardAllocator)
                            VisualisationObject([](RAZ::Object&) -> RAZ::Animation& { return RAZ::library->nullScene; })),
      defaultVisualisation(new (*Strova::Detail::kStandardAllocator) VisualisationObject([](RAZ::Object& target) -> RAZ::Animation& {
          return Quib::CreateHighlight(target, ProductStyle(&Styles::dragOver), 1.0f);
      })),
      cursor(Strova::Detail::NullInstance<RAZ::Object>::instance)
{
    dragOver = [this](RAZ::Object& over) { Private::OnDragOver(*this, over); };
    clock = [this](float) { Private::OnClock(*this); };
    EnableExternalDrag(Key(RunTimeTypeIndex<DragFilesPayload>::value), &ExternalDragFiles);
    EnableExternalDrag(Key(RunTimeTypeIndex<DSP::SampleRefList>::value), &ExternalDragSamples);
    EnableExternalDrag(Key(RunTimeTypeIndex<MidiPayload>::value),
                       [this](const Strova::Object& payload, Paths& paths) { Private::ExternalDragMidi(*this, payload, paths); });
}

DragManager::~DragManager()
{
    // Covers a manager that goes while a drag is running; the shared null object must not be
    // detached.
    if (!RAZ::Detail::IsNull(*cursor)) cursor->Detach();
}

// There is one handler per payload type, and a second call for the same type replaces the first,
// the three set by the constructor included.
void DragManager::EnableExternalDrag(Key payloadType, const ExternalDrag& handler) { handlers.Retrieve(payloadType) = handler; }

void DragManager::DisableExternalDrag(Key payloadType) { RemoveKey(handlers, payloadType); }

void DragManager::SetDragOverVisualisation(RAZ::Object& target, const Visualisation& visualisation)
{
    target.OnStoreObject(Address(Data::Detail::TypeIndexOf<VisualisationObject>(), kDragOver),
                         Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) VisualisationObject(visualisation)));
}

void DragManager::DisableDragOverVisualisation(RAZ::Object& target)
{
    // Stores the one shared null visualisation, so OnDragOver finds an own setting and does not
    // fall back to the default.
    target.OnStoreObject(Address(Data::Detail::TypeIndexOf<VisualisationObject>(), kDragOver),
                         Reference<Strova::Object>(nullVisualisation.Get()));
}

void DragManager::RestoreDragOverVisualisation(RAZ::Object& target)
{
    target.OnRemoveObject(Address(Data::Detail::TypeIndexOf<VisualisationObject>(), kDragOver));
}
} // namespace Tessaline
