#pragma once
// The XY pad: a grid of up to 16 x 16 cells setting a position (x, y in 0 .. 1), bound to two
// consecutive parameters of a set or owned by a script that hears its value transactions.
// The style layer "XyPad" draws it from the pad's shared layer data.
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/colour.h"
#include "strova/core/reference.h"
#include "strova/core/signal.h"
#include "strova/glx/layer.h"
#include "strova/glx/object.h"
#include "strova/glx/point.h"
#include "strova/glx/resources.h"
#include "strova/system/gl/graphic.h"
#include "zove/param.h"

namespace Tessaline
{
class XyPad : public Strova::RAZ::Object
{
public:
    // Cell counts per axis, or a cell's column and row.
    struct Grid
    {
        Strova::s32 x = 0;
        Strova::s32 y = 0;
        friend bool operator==(const Grid&, const Grid&) = default;
    };

    // The emitted event that asks the owner to fill a cell's context menu ("menu", "x", "y").
    static constexpr Strova::Key kCellMenuEvent{0x65BD8C29u};

    static Strova::Reference<XyPad, false> Create();

    virtual void SetGrid(const Grid& size) = 0;
    virtual Grid GetGrid() const = 0;
    virtual void SetCellInfo(unsigned index, bool used, const Strova::RAZ::Colour& colour,
                             const Strova::Array<wchar_t>& label) = 0;
    virtual void EnableMorph(bool on) = 0;
    virtual void Connect(Zove::Param::Component& component, unsigned index, unsigned count) = 0;
    virtual void Disconnect() = 0;
    // Hides the toolkit's placement setter: on a pad this is the pad's value.
    virtual void SetPosition(const Strova::RAZ::Point& point) = 0;
    virtual Strova::RAZ::Point GetPosition() const = 0;
    virtual Grid GetIntegerPosition() const = 0;
};

class XyPadImpl : public XyPad
{
public:
    struct Cell
    {
        bool used = false;
        Strova::Array<wchar_t> label;
        Strova::RAZ::Colour labelColour;
        Strova::RAZ::Colour shownColour;
    };
    struct Drawable
    {
        Strova::Reference<Strova::System::Graphic> graphic;
        Strova::RAZ::Colour colour;
    };

    // What the pad shares with its layer; also stored on the pad under (its type, 5381).
    class LayerData : public Strova::Object
    {
    public:
        static const Strova::ObjectClass kObjectType;
        LayerData();
        ~LayerData() override;
        void Release();

        bool connected = false;
        bool morph = true;
        Grid grid{2, 2};
        Strova::RAZ::Point position{0.5f, 0.5f};
        Strova::Array<Cell> cells;
        Strova::SignalListener<> realign;
        Strova::Array<Strova::Reference<Strova::RAZ::Detail::Font::Text>> texts;
        Strova::Array<Drawable> drawables;
    };

    class Layer;

    XyPadImpl();
    ~XyPadImpl() override;

    void SetGrid(const Grid& size) override;
    Grid GetGrid() const override;
    void SetCellInfo(unsigned index, bool used, const Strova::RAZ::Colour& colour,
                     const Strova::Array<wchar_t>& label) override;
    void EnableMorph(bool on) override;
    void Connect(Zove::Param::Component& component, unsigned index, unsigned count) override;
    void Disconnect() override;
    void SetPosition(const Strova::RAZ::Point& point) override;
    Strova::RAZ::Point GetPosition() const override;
    Grid GetIntegerPosition() const override;

    Strova::Object& operator()(Strova::Key key, Strova::Object& argument) override;
    void OnClock(float elapsed) override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    static Strova::Address LayerDataAddress();

    Strova::Reference<Zove::Param::Component> component;
    Strova::u32 index = 0;
    Strova::Reference<Zove::Param::Allocation> allocation;
    const DSP::Integral32* watched;
    Strova::u32 watchedCount = 0;
    DSP::Integral32 cache[2];
    // Held on the heap: the layer's per-object state may outlive the pad's members.
    Strova::Reference<LayerData, false> layerData;

private:
    bool Bound() const;
    void Begin();
    void Perform(float x, float y);
    void PlaceAbsolutely(const Strova::RAZ::Point& mouse);
    void EndGesture();
};

// "XyPad": cells tinted by the position's bilinear weights between two colours, their labels,
// and the position indicator (a crosshair in morph mode, the cell-sized frame otherwise).
class XyPadImpl::Layer final : public Strova::RAZ::Detail::Layer
{
public:
    Layer();
    ~Layer() override;

    static Strova::RAZ::Detail::Layer& Create(const Strova::RAZ::Style& style, const Arguments& arguments);
    Strova::Reference<Strova::Object, false> CreateState(Strova::RAZ::Object& object) const override;
    void OnAlign(Strova::RAZ::Object& object, Strova::Reference<Strova::Object, false>& state, float&) const override;
    void OnDraw(Strova::RAZ::Core::Matrix& matrix, const Strova::RAZ::Size& size, Strova::Object& state,
                bool changed) const override;

    // The tint of every cell for the position (step 4 of the alignment), in place.
    void Tint(LayerData& data) const;

    static const Class kClass;

    Strova::Reference<Strova::RAZ::Detail::Font> font;
    Strova::RAZ::Colour fromColour{0.0f, 0.0f, 0.0f, 1.0f};
    Strova::RAZ::Colour toColour{0.0f, 0.0f, 0.0f, 1.0f};
    Strova::RAZ::Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
    float width = 2.0f;
};
} // namespace Tessaline
