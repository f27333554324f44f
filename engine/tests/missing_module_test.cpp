#include "engine/missing_module.h"
#include "zove/ext_in.h"
#include "support.h"
#include "zove/ext_out.h"
#include "zove/preset.h"

#include <gtest/gtest.h>

#include <vector>

using namespace EngineTest;
using Tessaline::Engine::Detail::CreateMissing;
using Tessaline::Engine::Detail::kUnknownClass;
using Tessaline::Engine::Detail::Unknown;

namespace
{
std::vector<Strova::u8> Blob(const Zove::Module& module)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    module.Encode(encoder);
    return std::vector<Strova::u8>(bytes.begin(), bytes.end());
}

// A module of a class the placeholder will stand for: a label and a component with state.
Probe& Stored(Patch& patch)
{
    Probe& probe = patch.Add();
    probe.AddRunner("Runner", 0, 1).value = 0xC0FFEE;
    probe.GetStandard().SetLabel(Tessaline::Engine::WText(L"Kick"));
    return probe;
}
} // namespace

TEST(MissingModule, PlaceholderRecord)
{
    EXPECT_EQ(kUnknownClass.classID.value, 0x9B3BB635u);
    EXPECT_EQ(kUnknownClass.parent, &Tessaline::Engine::kVeskClass);
    EXPECT_EQ(kUnknownClass.name, Strova::ArrayViewOfType<const wchar_t>(L"Unknown"));
    EXPECT_EQ(kUnknownClass.classVersion, 0x01000000u);
    EXPECT_EQ(kUnknownClass.chunkVersion, 0x01000000u);
    EXPECT_TRUE(kUnknownClass.extension.Empty());
    EXPECT_EQ(kUnknownClass.kind, Strova::Key("Standard"));

    Patch patch;
    Strova::Reference<Tessaline::Engine::Module, false> made(CreateMissing(*patch.network));
    EXPECT_EQ(&made->GetClass(), &kUnknownClass);
    EXPECT_EQ(made->OnGetClassID().value, 0x9B3BB635u);
    EXPECT_TRUE(made->OnGetFileExtension().Empty());
    // Modules that import nothing of their own say so and leave the result alone.
    Strova::Array<wchar_t> result(L"as it was");
    EXPECT_FALSE(made->OnImport(L"/some/file.wav", result));
    EXPECT_EQ(result.GetView(), Strova::ArrayViewOfType<const wchar_t>(L"as it was"));
}

// Clipboard, undo and groups carry modules as session blobs: the placeholder writes back what
// it read, class key included.
TEST(MissingModule, SessionBlobComesBackByteForByte)
{
    Patch patch;
    const std::vector<Strova::u8> blob = Blob(Stored(patch));
    auto* placeholder = static_cast<Unknown*>(CreateMissing(*patch.network, TestClass().classID));
    placeholder->Attach(patch.network->GetRoot().GetOwnAccess());
    placeholder->Paste(Strova::ArrayViewOfType<const Strova::u8>(blob.data(), static_cast<Strova::u32>(blob.size())));
    EXPECT_TRUE(placeholder->HoldsChunk());
    EXPECT_EQ(placeholder->OnGetClassID(), TestClass().classID);
    EXPECT_EQ(Blob(*placeholder), blob);

    // A reset makes it an empty module of its own class version.
    placeholder->Reset();
    EXPECT_FALSE(placeholder->HoldsChunk());
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    EXPECT_EQ(placeholder->OnEncodeChunk(encoder), 0x01000000u);
}

// A preset file names its class: a placeholder made without one learns it from the file and
// saves the same file again.
TEST(MissingModule, PresetFileKeepsItsClassAndChunk)
{
    Patch patch;
    Probe& stored = Stored(patch);
    const Strova::Array<Strova::u8> file = Zove::Detail::EncodePreset(stored, stored.GetMetaData());

    auto* placeholder = static_cast<Unknown*>(CreateMissing(*patch.network));
    placeholder->Attach(patch.network->GetRoot().GetOwnAccess());
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(Zove::Detail::ReadPreset(*placeholder, file.GetView(), L"kick.tsmix", placeholder->GetMetaData(), error));
    EXPECT_EQ(placeholder->GetStoredClass(), TestClass().classID);
    const Strova::Array<Strova::u8> again = Zove::Detail::EncodePreset(*placeholder, placeholder->GetMetaData());
    EXPECT_EQ(again.GetView(), file.GetView());

    // Where the class exists again the module reads it as its own.
    Probe& restored = patch.Add();
    Runner& runner = restored.AddRunner("Runner", 0, 1);
    ASSERT_TRUE(Zove::Detail::ReadPreset(restored, again.GetView(), L"kick.tsmix", restored.GetMetaData(), error));
    EXPECT_EQ(runner.value, 0xC0FFEEu);
    EXPECT_EQ(restored.GetStandard().GetLabel().GetView(), Strova::ArrayViewOfType<const wchar_t>(L"Kick"));
}

TEST(MissingModule, WrappersAnswerAnEmptyExtension)
{
    Patch patch;
    using Tessaline::Engine::Detail::ModuleComponent;
    using Tessaline::Engine::Detail::ModuleOfType;
    Strova::Reference<Zove::Module, false> bare(new (Heap()) ModuleOfType<Zove::Module>(*patch.network, Strova::Key("Bare")));
    Strova::Reference<Zove::Module, false> out(new (Heap()) ModuleComponent<Zove::ExtOut>(*patch.network));
    Strova::Reference<Zove::Module, false> in(new (Heap()) ModuleOfType<Zove::ExtIn>(*patch.network));
    for (Zove::Module* m : {bare.Get(), out.Get(), in.Get()})
    {
        EXPECT_TRUE(m->OnGetFileExtension().Empty());
        EXPECT_TRUE(static_cast<const Zove::Detail::iFileFormat*>(m)->OnGetFileExtension().Empty());
        Strova::Array<wchar_t> result(L"x");
        EXPECT_FALSE(m->OnImport(L"a.wav", result));
        EXPECT_EQ(result.GetSize(), 1u);
    }
    EXPECT_EQ(bare->OnGetClassID(), Strova::Key("Bare"));
}
