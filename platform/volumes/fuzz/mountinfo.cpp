/*
 * Feeds arbitrary bytes through the listing as a mount table and traps when a volume comes out
 * with an empty or relative mount point; the boot identifier's value is not checked.
 */
#include "platform/volumes/volumes.h"

#include <cstddef>
#include <cstdint>

namespace
{
class Bytes final : public Platform::Volumes::Environment
{
public:
    explicit Bytes(std::string text) : m_text(std::move(text)) {}
    std::string ReadMountInfo() override { return m_text; }
    // Empty answers make the listing name a volume from its mount point or source.
    std::string GetLabel(unsigned, unsigned) override { return {}; }
    std::string GetUuid(unsigned, unsigned) override { return {}; }
    std::string GetMachineId() override { return {}; }
    bool IsFolder(const std::string&) override { return true; }

private:
    std::string m_text;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes environment(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& volume : Platform::Volumes::List(environment))
        if (volume.mountPoint.empty() || volume.mountPoint[0] != '/') __builtin_trap();
    Platform::Volumes::GetBootVolumeId(environment);
    return 0;
}
