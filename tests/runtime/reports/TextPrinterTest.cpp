// The RTF-subset printer on the PDF printer: a table of documents, each
// printed page read back by pdftotext for its words and their places, and
// the control-word check.
#include "platform/platform.h"

#include "platform/gdi/gdi.h"
#include "platform/print/print.h"
#include "runtime/reports/TextPrinter.h"
#include "tests/common/ScopedDataRoot.h"
#include "tests/runtime/reports/PdfText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Prints small documents through CTextPrinter on a PDF device context and checks what pdftotext
// finds in the result. Print does the work for the page and layout tests: it sets the printer up,
// feeds it the document page by page, and hands back the file with its page count and the edges in
// points. The table test compares the words of each page, while the layout tests compare
// positions. The last two tests call CheckControlWords and NextToken directly and need no device.
const char16_t* const kHeader = u"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                                u"{\\f1\\froman\\fcharset0 Times New Roman;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                                u"{\\*\\generator Test 1.0;}\\viewkind4\\uc1";

// The document printed page by page as the text report prints it, into
// <root>/<name>.pdf; margins of one inch, or the width given.
struct Printed {
    std::string pdf;
    int pages = 0;
    // Kept here so that the tests can state expected positions relative to the edges that Print
    // chose.
    double left = 0, right = 0;  // the printable edges in points
};

Printed Print(const testutil::ScopedDataRoot& root, const std::string& name, const std::u16string& doc, LONG mode,
              LONG widthTwips = 0) {
    Printed out;
    HDC dc = CreateDCW(u"pdf", nullptr, nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    // The function returns a value, so the fatal ASSERT macros cannot be used; after the failed
    // EXPECT it has to leave by itself.
    if (!dc) return out;
    CTextPrinter printer;
    printer.m_hDC = dc;
    printer.m_nMode = mode;
    printer.m_nLogPixelsX = GetDeviceCaps(dc, LOGPIXELSX);
    printer.m_nLogPixelsY = GetDeviceCaps(dc, LOGPIXELSY);
    // Pixels to twips, 1440 to the inch. Multiplying first keeps the integer division from losing
    // whole inches: 4800 pixels at 600 per inch give 4800 * 1440 / 600 = 11520 twips, or 8 inches.
    const LONG pageW = GetDeviceCaps(dc, PHYSICALWIDTH) * 1440 / printer.m_nLogPixelsX;
    const LONG pageH = GetDeviceCaps(dc, PHYSICALHEIGHT) * 1440 / printer.m_nLogPixelsY;
    printer.m_nLeft = 1440;
    printer.m_nTop = 1440;
    // A given width counts from the left margin and may reach beyond the sheet, as the twelve-inch
    // line of the tab test does.
    printer.m_nRight = widthTwips ? 1440 + widthTwips : pageW - 1440;
    printer.m_nBottom = pageH - 1440;
    // One point is 20 twips, so the left margin of 1440 becomes 72 points, the unit of the
    // coordinates read from the PDF.
    out.left = printer.m_nLeft / 20.0;
    out.right = printer.m_nRight / 20.0;
    const std::u16string file = u"\\" + CString(name.c_str()).Str() + u".pdf";
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = u"Titolo";
    info.lpszOutput = file.c_str();
    EXPECT_GT(StartDocW(dc, &info), 0);
    CString rest(doc);
    bool first = true;
    // The limit of 60 pages ends the loop if the printer keeps reporting progress without ever
    // finishing the text.
    while (!rest.IsEmpty() && out.pages < 60) {
        StartPage(dc);
        // Returns how many characters went onto this page, and these are then cut from the front
        // of the text. Later calls no longer see the header with its font table, so one printer
        // object has to serve the whole document.
        const int used = printer.PrintPage(rest, first ? TRUE : FALSE);
        EndPage(dc);
        ++out.pages;
        first = false;
        // No progress would hand the same text to the printer again; the page begun for it has
        // been ended and counted by now.
        if (used <= 0) break;
        rest = rest.Mid(used);
    }
    // The job is closed before the path is returned, since the tests open the PDF straight away.
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    out.pdf = root.Path() + "/" + name + ".pdf";
    return out;
}

std::u16string Rtf(const std::u16string& body) { return kHeader + body + u"}"; }

// What one document must print: the text of each page (words joined by
// blanks, as pdftotext reads them).
struct Case {
    // Serves as the name of the PDF file and of the test, and so has to consist of letters and
    // digits that googletest accepts in a parameter name.
    const char* name;
    // 1 for RTF, 0 for plain text.
    LONG mode;
    std::u16string doc;
    std::vector<std::string> pages;
};

class TextPrinterPages : public ::testing::TestWithParam<Case> {};

TEST_P(TextPrinterPages, PrintsTheWordsOfEachPage) {
    const Case& c = GetParam();
    testutil::ScopedDataRoot root("textprinter");
    const Printed p = Print(root, c.name, c.doc, c.mode);
    // Has to be fatal: the loop below asks for pages by number and would otherwise read ones that
    // are not in the file.
    ASSERT_EQ(pdftext::PageCount(p.pdf), int(c.pages.size()));
    for (size_t i = 0; i < c.pages.size(); ++i)
        EXPECT_EQ(pdftext::Text(pdftext::Words(p.pdf, int(i) + 1)), c.pages[i]) << c.name << " page " << i + 1;
}

// Text that no \par ends is lost, both at the end of the document ("Lost") and in front of a \page
// ("Dropped"). In plain text \r\n, a single \r and a single \n each end one line. The byte \'e9
// comes back from pdftotext as the two UTF-8 bytes of the accented e.
INSTANTIATE_TEST_SUITE_P(
    Documents, TextPrinterPages,
    ::testing::Values(
        Case{"paragraphs", 1, Rtf(u"\\pard\\f0\\fs24 First line\\par Second line\\par}"), {"First line Second line"}},
        Case{"groups",
             1,
             Rtf(u"\\pard\\fs24 Plain {\\b Bold\\b0} {\\i Italic} {\\ul Under\\ulnone} After\\par"),
             {"Plain Bold Italic Under After"}},
        Case{"lastParagraphNotEnded", 1, Rtf(u"\\pard One\\par Lost"), {"One"}},
        Case{"pageBreak", 1, Rtf(u"\\pard One\\par\\page Two\\par"), {"One", "Two"}},
        Case{"breakInParagraph", 1, Rtf(u"\\pard One\\par Dropped\\page Two\\par"), {"One", "Two"}},
        Case{"escapes", 1, Rtf(u"\\pard a\\{b\\}c \\\\d caf\\'e9\\par"), {"a{b}c \\d caf\xc3\xa9"}},
        Case{"ignoredGroups", 1, Rtf(u"\\pard {\\*\\bkmkstart x}Kept\\cf1  red\\cf0\\par"), {"Kept red"}},
        Case{"plain", 0, u"Alpha\r\nBeta\rGamma\nDelta", {"Alpha Beta Gamma Delta"}}),
    [](const auto& info) { return std::string(info.param.name); });

class TextPrinterLayout : public ::testing::Test {
protected:
    testutil::ScopedDataRoot root{"textprinter"};
};

TEST_F(TextPrinterLayout, LinesFollowOneAnother) {
    const Printed p = Print(root, "lines", Rtf(u"\\pard\\fs24 One\\par Two\\par\\par Four\\par"), 1);
    const auto words = pdftext::Words(p.pdf, 1);
    const auto *one = pdftext::Find(words, "One"), *two = pdftext::Find(words, "Two"),
               *four = pdftext::Find(words, "Four");
    ASSERT_TRUE(one && two && four);
    // The distance between two neighbouring lines is the measure for the rest of the test, so no
    // exact leading has to be known.
    const double line = two->yMin - one->yMin;
    EXPECT_GT(line, 10);
    EXPECT_LT(line, 20);  // 12 points with some leading
    EXPECT_NEAR(four->yMin - two->yMin, 2 * line, 1.5);  // the empty paragraph is a line
    EXPECT_NEAR(one->xMin, p.left, 2);
    EXPECT_GT(one->yMin, 72 - 2);  // below the top margin
}

TEST_F(TextPrinterLayout, TheBlankAfterAControlWordIsItsOwn) {
    // Of the two blanks after \b0 the first ends the control word and the second is printed. Were
    // both printed, the gap before "Two" would be twice the gap before "Bold".
    const Printed p = Print(root, "blank", Rtf(u"\\pard\\fs24 Plain {\\b Bold}\\b0  Two\\par"), 1);
    const auto words = pdftext::Words(p.pdf, 1);
    const auto *plain = pdftext::Find(words, "Plain"), *bold = pdftext::Find(words, "Bold"),
               *two = pdftext::Find(words, "Two");
    ASSERT_TRUE(plain && bold && two);
    const double blank = bold->xMin - plain->xMax;
    EXPECT_GT(blank, 1.5);
    EXPECT_LT(blank, 5);  // one blank of 12 points
    EXPECT_NEAR(two->xMin - bold->xMax, blank, 1.5);
}

TEST_F(TextPrinterLayout, FontSizesScaleTheText) {
    const Printed p = Print(root, "sizes", Rtf(u"\\pard\\fs20 Small\\par\\fs48 Large\\par"), 1);
    const auto words = pdftext::Words(p.pdf, 1);
    const auto *small = pdftext::Find(words, "Small"), *large = pdftext::Find(words, "Large");
    ASSERT_TRUE(small && large);
    const double ratio = (large->yMax - large->yMin) / (small->yMax - small->yMin);
    // The \fs values count half points: 20 is a 10-point font and 48 a 24-point one, so the
    // heights should differ by 2.4.
    EXPECT_NEAR(ratio, 24.0 / 10.0, 0.25);
}

TEST_F(TextPrinterLayout, FontTableFacesAndDefaultFont) {
    // Has its own header because \deff1 makes the second table entry the default: "Serif" is
    // printed without any \f word in front of it.
    const std::u16string doc = u"{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New "
                               u"Roman;}}\\pard\\fs24 Serif {\\f0 Sans}\\par {\\b Heavy}\\par}";
    const Printed p = Print(root, "faces", doc, 1);
    const std::string fonts = pdftext::Fonts(p.pdf);
    // Looks in the list of fonts of the PDF, not in its words, which are compared at the end.
    EXPECT_NE(fonts.find("Serif"), std::string::npos) << fonts;  // the default font 1
    EXPECT_NE(fonts.find("Sans"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
    EXPECT_EQ(pdftext::Text(pdftext::Words(p.pdf, 1)), "Serif Sans Heavy");
}

TEST_F(TextPrinterLayout, TabsMoveToStepsOrStops) {
    // Twelve steps of one inch on a line of twelve inches.
    const Printed steps = Print(root, "tabsteps", Rtf(u"\\pard\\fs20 A\\tab B\\tab\\tab C\\par"), 1, 12 * 1440);
    auto words = pdftext::Words(steps.pdf, 1);
    ASSERT_TRUE(pdftext::Find(words, "B") && pdftext::Find(words, "C"));
    // A step is a twelfth of the line, here one inch or 72 points. One tab puts B at 72; C comes
    // two tabs later, at 3 * 72 = 216.
    EXPECT_NEAR(pdftext::Find(words, "B")->xMin, steps.left + 72, 1.5);
    EXPECT_NEAR(pdftext::Find(words, "C")->xMin, steps.left + 3 * 72, 1.5);

    const Printed stops = Print(root, "tabstops", Rtf(u"\\pard\\tx2880\\tx5040\\fs20 A\\tab B\\tab C\\par"), 1);
    // The pointers that Find returned pointed into the old vector, so after this assignment the
    // words are looked up again.
    words = pdftext::Words(stops.pdf, 1);
    ASSERT_TRUE(pdftext::Find(words, "B") && pdftext::Find(words, "C"));
    // Stops are given in twips from the left edge: 2880 / 20 = 144 points and 5040 / 20 = 252.
    EXPECT_NEAR(pdftext::Find(words, "B")->xMin, stops.left + 144, 1.5);
    EXPECT_NEAR(pdftext::Find(words, "C")->xMin, stops.left + 252, 1.5);
}

TEST_F(TextPrinterLayout, AlignmentAndIndents) {
    const Printed p = Print(root, "align",
                            Rtf(u"\\pard\\qc\\fs24 Middle\\par\\pard\\qr Right\\par\\pard\\li720 Indented\\par"
                                u"\\pard\\fi1440 First\\par"),
                            1);
    const auto words = pdftext::Words(p.pdf, 1);
    const auto *middle = pdftext::Find(words, "Middle"), *right = pdftext::Find(words, "Right"),
               *indented = pdftext::Find(words, "Indented"), *first = pdftext::Find(words, "First");
    ASSERT_TRUE(middle && right && indented && first);
    // Centring is checked on the middle of the word, so its width does not matter. Each paragraph
    // starts with \pard, which takes back the alignment of the one before.
    EXPECT_NEAR((middle->xMin + middle->xMax) / 2, (p.left + p.right) / 2, 2);
    EXPECT_NEAR(right->xMax, p.right, 2);
    // A line filled to the edge is ended once, not followed by an empty one.
    EXPECT_NEAR(indented->yMin - right->yMin, right->yMin - middle->yMin, 1.5);
    // \li720 moves the paragraph by 720 / 20 = 36 points, and \fi1440 moves its first line by 72.
    EXPECT_NEAR(indented->xMin, p.left + 36, 1.5);
    EXPECT_NEAR(first->xMin, p.left + 72, 1.5);
}

TEST_F(TextPrinterLayout, LongParagraphsWrapAtBlanks) {
    std::u16string words16;
    std::string expected;
    for (int i = 1; i <= 60; ++i) {
        const std::string w = "word" + std::to_string(i);
        words16 += CString(w.c_str()).Str() + u" ";
        expected += (expected.empty() ? "" : " ") + w;
    }
    const Printed p = Print(root, "wrap", Rtf(u"\\pard\\fs24 " + words16 + u"\\par"), 1, 4 * 1440);
    const auto words = pdftext::Words(p.pdf, 1);
    EXPECT_EQ(pdftext::Text(words), expected);
    // Start values beyond any coordinate on the page, so the first word replaces both.
    double top = 1e9, bottom = 0;
    for (const auto& w : words) {
        EXPECT_LE(w.xMax, p.right + 0.5) << w.text;
        EXPECT_GE(w.xMin, p.left - 0.5) << w.text;
        top = std::min(top, w.yMin);
        bottom = std::max(bottom, w.yMin);
    }
    EXPECT_GT(bottom - top, 5 * 12);  // several lines
    // A wrapped line starts at the left edge, without its blank.
    EXPECT_NEAR(pdftext::Find(words, "word1")->xMin, p.left, 1);

    // A word wider than the line is drawn whole on a line of its own.
    const Printed wide =
        Print(root, "wide", Rtf(u"\\pard\\fs24 short " + std::u16string(40, u'W') + u" tail\\par"), 1, 2 * 1440);
    const auto w2 = pdftext::Words(wide.pdf, 1);
    ASSERT_EQ(w2.size(), 3u);
    EXPECT_EQ(w2[1].text, std::string(40, 'W'));
    EXPECT_GT(w2[1].yMin, w2[0].yMin + 5);
    EXPECT_NEAR(w2[1].xMin, wide.left, 1);
}

TEST_F(TextPrinterLayout, ParagraphsThatDoNotFitStartTheNextPage) {
    std::u16string body = u"\\pard\\fs24 ";
    for (int i = 1; i <= 120; ++i) {
        // The number inside each row lets the test notice rows that are lost, repeated or out of
        // order where a page ends.
        const std::string line = "Row " + std::to_string(i) + " of the report with some words";
        body += CString(line.c_str()).Str() + u"\\par ";
    }
    const Printed p = Print(root, "overflow", Rtf(body), 1);
    ASSERT_GE(p.pages, 2);
    ASSERT_EQ(pdftext::PageCount(p.pdf), p.pages);
    // Every row once, in order, across the pages.
    std::vector<int> rows;
    for (int page = 1; page <= p.pages; ++page) {
        const auto words = pdftext::Words(p.pdf, page);
        // Stops one word early because the row number is read from the word after "Row".
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i].text == "Row") rows.push_back(std::atoi(words[i + 1].text.c_str()));
        // An A4 sheet is 842 points high; less the bottom margin of 72 this leaves 770, and 4 more
        // are allowed for the word box reaching below its line.
        for (const auto& w : words) EXPECT_LT(w.yMax, 842 - 72 + 4) << "page " << page;  // within the bottom margin
    }
    ASSERT_EQ(rows.size(), 120u);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(rows[size_t(i)], i + 1);
}

TEST_F(TextPrinterLayout, PlainTextLinesAndEmptyLines) {
    // \r\n is one line end but \r\r is two, so an empty line stands between B and C.
    const Printed p = Print(root, "plainlines", u"A\r\nB\r\rC", 0);
    const auto words = pdftext::Words(p.pdf, 1);
    const auto *a = pdftext::Find(words, "A"), *b = pdftext::Find(words, "B"), *c = pdftext::Find(words, "C");
    ASSERT_TRUE(a && b && c);
    const double line = b->yMin - a->yMin;
    EXPECT_GT(line, 5);
    EXPECT_NEAR(c->yMin - b->yMin, 2 * line, 1);
    EXPECT_NEAR(a->xMin, p.left, 1);

    // Lines beyond the page go to the next one.
    std::u16string many;
    for (int i = 1; i <= 100; ++i) many += CString(("line" + std::to_string(i) + "\r\n").c_str()).Str();
    const Printed pages = Print(root, "plainpages", many, 0);
    EXPECT_GE(pages.pages, 2);
    std::string all;
    for (int page = 1; page <= pages.pages; ++page) all += pdftext::Text(pdftext::Words(pages.pdf, page)) + " ";
    // The blank after the number keeps "line1" from being found in "line10". The loop above adds
    // one after each page, so the last word of a page is followed by a blank as well.
    for (int i = 1; i <= 100; ++i) EXPECT_NE(all.find("line" + std::to_string(i) + " "), std::string::npos) << i;
}

TEST(TextPrinterCheck, RefusesUnknownWordsAfterText) {
    CTextPrinter printer;
    CString bad;
    EXPECT_TRUE(
        printer.CheckControlWords(CString(Rtf(u"\\pard\\fs24\\b Bold\\b0\\tab\\tx720\\qc x\\par\\page y\\par")), bad));
    // Words before any text (the document's own settings) are tolerated.
    EXPECT_TRUE(printer.CheckControlWords(CString(u"{\\rtf1\\ansi\\sa200\\sl276 x\\par}"), bad));
    // The word accepted at the start of the document in the call above is refused once text has
    // come before it, and bad receives it with its number but without the blank that ended it.
    EXPECT_FALSE(printer.CheckControlWords(CString(u"{\\rtf1\\ansi x\\sa200 y\\par}"), bad));
    EXPECT_EQ(bad, CString(u"\\sa200"));
    // ... and again after a page break.
    EXPECT_TRUE(printer.CheckControlWords(CString(u"{\\rtf1 x\\par\\page\\sa200 y\\par}"), bad));
    // Skipped groups are not looked into.
    EXPECT_TRUE(
        printer.CheckControlWords(CString(u"{\\rtf1 x{\\*\\unknown y}{\\stylesheet{\\s1\\sbasedon0 z;}}\\par}"), bad));
}

TEST(TextPrinterTokens, SplitsBracesWordsAndText) {
    CTextPrinter printer;
    const std::u16string text = u"{\\b1 bold\\par\\{x\\}\\'41\\*z}";
    size_t pos = 0;
    int type = 0;
    std::vector<std::pair<int, std::u16string>> tokens;
    while (true) {
        // Advances pos past the token and sets type. The two flags choose whether escapes stay as
        // written and whether \' codes are decoded.
        std::u16string t = printer.NextToken(text, pos, type, false, true);
        // The end of the input shows itself as an empty text token with pos at the end; without
        // this test the loop would go on for ever.
        if (type == CTextPrinter::TOKEN_TEXT && t.empty() && pos >= text.size()) break;
        tokens.push_back({type, t});
    }
    // The types are 0 and 1 for the opening and closing brace, 2 for a control word and 3 for
    // text. The blank after \b1 belongs to the word and is gone from "bold". Escaped braces and
    // \'41, the letter A, join into the single text "{x}A".
    const std::vector<std::pair<int, std::u16string>> expected = {
        {0, u"{"}, {2, u"\\b1"}, {3, u"bold"}, {2, u"\\par"}, {3, u"{x}A"}, {2, u"\\*"}, {3, u"z"}, {1, u"}"}};
    EXPECT_EQ(tokens, expected);
    // Keeping escapes leaves them as written; without decoding "\'41" stays.
    pos = 13;
    // Index 13 is the backslash of "\{", right after "\par", which takes up 9 to 12. The token
    // ends in front of "\*", a control word.
    EXPECT_EQ(printer.NextToken(text, pos, type, true, false), u"\\{x\\}\\'41");
}

}  // namespace
