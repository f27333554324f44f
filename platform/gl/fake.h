/*
 * Declares a scripted GL backend whose switches a test sets before the calls they should affect,
 * and whose log and current handles it reads afterwards. The const queries for double buffering,
 * native window and current context add nothing to the log.
 */
#pragma once
#include "platform/gl/gl.h"

#include <string>
#include <vector>

namespace Platform::Gl
{
// Records every call in order and answers as the test scripts it.
class Fake final : public Backend
{
public:
    // Scripted answers.
    bool hasConfig = true;
    // Consulted only when sample buffers are requested; hasConfig set to false refuses both kinds.
    bool hasSamples = true;
    bool doubleBuffered = false;
    bool contextFails = false;
    bool pbufferFails = false;
    bool makeCurrentFails = false;
    // Left null, each lookup of an entry point returns null.
    void* (*lookup)(const char* name) = nullptr;

    std::vector<std::string> calls;
    // Follows the last successful MakeCurrent; 0 means no context.
    Handle current = 0;
    Handle currentDrawable = 0;

    Handle ChooseConfig(bool sampleBuffers, int samples) override;
    bool IsDoubleBuffered(Handle config) const override;
    Handle CreateContext(Handle config, Handle share) override;
    void DestroyContext(Handle context) override;
    Handle CreatePbuffer(Handle config) override;
    Handle CreateChildWindow(Handle config, std::uintptr_t parent) override;
    void ResizeChildWindow(Handle drawable, int width, int height) override;
    std::uintptr_t GetNativeWindow(Handle drawable) const override;
    void DestroyDrawable(Handle drawable) override;
    bool MakeCurrent(Handle drawable, Handle context) override;
    Handle GetCurrentContext() const override { return current; }
    void Present(Handle drawable) override;
    void SetSwapInterval(Handle drawable, int interval) override;
    void* GetProcAddress(const char* name) override;

    // The calls whose text starts with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const;

private:
    void Record(const std::string& call) { calls.push_back(call); }
    // Starts above 0, which means none, and advances only when a handle is given out.
    Handle m_next = 100;
};
} // namespace Platform::Gl
