#pragma once
#include "strova/glx/object.h"

namespace Strova::RAZ
{
// A container whose inline children lie along its flow; the user drags the gap at a child's
// edge to resize it. A child takes part when it holds true under "resize-x" (or "resize-y"
// along y); the size it is given lives in a modifier under the split's class key, which the
// layout honours. Each drag is reported as "Transaction" with the child's index. Main thread.
class Split : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    // The key of the children's size modifiers and of the remembered child.
    static constexpr Key kKey{"RAZ::Split"};

    Split();
    ~Split() override;

    // Along the split's axis; the other axis stays free. An unchanged size keeps the modifier.
    void SetSplitSize(RAZ::Object& child, float size);
    // 0 for a child never sized.
    float GetSplitSize(const RAZ::Object& child) const;
    void ClearSplitSize(RAZ::Object& child);

    Core::Return OnMouseOver(Core::MouseOver kind, u8 flags) override;
    u8 OnMouseClick(u8 flags) override;
    void OnMouseDrag(const Point& delta) override;
    void OnMouseRelease() override;

    struct Private;
};
} // namespace Strova::RAZ
