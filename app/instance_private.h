#pragma once
#include "app/instance.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/file_system.h"

namespace Tessaline
{
class Instance::Private
{
public:
    static Engine::Root& CreateEngine(Instance& instance);
    static void OnPropertySetNotification(Instance& instance, Strova::u32 notification);
    static void Connect(Instance& instance, Strova::u32 notification);
    static void OnStoreSession(Instance& instance);
    static void OnRestoreSession(Instance& instance);
    static void RestoreRoot(Instance& instance);

    // Serves the files carried in the instance's state under the paths they were stored
    // with. Its maximum is the size limit of what it encodes (0 where it only opens files).
    class Resources : public Strova::File::FileSystem::Locator
    {
    public:
        static const Strova::ObjectClass kObjectType;
        static constexpr Strova::Key kEmbed{"Embed"};

        Resources(Instance& instance, Strova::u64 maximum);

        // u32 count, then per file: u32 length, its 16-bit units and a 0 unit, u32 size and the
        // bytes; count 0 when the files the root uses reach the maximum.
        void Encode(Strova::Data::Encoder& encoder) const;
        // Replaces the instance's table; reading stops at the first entry the bytes do not
        // hold.
        void Decode(Strova::Data::Decoder& decoder);
        bool OnOpen(WText& path, Strova::File::InStream& stream, Strova::u64& fileTime) const override;

    private:
        Instance& m_instance;
        Strova::u64 m_maximum;
    };

    // The embedding setting: the flag, then the 32-bit maximum (16 MiB when absent).
    struct Embedding
    {
        bool on = false;
        Strova::u64 maximum = 0x1000000u;
    };
    static Embedding ReadEmbedding();

    // The decoded table form, for the fuzz target and the tests. `whole`, when given, tells
    // whether every entry read and nothing was left after the last.
    static Instance::Resources DecodeResources(Strova::ArrayViewOfType<const Strova::u8> bytes, bool* whole = nullptr);
};
} // namespace Tessaline
