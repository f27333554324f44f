// The main view's online library pane: the repository view for the product's client.
#include "app/ui/shell_hooks.h"
#include "lirrow/library.h"
#include "nimbrel/views/view.h"

namespace Tessaline::Lirrow
{
namespace
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

// Fits a repository view to the shell's pane interface by passing each call on to it.
class Pane final : public iLirrowPane
{
public:
    explicit Pane(Reference<Nimbrel::View> shown) : view(std::move(shown))
    {
        view->SetAlignment(0, 3, 3);
        view->SetParent(*this);
    }

    void EnableBigView(bool big) override { view->EnableBigView(big); }
    // The mask keeps the area between 0 and 3, so 5 becomes 1.
    RAZ::Object& GetClientArea(u32 area) override { return view->GetClientArea(Nimbrel::View::ClientArea(area & 3)); }
    void StartQuickSearch() override
    {
        RAZ::Object& browser = view->GetDatabaseView();
        // The cast is unchecked, so the type is tested first; with any other kind of browser the
        // call does nothing.
        if (browser.Is<Nimbrel::DatabaseView>()) static_cast<Nimbrel::DatabaseView&>(browser).StartQuickSearch();
    }
    void Encode(Data::Encoder& encoder) const override { view->Encode(encoder); }
    void Decode(Data::Decoder& decoder) override { view->Decode(decoder); }

    Reference<Nimbrel::View> view;
};

// Gives a null reference when no view could be made, so the caller has to test the result.
Reference<iLirrowPane> CreatePane(Key domain, Key recordClass, const RAZ::Style& style)
{
    Reference<Nimbrel::View> view = Nimbrel::View::Create(GetClient(), domain, recordClass, style);
    if (view.IsNull()) return Reference<iLirrowPane>();
    return Reference<iLirrowPane>(new (*Strova::Detail::kStandardAllocator) Pane(std::move(view)));
}

struct Install
{
    // Runs during static initialisation, which sets the hook without any call from the shell.
    Install() { g_createlirrowpane = &CreatePane; }
} g_install;
} // namespace
} // namespace Tessaline::Lirrow
