/*
 * Tests the Accordion and Tree widgets through clicks, key presses and direct calls. The main
 * fixtures put a widget below an owner object whose handlers receive its requests and grant or
 * refuse them; for the tree they also write each request to a log. The tests compare that log with
 * the selection and the open states, so they pin the order of messages as well as the result. The
 * last test checks scroll offsets worked out from a fixed layout.
 */
#include "strova/glx/animation.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/anim_fixture.h"
#include "strova/glx/tree.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace RazTest;

namespace
{
using Node = Tree::Node;
using Log = std::vector<std::string>;

TEST(TreeVocabulary, MessagesAndTheAccordionRecordCarryTheirKeys)
{
    struct Row
    {
        u32 key, expected;
    };
    // The numbers are written out rather than computed, so a changed message or type key fails
    // here even if sender and receiver still agree.
    for (const Row& r : {Row{NodeSelectMsg::kMessageKey, 0x644901ABu}, Row{NodeDeselectMsg::kMessageKey, 0xD30D7874u},
                         Row{NodeOpenMsg::kMessageKey, 0xC8D743DDu}, Row{NodeCloseMsg::kMessageKey, 0xE2E49381u},
                         Row{NodeRequestInsert::kMessageKey, 0xC67B2469u},
                         Row{NodeRequestRemove::kMessageKey, 0xDAD39642u}, Row{kNodeKey.value, 0x7C9B46ABu},
                         Row{kSourceKey.value, 0x1C3AFF76u}, Row{kAfterKey.value, 0x0F143297u},
                         Row{Accordion::kObjectType.key.value, 0x46164CD8u}})
        EXPECT_EQ(r.key, r.expected) << std::hex << r.expected;
    EXPECT_STREQ(Accordion::kObjectType.name, "RAZ::Accordion");
    EXPECT_EQ(Accordion::kObjectType.parent, &RAZ::Object::kObjectType);
}

struct AccordionTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        owner = Reference<RAZ::Object, false>(Make().Get());
        accordion = Reference<Accordion>(new (*Strova::Detail::kStandardAllocator) Accordion(false));
        accordion->SetParent(*owner);
    }
    void TearDown() override
    {
        accordion = nullptr;
        owner = nullptr;
        AnimFixture::TearDown();
    }
    // Returning true marks the request as handled, while AllowEvent carries the answer. Calling
    // this again for the same request changes the answer, which the test below relies on.
    void Answer(Key request, bool allow)
    {
        SetEventHandler(*owner, request, [allow](RAZ::Object&, Msg& m) {
            AllowEvent(m, allow);
            return true;
        });
    }
    bool OpenState() const { return accordion->header->CheckState(Key("open")); }
    Reference<RAZ::Object, false> owner;
    Reference<Accordion> accordion;
};

// Runs one accordion through no handler, a refusal and a grant, in that order. The handlers stay
// installed, so the last click can open it again on the grant given earlier.
TEST_F(AccordionTest, OpeningAndClosingAreGrantedOnlyByAHandlerThatAllows)
{
    EXPECT_FALSE(accordion->IsOpen());
    EXPECT_EQ(&accordion->body->GetParent(), &Null()) << "a closed accordion holds its body off the tree";
    EXPECT_EQ(accordion->header->GetMouseCursor(), 8);
    accordion->Open(false, false);
    EXPECT_FALSE(accordion->IsOpen()) << "nobody handled the request";
    Answer(Key("AccordionOpen"), false);
    accordion->Open(false, false);
    EXPECT_FALSE(accordion->IsOpen()) << "refused";
    Answer(Key("AccordionOpen"), true);
    accordion->Open(false, false);
    EXPECT_TRUE(accordion->IsOpen());
    EXPECT_EQ(&accordion->body->GetParent(), accordion.Get());
    EXPECT_TRUE(OpenState());

    accordion->header->OnMouseClick(1);
    EXPECT_TRUE(accordion->IsOpen()) << "a right click does not toggle";
    accordion->header->OnMouseClick(0);
    EXPECT_TRUE(accordion->IsOpen()) << "closing is asked too";
    Answer(Key("AccordionClose"), true);
    accordion->header->OnMouseClick(0);
    EXPECT_FALSE(accordion->IsOpen()) << "closed at once, while the exit still runs";
    EXPECT_FALSE(OpenState());
    // The state flips at once, but the body leaves the tree only when the exit animation ends; 40
    // ticks are enough for that.
    for (int i = 0; i < 40; ++i) Tick();
    EXPECT_EQ(&accordion->body->GetParent(), &Null());
    accordion->header->OnMouseClick(0);
    EXPECT_TRUE(accordion->IsOpen());

    // An accordion constructed open needs no grant: this one has no owner to ask.
    Reference<Accordion> open(new (*Strova::Detail::kStandardAllocator) Accordion(true));
    EXPECT_TRUE(open->IsOpen());
    Reference<RAZ::Object> child(Make().Get());
    child->SetParent(*open->body);
    open->Clear();
    EXPECT_EQ(open->body->GetNumChildren(), 0u);
}

// Root: A, B (B1, B2 (B2a)), C (C1); everything closed.
struct TreeViewTest : AnimFixture
{
    void SetUp() override
    {
        AnimFixture::SetUp();
        owner = Reference<RAZ::Object, false>(Make().Get());
        tree = Reference<Tree>(new (*Strova::Detail::kStandardAllocator) Tree());
        tree->SetParent(*owner);
        // The recorders get pointers to the refusal functions, so a test can set or clear one
        // later and it applies from the next message on. Open and close share refuseOpen.
        Record<NodeSelectMsg>("select", &refuseSelect);
        Record<NodeDeselectMsg>("deselect", &refuseDeselect);
        Record<NodeOpenMsg>("open", &refuseOpen);
        Record<NodeCloseMsg>("close", &refuseOpen);
        // The tree only asks for the removal: unless a test sets onRemove, the node stays.
        SetDelegate<NodeRequestRemove>(*owner, FnOfType<bool(RAZ::Object&, NodeRequestRemove&)>([this](RAZ::Object&, NodeRequestRemove& m) {
            log.push_back("remove " + Name(m.Arg1()));
            if (onRemove) onRemove(m.Arg1());
            return true;
        }));
        SetDelegate<NodeRequestInsert>(*owner, FnOfType<bool(RAZ::Object&, NodeRequestInsert&)>([this](RAZ::Object&, NodeRequestInsert& m) {
            log.push_back("insert " + Name(m.Arg1()) + " " + Name(m.Arg2()) + (m.Arg3() ? " after" : " before"));
            return true;
        }));
        a = &Add(tree->GetRoot(), "A");
        b = &Add(tree->GetRoot(), "B");
        b1 = &Add(*b, "B1");
        b2 = &Add(*b, "B2");
        b2a = &Add(*b2, "B2a");
        c = &Add(tree->GetRoot(), "C");
        c1 = &Add(*c, "C1");
        log.clear();
    }
    // The callbacks go before the tree, because any message sent during its destruction would
    // otherwise run lambdas that refer to locals of a finished test. The modifiers live in the
    // application object, which outlasts the test, so they are reset for the next one.
    void TearDown() override
    {
        System::OSX::App::Acquire().m_modifiers = 0;
        onRemove = nullptr;
        onEvent = nullptr;
        tree = nullptr;
        owner = nullptr;
        AnimFixture::TearDown();
    }
    // The name is logged before onEvent runs, because that callback may delete the node. A refusal
    // function that returns true then turns the request down through Arg2; the handler itself
    // returns true either way, since it has dealt with the message.
    template <class M> void Record(std::string what, std::function<bool(Node&)>* refuse)
    {
        SetDelegate<M>(*owner, FnOfType<bool(RAZ::Object&, M&)>([this, what, refuse](RAZ::Object&, M& m) {
            log.push_back(what + " " + Name(m.Arg1()));
            if (onEvent) onEvent(what, m.Arg1());
            if (*refuse && (*refuse)(m.Arg1())) m.Arg2() = false;
            return true;
        }));
    }
    Node& Add(Node& parent, std::string name)
    {
        Node& n = parent.AddNode();
        names[&n] = name;
        return n;
    }
    std::string Name(const Node& n) const
    {
        if (&n == &tree->GetRoot()) return "root";
        auto found = names.find(&n);
        return found == names.end() ? "?" : found->second;
    }
    std::vector<std::string> Selection() const
    {
        std::vector<std::string> out;
        for (const Node* n : tree->GetSelection()) out.push_back(Name(*n));
        return out;
    }
    // The modifiers are set on the application object just for this call, not passed along with
    // the key. The result tells whether the tree took the key, which can be true when nothing
    // changes.
    bool Press(System::KeyCode code, u8 modifiers = 0)
    {
        System::OSX::App::Acquire().m_modifiers = modifiers;
        const bool taken = tree->OnKeyPress(code, false);
        System::OSX::App::Acquire().m_modifiers = 0;
        return taken;
    }
    // An exclusive selection made while nobody listens.
    void Only(Node& n)
    {
        n.Select(false);
        log.clear();
    }
    void OpenQuietly(Node& n)
    {
        AnimationScope off(false);
        n.Open(false, false);
        log.clear();
    }
    static void Delete(Node& n) { n.Detach(); }

    Reference<RAZ::Object, false> owner;
    Reference<Tree> tree;
    Node *a, *b, *b1, *b2, *b2a, *c, *c1;
    std::map<const Node*, std::string> names;
    Log log;
    std::function<bool(Node&)> refuseSelect, refuseDeselect, refuseOpen;
    std::function<void(Node&)> onRemove;
    std::function<void(const std::string&, Node&)> onEvent;
};

TEST_F(TreeViewTest, ATreeStartsWithItsOpenRootAloneSelectedAndReturnLeavesTheRoot)
{
    EXPECT_EQ(Selection(), std::vector<std::string>{"root"});
    EXPECT_TRUE(tree->GetRoot().IsOpen());
    EXPECT_EQ(&tree->GetContent(), tree->GetRoot().body.Get());
    EXPECT_EQ(a->GetParent(), &tree->GetRoot());
    EXPECT_EQ(b2a->GetParent(), b2);
    EXPECT_TRUE(Press(System::kKeyReturn));
    EXPECT_TRUE(tree->GetRoot().IsOpen()) << "Return on the root does nothing";
    EXPECT_EQ(log, Log{});
    EXPECT_TRUE(Press(System::kKeyDown));
    EXPECT_EQ(Selection(), std::vector<std::string>{"A"});
    // A key step drops the old selection before it asks for the new one; a click, in the next
    // test, asks first.
    EXPECT_EQ(log, (Log{"deselect root", "select A"}));
}

TEST_F(TreeViewTest, AClickSelectsAnUnselectedNodeAndTogglesASelectedOne)
{
    a->header->OnMouseClick(0);
    EXPECT_EQ(Selection(), std::vector<std::string>{"A"});
    EXPECT_FALSE(a->IsOpen());
    EXPECT_EQ(log, (Log{"select A", "deselect root"})) << "asked first, then the others leave";
    log.clear();
    a->header->OnMouseClick(0);
    EXPECT_TRUE(a->IsOpen());
    EXPECT_EQ(log, Log{"open A"});
    log.clear();
    refuseOpen = [](Node&) { return true; };
    a->header->OnMouseClick(0);
    EXPECT_TRUE(a->IsOpen()) << "the owner refused the close";
    refuseOpen = nullptr;
    a->header->OnMouseClick(0);
    EXPECT_FALSE(a->IsOpen());
    // The refused close is logged as well, hence two entries for one change.
    EXPECT_EQ(log, (Log{"close A", "close A"}));
    log.clear();
    EXPECT_TRUE(a->Select(true));
    EXPECT_EQ(log, Log{}) << "selecting a selected node asks nothing";
}

TEST_F(TreeViewTest, RefusingEverySelectionLeavesItEmptyAndStopsAtTheEnd)
{
    refuseSelect = [](Node&) { return true; };
    // The old selection is dropped before the candidates are asked, so refusing them all leaves
    // nothing selected, and the search ends after one pass.
    tree->SelectFirst();
    EXPECT_EQ(Selection(), std::vector<std::string>{});
    EXPECT_EQ(log, (Log{"deselect root", "select A", "select B", "select C"})) << "closed B's children are not visited";
    for (void (Tree::*step)() : {&Tree::SelectNext, &Tree::SelectPrev, &Tree::SelectLast})
    {
        (tree.Get()->*step)();
        EXPECT_EQ(Selection(), std::vector<std::string>{});
    }
    refuseSelect = [this](Node& n) { return &n == a; };
    tree->SelectFirst();
    EXPECT_EQ(Selection(), std::vector<std::string>{"B"}) << "a refusal hands on to the next node";
}

TEST_F(TreeViewTest, ArrowKeysWalkTheVisibleNodesAndWrap)
{
    struct Row
    {
        Node* from;
        bool openB;
        System::KeyCode key;
        const char* to;
    };
    // Closed nodes hide their children on the way down: C goes on to A, and B2 to C without B2a.
    // Going up past the first node expects C1, the last child of the last node, although the table
    // opens only B. A null start means an empty selection, from which Down and Up act as if
    // wrapping.
    const Row rows[] = {
        {c, false, System::kKeyDown, "A"},   {a, false, System::kKeyUp, "C1"}, {b, false, System::kKeyDown, "C"},
        {b, true, System::kKeyDown, "B1"},   {b1, true, System::kKeyUp, "B"},   {b2, true, System::kKeyDown, "C"},
        {nullptr, false, System::kKeyDown, "A"}, {nullptr, false, System::kKeyUp, "C1"},
    };
    for (const Row& r : rows)
    {
        if (r.openB)
            OpenQuietly(*b);
        else
        {
            AnimationScope off(false);
            b->Close(false);
        }
        if (r.from)
            Only(*r.from);
        else
            tree->SelectNone();
        EXPECT_TRUE(Press(r.key));
        EXPECT_EQ(Selection(), std::vector<std::string>{r.to}) << (r.from ? Name(*r.from) : "none") << " " << r.key;
    }
}

TEST_F(TreeViewTest, LeftClosesAnOpenNodeOrMovesToTheParent)
{
    Only(*a);
    EXPECT_TRUE(Press(System::kKeyLeft));
    EXPECT_EQ(Selection(), std::vector<std::string>{}) << "a closed top-level node: nothing selected";

    OpenQuietly(*b);
    Only(*b1);
    Press(System::kKeyLeft);
    EXPECT_EQ(Selection(), std::vector<std::string>{"B"}) << "a closed deeper node: its parent";
    Press(System::kKeyLeft);
    EXPECT_FALSE(b->IsOpen()) << "an open node closes";
    EXPECT_EQ(Selection(), std::vector<std::string>{"B"});
    Press(System::kKeyRight);
    EXPECT_TRUE(b->IsOpen());
    // The log was last cleared with B1 selected, so it holds the three presses: moving to the
    // parent, closing it and opening it again.
    EXPECT_EQ(log, (Log{"deselect B1", "select B", "close B", "open B"}));
}

TEST_F(TreeViewTest, OptionArrowsOnlyRequestMovesAmongSiblings)
{
    OpenQuietly(*b);
    Only(*b1);
    EXPECT_TRUE(Press(System::kKeyUp, System::kModifierOption));
    EXPECT_EQ(log, Log{}) << "a first child has nothing before it";
    // This asks for a move of B1, but the next call clears the log before anything looks at it. B2
    // is the last child, so Down asks nothing and only the Up request remains: the node to move,
    // its neighbour, then the side.
    Press(System::kKeyDown, System::kModifierOption);
    Only(*b2);
    Press(System::kKeyDown, System::kModifierOption);
    Press(System::kKeyUp, System::kModifierOption | System::kModifierControl);
    EXPECT_EQ(log, (Log{"insert B2 B1 before"})) << "Control is ignored";
    EXPECT_EQ(b->GetFirst(), b1) << "the tree moves nothing itself";
    log.clear();
    Only(*b1);
    Press(System::kKeyDown, System::kModifierOption);
    EXPECT_EQ(log, (Log{"insert B1 B2 after"}));
    EXPECT_FALSE(Press(System::kKeyDown, System::kModifierShift)) << "not a tree command";
}

TEST_F(TreeViewTest, ReturnAndDeleteActOnTheSelection)
{
    tree->SelectNone();
    log.clear();
    EXPECT_TRUE(Press(System::kKeyReturn)) << "an empty selection: handled, nothing done";
    EXPECT_EQ(log, Log{});
    Only(*a);
    c->Select(true);
    log.clear();
    Press(System::kKeyReturn);
    EXPECT_TRUE(c->IsOpen());
    EXPECT_FALSE(a->IsOpen());
    Press(System::kKeyDelete);
    Press(System::kKeyBackspace);
    // Return opens just C, the node selected last, while the delete keys ask for both selected
    // nodes, newest first. No handler removes them here, so Backspace asks for the same two again.
    EXPECT_EQ(log, (Log{"open C", "remove C", "remove A", "remove C", "remove A"}));
}

// Each part lets a handler detach a node while the tree is still working through its selection or
// candidates, and the walk must go on without it. The parts share one tree, so nodes deleted
// earlier stay gone in the later ones.
TEST_F(TreeViewTest, HandlersThatDeleteNodesDuringAWalkLeaveItClean)
{
    // Deselecting B while C is chosen deletes A, the next node of the walk.
    Only(*a);
    b->Select(true);
    onEvent = [this](const std::string& what, Node& n) {
        if (what == "deselect" && &n == b) Delete(*a);
    };
    c->Select(false);
    EXPECT_EQ(Selection(), std::vector<std::string>{"C"});
    EXPECT_EQ(tree->GetRoot().GetFirst(), b);

    // A select handler that deletes the selected node the exclusive selection walks next.
    Node& x = Add(tree->GetRoot(), "X");
    Node& y = Add(tree->GetRoot(), "Y");
    Only(x);
    // The selection X, Y loses Y as soon as C is asked, so only X is left to deselect.
    y.Select(true);
    onEvent = [this, &y](const std::string& what, Node& n) {
        if (what == "select" && &n == c) Delete(y);
    };
    log.clear();
    c->Select(false);
    EXPECT_EQ(Selection(), std::vector<std::string>{"C"});
    EXPECT_EQ(log, (Log{"select C", "deselect X"})) << "the deleted node is skipped";

    // A select handler that deletes the candidate it is asked about.
    onEvent = [this](const std::string& what, Node& n) {
        if (what == "select" && &n == b) Delete(*b);
    };
    Only(*c);
    Press(System::kKeyUp);
    EXPECT_EQ(Selection(), std::vector<std::string>{});
    onEvent = nullptr;

    // The owner deletes every node it is asked to remove.
    Node& d = Add(tree->GetRoot(), "D");
    Node& e = Add(tree->GetRoot(), "E");
    Only(*c);
    d.Select(true);
    e.Select(true);
    onRemove = [](Node& n) { Delete(n); };
    log.clear();
    Press(System::kKeyDelete);
    // The top level held C, X, D and E before the key press. The three selected nodes go, newest
    // first, and X remains as both first and last.
    EXPECT_EQ(log, (Log{"remove E", "remove D", "remove C"}));
    EXPECT_EQ(Selection(), std::vector<std::string>{});
    EXPECT_EQ(tree->GetRoot().GetFirst(), &x);
    EXPECT_EQ(tree->GetRoot().GetLast(), &x);
}

TEST_F(TreeViewTest, StepsRevealTheCurrentNodeAndNewNodesTakeTheItemStyle)
{
    Only(*a);
    // A value appears at this address when a scroll starts; checking that it is absent first ties
    // it to the key press.
    EXPECT_EQ(Stored(*tree, SceneAddress(Key("y"))), nullptr);
    Press(System::kKeyDown);
    EXPECT_NE(Stored(*tree, SceneAddress(Key("y"))), nullptr) << "a scroll starts even when the node shows";

    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("tree")));
    Reference<Style, false> item(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("item")));
    Data::Detail::Setter<Style>::Store(*style, Key("item"), *item);
    tree->SetStyle(*style);
    Node& later = Add(*c, "later");
    // A node takes the item style when it is made, so a style set on the tree later reaches only
    // new nodes.
    EXPECT_EQ(&later.GetStyle(), item.Get());
    EXPECT_EQ(&a->GetStyle(), Strova::Detail::NullInstance<Style>::instance) << "nodes made before keep theirs";
    // Clear removes the node whose header has the focus. The focus must then land on the root's
    // body, which is the tree's content.
    Core::desktop->SetFocus(*a->header);
    ASSERT_EQ(&Core::desktop->GetFocus(), a->header.Get());
    tree->Clear();
    EXPECT_EQ(tree->GetRoot().GetFirst(), nullptr);
    EXPECT_EQ(&Core::desktop->GetFocus(), tree->GetRoot().body.Get()) << "given to the tree, which hands it to its content";
}
} // namespace

namespace
{
struct TreeRevealTest : AnimFixture
{
    void TearDown() override
    {
        tree = nullptr;
        AnimFixture::TearDown();
    }
    Reference<Tree> tree;
};

TEST_F(TreeRevealTest, RevealKeepsTheHeaderHeightFreeOnTheSideTheViewMovesTo)
{
    tree = Reference<Tree>(new (*Strova::Detail::kStandardAllocator) Tree());
    Reference<Style, false> style(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("tree")));
    Reference<Style, false> item(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("item")));
    Reference<Style, false> header(new (*Strova::Detail::kStandardAllocator) Style(1.0f, Key("header")));
    // The styles nest as tree, item, header, so every node added after SetStyle gets a header 20
    // high, and ten closed nodes make content 200 high.
    Data::Detail::Setter<const Size>::Store(*header, Key("size"), Size(100, 20));
    Data::Detail::Setter<Style>::Store(*item, Key("header"), *header);
    Data::Detail::Setter<Style>::Store(*style, Key("item"), *item);
    tree->SetStyle(*style);
    std::vector<Node*> nodes;
    for (int i = 0; i < 10; ++i) nodes.push_back(&tree->GetRoot().AddNode());
    tree->SetRect(Rect(0, 0, 100, 100));
    tree->GetView().SetViewSize(Size(100, 100));
    tree->GetView().SetViewRange(Size(100, 100));
    RAZ::Detail::UpdateNow(*tree);
    ASSERT_EQ(tree->GetView().GetMaxRange().height, 200.0f);
    struct Row
    {
        int node;
        float offset, expected;
        const char* what;
    };
    // Node i spans [20 i, 20 i + 20]; the margin is the header's 20.
    for (const Row& r : {Row{7, 0, 80, "below: its end plus the margin at the view's end"},
                         Row{9, 0, 100, "the last one: clamped to the end of the content"},
                         Row{3, 80, 40, "above: the margin above its start"},
                         Row{0, 80, 0, "the first one: clamped to 0"},
                         Row{5, 40, 40, "in view: the offset stays"}})
    {
        // Without animation Reveal sets the offset at once, so it can be read right after the
        // call.
        AnimationScope off(false);
        // The view is 100 high, so the largest offset is 200 - 100 = 100. Node 7 ends at 160, with
        // the margin 180, which gives 80. Node 9 would need 220 - 100 = 120 and stops at 100. Node
        // 3 starts at 60, less the margin 40. Node 0 would give -20 and stops at 0. Node 5 with
        // its margin ends at 140, exactly where the view ends at offset 40.
        tree->GetView().SetOffset(Point(0, r.offset));
        nodes[r.node]->Reveal(false);
        EXPECT_EQ(tree->GetView().GetOffset().y, r.expected) << r.what;
    }
}
} // namespace
