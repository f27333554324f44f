/*
 * Checks what the module base class adds around a module's own state: descriptive metadata, the
 * stored script type, variables passed to components, saving and opening, and the decoding of
 * older data. Field, FieldValue and MetaData read the metadata a module reports; Over wraps
 * hand-written bytes in a decoder. Many byte tests end their data with a marker byte, which shows
 * that the decoder stopped exactly behind the entry.
 */
#include "engine/callback.h"
#include "nimbrel/metadata.h"
#include "strova/vm/string.h"
#include "support.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace EngineTest;
using Tessaline::Engine::Class;

namespace
{
std::string Field(const Strova::Data::Dynamic& metadata, const char* name)
{
    const Strova::Array<u8>* bytes = Nimbrel::GetField(metadata, Strova::Key(std::string_view(name)));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

// Copies the raw bytes only if their count equals the size of T. A missing field or one of another
// size gives a zero value, so compare against something other than zero.
template <class T> T FieldValue(const Strova::Data::Dynamic& metadata, const char* name)
{
    const Strova::Array<u8>* bytes = Nimbrel::GetField(metadata, Strova::Key(std::string_view(name)));
    T value{};
    if (bytes && bytes->GetSize() == sizeof(T)) std::memcpy(&value, bytes->GetData(), sizeof(T));
    return value;
}

// Asks with an empty key, and the module fills the object passed in. A test that wants to start
// from fields already set makes the same call with its own object.
Strova::Reference<Strova::Data::Dynamic> MetaData(Module& module)
{
    Strova::Reference<Strova::Data::Dynamic> metadata(new (Heap()) Strova::Data::Dynamic());
    module.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Strova::Key()),
                          metadata.Get());
    return metadata;
}

Strova::Address Bytes(const char* name)
{
    return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(std::string_view(name)));
}

// Hears the variables its module passes on.
class Listener : public Runner
{
public:
    using Runner::Runner;
    // Notes the variable and then hands every call on to Runner, so the component otherwise
    // behaves like a plain runner.
    Strova::Object& operator()(Strova::Key key, Strova::Object& argument) override
    {
        using Pair = Strova::ObjectOf<Strova::Tuple<Strova::Key, DSP::Integral32>>;
        if (key == Strova::Key("OnSetVariable"))
        {
            // The cast is unchecked: under this key the argument must be a pair of variable key
            // and 32-bit value.
            auto& pair = static_cast<Pair&>(argument).GetValue();
            heard.push_back({Strova::Get<0>(pair).value, Strova::Get<1>(pair).AsUnsigned()});
        }
        return Runner::operator()(key, argument);
    }
    std::vector<std::pair<u32, u32>> heard;
};

// The decoder gets a pointer and a size, so the vector must stay alive, and unchanged, while it is
// read. Callers keep it in a named variable for that reason.
Strova::Data::Decoder Over(const std::vector<u8>& bytes) { return Strova::Data::Decoder(bytes.data(), static_cast<u32>(bytes.size())); }
} // namespace

TEST(EngineModuleBase, MetaDataDescribesTheModule)
{
    Patch patch;
    Probe& probe = patch.Add();
    probe.AddInput(false);
    probe.AddOutput(true);
    probe.AddOutput(true);
    Strova::Reference<Strova::Data::Dynamic> metadata = MetaData(probe);
    EXPECT_EQ(Field(*metadata, "Company"), "Morvaine");
    EXPECT_EQ(Field(*metadata, "Product"), "Product");
    EXPECT_EQ(Field(*metadata, "Bank"), "Mixer");
    EXPECT_EQ(Field(*metadata, "Type"), "AudioGenerator");
    // The lowest byte counts the one event input, the highest byte the two stereo outputs. The
    // bytes between are zero as the module has no stereo input and no event output.
    EXPECT_EQ(FieldValue<u32>(*metadata, "Pins"), 0x02000001u);
    EXPECT_EQ(Field(*metadata, "Name"), "Mixer");
    EXPECT_EQ(Field(*metadata, "FileType"), "tsmix");
    u64 hash = 0;
    probe.OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<u64>::value, Strova::Key("ChunkHash")), &hash);
    // The metadata carries the same hash that the module gives when asked for ChunkHash directly.
    EXPECT_EQ(FieldValue<u64>(*metadata, "Hash"), hash);

    // A root record names the product and no bank; a company already given stays.
    static const Class root(7, L"Synth", "Group", Tessaline::Engine::kVersion, 2, L"tsgrp", "Standard");
    auto* top = new (Heap()) Probe(*patch.network, root);
    top->Attach(patch.network->GetRoot().GetOwnAccess());
    Strova::Reference<Strova::Data::Dynamic> given(new (Heap()) Strova::Data::Dynamic());
    Nimbrel::SetMetaData(*given, Nimbrel::Enum, "Company", Strova::ArrayViewOfType<const char>("Other"), false);
    top->OnGetProperty2(Strova::Address(Strova::RunTimeTypeIndex<Strova::Data::Dynamic>::value, Strova::Key()), given.Get());
    EXPECT_EQ(Field(*given, "Company"), "Other");
    EXPECT_EQ(Field(*given, "Product"), "Synth");
    EXPECT_EQ(Field(*given, "Bank"), "<none>");

    // The user's label is kept whole, as UTF-8: letters beyond Latin-1 too.
    probe.GetStandard().SetLabel(Tessaline::Engine::WText(L"Cr\u00e8me \u266a \u0411\u0430\u0441"));
    // U+00E8 becomes the two bytes C3 A8, U+266A the three bytes E2 99 AA, and the Cyrillic
    // letters take two bytes each.
    EXPECT_EQ(Field(*MetaData(probe), "Name"), "Cr\xc3\xa8me \xe2\x99\xaa \xd0\x91\xd0\xb0\xd1\x81");
}

TEST(EngineModuleBase, StoredScriptTypeIsTheClassName)
{
    Patch patch;
    Probe& probe = patch.Add();
    const Strova::Address type(Strova::RunTimeTypeIndex<Strova::VM::String>::value, Strova::Key("type"));
    auto* text = new (Heap()) Strova::VM::String(Strova::ArrayViewOfType<const wchar_t>(L"Anything"));
    probe.OnStoreObject(type, Strova::Reference<Strova::Object>(text));
    Strova::Object* stored = nullptr;
    probe.OnQueryObject(type, stored);
    // The same object comes back, but its text was replaced in place, which is why the raw pointer
    // can be used to read the new text.
    ASSERT_EQ(stored, text);
    EXPECT_EQ(W(text->GetText()), L"Mixer");
    // The key follows the new text; a key still computed from "Anything" would fail here.
    EXPECT_EQ(text->GetKey().value, Strova::Djb2(std::wstring_view(L"Mixer")));
    // Another key keeps its text.
    auto* other = new (Heap()) Strova::VM::String(Strova::ArrayViewOfType<const wchar_t>(L"Anything"));
    // Same type, different key. The reference passed in is a temporary, so the read below relies
    // on the module holding the object.
    probe.OnStoreObject(Strova::Address(type.GetTypeIndex(), Strova::Key("name")), Strova::Reference<Strova::Object>(other));
    EXPECT_EQ(W(other->GetText()), L"Anything");
}

TEST(EngineModuleBase, VariablesReachEveryComponent)
{
    Patch patch;
    Probe& probe = patch.Add();
    // Created and registered by hand, because AddRunner makes a plain Runner that would not note
    // the variable.
    auto* listener = new (Heap()) Listener(probe.GetOwnAccess(), "L", 0, 0, nullptr);
    probe.RegisterStaticComponent_(*listener);
    probe.OnSetVariable(Zove::kBufferSize, DSP::Integral32(256u));
    ASSERT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(listener->heard[0], std::make_pair(Zove::kBufferSize.value, 256u));
}

TEST(EngineModuleBase, SavesRefreshMetaDataAndOpenClearsTheLabel)
{
    Testing::TempFolder folder;
    Patch patch;
    Probe& probe = patch.Add();
    probe.AddRunner("R", 0, 0).value = 3;
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    ASSERT_TRUE(probe.Save(folder.Wide("a.tsmix").GetView(), false));
    ASSERT_TRUE(probe.SaveWithProductID(folder.Wide("b.tsmix").GetView(), false, 99));
    // The product id 99 leaves no trace: both files are equal byte for byte.
    EXPECT_EQ(Testing::ReadWholeFile(folder.Native("a.tsmix")), Testing::ReadWholeFile(folder.Native("b.tsmix")));

    // The stored metadata leaves out what the file itself says.
    Strova::Object* stored = nullptr;
    // Saving leaves the encoded metadata in the module's own metadata store, as a byte array under
    // this key.
    probe.GetMetaData().OnQueryObject(Bytes("metadata"), stored);
    ASSERT_NE(stored, nullptr);
    Strova::Reference<Strova::Data::Dynamic> decoded =
        Nimbrel::DecodeMetaData(static_cast<Strova::File::ByteArray*>(stored)->GetValue().GetView());
    EXPECT_EQ(Field(*decoded, "Bank"), "Mixer");
    for (const char* gone : {"Name", "Path", "FileType"})
        EXPECT_EQ(Field(*decoded, gone), "<none>") << gone;

    Probe& other = patch.Add();
    Runner& runner = other.AddRunner("R", 0, 0);
    other.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Lead"));
    ASSERT_TRUE(other.Open(folder.Wide("a.tsmix").GetView()));
    EXPECT_EQ(runner.value, 3u);
    // The file was saved from a module labelled "Bass" and opened into one labelled "Lead";
    // neither label remains, while the runner's value is loaded.
    EXPECT_TRUE(other.GetStandard().GetLabel().Empty());
    // A missing file makes Open return false.
    EXPECT_FALSE(other.Open(folder.Wide("missing.tsmix").GetView()));
}

TEST(EngineModuleBase, OlderEntries)
{
    Patch patch;
    Probe& probe = patch.Add();
    // One property-set entry: 12-byte header, then pairs (value << 32 | key).
    auto bypass = [](bool withEnabled, u32 value)
    {
        // The first word is the number of pairs, so the body is 4 bytes without a pair and 4 + 8 =
        // 12 with one.
        std::vector<u8> body = {u8(withEnabled ? 1 : 0), 0, 0, 0};
        if (withEnabled)
        {
            const u64 pair = (u64(value) << 32) | Strova::Key("Enabled").value;
            for (int i = 0; i < 8; ++i)
                body.push_back(static_cast<u8>(pair >> (8 * i)));
        }
        // The header starts with the body size, and its other eight bytes are zero here.
        std::vector<u8> entry = {u8(body.size()), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        entry.insert(entry.end(), body.begin(), body.end());
        entry.push_back(0xAB); // what follows the entry
        return entry;
    };
    struct Case
    {
        bool withEnabled;
        u32 value;
        bool enabled;
    } cases[] = {{false, 0, true}, {true, 0, false}, {true, 1, true}};
    // Without an Enabled pair the result is true; with one, its value decides, 0 for false and 1
    // for true.
    for (const Case& c : cases)
    {
        const std::vector<u8> bytes = bypass(c.withEnabled, c.value);
        Strova::Data::Decoder decoder = Over(bytes);
        EXPECT_EQ(Module::DecodeLegacyBypass(probe.GetOwnAccess(), decoder), c.enabled);
        // Reading the marker shows that the whole entry was consumed, and no more, in each case.
        EXPECT_EQ(decoder.Read<u8>(), 0xAB);
    }
    // The temporary component is gone.
    EXPECT_EQ(probe.GetComponents().GetCount(), 1u);

    // The older label form: reserved block and word, u32 count, units, terminator.
    probe.EnableComponent2("PeakInfo", Strova::Key());
    // Six zero bytes, the count 2 in four bytes, two 16-bit units, a 16-bit zero, then the marker.
    // Unlike the current chunk form, the count has 32 bits and a terminator follows the text.
    const std::vector<u8> ras = {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'O', 0, 'k', 0, 0, 0, 0x5A};
    Strova::Data::Decoder decoder = Over(ras);
    probe.ImportRasChunk(decoder);
    EXPECT_EQ(W(probe.GetStandard().GetLabel()), L"Ok");
    // The import also removes PeakInfo, which was switched on just before.
    EXPECT_EQ(probe.GetDynamicComponents().GetSize(), 0u);
    EXPECT_EQ(decoder.Read<u8>(), 0x5A);

    Runner& runner = probe.AddRunner("R", 0, 0);
    const std::vector<u8> body = {9, 0, 0, 0};
    Strova::Data::Decoder plain = Over(body);
    const u32 changes = runner.GetChangeCount();
    // The bytes are the bare body with no entry header, and decoding them counts as exactly one
    // change of the component.
    Module::LegacyDecodeComponent(runner, plain, false);
    EXPECT_EQ(runner.value, 9u);
    EXPECT_EQ(runner.GetChangeCount(), changes + 1);
}

TEST(EngineModuleBase, ContentReferences)
{
    Patch patch;
    Probe& probe = patch.Add();
    // Builds the extension as a 16-bit count and 16-bit units, then the words 1 and 2, then the
    // marker 0x77.
    auto reference = [](const wchar_t* extension)
    {
        std::vector<u8> bytes = {u8(std::wcslen(extension)), 0};
        for (const wchar_t* c = extension; *c; ++c)
            bytes.insert(bytes.end(), {u8(*c), 0});
        bytes.insert(bytes.end(), {1, 0, 0, 0, 2, 0, 0, 0, 0x77});
        return bytes;
    };
    Strova::Array<wchar_t> error;
    const std::vector<u8> mine = reference(L"tsmix");
    Strova::Data::Decoder other = Over(mine);
    EXPECT_FALSE(probe.OnImportChunk(Strova::Key("Other"), 0, other, false, error));
    // An unknown chunk key is refused before anything is read, so the decoder is still at the
    // start.
    EXPECT_EQ(other.GetRemaining(), mine.size());
    const std::vector<u8> foreign = reference(L"tsgrp");
    Strova::Data::Decoder wrong = Over(foreign);
    // The key is right here, but the extension belongs to another class, and that alone makes the
    // import fail.
    EXPECT_FALSE(probe.OnImportChunk(Module::kContentReference, 0, wrong, false, error));
    // Without the record database the rest stays unread.
    Strova::Data::Decoder right = Over(mine);
    EXPECT_TRUE(probe.OnImportChunk(Module::kContentReference, 0, right, false, error));
    // The extension and both words were read; the one byte left is the marker.
    EXPECT_EQ(right.GetRemaining(), 1u);
}
