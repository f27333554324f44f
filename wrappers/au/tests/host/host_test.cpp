// A host of the built plug-in libraries: it loads them as an Audio Unit host would, on the
// platform's fakes (the plug-ins' platform is this process's), and drives them through their
// entries alone.
#include "platform/audiounit/audio_unit.h"
#include "platform/runloop/fake.h"
#include "platform/startup/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Plugin
{
    void* handle = nullptr;
    AudioComponentFactoryFunction factory = nullptr;
    ComponentEntry entry = nullptr;
};

// Loaded once per process and never unloaded, as hosts keep component libraries.
const Plugin& Load(const char* path)
{
    static std::vector<std::pair<std::string, Plugin>> loaded;
    for (const auto& [name, plugin] : loaded)
        if (name == path) return plugin;
    Plugin plugin;
    plugin.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(plugin.handle, nullptr) << dlerror();
    if (plugin.handle)
    {
        plugin.factory = reinterpret_cast<AudioComponentFactoryFunction>(dlsym(plugin.handle, "AudioUnitFactory"));
        plugin.entry = reinterpret_cast<ComponentEntry>(dlsym(plugin.handle, "AudioUnitEntry"));
    }
    loaded.emplace_back(path, plugin);
    return loaded.back().second;
}

struct Instance
{
    AudioComponentPlugInInterface* block = nullptr;
    AudioComponentInstance handle = nullptr;
    template <class F> F Method(SInt16 selector) const { return reinterpret_cast<F>(block->Lookup(selector)); }
    OSStatus Get(UInt32 id, UInt32 scope, UInt32 element, void* data, UInt32 size) const
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, void*, UInt32*);
        return Method<F>(kAudioUnitGetPropertySelect)(block, id, scope, element, data, &size);
    }
    template <class T> OSStatus Set(UInt32 id, UInt32 scope, const T& value) const
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32);
        return Method<F>(kAudioUnitSetPropertySelect)(block, id, scope, 0, &value, sizeof value);
    }
    OSStatus Render(double time, UInt32 bus, UInt32 frames, AudioBufferList* list) const
    {
        using F = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*);
        AudioTimeStamp stamp{};
        stamp.mSampleTime = time;
        AudioUnitRenderActionFlags flags = 0;
        return Method<F>(kAudioUnitRenderSelect)(block, &flags, &stamp, bus, frames, list);
    }
};

SInt32 Number(CFDictionaryRef info, const char* key)
{
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    SInt32 value = -1;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, k)), kCFNumberSInt32Type, &value);
    CFRelease(k);
    return value;
}

CFDataRef Data(CFDictionaryRef info)
{
    CFStringRef k = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, k));
    CFRelease(k);
    return data;
}

class AuHost : public ::testing::Test
{
protected:
    void SetUp() override { m_fakes = &Platform::Startup::SelectFakes(); }

    Instance Open(const char* path)
    {
        const Plugin& plugin = Load(path);
        Instance instance;
        if (!plugin.factory) return instance;
        instance.block = plugin.factory(nullptr);
        instance.handle = reinterpret_cast<AudioComponentInstance>(++m_next);
        EXPECT_EQ(instance.block->Open(instance.block, instance.handle), 0);
        return instance;
    }
    static void Close(Instance& instance)
    {
        if (instance.block) instance.block->Close(instance.block);
        instance.block = nullptr;
    }
    // The UI clock's ticks, on the plug-ins' loop.
    void Tick(unsigned ticks = 1) { m_fakes->loop.Advance(25.0 * ticks); }

    Platform::Startup::Fakes* m_fakes = nullptr;
    long m_next = 0x1000;
};

TEST_F(AuHost, EachLibraryExportsOnlyItsEntries)
{
    for (const char* path : {TESSALINE_AU, TESSALINE_FXAU})
    {
        const Plugin& plugin = Load(path);
        EXPECT_NE(plugin.factory, nullptr) << path;
        EXPECT_NE(plugin.entry, nullptr) << path;
        FILE* pipe = popen((std::string("nm -D --defined-only ") + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::set<std::string> names;
        char line[1024];
        while (std::fgets(line, sizeof line, pipe))
        {
            std::string text(line);
            const std::size_t space = text.find_last_of(' ');
            names.insert(text.substr(space + 1, text.find_last_not_of("\r\n") - space));
        }
        pclose(pipe);
        EXPECT_EQ(names, (std::set<std::string>{"AudioUnitEntry", "AudioUnitFactory"})) << path;
    }
}

TEST_F(AuHost, InstrumentAndEffectKeepTheirOwnConfigurationsAndClassInformation)
{
    Instance instrument = Open(TESSALINE_AU);
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_TRUE(instrument.block && effect.block);
    struct Expected
    {
        const Instance* instance;
        SInt32 type, subtype;
    };
    for (const Expected& e : {Expected{&instrument, 0x61756D75, 0x7473696E}, Expected{&effect, 0x61756D66, 0x74736678}})
    {
        CFDictionaryRef info = nullptr;
        ASSERT_EQ(e.instance->Get(kAudioUnitProperty_ClassInfo, 0, 0, &info, 8), 0);
        EXPECT_EQ(Number(info, "type"), e.type);
        EXPECT_EQ(Number(info, "subtype"), e.subtype);
        EXPECT_EQ(Number(info, "manufacturer"), 0x5175625F);
        EXPECT_EQ(Number(info, "version"), 1);
        EXPECT_GT(CFDataGetLength(Data(info)), 0);
        CFRelease(info);
        // The product announces its parameters.
        UInt32 ids[256];
        EXPECT_EQ(e.instance->Get(kAudioUnitProperty_ParameterList, 0, 0, ids, 128 * 4), 0);
        EXPECT_EQ(ids[127], 127u);
        AudioUnitCocoaViewInfo view{};
        ASSERT_EQ(e.instance->Get(kAudioUnitProperty_CocoaUI, 0, 0, &view, sizeof view), 0);
        char name[64] = {};
        CFStringGetCString(view.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8);
        EXPECT_STREQ(name, e.type == 0x61756D75 ? "AudioUnittsinV2_PluginViewFactory" : "AudioUnittsfxV2_PluginViewFactory");
        CFRelease(view.mCocoaAUViewBundleLocation);
        CFRelease(view.mCocoaAUViewClass[0]);
    }
    Close(effect);
    Close(instrument);
}

TEST_F(AuHost, ClassInformationOfOneInstanceRestoresInAnother)
{
    Instance first = Open(TESSALINE_AU);
    Instance second = Open(TESSALINE_AU);
    ASSERT_TRUE(first.block && second.block);
    CFDictionaryRef info = nullptr;
    ASSERT_EQ(first.Get(kAudioUnitProperty_ClassInfo, 0, 0, &info, 8), 0);
    ASSERT_EQ(second.Set(kAudioUnitProperty_ClassInfo, 0, info), 0);
    CFDictionaryRef again = nullptr;
    ASSERT_EQ(second.Get(kAudioUnitProperty_ClassInfo, 0, 0, &again, 8), 0);
    ASSERT_EQ(CFDataGetLength(Data(again)), CFDataGetLength(Data(info)));
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(Data(again)), CFDataGetBytePtr(Data(info)), CFDataGetLength(Data(info))), 0);
    CFRelease(again);
    CFRelease(info);
    Close(second);
    Close(first);
}

TEST_F(AuHost, RendersBlocksWithNotesAndTicks)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    AudioStreamBasicDescription format{};
    ASSERT_EQ(instrument.Get(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format, sizeof format), 0);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    using Midi = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32);
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    std::vector<float> left(512), right(512);
    EXPECT_EQ(instrument.Render(0, 0, 2048, reinterpret_cast<AudioBufferList*>(&list)), 1);
    for (int block = 0; block < 8; ++block)
    {
        if (block == 1)
        {
            EXPECT_EQ(instrument.Method<Midi>(kMusicDeviceMIDIEventSelect)(instrument.block, 0x90, 69, 100, 0), 0);
        }
        list.buffers[0] = {1, 512 * 4, left.data()};
        list.buffers[1] = {1, 512 * 4, right.data()};
        ASSERT_EQ(instrument.Render(512.0 * block, 0, 512, reinterpret_cast<AudioBufferList*>(&list)), 0);
        Tick();
    }
    for (float s : left)
        EXPECT_TRUE(s == s) << "a sample is not a number";
    Close(instrument);
}
// The host's input: channel c, frame i of the block is a ramp that differs in each block.
struct Feed
{
    unsigned blocks = 0;
    static float Sample(unsigned block, unsigned channel, unsigned frame)
    {
        return 0.001f * float((block * 512 + frame) % 997) - 0.4f + 0.05f * float(channel);
    }
    static OSStatus Fill(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* list)
    {
        auto& feed = *static_cast<Feed*>(self);
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            for (UInt32 i = 0; i < frames; ++i)
                static_cast<float*>(list->mBuffers[c].mData)[i] = Sample(feed.blocks, c, i);
        ++feed.blocks;
        return 0;
    }
};

TEST_F(AuHost, TheEffectPassesABlockThroughItsPatch)
{
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_NE(effect.block, nullptr);
    Feed feed;
    ASSERT_EQ(effect.Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input,
                         AURenderCallbackStruct{&Feed::Fill, &feed}),
              0);
    struct
    {
        UInt32 count = 2;
        AudioBuffer buffers[2];
    } list;
    std::vector<float> left(512), right(512);
    for (unsigned block = 0; block < 3; ++block)
    {
        list.buffers[0] = {1, 512 * 4, left.data()};
        list.buffers[1] = {1, 512 * 4, right.data()};
        ASSERT_EQ(effect.Render(512.0 * block, 0, 512, reinterpret_cast<AudioBufferList*>(&list)), 0);
        Tick();
        EXPECT_EQ(feed.blocks, block + 1) << "one pull a block";
        unsigned wrong = 0;
        for (unsigned i = 0; i < 512; ++i)
            wrong += left[i] != Feed::Sample(block, 0, i) || right[i] != Feed::Sample(block, 1, i);
        EXPECT_EQ(wrong, 0u) << "block " << block << ": the output is that block's input";
    }
    Close(effect);
}

TEST_F(AuHost, TheClassTableServesEachLibrarysViewFactory)
{
    Instance instrument = Open(TESSALINE_AU);
    Instance effect = Open(TESSALINE_FXAU);
    ASSERT_TRUE(instrument.block && effect.block);
    const TsViewFactory* tsin = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
    const TsViewFactory* tsfx = TsLookupClass("AudioUnittsfxV2_PluginViewFactory");
    ASSERT_TRUE(tsin && tsfx);
    EXPECT_NE(tsin, tsfx);
    EXPECT_STREQ(tsin->description(), "Default View");
    EXPECT_EQ(tsin->interfaceVersion(), 0u);
    // A factory knows only the instances of its own library.
    EXPECT_EQ(tsfx->viewForAudioUnit(reinterpret_cast<AudioUnit>(0x1001), 100, 100), nullptr);
    Close(effect);
    Close(instrument);
}

TEST_F(AuHost, TheEditorOpensInAHostViewAndOutlivesNothing)
{
    Instance instrument = Open(TESSALINE_AU);
    ASSERT_NE(instrument.block, nullptr);
    const TsViewFactory* factory = TsLookupClass("AudioUnittsinV2_PluginViewFactory");
    ASSERT_NE(factory, nullptr);
    void* view = factory->viewForAudioUnit(instrument.handle, 800, 600);
    ASSERT_NE(view, nullptr);
    // The product's editor window is what the view shows.
    EXPECT_NE(factory->windowOf(view), 0u);
    Tick(4);
    // The instance goes first; the host lets the view go later (ASan: no use after free).
    Close(instrument);
    Tick();
    factory->releaseView(view);
}
} // namespace
