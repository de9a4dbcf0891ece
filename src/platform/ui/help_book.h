#pragma once
// The user's guide as a book of local HTML pages: the contents page (the help
// file) lists the pages by their links; each page is read whole. The book
// gives the contents in order, a search over the pages' words and an index of
// their titles, headings and keywords. Plain files only: nothing here starts a
// program or reaches the network. The window that shows the book is the GUI's.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::ui {

// Help requests of the menu and the tool bar.
inline constexpr int HELP_REQUEST_CONTENTS = 1;
inline constexpr int HELP_REQUEST_SEARCH = 2;
inline constexpr int HELP_REQUEST_INDEX = 3;
// The context number of the contents page.
inline constexpr int HELP_CONTEXT_CONTENTS = 1000;

struct HelpHeading {
  std::string anchor;  // the id of the heading's element
  std::string text;
};

struct HelpPage {
  std::filesystem::path file;  // absolute
  std::string title;           // <title>, else the first <h1>, else the file name
  std::string text;            // the words shown, tags and entities resolved
  std::vector<HelpHeading> headings;   // <h2> and <h3> that carry an id
  std::vector<std::string> keywords;   // <meta name="keywords" content="a; b">
};

struct HelpBook {
  std::filesystem::path contents;  // the contents page (the help file)
  std::vector<HelpPage> pages;     // the contents page first, then its links in order
};

struct HelpIndexEntry {
  std::string term;
  std::filesystem::path file;
  std::string anchor;  // blank for the page's top
  std::string place;   // the title of the page it opens
};

struct HelpHit {
  std::size_t page = 0;  // index into HelpBook::pages
  int score = 0;
};

// Reads the contents page and every local page it links to (same folder or
// below, .html or .htm, each once). False, with the book empty, when the
// contents page cannot be read; a linked page that cannot be read is left out.
bool HELP_BOOK_LOAD(const std::filesystem::path& contents, HelpBook& book);

// The pages holding every word of the query (case and simple plural or verb
// endings aside), best first: words in the title count most, then in headings.
// An empty query finds nothing.
std::vector<HelpHit> HELP_SEARCH(const HelpBook& book, std::string_view query);

// Page titles, headings and keywords, sorted without regard to case; the
// same term for the same place only once.
std::vector<HelpIndexEntry> HELP_INDEX(const HelpBook& book);

// The index as its list shows it: each term once (terms that differ only in
// case are one term). A term found on one page is one line that opens it; a
// term found on several pages is a line that opens the first, followed by
// one indented line per page, named by the page's title.
struct HelpIndexLine {
  std::string text;
  std::filesystem::path file;
  std::string anchor;
  int level = 0;       // 0 a term, 1 a page of the term above
  std::string term;    // the term the line belongs to (what a filter matches)
};
std::vector<HelpIndexLine> HELP_INDEX_LINES(const std::vector<HelpIndexEntry>& index);

// The page of a context number: the contents page for HELP_CONTEXT_CONTENTS
// and for any number the book does not know.
std::filesystem::path HELP_TOPIC_PAGE(const HelpBook& book, int context);

// The text of an HTML fragment as shown: tags dropped, the common entities
// and numeric references resolved, white space folded to single blanks.
std::string HELP_PLAIN_TEXT(std::string_view html);

}  // namespace kelvora::ui
