#pragma once
// The registry over a pool whose reload checks the test counts and whose changed files the test
// names.
#include "strova/data/dynamic.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/desktop.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/ide/global.h"

#include <string>
#include <vector>

namespace IdeTest
{
using namespace Strova;

// A pool that opens nothing: Reload counts and announces the paths the test marked changed.
class ChangingPool final : public File::ResourcePool
{
public:
    explicit ChangingPool(File::FileSystem& files) : ResourcePool(ArrayViewOfType<const char>("changing"), files) {}

    void Clear(const Lock&, u32) override {}
    Token& RetrieveToken(const Lock&, const CreateFn&, u32, ArrayViewOfType<const wchar_t>, ArrayViewOfType<const u8>) override
    {
        return m_token;
    }
    u32 GetNumItems() const override { return 0; }
    const Token* Query(const Lock&, u32, ArrayViewOfType<const wchar_t>) const override { return nullptr; }
    void Enumerate(const Lock&, const FnOfType<void(const Token&)>&) const override {}
    Token& InsertToken(ArrayViewOfType<const wchar_t>, u64, u32, Object&) override { return m_token; }
    bool HasMissingItems() const override { return false; }
    void Locate(u32, const Array<wchar_t>&, const Array<wchar_t>&) override {}
    void Discard(u32, ArrayViewOfType<const wchar_t>) override {}
    void LocateFolder(const Array<wchar_t>&, const Array<wchar_t>&) override {}
    void DiscardFolder(const Array<wchar_t>&) override {}
    void DiscardAll() override {}
    void Reload() override
    {
        ++reloads;
        std::vector<std::wstring> now;
        now.swap(changed);
        for (const std::wstring& path : now)
        {
            const Array<wchar_t> wide(ArrayViewOfType<const wchar_t>(path.data(), u32(path.size())));
            m_listeners.Notify(1u, wide, wide);
        }
    }
    bool Refresh() override { return false; }
    bool Flush(const Lock&) override { return false; }

    int reloads = 0;
    std::vector<std::wstring> changed;

private:
    Token m_token;
};

// The toolkit's fixture (the application on its fakes, the recording renderer, the library over
// `pool`) with the registry over `changing`.
class IdeFixture : public RazTest::RazFixture
{
protected:
    void SetUp() override
    {
        acquireInSetUp = acquireToolkit;
        RazTest::RazFixture::SetUp();
        changing = Reference<ChangingPool>(new (*Strova::Detail::kStandardAllocator) ChangingPool(*fileSystem));
        settings = Reference<Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        if (enable) Enable();
    }
    void TearDown() override
    {
        registry = Reference<IDE::Global>();
        changing = Reference<ChangingPool>();
        RazTest::RazFixture::TearDown();
    }
    void AcquireToolkit() { Acquire(); }
    void Enable()
    {
        registry = Reference<IDE::Global>(&IDE::Global::Enable(*settings, *changing, ArrayViewOfType<const wchar_t>()));
    }
    // Ticks until the registry's next reload check (at most 32 ticks).
    void TickToReload()
    {
        const int before = changing->reloads;
        for (int i = 0; i < 32 && changing->reloads == before; ++i)
            Tick();
    }
    // Runs the tick the changes so far asked for, so that what follows starts quiet.
    void Settle() { TickToReload(); }

    bool acquireToolkit = true;
    bool enable = true;
    Reference<ChangingPool> changing;
    Reference<Data::Dynamic> settings;
    Reference<IDE::Global> registry;
};
} // namespace IdeTest
