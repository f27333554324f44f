#pragma once
// A view of one group of the patch: the structure view (a graph with pins and wires) or the
// rack view. The root view holds it and switches its input on and off. Main thread only.
#include "app/services.h"
#include "strova/core/reference.h"
#include "strova/glx/object.h"

namespace Tessaline
{
class iGroup;
class RootView;

class View : public Strova::RAZ::Object
{
public:
    View();

    // Keyboard handling and focus restoring.
    virtual void EnableInput(bool enable) = 0;
    // Measure the frames again after one of them changed its scale.
    virtual void Reaccomodate() = 0;

    // Flag bits: 0 lays the modules out top to bottom, 2 shows full editor frames with the
    // lasso; 1 and 3 together wrap the view in a scrolling viewport, which is returned instead.
    static Strova::Reference<Strova::RAZ::Object> CreateStructure(RootView& root, iGroup& group,
                                                                  const Strova::RAZ::Style& style, Strova::u8 flags);
    // A rack view when `full` is set, else its navigation bar.
    static View& CreateRack(RootView& root, iGroup& group, const Strova::RAZ::Style& style, bool axis, bool full);
};
} // namespace Tessaline
