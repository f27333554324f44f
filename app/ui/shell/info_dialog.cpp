/*
 * Builds a preferences page from the build constants and the stored feature set, and runs the
 * actions behind its controls. Pressing the check button leads to CheckForBetaFeatures, after a
 * login if there is no user yet, and the reply goes to OnResponse. The "Configure" menu joins two
 * stored settings by feature key: the on/off entries and the display names. Choosing an option
 * runs ToggleBetaFeature, which must store the new set before it drops the cached one and
 * restarts.
 */
#include "app/ui/shell/info_dialog.h"

#include "app/utilities.h"
#include "app/ui/presses.h"
#include "app/ui/shell/beta_features.h"
#include "app/ui/shell/registrations.h"
#include "engine/class.h"
#include "quib/account.h"
#include "quib/dates.h"
#include "quib/kit/login_flow.h"
#include "quib/library.h"
#include "quib/settings.h"
#include "quib/web_client.h"
#include "strova/core/convert.h"
#include "strova/core/library.h"
#include "strova/core/weak_reference.h"
#include "strova/data/decoder.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"

#include <vector>

namespace Quib
{
// The caller gets a bare new object and has to take ownership; OnUpdate wraps it in a Reference at
// once.
InfoRow* CreateInfoItem(const CSS& css, ArrayViewOfType<const wchar_t> label, ArrayViewOfType<const wchar_t> value)
{
    return new (*Strova::Detail::kStandardAllocator) InfoRow(css, label, value);
}
} // namespace Quib

namespace Tessaline
{
namespace
{
using namespace Strova;
using WView = ArrayViewOfType<const wchar_t>;

// Build times count from 2016-01-01 in minutes.
constexpr u64 kEpoch2016 = 1451606400u;

// Applies the one row layout used on this page and hands back the same child.
template <class T> T& Placed(T& child, RAZ::Object& into)
{
    child.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    child.SetParent(into);
    return child;
}

Array<wchar_t> Widen(const Array<char>& text) { return ToWString(text.GetView()); }

// Writes a 4-byte count, then 5 bytes per entry: the key and one flag byte. Two entries take 4 + 2
// * 5 = 14 bytes. The count and the keys are copied in the machine's own byte order.
void StoreFeatures(Quib::Library& library, const std::vector<std::pair<u32, bool>>& entries)
{
    Array<u8> bytes;
    const u32 count = static_cast<u32>(entries.size());
    bytes.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&count), 4));
    for (const auto& [key, on] : entries)
    {
        // The fields are pushed one by one, because copying the pair whole would also store its
        // padding bytes.
        bytes.Push(ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(&key), 4));
        bytes.Push(static_cast<u8>(on ? 1 : 0));
    }
    Quib::Detail::StoreSetting(library.GetSettings(), Key(kFeaturesKey), bytes.GetView());
}

// Shifting makes the result independent of the machine's byte order: 0x01020304 gives the bytes 04
// 03 02 01.
Array<u8> LittleEndian(u32 value)
{
    const u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    return Array<u8>(ArrayViewOfType<const u8>(b, 4));
}

// Adapts velmo::Login to the callback that ShowLoginOverlay is given, by returning the request as
// a plain Object reference.
Reference<Strova::Object> LogIn(const Array<char>& user, const Array<char>& password, const FnOfType<void()>& done,
                                const FnOfType<void(const Quib::LoginMessages&)>& failed)
{
    return Reference<Strova::Object>(velmo::Login(user.GetView(), password.GetView(), done, failed).Get());
}
} // namespace

const ObjectClass InfoDialog::kObjectType(&Quib::PrefsDialog::Page::kObjectType, &RunTimeTypeIndex<InfoDialog>::value,
                                          "Tessaline::InfoDialog", Key("Tessaline::InfoDialog"));

InfoDialog::InfoDialog(Quib::PrefsDialog& owner)
    : Page(owner, WView(L"Info")), buildForm(Quib::Graphics::Aquire(), WView(L"Build")),
      featuresForm(Quib::Graphics::Aquire(), WView(L"Beta Features")), version(kClass.classVersion)
{
    m_class = &kObjectType;
    Update();
}

InfoDialog::~InfoDialog() = default;

void InfoDialog::OnUpdate()
{
    // The two forms are members and outlive each rebuild, so their bodies are emptied as well as
    // the page; otherwise a second update would add the rows again.
    Clear();
    buildForm.body->Clear();
    const Quib::CSS& css = Quib::Graphics::Aquire();
    // A build time before the epoch gives 0 instead of wrapping the unsigned difference. A build
    // 7200 seconds after it gives 120 minutes.
    const u32 minutes = static_cast<u32>((Strova::kBuildTime > kEpoch2016 ? Strova::kBuildTime - kEpoch2016 : 0) / 60);
    // The rows below hold only views, so the version and date texts need named locals that live
    // until the loop is done.
    const Array<wchar_t> versionText = Widen(Quib::GetVersionString(version));
    const Array<wchar_t> dateText = Quib::TimestampToWString(minutes);
    const WView rows[3][2] = {{WView(L"Version"), versionText.GetView()},
                              {WView(L"Date"), dateText.GetView()},
                              {WView(L"Architecture"), WView(L"64bit")}};
    for (const auto& row : rows)
    {
        Reference<Quib::InfoRow> item(Quib::CreateInfoItem(css, row[0], row[1]));
        Placed(*item, *buildForm.body);
    }
    Placed(buildForm, *this);

    featuresForm.body->Clear();
    Reference<Quib::ActionButton> check(new (*Strova::Detail::kStandardAllocator)
                                            Quib::ActionButton(css, Array<wchar_t>(WView(L"Check for Beta Features"))));
    // The handler captures a bare pointer, since a counted reference to the button inside its own
    // handler would keep the button alive for good.
    Quib::ActionButton* button = check.Get();
    SetLeftPressHandler(*button, [button] {
        // A user ID of 0 means nobody is logged in, so the check has to wait for the login
        // overlay.
        if (velmo::GetUserID() != 0)
        {
            Detail::CheckForBetaFeatures(*button);
            return;
        }
        if (!button->HasWindow()) return;
        // The login finishes later, and by then an update of the page may have replaced this
        // button. The callback therefore holds it weakly.
        Strova::Detail::WeakReference<RAZ::Object> weak(*button);
        Quib::ShowLoginOverlay(
            button->GetWindow(),
            [weak] {
                // A dead weak reference yields the shared null instance, not nullptr, so that is
                // what the result is compared with.
                RAZ::Object* alive = weak.Get();
                if (alive != Strova::Detail::NullInstance<RAZ::Object>::instance) Detail::CheckForBetaFeatures(*alive);
            },
            true, Quib::Graphics::Aquire()[Quib::Graphics::kOverlay], &LogIn, true);
    });
    Placed(*button, *featuresForm.body);
    if (!GetFeatures().entries.empty())
    {
        Reference<Quib::Popup> configure(new (*Strova::Detail::kStandardAllocator) Quib::Popup());
        const RAZ::Style& section = Quib::Graphics::Aquire()[Quib::Graphics::kPropertySection];
        const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
        // The fallback is a real null style object, so the next lookup and the dereference still
        // work when "body" or "Action" is missing from the sheet.
        const RAZ::Style* body = section.QueryChildByID(Key("body"), null);
        configure->SetStyle(*body->QueryChildByID(Key("Action"), null));
        RAZ::SetText(*configure, Array<wchar_t>(WView(L"Configure")));
        RAZ::SetTextClip(*configure, 0);
        Placed(*configure, *featuresForm.body);
    }
    Placed(featuresForm, *this);
}

bool InfoDialog::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    // Messages that carry no pop-up menu are passed on as unhandled.
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    if (!menu) return false;
    // Read again for each menu, so names stored since the last one show up. An entry without a
    // name gets no option, and the first name found for a key wins.
    const auto names = Detail::ReadFeatureNames();
    for (const auto& [key, on] : GetFeatures().entries)
        for (const auto& [named, text] : names)
            if (named == key)
            {
                RAZ::Object& option = RAZ::AddMenuOption(*menu, text.GetView(), on);
                // A plain copy for the handler, which runs after this loop has ended; lambdas
                // before C++20 cannot capture a structured binding such as key.
                const u32 feature = key;
                RAZ::SetEventHandlerVoid(option, RAZ::Keys::kMouseDown, [feature] { Detail::ToggleBetaFeature(feature); });
                break;
            }
    return true;
}

InfoDialog& CreateInfoDialog(Quib::PrefsDialog& dialog)
{
    // Ownership of the new page passes to the caller, as no Reference is kept here.
    return *new (*Strova::Detail::kStandardAllocator) InfoDialog(dialog);
}

namespace Detail
{
std::vector<std::pair<u32, Array<wchar_t>>> ReadFeatureNames()
{
    std::vector<std::pair<u32, Array<wchar_t>>> names;
    Quib::Library* library = Quib::Library::Get();
    if (!library) return names;
    Data::Decoder in(Quib::Detail::GetSetting(library->GetSettings(), Key(kFeatureNamesKey)));
    u32 count = 0;
    // The size is checked before each read, so short or absent data gives an empty or shorter
    // list.
    if (in.GetRemaining() < 4) return names;
    in.Read(&count, 4);
    // Each record is a 4-byte key, a 2-byte length and that many characters; a four-letter name
    // takes 10 bytes. The test for 6 bytes covers the fixed part, so a count larger than the data
    // cannot run past the end.
    for (u32 i = 0; i < count && in.GetRemaining() >= 6; ++i)
    {
        u32 key = 0;
        u16 length = 0;
        in.Read(&key, 4);
        in.Read(&length, 2);
        if (in.GetRemaining() < length) break;
        Array<char> text;
        text.SetSize(length);
        in.Read(text.GetData(), length);
        names.emplace_back(key, Widen(text));
    }
    return names;
}

void ToggleBetaFeature(u32 key)
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return;
    // Works on a copy, so the cached set stays as it was until the new one is stored.
    std::vector<std::pair<u32, bool>> entries = GetFeatures().entries;
    bool found = false;
    for (auto& entry : entries)
        if (entry.first == key)
        {
            entry.second = !entry.second;
            found = true;
        }
    // An unknown key ends here, without a write or a restart.
    if (!found) return;
    StoreFeatures(*library, entries);
    // Comes after the store, so that the next GetFeatures starts from the new values, and before
    // the restart, so that the restarted editors do not see the old set.
    DropFeatures();
    RAZ::Restart(FnOfType<void()>());
}

void CheckForBetaFeatures(RAZ::Object& button)
{
    Quib::Library* library = Quib::Library::Get();
    if (!library) return;
    const u32 product = library->GetProductID();
    velmo::Detail::Chunks chunks;
    velmo::Detail::AddChunk(chunks, kFeatureInfoChunk, LittleEndian(product));
    velmo::Detail::AddChunk(chunks, Key(kOfferedFeaturesKey), LittleEndian(product));
    velmo::Detail::AddChunk(chunks, kZeroKey, LittleEndian(product));
    // The request is given only a view of these bytes, so the array has to stay alive across the
    // CreateRequest call.
    const Array<u8> path = Strova::Resources::Extract(kCheckFeatures);
    // This local reference ends with the function; the one stored on the button is what keeps the
    // request alive while it waits for its reply.
    Reference<velmo::Detail::HttpRequest> request = velmo::Detail::CreateRequest(
        ArrayViewOfType<const char>(reinterpret_cast<const char*>(path.GetData()), path.GetSize()), chunks,
        velmo::Detail::ResponseFunction(&OnResponse), FnOfType<void()>(), FnOfType<void()>());
    // Held by the button: a second press replaces a pending request.
    button.OnStoreObject(Address(RunTimeTypeIndex<velmo::Detail::HttpRequest>::value, Key()),
                         Reference<Strova::Object>(request.Get()));
}
} // namespace Detail
} // namespace Tessaline
