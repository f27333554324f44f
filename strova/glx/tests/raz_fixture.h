#pragma once
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/glx.h"
#include "strova/glx/value_parsers.h"
#include "testing/app_fixture.h"
#include "testing/fake_raz_tables.h"
#include "testing/recording_renderer.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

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
    static Reference<RAZ::Object> Sized(float w, float h)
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

    bool acquireInSetUp = true;
    std::unique_ptr<Testing::RecordingRendererScope> renderers;
    std::unique_ptr<Testing::FakeRazTables> tables;
    Reference<File::FileSystem> fileSystem;
    Reference<File::ResourcePool> pool;
    Reference<Library> lib;
    std::list<std::string> layerTexts;
};

// A window with no platform window behind it, linked into the desktop's list.
class TestWindow : public RAZ::Window
{
};
} // namespace RazTest
