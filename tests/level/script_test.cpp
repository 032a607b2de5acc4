/*
 * Checks CScript's three loaders, which fill a name-to-text store from script files, and its
 * runners, which split stored text at ";" and pass each command to g_ScriptCommandProc.
 * RecordCommand captures every command into the shared Recorder, whose optional action lets a test
 * call back into the script from inside a command. Timed scripts advance on Frame and run the
 * entry keyed by their age, while named and stepped scripts run by name or through RunNext. Screen
 * resets go through g_ScriptScreenHooks and console output through g_ConsolePrint; SetUp swaps
 * both hooks in and TearDown restores them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "foundation/consolehooks.h"
#include "level/script.h"
#include "world/taskgroup.h"
#include "support/test_support.h"

using torvi_test::ScopedGameDir;
using Store = std::map<std::string, std::string>;

namespace {

// Every command line the scripts hand over, in order; an optional action
// lets a test act from inside a command.
struct Recorder {
    std::vector<std::string> lines;
    // This is called after the line is recorded, with the same script, so it may Kill, Clear or
    // rerun that script while a run is under way.
    void (*action)(CScript&, const std::string&) = nullptr;
};
// RecordCommand is a plain function, so it reaches the fixture's recorder through this pointer,
// which SetUp sets.
Recorder* g_Recorder = nullptr;

void RecordCommand(CScript& script, const char* line) {
    g_Recorder->lines.push_back(line);
    if (g_Recorder->action) g_Recorder->action(script, line);
}

std::vector<std::string> g_Printed;
void RecordPrint(const char* text) { g_Printed.push_back(text); }

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Recorder = &rec;
        g_ScriptCommandProc = RecordCommand;
        savedPrint_ = g_ConsolePrint;
        g_ConsolePrint = RecordPrint;
        g_Printed.clear();
    }
    void TearDown() override {
        g_ScriptCommandProc = nullptr;
        // Hooks assigned by one test would otherwise stay set and fire in later tests.
        g_ScriptScreenHooks = CScriptScreenHooks();
        g_ConsolePrint = savedPrint_;
        g_Recorder = nullptr;
    }
    // The commands run by the step, without the empty piece after a last ";".
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (const std::string& l : rec.lines)
            if (!l.empty()) out.push_back(l);
        rec.lines.clear();
        return out;
    }

    ScopedGameDir game;
    Recorder rec;

private:
    ConsolePrintProc savedPrint_ = nullptr;
};

using Lines = std::vector<std::string>;

// These choose LoadFile, LoadEventFile or LoadMessageFile, which set m_Mode to 0, 1 and 2
// respectively.
enum Loader { kTimed, kNamed, kStepped };

void LoadWith(CScript& s, Loader loader, const char* path) {
    switch (loader) {
    case kTimed: s.LoadFile(path); break;
    case kNamed: s.LoadEventFile(path); break;
    case kStepped: s.LoadMessageFile(path); break;
    }
}

TEST_F(ScriptTest, FileFormatAndNaming) {
    // In timed files each number is added to a running base and the entry is stored under the sum:
    // 10 then 5 gives 10 and 15. A key of exactly "-1" is stored as written, and a negative block
    // is stored under its own number without moving the base. A negative one-line entry does move
    // the base, so 20 then -5 gives 15. Event and message files keep every key as written.
    const std::string mixed = "10:{\r\nA;\r\nB;\r\n}\r\n5:C;\r\n-1:D;\r\n-3:{\r\nE;\r\n}\r\n";
    // Inside a block, lines are trimmed and appended with no separator until the closing line, and
    // lines with colons there count as text; a value counts as opening a block only when it trims
    // to exactly "{".
    struct Case {
        const char* what;
        std::string text;
        Loader loader;
        Store store;
    } cases[] = {
        {"offsets from a running base", mixed, kTimed,
         {{"10", "A;B;"}, {"15", "C;"}, {"-1", "D;"}, {"-3", "E;"}}},
        {"written names (event)", mixed, kNamed, {{"10", "A;B;"}, {"5", "C;"}, {"-1", "D;"}, {"-3", "E;"}}},
        {"written names (message)", mixed, kStepped, {{"10", "A;B;"}, {"5", "C;"}, {"-1", "D;"}, {"-3", "E;"}}},
        {"blocks then a one-line script", "0:{\nA;\n}\n60:{\nB;\n}\n30:C;\n", kTimed,
         {{"0", "A;"}, {"60", "B;"}, {"90", "C;"}}},
        {"a negative one-line number moves the base", "20:A;\n-5:B;\n10:C;\n", kTimed,
         {{"20", "A;"}, {"15", "B;"}, {"25", "C;"}}},
        {"only K exactly -1 is the skip script", "20:A;\n -1:B;\n", kTimed, {{"20", "A;"}, {"19", "B;"}}},
        {"a negative block keeps the base", "20:A;\n-7:{\nX;\n}\n1:B;\n", kTimed,
         {{"20", "A;"}, {"-7", "X;"}, {"21", "B;"}}},
        {"K is read like atoi", "  12abc:A;\n3x:B;\nxyz:C;\n", kTimed, {{"12", "A;"}, {"15", "C;"}}},
        {"lines without a colon and blank lines are ignored", "// note\n\n   \nGo:Run;\n", kNamed,
         {{"Go", "Run;"}}},
        {"the value is trimmed of spaces, CR and LF; K is kept as written", " Name :  Say,hi;  \r\n", kNamed,
         {{" Name ", "Say,hi;"}}},
        {"tabs are not trimmed", "T:\tA;\nB:{\n\tx;\n}\n", kNamed, {{"T", "\tA;"}, {"B", "\tx;"}}},
        {"split at the first colon", "a:b:c;\n", kNamed, {{"a", "b:c;"}}},
        {"lines with a colon inside a block are text", "S:{\nX:{\n Say,a:b; \n\n}\n", kNamed,
         {{"S", "X:{Say,a:b;"}}},
        {"an unclosed block is lost, the scripts before it stay", "A:x;\nB:{\ny;\n", kNamed, {{"A", "x;"}}},
        {"a later script replaces an earlier one", "A:x;\nA:{\ny;\n}\n", kNamed, {{"A", "y;"}}},
        {"an empty block stores empty text", "A:{\n}\n", kNamed, {{"A", ""}}},
        {"a value that is not exactly { is a one-line script", "A:{;\nB:{x\n", kNamed, {{"A", "{;"}, {"B", "{x"}}},
        {"the value is trimmed before the block test", "A: { \nx;\n}\n", kNamed, {{"A", "x;"}}},
        {"an empty name", ":x;\n", kNamed, {{"", "x;"}}},
        {"a NUL ends its line", std::string("A:x;\0junk\nB:y;\n", 15), kNamed, {{"A", "x;"}, {"B", "y;"}}},
        {"no line end at the end of the file", "A:x;", kNamed, {{"A", "x;"}}},
        {"an empty file", "", kTimed, {}},
    };
    // Each case starts from a fresh CScript, so stores never carry over. In the atoi case, "3x"
    // adds 3 to 12 to give 15, and "xyz" adds 0, so C replaces B under 15.
    for (const Case& c : cases) {
        game.Write("s.txt", c.text);
        CScript s;
        LoadWith(s, c.loader, "s.txt");
        EXPECT_EQ(s.m_Store, c.store) << c.what;
        EXPECT_EQ(s.m_Mode, c.loader == kTimed ? 0 : c.loader == kNamed ? 1 : 2) << c.what;
    }
}

TEST_F(ScriptTest, LongLinesComeInPieces) {
    // A block line longer than the reader's buffer joins up again, since block
    // lines are appended without a separator.
    std::string longCommand = "Say," + std::string(1500, 'x') + ";";
    game.Write("a.txt", "A:{\n" + longCommand + "\n}\n");
    CScript s;
    s.LoadEventFile("a.txt");
    EXPECT_EQ(s.m_Store["A"], longCommand);

    // A one-line script keeps at most 767 bytes of its first piece; the rest
    // of the line, having no colon, is ignored.
    game.Write("b.txt", "B:" + std::string(1200, 'y') + "\nC:z;\n");
    s.LoadEventFile("b.txt");
    EXPECT_EQ(s.m_Store, (Store{{"B", std::string(767, 'y')}, {"C", "z;"}}));

    // The rest of a long line is read as a line of its own, colon and all.
    game.Write("c.txt", "A:" + std::string(1021, 'q') + "R:tail;\n");
    // The first piece here is "A:" plus the 1021 q's, 1023 bytes in all. The one-line limit cuts
    // A's value to 767 q's, and "R:tail;" starts the next piece.
    s.LoadEventFile("c.txt");
    EXPECT_EQ(s.m_Store["R"], "tail;");
    EXPECT_EQ(s.m_Store["A"], std::string(767, 'q'));

    // Names keep 255 bytes; a double-byte character is never cut in half.
    std::string name = std::string(254, 'n') + "\x82\xa0";
    game.Write("d.txt", name + ":x;\n");
    s.LoadEventFile("d.txt");
    // The 254 n's plus the two-byte character would make 256 bytes, so the whole character is
    // dropped and the name keeps 254 bytes.
    EXPECT_EQ(s.m_Store, (Store{{std::string(254, 'n'), "x;"}}));
}

TEST_F(ScriptTest, FrameNumbersOutsideTheCounterAreRefused) {
    // Starting from INT_MAX, adding 1 for B would overflow, so B and the block after it are
    // refused with one console line each. The negative block and -1 leave the base alone and are
    // kept.
    game.Write("s.txt", "2147483647:A;\n1:B;\n1:{\nC;\n}\n-2147483648:{\nD;\n}\n-1:E;\n");
    CScript s;
    s.LoadFile("s.txt");
    EXPECT_EQ(s.m_Store, (Store{{"2147483647", "A;"}, {"-2147483648", "D;"}, {"-1", "E;"}}));
    EXPECT_EQ(g_Printed.size(), 2u);

    // Numbers past the int range clamp, then count like any other.
    game.Write("t.txt", "99999999999999:A;\n-99999999999999:B;\n");
    // 99999999999999 clamps to INT_MAX and -99999999999999 to INT_MIN. B is a one-line negative
    // entry, so it moves the base: INT_MAX + INT_MIN = -1, and B lands under "-1".
    s.LoadFile("t.txt");
    EXPECT_EQ(s.m_Store, (Store{{"2147483647", "A;"}, {"-1", "B;"}}));
}

TEST_F(ScriptTest, LoadingLeavesOrEmptiesTheStore) {
    // This lambda captures nothing, so unary + in the checks below turns it into the function
    // pointer held in m_Callback.
    auto done = [](int32_t) {};
    game.Write("a.txt", "A:x;\n");
    // Writing a file inside makes the scratch folder create "folder", which LoadFile later opens
    // as a path.
    game.Write("folder/keep.txt", "");
    CScript s;
    s.LoadEventFile("a.txt");
    s.m_Callback = done;

    // Null or missing: nothing changes.
    s.LoadFile(nullptr);
    s.LoadMessageFile("missing.txt");
    EXPECT_EQ(s.m_Store, (Store{{"A", "x;"}}));
    EXPECT_EQ(s.m_Mode, CScript::kModeNamed);
    EXPECT_EQ(s.m_Callback, +done);

    // There but unreadable: the store empties, the mode stays.
    s.LoadFile("folder");
    EXPECT_TRUE(s.m_Store.empty());
    EXPECT_EQ(s.m_Mode, CScript::kModeNamed);

    // Game paths: backslashes and any case.
    game.Write("map/arena/Opening.txt", "0:Go;\n");
    s.LoadFile("map\\ARENA\\opening.txt");
    EXPECT_EQ(s.m_Store, (Store{{"0", "Go;"}}));
    // Loading a timed file switches the mode but keeps the callback set earlier.
    EXPECT_EQ(s.m_Mode, CScript::kModeTimed);
    EXPECT_EQ(s.m_Callback, +done);
}

TEST_F(ScriptTest, RunReplacesArgumentsAndSplitsCommands) {
    CScript s;
    // The two arguments replace <a> and <b>. With a null first argument nothing is replaced and
    // both markers stay, while a null second argument alone is replaced by empty text. Splitting
    // keeps empty pieces, so "A;;B" sends an empty command between A and B. Names match
    // case-sensitively, and a null name runs nothing.
    s.m_Store = {{"Kill", "Say,<a>,<b>;Audio.PlaySE,<a>"}, {"Plain", "A;;B"}};
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        Lines lines;
    } cases[] = {
        {"Kill", "p", "q", {"Say,p,q", "Audio.PlaySE,p"}},
        {"Kill", nullptr, "q", {"Say,<a>,<b>", "Audio.PlaySE,<a>"}},
        {"Kill", "x", nullptr, {"Say,x,", "Audio.PlaySE,x"}},
        {"Plain", nullptr, nullptr, {"A", "", "B"}},
        {"kill", "p", "q", {}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        s.Run(c.name, c.a, c.b);
        EXPECT_EQ(rec.lines, c.lines) << (c.name ? c.name : "(null)");
        rec.lines.clear();
    }
}

TEST_F(ScriptTest, ACommandThatClearsTheStoreDoesNotCutTheRun) {
    CScript s;
    s.m_Store = {{"0", "Exit;After;"}};
    // "Exit" kills and clears the script in the middle of its own run, yet the remaining "After"
    // still reaches the command proc.
    rec.action = [](CScript& script, const std::string& line) {
        if (line == "Exit") {
            script.Kill();
            script.Clear();
        }
    };
    s.RunNamed("0");
    EXPECT_EQ(Take(), (Lines{"Exit", "After"}));
    EXPECT_TRUE(s.m_Store.empty());
}

TEST_F(ScriptTest, ScriptsThatRunThemselvesStop) {
    CScript s;
    s.m_Store = {{"Loop", "Again;"}};
    // Each "Again" runs Loop again from inside itself; nesting stops after 16 commands with one
    // console line instead of recursing without end.
    rec.action = [](CScript& script, const std::string& line) {
        if (line == "Again") script.RunNamed("Loop");
    };
    s.RunNamed("Loop");
    EXPECT_EQ(Take().size(), 16u);
    EXPECT_EQ(g_Printed.size(), 1u);
    // The guard unwinds: the next run goes as deep again.
    s.RunNamed("Loop");
    EXPECT_EQ(Take().size(), 16u);
}

TEST_F(ScriptTest, ConstructedDeadAndIdle) {
    CScript s;
    EXPECT_TRUE(s.IsDead());
    EXPECT_EQ(s.m_Mode, CScript::kModeNone);
    EXPECT_EQ(s.m_StepCounter, 0);
    EXPECT_EQ(s.m_ControlLock, 0);
    EXPECT_EQ(s.m_Callback, nullptr);
    EXPECT_EQ(s.m_TelopPriority, 0);
    // A dead script ignores Frame: neither stored entry runs and Age does not advance.
    s.m_Store = {{"1", "X;"}, {"0", "Y;"}};
    int age = s.Age;
    s.Frame();
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_EQ(s.Age, age);
}

TEST_F(ScriptTest, TimedScriptRunsEachScriptAtItsFrameOnce) {
    game.Write("scene.txt", "0:{\nStart;\n}\n60:{\nMid;\n}\n30:End;\n-1:Skip;\n");
    CScript s;
    s.LoadFile("scene.txt");
    // Start runs the "0" entry at once and brings the script to life at age 0; each Frame then
    // adds one and runs the entry for the new age.
    s.Start();
    EXPECT_FALSE(s.IsDead());
    EXPECT_EQ(s.Age, 0);
    EXPECT_EQ(Take(), (Lines{"Start"}));

    std::map<int, std::string> seen;
    for (int frame = 1; frame <= 120; ++frame) {
        s.Frame();
        for (const std::string& l : Take()) seen[frame] += l;
    }
    EXPECT_EQ(seen, (std::map<int, std::string>{{60, "Mid"}, {90, "End"}}));

    // Starting again counts from 0 again.
    s.Start();
    EXPECT_EQ(Take(), (Lines{"Start"}));
    for (int frame = 1; frame <= 60; ++frame) s.Frame();
    EXPECT_EQ(Take(), (Lines{"Mid"}));
}

TEST_F(ScriptTest, TimedScriptKilledInItsOwnFrameRunsNothingMore) {
    // The keys become 0, 2 and 3, because the 1 adds to the base of 2. At frame 2, Exit kills and
    // clears the script and calls the callback with 0, yet "Same", later in that entry, still
    // runs.
    game.Write("scene.txt", "0:Go;\n2:Exit;Same;\n1:Later;\n");
    CScript s;
    s.LoadFile("scene.txt");
    int callbackResult = -1;
    // Static, so the captureless callback lambda can reach callbackResult.
    static int* result = nullptr;
    result = &callbackResult;
    s.m_Callback = [](int32_t r) { *result = r; };
    rec.action = [](CScript& script, const std::string& line) {
        if (line == "Exit") {
            script.Kill();
            script.Clear();
            if (script.m_Callback) script.m_Callback(0);
        }
    };
    s.Start();
    s.Frame();
    s.Frame();
    EXPECT_EQ(Take(), (Lines{"Go", "Exit", "Same"}));
    EXPECT_EQ(callbackResult, 0);
    int age = s.Age;
    s.m_Store = {{"3", "Later;"}};  // even with a script for the next frame
    s.Frame();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(s.Age, age);
}

TEST_F(ScriptTest, StartInEachMode) {
    game.Write("s.txt", "0:Zero;\n1:One;\n3:Three;\n");
    for (Loader loader : {kNamed, kStepped}) {
        CScript s;
        LoadWith(s, loader, "s.txt");
        s.Start();
        EXPECT_EQ(Take(), (Lines{"Zero"}));
        EXPECT_TRUE(s.IsDead());  // only the timed mode comes alive
        s.Frame();
        EXPECT_TRUE(Take().empty());
    }
    // With nothing loaded, Start still runs "0".
    CScript s;
    s.m_Store = {{"0", "Zero;"}};
    s.Start();
    EXPECT_EQ(Take(), (Lines{"Zero"}));
    EXPECT_TRUE(s.IsDead());
}

TEST_F(ScriptTest, SteppedScriptRunsOneStepPerEnter) {
    game.Write("msg.txt", "0:Zero;\n1:One;\n3:Three;\n");
    CScript s;
    s.LoadMessageFile("msg.txt");
    s.Start();
    EXPECT_EQ(Take(), (Lines{"Zero"}));
    // RunNext adds one to m_StepCounter and runs the entry with that number; steps 2 and 4 have no
    // entry and run nothing, and four calls leave the counter at 4.
    Lines expected[] = {{"One"}, {}, {"Three"}, {}};
    for (const Lines& e : expected) {
        s.RunNext();
        EXPECT_EQ(Take(), e);
    }
    EXPECT_EQ(s.m_StepCounter, 4);
    s.Start();
    EXPECT_EQ(s.m_StepCounter, 0);
    s.RunNext();
    // Start ran "Zero" and the first RunNext ran "One", and one Take collects both because nothing
    // was taken in between.
    EXPECT_EQ(Take(), (Lines{"Zero", "One"}));
}

std::vector<std::string> g_HookLog;

TEST_F(ScriptTest, ControlLockAndReset) {
    g_ScriptScreenHooks.ResetTelop = [] { g_HookLog.push_back("telop"); };
    g_ScriptScreenHooks.ClearSprites = [] { g_HookLog.push_back("sprites"); };
    g_ScriptScreenHooks.ResetFade = [] { g_HookLog.push_back("fade"); };
    g_HookLog.clear();

    CScript s;
    // RequestRun takes the controls only when the store has something to run.
    s.RequestRun();
    EXPECT_EQ(s.m_ControlLock, 0);  // nothing to run
    s.m_Store = {{"0", "A;"}};
    s.RequestRun();
    EXPECT_EQ(s.m_ControlLock, 1);

    CTaskGroup* saved = g_ModelGroup;
    CTaskGroup group;
    group.AddModel("m", Vec3(), Vec3(0, 0, 1), nullptr);
    g_ModelGroup = &group;
    s.Position = Vec3(1, 2, 3);
    // Reset clears the control lock, empties g_ModelGroup and calls ClearSprites and then
    // ResetTelop, but not ResetFade; it leaves Position and the store as they were.
    s.Reset();
    g_ModelGroup = saved;
    EXPECT_EQ(s.m_ControlLock, 0);
    EXPECT_TRUE(group.m_Members.empty());
    EXPECT_EQ(g_HookLog, (Lines{"sprites", "telop"}));
    EXPECT_EQ(s.Position, Vec3(1, 2, 3));
    EXPECT_EQ(s.m_Store.size(), 1u);

    // Without hooks or a model group a reset still works.
    g_ScriptScreenHooks = CScriptScreenHooks();
    g_ModelGroup = nullptr;
    s.m_ControlLock = 1;
    s.Reset();
    g_ModelGroup = saved;
    EXPECT_EQ(s.m_ControlLock, 0);
}

// A script that took the controls gives them back however it ends, so a
// level load or an "Exit" can never leave the controls frozen.
TEST_F(ScriptTest, EndingAScriptReleasesTheControls) {
    struct Case {
        const char* how;
        void (*end)(CScript&);
    };
    const Case cases[] = {
        {"killed", [](CScript& s) { s.Kill(); }},
        {"cleared", [](CScript& s) { s.Clear(); }},
    };
    for (const Case& c : cases) {
        CScript s;
        s.m_Store = {{"0", "A;"}};
        s.Start();
        // Start followed by RequestRun takes the controls, which each way of ending below must
        // give back.
        s.RequestRun();
        ASSERT_EQ(s.m_ControlLock, 1) << c.how;
        c.end(s);
        EXPECT_EQ(s.m_ControlLock, 0) << c.how;
    }
}

TEST_F(ScriptTest, SkipScriptClearsTheScreenThenRunsMinusOne) {
    g_ScriptScreenHooks.ResetTelop = [] { g_HookLog.push_back("telop"); };
    g_ScriptScreenHooks.ClearSprites = [] { g_HookLog.push_back("sprites"); };
    g_ScriptScreenHooks.ResetFade = [] { g_HookLog.push_back("fade"); };
    g_HookLog.clear();
    rec.action = [](CScript&, const std::string& line) { g_HookLog.push_back(line); };

    CScript s;
    game.Write("scene.txt", "0:A;\n-1:{\nSkip,<a>;\nChain,next;\n}\n");
    s.LoadFile("scene.txt");
    // RunScriptMinus1 calls the fade, telop and sprite hooks in that order, then runs "-1" with no
    // arguments. "<a>" therefore reaches the command unchanged, and the trailing ";" yields a
    // final empty command.
    s.RunScriptMinus1();
    EXPECT_EQ(g_HookLog, (Lines{"fade", "telop", "sprites", "Skip,<a>", "Chain,next", ""}));

    g_HookLog.clear();
    s.m_Store.erase("-1");
    // With no "-1" entry, only the three hooks run.
    s.RunScriptMinus1();
    EXPECT_EQ(g_HookLog, (Lines{"fade", "telop", "sprites"}));
}

TEST_F(ScriptTest, WithoutACommandProcCommandsDoNothing) {
    g_ScriptCommandProc = nullptr;
    CScript s;
    s.m_Store = {{"0", "Anything,1,2;"}};
    s.Start();
    // With g_ScriptCommandProc null, neither Start nor ExecuteLine records anything.
    s.ExecuteLine(nullptr);
    EXPECT_TRUE(rec.lines.empty());
}

TEST_F(ScriptTest, NullLineReachesTheCommandProcAsEmpty) {
    CScript s;
    s.ExecuteLine(nullptr);
    EXPECT_EQ(rec.lines, (Lines{""}));
}

}  // namespace

TEST_F(ScriptTest, NamesFromThePeersStayInsideTheirCommand) {
    CScript s;
    // Before substitution, the arguments lose ";", ",", quotes, backslashes, line breaks and any
    // lead byte that lacks its trail byte. This keeps a peer's name from ending the command early
    // or adding arguments, while a complete double-byte character is kept.
    s.m_Store = {{"ShootingDown", "Telop,<a> shot <b>;Audio.PlaySE,down"}};
    struct Case {
        const char* a;
        const char* b;
        const char* first;  // the first command; the second is always Audio.PlaySE,down
    } cases[] = {
        {"Dav", "x;Chain,characterselect", "Telop,Dav shot xChaincharacterselect"},
        {"\"Dav", "x;Chain,os", "Telop,Dav shot xChainos"},    // a quote would hide the ";" after it
        {"Dav,16,64", "x", "Telop,Dav1664 shot x"},              // nor may it shift the arguments after it
        {"Dav\\", "'x", "Telop,Dav shot x"},                    // escapes and quotes
        {"Dav\x81", "x", "Telop,Dav shot x"},                   // a lead byte would swallow the " "
        {"\x82\xa0;", "x\n;y", "Telop,\x82\xa0 shot xy"},       // a whole character stays
    };
    for (const Case& c : cases) {
        // Every case runs the same entry, so the second command never changes and only the first
        // shows how the arguments were cleaned.
        s.Run("ShootingDown", c.a, c.b);
        EXPECT_EQ(Take(), (Lines{c.first, "Audio.PlaySE,down"})) << c.a << " / " << c.b;
    }
}
