/*
 * Stands in for a real renderer and writes down what is asked of it instead of drawing. While a
 * RecordingRendererScope exists, the factory makes RecordingRenderer objects; each copies the
 * settings in Next() as it is built, hands out canvases and graphics with numbered ids, and sends
 * their calls through Record() into one log. The settings, the log, the Keeping() switch and
 * Last() are static, so renderers share them. Tests set Next() after the scope is made and before
 * a renderer is created.
 */
#pragma once
#include "strova/system/gl/null_renderer.h"
#include "strova/system/gl/renderer.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Testing
{
// One call that reached the recording renderer, one of its canvases or one of its graphics.
struct RenderCall
{
    RenderCall() = default;
    RenderCall(std::string call, int id) : what(std::move(call)), target(id) {}

    std::string what;     // "CreatePrimitives", "Render", "Clear", "SetCurrent", "SetClip", "Flush",
                          // "CreateBitmap", "SetSize", "CreateTextures", "CreateCanvas", "EnableBlend"
    int target = 0;       // the id of the canvas or graphic called, or made
    Strova::u32 kind = 0; // the primitive kind
    std::vector<Strova::System::Point<float>> points;
    // CreatePrimitives of coloured points: each point's colour.
    std::vector<Strova::System::Colour> colours;
    // CreateTextures: each destination's (x, y) and (width, height).
    std::vector<Strova::System::Point<float>> targets;
    Strova::u8 effects = 0;
    float width = 0.0f;
    Strova::System::Transform transform;
    Strova::System::Colour colour;
    // The meaning depends on the call: SetClip stores its rectangle, SetSize the size in w and h
    // and the density in x, CreateTextures the count in x, and CreateBitmap and EnableBlend their
    // flags as 0 or 1.
    int x = 0, y = 0, w = 0, h = 0;
};

// A renderer whose canvases and graphics record every call; installed as the renderer
// factory while it exists, so Renderer::Create hands out a new one each time.
class RecordingRenderer : public Strova::System::Renderer
{
public:
    using Configuration = Strova::System::Renderer::Configuration;

    // What the next renderers report, and their calls.
    struct Settings
    {
        bool status = true;
        Configuration configuration;
        // CreatePrimitives throws once this many graphics were made (-1: never).
        int failAfter = -1;
    };
    static Settings& Next()
    {
        static Settings settings;
        return settings;
    }
    static std::vector<RenderCall>& Calls()
    {
        static std::vector<RenderCall> calls;
        return calls;
    }
    // Off for a user that never reads the log (a fuzz target, a benchmark), so that its memory
    // does not grow with every frame it draws.
    static bool& Keeping()
    {
        static bool keeping = true;
        return keeping;
    }
    static void Record(RenderCall call)
    {
        // Only the storing is skipped when the switch is off; callers still build the entry, and
        // ids still advance.
        if (Keeping()) Calls().push_back(std::move(call));
    }
    static RecordingRenderer*& Last()
    {
        static RecordingRenderer* last = nullptr;
        return last;
    }

    class Graphic : public Strova::System::Graphic
    {
    public:
        explicit Graphic(int graphicId) : id(graphicId) {}
        void Render(const Strova::System::Transform& transform, const Strova::System::Colour& colour) const override
        {
            RenderCall call{"Render", id};
            call.transform = transform;
            call.colour = colour;
            Record(call);
        }
        int id;
    };

    class Canvas : public Strova::System::Canvas
    {
    public:
        explicit Canvas(int canvasId) : id(canvasId) {}
        bool SetSize(const Strova::System::Size<int>& s, int density) override
        {
            // Each side is raised to at least 1, and the entry holds the raised values: a request
            // for 0 by 20 is kept and logged as 1 by 20.
            size = {s.width < 1 ? 1 : s.width, s.height < 1 ? 1 : s.height};
            pixelDensity = density;
            RenderCall call{"SetSize", id};
            call.w = size.width;
            call.h = size.height;
            call.x = density;
            Record(call);
            return true;
        }
        const Strova::System::Size<int>& GetSize() const override { return size; }
        int GetPixelDensity() const override { return pixelDensity; }
        void Write(const Strova::System::BitmapInfo&, const Strova::ArrayViewOfType<const Strova::u8>&) override {}
        void SetCurrent() override { Record(RenderCall{"SetCurrent", id}); }
        void Flush() override { Record(RenderCall{"Flush", id}); }
        void SetClip(int x, int y, int w, int h) override
        {
            RenderCall call{"SetClip", id};
            call.x = x;
            call.y = y;
            call.w = w;
            call.h = h;
            Record(call);
        }
        // points: each source's (x, y) and (width, height).
        Strova::System::Graphic& CreateTextures(const Strova::System::Rect<float>* sources,
                                                const Strova::System::Rect<float>* destinations,
                                                Strova::u32 count) const override
        {
            RenderCall call{"CreateTextures", id};
            call.x = static_cast<int>(count);
            for (Strova::u32 i = 0; i < count; ++i)
            {
                // Two points go in for each rectangle, so rectangle i is at 2 * i and 2 * i + 1 in
                // both lists: a count of 3 gives 6 points and 6 targets.
                call.points.push_back({sources[i].x, sources[i].y});
                call.points.push_back({sources[i].width, sources[i].height});
                call.targets.push_back({destinations[i].x, destinations[i].y});
                call.targets.push_back({destinations[i].width, destinations[i].height});
            }
            Record(call);
            // The graphic takes the canvas's id negated, so a "Render" with target -4 came from
            // textures of canvas 4. Primitives have positive ids and cannot be mistaken for it,
            // but several graphics from one canvas share the number.
            return *new (*Strova::Detail::kStandardAllocator) Graphic(-id);
        }
        Strova::System::ExportedBitmap ExportBitmap() const override { return Strova::System::MakeEmptyBitmap(); }
        const Strova::System::Size<float>& GetPixelSize() const override { return pixelSize; }

        int id;
        Strova::System::Size<int> size{1, 1};
        int pixelDensity = 1;
        Strova::System::Size<float> pixelSize{1.0f, 1.0f};
    };

    // Settings are copied here, so a later change to Next() does not reach this renderer; change
    // its own settings field for that.
    RecordingRenderer() : settings(Next()) { Last() = this; }
    ~RecordingRenderer() override
    {
        // An older renderer must not wipe out the pointer to a newer one: with A made before B,
        // destroying A leaves Last() at B.
        if (Last() == this) Last() = nullptr;
    }

    // The requested configuration is ignored; GetConfiguration() answers with the one copied from
    // Next().
    static Renderer* Make(const Configuration&) { return new (*Strova::Detail::kStandardAllocator) RecordingRenderer(); }
    static void Install() { Strova::System::Detail::SetRendererFactory(&Make); }
    static void Uninstall() { Strova::System::Detail::SetRendererFactory(nullptr); }

    Strova::u32 GetType() const override { return 99; }
    Configuration GetConfiguration() const override { return settings.configuration; }
    bool Status() const override { return settings.status; }
    void BeginAccess() override { ++begins; }
    void EndAccess() override { ++ends; }
    Strova::System::Canvas* CreateCanvas(void*) override
    {
        // Canvases and primitives draw on one counter, whose first id is 1, leaving 0 for calls on
        // the renderer itself. Each renderer has its own counter while the log is shared, so ids
        // repeat between renderers.
        Canvas* canvas = new (*Strova::Detail::kStandardAllocator) Canvas(++nextId);
        Record(RenderCall{"CreateCanvas", canvas->id});
        return canvas;
    }
    // x: the alpha flag, y: the smooth flag.
    Strova::System::Canvas* CreateBitmap(bool alpha, bool smooth) override
    {
        Canvas* canvas = new (*Strova::Detail::kStandardAllocator) Canvas(++nextId);
        RenderCall call{"CreateBitmap", canvas->id};
        call.x = alpha ? 1 : 0;
        call.y = smooth ? 1 : 0;
        Record(call);
        return canvas;
    }
    Strova::System::Graphic& CreatePrimitives(Strova::System::Primitive primitive,
                                              const Strova::ArrayViewOfType<const Strova::System::Point<float>>& vertices,
                                              Strova::u8 effects, float width) override
    {
        // The count moves only while a limit is set, since the first test cuts the second short.
        // With failAfter 2, two calls pass as they find made at 0 and 1, and the third finds 2 and
        // throws, before an id is taken or an entry logged.
        if (settings.failAfter >= 0 && made++ >= settings.failAfter) throw std::runtime_error("no more graphics");
        Graphic* graphic = new (*Strova::Detail::kStandardAllocator) Graphic(++nextId);
        RenderCall call{"CreatePrimitives", graphic->id};
        call.kind = primitive;
        call.points.assign(vertices.begin(), vertices.end());
        call.effects = effects;
        call.width = width;
        Record(call);
        return *graphic;
    }
    Strova::System::Graphic&
    CreatePrimitives(Strova::System::Primitive primitive,
                     const Strova::ArrayViewOfType<const Strova::Tuple<Strova::System::Point<float>, Strova::System::Colour>>&
                         vertices,
                     Strova::u8 effects, float width) override
    {
        std::vector<Strova::System::Point<float>> points;
        std::vector<Strova::System::Colour> colours;
        for (const auto& v : vertices)
        {
            points.push_back(Strova::Get<0>(v));
            colours.push_back(Strova::Get<1>(v));
        }
        // Going through the plain overload gives both kinds one failure count, one id sequence and
        // a single log entry.
        Strova::System::Graphic& made = CreatePrimitives(
            primitive,
            Strova::ArrayViewOfType<const Strova::System::Point<float>>(points.data(), static_cast<Strova::u32>(points.size())),
            effects, width);
        // The call above has just added the last entry, so the colours go there. With Keeping()
        // off nothing was added, and back() on an empty log would be undefined.
        if (Keeping()) Calls().back().colours = std::move(colours);
        return made;
    }
    void Clear(const Strova::System::Colour& colour) override
    {
        RenderCall call{"Clear", 0};
        call.colour = colour;
        Record(call);
    }
    // x: on.
    void EnableBlend(bool on) override
    {
        RenderCall call{"EnableBlend", 0};
        call.x = on ? 1 : 0;
        Record(call);
    }
    void SetMask(const Strova::System::Graphic&, const Strova::System::Transform&, bool) override {}
    void ClearMask() override {}
    // Stays null even after a canvas's SetCurrent(), which is only logged.
    Strova::System::Canvas* GetCurrent() override { return nullptr; }
    void CorrectStroke(Strova::Array<wchar_t>&) override {}

    Settings settings;
    int begins = 0;
    int ends = 0;
    int nextId = 0;
    int made = 0;
};

// Installs the recording renderer for its lifetime, with fresh settings and an empty log.
class RecordingRendererScope
{
public:
    RecordingRendererScope()
    {
        // Reset before the factory is installed, so that the first renderer copies fresh settings.
        // Keeping() is turned on here too, so a user that wants it off must say so after making
        // the scope.
        RecordingRenderer::Next() = RecordingRenderer::Settings();
        RecordingRenderer::Calls().clear();
        RecordingRenderer::Keeping() = true;
        RecordingRenderer::Install();
    }
    ~RecordingRendererScope() { RecordingRenderer::Uninstall(); }
    RecordingRendererScope(const RecordingRendererScope&) = delete;
    RecordingRendererScope& operator=(const RecordingRendererScope&) = delete;
};
} // namespace Testing
