/*
 * Shows the description of the product picked in the browser's query. OnClock compares the query's
 * revision with the last one seen and calls Update on a change. OnUpdate then parses the
 * description file as it stands on disk and requests the chunk from the product database. When the
 * answer arrives, OnDownload reads the file again and calls Update only if its checksum has
 * changed.
 */
#include "lirrow/views/info_panel.h"
#include "app/ui/styles.h"
#include "lirrow/library.h"
#include "lirrow/views/markup.h"
#include "strova/data/checksum.h"
#include "strova/file/path.h"
#include "strova/glx/viewport.h"

#include <cstring>

namespace Tessaline::Lirrow
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

namespace
{
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A null parent or an unknown key gives the null style, so callers can use the result without a
// test.
const RAZ::Style& Child(const RAZ::Style* parent, Key key)
{
    const RAZ::Style* found = parent ? parent->QueryChildByID(key, &NullStyle()) : nullptr;
    return found ? *found : NullStyle();
}
} // namespace

const ObjectClass InfoPanel::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<InfoPanel>::value,
                                         "Tessaline::Lirrow::InfoPanel", Key("Tessaline::Lirrow::InfoPanel"));

// The last revision starts one below the query's, for example 4 when the query is at 5, so the
// first OnClock already updates the panel.
InfoPanel::InfoPanel(iShop& shop, Nimbrel::DatabaseView& view)
    : m_shop(&shop), m_query(&view.GetQuery()), m_lastRevision(view.GetQuery().revision - 1)
{
    m_class = &kObjectType;
    RAZ::ViewPort& scroller = *new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(false, false, true);
    m_content = new (*Strova::Detail::kStandardAllocator) RAZ::Object();
    scroller.SetContent(*m_content);
    const RAZ::Style& panel = Child(styles ? styles->lirrowExtensions : nullptr, Key("InfoPanel"));
    SetStyle(panel);
    scroller.SetStyle(styles && styles->browserList ? *styles->browserList : NullStyle());
    m_content->SetStyle(Child(&panel, Key("Description")));
    scroller.SetAlignment(1, 3, 3);
    scroller.SetParent(*this);
    EnableOnClock(true);
}

InfoPanel::~InfoPanel() = default;

void InfoPanel::OnClock(float)
{
    if (m_query->revision == m_lastRevision) return;
    m_lastRevision = m_query->revision;
    Update();
}

// Takes the first product filter in the query's stages and only the first 4 bytes of its values,
// so with several products selected the first one is shown. Returns 0 for no product filter or one
// with fewer than 4 bytes.
u32 InfoPanel::GetSelectedProduct() const
{
    for (const Nimbrel::Query::Stage& stage : m_query->GetStages())
        for (const Nimbrel::Query::Filter& filter : stage)
        {
            if (filter.key != kProduct) continue;
            if (filter.values.GetSize() < 4) return 0;
            u32 tag;
            std::memcpy(&tag, filter.values.GetData(), 4);
            return m_shop->ProductTagToUID(Key(tag));
        }
    return 0;
}

void InfoPanel::OnUpdate()
{
    const u32 unique = GetSelectedProduct();
    if (unique == 0)
    {
        m_content->Clear();
        return;
    }
    Nimbrel::Database& products = m_shop->GetProducts();
    const Key description(std::string_view(kDescription.name.GetData(), kDescription.name.GetSize()));
    const Array<wchar_t> path = products.GetChunkPath(unique, description);
    // Read before the request is made, so text already on disk shows without waiting for the
    // answer.
    const Array<u8> bytes = File::Open(path.GetView());
    // The answer may come after the panel has gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    m_request = products.GetChunks(
        ArrayViewOfType<const Key>(&description, 1), ArrayViewOfType<const u32>(&unique, 1),
        [self, path] {
            if (self.IsAlive()) static_cast<InfoPanel*>(self.Get())->OnDownload(path);
        },
        [] {});
    m_shop->Hold(Reference<Nimbrel::Request>(m_request));
    ParseMarkup(bytes.GetView(), *m_content);
}

void InfoPanel::OnDownload(const Array<wchar_t>& path)
{
    const Array<u8> bytes = File::Open(path.GetView());
    const u32 checksum = Data::CalculateChecksum32(bytes.GetView());
    // Ends the cycle, since an update requests the chunk again: a first answer with new bytes
    // redraws, and the next one with the same bytes stops here.
    if (checksum == m_lastChecksum) return;
    m_lastChecksum = checksum;
    ++m_redraws;
    Update();
}
} // namespace Tessaline::Lirrow
