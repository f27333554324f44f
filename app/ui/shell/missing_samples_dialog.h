#pragma once
// The dialog that repairs a patch whose sample files cannot be found: it lists the missing
// files, proposes the folders they used to lie in, and lets the user locate or give up each
// folder or file. It opens by itself while anything is missing and closes once nothing is.
// Main thread only.
#include "quib/kit/graphics.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/dialog.h"
#include "strova/glx/form.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"
#include "strova/glx/vector.h"

namespace Tessaline
{
class Instance;

class MissingSamplesDialog : public Strova::RAZ::Dialog
{
public:
    using WText = Strova::Array<wchar_t>;
    using WView = Strova::ArrayViewOfType<const wchar_t>;

    static const Strova::ObjectClass kObjectType;

    MissingSamplesDialog(Instance& instance, Strova::RAZ::Object& parent);
    ~MissingSamplesDialog() override;

    void OnResourcePoolNotification(Strova::u32 kind, const WText& first, const WText& second);
    Strova::RAZ::Object& OnCreateItem(Strova::u32 index);
    void SetMode(Strova::u32 mode);
    bool FindFolders();
    // Asks the user for the new place of one missing sample file.
    static void ResolveFile(const WText& path);
    void OnClickLocate();
    void OnClickDiscard();

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;

    // The folders that cover the missing files' folders: each folder that still exists is
    // kept whole, and the first level at which two folders part ways and which is gone from
    // this computer covers both. Empty for fewer than two files.
    static Strova::Array<WText> ProposeFolders(Strova::ArrayViewOfType<const WText> missing);

    Instance& instance;
    Strova::File::ResourcePool::Listener poolListener;
    // 0 the folders, 1 the files.
    Strova::u32 mode = 0;
    Strova::Array<WText> folders;
    Strova::Array<WText> missing;
    Strova::RAZ::Object foldersPage;
    Strova::RAZ::Object filesPage;
    Quib::PropertyTabs tabs;
    Strova::RAZ::Object& tabStrip;
    Quib::VectorScroller scroller;
    Strova::RAZ::Vector& list;
    Strova::RAZ::Button locate;
    // Takes the footer's free width, so that Discard sits at its far end.
    Strova::RAZ::Object footerGap;
    Strova::RAZ::Button discard;
    // Raised while the dialog itself changes the tab, so that the tab's own event is ignored.
    Strova::u32 changeGuard = 0;

private:
    Strova::File::ResourcePool& GetPool() const;
    const Strova::Array<WText>& Shown() const { return mode == 0 ? folders : missing; }
    void ShowTab(Strova::u32 index);
};
} // namespace Tessaline
