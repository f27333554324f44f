#pragma once
// The library settings a user's earlier sessions left, written where the program, or a host
// loading the plug-in, reads them.
#include "quib/settings.h"
#include "strova/data/encoder.h"
#include "strova/file/property_set.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace ProgramTest
{
// Under `dataHome`, the user's XDG_DATA_HOME.
inline void WriteProductSettings(const std::string& dataHome, const Strova::File::PropertySet& settings)
{
    Strova::Array<Strova::u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    settings.Encode(encoder);
    const std::filesystem::path product = std::filesystem::path(dataHome) / "Morvaine" / "Tessaline";
    std::filesystem::create_directories(product);
    std::ofstream(product / "prefs", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::streamsize>(bytes.GetSize()));
}

// Been through the quick-start guide: it is not offered again. Tests that drive the window start
// so, or the guide, offered on a first start, would take their clicks.
inline void SeeTheGuide(Strova::File::PropertySet& settings)
{
    Quib::Detail::StoreFlag(settings, Strova::Key("QuickStart"), false);
}
} // namespace ProgramTest
