/*
 * Builds preset files byte by byte, imports them into a running plug-in and checks what reaches
 * it. Header and Program assemble the files with Bytes, and Import hands them to
 * iVST2::CreateFromPreset. The recording plug-in keeps its dispatched opcodes and its values,
 * which shows the order of the calls and that a refused file caused none.
 */
#include "plugin_module_support.h"

#include <cstring>

using namespace PluginTest;
using namespace Tessaline::Engine;

namespace
{
// Each call appends one field and returns the object, so a file is written as a chain in file
// order. Nothing is padded or aligned in between.
struct Bytes
{
    std::vector<u8> data;
    Bytes& Tag(const char* tag)
    {
        // Copies exactly four characters and no terminator, so the tag must have at least four.
        data.insert(data.end(), tag, tag + 4);
        return *this;
    }
    Bytes& Be(u32 v)
    {
        // High byte first: 0x01020304 is stored as 01 02 03 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(u8(v >> shift));
        return *this;
    }
    Bytes& Float(float f)
    {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        return Be(bits);
    }
    Bytes& Name(const std::string& name)
    {
        // The name field is 28 bytes, filled up with zeros. A longer name is cut and then has no
        // zero at its end.
        std::vector<u8> field(28, 0);
        std::memcpy(field.data(), name.data(), std::min<std::size_t>(name.size(), 28));
        data.insert(data.end(), field.begin(), field.end());
        return *this;
    }
    Bytes& Raw(const std::vector<u8>& more)
    {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

// The plug-in ID of the recording plug-in as a file stores it.
constexpr u32 kFxID = 0x01020304u;

// Seven fields of four bytes, 28 in all. Tests patch single bytes by offset: 15 is the low byte of
// the version, 16 the high byte of the plug-in ID and 27 the low byte of the last count. The size
// at offset 4 stays 0 here.
Bytes Header(const char* kind, u32 params = 0) { return Bytes().Tag("CcnK").Be(0).Tag(kind).Be(1).Be(kFxID).Be(1).Be(params); }

Bytes Program(const std::vector<float>& values, const std::string& name = "Warm")
{
    Bytes b = Header("FxCk", u32(values.size())).Name(name);
    for (float v : values)
        b.Float(v);
    // The stored size leaves out the tag and the size field itself. Three values make 28 + 28 + 12
    // = 68 bytes, so 60 is written.
    const u32 size = u32(b.data.size() - 8);
    for (int i = 0; i < 4; ++i)
        b.data[4 + i] = u8(size >> (24 - 8 * i));
    return b;
}

class PresetImportTest : public PluginModuleTest
{
protected:
    void SetUp() override
    {
        // The module's ID is stored low byte first, so these bytes are 0x01020304, the ID that
        // Header writes. In any other order each import would count as a file of another plug-in.
        spec.id = {0x04, 0x03, 0x02, 0x01};
        spec.parameters = 3;
        Open(module, File("Preset.so", spec), spec);
    }
    bool Import(const Bytes& bytes)
    {
        return iVST2::CreateFromPreset(module, module.GetOwnAccess(),
                                       Strova::ArrayViewOfType<const u8>(bytes.data.data(), u32(bytes.data.size())),
                                       error);
    }
    std::vector<Strova::s32> Opcodes() const
    {
        std::vector<Strova::s32> out;
        for (const auto& call : Recording(module).dispatched)
            out.push_back(call.opcode);
        return out;
    }
    FakePluginSpec spec;
    Plugin& module = Make();
    // A known text to begin with, so a test can tell a refusal that leaves the error alone from
    // one that sets it.
    PluginProcessor::WText error{L"before"};
};
} // namespace

TEST_F(PresetImportTest, DamagedOrForeignFilesAreRefused)
{
    Bytes shortFile = Header("FxCk");
    // One byte short of the 28-byte header.
    shortFile.data.resize(27);
    EXPECT_FALSE(Import(shortFile));
    EXPECT_EQ(W(error), L"before");
    Bytes version3 = Header("FxCk");
    version3.data[15] = 3;
    EXPECT_FALSE(Import(version3));
    EXPECT_EQ(W(error), L"before");
    EXPECT_FALSE(Import(Header("Nope")));
    EXPECT_EQ(W(error), L"Unknown plugin");

    // A chunk size that would wrap past the end of the file.
    error = PluginProcessor::WText(L"before");
    // The chunk begins at 28 + 28 + 4 = 60. In 32 bits 60 + 0xFFFFFFF0 wraps to 44, which lies
    // inside the 63-byte file, so a check on the sum alone would let it through.
    EXPECT_FALSE(Import(Header("FPCh").Name("x").Be(0xFFFFFFF0u).Raw({1, 2, 3})));
    EXPECT_EQ(W(error), L"Unknown plugin");
    EXPECT_FALSE(Import(Header("FBCh").Raw(std::vector<u8>(128, 0)).Be(0xFFFFFFF0u).Raw({1})));
    // Covers all the imports above: none of them got as far as a call into the plug-in.
    EXPECT_TRUE(Opcodes().empty());
}

TEST_F(PresetImportTest, ProgramsBanksAndChunksReachThePlugin)
{
    // Four values for a plug-in with three parameters: the fourth is dropped and the import still
    // succeeds.
    EXPECT_TRUE(Import(Program({0.1f, 0.2f, 0.3f, 0.4f})));
    RecordingProcessor& plugin = Recording(module);
    EXPECT_EQ(plugin.dispatched.at(0).text, "Warm");
    EXPECT_EQ(plugin.values, (std::vector<float>{0.1f, 0.2f, 0.3f})) << "no more than the plug-in has";

    plugin.dispatched.clear();
    // The program count is 0, and the 128 bytes that a bank has after its header are all there is.
    EXPECT_TRUE(Import(Header("FxBk").Raw(std::vector<u8>(128, 0))));
    EXPECT_EQ(Opcodes(), std::vector<Strova::s32>({2})) << "an empty bank selects program 0";

    plugin.dispatched.clear();
    Bytes bank = Header("FxBk");
    bank.data[27] = 2; // two programs
    bank.Raw(std::vector<u8>(128, 0)).Raw(Program({0.5f}, "A").data).Raw(Program({0.6f}, "B").data);
    EXPECT_TRUE(Import(bank));
    // Opcode 2 selects a program and 4 carries its name, so each program takes the pair 2, 4 and a
    // last 2 ends the bank. The recording plug-in has one set of values, which is why B's 0.6
    // remains.
    EXPECT_EQ(Opcodes(), std::vector<Strova::s32>({2, 4, 2, 4, 2}));
    EXPECT_EQ(plugin.values[0], 0.6f);

    plugin.dispatched.clear();
    EXPECT_TRUE(Import(Header("FPCh").Name("Chunky").Be(3).Raw({7, 8, 9})));
    ASSERT_EQ(Opcodes(), std::vector<Strova::s32>({24, 4}));
    // The index tells the plug-in what the chunk holds: 1 for a single program, as here, and 0 for
    // the whole bank further down.
    EXPECT_EQ(plugin.dispatched[0].index, 1);
    EXPECT_EQ(plugin.dispatched[0].bytes, std::vector<u8>({7, 8, 9}));
    EXPECT_EQ(W(module.GetStandard().GetLabel()), L"Chunky");

    plugin.dispatched.clear();
    EXPECT_TRUE(Import(Header("FBCh").Raw(std::vector<u8>(128, 0)).Be(2).Raw({5, 6})));
    EXPECT_EQ(Opcodes(), std::vector<Strova::s32>({24, 2}));
    EXPECT_EQ(plugin.dispatched[0].index, 0);
}

// The running plug-in takes the file's values; the module's parameters show them at once (no
// reopen pulls them then). A program cut short of the values it names is damaged: refused whole.
TEST_F(PresetImportTest, ImportedValuesShowInTheModuleAndCutProgramsAreRefused)
{
    Zove::Param::Allocation& storage = module.GetProcessor().GetParameterSet().GetStorage();
    PluginProcessor* running = &module.GetProcessor();
    ASSERT_TRUE(Import(Program({0.1f, 0.2f, 0.3f})));
    // The same processor object means the import did not reopen the plug-in, so the values below
    // were pulled by the import itself.
    EXPECT_EQ(&module.GetProcessor(), running);
    for (u32 k = 0; k < 3; ++k)
        EXPECT_EQ(storage.GetValue(k).AsFloat(), Recording(module).values[k]) << k;
    EXPECT_EQ(storage.GetValue(1).AsFloat(), 0.2f);
    EXPECT_EQ(storage.GetChanged(), 0) << "pulled values are not sent back";

    Bytes bank = Header("FxBk");
    bank.data[27] = 1;
    bank.Raw(std::vector<u8>(128, 0)).Raw(Program({0.7f, 0.6f}, "A").data);
    ASSERT_TRUE(Import(bank));
    EXPECT_EQ(storage.GetValue(0).AsFloat(), 0.7f);

    Recording(module).dispatched.clear();
    const std::vector<float> before = Recording(module).values;
    Bytes cut = Program({0.9f, 0.9f, 0.9f});
    // Takes away the last two floats while the header still names three. Applying values as they
    // are read would have changed parameter 0 before the end was noticed.
    cut.data.resize(cut.data.size() - 8);
    EXPECT_FALSE(Import(cut));
    EXPECT_TRUE(Opcodes().empty()) << "not even the program name";
    EXPECT_EQ(Recording(module).values, before);
}

TEST_F(PresetImportTest, FileOfAnotherPluginOpensThatPluginOrChangesNothing)
{
    Bytes other = Program({0.9f});
    // Changes the high byte of the plug-in ID; the rest of the file stays valid.
    other.data[16] = 0x0A; // fxID 0x0A020304
    PluginProcessor* before = &module.GetProcessor();
    EXPECT_FALSE(Import(other));
    EXPECT_EQ(W(error), L"Unknown plugin");
    EXPECT_EQ(&module.GetProcessor(), before) << "the running plug-in stays";

    FakePluginSpec second = spec;
    second.id = {0x04, 0x03, 0x02, 0x0A};
    const std::string path = File("Other.so", second);
    auto& impl = static_cast<PluginRegistryImpl&>(*registry);
    // The record goes straight into the registry, with no scan. It links the file's ID to a path,
    // and so the import that was refused above can now open that plug-in.
    impl.m_records.Push(Strova::Data::Dynamic());
    Fill(impl.m_records.GetLast(), {path, second.format, second.id});
    host.root.Write("other.fxp", std::string(other.data.begin(), other.data.end()));
    ASSERT_TRUE(module.OnImport(Wide(host.root.Native("other.fxp")).GetView(), error));
    EXPECT_EQ(W(module.GetProcessor().GetPath()), W(Wide(path)));
    // The value comes from the file, so the import has to open the other plug-in first and then
    // apply the program to it.
    EXPECT_EQ(Recording(module).values[0], 0.9f);
}
