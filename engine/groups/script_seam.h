#pragma once
#include "engine/groups/pins.h"
#include "engine/module.h"

// What modules that host a script program need of the script component, and the one place
// through which the component is made. Until the script language installs its component
// (InstallScriptComponent), a stand-in keeps the program path, the enabled flag and the
// program's stored state byte for byte and reports that scripts are not available.
namespace Tessaline::Engine::Script
{
// The host interface a module declares in its object store (Quib::DeclareInterface) for the
// script component it carries. Main thread.
class iHost
{
public:
    // The program to load when the component has none.
    virtual WText GetDefaultProgram() = 0;
    // The pin counts the loaded program declares.
    virtual void OnSetIO(const PinCounts& counts) = 0;
    // Lets the host replace the component's bypass routine; by default it stays.
    virtual void BindBypass(iComponent::ProcessFunction& bypass) { (void)bypass; }
    // The program was removed.
    virtual void OnUnload() {}

protected:
    ~iHost() = default;
};

// Where a program path came from. Programs that come with content (a preset, a patch, a
// stored chunk, a sound pack) run with the content bindings only; a program the user chose
// keeps the full bindings.
enum class Origin : Strova::u8
{
    kUser = 0,
    kContent = 1,
};

// What a module asks of its script component.
class iProgram
{
public:
    // Does nothing for the path in use; otherwise loads, compiles and runs the program.
    virtual void SetProgram(Strova::ArrayViewOfType<const wchar_t> path, Origin origin) = 0;
    virtual const WText& GetProgram() const = 0;
    virtual Origin GetOrigin() const = 0;
    // One record "Enable" on the component; the module recompiles.
    virtual void Enable(bool enable) = 0;
    virtual bool Enabled() const = 0;

protected:
    ~iProgram() = default;
};

// Makes the component on the module's access (its host found in the module's object store)
// and hands out its program interface. The module registers the component itself.
using CreateFunction = Zove::Component& (*)(Zove::Core::Access& access, Strova::Key key, iProgram*& program);
CreateFunction InstallScriptComponent(CreateFunction create);
Zove::Component& CreateScriptComponent(Zove::Core::Access& access, Strova::Key key, iProgram*& program);

// The folder of the script content (a product setting); empty until the product sets it.
const WText& GetContentPath();
void SetContentPath(Strova::ArrayViewOfType<const wchar_t> folder);
// The folder set above, else the product's answer for its content folder (asked each time, so a
// changed setting counts at once); empty when neither has one. Main thread.
WText FindContentFolder();

// What a script component's chunk holds.
struct StoredProgram
{
    WText path;
    bool enabled = true;
    Strova::s32 stateVersion = 0;
    Strova::Array<Strova::u8> state;
};
// Reads a body of versions 0xFFF7 to 0xFFFC (the older ones have no state version, the oldest
// no state); false for any other version or a path the body cannot hold, with nothing read
// into the record.
bool DecodeStoredProgram(Strova::u16 version, Strova::Data::Decoder& body, StoredProgram& stored);
// Writes the current version's body.
void EncodeStoredProgram(Strova::Data::Encoder& encoder, const StoredProgram& stored);

// The stand-in's chunk version (the script component's current one).
inline constexpr Strova::u16 kChunkVersion = 0xFFF7;
// What the stand-in posts when a program would be compiled.
inline constexpr Strova::ArrayViewOfType<const wchar_t> kNotAvailable(L"Scripts are not available in this build");
} // namespace Tessaline::Engine::Script
