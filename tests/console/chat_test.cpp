// The chat log's line life and drawing, and the in-game input line's history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/chatinput.h"
#include "console/chatlog.h"
#include "foundation/keyvalue.h"
#include "platform/media/glyph.h"
#include "render/texture.h"
#include "support/test_support.h"

namespace {

// Rows of the text texture's pixel buffer that hold any ink.
std::vector<bool> InkedRows(const CConsoleLog& log) {
    const CTexture* t = log.GetTextTexture();
    std::vector<bool> rows(size_t(t->m_Height), false);
    for (int y = 0; y < t->m_Height; ++y)
        for (int x = 0; x < t->m_Width; ++x)
            if (t->m_PixelBuffer[size_t(y) * size_t(t->m_Width) + size_t(x)]) rows[size_t(y)] = true;
    return rows;
}

bool AnyInk(const std::vector<bool>& rows, int from, int to) {
    for (int y = from; y < to; ++y)
        if (rows[size_t(y)]) return true;
    return false;
}

}  // namespace

TEST(ConsoleLog, LinesLiveFor480UpdatesAndAreLogged) {
    torvi_test::ScopedGameDir dir;
    dir.Write("log/console.txt", "old\n");
    CConsoleLog log;
    EXPECT_EQ(dir.Read("log/console.txt"), "");
    log.AddLine("Torvi : hello");  // no texture yet: kept and logged all the same
    log.AddLine("Mika : hi");
    EXPECT_EQ(dir.Read("log/console.txt"), "Torvi : hello\nMika : hi\n");
    for (int i = 0; i < 479; ++i) log.Update();
    ASSERT_EQ(log.GetLines().size(), 2u);
    EXPECT_EQ(log.GetLines()[0].framesLeft, 1);
    log.AddLine("late");
    log.Update();  // the 480th: both first lines go in the same frame
    ASSERT_EQ(log.GetLines().size(), 1u);
    EXPECT_EQ(log.GetLines()[0].text, "late");
    EXPECT_EQ(log.GetLines()[0].framesLeft, 479);
}

TEST(ConsoleLog, NewestLineOnTheLowestRowAndOldOnesCutAtTheTop) {
    if (platform::GlyphFontPath(0)[0] == '\0') GTEST_SKIP() << "no gothic font installed";
    torvi_test::ScopedGameDir dir;
    CConsoleLog log;
    log.InitResources();
    ASSERT_TRUE(log.IsReady());
    log.AddLine("WWWW");
    log.Update();  // the step paints what came
    std::vector<bool> rows = InkedRows(log);
    EXPECT_TRUE(AnyInk(rows, 242, 256));
    EXPECT_FALSE(AnyInk(rows, 0, 242));
    for (int i = 1; i < 20; ++i) log.AddLine(("line " + std::to_string(i)).c_str());
    log.Update();
    rows = InkedRows(log);
    EXPECT_TRUE(AnyInk(rows, 0, 4));  // 20 lines: the texture is full to the top
    log.Update();
    for (int i = 0; i < 479; ++i) log.Update();
    EXPECT_TRUE(log.GetLines().empty());
    rows = InkedRows(log);
    EXPECT_FALSE(AnyInk(rows, 0, 256));  // repainted as the lines went
}

TEST(ConsoleInput, HistoryPassesThroughTorviIniPackedIntoTheLowestKeys) {
    torvi_test::ScopedGameDir dir;
    dir.Write("torvi.ini", "GIC_History0,/status\r\nGIC_History3,hello\r\nKeep,1\r\n");
    {
        CConsoleInput input;
        EXPECT_FALSE(input.IsOpen());
        EXPECT_EQ(input.GetHistory(), (std::vector<std::string>{"/status", "hello"}));
        input.InitResources();
        EXPECT_TRUE(input.IsReady());
        input.Draw();  // closed: draws nothing
    }
    CKeyValueFile file("torvi.ini");
    std::string v;
    file.GetString("GIC_History1", v, "");
    EXPECT_EQ(v, "hello");
    file.GetString("GIC_History3", v, "");
    EXPECT_EQ(v, "");
    EXPECT_EQ(file.GetInt("Keep", 0), 1);
}

TEST(ConsoleInput, MissingIniGivesAnEmptyHistory) {
    torvi_test::ScopedGameDir dir;
    CConsoleInput input;
    EXPECT_TRUE(input.GetHistory().empty());
}
