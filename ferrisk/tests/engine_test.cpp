/*
 * Checks what an engine is before it plays: its class record, colour, init preset, parameters,
 * interfaces, voices and effect switches. Most tests build a Rig and inspect the engine it makes.
 * The init preset and the installed product services belong to the process and not to a rig, so
 * the first test has to see the preset empty before anything names it, and it puts the earlier
 * services back at the end.
 */
#include "engine/instance_services.h"
#include "ferrisk/tests/support.h"
#include "quib/interface_slot.h"

#include <cmath>

namespace FerriskTest
{
namespace
{
// Copies by length, as a view carries its size and need not end in a zero.
std::wstring W(Strova::ArrayViewOfType<const wchar_t> v) { return std::wstring(v.GetData(), v.GetSize()); }

// Keeps the address the engine passes, not a copy of the four floats, so it is read while the rig
// that set it still stands. Null means that the setter was not called.
const float* gColour = nullptr;
void RecordColour(Tessaline::Engine::Module&, const float (&rgba)[4]) { gColour = rgba; }
} // namespace

TEST(FerriskEngine, ClassRecordColourAndInitPreset)
{
    const Tessaline::Engine::Class& c = Ferrisk::Engine::kClass;
    EXPECT_EQ(c.product, 665472u);
    EXPECT_EQ(W(c.name), L"Ferrisk");
    // The first check ties the ID to the name, the second pins its value, so a change to the way
    // keys are made shows up as well.
    EXPECT_EQ(c.classID.value, Strova::Key("Ferrisk").value);
    EXPECT_EQ(c.classID.value, 0x04147C3Bu);
    EXPECT_EQ(c.classVersion, 0x0101838Bu);
    EXPECT_EQ(c.chunkVersion, 0x03000000u);
    EXPECT_EQ(W(c.extension), L"fvk");
    EXPECT_EQ(c.kind.value, 0xE0B24476u);
    EXPECT_TRUE(c.GetInitPreset().GetSize() == 0) << "no preset until start-up sets it";
    EXPECT_TRUE(Ferrisk::SetFerriskInitPreset());
    EXPECT_EQ(W(c.GetInitPreset()), L"soft rain cloud.fvk");

    Ferrisk::ProductServices services;
    services.setColour = &RecordColour;
    // Installing returns the services that were in place. It comes before the Rig because the
    // engine hands over its colour while it is created.
    const Ferrisk::ProductServices old = Ferrisk::InstallProductServices(services);
    {
        Rig rig;
        ASSERT_NE(gColour, nullptr);
        EXPECT_EQ(std::lround(gColour[0] * 255), 82);
        EXPECT_EQ(std::lround(gColour[1] * 255), 192);
        EXPECT_EQ(std::lround(gColour[2] * 255), 247);
        EXPECT_EQ(gColour[3], 1.0f);
    }
    // Default services have no colour setter, which sends the next engine's colour down the other
    // path.
    Ferrisk::InstallProductServices(Ferrisk::ProductServices());
    {
        Rig rig;
        const Tessaline::ColourObject* stored = Tessaline::GetColour(rig.E());
        ASSERT_NE(stored, nullptr) << "without a setter the colour goes to the engines' shared store";
        EXPECT_EQ(std::lround(stored->GetValue().g * 255), 192);
    }
    Ferrisk::InstallProductServices(old);
}

// The program's start-up names the init preset, and its files end with the embedded items: a
// new engine opens that preset without a notice and is then exactly as a new one is made.
TEST(FerriskEngine, ANewEngineOpensItsInitPresetFromTheEmbeddedItems)
{
    ASSERT_TRUE(Ferrisk::SetFerriskInitPreset());
    Rig rig;
    {
        Strova::File::FileSystem::Lock lock(*rig.files);
        Strova::File::CreateResourceLocator()->Attach(lock, false);
    }
    // Compares addresses: the key of the file name must lead to the embedded item itself.
    EXPECT_EQ(Strova::Resources::Item::Retrieve(Strova::Key("soft rain cloud.fvk")), &Ferrisk::kInitPreset);
    Strova::Reference<EngineImpl, false> fresh(static_cast<EngineImpl*>(Ferrisk::API::Create(*rig.network)));
    fresh->Initalise(Tessaline::Engine::GetInitPreset(*fresh));
    EXPECT_EQ(W(rig.network->GetNextMessage()), L"") << W(rig.network->lastError);
    EXPECT_TRUE(fresh->IsInitialised());
    EXPECT_EQ(W(fresh->GetFileName()), L"soft rain cloud.fvk");
    // The fresh engine joins the same root as the rig's own, so the two are encoded under like
    // conditions. It is detached again before its reference goes.
    fresh->Attach(rig.network->GetRoot().GetOwnAccess());
    Strova::Array<u8> opened, made;
    Strova::Data::Encoder a(opened), b(made);
    // These calls also fill `opened` and `made`, which the next check compares byte for byte; the
    // values compared here are the chunk versions.
    EXPECT_EQ(fresh->OnEncodeChunk(a), rig.E().OnEncodeChunk(b));
    EXPECT_TRUE(opened == made) << "the defaults moved: save a new engine (Module::Save) over "
                                   "ferrisk/resources/soft_rain_cloud.fvk";
    fresh->Detach(rig.network->GetRoot().GetOwnAccess());
}

TEST(FerriskEngine, CreationBuildsParametersInterfacesAndVoices)
{
    Rig rig;
    EngineImpl& e = rig.E();
    const Zove::Param::Allocation& storage = e.GetParameters().GetStorage();
    ASSERT_EQ(storage.GetCount(), 32u);
    for (u32 i = 0; i < 32; ++i)
    {
        // Storage keeps the order of kParameters, which lets one constant such as kSpeed index
        // both.
        EXPECT_EQ(storage.keys[i].value, Ferrisk::kParameters[i].key.value) << i;
        EXPECT_EQ(storage.masks[i], Ferrisk::kParameters[i].GetMask()) << i;
        EXPECT_EQ(storage.GetProperties(i).GetFlags(), 3u) << i;
    }
    // The stored default is about 0.575 and yet reads 100.0%, so the label is not simply the value
    // times 100.
    EXPECT_FLOAT_EQ(storage.GetValue(Ferrisk::kSpeed).AsFloat(), 73.0f / 127.0f);
    EXPECT_EQ(W(storage.GetProperties(Ferrisk::kSpeed).GetValueLabel(storage.GetValue(Ferrisk::kSpeed)).GetView()),
              L"100.0%");
    EXPECT_EQ(storage.GetValue(Ferrisk::kFilterMode).AsInt(), 1);
    // Filter ranges.
    EXPECT_FLOAT_EQ(storage.GetProperties(Ferrisk::kFilterTone).min.AsFloat(), -1.0f);
    EXPECT_FLOAT_EQ(storage.GetProperties(Ferrisk::kCutoff).max.AsFloat(), 1.0f);
    EXPECT_EQ(storage.GetProperties(Ferrisk::kFilterMode).max.AsInt(), 2);
    // The key is made from "Colour" and not from the constant's name; whatever finds this
    // parameter by key depends on that spelling.
    EXPECT_EQ(storage.keys[Ferrisk::kFilterTone].value, Strova::Key("Colour").value);
    // Every section starts changed, so the first block runs the whole kernel.
    EXPECT_EQ(storage.GetChanged(), 0xFF);

    // The static_cast gives the address of that base within the engine, so this also catches a
    // pointer returned without the adjustment.
    EXPECT_EQ(Quib::FindInterface<Ferrisk::API>(e), static_cast<Ferrisk::API*>(&e));
    EXPECT_EQ(Quib::FindInterface<Tessaline::Engine::iSampler>(e), static_cast<Tessaline::Engine::iSampler*>(&e));
    EXPECT_EQ(e.voices.blockCount, 4u);
    EXPECT_EQ(e.voices.ringSize, 16u);
    for (u32 b = 0; b < 4; ++b)
    {
        EXPECT_EQ(e.voices.storage[b].blockIndex, b);
        // Before any note a lane points into the shared silence, four elements in, and not at
        // null.
        EXPECT_EQ(e.voices.storage[b].laneData[2], Ferrisk::kSilence + 4);
    }
    // Cycle 3 sprays the start by default.
    EXPECT_FLOAT_EQ(e.GetCycleSet().Get(3).amount, 0.75f);
    EXPECT_EQ(e.GetCycleSet().Get(3).shape, Ferrisk::Cycle::kBi);
    // With no sample loaded GetSample() still returns an object, the shared null instance, so the
    // test compares addresses.
    EXPECT_EQ(&e.GetSample(), Strova::Detail::NullInstance<DSP::Sample>::instance);
}

TEST(FerriskEngine, SectionTitlesAndEffectSwitches)
{
    Rig rig;
    EngineImpl& e = rig.E();
    // The property is picked by type: the address carries the type index of `titles`, so it must
    // match the object the result is written to.
    Strova::Sequence<Strova::Key, Strova::Array<wchar_t>> titles;
    e.OnGetProperty2(Strova::Address(Strova::Detail::TakeTypeIndex(
                                         Strova::RunTimeTypeIndex<decltype(titles)>::value),
                                     Strova::Key("")),
                     &titles);
    // A title is filed under the key of one parameter of its section. The size check below rules
    // out titles beyond these eight.
    const std::pair<Ferrisk::Parameter, const wchar_t*> expected[] = {
        {Ferrisk::kRetrig, L"Global"},     {Ferrisk::kStart, L"Sample"},  {Ferrisk::kPitch, L"Grain"},
        {Ferrisk::kShapeAmount, L"Shape"}, {Ferrisk::kFrequency, L"Lofi"}, {Ferrisk::kCutoff, L"Filter"},
        {Ferrisk::kSize, L"Reverb"},       {Ferrisk::kShapeEnable, L"FX Enable"}};
    ASSERT_EQ(titles.GetSize(), 8u);
    for (const auto& [p, name] : expected)
    {
        const auto* found = titles.SearchValue(Ferrisk::kParameters[p].key);
        ASSERT_NE(found, nullptr) << W(Strova::MakeView(name));
        EXPECT_EQ(W(found->GetView()), name);
    }
    EXPECT_TRUE(e.FXEnabled(Ferrisk::kShapeEnable));
    // The switch is the parameter itself: after the toggle both FXEnabled() and the stored value
    // must say off.
    e.ToggleFX(Ferrisk::kShapeEnable);
    EXPECT_FALSE(e.FXEnabled(Ferrisk::kShapeEnable));
    EXPECT_EQ(e.GetParameters().GetStorage().GetValue(Ferrisk::kShapeEnable).AsInt(), 0);
}
} // namespace FerriskTest
