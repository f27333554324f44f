/*
 * Replaces the toolkit's hooks while a FakeToolkit lives and logs the calls in order. Opening an
 * editor yields a window that draws nothing but still stores its frame in the instance's state
 * when destroyed.
 */
#include "quib/tests/fake_toolkit.h"

#include "quib/instance.h"
#include "quib/settings.h"

#include <cstring>

namespace Testing
{
const Strova::ObjectClass FakeStyleSheet::kObjectType{&Strova::Object::kObjectType,
                                                      &Strova::RunTimeTypeIndex<FakeStyleSheet>::value,
                                                      "Testing::FakeStyleSheet", Strova::Key("Testing::FakeStyleSheet")};

namespace
{
FakeToolkit* g_current = nullptr;

class FakeWindow final : public Strova::System::Detail::NullWindow
{
public:
    // Copies the four floats, so later changes to the toolkit's frame do not reach an open window.
    FakeWindow(Quib::Instance& instance, const float* frame) : m_instance(&instance)
    {
        std::memcpy(m_frame, frame, sizeof m_frame);
    }
    // The kit's window stores its record when it ends.
    ~FakeWindow() override
    {
        Strova::u8 record[17];
        // One leading byte of 1, then four floats of 4 bytes: 1 + 16 = 17.
        record[0] = 1;
        std::memcpy(record + 1, m_frame, 16);
        Quib::Detail::StoreSetting(m_instance->GetState(), Quib::Instance::kWindowRecord,
                                   Strova::ArrayViewOfType<const Strova::u8>(record, 17));
        if (g_current) g_current->calls.push_back("window closed");
    }

private:
    // Keeps the instance alive for the destructor, which writes into its state.
    Strova::Reference<Quib::Instance> m_instance;
    float m_frame[4];
};

void Note(const char* call)
{
    if (g_current) g_current->calls.push_back(call);
}
} // namespace

FakeToolkit::FakeToolkit() : m_saved(Quib::GetToolkitHooks())
{
    g_current = this;
    Quib::ToolkitHooks& hooks = Quib::GetToolkitHooks();
    hooks.openEditor = [](Quib::Instance& instance) -> Strova::System::Window*
    {
        Note("open");
        // Runs after "open" is logged and before the window exists, so calls it causes are listed
        // after that entry.
        instance.OnCreateEditor();
        return new (*Strova::Detail::kStandardAllocator) FakeWindow(instance, g_current->frame);
    };
    // Logs the request but destroys nothing; "window closed" follows when the window's holder lets
    // it go.
    hooks.closeEditor = [](Quib::Instance&) { Note("close"); };
    hooks.restart = [] { Note("restart"); };
    hooks.beginAccess = [] { Note("begin"); };
    hooks.endAccess = [] { Note("end"); };
    hooks.isStyleSheet = [](const Strova::Object& object) { return object.IsKindOf(FakeStyleSheet::kObjectType); };
}

FakeToolkit::~FakeToolkit()
{
    Quib::GetToolkitHooks() = m_saved;
    g_current = nullptr;
}

FakeToolkit* FakeToolkit::Current() { return g_current; }
} // namespace Testing
