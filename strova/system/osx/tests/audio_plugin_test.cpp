/*
 * Checks the plug-in's plain records and how a standalone host opens and closes its editor. The
 * record tests pin default values and the bit layout of an event with no app running. The host
 * test swaps clients on a live host and reads the order of client and window calls from the shared
 * log.
 */
#include "strova/system/osx/tests/app_test_product.h"

#include "strova/system/osx/audio_plugin_standalone.h"

#include <bit>
#include <cstring>

namespace AppTest
{
namespace
{
TEST(AudioPluginRecords, ConfigurationAndBuffersStartAsAnEffectWithAnEditor)
{
    AudioPlugin::Configuration c;
    EXPECT_TRUE(c.menuEntries.Empty());
    EXPECT_EQ(c.editor, 1);
    EXPECT_EQ(c.activate, 1);
    EXPECT_EQ(c.uniqueIdentifier, 0u);
    EXPECT_TRUE(c.vendorName.Empty());
    EXPECT_TRUE(c.productName.Empty());
    EXPECT_EQ(c.instrument, 0);
    EXPECT_EQ(c.inputs, 2);
    EXPECT_EQ(c.outputs, 2);
    EXPECT_EQ(c.parameters, 0);

    AudioPlugin::EventBuffer b;
    EXPECT_EQ(b.playing, 0);
    EXPECT_EQ(b.tempo, 2.0);
    EXPECT_EQ(b.position, 0.0);
    EXPECT_EQ(b.events, nullptr);
    EXPECT_EQ(b.count, 0u);
}

TEST(AudioPluginRecords, EventsAreLittleEndianWordsWithKindOffsetIndexAndPayload)
{
    AudioPlugin::Event parameter = AudioPlugin::Event::Parameter(0, 5, 0.25f);
    // The low word holds the kind in bit 0, the offset in bits 1 to 14 and the index from bit 16
    // up, so index 5 at offset 0 gives 5 * 65536 plus the kind bit.
    EXPECT_EQ(static_cast<u32>(parameter.bits), 5u * 65536u + 1u);
    EXPECT_EQ(static_cast<u32>(parameter.bits >> 32), std::bit_cast<u32>(0.25f));
    EXPECT_EQ(parameter.GetValue(), 0.25f);

    AudioPlugin::Event note = AudioPlugin::Event::Midi(0, 2, 0x90, 60, 100);
    unsigned char bytes[8];
    std::memcpy(bytes, &note, sizeof bytes);
    const unsigned char expected[8] = {0x00, 0x00, 0x02, 0x00, 0x90, 0x3C, 0x64, 0x00};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);

    AudioPlugin::Event late = AudioPlugin::Event::Midi(16383, 65535, 0xF8, 0, 0);
    EXPECT_EQ(late.GetKind(), AudioPlugin::Event::kMidi);
    EXPECT_EQ(late.GetOffset(), 16383u);
    EXPECT_EQ(late.GetIndex(), 65535u);
    EXPECT_EQ(late.GetStatus(), 0xF8);
    EXPECT_EQ(late.GetData1() | late.GetData2(), 0);
    // Readers ignore the reserved bit 15.
    AudioPlugin::Event reserved{note.bits | (1u << 15) | (7u << 1)};
    // The note had offset 0, so or-ing in 7 << 1 makes it exactly 7; a reader that kept bit 15
    // would get 16391.
    EXPECT_EQ(reserved.GetOffset(), 7u);
    EXPECT_EQ(reserved.GetIndex(), 2u);
    // 16384 is 1 << 14, one past the largest offset, so its only set bit is lost and must not
    // reach bit 15 or the index.
    EXPECT_EQ(AudioPlugin::Event::Midi(16384, 0, 0x90, 1, 2).GetOffset(), 0u) << "offsets wrap, never spill";
}

using StandaloneHost = AppFixture;

TEST_F(StandaloneHost, OpensOneEditorAndClosesOnlyAnOpenOne)
{
    Instance::InstanceList& list = Instance::GetList();
    auto* host = new (*Strova::Detail::kStandardAllocator) Common::Standalone<AudioPlugin>(GetApp(), list);
    EXPECT_EQ(host->GetRetainCount(), 1u) << "the list's reference";
    EXPECT_EQ(list.GetLast(), host);

    host->OpenEditor();
    EXPECT_TRUE(Log().empty()) << "no client yet";
    TestClient client;
    host->SetClient(&client);
    // Nothing is open yet, so this close must leave no entry in the log.
    host->CloseEditor();
    host->OpenEditor();
    host->OpenEditor();
    EXPECT_EQ(Log(), (std::vector<std::string>{"OnOpenEditor"}));
    host->CloseEditor();
    host->CloseEditor();
    // The window is destroyed before the client hears OnCloseEditor, and the second close adds
    // nothing.
    EXPECT_EQ(Log(), (std::vector<std::string>{"OnOpenEditor", "window gone", "OnCloseEditor"}));
    EXPECT_TRUE(host->GetEditor().IsNull());

    EXPECT_FALSE(host->MidiPortEnabled(false, 0));
    EXPECT_TRUE(host->GetAudioDevices().Empty());
    host->SetClient(nullptr);
    list.Detach(*host);
    EXPECT_TRUE(list.Empty());
    client.SetOnStack();
}
} // namespace
} // namespace AppTest
