#pragma once
// The repository view: a header with the repository chooser and the activity bar above the
// browser of the open repository; a login overlay while nobody is logged in. Main thread only.
#include "nimbrel/views/database_view.h"

namespace Nimbrel
{
class View : public Strova::RAZ::Object
{
public:
    static const ObjectClass kObjectType;
    using Repository = Tuple<Key, Key>;
    enum ClientArea : u32
    {
        kArea0 = 0,
        kArea1 = 1,
        kTabs = 2,
        kArea3 = 3,
    };

    // The client key, the repository shown until the settings name another, the style.
    static Reference<View> Create(Key client, Key domain, Key classKey, const Strova::RAZ::Style& style);

    // The client whose repositories the chooser lists, from its next request on.
    virtual void SetClientID(Key client) = 0;
    virtual void EnableBigView(bool enable) = 0;
    virtual bool BigViewEnabled() const = 0;
    virtual Strova::RAZ::Object& GetClientArea(ClientArea area) = 0;
    virtual void Open(Key domain, Key classKey) = 0;
    // The open repository's browser; the null object when none could be made.
    virtual Strova::RAZ::Object& GetDatabaseView() = 0;
    // The open repository and the browser state of each repository that was open.
    virtual void Decode(Data::Decoder& decoder) = 0;
    virtual void Encode(Data::Encoder& encoder) const = 0;

protected:
    View();
};
} // namespace Nimbrel
