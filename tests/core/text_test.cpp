// Names made into text: UTF-8 checks, code pages through the system's
// converter, the decoding of a project's names, and terminal escapes.
#include <gtest/gtest.h>

#include <string>

#include "text/code_page.h"
#include "text/name_decoder.h"
#include "text/terminal.h"
#include "text/utf8.h"

using namespace tarnwick::text;

namespace {

TEST(Utf8, TellsWellFormedTextFromOtherBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "hero_1", true},
        {"two, three and four bytes", "\xC5\x82\xE3\x83\x86\xF0\x9F\x98\x80", true},
        {"a Windows-1252 byte", "caf\xE9", false},
        {"a stray continuation byte", "a\x80", false},
        {"cut short", "\xE3\x83", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
}

TEST(Utf8, CountsColumnsAsATerminalShowsThem) {
    EXPECT_EQ(displayWidth("hero"), 4u);
    EXPECT_EQ(displayWidth("\xC5\x82\xC4\x85"), 2u);              // "łą": one column each
    EXPECT_EQ(displayWidth("\xE3\x83\x86\xE3\x82\xB9"), 4u);      // "テス": two each
    EXPECT_EQ(displayWidth("a\xFF"), 2u);                          // a byte that is not UTF-8: one
}

// Each code page through the system's converter: the bytes Game Maker stored
// on a machine of that code page, and the text they are.
TEST(CodePages, ConvertNamesOfEachScriptToUtf8) {
    struct Case {
        CodePage page;
        std::string stored;
        std::string utf8;
    };
    const Case cases[] = {
        {1250, "przedszko\xB3\xB9", "przedszko\xC5\x82\xC4\x85"},                         // przedszkołą
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},  // Привет
        {1252, "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},                                // café €
        {932, "\x83\x65\x83\x58\x83\x67", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},          // テスト
        {932, "\x83\x5C", "\xE3\x82\xBD"},  // ソ: a second byte that is '\' in ASCII is part of the character
        {936, "\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},                              // 你好
        {949, "\xC7\xD1\xB1\xDB", "\xED\x95\x9C\xEA\xB8\x80"},                              // 한글
        {950, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},                              // 中文
        {Utf8CodePage, "\xC5\xBC\xC3\xB3\xC5\x82w", "\xC5\xBC\xC3\xB3\xC5\x82w"},           // żółw
    };
    for (const Case& c : cases) {
        CodePageConverter converter(c.page);
        ASSERT_TRUE(converter.usable()) << c.page;
        std::string utf8;
        EXPECT_EQ(converter.toUtf8(c.stored, utf8), 0u) << c.page;
        EXPECT_EQ(utf8, c.utf8) << c.page;
    }
}

TEST(CodePages, ReplaceEachByteWithoutACharacterAndGoOn) {
    struct Case {
        CodePage page;
        std::string stored;
        std::string utf8;
        std::size_t replaced;
    };
    const Case cases[] = {
        {1252, "a\x81" "b\x8D", "a_b_", 2},                    // unassigned in Windows-1252
        {1250, "\x83\xB3", "_\xC5\x82", 1},                    // unassigned, then ł
        {932, "\x83", "_", 1},                                  // a lead byte at the end
        {932, "\x83\x65\xFF\x83\x67", "\xE3\x83\x86_\xE3\x83\x88", 1},
        {Utf8CodePage, "ok\xE9!", "ok_!", 1},
    };
    for (const Case& c : cases) {
        CodePageConverter converter(c.page);
        std::string utf8;
        EXPECT_EQ(converter.toUtf8(c.stored, utf8), c.replaced) << c.page << " " << c.stored;
        EXPECT_EQ(utf8, c.utf8) << c.page;
    }
}

TEST(CodePages, KnowsWhichNumbersAreCodePages) {
    for (CodePage page : {1250u, 1251u, 1252u, 1253u, 1254u, 1257u, 874u, 932u, 936u, 949u, 950u, 65001u, 28591u}) {
        EXPECT_TRUE(codePageUsable(page)) << page;
    }
    for (CodePage page : {0u, 1u, 1234u, 65002u, 99999u}) EXPECT_FALSE(codePageUsable(page)) << page;
}

TEST(NameDecoder, TakesValidUtf8As81DoesAndCountsTheNamesItChanged) {
    NameDecoder older(1250, false);
    EXPECT_EQ(older.decode("hero"), "hero");
    EXPECT_EQ(older.decode("\xC5\x82"), "\xC4\xB9\xE2\x80\x9A");  // UTF-8 bytes read as 1250 before 8.1
    EXPECT_EQ(older.decode("a\x83"), "a_");
    EXPECT_EQ(older.decode("b\x83\x83"), "b__");
    EXPECT_EQ(older.namesChanged(), 2);

    NameDecoder gm81(1250, true);
    EXPECT_EQ(gm81.decode("\xC5\x82"), "\xC5\x82");                 // ł as stored
    EXPECT_EQ(gm81.decode("przedszko\xB3\xB9"), "przedszko\xC5\x82\xC4\x85");  // not UTF-8: the code page
    EXPECT_EQ(gm81.namesChanged(), 0);
}

TEST(Terminal, EscapesWhatATerminalTakesAsAControl) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain name\\path & co", "plain name\\path & co"},
        {"\x1B]0;title\x07", "\\x1b]0;title\\x07"},
        {"tab\there\nline\x7F", "tab\\x09here\\x0aline\\x7f"},
        {"csi \xC2\x9B" "31m", "csi \\u009b31m"},               // U+009B written in UTF-8
        {"raw \x9B" "31m", "raw \\x9b31m"},                      // a raw byte, as 8-bit terminals take it
        {"\xC2\xA0\xC5\x82\xE3\x83\x86", "\xC2\xA0\xC5\x82\xE3\x83\x86"},  // no-break space, ł, テ
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeForTerminal(c.text), c.shown);
        EXPECT_TRUE(isValidUtf8(escapeForTerminal(c.text)));
    }
}

}  // namespace
