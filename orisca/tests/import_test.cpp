#include "orisca/exs.h"
#include "orisca/tests/import_support.h"

#include <filesystem>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include <tuple>

#include <gtest/gtest.h>

namespace OriscaTest
{
using Strova::s32;
namespace
{
std::vector<u8> Exs(const std::string& description) { return Generate("exs.py", "file", description); }

struct ImportRig : Rig
{
    std::string Put(const std::string& name, const std::vector<u8>& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(folder.Native(name)).parent_path());
        folder.Write(name, std::string(bytes.begin(), bytes.end()));
        return name;
    }
    std::string PutText(const std::string& name, const std::string& text)
    {
        return Put(name, std::vector<u8>(text.begin(), text.end()));
    }
    bool Import(const std::string& name)
    {
        Strova::Array<wchar_t> error;
        return engine->OnImport(folder.Wide(name).GetView(), error);
    }
    // The open fails with the reason given, and leaves the engine and its undo steps as they were.
    void ExpectRefused(const char* name, const wchar_t* why, const std::vector<u8>& before, Strova::s32 steps)
    {
        EXPECT_FALSE(engine->Open(folder.Wide(name).GetView())) << name;
        EXPECT_EQ(W(network->lastError), L"Could not open " + std::wstring(name, name + std::strlen(name)) + L" [" + why + L"]");
        EXPECT_EQ(Snapshot(*engine), before) << name;
        EXPECT_EQ(network->GetNumItem(), steps) << name;
    }
    // Something to lose: one group of one zone on a sample that exists.
    void Fill()
    {
        Group& g = NewGroup(L"Before");
        OriscaX::AddZone(g, FileSample(L"before.wav"));
        network->Refresh();
    }
};

float Pan(const Group& g) { return g.parameters->GetStorage().GetValue(3).AsFloat(); }

bool Range(const Zone& zone, Strova::Key key, SamplerV3::FrameRange& out)
{
    Strova::Object* found = nullptr;
    zone.properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), key), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<const Strova::File::ByteArray*>(found)->GetValue();
    if (bytes.GetSize() != 8) return false;
    std::memcpy(&out, bytes.GetData(), 8);
    return true;
}

const std::string kTone = R"("samples": [{"name": "tone.wav", "folder": "/Nowhere"}])";
} // namespace

TEST(OriscaExsImport, PansMakeGroupsAndZonesTakeTheirFields)
{
    for (const char* order : {"false", "true"})
    {
        ImportRig rig;
        rig.FileSample(L"tone.wav", 1000);
        rig.Put("inst/a.exs", Exs(std::string(R"({"big": )") + order + R"(, "groups": 1, "zones": [
            {"pan": -20, "root": 60, "coarse": 2, "low": 30, "high": 40, "lowVel": 10, "highVel": 19,
             "start": 100, "end": 599, "loopStart": 200, "loopEnd": 299, "xfade": 7, "loop": 128},
            {"pan": 0, "root": 60, "coarse": 255, "loop": 2},
            {"pan": -20, "root": 70}], "samples": [{"name": "tone.wav", "folder": "Disk:Samples:"}]})"));
        // The sample lies in the folder above the instrument's.
        ASSERT_TRUE(rig.Import("inst/a.exs")) << order;
        const std::vector<const Group*> groups = Groups(rig.Component());
        ASSERT_EQ(groups.size(), 2u) << order;
        EXPECT_FLOAT_EQ(Pan(*groups[0]), -0.2f);
        EXPECT_FLOAT_EQ(Pan(*groups[1]), 0.0f);
        const std::vector<const Zone*> first = Zones(*groups[0]);
        ASSERT_EQ(first.size(), 2u);
        ASSERT_EQ(Zones(*groups[1]).size(), 1u);
        const Zone& z = *first[0];
        EXPECT_EQ(OriscaX::GetRootKey(z), 58) << order;
        EXPECT_EQ(OriscaX::GetRootKey(*first[1]), 70);
        EXPECT_EQ(OriscaX::GetRootKey(*Zones(*groups[1])[0]), 61) << order;
        EXPECT_EQ(OriscaX::GetKeyVelRange(z), 30u | 11u << 8 | 10u << 16 | 10u << 24);
        EXPECT_EQ(z.GetTrim(), (SamplerV3::FrameRange{100, 500})) << order;
        EXPECT_EQ(z.GetLoop(), (SamplerV3::FrameRange{200, 100})) << order;
        EXPECT_TRUE(z.LoopEnabled());
        EXPECT_TRUE(Zones(*groups[1])[0]->LoopEnabled());
        EXPECT_FALSE(first[1]->LoopEnabled());
        EXPECT_FALSE(z.sample->missing);
        EXPECT_EQ(z.sample->GetFrameCount(), 1000u);
    }
}

// A sample not found, or found but unreadable (a header cut off before its data), keeps the
// zone's trim and loop until a readable file is in place.
TEST(OriscaExsImport, MissingOrUnreadableSamplesKeepTheirTrimAndLoop)
{
    for (const char* name : {"gone.wav", "cut.wav"})
    {
        ImportRig rig;
        rig.folder.Write("cut.wav", Rig::WavBytes(1000).substr(0, 40));
        rig.Put("a.exs", Exs(R"({"zones": [{"start": 10, "end": 59, "loopStart": 20, "loopEnd": 29}], "samples": [
            {"name": ")" + std::string(name) + R"(", "folder": "/Nowhere/"}]})"));
        ASSERT_TRUE(rig.Import("a.exs")) << name;
        const Zone& z = *rig.Component().groups.GetFirst()->zones.GetFirst();
        if (name == std::string("gone.wav"))
        {
            EXPECT_TRUE(z.sample->missing);
            EXPECT_EQ(W(z.sample->GetName()), L"/Nowhere/gone.wav");
        }
        else
            EXPECT_NE(z.sample->GetLoadFailure(), nullptr);
        SamplerV3::FrameRange trim{}, loop{};
        ASSERT_TRUE(Range(z, "MissingTrim", trim)) << name;
        ASSERT_TRUE(Range(z, "MissingLoop", loop)) << name;
        EXPECT_EQ(trim, (SamplerV3::FrameRange{10, 50})) << name;
        EXPECT_EQ(loop, (SamplerV3::FrameRange{20, 10})) << name;
    }
}

TEST(OriscaExsImport, ASampleBesideTheFileWinsOverOneAbove)
{
    ImportRig rig;
    rig.FileSample(L"s.wav", 200);
    std::filesystem::create_directories(rig.folder.Native("inst"));
    rig.FileSample(L"inst/s.wav", 100);
    rig.Put("inst/a.exs", Exs(R"({"zones": [{}], "samples": [{"name": "s.wav", "folder": "/Elsewhere/Lib"}]})"));
    ASSERT_TRUE(rig.Import("inst/a.exs"));
    const Zone& z = *rig.Component().groups.GetFirst()->zones.GetFirst();
    EXPECT_FALSE(z.sample->missing);
    EXPECT_EQ(z.sample->GetFrameCount(), 100u);
}

TEST(OriscaExsImport, DamagedFilesLeaveTheEngineAsItWas)
{
    const std::string zone = R"("zones": [{"sample": 0}])";
    const std::string cases[] = {
        R"({"cut": 400, )" + zone + ", " + kTone + "}",                     // ends inside its last sample chunk
        R"({"cut": 440, )" + zone + ", " + kTone + "}",                     // ends before it
        R"({"cut": 300, "zones": [{}]})",                                     // a zone chunk cut before offset 180
        R"({"counts": [-1, 0, 0]})",                                          // negative count
        R"({"counts": [1000000000, 0, 1]})",                                  // more chunks than bytes
        R"({"zones": [{"sample": 1}], )" + kTone + "}",                      // a sample the file does not list
        R"({"cut": 1, "zones": [{}], "samples": [{"name": "n", "folder": "/)" + std::string(255, 'f') + R"("}]})",
    };
    for (const std::string& c : cases)
    {
        ImportRig rig;
        rig.Fill();
        const std::vector<u8> before = Snapshot(*rig.engine);
        rig.Put("a.exs", Exs(c));
        EXPECT_FALSE(rig.Import("a.exs")) << c;
        EXPECT_EQ(Snapshot(*rig.engine), before) << c;
    }
    ImportRig rig;
    rig.Fill();
    const std::vector<u8> before = Snapshot(*rig.engine);
    const Strova::s32 steps = rig.network->GetNumItem();
    for (const std::string& text : {std::string(19, 'x'), std::string(20, 'x'), std::string("<Orisca><Group"), std::string()})
    {
        rig.PutText("b.exs", text);
        EXPECT_FALSE(rig.Import("b.exs")) << text.size();
    }
    EXPECT_FALSE(rig.Import("does-not-exist.exs"));
    EXPECT_EQ(Snapshot(*rig.engine), before);
    EXPECT_EQ(rig.network->GetNumItem(), steps);
}

TEST(OriscaExsImport, NamesAreUtf8WhenTheyCanBe)
{
    EXPECT_EQ(W(OriscaX::EXS::Widen(Strova::MakeView("Caf\xC3\xA9"))), L"Caf\u00E9");
    EXPECT_EQ(W(OriscaX::EXS::Widen(Strova::MakeView("Caf\xE9"))), L"Caf\u00E9");
    EXPECT_EQ(W(OriscaX::EXS::Widen(Strova::MakeView("\xC0\x80"))), L"\u00C0\u0080");
    EXPECT_EQ(W(OriscaX::EXS::Widen(Strova::MakeView("\xF0\x9F\x8E\xB9"))), L"\U0001F3B9");
}

TEST(OriscaImport, OlderPresetFilesGoToThePresetReader)
{
    ImportRig rig;
    rig.Fill();
    const std::vector<u8> before = Snapshot(*rig.engine);
    rig.Put("old.oz", Generate("legacy_preset.py", "preset", R"({"version": 257, "polyphony": 20,
        "zones": [{"path": "x.wav"}]})"));
    ASSERT_TRUE(rig.Import("old.oz"));
    EXPECT_EQ(rig.Component().GetPolyphony(), 20);
    ASSERT_EQ(Groups(rig.Component()).size(), 1u);
    // No search path: the relative sample is not found beside the file.
    rig.FileSample(L"x.wav");
    const Zone& z = *rig.Component().groups.GetFirst()->zones.GetFirst();
    EXPECT_EQ(W(z.sample->GetName()), L"x.wav");
    EXPECT_TRUE(z.sample->missing);
    rig.network->Undo();
    EXPECT_EQ(Snapshot(*rig.engine), before);

    // Another class key is not an older preset; a preset of a known class but a damaged
    // payload changes nothing.
    rig.Put("other.oz", Generate("legacy_preset.py", "preset", R"({"version": 257, "class": "Mixr"})"));
    EXPECT_FALSE(rig.Import("other.oz"));
    std::vector<u8> damaged = Generate("legacy_preset.py", "preset", R"({"version": 257, "zones": [{"path": "x"}]})");
    damaged.resize(damaged.size() - 3);
    rig.Put("damaged.oz", damaged);
    EXPECT_FALSE(rig.Import("damaged.oz"));
    EXPECT_EQ(Snapshot(*rig.engine), before);
}

// The module's own open, as the editor and the file browser use it, reads an older preset's
// file through the preset reader, which hands its payload on as a chunk of the older class: each
// payload version opens into one group.
TEST(OriscaImport, OlderPresetFilesOpenThroughTheModulesOwnOpen)
{
    for (const char* version : {"1", "257", "131073", "131329"})
    {
        ImportRig rig;
        rig.Fill();
        const std::string name = std::string("old") + version + ".oz";
        rig.Put(name, Generate("legacy_preset.py", "preset", std::string(R"({"version": )") + version +
                                                                 R"(, "polyphony": 20, "zones": [{"path": "/x.wav", "root": 50}]})"));
        ASSERT_TRUE(rig.engine->Open(rig.folder.Wide(name).GetView())) << version << " " << W(rig.network->lastError);
        // Version 1 stores no polyphony.
        EXPECT_EQ(rig.Component().GetPolyphony(), std::string(version) == "1" ? 64 : 20) << version;
        ASSERT_EQ(Groups(rig.Component()).size(), 1u) << version;
        const std::vector<const Zone*> zones = Zones(*Groups(rig.Component())[0]);
        ASSERT_EQ(zones.size(), 1u) << version;
        EXPECT_EQ(W(zones[0]->sample->GetName()), L"/x.wav") << version;
        EXPECT_EQ(OriscaX::GetRootKey(*zones[0]), 50) << version;
    }
    // A damaged payload of the older class is refused, the engine as it was.
    ImportRig rig;
    rig.Fill();
    const std::vector<u8> before = Snapshot(*rig.engine);
    const Strova::s32 steps = rig.network->GetNumItem();
    std::vector<u8> damaged = Generate("legacy_preset.py", "preset", R"({"version": 257, "zones": [{"path": "x"}]})");
    damaged.resize(damaged.size() - 3);
    rig.Put("damaged.oz", damaged);
    rig.ExpectRefused("damaged.oz", L"Unknown fileformat", before, steps);
}

TEST(OriscaImport, XmlFilesAreTheLastReaderAndOneUndoStep)
{
    ImportRig rig;
    rig.Fill();
    const std::vector<u8> before = Snapshot(*rig.engine);
    rig.PutText("a.xml", R"(<Orisca polyphony="9"><Group label="One"/><Group label="Two"/></Orisca>)");
    ASSERT_TRUE(rig.Import("a.xml"));
    EXPECT_EQ(Groups(rig.Component()).size(), 2u);
    rig.network->Undo();
    EXPECT_EQ(Snapshot(*rig.engine), before);
}

TEST(OriscaImport, ExsImportIsOneUndoStep)
{
    ImportRig rig;
    rig.Fill();
    const std::vector<u8> before = Snapshot(*rig.engine);
    rig.FileSample(L"tone.wav", 1000);
    rig.Put("a.exs", Exs(R"({"zones": [{"pan": 5}, {"pan": 6}], "samples": [{"name": "tone.wav"}]})"));
    ASSERT_TRUE(rig.Import("a.exs"));
    EXPECT_EQ(Groups(rig.Component()).size(), 2u);
    rig.network->Undo();
    EXPECT_EQ(Snapshot(*rig.engine), before);
}

TEST(OriscaZirvImport, SlicesBecomeGroupsOnKeys)
{
    for (const bool withRoot : {true, false})
    {
        Rig source;
        DSP::Sample& sample = source.FileSample(L"loop.wav", 4000);
        const s32 positions[3] = {0, 1000, 2500};
        for (const s32 p : positions)
        {
            Group& g = source.NewGroup();
            g.settings->SetIntegral(Strova::Key("Position"), p);
            if (p == 0) OriscaX::AddZone(g, sample);
        }
        const u32 root = withRoot ? 40 : 36;
        if (withRoot) source.engine->GetPropertySet().SetIntegral(OriscaX::Engine::kPadRootKey, s32(root));
        std::vector<u8> chunk = Snapshot(*source.engine);

        Rig rig;
        Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
        Strova::Array<wchar_t> error;
        ASSERT_TRUE(rig.engine->OnImportChunk(Strova::Key("Zirv"), SamplerV3::Class::kChunkVersion, decoder, false, error));
        const std::vector<const Group*> groups = Groups(rig.Component());
        ASSERT_EQ(groups.size(), 3u);
        const std::pair<s32, s32> trims[3] = {{0, 1000}, {1000, 1500}, {2500, 1500}};
        for (u32 i = 0; i < 3; ++i)
        {
            EXPECT_EQ(W(SamplerV3::GetLabel(*groups[i])), L"Slice 0" + std::to_wstring(i + 1));
            ASSERT_EQ(groups[i]->zones.GetCount(), 1u);
            const Zone& z = *groups[i]->zones.GetFirst();
            EXPECT_EQ(OriscaX::GetRootKey(z), root + i);
            EXPECT_EQ(OriscaX::GetKeyVelRange(z), (root + i) | 1u << 8 | 0u << 16 | 128u << 24);
            EXPECT_EQ(z.GetTrim(), (SamplerV3::FrameRange{trims[i].first, trims[i].second})) << i;
            EXPECT_EQ(z.sample.Get(), &sample);
        }
        EXPECT_EQ(rig.engine->GetPropertySet().GetIntegral(OriscaX::Engine::kPadRootKey, 99), 99u); // one byte now
    }
    // Another class goes to the module base, which takes none of these.
    Rig rig;
    std::vector<u8> chunk = Snapshot(*rig.engine);
    Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
    Strova::Array<wchar_t> error;
    EXPECT_FALSE(rig.engine->OnImportChunk(Strova::Key("Other"), SamplerV3::Class::kChunkVersion, decoder, false, error));
}

namespace
{
// A slicer's state of three slices (at 0, 1000 and 2500) of a 4000-frame file, which is gone
// with the rig that made it; `path` is where it was.
std::vector<u8> SlicerState(std::string& path)
{
    Rig source;
    DSP::Sample& sample = source.FileSample(L"loop.wav", 4000);
    path = source.folder.Native("loop.wav");
    for (const s32 p : {0, 1000, 2500})
    {
        Group& g = source.NewGroup();
        g.settings->SetIntegral(Strova::Key("Position"), p);
        if (p == 0) OriscaX::AddZone(g, sample);
    }
    return Snapshot(*source.engine);
}
} // namespace

// The slicer's sample gone: the slices wait for the file, found again or put back and reopened.
TEST(OriscaZirvImport, SlicesOfAMissingSampleComeBackWhenItIsFound)
{
    std::string path;
    const std::vector<u8> chunk = SlicerState(path);
    const SamplerV3::FrameRange slices[3] = {{0, 1000}, {1000, 1500}, {2500, 1500}};
    std::vector<u8> saved;
    {
        Rig rig;
        Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
        Strova::Array<wchar_t> error;
        ASSERT_TRUE(rig.engine->OnImportChunk(Strova::Key("Zirv"), SamplerV3::Class::kChunkVersion, decoder, false, error));
        saved = Snapshot(*rig.engine);
        DSP::Sample& found = rig.FileSample(L"loop.wav", 4000);
        const std::vector<const Group*> groups = Groups(rig.Component());
        ASSERT_EQ(groups.size(), 3u);
        for (u32 i = 0; i < 3; ++i)
        {
            Zone& z = *const_cast<Group*>(groups[i])->zones.GetFirst();
            ASSERT_TRUE(z.sample->missing);
            EXPECT_EQ(SamplerV3::ResolveMissing(z, found).GetTrim(), slices[i]) << i;
        }
    }
    // Put back where it was.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string wav = Rig::WavBytes(4000);
    Testing::WriteWholeFile(path, wav.data(), wav.size());
    Rig reopened;
    Strova::Data::Decoder decoder(saved.data(), u32(saved.size()));
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(reopened.engine->OnDecodeChunk(SamplerV3::Class::kChunkVersion, decoder, false, error));
    const std::vector<const Group*> groups = Groups(reopened.Component());
    ASSERT_EQ(groups.size(), 3u);
    for (u32 i = 0; i < 3; ++i)
    {
        const Zone& z = *groups[i]->zones.GetFirst();
        ASSERT_FALSE(z.sample->missing);
        EXPECT_EQ(z.GetTrim(), slices[i]) << i;
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// Imported while the slicer's sample is missing, the slices fade over 15 ms of the file once it
// is found, in the session or at a reopen; a fade set meanwhile stays. The file runs at 22050 Hz.
TEST(OriscaZirvImport, SlicesOfAMissingSampleFadeOverFifteenMillisecondsOfTheFile)
{
    std::string wav = Rig::WavBytes(4000);
    const auto put = [&wav](size_t at, u32 v) { std::memcpy(wav.data() + at, &v, 4); };
    put(24, 22050), put(28, 44100);
    std::string path;
    const std::vector<u8> chunk = SlicerState(path);
    const float fades[3] = {22050.0f * 0.015f, 100.0f, 22050.0f * 0.015f};
    const auto expectFades = [&](const Rig& rig, const char* when) {
        const std::vector<const Group*> groups = Groups(const_cast<Rig&>(rig).Component());
        ASSERT_EQ(groups.size(), 3u) << when;
        for (u32 i = 0; i < 3; ++i)
        {
            const Zone& z = *groups[i]->zones.GetFirst();
            ASSERT_FALSE(z.sample->missing) << when;
            EXPECT_EQ(z.GetFadeOut(), fades[i]) << when << " " << i;
        }
    };
    std::vector<u8> saved;
    {
        Rig rig;
        Strova::Data::Decoder decoder(chunk.data(), u32(chunk.size()));
        Strova::Array<wchar_t> error;
        ASSERT_TRUE(rig.engine->OnImportChunk(Strova::Key("Zirv"), SamplerV3::Class::kChunkVersion, decoder, false, error));
        const_cast<Group*>(Groups(rig.Component())[1])->zones.GetFirst()->SetFadeOut(100.0f);
        saved = Snapshot(*rig.engine);
        rig.folder.Write("found.wav", wav);
        Zove::Module::Relocation map;
        const std::wstring from(path.begin(), path.end());
        map.Insert(Strova::Array<wchar_t>(from.c_str()), rig.folder.Wide("found.wav"));
        rig.engine->OnRelocateResources(map);
        expectFades(rig, "found");
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Testing::WriteWholeFile(path, wav.data(), wav.size());
    Rig reopened;
    Strova::Data::Decoder decoder(saved.data(), u32(saved.size()));
    Strova::Array<wchar_t> error;
    ASSERT_TRUE(reopened.engine->OnDecodeChunk(SamplerV3::Class::kChunkVersion, decoder, false, error));
    expectFades(reopened, "reopened");
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(OriscaImport, SfzGoesByItsExtensionAloneAndIsOneUndoStep)
{
    ImportRig rig;
    rig.Fill();
    const std::vector<u8> before = Snapshot(*rig.engine);
    rig.FileSample(L"tone.wav", 1000);
    rig.PutText("a.SFZ", "<group> <region> sample=tone.wav lokey=40 hikey=41 <region> sample=tone.wav key=50\n");
    ASSERT_TRUE(rig.Import("a.SFZ"));
    ASSERT_EQ(Groups(rig.Component()).size(), 1u);
    EXPECT_EQ(rig.Component().groups.GetFirst()->zones.GetCount(), 2u);
    rig.network->Undo();
    EXPECT_EQ(Snapshot(*rig.engine), before);

    // An EXS marker does not make a .sfz file EXS: read as SFZ text it holds no region, and is
    // refused with the engine as it was.
    rig.Put("b.sfz", Exs(R"({"zones": [{}], "samples": [{"name": "tone.wav"}]})"));
    const std::vector<u8> held = Snapshot(*rig.engine);
    EXPECT_FALSE(rig.Import("b.sfz"));
    EXPECT_EQ(Snapshot(*rig.engine), held);

    // A file that cannot be opened is no instrument; a FIFO with no writer is refused at once.
    EXPECT_FALSE(rig.Import("missing.sfz"));
    ASSERT_EQ(mkfifo(rig.folder.Native("pipe.sfz").c_str(), 0600), 0);
    EXPECT_FALSE(rig.Import("pipe.sfz"));
    EXPECT_EQ(Snapshot(*rig.engine), held);
}

// Text in which the reader finds no region is refused as the module's open refuses any file
// it cannot read; the groups and zones stay, and no undo step is left.
TEST(OriscaImport, SfzWithoutARegionIsRefusedAndTheEngineKeepsWhatItHad)
{
    ImportRig rig;
    rig.Fill();
    std::string noise(4096, '\0');
    std::mt19937 random(5);
    for (char& c : noise)
        c = char(random());
    // An empty file is turned away before any reader, as missing.
    const std::tuple<const char*, std::string, const wchar_t*> files[] = {
        {"text.sfz", "this is not an instrument\n", L"Unknown fileformat"},
        {"noise.sfz", noise, L"Unknown fileformat"},
        {"empty.sfz", "", L"File not found"},
        {"headers.sfz", "<control> default_path=x/ <global> polyphony=4 <group> volume=-3 <Region> sample=a.wav",
         L"Unknown fileformat"},
    };
    const std::vector<u8> before = Snapshot(*rig.engine);
    const Strova::s32 steps = rig.network->GetNumItem();
    for (const auto& [name, text, why] : files)
    {
        rig.PutText(name, text);
        rig.ExpectRefused(name, why, before, steps);
    }
    // One region is enough.
    rig.FileSample(L"tone.wav", 1000);
    rig.PutText("one.sfz", "this is not <region> sample=tone.wav");
    EXPECT_TRUE(rig.engine->Open(rig.folder.Wide("one.sfz").GetView()));
    EXPECT_EQ(rig.Component().groups.GetFirst()->zones.GetCount(), 1u);
}
} // namespace OriscaTest

namespace OriscaTest
{
// An instrument whose samples are there but none readable is refused as a file no reader
// reads, naming the first such sample and why; one readable sample, or samples that are only
// missing (to be located later), open.
TEST(OriscaImport, SfzWhoseSamplesAreAllUnreadableIsRefusedNamingOne)
{
    ImportRig rig;
    rig.Fill();
    rig.FileSample(L"tone.wav", 1000);
    rig.folder.Write("empty.wav", "");
    // A header whose data chunk is cut off.
    rig.folder.Write("cut.wav", Rig::WavBytes(1000).substr(0, 40));
    const std::tuple<const char*, std::string, const wchar_t*> refused[] = {
        {"cutwav.sfz", "<region> sample=cut.wav pitch_keycenter=69\n", L"cut.wav: no data chunk"},
        {"both.sfz", "<region> sample=empty.wav key=1 <region> sample=cut.wav key=2\n", L"empty.wav: unknown format"},
        {"andgone.sfz", "<region> sample=gone.wav key=1 <region> sample=cut.wav key=2\n", L"cut.wav: no data chunk"},
    };
    const std::vector<u8> before = Snapshot(*rig.engine);
    const Strova::s32 steps = rig.network->GetNumItem();
    for (const auto& [name, text, why] : refused)
    {
        rig.PutText(name, text);
        rig.ExpectRefused(name, why, before, steps);
    }
    for (const char* name : {"mixed.sfz", "missing.sfz"})
        rig.PutText(name, std::string(name) == "mixed.sfz" ? "<region> sample=cut.wav key=1 <region> sample=tone.wav key=2\n"
                                                           : "<region> sample=gone.wav key=1\n");
    EXPECT_TRUE(rig.engine->Open(rig.folder.Wide("mixed.sfz").GetView()));
    EXPECT_EQ(rig.Component().groups.GetFirst()->zones.GetCount(), 2u);
    EXPECT_TRUE(rig.engine->Open(rig.folder.Wide("missing.sfz").GetView()));
    EXPECT_TRUE(rig.Component().groups.GetFirst()->zones.GetFirst()->sample->missing);
}

namespace
{
// The same instrument imported again and again into one engine, played (in the played network,
// refreshed after each import) or not: each import's groups take the identifiers after the last
// one's, the groups it replaced are freed once unused, and the undo history stays within its
// capacity.
void ImportAgainAndAgain(bool played)
{
    ImportRig rig;
    if (!played) rig.engine->ForceActive(false);
    rig.FileSample(L"tone.wav", 1000);
    constexpr u32 kGroups = 6, kImports = 200;
    std::string text;
    for (u32 g = 0; g < kGroups; ++g)
    {
        text += "<group> volume=-" + std::to_string(g) + "\n";
        for (u32 r = 0; r < 4; ++r)
            text += "<region> sample=tone.wav key=" + std::to_string(20 + 4 * g + r) + "\n";
    }
    rig.PutText("many.sfz", text);
    SamplerV3::ComponentImpl& c = rig.Component();
    ASSERT_TRUE(rig.Import("many.sfz"));
    rig.network->Refresh();
    bool compiled = false;
    for (const auto* info : rig.network->GetCurrentProcessor().GetEntries())
        compiled |= info->module == rig.engine.Get();
    ASSERT_EQ(compiled, played);
    const u32 first = c.groups.GetFirst()->id;
    for (u32 i = 1; i < kImports; ++i)
    {
        ASSERT_TRUE(rig.Import("many.sfz"));
        rig.network->Refresh();
        u32 expected = (first + i * kGroups) & 0xFFFF;
        for (const Group& g : c.groups)
            ASSERT_EQ(g.id, expected++) << "import " << i;
        ASSERT_EQ(c.groups.GetCount(), kGroups);
        // The replaced groups wait for the snapshot that last played them: two imports at most.
        // Outside the played network no snapshot holds them, and the refresh frees them.
        ASSERT_LE(c.discardedGroups.GetCount(), played ? 2 * kGroups : 0) << "import " << i;
        ASSERT_LE(c.groupIdUses->Live(), played ? 3 * kGroups : kGroups) << "import " << i;
    }
    EXPECT_LE(rig.network->GetByteSize(), rig.network->GetCapacity());
    // Undone, the last import brings back the one before it, on its own identifiers.
    rig.network->Undo();
    rig.network->Refresh();
    u32 expected = (first + (kImports - 2) * kGroups) & 0xFFFF;
    for (const Group& g : c.groups)
        EXPECT_EQ(g.id, expected++);
}
} // namespace

TEST(OriscaImport, RepeatedSfzImportsTakeSequentialIdentifiersAndFreeWhatTheyReplace) { ImportAgainAndAgain(true); }

TEST(OriscaImport, RepeatedSfzImportsIntoAnEngineOutsideThePlayedNetworkFreeWhatTheyReplace) { ImportAgainAndAgain(false); }
} // namespace OriscaTest
