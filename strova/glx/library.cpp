/*
 * Builds the toolkit's one Library object and takes it down again. Static initialisation first
 * points the null instances and the library pointer at raw static storage, so those addresses
 * exist before any object does. AquireLibrary then runs the constructor, which acquires the
 * desktop, enters the core context and hands over to Build; Build makes the shared graphics and
 * null objects, leaves the context, and publishes parsers, layer registry and setters through
 * Detail globals. Those globals borrow from the library's members, so Teardown, shared by the
 * destructor and a failed construction, repoints or clears them. The destructor works from
 * dependants to what they depend on: scenes, pooled style sheets, null objects, fonts, graphics,
 * and the desktop last.
 */
#include "strova/glx/library.h"

#include "strova/core/block_allocator.h"
#include "strova/core/the.h"
#include "strova/glx/geometry.h"
#include "strova/glx/log.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"
#include "strova/system/osx/screen.h"

#include <algorithm>
#include <numbers>
#include <utility>

namespace Strova::RAZ
{
using LibraryHolder = Strova::Detail::The<Library>;

Library* library = reinterpret_cast<Library*>(Strova::Detail::TheStatics<LibraryHolder>::st_bytes);
// Build overwrites the first two entries with the display's density; the other six keep the values
// given here.
u8 Library::kRenderDensity[8] = {255, 255, 1, 2, 4, 8, 16, 0};
s32 Library::st_num_objects = 0;

namespace Detail
{
// The graphic pointers here are null until the first Build fills them. After a teardown they point
// at the null graphic instead of going back to null.
System::Graphic* kSolidRectangle = nullptr;
System::Graphic* kSolidCircle[2] = {nullptr, nullptr};
System::Graphic* kHline = nullptr;
System::Graphic* kVline = nullptr;
System::Graphic* kHlineDotted = nullptr;
System::Graphic* kVlineDotted = nullptr;
System::Graphic* kTriangleFills[9] = {};
// Non-null while the constructor's context bracket is open. The constructor's catch block reads it
// to decide whether the context still has to be left.
System::Renderer* g_startupaccess = nullptr;
ObjectOf<Key>* null_attribute = nullptr;
ObjectOf<Array<float>>* null_floats = nullptr;
} // namespace Detail

const ObjectClass Library::NullObject::kObjectType(&RAZ::Object::kObjectType,
                                                   &RunTimeTypeIndex<Library::NullObject>::value,
                                                   "RAZ::Library::NullObject", Key("RAZ::Library::NullObject"));

namespace
{
// This null instance is not one that NullInstances sets, and it has no member in the library. That
// is why it can stand in for the shared graphics once the library has let go of them.
System::Graphic& NullGraphic() { return *Strova::Detail::NullInstance<System::Graphic>::instance; }

// These take member addresses of a library that may not be built yet, which the vptr check
// would take for a use of the object.
__attribute__((no_sanitize("vptr"))) Library::NullObject* NullObjectIn(Library* l)
{
    return reinterpret_cast<Library::NullObject*>(l->nullObject);
}
__attribute__((no_sanitize("vptr"))) Library::Window* NullWindowIn(Library* l)
{
    return reinterpret_cast<Library::Window*>(l->nullWindow);
}

// The null instances point into the library's storage before it exists.
struct NullInstances
{
    // Runs during static initialisation. The library pointer is defined earlier in this same file,
    // so it is already set here. The body may take addresses but must not read or call through
    // them, because no constructor has run on that storage yet.
    __attribute__((no_sanitize("vptr"))) NullInstances()
    {
        Strova::Detail::NullInstance<RAZ::Object>::instance = NullObjectIn(library);
        Strova::Detail::NullInstance<RAZ::Window>::instance = NullWindowIn(library);
        Strova::Detail::NullInstance<Core::Renderer>::instance = &library->nullRenderer;
        Strova::Detail::NullInstance<Animation>::instance = &library->nullScene;
        Strova::Detail::NullInstance<Detail::CStyle>::instance = &library->nullCStyle;
        Strova::Detail::NullInstance<StyleSheet>::instance = &library->nullStyleSheet;
        // Style and StyleSheet share one null object, so a null Style and a null StyleSheet have
        // the same identity.
        Strova::Detail::NullInstance<Style>::instance = &library->nullStyleSheet;
        Strova::Detail::NullInstance<ObjectOf<Colour>>::instance = &library->nullColour;
        Strova::Detail::NullInstance<ObjectOf<Array<float>>>::instance = &library->nullFloatArray;
        Strova::Detail::NullInstance<Msg>::instance = &library->nullMessage;
        Strova::Detail::NullInstance<Detail::Font>::instance = &library->nullFont;
        Strova::Detail::NullInstance<Detail::Font::Text>::instance = &library->nullFontText;
        Strova::Detail::NullInstance<RAZ::Text>::instance = &library->nullText;
        Strova::Detail::NullInstance<EditableTextState>::instance = &library->nullEditableTextState;
        Strova::Detail::NullInstance<Detail::Image>::instance = &library->nullImage;
        Strova::Detail::NullInstance<Grid>::instance = &library->nullGrid;
        Strova::Detail::NullInstance<ObjectOf<Sequence<Key, Reference<const Detail::Image, true>, StandardCompare, false>>>::instance =
            &library->nullImageSet;
        Detail::null_attribute = &library->nullAttribute;
        Detail::null_floats = &library->nullFloats;
    }
} g_nullInstances;

const char* const kStartFailure[3] = {"Could not start OpenGL 2.1", "Please ensure your graphics drivers are up-to-date.",
                                      "The latest drivers can be downloaded from your GPU manufacturer's website."};

// Entry 0 of kStartFailure is the title, repeated as a wide literal for the box; entries 1 and 2
// become the body. Widening one char at a time is enough because the texts are plain ASCII.
void ReportStartFailure()
{
    Array<Array<wchar_t>> lines;
    for (u32 i = 1; i < 3; ++i)
    {
        Array<wchar_t> line;
        for (const char* c = kStartFailure[i]; *c; ++c)
            line.Push(static_cast<wchar_t>(*c));
        lines.Push(std::move(line));
    }
    // Once per process: a program's editor closing at quit makes the library again, and
    // would otherwise stop on a second box the user has already answered.
    static bool shown = false;
    // The exchange returns the previous value: false on the first call, which shows the box, and
    // true from then on. The log lines below are written on every call.
    if (!std::exchange(shown, true))
        System::ShowMessageBox(0, ArrayViewOfType<const wchar_t>(L"Could not start OpenGL 2.1"), lines.GetView(), 0);
    // The message box shows nothing on this platform, so the lines go to the log as well.
    for (const char* line : kStartFailure)
        Log(Debug::kLogWarning, line);
}

// Puts a graphic in an owning slot. The new one is retained before the old one is released, so
// storing the graphic a slot already holds cannot drop its last reference midway. An empty slot is
// accepted.
void SetGraphic(System::Graphic*& slot, System::Graphic& graphic)
{
    Strova::Detail::Retain<Strova::Object>(&graphic);
    System::Graphic* old = slot;
    slot = &graphic;
    if (old) Strova::Detail::Release<Strova::Object>(old);
}
} // namespace

Library::NullRenderer::NullRenderer()
{
    key = Key();
    madeFor = &Strova::Detail::gNullObject;
    // The background counts as unset; the colour still gets a defined value.
    background.set = false;
    background.colour = Colour(1.0f, 1.0f, 1.0f, 1.0f);
}

// Reads nullText through the global pointer while the library is still under construction. This
// works because nullText is declared before nullEditableTextState and so is built first; keep that
// order.
Library::NullEditableTextState::NullEditableTextState() : EditableTextState(&library->nullText, true) {}

Core::Renderer& Library::NullCStyle::CreateRenderer(RAZ::Object&) const { return library->nullRenderer; }

Library::NullObject::NullObject()
{
    m_class = &kObjectType;
    // The null object is its own parent, so a step up from it yields the same object and not a
    // null pointer. A walk up the parents has to stop on something other than null here.
    parent = this;
    // Only the address is taken: Build constructs the window after this object.
    window = NullWindowIn(library);
}

Library::Library(File::ResourcePool& pool, const Core::Configuration& configuration)
    : allocator(&Strova::Detail::CreateAllocator(Key("Recycle"))), desktop(nullptr), renderer(nullptr), density(1),
      densityFactor(1.0f), solidRectangle(nullptr), solidCircle{}, lines{}, triangles{}, nullStyleSheet(1.0f),
      nullColour(Colour(1.0f, 1.0f, 1.0f, 1.0f)), nullCStyleReference(&nullCStyle), nullAttribute(Key()),
      nullFloat(0.0f)
{
    using DesktopHolder = Strova::Detail::The<Core::Desktop>;
    // The desktop may already exist, in which case the pool and configuration passed here do not
    // reach it. The Retain below is paired with the Release in the destructor or in the catch
    // block.
    if (!DesktopHolder::IsAwake()) DesktopHolder::Acquire(pool, configuration);
    desktop = Core::desktop;
    Strova::Detail::Retain<Strova::Object>(desktop);
    renderer = desktop->renderer;
    Detail::g_startupaccess = renderer;
    Core::Context::Enter();
    // A constructor that throws does not get its destructor run, so the catch block has to undo by
    // hand what the body did. The members then unwind by themselves.
    try
    {
        Build(configuration);
    }
    catch (...)
    {
        // Leave the bracket before the members unwind.
        if (Detail::g_startupaccess)
        {
            Detail::g_startupaccess = nullptr;
            Core::Context::Leave();
        }
        Teardown();
        Strova::Detail::Release<Strova::Object>(desktop);
        throw;
    }
}

// Hands out four scratch arrays in rotation. The counter moves first, so the calls give indices 1,
// 2, 3, 0, 1 and so on. A returned reference keeps its points until the fourth call after it,
// which clears the same array; do not hold one longer than that.
Library::Points& Library::NextWorkspace()
{
    pointWorkspaceCounter = (pointWorkspaceCounter + 1) % 4;
    Points& points = pointWorkspace[pointWorkspaceCounter];
    points.Clear();
    return points;
}

// Copies the points into the renderer's vertex type and returns the graphic already retained. The
// caller owns that reference and should store it directly, since going through SetGraphic would
// add a second one.
System::Graphic* Library::MakePrimitives(System::Primitive kind, const Points& points, u8 effects)
{
    Array<System::Point<float>> vertices;
    for (u32 i = 0; i < points.GetSize(); ++i)
        vertices.Push(System::Point<float>{points[i].x, points[i].y});
    System::Graphic& graphic = renderer->CreatePrimitives(kind, vertices.GetView(), effects, 1.0f);
    Strova::Detail::Retain<Strova::Object>(&graphic);
    return &graphic;
}

void Library::Build(const Core::Configuration&)
{
    // The cast drops any fraction, so a factor of 1.5 would become 1.
    density = static_cast<u32>(System::GetMaxDpiFactor());
    densityFactor = static_cast<float>(density);

    const Rect unit(kOrigin, Size(kNormal.x, kNormal.y));
    Points& rect = NextWorkspace();
    Detail::AddRectFill(rect, unit);
    solidRectangle = MakePrimitives(System::kPrimitiveTriangles, rect, 0);

    constexpr float kPi = std::numbers::pi_v<float>;
    // The angle between circle points is pi/40, giving 80 steps for a full turn. The divisor stays
    // 1 up to a density of 128, so a density of 2 still gives 80 steps, while 256 would halve the
    // angle and give 160. The outer min caps the angle at a quarter turn.
    const float step = std::min(kPi / 2.0f, (kPi / 40.0f) / std::max(1.0f, 1.0f * densityFactor / 128.0f));
    Points& circle = NextWorkspace();
    Detail::MakeCircleSegment<true>(circle, unit, 0.0f, 6.2831855f, step);
    solidCircle[0] = MakePrimitives(System::kPrimitiveTriangles, circle, 0);
    solidCircle[1] = MakePrimitives(System::kPrimitiveTriangles, circle, 1);

    // Both lines have unit length, so a layer can stretch them to any length through the
    // transform's scale. The two workspaces are in use together, which the rotation of four
    // allows.
    Points& h = NextWorkspace();
    h.Push(Point(0.0f, 0.0f));
    h.Push(Point(1.0f, 0.0f));
    Points& v = NextWorkspace();
    v.Push(Point(0.0f, 0.0f));
    v.Push(Point(0.0f, 1.0f));
    lines[0] = MakePrimitives(System::kPrimitiveLines, h, 0);
    lines[1] = MakePrimitives(System::kPrimitiveLines, v, 0);
    lines[2] = MakePrimitives(System::kPrimitiveLines, h, 2);
    lines[3] = MakePrimitives(System::kPrimitiveLines, v, 2);
    // The slots get the null graphic first because the loop that builds the real triangles
    // releases the old entry without a null check.
    for (System::Graphic*& slot : triangles)
        SetGraphic(slot, NullGraphic());

    // The null objects that live in raw storage.
    ::new (nullObject) NullObject();
    ::new (nullWindow) Window();
    // Objects placed in raw bytes are not destroyed along with the library's members. This flag
    // tells the destructor and Teardown that they must do it explicitly, and clearing it keeps
    // them from doing it twice.
    m_objectsBuilt = true;

    nullCStyle.properties |= Detail::CStyle::kPropRender;
    nullCStyle.render = Detail::CStyle::kRenderFalse;
    nullCStyle.renderPad = Margin();
    nullCStyle.renderEnableStale = true;
    // Clearing first leaves exactly one element, 0.
    nullFloatArray.GetValue().Clear();
    nullFloatArray.GetValue().Push(0.0f);

    // A renderer that did not start is reported, but construction goes on.
    if (!renderer->Status()) ReportStartFailure();

    for (u8 i = 0; i < 9; ++i)
    {
        Points& t = NextWorkspace();
        Detail::AddTriangleFill(t, unit, i);
        System::Graphic* made = MakePrimitives(System::kPrimitiveTriangles, t, 1);
        System::Graphic* old = triangles[i];
        // The new graphic arrives with its reference already taken, so it moves straight into the
        // slot and only the old entry is released.
        triangles[i] = made;
        Strova::Detail::Release<Strova::Object>(old);
    }

    kRenderDensity[0] = kRenderDensity[1] = static_cast<u8>(density & 0xFF);
    // These globals are plain copies without a reference of their own. They are valid as long as
    // the member slots hold the graphics, so Teardown has to repoint them whenever it empties the
    // slots.
    Detail::kSolidRectangle = solidRectangle;
    Detail::kSolidCircle[0] = solidCircle[0];
    Detail::kSolidCircle[1] = solidCircle[1];
    Detail::kHline = lines[0];
    Detail::kVline = lines[1];
    Detail::kHlineDotted = lines[2];
    Detail::kVlineDotted = lines[3];
    for (u8 i = 0; i < 9; ++i)
        Detail::kTriangleFills[i] = triangles[i];

    const System::Renderer::Configuration settings = renderer->GetConfiguration();
    const u32* tx = settings.SearchValue(Key("TX"));
    // A missing TX entry counts the same as a zero one. The flags are then 127, which is 255
    // without its top bit.
    Detail::g_canrendertotexture = tx && *tx != 0;
    Detail::kCreateRendererFlags = Detail::g_canrendertotexture ? 255 : 127;

    // Cleared before leaving, so that a throw from the steps below does not make the constructor's
    // catch block leave the context a second time.
    Detail::g_startupaccess = nullptr;
    Core::Context::Leave();

    resourceParser = Reference<Detail::ResourceParser, false>(new (*Strova::Detail::kStandardAllocator) Detail::ResourceParser());
    styleSheetParser =
        Reference<Detail::StyleSheetParser, false>(new (*Strova::Detail::kStandardAllocator) Detail::StyleSheetParser());
    // The format is created from the style sheet parser, so the parser has to exist first.
    styleSheetFormat = Reference<File::PropertySheet::CustomFormat, false>(
        static_cast<File::PropertySheet::CustomFormat*>(
            File::PropertySheet::CreateFormat(*styleSheetParser, ArrayViewOfType<const u32>()).GetObject()));
    Detail::iresource = static_cast<Detail::ResourceParser*>(resourceParser.GetObject());
    Detail::istylesheet = static_cast<Detail::StyleSheetParser*>(styleSheetParser.GetObject());
    Detail::g_stylesheetformat = static_cast<File::PropertySheet::CustomFormat*>(styleSheetFormat.GetObject());

    Detail::g_layerfactory = &layerRegistry;
    Detail::FillLayerRegistry(layerRegistry);
    Detail::kResourceRTTIDs[0] = Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Detail::Font>::value);
    Detail::kResourceRTTIDs[1] = ObjectOf<Sequence<Key, Reference<const Detail::Image, true>, StandardCompare,
                                                   false>>::GetTypeIndex();
    Detail::g_setters = &setters;
    Detail::FillSetters(setters);
    Core::Window::InstallMouseUpdate(false);
    Detail::InstallModifySteps(false);
}

// What the destructor and a failed construction share: the null objects in raw storage and
// the shared graphics, which fall back to the null graphic.
void Library::Teardown()
{
    // Removing from the back keeps the remaining indices valid. The index is signed so that the
    // loop can end at -1, which is also where an empty chain starts.
    for (s32 i = static_cast<s32>(hoverChain.GetSize()) - 1; i >= 0; --i)
        hoverChain.Remove(static_cast<u32>(i));
    if (m_objectsBuilt)
    {
        NullWindowIn(this)->~Window();
        NullObjectIn(this)->~NullObject();
        m_objectsBuilt = false;
    }
    System::Graphic& null = NullGraphic();
    auto drop = [&null](System::Graphic*& slot)
    {
        // A slot is still null if Build threw before reaching it, and is then left alone. Others
        // swap their graphic for a retained null graphic.
        if (slot) SetGraphic(slot, null);
    };
    drop(solidRectangle);
    for (System::Graphic*& g : solidCircle)
        drop(g);
    for (System::Graphic*& g : lines)
        drop(g);
    for (System::Graphic*& g : triangles)
        drop(g);
    Detail::kSolidRectangle = Detail::kSolidCircle[0] = Detail::kSolidCircle[1] = &null;
    Detail::kHline = Detail::kVline = Detail::kHlineDotted = Detail::kVlineDotted = &null;
    for (System::Graphic*& g : Detail::kTriangleFills)
        g = &null;
    // The comparison leaves the pointer alone unless it refers to this library's own table, which
    // is not yet the case when Build fails early.
    if (Detail::g_setters == &setters) Detail::g_setters = nullptr;
    if (Detail::g_layerfactory == &layerRegistry) Detail::g_layerfactory = nullptr;
    Detail::iresource = nullptr;
    Detail::istylesheet = nullptr;
    Detail::g_stylesheetformat = nullptr;
    styleSheetFormat = Reference<File::PropertySheet::CustomFormat, false>();
}

Library::~Library()
{
    // The scenes still playing go before the null objects they may name.
    player.Shutdown();
    Core::Context::Enter();
    // The pool's style sheets were compiled for this library: their layers hold its null
    // objects and fonts. They leave the pool with it (the pool may outlive it); the next
    // library reads them again.
    {
        // The lock is needed for the Clear call, and the inner block releases it straight
        // afterwards.
        File::FileSystem::Lock lock(desktop->pool.GetFileSystem());
        desktop->pool.Clear(lock, Data::Detail::TypeIndexOf<StyleSheet>());
    }
    // Does the null-object part of Teardown early, window before object, the reverse of how Build
    // made them. With the flag cleared, the Teardown call further down skips that part.
    if (m_objectsBuilt)
    {
        for (s32 i = static_cast<s32>(hoverChain.GetSize()) - 1; i >= 0; --i)
            hoverChain.Remove(static_cast<u32>(i));
        NullWindowIn(this)->~Window();
        NullObjectIn(this)->options = 0;
        NullObjectIn(this)->~NullObject();
        m_objectsBuilt = false;
    }
    // Lists the type name of each object still on the token chain. This is a report; it frees
    // nothing.
    if (st_num_objects != 0)
        for (RAZ::Object* o = RAZ::Object::st_tokens; o; o = o->tokenNext)
            log.Write(Debug::kLogMessage, Debug::GetTypeName(*o));
    nullStyleSheet.ReleaseChildren();
    // Fonts hold canvases of the renderer.
    fonts.Clear();
    faceList.Clear();
    // The graphics came from the desktop's renderer, so they are let go while the desktop is still
    // retained.
    Teardown();
    Core::Context::Leave();
    Strova::Detail::Release<Strova::Object>(desktop);
}

Library& AquireLibrary(File::ResourcePool& pool, const Core::Configuration& configuration)
{
    return LibraryHolder::Acquire(pool, configuration);
}
} // namespace Strova::RAZ
