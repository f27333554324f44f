#pragma once
// A module database for the plug-in view's tests: the records a test adds (from the catalogue
// fake), properties and user properties per plug-in, and the calls that change them recorded.
#include "app/ui/modules/tests/fake_module_catalogue.h"
#include "engine/plugins/plugin_record.h"
#include "strova/glx/utilities.h"

#include <map>
#include <string>
#include <vector>

namespace PluginViewTesting
{
using Properties = Tessaline::ModuleDatabase::Properties;
using Tessaline::PluginID;

class RecordingDatabase : public ModulesTest::FakeCatalogue
{
public:
    const Properties& GetProperties(PluginID id) const override
    {
        const auto it = stored.find(id);
        return it == stored.end() ? none : it->second;
    }
    const Properties& GetUserProperties(PluginID id) const override
    {
        const auto it = user.find(id);
        return it == user.end() ? none : it->second;
    }
    void SetProperties(PluginID id, const Properties& properties) override
    {
        stored.insert_or_assign(id, Properties(properties));
        ++writes;
    }
    void ClearUserProperties(PluginID id) override { cleared.push_back(id); }
    bool CanUpdateDatabase() const override { return canUpdate; }
    void UpdateDatabase(PluginID id) override { submitted.push_back(id); }
    void SetThumbnail(PluginID id, const Thumbnail& bitmap, Strova::Key origin) override
    {
        thumbnails.push_back({id, Strova::Get<0>(bitmap).width, Strova::Get<0>(bitmap).height, origin.value});
    }
    struct Stored
    {
        PluginID id;
        int width, height;
        Strova::u32 origin;
        bool operator==(const Stored&) const = default;
    };
    std::vector<Stored> thumbnails;
    // A picture of the image size (the null object while it is zero).
    Strova::Reference<Strova::RAZ::Object> CreatePluginImage(PluginID id, bool) override
    {
        pictured.push_back(id);
        if (imageSize.width <= 0.0f) return {};
        Strova::Reference<Strova::RAZ::Object> picture(new (*Strova::Detail::kStandardAllocator) Strova::RAZ::Object());
        // Unplaced, as the database's pictures come: only a layout tells their size.
        Strova::RAZ::SetBounds(*picture, Strova::Key("picture"), imageSize, imageSize);
        return picture;
    }

    // The record the XML export writes (none while null).
    Strova::Reference<Strova::Data::Dynamic> GetInfo(PluginID) const override { return info; }
    Strova::Reference<Strova::Data::Dynamic> info;

    std::map<PluginID, Properties> stored, user;
    Properties none;
    int writes = 0;
    std::vector<PluginID> cleared, submitted;
    bool canUpdate = false;
    Strova::RAZ::Size imageSize{0.0f, 0.0f};
    std::vector<PluginID> pictured;
};

inline void Put(Properties& properties, Strova::Key key, const std::string& bytes)
{
    Tessaline::Engine::PluginRecord::SetField(
        properties, key,
        Strova::ArrayViewOfType<const Strova::u8>(reinterpret_cast<const Strova::u8*>(bytes.data()), Strova::u32(bytes.size())));
}
// The field's bytes as text, or "<absent>".
inline std::string Text(const Properties& properties, const char* key)
{
    Strova::Object* found = nullptr;
    properties.OnQueryObject(Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Strova::Key(key)), found);
    if (!found) return "<absent>";
    const auto bytes = Tessaline::Engine::PluginRecord::GetField(properties, Strova::Key(key));
    return std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}
} // namespace PluginViewTesting
