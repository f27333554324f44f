#pragma once
#include "scanlet/micro_app.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/data/history.h"
#include "strova/glx/message.h"
#include "strova/glx/object.h"
#include "strova/system/osx/keys.h"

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
    const Array<wchar_t>& GetFileName() const { return m_path; }
    bool IsModified() const { return m_modified != 0; }
    // The title UpdateDisplay shows.
    Array<wchar_t> GetTitle() const;
    // The header and the content, as the view state keeps them.
    Array<u8> Encode();
    bool Decode(ArrayViewOfType<const u8> bytes);
    // The keys of the document: Control (or Command) with N, O, S, Y, Z, and with Shift and D
    // the development environment on or off; true when handled.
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

    Instance& m_instance;
    Array<Array<wchar_t>> m_types;
    bool m_saveable = false;
    u32 m_version = 0;
    Array<wchar_t> m_path;
    u8 m_modified = 0;
    // Set while the settings' listener of the instance's keys runs.
    SignalListener<Key> m_listener;
};
} // namespace MicroApp
