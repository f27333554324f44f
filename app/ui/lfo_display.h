#pragma once
// One cycle of an LFO whose shape morphs from triangle (0) through a sine-like wave (0.5) to an
// almost square wave (1), shifted by its phase; dragging up raises the shape. Bound either to
// two consecutive parameters of a set or to a script LFO stored under "data". Polled on the UI
// clock. Main thread only.
#include "app/ui/display.h"
#include "strova/glx/point.h"
#include "zove/param.h"

#include <vector>

namespace Tessaline
{
class LfoDisplay : public Display::Content
{
public:
    static const Strova::ObjectClass kObjectType;

    enum ConnectionType : Strova::u32
    {
        kConnectParameterSet = 0,
        kConnectScript = 1,
    };

    // kConnectScript makes the script kind; any other value the parameter-set kind, unbound.
    static Strova::Reference<LfoDisplay, false> Create(ConnectionType type);

    // The parameter-set kind binds to the shape at index and the phase after it; index + 1
    // must be a parameter of the set. The script kind ignores it.
    virtual void Connect(Zove::Param::Component& component, unsigned index);
    virtual void Disconnect() = 0;

protected:
    LfoDisplay();
};

class LfoDisplayImpl : public LfoDisplay
{
public:
    ~LfoDisplayImpl() override;

    void Disconnect() override;
    void OnClock(float elapsed) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;
    Strova::System::Graphic& OnRefresh(const Strova::RAZ::ViewPort::View& view) override;
    Strova::u8 OnMouseClick(Strova::u8 flags) override;
    void OnMouseDrag(const Strova::RAZ::Point& offset) override;
    void OnMouseRelease() override;

    virtual void OnDisconnect() = 0;
    virtual void OnBeginEdit() = 0;
    virtual void OnApplyEdit(float shape) = 0;
    virtual void OnEndEdit() = 0;

    // The gain of the squaring for a shape: 2 up to 0.5, about 101 at 1 (through the 2^x table).
    static float Gain(float shape);
    // The curve's points for a shape and phase with pixel the width of a pixel in cycles.
    static std::vector<Strova::RAZ::Point> Wave(float shape, float phase, float pixel);

    bool Bound() const { return watchedCount != 0; }
    float Shape() const;

    Strova::Reference<Strova::Object> source;
    const Strova::u32* watched;
    Strova::u32 watchedCount = 0;
    Strova::u32 cache[3] = {0, 0, 0};
    float editStart = 0.0f;
    float lineWidth = 3.0f;

protected:
    LfoDisplayImpl();
    // What a copy shares with this display (the kind's own members aside).
    void CopyInto(LfoDisplayImpl& copy) const;
    void Watch(Strova::Object& bound, const Strova::u32* values, Strova::u32 count);
};
} // namespace Tessaline
