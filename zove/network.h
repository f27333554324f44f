#pragma once
#include "strova/core/array.h"
#include "strova/core/reference.h"
#include "strova/data/history.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "zove/core_network.h"
#include "zove/module.h"

namespace Zove
{
namespace Internal
{
class NetworkTransaction;
}

// One whole patch: the core network, the root module every top-level module hangs under,
// the undo history, the files it reads through, and the messages for the user.
class Network : public Core::Network, public Strova::Data::History
{
public:
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using WText = Strova::Array<wchar_t>;
    static constexpr Strova::u32 kMessageSlots = 32;

    explicit Network(Strova::File::ResourcePool& pool);
    ~Network() override;

    Module& GetRoot() { return m_root; }
    const Module& GetRoot() const { return m_root; }
    Strova::File::FileSystem& GetFileSystem() const { return *m_fileSystem; }
    Strova::File::ResourcePool& GetResourcePool() const { return *m_pool; }

    void EnableAutoRefresh(bool enable);
    void OnSamplePoolNotification(Strova::u32 code, const WText& first, const WText& second);

    // Any thread may post. Unread texts beyond 32 are overwritten by newer ones; the reader
    // still takes one entry per post and gets empty texts for the surplus.
    void PostMessage(WView text);
    WText GetNextMessage();

    WText GetHistoryDescription(const Strova::Data::History::Item& item) const;
    Internal::NetworkTransaction& AquireTransaction(WView label);
    Internal::NetworkTransaction& AquireNullTransaction();

    void OnUndo(Strova::Data::Decoder& record) override;
    void OnRedo(Strova::Data::Decoder& record) override;
    // Pieces of u32 size and that many bytes, to the end; a piece reaching past the end stops
    // the split and marks the decoder failed.
    static Strova::Array<Strova::Data::Decoder> Split(Strova::Data::Decoder& decoder);
    void OnUndoTransaction(Strova::Data::Decoder& archive);
    void OnRedoTransaction(Strova::Data::Decoder& archive);
    void OnUndoComponent(Module& module, Strova::Data::Decoder& record, bool redo);
    void OnUndoPreset(Module& module, Strova::Data::Decoder& record, bool redo);

    WText lastError;
    Internal::NetworkTransaction* openTransaction = nullptr;

private:
    class Root final : public Module
    {
    public:
        explicit Root(Network& network);
        Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    };
    struct Slot
    {
        Strova::u32 guard = 0;
        Strova::s64 index = -1;
        WText text;
    };
    void ApplyArchive(Strova::Data::Decoder& archive, bool redo);
    Module* FindModule(Strova::Data::Decoder& archive);

    Strova::File::FileSystem* m_fileSystem;
    Strova::File::ResourcePool* m_pool;
    Slot m_slots[kMessageSlots];
    Strova::u32 m_write = 0;
    Strova::u32 m_read = 0;
    Strova::File::ResourcePool::Listener m_poolListener;
    Root m_root;
};

// The first module of the patch, depth-first from the root, whose class derives from the
// external input ("Zove::ExtIn"); null when there is none.
Module* RetrieveModule(Network& network);
} // namespace Zove
