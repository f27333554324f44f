#pragma once
#include "strova/glx/animation.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/desktop.h"
#include "strova/glx/editable_text_state.h"
#include "strova/glx/geometry.h"
#include "strova/glx/grid.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"
#include "strova/glx/resources.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/window.h"
#include "strova/system/gl/graphic.h"

namespace Strova::System
{
class Graphic;
}

namespace Strova::RAZ
{
class Library;
// Where the library singleton lives; valid as an address before it exists.
extern Library* library;

namespace Detail
{
// The shared graphics, valid while the library lives; the null graphic otherwise.
extern System::Graphic* kSolidRectangle;
extern System::Graphic* kSolidCircle[2];
extern System::Graphic* kHline;
extern System::Graphic* kVline;
extern System::Graphic* kHlineDotted;
extern System::Graphic* kVlineDotted;
extern System::Graphic* kTriangleFills[9];
extern u32 kResourceRTTIDs[2];
extern System::Renderer* g_startupaccess;
extern ObjectOf<Key>* null_attribute;
extern ObjectOf<Array<float>>* null_floats;
} // namespace Detail

// The toolkit's process-wide library: the desktop, the shared graphics, the workspaces, the
// style compiler's setters, the layer registry and one null object of every type.
class Library : public Strova::Object
{
public:
    class NullRenderer : public Core::Renderer
    {
    public:
        NullRenderer();
        void OnDelete() const override {}
    };
    class NullCStyle : public Detail::CStyle
    {
    public:
        Core::Renderer& CreateRenderer(RAZ::Object&) const override;
        void OnDelete() const override {}
    };
    class NullObject : public RAZ::Object
    {
    public:
        static const ObjectClass kObjectType;
        NullObject();
        void OnSetLayout(Strova::Object&, Core::LayoutFunction&, Core::LayoutFunction&) override {}
        void OnSetStyle(const Style&) override {}
        bool OnMessage(RAZ::Object&, Msg&) override { return true; }
        void OnDelete() const override {}
    };
    class Window : public RAZ::Window
    {
    public:
        void OnDelete() const override {}
    };

    // Measures everything as zero and draws nothing.
    class NullFont : public Detail::Font
    {
    public:
        Tuple<float, float> GetHeightAndTail() const override { return {0.0f, 0.0f}; }
        float GetTextWidth(const ArrayViewOfType<const wchar_t>&) const override { return 0.0f; }
        Detail::Font::Text& CreateText(const ArrayViewOfType<const wchar_t>&, const Point&, const Size&) const override;
        void OnDelete() const override {}
    };
    class NullFontText : public Detail::Font::Text
    {
    public:
        float GetWidth() const override { return 0.0f; }
        void OnDelete() const override {}
    };
    class NullText : public MultiLineText
    {
    public:
        void OnDelete() const override {}
    };
    // The null text-edit state: bound to the null text, caret 0, hidden, no selection.
    class NullEditableTextState : public EditableTextState
    {
    public:
        NullEditableTextState();
        void OnDelete() const override {}
    };
    // The text layers' scratch texts: the upper-cased copy and the edit mask.
    struct Cache
    {
        Cache();
        Array<wchar_t> upperCase;
        Array<wchar_t> mask;
        // The vector compiler, made by the first @VectorSet block that names a file.
        Reference<Strova::Object> vectorCompiler;
    };

    using Points = Array<Point>;

    Library(File::ResourcePool& pool, const Core::Configuration& configuration);
    ~Library() override;

    static u8 kRenderDensity[8];
    static s32 st_num_objects;

    Reference<Strova::Object, false> allocator;
    Core::Desktop* desktop;
    System::Renderer* renderer;
    u32 density;
    float densityFactor;
    Points pointWorkspace[4];
    Array<Tuple<Point, Colour>> colourPointWorkspace[4];
    Points triangulationWorkspace;
    System::Graphic* solidRectangle;
    System::Graphic* solidCircle[2];
    System::Graphic* lines[4];
    System::Graphic* triangles[9];
    Detail::SetterTable setters;
    Detail::LayerRegistry layerRegistry;
    NullRenderer nullRenderer;
    NullCStyle nullCStyle;
    StyleSheet nullStyleSheet;
    ObjectOf<Colour> nullColour;
    ObjectOf<Array<float>> nullFloatArray;
    Reference<Strova::Object, false> nullReference;
    ObjectOf<Sequence<int, Key, StandardCompare, false>> emptyStateList;
    ObjectOf<Sequence<Key, Reference<Detail::CStyle, true>, StandardCompare, false>> emptyModifierList;
    Reference<Detail::CStyle> nullCStyleReference;
    ObjectOf<Key> nullAttribute;
    ObjectOf<float> nullFloat;
    ObjectOf<Array<float>> nullFloats;
    // The ruler of no grid layer, along x.
    Grid nullGrid{false};
    Detail::Image nullImage;
    ObjectOf<Sequence<Key, Reference<const Detail::Image, true>, StandardCompare, false>> nullImageSet;
    alignas(NullObject) unsigned char nullObject[sizeof(NullObject)];
    alignas(Window) unsigned char nullWindow[sizeof(Window)];
    Reference<Detail::ResourceParser, false> resourceParser;
    Reference<Detail::StyleSheetParser, false> styleSheetParser;
    Reference<File::PropertySheet::CustomFormat, false> styleSheetFormat;
    Array<Strova::Detail::WeakReference<RAZ::Object>> hoverChain;
    // The null message: no arguments, the empty key, never in flight.
    Event nullMessage{Key()};
    NullFont nullFont;
    NullFontText nullFontText;
    NullText nullText;
    Sequence<u64, Reference<Detail::Font>, StandardCompare, false> fonts;
    Array<Detail::Font::FaceDesc> faceList;
    Cache cache;
    NullEditableTextState nullEditableTextState;
    Detail::NullScene nullScene;
    Detail::GlobalPlayer player;

    u32 pointWorkspaceCounter = 0;
    u32 colourPointWorkspaceCounter = 0;

    // The next point workspace, emptied.
    Points& NextWorkspace();
    // One triangle through the desktop's renderer, not multisampled; not yet retained.
    System::Graphic& CreateTriangle(const Point& a, const Point& b, const Point& c) const;

private:
    System::Graphic* MakePrimitives(System::Primitive kind, const Points& points, u8 effects);
    void Build(const Core::Configuration& configuration);
    void Teardown();
    bool m_objectsBuilt = false;
};

// Builds the library on first use; later calls return it and ignore their arguments.
Library& AquireLibrary(File::ResourcePool& pool, const Core::Configuration& configuration);
} // namespace Strova::RAZ
