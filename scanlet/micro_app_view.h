#pragma once
#include "scanlet/micro_app.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/data/history.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"
#include "strova/system/osx/keys.h"

namespace Quib
{
class PrefsDialog;
}

namespace MicroApp
{
// The document window's root of a small application that gives a view factory: one document
// file with New, Open, Save and Save As, a recent list, undo of whole-document states and a
// title with the file name and an unsaved mark. The application derives from it and supplies
// the content. Main thread only.
class View : public RAZ::Object, public Data::History
{
public:
    static constexpr Key kRecentKey{"Recent"};
    static constexpr Key kFilePathKey{"FilePath"};
    static constexpr Key kViewStateKey{0x0cf6719eu};
    static constexpr Key kFileStateKey{0x48b6b5acu};
    // The instance's keys the view answers.
    static constexpr Key kPreferences{"Preferences"}, kAbout{"About"};
    static constexpr u32 kRecentLimit = 10;
    static constexpr u8 kShift = 1, kControl = 2, kCommand = 8;

    // An undo bracket: only the outermost of nested ones records, one step.
    class Transaction
    {
    public:
        explicit Transaction(View& view);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        // The modified flag the edit leaves behind (true unless told).
        void SetModified(bool modified) { m_modified = modified; }

        static inline u32 st_count = 0;

    private:
        View& m_view;
        Array<u8> m_before;
        bool m_modified = true;
    };

    explicit View(Instance& instance);
    ~View() override;

    // The content: the base stores none.
    virtual void OnReset() {}
    virtual bool OnRestore(Data::Decoder&, u32) { return false; }
    virtual u32 OnStore(Data::Encoder&) { return 0; }
    // The whole file: header (product identifier, 0, state version) and content.
    virtual bool OnOpen(ArrayViewOfType<const u8> bytes);
    virtual void OnSave(Array<u8>& bytes);
    virtual bool OnImport(ArrayViewOfType<const wchar_t>) { return false; }
    void OnUndo(Data::Decoder& record) override;
    void OnRedo(Data::Decoder& record) override;

    void SetFileTypes(const Array<Array<wchar_t>>& types, bool saveable);
    void Open();
    void Save();
    void SaveAs();
    void Reset();
    // Closes the preferences dialog when it is open in the window, else opens a new one.
    void ShowPreferences();
    // The open preferences dialog among the window foreground's children, or null.
    Quib::PrefsDialog* GetPreferences() const;
    // The object that shows the title in place of the platform window, and whose pop-up
    // menu holds the document commands and the recent files. Held weakly.
    void SetTitleElement(RAZ::Object& element);
    RAZ::Object* GetTitleElement() const;
    const Array<wchar_t>& GetFileName() const { return m_path; }
    bool IsModified() const { return m_modified != 0; }
    // The title UpdateDisplay shows.
    Array<wchar_t> GetTitle() const;
    // The header and the content, as the view state keeps them.
    Array<u8> Encode();
    bool Decode(ArrayViewOfType<const u8> bytes);
    // The keys of the document: F9 the preferences, F11 full screen; Control (or Command) with
    // N, O, S, Y, Z, and with Shift and D the development environment on or off; true when
    // handled.
    bool OnKey(System::KeyCode key, u8 modifiers);

    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    // A list of paths opens its first; every drop counts as handled.
    bool OnDropExternal(const Strova::Object& data) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;

    Instance& GetInstance() const { return m_instance; }
    bool HasFileTypes() const { return !m_types.Empty(); }
    bool IsSaveable() const { return m_saveable; }

private:
    friend class Instance;
    friend class Transaction;
    // Path, flag and content, as the undo records keep them.
    Array<u8> EncodeState();
    void DecodeState(Data::Decoder& decoder);
    // The title element's menu: the commands, then the recent files.
    void FillTitleMenu(RAZ::Menu& menu);

    Instance& m_instance;
    Array<Array<wchar_t>> m_types;
    bool m_saveable = false;
    u32 m_version = 0;
    Array<wchar_t> m_path;
    u8 m_modified = 0;
    Strova::Detail::WeakReference<RAZ::Object> m_title;
    // The last dialog ShowPreferences made: held here, so that closing it from its own
    // button does not free it under its handler.
    Reference<Quib::PrefsDialog> m_preferences;
    // The instance's keys: "Preferences" opens or closes the dialog.
    SignalListener<Key> m_listener;
};
} // namespace MicroApp
