// The Lirrow pane of the program on the desktop backends under a private X server, with the
// web service's TLS stand-in named as the home's "WebServer" and trusted as a test authority
// (verification stays on: without the authority nothing reaches the stand-in). Nobody is
// logged in: the pane shows its login overlay and "No Repository". A login typed into the
// overlay logs in (the password never shows nor lands in a file of the home), and the chooser
// then lists the local repositories and the stand-in's library. In that library an item of a
// pack not installed offers the pack, and its writer opens the content tool's "Admin" window.
#include "app/program.h"
#include "app/tests/pack_builder.h"
#include "lirrow/views/tests/program/folder_dialog_stand_in.h"
#include "app/tests/program/program_window.h"
#include "app/tests/program/screen_words.h"
#include "app/tests/program/sound_rig.h"
#include "lirrow/library.h"
#include "nimbrel/cloud_api.h"
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "nimbrel/session.h"
#include "nimbrel/views/view_impl.h"
#include "platform/http/http.h"
#include "quib/account.h"
#include "quib/kit/wizard.h"
#include "quib/settings.h"
#include "quib/tests/web_fixture.h"
#include "quib/web_client.h"
#include "strova/glx/desktop.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/data/encoder.h"
#include "strova/data/scrambler.h"
#include "strova/glx/utilities.h"
#include "strova/glx/vector.h"
#include "strova/system/files/system_info.h"
#include "strova/glx/viewport.h"
#include "strova/glx/window.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace SoundTest
{
namespace
{
namespace fs = std::filesystem;
namespace RAZ = Strova::RAZ;

struct StandIn : QuibTest::WebServer
{
    using WebFixture::Host;
    using WebFixture::ServerFolder;
};

std::string Narrow(const Strova::Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

std::string U32(u32 value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
std::string Chunk(u32 key, const std::string& bytes) { return U32(key) + U32(u32(bytes.size())) + bytes; }

// Depth first over the objects below `root` that have not left the screen; stops once
// `visit` answers true.
template <class F> bool Walk(RAZ::Object& root, F&& visit)
{
    if (RAZ::HasExited(root)) return false;
    if (visit(root)) return true;
    for (RAZ::Core::Object* child = root.GetFirstChild(); child; child = child->GetNextSibling())
        if (Walk(static_cast<RAZ::Object&>(*child), visit)) return true;
    return false;
}

// Over the content and the foreground of every window.
template <class F> RAZ::Object* FindShown(F&& match)
{
    RAZ::Object* found = nullptr;
    if (!RAZ::Core::desktop) return nullptr;
    for (u32 i = 0; i < RAZ::Core::desktop->GetNumWindow() && !found; ++i)
    {
        auto& window = static_cast<RAZ::Window&>(RAZ::Core::desktop->GetWindow(i));
        for (RAZ::Object* layer : {&window.GetContent(), &window.GetForeground()})
        {
            if (found) break;
            Walk(*layer, [&](RAZ::Object& object) {
                if (match(object)) found = &object;
                return found != nullptr;
            });
        }
    }
    return found;
}

std::string TextOf(RAZ::Object& object) { return Narrow(RAZ::GetText(object)); }

bool Contains(const RAZ::Core::Object& top, const RAZ::Core::Object& object)
{
    for (const RAZ::Object* up = &object.GetParent(); up && !RAZ::Detail::IsNull(*up); up = &up->GetParent())
        if (up == &top) return true;
    return false;
}

// Every text shown; those under the overlay come after a "[" and before a "]".
std::vector<std::string> ShownTexts()
{
    std::vector<std::string> texts;
    std::vector<RAZ::Object*> open;
    FindShown([&](RAZ::Object& object) {
        while (!open.empty() && !Contains(*open.back(), object))
        {
            open.pop_back();
            texts.push_back("]");
        }
        if (object.GetID() == Quib::kOverlayID)
        {
            open.push_back(&object);
            texts.push_back("[");
        }
        const std::string text = TextOf(object);
        if (!text.empty()) texts.push_back(text);
        return false;
    });
    texts.insert(texts.end(), open.size(), "]");
    return texts;
}

bool UnderOverlay(const std::vector<std::string>& texts, const std::string& text)
{
    int depth = 0;
    for (const std::string& t : texts)
    {
        depth += t == "[" ? 1 : t == "]" ? -1 : 0;
        if (depth > 0 && t == text) return true;
    }
    return false;
}

// The repository view of the program's Lirrow pane, or null.
Nimbrel::ViewImpl* Repository()
{
    RAZ::Object* found = FindShown([](RAZ::Object& object) { return object.Is<Nimbrel::View>(); });
    return found ? static_cast<Nimbrel::ViewImpl*>(found) : nullptr;
}

// The texts of the menu's entries, sections included.
std::vector<std::string> Entries(RAZ::Menu& menu)
{
    std::vector<std::string> entries;
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        entries.push_back(TextOf(static_cast<RAZ::Object&>(*c)));
    return entries;
}

// The object's box in its window's pixels.
RAZ::Rect InWindow(RAZ::Object& object)
{
    RAZ::Rect box = object.GetRect();
    for (RAZ::Object* up = &object.GetParent(); up && !RAZ::Detail::IsNull(*up); up = &up->GetParent())
    {
        box.origin.x += up->GetRect().origin.x;
        box.origin.y += up->GetRect().origin.y;
    }
    return box;
}

class LirrowWebRoad : public Rig
{
protected:
    static void SetUpTestSuite()
    {
        StandIn::SetUpTestSuite();
        s_server = new StandIn();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        StandIn::TearDownTestSuite();
    }
    void SetUp() override
    {
        Rig::SetUp();
        // The run's authority beside the system's: the stand-in's certificate is verified.
        Platform::Http::Settings settings;
        settings.extraCaFile = standIn.CaFile();
        Platform::Http::SetSettings(settings);
        standIn.Answer(200, StandIn::Reply(0));
        standIn.Stall(false);
        for (const fs::directory_entry& entry : fs::directory_iterator(standIn.ServerFolder()))
        {
            const std::string name = entry.path().filename().string();
            if (name.rfind("chunks-", 0) == 0 || name.rfind("batch-", 0) == 0) fs::remove_all(entry.path());
        }
    }
    void TearDown() override
    {
        if (!savedPath.empty()) setenv("PATH", savedPath.c_str(), 1);
        for (const char* name : {"slow", "cut", "release", "lines.txt"})
            fs::remove(standIn.ServerFolder() + "/" + name);
        fs::remove_all(standIn.ServerFolder() + "/files");
        Rig::TearDown();
        Platform::Http::SetSettings(Platform::Http::Settings());
    }
    // The pad library, the pack's file as the stand-in serves it (with a sample of `size`
    // bytes inside) and the folder the folder dialog answers; the file's bytes.
    std::string ServePadPack(std::size_t size, const std::string& chosen)
    {
        ServeThePadLibrary(true);
        fs::create_directories(chosen);
        savedPath = LirrowProgramTest::StandInFolderDialog(home.Native("bin"), chosen);
        fs::create_directories(standIn.ServerFolder() + "/files/packs");
        std::string wave(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            wave[i] = static_cast<char>((i * 7919u) >> 5);
        const std::string served = standIn.ServerFolder() + "/files/packs/Pads.zpk";
        AppTest::WriteStandardPack(served, L"Pads", L"Pad Pack", wave);
        std::ifstream in(served, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // From the script: the browser's list focused again (a click elsewhere took the focus)
    // and Down pressed, which selects the next item.
    void SelectNext()
    {
        OnLoop([] {
            Nimbrel::ViewImpl* view = Repository();
            RAZ::Object* browser = view ? &view->GetDatabaseView() : nullptr;
            if (!browser) return;
            if (RAZ::Object* list = FindShown([&](RAZ::Object& o) { return o.Is<RAZ::Vector>() && Contains(*browser, o); }))
                list->Focus();
        });
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Down"}));
    }
    // From the script: the pack offered on "Warm" of the two items and its Ok clicked.
    void ConfirmTheOffer(Strova::Detail::WeakReference<RAZ::Object>& pane)
    {
        window = FindDesktopWindow();
        ASSERT_FALSE(window.empty()) << "no window";
        ASSERT_NO_FATAL_FAILURE(SelectWarm(pane, 2));
        ASSERT_NO_FATAL_FAILURE(ClickOk());
    }
    // Confirms the offer in a run of the program and expects the download to fail: once
    // the stand-in had the GET, no bar and nothing in the downloads folder is left, nothing is
    // announced, and the pack's other item offers the pack again; nothing is in `chosen`.
    void ExpectAFailedDownload(const std::string& chosen, bool barSeen)
    {
        const auto fetched = [&] {
            std::ifstream in(standIn.ServerFolder() + "/lines.txt");
            const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return lines.find("GET /packs/Pads.zpk") != std::string::npos;
        };
        Strova::Detail::WeakReference<RAZ::Object> pane;
        RunDesktop([&] {
            ASSERT_NO_FATAL_FAILURE(ConfirmTheOffer(pane));
            if (barSeen)
            {
                EXPECT_TRUE(WaitOnLoop([&] { return ShowsPrefix("Downloading"); })) << ::testing::PrintToString(ShownTexts());
            }
            EXPECT_TRUE(WaitOnLoop([&] { return fetched() && !ShowsPrefix("Downloading") && LeftInDownloads().empty(); }))
                << ::testing::PrintToString(ShownTexts()) << ::testing::PrintToString(LeftInDownloads());
            std::vector<std::string> texts;
            OnLoop([&] { texts = ShownTexts(); });
            EXPECT_FALSE(ShowsPrefix("Installed")) << ::testing::PrintToString(texts);

            SelectNext();
            EXPECT_TRUE(WaitOnLoop([&] { return Shows("Install Pad Pack?"); })) << ::testing::PrintToString(ShownTexts());
        });
        EXPECT_TRUE(fs::is_empty(chosen)) << "the folder holds what the server sent";
    }
    // From the script: the start bar's Ok, clicked where it is drawn.
    void ClickOk()
    {
        RAZ::Rect box;
        ASSERT_TRUE(WaitOnLoop([&] {
            RAZ::Object* text = FindShown([](RAZ::Object& o) { return TextOf(o) == "Install Pad Pack?"; });
            RAZ::Core::Object* ok = text ? text->GetNextSibling() : nullptr;
            if (ok && static_cast<RAZ::Object*>(ok)->Is<RAZ::Button>()) box = InWindow(static_cast<RAZ::Object&>(*ok));
            return ok && box.size.width > 0;
        })) << "no Ok beside the offer";
        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, std::to_string(int(box.origin.x + box.size.width / 2)),
                             std::to_string(int(box.origin.y + box.size.height / 2)), "click", "1"}));
    }
    // The files the program left in its downloads folder.
    std::vector<std::string> LeftInDownloads()
    {
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.Native("")))
            if (entry.path().parent_path().filename() == "downloads") left.push_back(entry.path().filename().string());
        return left;
    }
    static bool Shows(const std::string& text)
    {
        const std::vector<std::string> texts = ShownTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    static bool ShowsPrefix(const std::string& prefix, std::string* seen = nullptr)
    {
        for (const std::string& text : ShownTexts())
            if (text.rfind(prefix, 0) == 0)
            {
                if (seen) *seen = text;
                return true;
            }
        return false;
    }

    // The home's settings name the stand-in as the web server, as a user's "prefs" would.
    void NameTheServer()
    {
        Strova::Reference<Quib::Library> library = OpenLibrary();
        const std::string host = standIn.Host();
        Quib::Detail::StoreTextSetting(library->GetSettings(), velmo::Detail::kServerSetting,
                                       Strova::ArrayViewOfType<const char>(host.data(), u32(host.size())));
        ASSERT_TRUE(library->SaveSettings());
    }
    // The stand-in's chunks for every request chunk of the key (and first word, when given),
    // in the record service's batches of the namespace when one is named.
    void Route(Strova::Key key, const std::string& chunks, const std::string& space = "", const u32* word = nullptr) const
    {
        char name[40];
        if (word)
            std::snprintf(name, sizeof name, "chunks-%08x-%08x.bin", key.value, *word);
        else
            std::snprintf(name, sizeof name, "chunks-%08x.bin", key.value);
        std::string folder = standIn.ServerFolder();
        if (!space.empty()) fs::create_directories(folder += "/batch-" + space);
        std::ofstream(folder + "/" + name, std::ios::binary) << chunks;
    }
    // A login the library keeps from an earlier run: user 5 and a token, scrambled as stored.
    void SeedLogin()
    {
        Strova::Reference<Quib::Library> library = OpenLibrary();
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        encoder.Append(u32(5));
        encoder.Append("token-of-5", 10);
        Strova::Data::EncryptDecrypt64(Strova::System::GetSystemID(), bytes.GetRegion());
        Quib::Detail::StoreSetting(library->GetSettings(), velmo::Detail::kLogin, bytes.GetView());
        ASSERT_TRUE(library->SaveSettings());
    }
    bool WaitOnLoop(const std::function<bool()>& holds)
    {
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        for (;;)
        {
            bool done = false;
            OnLoop([&] { done = holds(); });
            if (done) return true;
            if (ProgramTest::Now() > until) return false;
            EXPECT_TRUE(Drawn());
        }
    }
    // Shows the Lirrow pane as Control+F does; true once its overlay offers "Login" and the
    // chooser says "No Repository".
    bool ShowsTheLoginOverlay(std::vector<std::string>& texts)
    {
        EXPECT_TRUE(Xdotool({"key", "--window", window, "ctrl+f"}));
        return WaitOnLoop([&] {
            texts = ShownTexts();
            return UnderOverlay(texts, "Login") && std::find(texts.begin(), texts.end(), "No Repository") != texts.end();
        });
    }
    // On the loop: the shown text field of the id, or null.
    static RAZ::TextEdit* Field(Strova::Key id)
    {
        RAZ::Object* found = FindShown([id](RAZ::Object& o) { return o.GetID() == id && o.Is<RAZ::TextEdit>(); });
        return found ? static_cast<RAZ::TextEdit*>(found) : nullptr;
    }
    static Quib::Wizard* Wizard()
    {
        RAZ::Object* found = FindShown([](RAZ::Object& o) { return o.Is<Quib::Wizard>(); });
        return found ? static_cast<Quib::Wizard*>(found) : nullptr;
    }
    static std::string WizardTitle()
    {
        Quib::Wizard* wizard = Wizard();
        if (!wizard) return "";
        std::string title;
        Walk(wizard->GetContent(), [&](RAZ::Object& o) {
            title = TextOf(o);
            return !title.empty();
        });
        return title;
    }

    // Tesseract's words over the box of the window, enlarged three times.
    std::vector<std::string> ReadBox(const RAZ::Rect& box)
    {
        const Testing::XwdImage image = ProgramTest::Dump(server->GetDisplay(), window);
        const int x0 = std::max(0, int(box.origin.x)), y0 = std::max(0, int(box.origin.y));
        const int x1 = std::min(int(image.width), int(box.origin.x + box.size.width));
        const int y1 = std::min(int(image.height), int(box.origin.y + box.size.height));
        Testing::XwdImage crop;
        crop.width = std::max(0, x1 - x0) * 3;
        crop.height = std::max(0, y1 - y0) * 3;
        crop.rgb.resize(std::size_t(crop.width) * crop.height * 3);
        for (int y = 0; y < int(crop.height); ++y)
            for (int x = 0; x < int(crop.width); ++x)
                for (int c = 0; c < 3; ++c)
                    crop.rgb[(std::size_t(y) * crop.width + x) * 3 + c] =
                        image.rgb[(std::size_t(y0 + y / 3) * image.width + x0 + x / 3) * 3 + c];
        std::vector<std::string> words;
        for (const ProgramTest::Word& word : ProgramTest::ReadWords(crop, home.Native("box.ppm")))
            words.push_back(word.text);
        return words;
    }

    // The stand-in's library of user 5, who is logged in and writes to it: the item "Warm"
    // (and with `cold`, "Cold" after it) of the sound pack "Pad Pack", whose file the
    // stand-in serves at /packs/Pads.zpk.
    void ServeThePadLibrary(bool cold = false);
    // From the script: the pane shown as Control+F does, "Factory Library" chosen once its
    // `rows` items are listed, and its item "Warm" selected with Down; the pack is then offered.
    void SelectWarm(Strova::Detail::WeakReference<RAZ::Object>& pane, u32 expected = 1)
    {
        EXPECT_TRUE(Xdotool({"key", "--window", window, "ctrl+f"}));
        ASSERT_TRUE(WaitOnLoop([] { return Repository() && Repository()->HasWindow(); })) << "no pane";
        OnLoop([&] { pane = Strova::Detail::WeakReference<RAZ::Object>(*Repository()); });

        // The chooser's "Factory Library", as a click on it selects it.
        Strova::Reference<RAZ::Menu> menu;
        OnLoop([&] {
            menu = RAZ::Menu::Create();
            Strova::Data::Dynamic arguments;
            arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                                    Strova::Reference<Strova::Object>(menu.Get()));
            RAZ::Event::Emit(Repository()->m_header->m_repository, RAZ::Keys::kMenuOpen, std::move(arguments));
        });
        RAZ::Object* entry = nullptr;
        ASSERT_TRUE(WaitOnLoop([&] {
            for (RAZ::Core::Object* c = menu->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
                if (TextOf(static_cast<RAZ::Object&>(*c)) == "Factory Library") entry = static_cast<RAZ::Object*>(c);
            return entry != nullptr;
        })) << ::testing::PrintToString(Entries(*menu));
        OnLoop([&] {
            Strova::Data::Dynamic arguments;
            arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                                    Strova::Reference<Strova::Object>(entry));
            RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(arguments));
            menu = Strova::Reference<RAZ::Menu>();
        });

        // The item is listed once both databases are in; Down in the focused list selects it.
        std::string seen;
        ASSERT_TRUE(WaitOnLoop([&] {
            Nimbrel::ViewImpl* view = Repository();
            RAZ::Object* browser = view ? &view->GetDatabaseView() : nullptr;
            if (!browser || !browser->Is<Nimbrel::DatabaseView>()) return false;
            const u32 rows = static_cast<Nimbrel::DatabaseView&>(*browser).GetQuery().GetResults().rows.GetSize();
            seen = std::to_string(rows) + " rows, title " + TextOf(view->m_header->m_repository);
            if (rows != expected) return false;
            RAZ::Object* list = FindShown([&](RAZ::Object& o) { return o.Is<RAZ::Vector>() && Contains(*browser, o); });
            if (list) list->Focus();
            return list != nullptr;
        })) << seen;
        std::vector<std::string> texts;
        OnLoop([&] { texts = ShownTexts(); });
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "Install Pad Pack?"), texts.end()) << "offered before a selection";
        EXPECT_TRUE(Xdotool({"key", "--window", window, "Down"}));
        EXPECT_TRUE(WaitOnLoop([&] {
            texts = ShownTexts();
            return std::find(texts.begin(), texts.end(), "Install Pad Pack?") != texts.end();
        })) << ::testing::PrintToString(texts);

    }

    static inline StandIn* s_server = nullptr;
    StandIn& standIn = *s_server;
    std::string window;
    std::string savedPath;
};

// The stand-in's library, as its repository list describes it.
constexpr u32 kFactory = 0x51;
const char kFactoryProperties[] = R"(<Properties name="Factory Library" group="Online" relevance="Tessaline"/>)";

std::string RepositoryList()
{
    return Chunk(Nimbrel::Cloud::kGetRepositories.value,
                 U32(kFactory) + U32(u32(std::strlen(kFactoryProperties))) + kFactoryProperties);
}

// The library's items and the shop's catalogue of products, their dependency. User 5 writes.
constexpr u32 kCatalogue = 0x52;
const std::string kItemsSchema = R"(<Properties name="Factory Library" write="5" dependencies="82" extensions="Shop"/>
<Structure><CString id="Name" flags="default"/><CString id="Path"/><UInt32 id="Volume"/></Structure>)";
const std::string kCatalogueSchema = R"(<Properties name="Products"/>
<Structure><CString id="Volume"/><CString id="Name"/><UInt32 id="Type"/><ArrayUInt32 id="Relevance"/>
<UInt32 id="ProductID"/><CString id="ContentURL"/></Structure>)";

// The synchronise answer: the schema, then one event adding each record's metadata.
std::string SyncAnswer(const std::string& schema, const std::vector<std::pair<u32, Strova::Data::Dynamic*>>& records)
{
    std::string events = U32(9);
    for (const auto& [uid, metadata] : records)
    {
        const Strova::Array<u8> meta = Nimbrel::EncodeMetaData(*metadata);
        events += std::string(1, '\0') + U32(uid) + std::string(1, '\0') + U32(meta.GetSize()) +
                  std::string(reinterpret_cast<const char*>(meta.GetData()), meta.GetSize());
    }
    const std::string value = U32(0) + U32(1) + U32(Nimbrel::kMetaData.value) + U32(Nimbrel::Cloud::kSchemaTag.value) +
                              U32(77) + U32(u32(schema.size())) + schema + U32(Nimbrel::Cloud::kEvents.value) +
                              U32(u32(events.size())) + events;
    return Chunk(Nimbrel::Cloud::kSynchronise.value, value);
}

Strova::Array<char> Text(const std::string& text) { return Strova::Array<char>(Strova::ArrayViewOfType<const char>(text.data(), u32(text.size()))); }

void LirrowWebRoad::ServeThePadLibrary(bool cold)
{
    NameTheServer();
    SeedLogin();
    namespace Lirrow = Tessaline::Lirrow;
    Route(Nimbrel::Cloud::kGetRepositories, RepositoryList(), "Lirrow");
    Strova::Data::Dynamic item, second, product;
    Nimbrel::SetMetaData(item, Nimbrel::CString, Lirrow::kName, Text("Warm"), false);
    Nimbrel::SetMetaData(item, Nimbrel::UInt32, Lirrow::kVolume, Strova::Key("[Pads]").value, false);
    Nimbrel::SetMetaData(second, Nimbrel::CString, Lirrow::kName, Text("Cold"), false);
    Nimbrel::SetMetaData(second, Nimbrel::UInt32, Lirrow::kVolume, Strova::Key("[Pads]").value, false);
    Nimbrel::SetMetaData(product, Nimbrel::CString, Lirrow::kVolume, Text("[Pads]"), false);
    Nimbrel::SetMetaData(product, Nimbrel::CString, Lirrow::kName, Text("Pad Pack"), false);
    Nimbrel::SetMetaData(product, Nimbrel::CString, Lirrow::kContentURL, Text(standIn.Host() + "/packs/Pads.zpk"), false);
    Nimbrel::SetMetaData(product, Nimbrel::UInt32, Lirrow::kType, Strova::Key("SoundPack").value, false);
    Nimbrel::SetMetaData(product, Nimbrel::ArrayUInt32, Strova::Key("Relevance"),
                         Strova::Array<u32>({QuibTest::kProductID, Strova::Key("Tessaline").value}), false);
    Nimbrel::SetMetaData(product, Nimbrel::UInt32, Lirrow::kProductID, QuibTest::kProductID, false);
    std::vector<std::pair<u32, Strova::Data::Dynamic*>> items = {{100, &item}};
    if (cold) items.push_back({101, &second});
    Route(Nimbrel::Cloud::kSynchronise, SyncAnswer(kItemsSchema, items), "Lirrow", &kFactory);
    Route(Nimbrel::Cloud::kSynchronise, SyncAnswer(kCatalogueSchema, {{200, &product}}), "Lirrow", &kCatalogue);
}

TEST_F(LirrowWebRoad, WithTheStandInAsWebServerThePaneShowsItsLoginOverlay)
{
    ASSERT_FALSE(UseDesktop().empty());
    NameTheServer();
    RunDesktop([&] {
        window = FindDesktopWindow();
        ASSERT_FALSE(window.empty()) << "no window";
        std::string named;
        OnLoop([&] {
            const Strova::Array<char> host = velmo::Detail::GetServer();
            named.assign(host.begin(), host.end());
        });
        EXPECT_EQ(named, standIn.Host()) << "the program reads the home's web server";
        std::vector<std::string> texts;
        EXPECT_TRUE(ShowsTheLoginOverlay(texts)) << ::testing::PrintToString(texts);
        u32 user = 1;
        OnLoop([&] { user = velmo::GetUserID(); });
        EXPECT_EQ(user, 0u) << "nobody is logged in";

        // Without the run's authority the stand-in's certificate is refused: a login fails
        // as it does offline, and no request reaches the stand-in.
        Platform::Http::SetSettings(Platform::Http::Settings());
        const unsigned before = standIn.RequestCount();
        std::string answer;
        Strova::Reference<velmo::Detail::HttpRequest> request;
        OnLoop([&] {
            request = velmo::Login(
                "writer@example.com", "Zebra7Quill", [&] { answer = "logged in"; },
                [&](const velmo::MessageList& lines) { answer = lines.Empty() ? "?" : std::string(lines[0].begin(), lines[0].end()); });
        });
        EXPECT_TRUE(WaitOnLoop([&] { return !answer.empty(); }));
        EXPECT_EQ(answer, "No Connection");
        EXPECT_EQ(standIn.RequestCount(), before);
        OnLoop([&] { request = Strova::Reference<velmo::Detail::HttpRequest>(); });
    });
}

// From the overlay's "Login": the terms read to their end and agreed with Return, the e-mail
// and the password typed, Return sends the login; the stand-in answers user 5's token.
TEST_F(LirrowWebRoad, ALoginTypedIntoTheOverlayListsTheLocalAndTheOnlineRepositories)
{
    ASSERT_TRUE(Testing::ExpectTool("tesseract", "tesseract-ocr"));
    ASSERT_FALSE(UseDesktop().empty());
    NameTheServer();
    Route(velmo::Detail::kLogin, Chunk(0, U32(5) + "token-of-5"));
    Route(Nimbrel::Cloud::kGetRepositories, RepositoryList(), "Lirrow");
    const std::string email = "writer@example.com", password = "Zebra7Quill";
    RunDesktop([&] {
        window = FindDesktopWindow();
        ASSERT_FALSE(window.empty()) << "no window";
        std::vector<std::string> texts;
        ASSERT_TRUE(ShowsTheLoginOverlay(texts)) << ::testing::PrintToString(texts);

        // "Login", clicked where it is drawn.
        RAZ::Rect box;
        OnLoop([&] {
            if (RAZ::Object* login = FindShown([](RAZ::Object& o) { return o.Is<RAZ::Button>() && TextOf(o) == "Login"; }))
                box = InWindow(*login);
        });
        ASSERT_GT(box.size.width, 0.0f) << "no Login button";
        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, std::to_string(int(box.origin.x + box.size.width / 2)),
                             std::to_string(int(box.origin.y + box.size.height / 2)), "click", "1"}));
        ASSERT_TRUE(WaitOnLoop([] { return WizardTitle() == "Cloud Services"; })) << WizardTitle();
        // The terms scroll to their end (End in the focused text); Return then agrees.
        std::string title;
        const double until = ProgramTest::Now() + ProgramTest::kPatience;
        for (;;)
        {
            OnLoop([&] { title = WizardTitle(); });
            if (title != "Cloud Services" || ProgramTest::Now() > until) break;
            EXPECT_TRUE(Xdotool({"key", "--window", window, "End"}));
            OnLoop([&] { title = WizardTitle(); });
            if (title == "Cloud Services")
            {
                EXPECT_TRUE(Xdotool({"key", "--window", window, "Return"}));
            }
        }
        ASSERT_EQ(title, "Please enter your account details");

        // The empty e-mail field has the focus; the password is typed where a click puts it.
        EXPECT_TRUE(Xdotool({"type", "--window", window, "--delay", "20", email}));
        OnLoop([] {
            if (RAZ::TextEdit* field = Field(Strova::Key("pwd"))) field->Focus();
        });
        EXPECT_TRUE(Xdotool({"type", "--window", window, "--delay", "20", password}));
        std::string typed;
        ASSERT_TRUE(WaitOnLoop([&] {
            RAZ::TextEdit* field = Field(Strova::Key("email"));
            typed = field ? TextOf(field->GetContent()) : "";
            return typed == email;
        })) << typed;

        // On the screen the e-mail reads back and the password does not.
        OnLoop([&] {
            if (Quib::Wizard* wizard = Wizard()) box = InWindow(*wizard);
        });
        ASSERT_GT(box.size.width, 0.0f);
        const std::vector<std::string> words = ReadBox(box);
        const auto holds = [&](const std::string& part) {
            return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.find(part) != std::string::npos; });
        };
        EXPECT_TRUE(holds("example")) << ::testing::PrintToString(words);
        EXPECT_FALSE(holds("Zebra") || holds("Quill")) << ::testing::PrintToString(words);

        EXPECT_TRUE(Xdotool({"key", "--window", window, "Return"}));
        u32 user = 0;
        ASSERT_TRUE(WaitOnLoop([&] {
            user = velmo::GetUserID();
            return user == 5 && !Wizard();
        })) << "user " << user << ", wizard " << WizardTitle();
        EXPECT_TRUE(WaitOnLoop([] { return !UnderOverlay(ShownTexts(), "Login"); })) << "the overlay went";

        // The chooser, as a click on the repository's name opens it.
        Strova::Reference<RAZ::Menu> menu;
        OnLoop([&] {
            Nimbrel::ViewImpl* view = Repository();
            if (!view) return;
            menu = RAZ::Menu::Create();
            Strova::Data::Dynamic arguments;
            arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu),
                                    Strova::Reference<Strova::Object>(menu.Get()));
            RAZ::Event::Emit(view->m_header->m_repository, RAZ::Keys::kMenuOpen, std::move(arguments));
        });
        ASSERT_FALSE(menu.IsNull()) << "no repository view";
        std::vector<std::string> entries;
        const auto has = [&](const std::string& name) { return std::find(entries.begin(), entries.end(), name) != entries.end(); };
        EXPECT_TRUE(WaitOnLoop([&] {
            entries = Entries(*menu);
            return has("My Patches") && has("My Samples") && has("Factory Library") && !has("Contacting server...");
        })) << ::testing::PrintToString(entries);
        // The local section (no group) and the stand-in's group, each under its heading.
        EXPECT_EQ(entries, (std::vector<std::string>{"", "My Patches", "My Samples", "Online", "Factory Library"}));
        OnLoop([&] { menu = Strova::Reference<RAZ::Menu>(); });
    });

    // Neither the settings nor anything else the program wrote holds the password.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.Native("")))
    {
        if (!entry.is_regular_file() || entry.path().filename() == "box.ppm") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
    }
}

// The stand-in's library chosen from the chooser: its item "Warm" belongs to "Pad Pack", a
// sound pack not installed, so selecting it offers the pack; user 5 writes to the library, so
// its "Admin" button opens the content tool in a second top-level window.
TEST_F(LirrowWebRoad, TheOnlineLibraryOffersAnUninstalledPackAndItsWriterOpensTheAdminWindow)
{
    ASSERT_FALSE(UseDesktop().empty());
    ServeThePadLibrary();
    Strova::Detail::WeakReference<RAZ::Object> pane;
    RunDesktop([&] {
        window = FindDesktopWindow();
        ASSERT_FALSE(window.empty()) << "no window";
        ASSERT_NO_FATAL_FAILURE(SelectWarm(pane));

        // The writer's "Admin" button, clicked where it is drawn.
        RAZ::Rect box;
        ASSERT_TRUE(WaitOnLoop([&] {
            RAZ::Object* admin = FindShown([](RAZ::Object& o) { return o.Is<RAZ::Button>() && TextOf(o) == "Admin"; });
            if (admin) box = InWindow(*admin);
            return admin != nullptr;
        })) << "no Admin button for the writer";
        EXPECT_TRUE(Xdotool({"mousemove", "--window", window, std::to_string(int(box.origin.x + box.size.width / 2)),
                             std::to_string(int(box.origin.y + box.size.height / 2)), "click", "1"}));
        EXPECT_FALSE(FindDesktopWindow("Admin").empty()) << "no Admin window";
    });
    // The pane went with the program: nothing of its window outlives it (a plug-in host opens
    // the next instance in the same process).
    EXPECT_FALSE(pane.IsAlive()) << "the pane outlived the program";
}

// The offered pack confirmed with the start bar's Ok: the folder dialog (zenity, stood in)
// names the folder, the download bar counts down what is left, and the pack lands in that
// folder, is announced and counts as installed: selecting its item again offers nothing.
TEST_F(LirrowWebRoad, AConfirmedPackDownloadsIntoTheChosenFolderAndIsInstalled)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string chosen = home.Native("My Packs");
    const std::string served = ServePadPack(400000, chosen);
    // Slow enough for the bar to be seen.
    std::ofstream(standIn.ServerFolder() + "/slow") << 400000;
    Strova::Detail::WeakReference<RAZ::Object> pane;
    RunDesktop([&] {
        ASSERT_NO_FATAL_FAILURE(ConfirmTheOffer(pane));
        std::string caption;
        EXPECT_TRUE(WaitOnLoop([&] { return ShowsPrefix("Downloading (", &caption); }))
            << ::testing::PrintToString(ShownTexts());
        EXPECT_EQ(caption, "Downloading (0mb)") << "what is left, in whole mebibytes";
        EXPECT_TRUE(WaitOnLoop([&] { return !Shows("Install Pad Pack?"); })) << "the offer goes as the download starts";
        EXPECT_TRUE(WaitOnLoop([&] { return ShowsPrefix("Installed Pad Pack"); }))
            << ::testing::PrintToString(ShownTexts());
        EXPECT_TRUE(WaitOnLoop([&] { return !ShowsPrefix("Downloading"); })) << "the bar goes when it is done";

        // The pack's other item selected: the pack is installed, so nothing is offered.
        SelectNext();
        std::vector<std::string> texts;
        OnLoop([&] { texts = ShownTexts(); });
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "Install Pad Pack?"), texts.end()) << ::testing::PrintToString(texts);
    });
    std::ifstream in(chosen + "/Pads.zpk", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), served);
    EXPECT_TRUE(LeftInDownloads().empty()) << ::testing::PrintToString(LeftInDownloads());
}

// The server stops sending half way: the stall limit ends the transfer, nothing reaches the
// chosen folder or stays in the downloads folder, and the item offers its pack again.
TEST_F(LirrowWebRoad, ADownloadCutHalfWayLeavesNothingAndIsOfferedAgain)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string chosen = home.Native("My Packs");
    ServePadPack(400000, chosen);
    std::ofstream(standIn.ServerFolder() + "/cut") << 150000;
    Platform::Http::Settings settings = Platform::Http::GetSettings();
    settings.lowSpeedSeconds = 2;
    Platform::Http::SetSettings(settings);
    ExpectAFailedDownload(chosen, true);
}

// The server sends a page of its own in place of the pack: it is not installed, is not left
// in the folder (where it would pass for the pack at the next offer), and the pack is
// offered again.
TEST_F(LirrowWebRoad, APageInPlaceOfThePackIsNotInstalledAndThePackIsOfferedAgain)
{
    ASSERT_FALSE(UseDesktop().empty());
    const std::string chosen = home.Native("My Packs");
    ServePadPack(1000, chosen);
    std::ofstream(standIn.ServerFolder() + "/files/packs/Pads.zpk", std::ios::trunc) << "<html>502 Bad Gateway</html>";
    ExpectAFailedDownload(chosen, false);
}
} // namespace
} // namespace SoundTest
