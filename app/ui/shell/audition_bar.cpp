/*
 * Turns a selected file into a preview, an open request or nothing, according to two mode bits. A
 * readable path goes straight to the instance's player, while a cloud path is split into
 * hexadecimal fields that locate a cached chunk or form a download request. While a preview runs,
 * the clock moves a progress poti laid over the audition button, and the first tick that finds the
 * player idle takes it down. The audition bit is kept in the library settings and read back on
 * each attach to a window; the cycle bit lives in the bar alone. OnUpdate draws the buttons from
 * these bits, so code that changes them calls Update afterwards.
 */
#include "app/ui/shell/audition_bar.h"

#include "app/instance.h"
#include "app/services.h"
#include "app/ui/hints.h"
#include "app/ui/shell_hooks.h"
#include "app/ui/value_display.h"
#include "engine/values.h"
#include "nimbrel/database.h"
#include "nimbrel/session.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/file/file_system.h"
#include "strova/glx/animation.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/message.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"

namespace Tessaline
{
using namespace Strova;
using WText = Array<wchar_t>;

const ObjectClass AuditionBar::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<AuditionBar>::value,
                                           "Tessaline::AuditionBar", Key("Tessaline::AuditionBar"));

namespace
{
constexpr Key kCycle("Cycle"), kAudition("Audition"), kAuditionVolume("AuditionVolume");
constexpr Key kOpenFile("OpenFile"), kPath("path"), kHotKey("AuditionBar");
// The online library's record databases live in this namespace; its files are ":cld" paths.
constexpr Key kLirrowDomain("Lirrow");
constexpr ArrayViewOfType<const wchar_t> kCldPrefix(L":cld/");

const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
// The null style is handed over as the fallback for a missing name, because the result is
// dereferenced at once.
const RAZ::Style& Child(const RAZ::Style& style, Key name) { return *style.QueryChildByID(name, &NullStyle()); }

bool StartsWith(const WText& text, ArrayViewOfType<const wchar_t> prefix)
{
    // The length test comes first and keeps the indexes below inside the text.
    if (text.GetSize() < prefix.GetSize()) return false;
    for (u32 i = 0; i < prefix.GetSize(); ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// One field of a cloud path: 8 hexadecimal digits, the 4 bytes of a value in memory order.
struct Field
{
    u32 value = 0;
    // The digits as written, kept so that the download request can repeat them without formatting
    // the value again.
    Array<char> text;
};

// The fields after ":cld/": every "/" ends one, and a non-empty rest is the last. False for any
// field that is not exactly 8 hexadecimal digits, so nothing else reaches the request path.
bool SplitFields(const WText& path, Array<Field>& fields)
{
    Field current;
    u32 digits = 0;
    bool good = true;
    auto finish = [&]() {
        // A count other than 8 fails the whole path. Two slashes in a row end a field of 0 digits
        // and so fail it too.
        if (digits != 8) good = false;
        fields.Push(std::move(current));
        current = Field();
        digits = 0;
    };
    for (u32 i = kCldPrefix.GetSize(); i < path.GetSize(); ++i)
    {
        const wchar_t c = path[i];
        if (c == L'/')
        {
            finish();
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0 || digits == 8)
        {
            good = false;
            ++digits;
            continue;
        }
        // Byte n of the field is digits 2n and 2n + 1, and bytes are taken little-endian.
        const u32 byte = digits / 2;
        // The first digit of a pair is the high half of its byte. "78563412" gives 0x78 in byte 0,
        // 0x56 in byte 1, and ends as 0x12345678.
        const u32 shift = byte * 8 + (digits % 2 == 0 ? 4 : 0);
        current.value |= static_cast<u32>(d) << shift;
        current.text.Push(static_cast<char>(c));
        ++digits;
    }
    // A path that ends in "/" has no digits left here, so the slash adds no empty field.
    if (digits != 0) finish();
    return good;
}

// Writes the same byte order that SplitFields reads: 0x12345678 becomes "78563412", low byte first
// and the high half of each byte first.
void AppendHexBytes(Array<char>& out, u32 value)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (u32 byte = 0; byte < 4; ++byte)
    {
        const u32 b = (value >> (byte * 8)) & 0xFF;
        out.Push(kDigits[b >> 4]);
        out.Push(kDigits[b & 15]);
    }
}

// On disk, inside an installed sound pack, or readable through the library's file system, as
// a preview streamer makes its chunk while the bytes are still arriving.
bool Opens(const WText& path)
{
    if (Exists(path)) return true;
    if (!Quib::global) return false;
    File::FileSystem& files = Quib::global->GetFileSystem();
    // Held until the function returns. The opened file is a temporary that dies at the end of the
    // return expression, so it is released while the lock is still held.
    const File::FileSystem::Lock lock(files);
    WText opened(path);
    u64 time = 0;
    Key key;
    return !files.Open(lock, opened, time, key).file.IsNull();
}

void Append(Array<char>& out, const Array<char>& text)
{
    for (char c : text)
        out.Push(c);
}
} // namespace

class AuditionBar::Private
{
public:
    static const RAZ::Style& Footer() { return Child(Detail::ProductStyle(Key("Browser")), Key("footer")); }
    static bool StartCloud(AuditionBar& bar, const WText& path);
    static bool StoredAudition(const AuditionBar& bar)
    {
        // Without settings, or with nothing stored yet, auditioning is on.
        return bar.settings.IsNull() || Quib::Detail::GetFlag(*bar.settings, kAuditionSetting, true);
    }
};

AuditionBar::AuditionBar(Instance& instance_, HintFile& hints)
    : instance(instance_), player(instance_.GetAudition()), hintFile(hints), progress(Key()), volume(Key())
{
    m_class = &kObjectType;
    // With no library the settings stay null. StoredAudition then answers true and OnClickAudition
    // skips the store.
    if (Quib::Library* library = Quib::Library::Get())
        settings = Reference<File::PropertySet, false>(&library->GetSettings());

    SetHint(cycleButton, hintFile, kCycle);
    SetHint(auditionButton, hintFile, kAudition);
    SetHint(volume, hintFile, kAuditionVolume);

    const RAZ::Style& footer = Private::Footer();
    const RAZ::Style& audition = Child(footer, Key("audition"));
    cycleButton.SetStyle(Child(footer, Key("cycle")));
    auditionButton.SetStyle(audition);
    progress.SetStyle(Child(audition, Key("progress")));
    volume.SetStyle(Child(footer, Key("volume")));
    addButton.SetStyle(Child(footer, Key("Add")));

    cycleButton.SetParent(*this);
    auditionButton.SetParent(*this);
    volume.SetParent(*this);
    cycleButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    auditionButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    volume.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    RAZ::SkipEnter(auditionButton, RAZ::kEnterFade);
    RAZ::SkipEnter(volume, RAZ::kEnterFade);

    // The poti floats over the audition button during a preview. It takes no mouse input, so a
    // press there still reaches the button and can stop the sound.
    progress.EnableMouse(false, false);
    progress.SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationFit, RAZ::kOrientationFit);
    progress.SetRange(0.0f, 1.0f, 0.0f);
    volume.SetRange(0.0f, 1.0f, 0.0f);
    volume.SetDefault(kDefaultMixLevel);
    // The player owns the level and the poti mirrors it; OnAttachWindow reads it again in case it
    // changed while the bar was out of a window.
    volume.SetValue(player.GetVolume());

    EnableOnAttachDetachWindow(true);
}

AuditionBar::~AuditionBar()
{
    // The streamer was created with a reference to this bar, so the bar lets go of it before
    // taking its own children apart.
    streamer = nullptr;
    progress.Detach();
    addButton.Detach();
    cycleButton.Detach();
    auditionButton.Detach();
    volume.Detach();
}

void AuditionBar::EnableAudition(bool enable)
{
    // Affects what OnUpdate shows. The mode bits stay as they are, so enabling again brings back
    // the earlier choice.
    enabled = enable ? 1 : 0;
    Update();
}

void AuditionBar::EnableAdd(bool enable)
{
    if (!enable)
    {
        addButton.Detach();
        return;
    }
    addButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    // The cycle button is a child from the constructor on, which gives the add button a fixed
    // place to go in front of.
    addButton.InsertBefore(cycleButton);
}

bool AuditionBar::Audition(const WText& path)
{
    // The cycle bit is tested first, so mode 3, with both bits set, opens the file and does not
    // preview it.
    if (mode & kModeCycle) return Open(path);
    if (mode & kModeAudition) return StartAudition(path);
    return false;
}

bool AuditionBar::StartAudition(const WText& path)
{
    if (Opens(path))
    {
        // Set up before the player starts. If Start fails, the next clock tick finds nothing
        // playing and StopAudition removes the progress again.
        progress.SetParent(auditionButton);
        EnableOnClock(true);
        const DSP::Sample& sample = DSP::Sample::Retrieve(path);
        // The region runs from frame 0 to the frame count, the whole sample.
        return player.Start(sample, false, Engine::Audition::Region(0u, sample.GetFrameCount()));
    }
    // Reached when the path can't be opened directly. A cloud path needs a session that is awake,
    // since StartCloud looks up its database there.
    if (StartsWith(path, kCldPrefix) && Nimbrel::Session::IsAwake()) return Private::StartCloud(*this, path);
    return false;
}

bool AuditionBar::Private::StartCloud(AuditionBar& bar, const WText& path)
{
    Array<Field> fields;
    // Three fields are needed: the database key, then the two values that name the chunk inside
    // it. For ":cld/01000000/02000000/03000000" these are 1, 2 and 3.
    if (!SplitFields(path, fields) || fields.GetSize() < 3) return false;
    Reference<Nimbrel::Database> database = Nimbrel::Session::Aquire()->Retrieve(kLirrowDomain, Key(fields[0].value));
    if (database.IsNull()) return false;
    WText chunkPath = database->GetChunkPath(fields[1].value, Key(fields[2].value));
    // A chunk downloaded earlier goes back through StartAudition as an ordinary path and needs no
    // request.
    if (System::Exists(chunkPath.GetView())) return bar.StartAudition(chunkPath);
    if (!g_previewstreamermaker) return false;

    Array<char> request(ArrayViewOfType<const char>("lirrow/"));
    // The request carries the database's class key and not the first path field, followed by the
    // second and third fields as they were written, each part set off by a slash.
    AppendHexBytes(request, database->GetClassKey().value);
    request.Push('/');
    Append(request, fields[1].text);
    request.Push('/');
    Append(request, fields[2].text);
    const Array<char> server = velmo::Detail::GetServer();
    // The bar keeps one streamer: the new one replaces any earlier download.
    bar.streamer = g_previewstreamermaker->CreateStreamer(bar, server.GetView(), request.GetView(), chunkPath);
    // True means that a download was requested; no sound has started yet.
    return true;
}

bool AuditionBar::Open(const WText& path)
{
    // The preview ends before the event goes out, so it does not sound on over whatever the
    // handler opens.
    StopAudition();
    Data::Dynamic arguments;
    Data::Detail::Setter<const WText>::Store(arguments, kPath, path);
    return RAZ::Event::Emit(*this, kOpenFile, std::move(arguments));
}

// Undoes what StartAudition set up. It also runs when nothing is playing, as from Open or the
// Escape key, and it leaves the streamer alone.
void AuditionBar::StopAudition()
{
    EnableOnClock(false);
    player.Stop();
    progress.Detach();
}

void AuditionBar::OnClickCycle()
{
    if (player.Playing()) StopAudition();
    // Flips one bit and keeps the other: mode 1 becomes 3, and a second click brings back 1. The
    // cycle bit is not stored.
    mode ^= kModeCycle;
    Update();
}

void AuditionBar::OnClickAudition()
{
    // While a preview sounds, the click just silences it and the mode stays. It takes another
    // click to switch auditioning off.
    if (player.Playing())
    {
        StopAudition();
        return;
    }
    mode ^= kModeAudition;
    if (!settings.IsNull()) Quib::Detail::StoreFlag(*settings, kAuditionSetting, (mode & kModeAudition) != 0);
    Update();
}

// The player gives no notice here when a sample ends, so each tick asks. StopAudition switches the
// clock off again.
void AuditionBar::OnClock(float)
{
    if (player.Playing())
        progress.SetValue(player.GetProgress());
    else
        StopAudition();
}

bool AuditionBar::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kMouseDown)
    {
        // A right press is left unhandled, so it neither toggles a mode nor stops a preview.
        if (RAZ::ReadArgument<bool>(message, RAZ::Keys::kRmb, false)) return false;
        if (&source == &cycleButton)
            OnClickCycle();
        else if (&source == &auditionButton)
            OnClickAudition();
        return true;
    }
    if (message.key == RAZ::Keys::kTransaction && &source == &volume)
    {
        const float value = volume.GetValue();
        // The player gets the new level first; showing it as text is optional and is skipped when
        // there are no shell hooks or no display.
        player.SetVolume(value);
        ShellHooks* hooks = FindShellHooks(*this);
        if (ValueDisplay* display = hooks ? hooks->GetValueDisplay() : nullptr)
        {
            Engine::WText text;
            Engine::VolumeToString(DSP::Integral32(value), text);
            display->Display(WText(ArrayViewOfType<const wchar_t>(L"Volume")), text);
        }
        return true;
    }
    return false;
}

void AuditionBar::OnAttachWindow()
{
    // Keeps the cycle bit and takes the audition bit from the settings. A new bar starts at 0 and
    // becomes 1 here unless the stored flag is off.
    mode = static_cast<u8>((mode & kModeCycle) | (Private::StoredAudition(*this) ? kModeAudition : 0));
    volume.SetValue(player.GetVolume());
    Update();
    // The handler captures this bar, so OnDetachWindow has to clear it under the same key before
    // the window can outlive the bar.
    RAZ::SetHotKey(GetWindow(), kHotKey, System::kKeyEscape, [this]() { StopAudition(); }, false, false);
}

void AuditionBar::OnDetachWindow() { RAZ::ClearHotKey(GetWindow(), kHotKey); }

void AuditionBar::OnUpdate()
{
    const bool audition = (mode & kModeAudition) != 0, cycle = CycleMode();
    auditionButton.Select(audition);
    // In cycle mode a file is opened and not previewed, so the audition button and the volume
    // leave the strip. Outside it the volume stays visible but is disabled while auditioning is
    // off.
    if (enabled && !cycle)
    {
        RAZ::Enter(auditionButton, RAZ::kEnterFade);
        RAZ::Enter(volume, RAZ::kEnterFade);
        RAZ::Enable(volume, audition);
    }
    else
    {
        RAZ::Exit(auditionButton, false);
        RAZ::Exit(volume, false);
    }
    cycleButton.Select(cycle);
    // Full opacity is set before the flash starts or stops, so both branches begin from the same
    // look.
    RAZ::SetOpacity(cycleButton, Key(), 1.0f, static_cast<RAZ::Detail::CStyle::Render>(7));
    if (cycle)
        RAZ::Play(cycleButton, Key(), RAZ::CreateFlash(cycleButton, Key(), 0.25f, 1.0f, 1.0f));
    else
        RAZ::Stop(cycleButton, Key());
}
} // namespace Tessaline
