#pragma once
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/value_parsers.h"
#include "testing/app_fixture.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <list>
#include <memory>
#include <typeinfo>
#include <string>
#include <vector>

namespace RazTest
{
using namespace Strova;
using namespace Strova::RAZ;

// The application on its fakes, the recording renderer, recording toolkit tables and the
// library built on them.
class RazFixture : public Testing::AppFixture
{
protected:
    void SetUp() override
    {
        Testing::AppFixture::SetUp();
        renderers = std::make_unique<Testing::RecordingRendererScope>();
        tables = std::make_unique<Testing::FakeRazTables>();
        fileSystem = File::FileSystem::Create(false);
        pool = File::ResourcePool::Create(ArrayViewOfType<const char>("raz"), *fileSystem);
        if (acquireInSetUp) Acquire();
    }
    void TearDown() override
    {
        lib = nullptr;
        pool = nullptr;
        fileSystem = nullptr;
        tables.reset();
        renderers.reset();
        Testing::AppFixture::TearDown();
    }
    void Acquire(const Core::Configuration& configuration = Core::Configuration())
    {
        lib = &AquireLibrary(*pool, configuration);
    }

    static Core::Desktop& GetDesktop() { return *Core::desktop; }
    static RAZ::Object& Null() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }
    static u32 Changes() { return Core::desktop->GetStateCounter(); }

    // A widget on the heap, held by the test until it drops it.
    static Reference<RAZ::Object> Make() { return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) RAZ::Object()); }
    static Reference<RAZ::Object> SizedObject(float w, float h)
    {
        Reference<RAZ::Object> object = Make();
        object->size = Size(w, h);
        return object;
    }
    // The layer a layer string makes over the style (the null style when none is given); the
    // string is kept while the fixture lives.
    Reference<RAZ::Detail::Layer, false> MakeLayer(const std::string& layer, const Style* style = nullptr)
    {
        layerTexts.push_back(layer);
        const std::string& text = layerTexts.back();
        RAZ::Detail::Arguments args;
        const RAZ::Detail::ByteView kind = RAZ::Detail::ParseFunction(RAZ::Detail::ByteView(text.data(), static_cast<u32>(text.size())), args);
        RAZ::Detail::Layer& made =
            RAZ::Detail::Layer::Create(RAZ::Detail::KeyOf(kind), style ? *style : *Strova::Detail::NullInstance<Style>::instance, args);
        EXPECT_NE(&made, &RAZ::Detail::g_nulllayer) << layer;
        return Reference<RAZ::Detail::Layer, false>(&made);
    }
    // Makes the layer's state on the object, aligns and draws once under the identity matrix
    // (which must come back unchanged); the renderer calls of all three.
    static std::vector<Testing::RenderCall> AlignAndDraw(RAZ::Detail::Layer& layer, RAZ::Object& object)
    {
        Testing::RecordingRenderer::Calls().clear();
        Reference<Strova::Object, false> state = layer.CreateState(object);
        float unused = 0;
        layer.OnAlign(object, state, unused);
        Core::Matrix matrix;
        layer.OnDraw(matrix, object.size, *state, false);
        EXPECT_EQ(matrix.offset, Point(0, 0));
        EXPECT_EQ(matrix.scale, Scale(1, 1));
        return Testing::RecordingRenderer::Calls();
    }
    // The object's class as the compiler names it, from its last "Detail::" on.
    static std::string ClassName(const Strova::Object& object)
    {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status),
                                                    &std::free);
        const std::string s(name ? name.get() : "");
        const std::size_t at = s.rfind("Detail::", s.find('<'));
        return at == std::string::npos ? s : s.substr(at + 8);
    }

    bool acquireInSetUp = true;
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    std::unique_ptr<Testing::FakeRazTables> tables;
    Reference<File::FileSystem> fileSystem;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    std::list<std::string> layerTexts;
};

// A platform window that writes down what the host asks of it.
class RecordingPlatform : public System::Detail::NullWindow
{
public:
    void SetRect(s32 x, s32 y, s32 w, s32 h) override
    {
        calls.push_back("SetRect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
    }
    void SetMouseCursor(System::MouseCursor c) override { calls.push_back("Cursor " + std::to_string(c)); }
    void SetMousePosition(const System::Point<int>& p) override
    {
        calls.push_back("Warp " + std::to_string(p.x) + " " + std::to_string(p.y));
    }
    void SetDisplayMode(System::WindowDisplay mode) override { calls.push_back("Display " + std::to_string(mode)); }
    void DragFiles(const Array<Array<wchar_t>>& paths) override
    {
        calls.push_back("DragFiles " + std::to_string(paths.GetSize()));
    }
    std::vector<std::string> calls;
};

// A window with no platform window behind it, linked into the desktop's list.
class TestWindow : public RAZ::Window
{
};
} // namespace RazTest
