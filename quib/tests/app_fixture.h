#pragma once
#include "platform/startup/startup.h"
#include "strova/core/reference.h"

#include <gtest/gtest.h>

#include <string>

namespace QuibTest
{
// The platform's application object on fake stand-ins: the UI clock ticks only when a test
// advances the fake loop (40 ticks a second, one per 25 ms).
class AppFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Advances the loop by whole ticks.
    void Tick(unsigned ticks = 1) { loop.Advance(25.0 * ticks); }
    // Ticks until the predicate holds, at most the given number of ticks; true when it did.
    template <class P> bool TickUntil(P predicate, unsigned ticks = 400)
    {
        for (unsigned i = 0; i < ticks; ++i)
        {
            if (predicate()) return true;
            Tick();
            WaitBriefly();
        }
        return predicate();
    }
    static void WaitBriefly();

    Platform::Startup::Fakes& fakes = Platform::Startup::SelectFakes();
    Platform::Runloop::FakeLoop& loop = fakes.loop;
    Platform::Display::Fake& display = fakes.display;
    Platform::Windowing::FakeClipboard& clipboard = fakes.clipboard;
    Platform::Volumes::Fake& machine = fakes.volumes;

private:
    bool m_holding = false;
};

// A fresh folder under the temporary folder, deleted with everything in it at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with its trailing "/".
    const std::string& Path() const { return m_path; }
    std::wstring WPath() const { return std::wstring(m_path.begin(), m_path.end()); }
    std::string Native(const std::string& name) const { return m_path + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};
} // namespace QuibTest
