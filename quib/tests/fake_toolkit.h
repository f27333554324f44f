#pragma once
#include "quib/hooks.h"
#include "strova/core/reference.h"

#include <string>
#include <vector>

namespace Testing
{
// Stands in for the UI toolkit while it exists: every call is recorded in order. Opening
// an editor asks the instance for its content (the product's part) and makes a window
// that, when the host drops it, stores the 17-byte window record (mode, x, y, width,
// height) in the instance's state, as the kit's editor window does.
class FakeToolkit
{
public:
    FakeToolkit();
    ~FakeToolkit();
    FakeToolkit(const FakeToolkit&) = delete;
    FakeToolkit& operator=(const FakeToolkit&) = delete;

    std::vector<std::string> calls;
    // The frame a new window records: mode 1 and this rectangle.
    float frame[4] = {128, 64, 800, 600};

    static FakeToolkit* Current();

private:
    Quib::ToolkitHooks m_saved;
};

// Stands in for the product's editor content.
class FakeContent final : public Strova::Object
{
public:
    FakeContent() = default;
    bool resizable = false;
    bool console = true;
};

// A style sheet as the toolkit's class test sees it.
class FakeStyleSheet final : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    FakeStyleSheet() { m_class = &kObjectType; }
};
} // namespace Testing
