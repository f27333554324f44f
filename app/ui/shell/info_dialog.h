#pragma once
// The "Info" page of the preferences dialog: the running build (version, date, architecture)
// and the optional features: a button asks the maker's web API which ones this user may try,
// a "Configure" pop-up switches them on and off. Main thread only.
#include "quib/kit/graphics.h"
#include "quib/kit/prefs_dialog.h"
#include "strova/core/array.h"
#include "strova/core/key.h"

#include <utility>
#include <vector>

namespace Quib
{
// One labelled row of an information page.
InfoRow* CreateInfoItem(const CSS& css, ArrayViewOfType<const wchar_t> label, ArrayViewOfType<const wchar_t> value);
} // namespace Quib

namespace Tessaline
{
// The request's chunk of display names.
inline constexpr Strova::Key kFeatureInfoChunk{"Info"};

class InfoDialog : public Quib::PrefsDialog::Page
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit InfoDialog(Quib::PrefsDialog& dialog);
    ~InfoDialog() override;

    // Builds the page again from the build and the stored feature set.
    void OnUpdate() override;
    // The "Configure" menu: one check option per named feature, in key order.
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    Quib::PropertyForm buildForm;
    Quib::PropertyForm featuresForm;
    // The packed version the "Version" row shows: the product's class record's.
    Strova::u32 version;
};

InfoDialog& CreateInfoDialog(Quib::PrefsDialog& dialog);

namespace Detail
{
// The display names stored by the request's answer, in key order; a record past the bytes
// ends the list.
std::vector<std::pair<Strova::u32, Strova::Array<wchar_t>>> ReadFeatureNames();
// Inverts one feature of the stored set (a key not in it does nothing), drops the cached set
// and restarts the editors.
void ToggleBetaFeature(Strova::u32 key);
// Sends the optional-feature request, held by the button while it runs.
void CheckForBetaFeatures(Strova::RAZ::Object& button);
} // namespace Detail
} // namespace Tessaline
