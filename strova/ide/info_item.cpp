// The key and value row of the panels' lists.
#include "strova/glx/constants.h"
#include "strova/glx/utilities.h"
#include "strova/ide/console.h"

namespace Strova::IDE::Detail
{
namespace
{
class InfoItem final : public RAZ::Object
{
public:
    // The clip mode given by the caller applies to the value only; the key label has a fixed mode
    // of 0.
    InfoItem(const Array<wchar_t>& key, const ArrayViewOfType<const wchar_t>& value, RAZ::Text::Clip clip)
        : keyLabel(new (*Strova::Detail::kStandardAllocator) RAZ::Label(key.GetView(), 0)),
          valueLabel(new (*Strova::Detail::kStandardAllocator) RAZ::Label(value, clip))
    {
        for (RAZ::Label* label : {keyLabel.Get(), valueLabel.Get()})
            label->EnableMouse(false, false);
        EnableAutoFit(false, true, true);
        valueLabel->EnableAutoFit(false, true, true);
        OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key(1u)),
                      Reference<Strova::Object>(Strova::Detail::NullInstance<RAZ::Object>::instance));
        // Along the row the key keeps its own width and the value takes the space left over;
        // across it both fill the height. The key gets its parent first, so it stands before the
        // value.
        keyLabel->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        valueLabel->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
        keyLabel->SetParent(*this);
        valueLabel->SetParent(*this);
    }

    void OnSetStyle(const RAZ::Style& style) override
    {
        // A style without a "Key" or "Value" child yields the null style, so the dereference below
        // has an object in either case.
        const RAZ::Style* null = Strova::Detail::NullInstance<RAZ::Style>::instance;
        keyLabel->SetStyle(*style.QueryChildByID(Key("Key"), null));
        valueLabel->SetStyle(*style.QueryChildByID(Key("Value"), null));
    }

    Reference<RAZ::Label> keyLabel;
    Reference<RAZ::Label> valueLabel;
};
} // namespace

// The concrete row type stays private to this namespace; callers handle the row as a plain object
// and own it through the returned reference.
Reference<RAZ::Object> CreateInfoItem(const Array<wchar_t>& key, const ArrayViewOfType<const wchar_t>& value,
                                      RAZ::Text::Clip clip)
{
    return Reference<RAZ::Object>(new (*Strova::Detail::kStandardAllocator) InfoItem(key, value, clip));
}
} // namespace Strova::IDE::Detail
