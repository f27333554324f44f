// The export controls on a real slicer: the MIDI file's bytes, the slice and loop jobs and
// their dated folder, the rendered slices of a sample file, looping or not, the drags handed to
// the window, the click and drag thresholds, the options menu, a failed write, and two renders
// at once.
#include "app/folders.h"
#include "app/zirv/tests/editor_fixture.h"
#include "platform/panels/panels.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "strova/glx/tests/raz_fixture.h"
#include "testing/file_size_cap.h"
#include "testing/menu_entries.h"
#include "testing/tool_runner.h"
#include "zove/ext_in.h"
#include "zove/transaction.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace
{
using namespace ZirvEditorTest;
using Button = Zirv::Editor::ExportButton;
using MouseDragMsg = RAZ::MsgType<RAZ::Keys::kMouseDrag.value, RAZ::Point, RAZ::Keys::kDelta.value>;

std::string Narrow(const Array<wchar_t>& text)
{
    std::string out;
    for (wchar_t c : text)
        out += char(c);
    return out;
}

template <class T> T Read(const Strova::Data::Dynamic& table, const char* name)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<T>>(), Key(std::string_view(name))), found);
    return found ? static_cast<ObjectOf<T>*>(found)->GetValue() : T(-1);
}

// The WAV's rate and bits per sample from its "fmt " chunk; zeros without one.
std::pair<u32, u32> Format(const std::string& wav)
{
    for (size_t at = 12; at + 8 <= wav.size();)
    {
        const u32 size = u32(u8(wav[at + 4])) | u32(u8(wav[at + 5])) << 8 | u32(u8(wav[at + 6])) << 16 | u32(u8(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "fmt ") == 0 && at + 24 <= wav.size())
        {
            auto le = [&](size_t i, int n)
            {
                u32 v = 0;
                for (int k = 0; k < n; ++k)
                    v |= u32(u8(wav[i + k])) << (8 * k);
                return v;
            };
            return {le(at + 12, 4), le(at + 22, 2)};
        }
        at += 8 + size + (size & 1);
    }
    return {0, 0};
}

// The beats and tempo of the WAV's "acid" chunk; (0, 0) without one.
std::pair<u32, float> Acid(const std::string& wav)
{
    for (size_t at = 12; at + 8 <= wav.size();)
    {
        const u32 size = u32(u8(wav[at + 4])) | u32(u8(wav[at + 5])) << 8 | u32(u8(wav[at + 6])) << 16 | u32(u8(wav[at + 7])) << 24;
        if (wav.compare(at, 4, "acid") == 0 && size >= 24 && at + 32 <= wav.size())
        {
            u32 beats = 0;
            float tempo = 0.0f;
            std::memcpy(&beats, wav.data() + at + 20, 4);
            std::memcpy(&tempo, wav.data() + at + 28, 4);
            return {beats, tempo};
        }
        at += 8 + size + (size & 1);
    }
    return {0, 0.0f};
}

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class ZirvExport : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        Platform::Panels::SetBackend(&panels);
        recording = Reference<RazTest::RecordingPlatform>(new (*Strova::Detail::kStandardAllocator) RazTest::RecordingPlatform());
        window = Reference<RAZ::Window, false>(new (*Strova::Detail::kStandardAllocator)
                                                   RAZ::Window(*recording, Strova::Detail::gNullObject));
        base = home.Wide("exports/");
        {
            // Sample files are read from disk, by the editor's engine and the render's copy alike.
            File::FileSystem::Lock lock(*fileSystem);
            disk->Attach(lock, true);
        }
        Tessaline::SetAudioExportFolder(Quib::Library::Get()->GetProduct(), base.GetView());
    }
    void TearDown() override
    {
        Finish();
        EditorFixture::TearDown();
        Platform::Panels::SetBackend(nullptr);
    }
    // A stereo loop file of the frames (sox: 441 Hz left, 661 Hz right, at half scale, or silent;
    // at the rate given) under the name given inside the home, cut into equal slices. The render's copy of the engine
    // finds its sample by path, so only a file sounds there.
    void LoadNamed(const std::string& name, u32 frames, u32 slices, u32 rate = 44100, bool silent = false)
    {
        ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
        const std::string path = home.Native(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Silence without dither: every frame zero.
        std::vector<std::string> sox{"sox", "-r", std::to_string(rate), "-n", "-b", "16", "-c", "2", path, "synth", std::to_string(frames) + "s",
                                     "sine", "441", "sine", "661", "gain", "-6"};
        if (silent) sox.insert(sox.end(), {"vol", "0"}), sox.insert(sox.begin() + 1, "-D");
        ASSERT_EQ(Testing::RunProgram(sox).status, 0);
        ImportSlices(name, frames, slices);
    }
    // The loop file under `name` read back and imported, cut into equal slices.
    void ImportSlices(const std::string& name, u32 frames, u32 slices)
    {
        source = Stereo(home.Native(name));
        ASSERT_EQ(source.size(), size_t(frames));
        Array<wchar_t> error;
        ASSERT_TRUE(engine->OnImport(home.Wide(name).GetView(), error));
        while (engine->GetComponent().groups.GetCount() < slices)
            Sampler::Group::Create(*engine);
        for (u32 i = 0; i < slices; ++i)
            GroupAt(i).properties->SetIntegral<s32>(Zirv::Property::kPosition, s32(i * (frames / slices)));
    }
    // A 96 kHz loop of `slices` hits of `frames` frames each: stereo sines that decay from half
    // scale to a faint ring below the renderer's -60 dB floor by the slice's middle, so every
    // note still sounds when its tail is cut.
    void LoadHits(const std::string& name, u32 frames, u32 slices)
    {
        const std::string path = home.Native(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const u32 rate = 96000, total = frames * slices, bytes = total * 4;
        std::string wav = "RIFF";
        auto le = [&wav](u32 v, int n)
        {
            for (int k = 0; k < n; ++k)
                wav += char((v >> (8 * k)) & 0xFF);
        };
        le(36 + bytes, 4);
        wav += "WAVEfmt ";
        le(16, 4), le(1, 2), le(2, 2), le(rate, 4), le(rate * 4, 4), le(4, 2), le(16, 2);
        wav += "data";
        le(bytes, 4);
        const double tau = 0.5 * double(frames) / std::log(0.5 / 0.0005);
        for (u32 i = 0; i < total; ++i)
        {
            const u32 j = i % frames;
            const double g = std::fmax(0.5 * std::exp(-double(j) / tau), 0.0005);
            le(u32(u16(s16(std::lround(32767.0 * g * std::sin(2.0 * M_PI * 441.0 * j / rate))))), 2);
            le(u32(u16(s16(std::lround(32767.0 * g * std::sin(2.0 * M_PI * 661.0 * j / rate))))), 2);
        }
        std::ofstream(path, std::ios::binary) << wav;
        ImportSlices(name, total, slices);
    }
    // The frames of a sound file as (left, right) floats, through sox; empty when it reads none.
    static std::vector<std::pair<float, float>> Stereo(const std::filesystem::path& file)
    {
        const std::string raw = file.string() + ".f32";
        if (Testing::RunProgram({"sox", file.string(), "-t", "f32", "-c", "2", raw}).status != 0) return {};
        const std::string bytes = Bytes(raw);
        std::filesystem::remove(raw);
        std::vector<std::pair<float, float>> out(bytes.size() / 8);
        for (size_t i = 0; i < out.size(); ++i)
        {
            std::memcpy(&out[i].first, bytes.data() + 8 * i, 4);
            std::memcpy(&out[i].second, bytes.data() + 8 * i + 4, 4);
        }
        return out;
    }
    static u32 Channels(const std::filesystem::path& file)
    {
        return u32(std::atoi(Testing::RunProgram({"soxi", "-c", file.string()}).out.c_str()));
    }
    // A slice's file against the render of its note job: the note is held for the slice's length
    // n (the job's beats at its tempo), so the slice's own frames come first, once; the tail the
    // note map adds follows, mirroring the slice's end at (1 - j/T)^2 for T frames, T the
    // smaller of 125 ms and 3/4 of the slice, its last frame on the end bound where the voice
    // ends, silent; then the file ends within the block the voice ends in.
    void ExpectSliceFile(const std::filesystem::path& file, u32 start, u32 n)
    {
        const u32 t = std::min<u32>(u32(0.001 * 44100.0 * 125.0), u32(0.75 * n));
        const std::vector<std::pair<float, float>> got = Stereo(file);
        EXPECT_EQ(Channels(file), 2u) << file;
        ASSERT_GE(got.size(), size_t(n + t - 1)) << file;
        EXPECT_LE(got.size(), size_t(n + t + 256)) << file;
        auto expect = [&](u32 i, float l, float r, const char* part)
        {
            // The voice's step drifts from 1 by a few millionths: a slice ends some hundredths of
            // a frame off, a few thousandths of these sines.
            if (std::fabs(got[i].first - l) <= 4e-3f && std::fabs(got[i].second - r) <= 4e-3f) return true;
            ADD_FAILURE() << file.filename() << " " << part << " frame " << i << ": (" << got[i].first << ", " << got[i].second
                          << ") for (" << l << ", " << r << ")";
            return false;
        };
        for (u32 i = 0; i < n; ++i)
            if (!expect(i, source[start + i].first, source[start + i].second, "slice")) return;
        for (u32 j = 0; j + 1 < t; ++j)
        {
            const float g = (1.0f - float(j) / float(t)) * (1.0f - float(j) / float(t));
            const auto& at = source[start + n - 1 - j];
            if (!expect(n + j, g * at.first, g * at.second, "tail")) return;
        }
        for (u32 i = n + t - 1; i < got.size(); ++i)
            if (!expect(i, 0.0f, 0.0f, "end")) return;
    }
    Button& B() { return *editor->exportButton; }
    std::vector<std::wstring> Messages()
    {
        std::vector<std::wstring> out;
        for (Array<wchar_t> m = network->GetNextMessage(); m.GetSize(); m = network->GetNextMessage())
            out.push_back(W(m));
        return out;
    }
    void Drag(RAZ::Object& control, float dx, float dy)
    {
        RAZ::MouseDownMsg down(false, false);
        B().OnMessage(control, down);
        MouseDragMsg drag(RAZ::Point(dx, dy));
        B().OnMessage(control, drag);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        B().OnMessage(control, up);
    }
    u32 Drags() const
    {
        u32 n = 0;
        for (const std::string& c : recording->calls)
            n += c.rfind("DragFiles", 0) == 0;
        return n;
    }
    // Runs the renders' clock until every completion has run.
    void Finish()
    {
        if (!editor) return;
        for (int i = 0; i < 120000 && B().running.GetSize(); ++i)
        {
            std::vector<Tessaline::Engine::OfflineRenderer*> started;
            for (auto& r : B().running)
                started.push_back(r.Get());
            // A completion moves its renderer to the finished list, which keeps it alive.
            for (auto* r : started)
                r->OnClock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(B().running.GetSize(), 0u);
    }
    static std::string Bytes(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string DatedName()
    {
        const std::time_t now = std::time(nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M", std::gmtime(&now));
        return text;
    }
    // The export's folder: this minute's, or the one of `minute` (taken before the export)
    // when the clock passed a minute since.
    std::filesystem::path DatedFolder(const std::string& minute) const
    {
        const std::filesystem::path now = std::filesystem::path(Narrow(base)) / DatedName();
        return std::filesystem::exists(now) ? now : std::filesystem::path(Narrow(base)) / minute;
    }

    Platform::Panels::Fake panels;
    Reference<RazTest::RecordingPlatform> recording;
    Array<wchar_t> base;
    Reference<File::FileSystem::Locator> disk = File::CreateStandardLocator();
    std::vector<std::pair<float, float>> source;
};

TEST_F(ZirvExport, TheMidiDragWritesTheLoopsNotesAndSwitchesToMidiMode)
{
    Load(176400, {0, 44100, 88200, 132300});
    engine->SetNumBeats(4.0);
    for (u32 i = 0; i < 4; ++i)
        engine->SetNote(GroupAt(i), u16(36 + i));
    engine->SetMode(1);
    LayOut();
    Messages();
    Drag(B().midiButton, 3.0f, 0.0f);
    const std::filesystem::path file = std::filesystem::path(Narrow(editor->tempFolder)) / "Zirv.mid";
    EXPECT_EQ(Hex(Bytes(file)), "4d546864000000060000000101804d54726b00000028"
                                "0090247f827f80240001""90257f827f80250001""90267f827f80260001""90277f830080270000ff2f00");
    EXPECT_EQ(engine->GetMode() & 1, 0);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"MIDI file ready for drag-drop"}));
    EXPECT_EQ(Drags(), 1u);

    // A slice above the note range is left out; the others keep their ticks.
    engine->SetNote(GroupAt(1), 128);
    ASSERT_TRUE(B().ExportMidi(home.Wide("gap.mid").GetView()));
    EXPECT_EQ(Hex(Bytes(home.Native("gap.mid"))), "4d546864000000060000000101804d54726b00000020"
                                                  "0090247f827f802400""8301""90267f827f80260001""90277f830080270000ff2f00");
}

TEST_F(ZirvExport, SliceDragsGoToTheMinutesFolderNumberedByTheirPlaces)
{
    ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 12 * 4410, 12));
    LayOut();
    for (u32 i : {11u, 0u, 2u})
        editor->selection.Select(GroupAt(i));
    editor->selection.Deselect(GroupAt(1));
    Messages();
    const std::string minute = DatedName();
    Drag(B().sliceButton, 0.0f, 3.0f);
    const std::filesystem::path folder = DatedFolder(minute);
    for (const char* name : {"Break Slice 01.wav", "Break Slice 03.wav", "Break Slice 12.wav"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    // The renderer's raw scratch files come and go beside them while it runs.
    EXPECT_EQ(std::count_if(std::filesystem::directory_iterator(folder), {},
                            [](const std::filesystem::directory_entry& e) { return e.path().extension() == ".wav"; }),
              3);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Rendering, hold mouse button..."}));
    EXPECT_EQ(Drags(), 1u);
    // Each job plays its note for the slice's beats at the input's tempo, with a tail.
    B().renderer->EnumerateJobs([](auto type, const Array<wchar_t>&, const Strova::Data::Dynamic& p)
                                {
                                    EXPECT_EQ(type, Tessaline::Engine::OfflineRenderer::kJobNote);
                                    EXPECT_DOUBLE_EQ(Read<double>(p, "BPS"), 2.0);
                                    EXPECT_DOUBLE_EQ(Read<double>(p, "Beats"), 0.2);
                                });
    Finish();
    for (const char* name : {"Break Slice 01.wav", "Break Slice 03.wav", "Break Slice 12.wav"})
    {
        const std::string bytes = Bytes(folder / name);
        ASSERT_GT(bytes.size(), 44u) << name;
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        // Auto renders at the network's rate, 24 bits unless told.
        EXPECT_EQ(Format(bytes), (std::pair<u32, u32>(44100, 24))) << name;
    }
    const struct
    {
        const char* name;
        u32 start;
    } exported[] = {{"Break Slice 01.wav", 0}, {"Break Slice 03.wav", 2 * 4410}, {"Break Slice 12.wav", 11 * 4410}};
    for (const auto& e : exported)
        ExpectSliceFile(folder / e.name, e.start, 4410);
    EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Files ready for drag-drop"}));
}

// A loop at another rate than the session's: each slice's note is held for the slice's own
// time (a quarter of a second here, half a beat at 120 BPM). A silent slice's file keeps the
// note's whole length, so it lasts as long as the slice at the render's rate.
TEST_F(ZirvExport, SlicesOfALoopAtAnotherRateAreHeldForTheirOwnTime)
{
    for (const u32 rate : {24000u, 96000u})
    {
        SCOPED_TRACE("loop at " + std::to_string(rate));
        const std::string name = "loops/Rate" + std::to_string(rate) + ".wav";
        ASSERT_NO_FATAL_FAILURE(LoadNamed(name, rate, 4, rate, true));
        LayOut();
        editor->selection.SelectAll();
        const std::string folder = "rate-" + std::to_string(rate) + "/";
        Tessaline::Engine::OfflineRenderer& r = B().PrepareExportSlices(home.Wide(folder).GetView());
        u32 jobs = 0;
        r.EnumerateJobs([&jobs](auto, const Array<wchar_t>&, const Strova::Data::Dynamic& p)
                        {
                            ++jobs;
                            EXPECT_DOUBLE_EQ(Read<double>(p, "Beats"), 0.5);
                        });
        EXPECT_EQ(jobs, 4u);
        B().Render(r, false);
        Finish();
        for (u32 i = 0; i < 4; ++i)
        {
            const std::filesystem::path file = home.Native(folder + "Rate" + std::to_string(rate) + " Slice 0" + std::to_string(i + 1) + ".wav");
            EXPECT_EQ(Format(Bytes(file)), (std::pair<u32, u32>(44100, 24))) << file;
            const size_t frames = Stereo(file).size();
            EXPECT_GE(frames, 11025u) << file;
            EXPECT_LE(frames, 11025u + 256u) << file;
        }
    }
}

// A looping slice sounds as its held note: it plays once for its length, then its tail, as the
// slices that do not loop. The loop, on the exported slice or on another one, changes no file;
// the first job is the one that a stray panic would cut.
TEST_F(ZirvExport, ALoopingSliceExportsItsNoteAndTailAsTheOthersDo)
{
    ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 4 * 11025, 4));
    LayOut();
    editor->selection.SelectAll();
    for (const u32 looping : {1u, 0u, 3u})
    {
        for (u32 i = 0; i < 4; ++i)
            engine->SetLoopFlag(GroupAt(i), Zirv::Engine::kLoopOn, i == looping);
        const std::string folder = "slices-" + std::to_string(looping) + "/";
        B().Render(B().PrepareExportSlices(home.Wide(folder).GetView()), false);
        Finish();
        for (u32 i = 0; i < 4; ++i)
        {
            SCOPED_TRACE("slice " + std::to_string(i + 1) + " of 4, slice " + std::to_string(looping + 1) + " looping");
            ExpectSliceFile(home.Native(folder + "Break Slice 0" + std::to_string(i + 1) + ".wav"), i * 11025, 11025);
        }
    }
}

TEST_F(ZirvExport, QualityIsStoredAndMarkedInTheOptionsMenu)
{
    Load(44100);
    Open();
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    B().PopulateOptions(*menu);
    EXPECT_EQ(Testing::MenuEntries(*menu), (std::vector<std::wstring>{L"Set Drag-Drop Render Folder",
                                                                      L"Open Drag-Drop Render Folder", L"-", L"SampleRate", L"BitDepth"}));
    Testing::ChooseMenuEntry(*menu, L"Open Drag-Drop Render Folder");
    ASSERT_EQ(panels.opened.size(), 1u);
    EXPECT_EQ(panels.opened[0].first, Narrow(base));
    // A chosen folder becomes the base; a cancelled chooser keeps it.
    panels.answers.push_back(Platform::Panels::Answer{true, home.Native("elsewhere")});
    Testing::ChooseMenuEntry(*menu, L"Set Drag-Drop Render Folder");
    ASSERT_FALSE(panels.requests.empty());
    EXPECT_EQ(panels.requests.back().title, "Select Export Folder");
    EXPECT_EQ(Narrow(Tessaline::GetAudioExportFolder(Quib::Library::Get()->GetProduct())), home.Native("elsewhere/"));
    Testing::ChooseMenuEntry(*menu, L"Set Drag-Drop Render Folder");
    EXPECT_EQ(Narrow(Tessaline::GetAudioExportFolder(Quib::Library::Get()->GetProduct())), home.Native("elsewhere/"));

    // The stored quality, as four bytes each; a rate the menu does not offer is still used.
    const struct
    {
        float rate;
        u32 depth;
        float renders;
    } cases[] = {{-1.0f, 0, 44100.0f}, {0.0f, 16, 44100.0f}, {96000.0f, 32, 96000.0f}, {48000.0f, 24, 48000.0f}};
    File::PropertySet& settings = Quib::Library::Get()->GetSettings();
    for (const auto& c : cases)
    {
        if (c.rate >= 0.0f)
        {
            Quib::Detail::StoreSetting(settings, Button::kSampleRateKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&c.rate), 4));
            Quib::Detail::StoreSetting(settings, Button::kBitDepthKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&c.depth), 4));
        }
        Tessaline::Engine::OfflineRenderer& r = B().CreateRenderer();
        EXPECT_EQ(r.GetNetwork().GetVariable(Key("BitDepth"), DSP::Integral32(0u)).bits, c.rate < 0.0f ? 24u : c.depth) << c.rate;
        EXPECT_EQ(r.GetNetwork().GetVariable(Zove::kSampleRate, DSP::Integral32(0.0f)).AsFloat(), c.renders) << c.rate;
        EXPECT_EQ(r.GetNetwork().GetVariable(Key("PPQ"), DSP::Integral32(0u)).bits, 384u);
    }
}

// The marked entries of the options menu's submenu under the folder with the text: the menu is
// opened in the test window and the folder pressed, as a user opens it.
std::vector<std::wstring> Marked(RAZ::Window& window, Button& button, const std::wstring& folder)
{
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    button.PopulateOptions(*menu);
    menu->Open(window, RAZ::Point(0, 0));
    RAZ::SkipEnter(*menu, 0);
    EXPECT_TRUE(menu->IsOpen());
    Testing::ChooseMenuEntry(*menu, folder);
    std::vector<std::wstring> out;
    RAZ::Menu* sub = nullptr;
    for (RAZ::Core::Object* o = window.GetForeground().GetFirstChild(); o; o = o->GetNextSibling())
        if (auto& w = static_cast<RAZ::Object&>(*o); w.Is<RAZ::Menu>() && &w != menu.Get()) sub = &static_cast<RAZ::Menu&>(w);
    EXPECT_NE(sub, nullptr) << "the folder opened no submenu";
    if (!sub) return out;
    EXPECT_EQ(std::wstring(RAZ::GetText(sub->GetParentItem()).GetData(), RAZ::GetText(sub->GetParentItem()).GetSize()), folder);
    for (RAZ::Core::Object* o = sub->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        auto& entry = static_cast<RAZ::Object&>(*o);
        if (!entry.CheckState(RAZ::Object::kSelected)) continue;
        const Array<wchar_t>& text = RAZ::GetText(entry);
        out.emplace_back(text.GetData(), text.GetSize());
    }
    sub->Detach();
    menu->Detach();
    return out;
}

TEST_F(ZirvExport, TheSubmenusMarkTheStoredRateAndDepth)
{
    Load(44100);
    LayOut();
    File::PropertySet& settings = Quib::Library::Get()->GetSettings();
    using Marks = std::vector<std::wstring>;
    // Nothing stored: Auto and 24. A rate or depth not offered: Auto, no depth.
    EXPECT_EQ(Marked(*window, B(), L"SampleRate"), Marks{L"Auto"});
    EXPECT_EQ(Marked(*window, B(), L"BitDepth"), Marks{L"24"});
    const struct
    {
        float rate;
        u32 depth;
        Marks rates, depths;
    } cases[] = {{88200.0f, 16, {L"88200"}, {L"16"}}, {48000.0f, 20, {L"Auto"}, {}}, {0.0f, 32, {L"Auto"}, {L"32"}}};
    for (const auto& c : cases)
    {
        Quib::Detail::StoreSetting(settings, Button::kSampleRateKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&c.rate), 4));
        Quib::Detail::StoreSetting(settings, Button::kBitDepthKey, ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&c.depth), 4));
        EXPECT_EQ(Marked(*window, B(), L"SampleRate"), c.rates) << c.rate;
        EXPECT_EQ(Marked(*window, B(), L"BitDepth"), c.depths) << c.depth;
    }
}

TEST_F(ZirvExport, AShortPressOpensTheDialogAndALongerOneNeverDoes)
{
    Load(44100, {0, 22050});
    LayOut();
    const struct
    {
        float dx, dy;
        bool dialog;
    } cases[] = {{1.0f, 1.0f, true}, {0.0f, 2.0f, true}, {2.0f, 1.0f, false}};
    const std::string minute = DatedName();
    for (const auto& c : cases)
    {
        panels.requests.clear();
        Drag(B().loopButton, c.dx, c.dy);
        EXPECT_EQ(panels.requests.size(), c.dialog ? 1u : 0u) << c.dx << "," << c.dy;
        if (c.dialog) { EXPECT_EQ(panels.requests[0].title, "Export Loop"); }
    }
    // A never-saved module drags Zirv.wav.
    EXPECT_TRUE(std::filesystem::exists(DatedFolder(minute) / "Zirv.wav"));
}

// The dialog is modal, so the second press of a double click arrives once it has closed: it
// must not ask again. A later single click does.
TEST_F(ZirvExport, ADoubleClickAsksForOneDestination)
{
    Load(44100, {0, 22050});
    LayOut();
    auto press = [&](RAZ::Object& control, bool twice)
    {
        RAZ::MouseDownMsg down(false, twice);
        B().OnMessage(control, down);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        B().OnMessage(control, up);
    };
    for (RAZ::Object* control : {&B().midiButton, &B().sliceButton, &B().loopButton})
    {
        panels.requests.clear();
        press(*control, false);
        press(*control, true);
        EXPECT_EQ(panels.requests.size(), 1u) << B().PlaceOf(*control);
        press(*control, false);
        EXPECT_EQ(panels.requests.size(), 2u) << B().PlaceOf(*control);
    }
}

TEST_F(ZirvExport, AFailedWriteOffersNothing)
{
    Load(44100, {0, 22050});
    LayOut();
    // The export base below a plain file: nothing can be made there.
    std::ofstream(home.Native("plain")) << "x";
    Tessaline::SetAudioExportFolder(Quib::Library::Get()->GetProduct(), home.Wide("plain/exports/").GetView());
    Messages();
    Drag(B().sliceButton, 5.0f, 0.0f);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Drags(), 0u);
    EXPECT_TRUE(B().renderer.IsNull() || !B().renderer->IsBusy());
    const Array<wchar_t> temp = editor->tempFolder;
    editor->tempFolder = home.Wide("plain/tmp/");
    Drag(B().midiButton, 5.0f, 0.0f);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Drags(), 0u);
    editor->tempFolder = temp;
}

// A click export writes where the user chose: when that fails, the user is told, and a
// written file says nothing.
TEST_F(ZirvExport, AClickedMidiExportThatCannotBeWrittenSaysSo)
{
    Load(44100, {0, 22050});
    LayOut();
    std::ofstream(home.Native("plain")) << "x";
    std::filesystem::create_directories(home.Native("locked"));
    std::filesystem::permissions(home.Native("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool locked = !std::ofstream(home.Native("locked/probe"));
    const struct
    {
        const char* path;
        bool fails;
    } cases[] = {{"plain/x.mid", true}, {"missing/x.mid", true}, {"locked/x.mid", locked}, {"x.mid", false}};
    for (const auto& c : cases)
    {
        Messages();
        panels.answers.push_back({true, Narrow(home.Wide(c.path))});
        RAZ::MouseDownMsg down(false, false);
        B().OnMessage(B().midiButton, down);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        B().OnMessage(B().midiButton, up);
        const std::vector<std::wstring> said = Messages();
        if (c.fails)
            EXPECT_EQ(said, (std::vector<std::wstring>{L"Could not save " + W(home.Wide(c.path))})) << c.path;
        else
        {
            EXPECT_TRUE(said.empty()) << c.path;
            EXPECT_TRUE(std::filesystem::exists(home.Native(c.path))) << c.path;
        }
    }
    std::filesystem::permissions(home.Native("locked"), std::filesystem::perms::owner_all);
}

// A loop or slices rendered by click where nothing can be written say so, naming the first
// file, once the render is done; a written loop says nothing.
TEST_F(ZirvExport, AClickedAudioExportThatCannotBeWrittenSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 44100, 2));
    engine->SetNumBeats(2.0);
    LayOut();
    editor->selection.SelectAll();
    std::ofstream(home.Native("plain")) << "x";
    const auto click = [&](RAZ::Object& control, const std::string& answer)
    {
        Messages();
        panels.answers.push_back({true, answer});
        RAZ::MouseDownMsg down(false, false);
        B().OnMessage(control, down);
        RAZ::Event up(RAZ::Keys::kMouseUp);
        B().OnMessage(control, up);
        Finish();
        return Messages();
    };
    const std::wstring plain = W(home.Wide("plain"));
    EXPECT_EQ(click(B().loopButton, Narrow(home.Wide("plain/x.wav"))),
              (std::vector<std::wstring>{L"Could not render " + plain + L"/x.wav"}));
    const std::vector<std::wstring> slices = click(B().sliceButton, Narrow(home.Wide("plain")));
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_TRUE(slices[0] == L"Could not render " + plain + L"/Break Slice 01.wav" ||
                slices[0] == L"Could not render " + plain + L"/Break Slice 02.wav")
        << slices[0];
    EXPECT_TRUE(click(B().loopButton, Narrow(home.Wide("x.wav"))).empty());
    EXPECT_GT(std::filesystem::file_size(home.Native("x.wav")), 44u);
}

// A disk that fills during the render (a cap on every file's size): the loop, clicked to a path
// or dragged, is reported by name and not left behind cut short, nor as the drag's placeholder.
TEST_F(ZirvExport, ALoopExportAFullDiskCutShortSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 44100, 2));
    engine->SetNumBeats(2.0);
    LayOut();
    editor->selection.SelectAll();
    for (const bool drag : {false, true})
    {
        SCOPED_TRACE(drag ? "dragged" : "clicked");
        Messages();
        Testing::FileSizeCap cap(65536);
        ASSERT_TRUE(cap.IsCapped());
        if (drag)
            Drag(B().loopButton, 5.0f, 0.0f);
        else
        {
            panels.answers.push_back({true, Narrow(home.Wide("cut.wav"))});
            RAZ::MouseDownMsg down(false, false);
            B().OnMessage(B().loopButton, down);
            RAZ::Event up(RAZ::Keys::kMouseUp);
            B().OnMessage(B().loopButton, up);
        }
        Finish();
        cap.Lift();
        std::wstring named;
        const std::vector<std::wstring> said = Messages();
        for (const std::wstring& text : said)
            if (text.rfind(L"Could not render ", 0) == 0) named = text.substr(17);
        ASSERT_FALSE(named.empty());
        EXPECT_EQ(std::count(said.begin(), said.end(), L"Files ready for drag-drop"), 0) << "a failure is no success";
        if (!drag)
        {
            EXPECT_EQ(named, W(home.Wide("cut.wav")));
        }
        EXPECT_FALSE(std::filesystem::exists(std::string(named.begin(), named.end())));
    }
}

// The loop plays its beats at the project's tempo, which the transport sets on the network's
// input: at 90 BPM four beats last 4 / 1.5 seconds.
TEST_F(ZirvExport, TheLoopExportsAtTheTempoOfTheProject)
{
    ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 4 * 11025, 4));
    engine->SetNumBeats(4.0);
    auto* input = new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(*network);
    const Strova::Reference<Zove::Module> keep(input);
    {
        Zove::Transaction edit(*network);
        input->Attach(network->GetRoot().GetOwnAccess());
    }
    input->SetBPS(1.5);
    ASSERT_EQ(input->tempo, 1.5f);
    LayOut();
    Tessaline::Engine::OfflineRenderer& r = B().PrepareExportLoop(home.Wide("tempo.wav").GetView());
    r.EnumerateJobs([](auto type, const Array<wchar_t>&, const Strova::Data::Dynamic& p)
                    {
                        EXPECT_EQ(type, Tessaline::Engine::OfflineRenderer::kJobClock);
                        EXPECT_DOUBLE_EQ(Read<double>(p, "BPS"), 1.5);
                        EXPECT_DOUBLE_EQ(Read<double>(p, "Beats"), 4.0);
                    });
    B().Render(r, true);
    Finish();
    EXPECT_EQ(Stereo(home.Native("tempo.wav")).size(), 117600u);
}

// A loop tagged 119.55 BPM, cut one slice a beat and exported at 120 BPM: each slice starts on
// its beat of the project (every 22050 frames), whether the file holds its 4 beats to the
// nearest frame or was cut a frame short; either way the file holds the 4 beats whole, and its
// "acid" chunk says so. Its waveform never crosses zero, so the grid points are
// the beats' own frames, and a slice's start shows as a step larger than any in the loop.
TEST_F(ZirvExport, BeatSlicesOfALoopAtAnotherTempoStartOnTheProjectsBeats)
{
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    auto* input = new (*Strova::Detail::kStandardAllocator) Zove::ExtIn(*network);
    const Strova::Reference<Zove::Module> keep(input);
    {
        Zove::Transaction edit(*network);
        input->Attach(network->GetRoot().GetOwnAccess());
    }
    input->SetBPS(2.0);
    LayOut();
    for (const u32 frames : {88532u, 88531u})
    {
        SCOPED_TRACE(frames);
        const std::string name = "loops/Beat" + std::to_string(frames) + ".wav";
        std::filesystem::create_directories(home.Native("loops"));
        ASSERT_EQ(Testing::RunProgram({"sox", "-D", "-r", "44100", "-n", "-b", "16", "-c", "2", home.Native(name), "synth",
                                       std::to_string(frames) + "s", "sine", "441", "sine", "661", "vol", "0.3", "dcshift",
                                       "0.4"})
                      .status,
                  0);
        ImportSlices(name, frames, 1);
        // The beats the tag's tempo gives (GetNumBeats of a sample tagged so).
        engine->SetNumBeats(double(frames) * double(119.55f) / (60.0 * 44100.0));
        engine->Split(Zirv::Engine::SliceGrid(4), false);
        const std::string out = "beats" + std::to_string(frames) + ".wav";
        B().Render(B().PrepareExportLoop(home.Wide(out).GetView()), true);
        Finish();
        const std::vector<std::pair<float, float>> got = Stereo(home.Native(out));
        EXPECT_EQ(got.size(), 88200u);
        const std::pair<u32, float> acid = Acid(Bytes(home.Native(out)));
        EXPECT_EQ(acid.first, 4u);
        EXPECT_NEAR(acid.second, 120.0f, 1e-3f);
        ASSERT_GE(got.size(), 88199u);
        float step = 0.0f;
        for (size_t i = 1; i < source.size(); ++i)
            step = std::max(step, std::fabs(source[i].first - source[i - 1].first));
        std::vector<u32> starts;
        for (u32 i = 1; i < got.size(); ++i)
            if (std::fabs(got[i].first - got[i - 1].first) > 1.5f * step && (starts.empty() || i > starts.back() + 500))
                starts.push_back(i);
        EXPECT_EQ(starts, (std::vector<u32>{22050, 44100, 66150}));
    }
}

TEST_F(ZirvExport, ASecondExportDuringARenderFinishesBoth)
{
    ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 4 * 44100, 4));
    engine->SetNumBeats(8.0);
    LayOut();
    editor->selection.SelectAll();
    const std::string minute = DatedName();
    Drag(B().sliceButton, 5.0f, 0.0f);
    Drag(B().loopButton, 5.0f, 0.0f);
    Finish();
    const std::filesystem::path folder = DatedFolder(minute);
    for (const char* name : {"Break Slice 01.wav", "Break Slice 04.wav", "Zirv.wav"})
        EXPECT_GT(std::filesystem::file_size(folder / name), 44u) << name;
    const std::vector<std::wstring> ready = Messages();
    EXPECT_EQ(std::count(ready.begin(), ready.end(), L"Files ready for drag-drop"), 2);
}
} // namespace

// Slices of decaying hits, each still sounding below the floor when its file's tail is cut: a
// slice exported among the others is the same file as the slice exported alone, and it holds
// at least its slice's time.
TEST_F(ZirvExport, EachSliceFileHoldsOnlyItsOwnHit)
{
    ASSERT_NO_FATAL_FAILURE(LoadHits("loops/Hits.wav", 24000, 4));
    LayOut();
    editor->selection.SelectAll();
    B().Render(B().PrepareExportSlices(home.Wide("all/").GetView()), false);
    Finish();
    for (u32 i = 0; i < 4; ++i)
    {
        SCOPED_TRACE("slice " + std::to_string(i + 1));
        editor->selection.SelectAll();
        for (u32 k = 0; k < 4; ++k)
            if (k != i) editor->selection.Deselect(GroupAt(k));
        const std::string solo = "solo-" + std::to_string(i) + "/";
        B().Render(B().PrepareExportSlices(home.Wide(solo).GetView()), false);
        Finish();
        const std::string file = "Hits Slice 0" + std::to_string(i + 1) + ".wav";
        const auto alone = Stereo(home.Native(solo + file)), among = Stereo(home.Native("all/" + file));
        // The slice's time at the render's 44.1 kHz.
        EXPECT_GE(among.size(), size_t(24000 * 44100 / 96000));
        ASSERT_EQ(among.size(), alone.size());
        for (size_t f = 0; f < among.size(); ++f)
            if (std::fabs(among[f].first - alone[f].first) > 1e-6f || std::fabs(among[f].second - alone[f].second) > 1e-6f)
            {
                ADD_FAILURE() << "frame " << f << ": (" << among[f].first << ", " << among[f].second << ") alone ("
                              << alone[f].first << ", " << alone[f].second << ")";
                break;
            }
    }
}

// The editor closed while its export renders, at once or once the render runs: the files are
// still written whole, and the export still says so.
TEST_F(ZirvExport, AnExportOutlivesItsClosedEditor)
{
    for (const bool started : {false, true})
    {
        SCOPED_TRACE(started ? "closed while rendering" : "closed at once");
        ASSERT_NO_FATAL_FAILURE(LoadNamed("loops/Break.wav", 4 * 11025, 4));
        LayOut();
        editor->selection.SelectAll();
        Messages();
        const std::string minute = DatedName();
        Drag(B().sliceButton, 5.0f, 0.0f);
        Tessaline::Engine::OfflineRenderer& r = *B().running[0];
        for (int i = 0; started && i < 120000 && r.GetProgress() == 0.0f; ++i)
        {
            r.OnClock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(!started || r.GetProgress() > 0.0f);
        window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        laidOut = false;
        editor.reset();
        const std::filesystem::path folder = DatedFolder(minute);
        for (const char* name : {"Break Slice 01.wav", "Break Slice 04.wav"})
        {
            const std::string bytes = Bytes(folder / name);
            EXPECT_GT(bytes.size(), 44u) << name;
            EXPECT_EQ(bytes.substr(0, 4), "RIFF") << name;
        }
        EXPECT_EQ(Messages(), (std::vector<std::wstring>{L"Rendering, hold mouse button...", L"Files ready for drag-drop"}));
        std::filesystem::remove_all(folder);
    }
}
