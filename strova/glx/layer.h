#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/colour.h"
#include "strova/glx/margin.h"
#include "strova/glx/size.h"

#include <string>

namespace Strova::RAZ
{
class Object;
class Style;
namespace Core
{
struct Matrix;
}

namespace Detail
{
// Where a layer sits in its object's rectangle (see MakeRect).
struct LayerProperties
{
    static constexpr bool kPlainImage = true;

    u8 flags = 0;
    u8 alignment = 0;
    Size size;
    Margin indent;
    Key colourKey;
    Colour colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// One drawing step of a compiled style, shared by every object drawn with it.
class Layer : public Strova::Object
{
public:
    using Arguments = Sequence<Key, ArrayViewOfType<const char>, StandardCompare, false>;
    using Factory = Layer& (*)(const Style& style, const Arguments& arguments);

    // One record per layer kind, chained at start-up; the library's registry is filled from it.
    struct Class
    {
        Class(ArrayViewOfType<const char> kindName, Factory factory, bool isEnabled = true);

        Class* next = nullptr;
        ArrayViewOfType<const char> name;
        Factory create;
        bool enabled;

        static inline Class* st_first = nullptr;
        static inline Class* st_previous = nullptr;
    };

    // The registered kind's layer for the arguments, or the null layer; not retained.
    static Layer& Create(Key kind, const Style& style, const Arguments& arguments);

    virtual Reference<Strova::Object, false> CreateState(RAZ::Object&) const { return {}; }
    virtual void OnAccommodate(RAZ::Object&, Reference<Strova::Object, false>&, Size&, bool&) const {}
    virtual void OnAlign(RAZ::Object&, Reference<Strova::Object, false>&, float&) const {}
    virtual void OnDraw(Core::Matrix& matrix, const Size& size, Strova::Object& state, bool changed) const = 0;
    // What the layer drew for one object, for the tree report (tree_report.h): one line per
    // text run or missing image, in the object's own points. `state` is null for a stateless layer.
    virtual void Describe(const Strova::Object* /*state*/, std::string& /*out*/) const {}

    bool stateful = false;
};

// Stands in for unknown kinds: draws nothing.
class NullLayer : public Layer
{
public:
    void OnDraw(Core::Matrix&, const Size&, Strova::Object&, bool) const override {}
    static Layer& Create(const Style& style, const Arguments& arguments);
};
extern NullLayer g_nulllayer;

using LayerRegistry = Sequence<Key, Layer::Factory, StandardCompare, false>;
extern LayerRegistry* g_layerfactory;
// Fills the registry from the chained records, skipping disabled ones.
void FillLayerRegistry(LayerRegistry& registry);
} // namespace Detail
} // namespace Strova::RAZ
