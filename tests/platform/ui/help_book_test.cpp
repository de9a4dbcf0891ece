// The help book: the pages the contents page links to, their titles, headings
// and keywords, the search over their words and the index.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/ui/help_book.h"

namespace kelvora::ui {
namespace {

namespace fs = std::filesystem;

class HelpBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvora_help_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "more");
    put("outside.html", "<title>Outside</title><body>contingency</body>");
    fs::create_directories(dir_ / "book");
    put("book/Kelproj.html",
        "<html><head><title>Guide &amp; Contents</title></head><body><h1>Contents</h1><ul>"
        "<li><a href=\"ctg.html\">Contingencies</a></li>"
        "<li><a href='runs.htm#newton'>Power flow</a></li>"
        "<li><a href=\"ctg.html#rank\">Ranking, again</a></li>"
        "<li><a href=\"http://example.com/x.html\">elsewhere</a></li>"
        "<li><a href=\"../outside.html\">outside</a></li>"
        "<li><a href=\"missing.html\">missing</a></li>"
        "<li><a href=\"Kelproj.html\">this page</a></li>"
        "</ul></body></html>");
    put("book/ctg.html",
        "<html><head><title>Contingency analysis</title>"
        "<meta name=\"keywords\" content=\"PFCTG; outage;ranking\"></head><body>"
        "<h2 id=\"run\">Running the contingencies</h2><p>Each outage is solved.</p>"
        "<h3 id=\"rank\">Ranking &lt;violations&gt;</h3><p>Severity&nbsp;index</p>"
        "<h3>No id here</h3><script>var contingencyHidden = 1;</script>"
        "<!-- a comment with Zebra --></body></html>");
    put("book/runs.htm",
        "<html><head><title>Power flow</title></head><body><h2 id=\"newton\">NEWTON</h2>"
        "<p>Solves the case. Solving and solved: &#955; &#x3bb;.</p><p>contingency lists are elsewhere</p>"
        "</body></html>");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& rel, const std::string& text) {
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }

  fs::path dir_;
};

TEST_F(HelpBookTest, ReadsTheContentsPageAndTheLocalPagesItLinksEachOnce) {
  HelpBook book;
  ASSERT_TRUE(HELP_BOOK_LOAD(dir_ / "book" / "Kelproj.html", book));
  ASSERT_EQ(book.pages.size(), 3u);  // no external, outside, missing or repeated page
  EXPECT_EQ(book.contents, dir_ / "book" / "Kelproj.html");
  EXPECT_EQ(book.pages[0].title, "Guide & Contents");
  EXPECT_EQ(book.pages[1].file, dir_ / "book" / "ctg.html");
  EXPECT_EQ(book.pages[1].title, "Contingency analysis");
  EXPECT_EQ(book.pages[2].file, dir_ / "book" / "runs.htm");

  const HelpPage& ctg = book.pages[1];
  ASSERT_EQ(ctg.headings.size(), 2u);  // a heading without an id is no place to go to
  EXPECT_EQ(ctg.headings[0].anchor, "run");
  EXPECT_EQ(ctg.headings[0].text, "Running the contingencies");
  EXPECT_EQ(ctg.headings[1].text, "Ranking <violations>");
  EXPECT_EQ(ctg.keywords, (std::vector<std::string>{"PFCTG", "outage", "ranking"}));
  // Scripts, comments and the head show nothing; entities are resolved.
  EXPECT_EQ(ctg.text.find("Hidden"), std::string::npos);
  EXPECT_EQ(ctg.text.find("Zebra"), std::string::npos);
  EXPECT_EQ(ctg.text.find("Contingency analysis"), std::string::npos);
  EXPECT_NE(ctg.text.find("Severity index"), std::string::npos);
  EXPECT_NE(book.pages[2].text.find("solved: \u03bb \u03bb."), std::string::npos);
}

TEST_F(HelpBookTest, AMissingOrUnreadableContentsPageGivesNoBook) {
  HelpBook book;
  EXPECT_FALSE(HELP_BOOK_LOAD(dir_ / "book" / "none.html", book));
  EXPECT_TRUE(book.pages.empty());
  EXPECT_FALSE(HELP_BOOK_LOAD(dir_ / "book", book));  // a folder is no file
  EXPECT_FALSE(HELP_BOOK_LOAD(fs::path(), book));
}

TEST_F(HelpBookTest, SearchFindsPagesHoldingEveryWordBestFirst) {
  HelpBook book;
  ASSERT_TRUE(HELP_BOOK_LOAD(dir_ / "book" / "Kelproj.html", book));
  struct Case {
    const char* query;
    std::vector<std::size_t> pages;
  };
  const Case cases[] = {
      // Plural and singular meet; the title counts most, so the page on
      // contingencies comes before the one that names them once.
      {"contingency", {1, 0, 2}},
      {"CONTINGENCIES", {1, 0, 2}},
      {"solve", {2, 1}},          // solves, solving, solved; "is solved" on the other page
      {"outage severity", {1}},   // every word must be there
      {"outage newton", {}},
      {"", {}},
      {"  ,;  ", {}},
      {"Zebra", {}},              // comments are not searched
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> got;
    for (const HelpHit& h : HELP_SEARCH(book, c.query)) got.push_back(h.page);
    EXPECT_EQ(got, c.pages) << c.query;
  }
}

TEST_F(HelpBookTest, IndexListsTitlesHeadingsAndKeywordsSortedWithoutCase) {
  HelpBook book;
  ASSERT_TRUE(HELP_BOOK_LOAD(dir_ / "book" / "Kelproj.html", book));
  std::vector<std::string> terms;
  for (const HelpIndexEntry& e : HELP_INDEX(book)) terms.push_back(e.term);
  EXPECT_EQ(terms, (std::vector<std::string>{"Contingency analysis", "Guide & Contents", "NEWTON", "outage",
                                             "PFCTG", "Power flow", "ranking", "Ranking <violations>",
                                             "Running the contingencies"}));
  for (const HelpIndexEntry& e : HELP_INDEX(book)) {
    if (e.term == "NEWTON") {
      EXPECT_EQ(e.file, dir_ / "book" / "runs.htm");
      EXPECT_EQ(e.anchor, "newton");
    }
  }
  EXPECT_EQ(HELP_TOPIC_PAGE(book, HELP_CONTEXT_CONTENTS), dir_ / "book" / "Kelproj.html");
}

// The list of the index shows every term once: a term of several pages
// (in any case) is followed by its pages, indented and named by their
// titles, each opening its own place; a term of one page is one line.
TEST(HelpIndexLines, EachTermOnceWithItsPagesBelowIt) {
  const std::filesystem::path files = "files.html", cpf = "continuation.html", runs = "runs.html";
  const std::vector<HelpIndexEntry> index = {
      {".cpf", cpf, "", "Continuation power flow"},
      {".cpf", files, "", "File formats"},
      {".ntw", files, "", "File formats"},
      {"Newton", runs, "", "Runs"},
      {"NEWTON", runs, "cmd-newton", "Runs"},
      {"newton", files, "", "File formats"},
  };
  struct Line {
    std::string text;
    std::filesystem::path file;
    std::string anchor;
    int level;
  };
  const std::vector<Line> expected = {
      {".cpf", cpf, "", 0},
      {"Continuation power flow", cpf, "", 1},
      {"File formats", files, "", 1},
      {".ntw", files, "", 0},
      {"Newton", runs, "", 0},
      {"Runs", runs, "", 1},
      {"File formats", files, "", 1},
  };
  const std::vector<HelpIndexLine> got = HELP_INDEX_LINES(index);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k].text, expected[k].text);
    EXPECT_EQ(got[k].file, expected[k].file);
    EXPECT_EQ(got[k].anchor, expected[k].anchor);
    EXPECT_EQ(got[k].level, expected[k].level);
  }
  EXPECT_TRUE(HELP_INDEX_LINES({}).empty());
}

TEST(HelpPlainText, DropsTagsFoldsBlanksAndResolvesEntities) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"<p>a  <b>b</b>\n\tc</p>", "a b c"},
      {"x &amp; y &lt;z&gt; &quot;q&quot;", "x & y <z> \"q\""},
      {"&#65;&#x42;&nbsp;C", "AB C"},
      {"&unknown; &#;", "&unknown; &#;"},
      {"a<!-- hidden -->b", "a b"},
      {"<style>p{}</style>shown", "shown"},
      {"unclosed <tag", "unclosed"},
      {"1 &lt; 2 &le; 3", "1 < 2 \u2264 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(HELP_PLAIN_TEXT(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace kelvora::ui
