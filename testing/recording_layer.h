/*
 * Test doubles for a layer and a renderer that append what they are called with to one log,
 * LayerCalls(), so that entries from different layers and child renderers stand in the order the
 * calls came. Objects are told apart by the id given to their constructors. A test sets the public
 * fields first, and they decide what is reported back and what throws. Nothing here empties the
 * log, so earlier entries stay until a caller clears it.
 */
#pragma once
#include "strova/glx/layer.h"
#include "strova/glx/object.h"
#include "strova/glx/window.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Testing
{
// One call a test layer or test renderer got.
struct LayerCall
{
    LayerCall(std::string call, int layerId) : what(std::move(call)), id(layerId) {}

    std::string what; // "draw", "accommodate", "align", "child"
    int id = 0;
    Strova::System::Transform transform;
    Strova::RAZ::Size size;
    // Kept to compare identity only, like object below: the entry owns neither, and they may be
    // gone when the log is read.
    const Strova::Object* state = nullptr;
    bool refreshed = false;
    const Strova::RAZ::Core::Object* object = nullptr;
};

inline std::vector<LayerCall>& LayerCalls()
{
    static std::vector<LayerCall> calls;
    return calls;
}

// A layer kind of the tests: records its calls, reports what it is told to, can keep a state
// per object and can throw from its drawing.
class RecordingLayer : public Strova::RAZ::Detail::Layer
{
public:
    // stateful belongs to the base class, so it is set in the body and not in the initializer
    // list.
    explicit RecordingLayer(int layerId, bool withState = false) : id(layerId) { stateful = withState; }

    Strova::Reference<Strova::Object, false> CreateState(Strova::RAZ::Object&) const override
    {
        if (stateThrows) throw std::runtime_error("state");
        return Strova::Reference<Strova::Object, false>(new (*Strova::Detail::kStandardAllocator) Strova::Object());
    }
    void OnAccommodate(Strova::RAZ::Object& object, Strova::Reference<Strova::Object, false>&, Strova::RAZ::Size& size,
                       bool& wraps) const override
    {
        LayerCall call{"accommodate", id};
        call.object = &object;
        LayerCalls().push_back(call);
        size = reportSize;
        wraps = reportWrap;
    }
    void OnAlign(Strova::RAZ::Object& object, Strova::Reference<Strova::Object, false>& state,
                 float& height) const override
    {
        LayerCall call{"align", id};
        call.object = &object;
        LayerCalls().push_back(call);
        height = reportHeight;
        // With a new object put in here, the state pointer of a later "draw" entry shows whether
        // the caller kept the replacement.
        if (replaceState) state = new (*Strova::Detail::kStandardAllocator) Strova::Object();
    }
    void OnDraw(Strova::RAZ::Core::Matrix& matrix, const Strova::RAZ::Size& size, Strova::Object& state,
                bool refreshed) const override
    {
        LayerCall call{"draw", id};
        call.transform = matrix.GetTransform();
        call.size = size;
        call.state = &state;
        call.refreshed = refreshed;
        LayerCalls().push_back(call);
        // Thrown after the entry is logged, so a draw that fails still shows in the order of
        // calls.
        if (throws) throw std::runtime_error("layer");
    }

    int id;
    Strova::RAZ::Size reportSize;
    bool reportWrap = false;
    float reportHeight = 0.0f;
    bool replaceState = false;
    bool throws = false;
    bool stateThrows = false;
};

// A renderer that records being drawn; children get it to show the order they are drawn in.
class RecordingChildRenderer : public Strova::RAZ::Core::Renderer
{
public:
    explicit RecordingChildRenderer(int rendererId) : id(rendererId) {}
    void OnDraw(Strova::RAZ::Core::Matrix& matrix, Strova::RAZ::Object& object, bool refreshed) override
    {
        LayerCall call{"child", id};
        call.transform = matrix.GetTransform();
        call.object = &object;
        call.refreshed = refreshed;
        LayerCalls().push_back(call);
        if (throws) throw std::runtime_error("child");
    }
    int id;
    bool throws = false;
};
} // namespace Testing
