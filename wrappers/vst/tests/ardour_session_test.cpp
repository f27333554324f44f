// The built plug-ins in sessions of Debian's Ardour, all headless: its Lua session tool makes,
// reopens, saves and renders sessions on the dummy backend.
#include "testing/patience.h"
#include "testing/scanlet/ardour_scanner.h"
#include "testing/spawn_args.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "wrappers/au/tests/host/a4_sound.h"

// The plug-in builds are left out with -DTESSALINE_VST=OFF, and what loads them with them.
#ifdef TESSALINE_VST_PRODUCT
namespace
{
namespace fs = std::filesystem;
constexpr char kLua[] = "/usr/bin/ardour7-lua";
constexpr int kRate = 48000;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Base64(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        const std::uint32_t n = std::uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::vector<std::uint8_t> FromBase64(const std::string& text)
{
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text)
    {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '\0' || !at) continue;
        bits = bits << 6 | std::uint32_t(at - digits);
        if ((count += 6) >= 8)
        {
            count -= 8;
            out.push_back(std::uint8_t(bits >> count));
        }
    }
    return out;
}

// The interleaved samples of a 32-bit float WAV file, as Ardour's export writes it.
struct Wav
{
    unsigned channels = 0;
    std::vector<float> samples;
    std::size_t Frames() const { return channels ? samples.size() / channels : 0; }
    float At(std::size_t frame, unsigned channel) const { return samples[frame * channels + channel]; }
};

// A file that is not there or not whole reads as far as its chunks are whole: no channels or
// no samples.
Wav ReadWav(const std::string& path)
{
    const std::string bytes = ReadText(path);
    Wav wav;
    auto u32 = [&](std::size_t at)
    {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
    unsigned bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = u32(at + 4);
        if (at + 8 + size > bytes.size()) break;
        if (id == "fmt " && size >= 16)
        {
            wav.channels = std::uint8_t(bytes[at + 10]) | std::uint8_t(bytes[at + 11]) << 8;
            bits = std::uint8_t(bytes[at + 22]) | std::uint8_t(bytes[at + 23]) << 8;
        }
        else if (id == "data" && bits == 32)
        {
            wav.samples.resize(size / 4);
            if (!wav.samples.empty())
                std::memcpy(wav.samples.data(), bytes.data() + at + 8, wav.samples.size() * 4);
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// The export's format, 32-bit float WAV at the session's rate as it is, and its preset, in the
// files Ardour reads from its configuration's "export" folder. Every setting the host reads is
// written: one left out is taken from whatever its reader's stack held.
constexpr char kFloatPresetId[] = "6a1f0c52-3b7e-4d55-9a35-5a6f2f0b7c11";
constexpr char kFloatFormatId[] = "5d7c1e2a-8f43-4b61-a0d2-2c9e6b3f1a74";

void WriteFloatPreset(const std::string& folder)
{
    fs::create_directories(folder);
    std::ofstream(folder + "/float.format")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExportFormatSpecification name=\"float\" id=\""
        << kFloatFormatId
        << R"(" with-cue="false" with-toc="false" with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="1"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="false" use-tp-limiter="false" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence>
      <Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
      <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End>
    </Silence>
  </Processing>
</ExportFormatSpecification>
)";
    std::ofstream(folder + "/float.preset")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExportPreset id=\"" << kFloatPresetId
        << "\" name=\"float\">\n  <ExportFormat id=\"" << kFloatFormatId << "\"/>\n</ExportPreset>\n";
}

// Ardour's tools with their own home, caches and plug-in folder, the sanitized plug-ins loaded
// after the sanitizers' runtimes (and the shim that lets the address sanitizer start inside a
// host that was not built with it).
class ArdourHost
{
public:
    ArdourHost() : m_home("ardour-session")
    {
#ifdef TESSALINE_SANITIZER_RUNTIMES
        std::istringstream runtimes(TESSALINE_SANITIZER_RUNTIMES);
        std::string runtime;
        for (bool first = true; runtimes >> runtime; first = false)
        {
            m_preload += (m_preload.empty() ? "" : " ") + runtime;
#ifdef TESSALINE_SANITIZER_FIRST
            if (first) m_preload += std::string(" ") + TESSALINE_SANITIZER_FIRST;
#endif
        }
#endif
        for (char** e = environ; *e; ++e)
        {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("LD_", 0) == 0 ||
                entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
                entry.rfind("LXVST_PATH=", 0) == 0 || entry.rfind("VST_PATH=", 0) == 0 ||
                entry.rfind("ARDOUR_FPU_FLAGS=", 0) == 0)
                continue;
            m_env.push_back(entry);
        }
        // The cache folder is the one the scanner writes its entries to.
        m_env.push_back("HOME=" + m_home.Path());
        m_env.push_back("XDG_CACHE_HOME=" + m_home.Path() + "/cache");
        m_env.push_back("XDG_CONFIG_HOME=" + m_home.Path() + "/config");
        m_env.push_back("XDG_DATA_HOME=" + m_home.Path() + "/data");
        // The host's plug-in folder holds the two plug-ins alone (links to the built ones, and to
        // the validator they look for beside themselves): what else comes and goes beside them in
        // the build tree while other tests run is not in its list.
        fs::create_directories(m_home.Path() + "/vst");
        const fs::path built = fs::path(TESSALINE_VST_PRODUCT).parent_path();
        for (const std::string& name : {fs::path(TESSALINE_VST_PRODUCT).filename().string(),
                                       fs::path(TESSALINE_VST_PRODUCT_FX).filename().string(), std::string("Scanlet")})
            if (fs::exists(built / name)) fs::create_symlink(built / name, m_home.Path() + "/vst/" + name);
        m_env.push_back("LXVST_PATH=" + m_home.Path() + "/vst");
        WriteFloatPreset(m_home.Path() + "/config/ardour7/export");
        m_env.push_back("ASAN_OPTIONS=detect_leaks=0");
        // Ardour 7.3's AVX-512 mixing now and then writes past the end of the buffer it mixes
        // into (caught past its export channel's buffer; the host then aborts in its heap).
        // Where the processor has AVX-512 the host is told, by its own
        // override, to use its SSE, SSE2 and AVX routines, which such a processor also has.
        if (__builtin_cpu_supports("avx512f")) m_env.push_back("ARDOUR_FPU_FLAGS=28");
        if (!m_preload.empty()) m_env.push_back("LD_PRELOAD=" + m_preload);
    }

    const std::string& Path() const { return m_home.Path(); }
    // Where the host finds the built plug-in.
    std::string PluginPath(const std::string& built) const
    {
        return m_home.Path() + "/vst/" + fs::path(built).filename().string();
    }

    // Ardour finds a VST plug-in through the scanner's cache entry for it, made for the path it
    // finds the plug-in at. The scanner runs in a home of its own, whose one entry comes into
    // this home's cache once the scanner has written it whole.
    bool Scan(const std::string& built) const
    {
        Testing::TempFolder scan("ardour-scan");
        if (Testing::Ardour::Scan(PluginPath(built), scan, m_preload).empty()) return false;
        const fs::path cache = m_home.Path() + "/cache/ardour7/vst";
        fs::create_directories(cache);
        for (const auto& entry : fs::recursive_directory_iterator(scan.Path() + "/cache"))
            if (entry.path().extension() == ".v2i")
                fs::copy_file(entry.path(), cache / entry.path().filename(), fs::copy_options::overwrite_existing);
        return true;
    }

    // Runs the tool to its end; its exit status, or -1 when it did not end in time. What it
    // wrote is in `log`, its errors in `log` + ".err": written unbuffered while the output waits
    // in its buffer, they would land inside the output's lines.
    int Run(const std::vector<std::string>& words, const std::string& log)
    {
        std::vector<std::string> args = words, env = m_env;
        std::vector<char*> argv = Testing::SpawnVector(args), envp = Testing::SpawnVector(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int started = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) return -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Testing::kPatience);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid)
        {
            if (std::chrono::steady_clock::now() > until)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Runs a Lua script in the session tool on the dummy backend at 48 kHz; true when it ran
    // to its end.
    bool Lua(const std::string& body, const std::string& name)
    {
        const std::string script = m_home.Path() + "/" + name + ".lua", log = m_home.Path() + "/" + name + ".log";
        std::ofstream(script) << "local backend = AudioEngine:set_backend('None (Dummy)', '', '')\n"
                                 "assert(backend, 'no dummy backend')\n"
                                 "backend:set_device_name('Silence')\n"
                                 "backend:set_sample_rate(48000)\n"
                                 "assert(AudioEngine:start(false) == 0, 'the engine did not start')\n"
                              << body << "\nprint('script done')\n";
        const int status = Run({kLua, script}, log);
        const std::string output = ReadText(log);
        EXPECT_EQ(status, 0) << name << ":\n" << output << ReadText(log + ".err") << CacheState();
        return status == 0 && output.find("script done") != std::string::npos;
    }

    // Renders the session's range to a 32-bit float file, once the engine has run a second
    // past the load. Ardour 7.3 starts an export holding the engine's process lock while it waits
    // for its butler, whose buffer adjustments, queued at every load and handed over by the
    // engine's first cycles, take that lock: its export tool, which exports at once, deadlocks so
    // now and then on a loaded machine, with or without our plug-ins. Those cycles have long
    // passed here.
    Wav Export(const std::string& folder, const std::string& name)
    {
        const std::string out = m_home.Path() + "/" + name + "-export";
        fs::create_directories(out);
        std::string script = "assert(load_session('" + folder + "', '" + name + "'), 'not opened')\n";
        script += "local from = AudioEngine:processed_samples()\n";
        script += "while AudioEngine:processed_samples() < from + " + std::to_string(kRate) +
                  " do ARDOUR.LuaAPI.usleep(10000) end\n";
        script += "local export = Session:simple_export()\n";
        script += "assert(export:set_preset('" + std::string(kFloatPresetId) + "'), 'no preset')\n";
        script += "export:set_folder('" + out + "')\n";
        script += "export:set_name('" + name + "')\n";
        script += "export:set_range(Session:current_start_sample(), Session:current_end_sample())\n";
        script += "assert(export:run_export(), 'the export failed')\n";
        script += "close_session()\n";
        const bool done = Lua(script, name + "-export");
        return done ? ReadWav(out + "/" + name + ".wav") : Wav();
    }

private:
    // The host's cache entries and plug-ins with their times, for a plug-in it did not list.
    std::string CacheState() const
    {
        std::ostringstream out;
        std::error_code error;
        for (const std::string& folder : {m_home.Path() + "/cache/ardour7/vst", m_home.Path() + "/vst"})
            for (const auto& entry : fs::directory_iterator(folder, error))
                out << entry.path().string() << " modified "
                    << fs::last_write_time(entry.path(), error).time_since_epoch().count() << " ("
                    << fs::file_size(entry.path(), error) << " bytes)\n";
        return "the host's plug-ins and cache entries:\n" + out.str();
    }

    Testing::TempFolder m_home;
    std::string m_preload;
    std::vector<std::string> m_env;
};

// Lua: the listed VST plug-in of that name.
constexpr char kFind[] = R"(
local function find(name)
  for p in ARDOUR.LuaAPI.list_plugins():iter() do
    if p.name == name and p.type == ARDOUR.PluginType.LXVST then return p end
  end
  error(name .. ' is not listed')
end
)";

// Lua: a MIDI track holding the instrument, with a region from 0.5 s holding note 69 for two
// beats (one second at the session's 120 beats a minute). The session tool imports nothing: a
// region is the bounce of its empty track, filled afterwards.
constexpr char kInstrumentTrack[] = R"(
do
  local t = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType('midi'), 1),
    ARDOUR.ChanCount(ARDOUR.DataType('audio'), 2), true, find('Tessaline'), nil, nil, 1, 'Tessaline',
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  assert(not t:the_instrument():isnil(), 'no instrument')
  local r = t:to_track():bounce_range(0, 72000, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, 'notes')
  local model = r:to_midiregion():midi_source(0):model()
  local command = model:new_note_diff_command('note')
  command:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(0, 0), Temporal.Beats(2, 0), 69, 100))
  model:apply_command(Session, command)
  t:playlist():add_region(r, Temporal.timepos_t(24000), 1, false, 0, 0, false)
end
)";

// Lua: a stereo audio track with a two-second region (bounced empty: the test writes its files)
// and the effect on it.
constexpr char kEffectTrack[] = R"(
do
  local t = Session:new_audio_track(2, 2, nil, 1, 'Sine', ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true):front()
  local r = t:to_track():bounce_range(0, 96000, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, 'sine')
  t:playlist():add_region(r, Temporal.timepos_t(0), 1, false, 0, 0, false)
  local fx = ARDOUR.LuaAPI.new_plugin(Session, find('TessalineFX').unique_id, ARDOUR.PluginType.LXVST, '')
  assert(not fx:isnil(), 'the effect did not open')
  assert(t:add_processor_by_index(fx, 0, nil, true), 'the effect is not on the track')
end
)";

// A saved session of its own folder.
struct SessionFiles
{
    std::string folder, name;
    std::string File() const { return folder + "/" + name + ".ardour"; }
};

// Makes and saves a session of two seconds with the tracks; Lua cannot mark the session's
// range, so the range marker it adds becomes that range in the file.
bool MakeSession(ArdourHost& host, const SessionFiles& session, const std::string& tracks)
{
    const std::string body = "assert(create_session('" + session.folder + "', '" + session.name + "', 48000))\n" +
                             kFind + tracks +
                             "Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(96000))\n"
                             "Session:save_state('', false, false, false, false, false)\n"
                             "close_session()\n";
    if (!host.Lua(body, session.name + "-make")) return false;
    std::string xml = ReadText(session.File());
    const std::regex marker("name=\"range1\"([^>]*)flags=\"IsRangeMarker\"");
    if (!std::regex_search(xml, marker)) return false;
    xml = std::regex_replace(xml, marker, "name=\"session\"$1flags=\"IsSessionRange\"");
    std::ofstream(session.File(), std::ios::binary) << xml;
    return true;
}

bool ReopenAndSave(ArdourHost& host, const SessionFiles& session)
{
    return host.Lua("assert(load_session('" + session.folder + "', '" + session.name +
                        "'), 'not opened')\n"
                        "Session:save_state('', false, false, false, false, false)\n"
                        "close_session()\n",
                    session.name + "-reopen");
}

// The stored state of each VST plug-in in the session file, in the order of the file.
std::vector<std::string> Chunks(const std::string& xml)
{
    std::vector<std::string> out;
    const std::regex chunk("<chunk[^>]*>([^<]*)</chunk>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), chunk); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// Puts the state in place of the session's one stored plug-in state.
bool ReplaceChunk(const SessionFiles& session, const std::vector<std::uint8_t>& state)
{
    const std::string xml = ReadText(session.File());
    if (Chunks(xml).size() != 1) return false;
    const std::string replaced = std::regex_replace(xml, std::regex("(<chunk[^>]*>)[^<]*(</chunk>)"),
                                                    "$1" + Base64(state) + "$2");
    std::ofstream(session.File(), std::ios::binary) << replaced;
    return true;
}

bool Ready(ArdourHost& host)
{
    if (!fs::exists(Testing::Ardour::kScanner) || !fs::exists(kLua))
    {
        ADD_FAILURE() << Testing::Ardour::kInstall;
        return false;
    }
    const bool scanned = host.Scan(TESSALINE_VST_PRODUCT) && host.Scan(TESSALINE_VST_PRODUCT_FX);
    EXPECT_TRUE(scanned) << "Ardour's scanner wrote no cache entry for a plug-in";
    return scanned;
}

// The stored states of a session file after each of `saves` reopen-and-save rounds.
std::vector<std::vector<std::string>> SavedAgain(ArdourHost& host, const SessionFiles& session, int saves)
{
    std::vector<std::vector<std::string>> out;
    for (int save = 0; save < saves; ++save)
    {
        if (!ReopenAndSave(host, session)) break;
        out.push_back(Chunks(ReadText(session.File())));
    }
    return out;
}

#ifdef TESSALINE_A4_CHUNK_MAKER
TEST(ArdourSessionTest, TheEffectsMixerChannelAtMinus6dBHalvesTheTracksSineAndItsStateIsStoredAgain)
{
    ArdourHost host;
    ASSERT_TRUE(Ready(host));
    // Made by our own host: a chain of one mixer channel at -6.02 dB.
    const std::vector<std::uint8_t> state = A4Sound::ChunkOfAHalfAmplitudeChain(host.Path(), TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(state.empty()) << ReadText(host.Path() + "/fx-maker.log");
    const SessionFiles session{host.Path() + "/effect", "effect"};
    ASSERT_TRUE(MakeSession(host, session, kEffectTrack));
    ASSERT_TRUE(ReplaceChunk(session, state));

    // The region's files become a sox-made 1 kHz sine.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(session.folder + "/interchange"))
        if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 2u) << "one file a channel";
    for (const std::string& file : files)
        ASSERT_EQ(Testing::RunTool("sox -n -r 48000 -c 1 -b 32 -e floating-point " + file + " synth 2 sine 1000 vol 0.8"), 0);
    const Wav source = ReadWav(files[0]);
    ASSERT_EQ(source.Frames(), std::size_t(2 * kRate));

    const Wav out = host.Export(session.folder, session.name);
    ASSERT_EQ(out.channels, 2u);
    ASSERT_EQ(out.Frames(), source.Frames());
    // Ardour gives a region short fades (64 frames) at its ends.
    double worst = 0, loudest = 0;
    for (std::size_t i = 128; i + 128 < out.Frames(); ++i)
        for (unsigned c = 0; c < 2; ++c)
        {
            worst = std::max(worst, double(std::abs(out.At(i, c) - 0.5f * source.At(i, 0))));
            loudest = std::max(loudest, double(std::abs(out.At(i, c))));
        }
    EXPECT_LT(worst, 1e-4) << "the export holds the track's sine at half its amplitude";
    EXPECT_GT(loudest, 0.39);

    // Each save of the reopened session stores the state as the first one did.
    const auto saved = SavedAgain(host, session, 2);
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(saved[0].size(), 1u);
    EXPECT_FALSE(FromBase64(saved[0][0]).empty());
    EXPECT_EQ(saved[1], saved[0]);
}
#endif

#ifdef TESSALINE_A4_CHUNK_MAKER
// The instrument's session with the state of an instance that opened a sox-made a4.sfz, made
// by our own host and put in place of the state Ardour stored.
class ArdourInstrumentSession : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Ready(host));
        folder = A4Sound::WriteA4();
        ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
        state = A4Sound::ChunkOfAnInstanceThatOpened(folder, TESSALINE_A4_CHUNK_MAKER);
        ASSERT_FALSE(state.empty()) << "see " << folder << "/maker.log";
        ASSERT_TRUE(MakeSession(host, session, kInstrumentTrack));
        ASSERT_TRUE(ReplaceChunk(session, state));
    }
    void TearDown() override
    {
        if (!folder.empty()) fs::remove_all(folder);
    }

    ArdourHost host;
    SessionFiles session{host.Path() + "/instrument", "instrument"};
    std::string folder;
    std::vector<std::uint8_t> state;
};

TEST_F(ArdourInstrumentSession, ASavedReopenedSessionStoresTheSameStateBytes)
{
    // The state the reopened plug-in answers still names the instrument (in UTF-16), and each
    // later save stores it byte for byte.
    const std::string name = "a4.sfz";
    std::vector<std::uint8_t> wide;
    for (char c : name)
        wide.insert(wide.end(), {std::uint8_t(c), 0});
    const auto saved = SavedAgain(host, session, 3);
    ASSERT_EQ(saved.size(), 3u);
    for (std::size_t save = 0; save < saved.size(); ++save)
    {
        ASSERT_EQ(saved[save].size(), 1u);
        const std::vector<std::uint8_t> bytes = FromBase64(saved[save][0]);
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), wide.begin(), wide.end()), bytes.end()) << "save " << save;
        EXPECT_EQ(saved[save], saved[0]) << "save " << save;
    }
}

// Ardour's headless tools give the plug-in no UI time (neither effEditIdle nor effIdle): the
// restored instrument plays all the same.
TEST_F(ArdourInstrumentSession, TheExportPlaysNote69AtPitchAfterSilence)
{
    const Wav out = host.Export(session.folder, session.name);
    ASSERT_EQ(out.channels, 2u);
    ASSERT_EQ(out.Frames(), std::size_t(2 * kRate));
    float before = 0;
    for (std::size_t i = 0; i < std::size_t(kRate / 2); ++i)
        before = std::max({before, std::abs(out.At(i, 0)), std::abs(out.At(i, 1))});
    EXPECT_LT(before, std::pow(10.0f, -90.0f / 20.0f)) << "silence before the note";
    std::vector<float> played;
    for (std::size_t i = kRate / 2; i < out.Frames(); ++i)
        played.push_back(out.At(i, 0));
    EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.01f) << "the note sounds";
    EXPECT_LT(std::abs(A4Sound::CentsFromA4(played, kRate)), 2.0);
}
#endif

#ifdef TESSALINE_A4_CHUNK_MAKER
// Ardour lists the instrument's host parameters as the plug-in names them: a state whose root
// holds a page of macros, assigned by default, shows the macros' names, and the indices past
// the page their placeholders.
TEST(ArdourSessionTest, TheParameterListShowsTheAssignedMacrosAndThePlaceholders)
{
    ArdourHost host;
    ASSERT_TRUE(Ready(host));
    const std::vector<std::uint8_t> state = A4Sound::ChunkOfARootWithMacros(host.Path(), TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(state.empty()) << ReadText(host.Path() + "/macro-maker.log");
    const SessionFiles session{host.Path() + "/macros", "macros"};
    ASSERT_TRUE(MakeSession(host, session, kInstrumentTrack));
    ASSERT_TRUE(ReplaceChunk(session, state));
    ASSERT_TRUE(host.Lua("assert(load_session('" + session.folder + "', '" + session.name + "'), 'not opened')\n"
                         "local r = Session:route_by_name('Tessaline')\n"
                         "assert(not r:isnil(), 'no track')\n"
                         "local plug = r:nth_plugin(0):to_insert():plugin(0)\n"
                         "print('parameters ' .. plug:parameter_count())\n"
                         "for j = 0, plug:parameter_count() - 1 do\n"
                         "  print('parameter ' .. j .. ' [' .. plug:parameter_label(j) .. ']')\n"
                         "end\n"
                         "close_session()\n",
                         "parameters"));
    const std::string log = ReadText(host.Path() + "/parameters.log");
    EXPECT_NE(log.find("parameters 128"), std::string::npos) << log;
    EXPECT_NE(log.find("parameter 0 [Drive]"), std::string::npos) << log;
    EXPECT_NE(log.find("parameter 8 [{P008}]"), std::string::npos) << log;
    EXPECT_NE(log.find("parameter 127 [{P127}]"), std::string::npos) << log;
}
#endif

#ifdef TESSALINE_A4_CHUNK_MAKER
// Lua: a MIDI track holding the instrument and nothing to play (its event player plays on the
// clock), in a session at 100 beats a minute that changes to 150 at beat 2 (1.2 s).
constexpr char kClockTrack[] = R"(
do
  local t = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType('midi'), 1),
    ARDOUR.ChanCount(ARDOUR.DataType('audio'), 2), true, find('Tessaline'), nil, nil, 1, 'Tessaline',
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
  assert(not t:the_instrument():isnil(), 'no instrument')
  -- Ardour connects a new track to the master bus on a thread of its own: a session saved
  -- before then keeps the track unconnected, and its export is silent.
  for c = 0, 1 do
    local port, polls = t:output():audio(c), 0
    while not port:connected() and polls < 1000 do ARDOUR.LuaAPI.usleep(10000); polls = polls + 1 end
    assert(port:connected(), 'the track is not connected')
  end
  local tm = Temporal.TempoMap.fetch_writable()
  tm:set_tempo(Temporal.Tempo(100, 100, 4), Temporal.timepos_t(0))
  tm:set_tempo(Temporal.Tempo(150, 150, 4), Temporal.timepos_t.from_ticks(Temporal.ticks_per_beat * 2))
  Temporal.TempoMap.update(tm)
end
)";

// The export of an instrument whose event player plays a half-beat pattern on Ardour's clock
// sounds each note as late after its half beat as the first, across the session's tempo change.
TEST(ArdourSessionTest, AnEventPlayerOnArdoursClockSoundsEachHalfBeatAcrossATempoChange)
{
    ArdourHost host;
    ASSERT_TRUE(Ready(host));
    const std::string folder = A4Sound::WriteA4();
    ASSERT_FALSE(folder.empty()) << "sox made the sample (package sox)";
    const std::unique_ptr<const std::string, void (*)(const std::string*)> remove(
        &folder, [](const std::string* made) { fs::remove_all(*made); });
    const std::vector<std::uint8_t> state = A4Sound::ChunkOfAnEventPlayerOnTheClock(folder, TESSALINE_A4_CHUNK_MAKER);
    ASSERT_FALSE(state.empty()) << "see " << folder << "/clock-maker.log";
    const SessionFiles session{host.Path() + "/clock", "clock"};
    ASSERT_TRUE(MakeSession(host, session, kClockTrack));
    ASSERT_TRUE(ReplaceChunk(session, state));

    const Wav out = host.Export(session.folder, session.name);
    ASSERT_EQ(out.channels, 2u);
    ASSERT_EQ(out.Frames(), std::size_t(2 * kRate));
    // Where half beat k falls, in frames.
    auto frameOf = [](int k) {
        const double beat = k / 2.0;
        return kRate * (beat <= 2.0 ? beat * 60.0 / 100.0 : 1.2 + (beat - 2.0) * 60.0 / 150.0);
    };
    // Onsets: the first sample of -26 dB after a stretch below it (at 150 beats a minute the
    // tail of a note is still above -40 dB when the next one starts).
    std::vector<std::size_t> onsets;
    std::size_t quiet = 0;
    for (std::size_t f = 0; f < out.Frames(); ++f)
    {
        if (std::abs(out.At(f, 0)) < 0.05f)
        {
            ++quiet;
            continue;
        }
        if (quiet >= 1500 || (onsets.empty() && quiet == f)) onsets.push_back(f);
        quiet = 0;
    }
    // The ninth, on the range's last frames, when Ardour puts beat 4 a frame or two early.
    ASSERT_GE(onsets.size(), 8u) << "four half beats at 100 and four at 150";
    ASSERT_LE(onsets.size(), 9u);
    const double first = double(onsets[0]) - frameOf(0);
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 64.0);
    // Ardour's beat positions are a few frames off its own tempo map at times.
    for (std::size_t k = 1; k < onsets.size(); ++k)
        EXPECT_NEAR(double(onsets[k]) - frameOf(int(k)), first, 4.0) << "half beat " << k;
}
#endif

TEST(ArdourSessionTest, BothPluginsInOneSessionExport)
{
    ArdourHost host;
    ASSERT_TRUE(Ready(host));
    const SessionFiles session{host.Path() + "/both", "both"};
    ASSERT_TRUE(MakeSession(host, session, std::string(kInstrumentTrack) + kEffectTrack));
    EXPECT_EQ(Chunks(ReadText(session.File())).size(), 2u);
    const Wav out = host.Export(session.folder, session.name);
    EXPECT_EQ(out.channels, 2u);
    EXPECT_EQ(out.Frames(), std::size_t(2 * kRate));
}
} // namespace
#endif
