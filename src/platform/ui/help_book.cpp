/*
 * Loads a contents page and the HTML pages it links to into memory, then searches them and builds
 * an index from them. HELP_BOOK_LOAD comes first: linked_pages picks the links and read_page takes
 * title, headings, keywords and text out of each page by scanning for tags, without building a
 * tree. Tags are looked for in a lowered copy and the results cut from the original at the same
 * offsets. HELP_SEARCH and HELP_INDEX then only read the book, and HELP_INDEX_LINES groups the
 * sorted list that HELP_INDEX returns.
 */
#include "platform/ui/help_book.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"

namespace kelvora::ui {
namespace {

namespace fs = std::filesystem;

// The cast matters: std::tolower is undefined for a negative char other than EOF, and bytes of
// UTF-8 text can be negative.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Works byte by byte and keeps the length, which is what lets an offset found in the lowered copy
// be used in the original.
std::string lowered(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower(c);
  return r;
}

// The error_code form makes a missing file a plain false instead of an exception; a folder is
// refused the same way. The reason in why is dropped, so callers learn only that the read failed.
bool read_whole(const fs::path& file, std::string& text) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  std::string why;
  return rt::SAFE_READ_WHOLE(file, text, why, rt::READ_BYTES_MAX);
}

// Position of the next `<name` tag (name followed by a blank, '>' or '/') at
// or after `from` in the lowered page, npos when none.
std::size_t find_tag(const std::string& low, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name);
  // A longer name with the same beginning is passed over: a search for "a" steps past "<abbr" and
  // goes on one character later.
  for (std::size_t p = low.find(open, from); p != std::string::npos; p = low.find(open, p + 1)) {
    const std::size_t after = p + open.size();
    // A match that touches the end of the page has no delimiter, and no later match can exist.
    if (after >= low.size()) return std::string::npos;
    const char c = low[after];
    if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c))) return p;
  }
  return std::string::npos;
}

// True when a `<name` tag starts exactly at p.
bool tag_at(const std::string& low, std::string_view name, std::size_t p) {
  // Needs p < low.size(): compare throws when its start lies past the end, and low[p] is read as
  // well.
  if (low.compare(p + 1, name.size(), name) != 0 || low[p] != '<') return false;
  const std::size_t after = p + 1 + name.size();
  if (after >= low.size()) return false;
  const char c = low[after];
  return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c));
}

// The value of attribute `name` inside the tag text (from '<' to '>'), as
// written; blank when absent. Quotes may be single or double.
std::string attribute(std::string_view tag, std::string_view name) {
  const std::string low = lowered(tag);
  std::size_t p = 0;
  while ((p = low.find(name, p)) != std::string::npos) {
    // The name must follow white space, so a search for "id" in <h2 data-id="x" id="top"> skips
    // the first hit, which follows a '-', and returns "top".
    const bool starts = p > 0 && (std::isspace(static_cast<unsigned char>(low[p - 1])) != 0);
    std::size_t q = p + name.size();
    while (q < low.size() && std::isspace(static_cast<unsigned char>(low[q]))) ++q;
    if (!starts || q >= low.size() || low[q] != '=') {
      p += name.size();
      continue;
    }
    ++q;
    while (q < low.size() && std::isspace(static_cast<unsigned char>(low[q]))) ++q;
    if (q >= low.size()) return {};
    if (low[q] == '"' || low[q] == '\'') {
      const char quote = low[q];
      const std::size_t end = low.find(quote, q + 1);
      if (end == std::string::npos) return {};
      // Cut from tag and not from low, so ids and file names keep their case.
      return std::string(tag.substr(q + 1, end - q - 1));
    }
    // An unquoted value runs to the next blank or '>': <h2 id=top> gives "top".
    std::size_t end = q;
    while (end < low.size() && !std::isspace(static_cast<unsigned char>(low[end])) && low[end] != '>') ++end;
    return std::string(tag.substr(q, end - q));
  }
  return {};
}

std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Writes one code point as one to four bytes. For example 0x2264 takes the three-byte branch:
// 0xE0|0x2, 0x80|0x09, 0x80|0x24, that is E2 89 A4. From 0x110000 on nothing is appended, which
// HELP_PLAIN_TEXT takes as an unknown reference.
void append_utf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x110000) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The part of the page between the end of tag `name`'s opening and its
// closing tag, starting the look at `from`; npos-based empty when absent.
std::string element_text(const std::string& page, const std::string& low, std::string_view name, std::size_t from,
                          std::size_t* tag_start = nullptr, std::string* tag = nullptr) {
  const std::size_t p = find_tag(low, name, from);
  // Set before any return, so a caller can tell "no more such tags" (npos) from a tag that is
  // there but has no closing tag, where the text is empty too.
  if (tag_start != nullptr) *tag_start = p;
  if (p == std::string::npos) return {};
  const std::size_t open_end = low.find('>', p);
  if (open_end == std::string::npos) return {};
  if (tag != nullptr) *tag = page.substr(p, open_end - p + 1);
  const std::size_t close = low.find("</" + std::string(name), open_end);
  if (close == std::string::npos) return {};
  return page.substr(open_end + 1, close - open_end - 1);
}

// Word stems for the search: lower case, letters and digits, the simple
// plural and verb endings taken off ("contingencies" and "contingency" meet).
std::string stem(std::string w) {
  // An ending comes off only when at least three characters stay before it, so "bus" is not cut to
  // "bu".
  auto ends = [&](std::string_view e) { return w.size() > e.size() + 2 && w.ends_with(e); };
  // The longer endings are tried before the bare "s": "losses" must become "loss" by the "sses"
  // branch, and "ies" must turn into "y" rather than lose one letter.
  if (ends("ies")) {
    w.replace(w.size() - 3, 3, "y");
  } else if (ends("sses")) {
    w.resize(w.size() - 2);
  } else if (ends("ing")) {
    w.resize(w.size() - 3);
  } else if (ends("ed")) {
    w.resize(w.size() - 2);
  } else if (ends("s") && !w.ends_with("ss")) {
    w.resize(w.size() - 1);
  }
  // "solve", "solves", "solved" and "solving" meet at "solv".
  if (w.size() > 4 && w.back() == 'e') w.pop_back();
  return w;
}

// Cuts text into stems at every character that is not a letter, digit or underscore: "Load-flow
// limits" gives "load", "flow", "limit". HELP_SEARCH passes both the query and the pages through
// here; a change made for one side only would stop them from matching.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
      w += lower(c);
    } else if (!w.empty()) {
      out.push_back(stem(std::move(w)));
      // The moved-from string has an unspecified value, so it is emptied before the next word is
      // gathered.
      w.clear();
    }
  }
  if (!w.empty()) out.push_back(stem(std::move(w)));
  return out;
}

// Pages linked from the contents page: local .html/.htm files in its folder
// or below, in order, each once (the contents page itself left out).
std::vector<fs::path> linked_pages(const fs::path& contents, const std::string& page) {
  const std::string low = lowered(page);
  const fs::path folder = contents.parent_path();
  std::vector<fs::path> out;
  // Seeding the set with the contents page keeps a link back to it from adding it twice. This
  // relies on the path being absolute and normalized, as HELP_BOOK_LOAD passes it.
  std::set<fs::path> seen{contents};
  for (std::size_t p = find_tag(low, "a", 0); p != std::string::npos; p = find_tag(low, "a", p + 1)) {
    const std::size_t end = low.find('>', p);
    if (end == std::string::npos) break;
    std::string href = attribute(std::string_view(page).substr(p, end - p + 1), "href");
    // The anchor is dropped so that "flow.html" and "flow.html#limits" count as one page; a bare
    // "#top" becomes empty and is skipped below.
    if (const std::size_t hash = href.find('#'); hash != std::string::npos) href.resize(hash);
    // A scheme (http:, mailto:, file:) or an absolute path is not a page of this book.
    if (href.empty() || href.find(':') != std::string::npos || href.front() == '/') continue;
    const std::string ext = lowered(fs::path(href).extension().string());
    if (ext != ".html" && ext != ".htm") continue;
    const fs::path rel = fs::path(href).lexically_normal();
    // Tested after normalizing, when any climb out of the folder has moved to the front:
    // "a/../../x.html" is now "../x.html" and is refused, while "a/../x.html" is "x.html" and
    // stays.
    if (rel.empty() || *rel.begin() == "..") continue;
    const fs::path file = (folder / rel).lexically_normal();
    if (seen.insert(file).second) out.push_back(file);
  }
  return out;
}

// Returns false before page is touched when the file cannot be read. Otherwise each piece is
// gathered by its own pass over the same text.
bool read_page(const fs::path& file, HelpPage& page) {
  std::string html;
  if (!read_whole(file, html)) return false;
  const std::string low = lowered(html);
  page.file = file;
  page.title = HELP_PLAIN_TEXT(element_text(html, low, "title", 0));
  if (page.title.empty()) page.title = HELP_PLAIN_TEXT(element_text(html, low, "h1", 0));
  if (page.title.empty()) page.title = file.stem().string();
  // Two passes, so headings holds all h2 entries before the h3 entries, not the order on the page.
  for (std::string_view h : {"h2", "h3"}) {
    std::size_t from = 0;
    for (;;) {
      std::size_t at = 0;
      std::string tag;
      const std::string inner = element_text(html, low, h, from, &at, &tag);
      if (at == std::string::npos) break;
      // Goes on just after this tag's start rather than after its end, so a heading without a
      // closing tag does not stop the search for later ones.
      from = at + 1;
      const std::string id = attribute(tag, "id");
      const std::string text = HELP_PLAIN_TEXT(inner);
      if (!id.empty() && !text.empty()) page.headings.push_back({id, text});
    }
  }
  for (std::size_t p = find_tag(low, "meta", 0); p != std::string::npos; p = find_tag(low, "meta", p + 1)) {
    const std::size_t end = low.find('>', p);
    if (end == std::string::npos) break;
    const std::string_view tag = std::string_view(html).substr(p, end - p + 1);
    // Other meta tags are passed over; if several carry keywords, their lists are joined.
    if (lowered(attribute(tag, "name")) != "keywords") continue;
    std::stringstream list(attribute(tag, "content"));
    std::string k;
    while (std::getline(list, k, ';')) {
      k = trimmed(HELP_PLAIN_TEXT(k));
      if (!k.empty()) page.keywords.push_back(k);
    }
  }
  // What is shown: the body (the whole page when it has none).
  const std::size_t body = find_tag(low, "body", 0);
  // Without a body tag the whole page is converted; HELP_PLAIN_TEXT leaves out the head, so the
  // title does not slip into the text that way.
  page.text = HELP_PLAIN_TEXT(body == std::string::npos ? std::string_view(html) : std::string_view(html).substr(body));
  return true;
}

}  // namespace

// Walks the fragment once, with i at the next character to handle. Every tag counts as white
// space, so "<td>1</td><td>2</td>" becomes "1 2" and not "12".
std::string HELP_PLAIN_TEXT(std::string_view html) {
  static const std::map<std::string, std::string, std::less<>> kEntities{
      {"amp", "&"},  {"lt", "<"},      {"gt", ">"},      {"quot", "\""},   {"apos", "'"},
      {"nbsp", " "}, {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"times", "\u00d7"}, {"le", "\u2264"},
      {"ge", "\u2265"}, {"deg", "\u00b0"}, {"micro", "\u00b5"}, {"rarr", "\u2192"}};
  const std::string low = lowered(html);
  std::string out;
  bool blank = true;  // folds runs of white space and starts without one
  auto put_space = [&] {
    if (!blank) out += ' ';
    blank = true;
  };
  for (std::size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<') {
      // Script, style and comments show nothing.
      if (low.compare(i, 4, "<!--") == 0) {
        // A comment may hold '>' characters, so it has to be ended by "-->" before the general tag
        // rule sees it. An unclosed one hides the rest.
        const std::size_t e = low.find("-->", i + 4);
        i = e == std::string::npos ? html.size() : e + 3;
        put_space();
        continue;
      }
      for (std::string_view skip : {"script", "style", "head"}) {
        if (tag_at(low, skip, i)) {
          const std::size_t e = low.find("</" + std::string(skip), i);
          // Stops at the closing tag, not after it; the search for '>' below then drops that tag
          // like any other.
          i = e == std::string::npos ? html.size() : e;
          break;
        }
      }
      const std::size_t e = html.find('>', i);
      i = e == std::string::npos ? html.size() : e + 1;
      put_space();
      continue;
    }
    if (c == '&') {
      const std::size_t semi = html.find(';', i);
      // The limit keeps a lone '&' from pairing with a distant ';'. The longest valid hex form
      // without leading zeros, "&#x10FFFF;", has a distance of 9 and fits.
      if (semi != std::string::npos && semi - i <= 10) {
        const std::string_view name = html.substr(i + 1, semi - i - 1);
        std::string value;
        if (!name.empty() && name[0] == '#') {
          unsigned long cp = 0;
          try {
            cp = name.size() > 1 && (name[1] == 'x' || name[1] == 'X') ? std::stoul(std::string(name.substr(2)), nullptr, 16)
                                                                         : std::stoul(std::string(name.substr(1)));
          } catch (...) {
            // std::stoul throws on missing digits, as in "&#x;", and on overflow; zero then marks
            // the reference as unresolved.
            cp = 0;
          }
          if (cp != 0) append_utf8(value, cp);
        } else if (auto it = kEntities.find(name); it != kEntities.end()) {
          value = it->second;
        }
        // An unresolved reference falls through to the plain-character case: its '&' is copied and
        // the rest follows as ordinary text.
        if (!value.empty()) {
          // A reference that yields a blank folds with the white space around it.
          if (value == " ") {
            put_space();
          } else {
            out += value;
            blank = false;
          }
          i = semi + 1;
          continue;
        }
      }
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      put_space();
    } else {
      out += c;
      blank = false;
    }
    ++i;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The book is emptied first and filled only once the contents page has been read, so a failure
// leaves it empty.
bool HELP_BOOK_LOAD(const std::filesystem::path& contents, HelpBook& book) {
  book = HelpBook{};
  std::error_code ec;
  // Made absolute and normalized so that linked_pages can compare paths as they are written.
  const fs::path file = fs::absolute(contents, ec).lexically_normal();
  if (ec) return false;
  std::string html;
  if (!read_whole(file, html)) return false;
  HelpPage first;
  if (!read_page(file, first)) return false;
  book.contents = file;
  book.pages.push_back(std::move(first));
  for (const fs::path& p : linked_pages(file, html)) {
    HelpPage page;
    if (read_page(p, page)) book.pages.push_back(std::move(page));
  }
  return true;
}

// A page must hold every wanted stem; its score is the sum of their weighted counts. With "fault"
// once in the title, once in an h2 with an id and twice elsewhere in the body, the body text
// counts 3, the title adds 10 and the heading 3: 16.
std::vector<HelpHit> HELP_SEARCH(const HelpBook& book, std::string_view query) {
  std::vector<std::string> wanted = words_of(query);
  std::sort(wanted.begin(), wanted.end());
  // Repeated query words are dropped, so "bus bus" does not score double.
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<HelpHit> hits;
  if (wanted.empty()) return hits;
  for (std::size_t k = 0; k < book.pages.size(); ++k) {
    const HelpPage& page = book.pages[k];
    std::map<std::string, int> count;
    for (const std::string& w : words_of(page.text)) count[w] += 1;
    for (const std::string& w : words_of(page.title)) count[w] += 10;
    for (const HelpHeading& h : page.headings)
      for (const std::string& w : words_of(h.text)) count[w] += 3;
    int score = 0;
    bool all = true;
    for (const std::string& w : wanted) {
      const auto it = count.find(w);
      if (it == count.end()) {
        all = false;
        break;
      }
      score += it->second;
    }
    if (all) hits.push_back({k, score});
  }
  // The stable sort leaves pages of equal score in book order.
  std::stable_sort(hits.begin(), hits.end(), [](const HelpHit& a, const HelpHit& b) { return a.score > b.score; });
  return hits;
}

std::vector<HelpIndexEntry> HELP_INDEX(const HelpBook& book) {
  std::vector<HelpIndexEntry> out;
  for (const HelpPage& page : book.pages) {
    out.push_back({page.title, page.file, {}, page.title});
    for (const HelpHeading& h : page.headings) out.push_back({h.text, page.file, h.anchor, page.title});
    for (const std::string& k : page.keywords) out.push_back({k, page.file, {}, page.title});
  }
  // The lowered term leads, which puts terms differing only in case side by side, as
  // HELP_INDEX_LINES needs. The other fields fix the order of ties and bring exact duplicates
  // together for std::unique.
  auto key = [](const HelpIndexEntry& e) { return std::make_tuple(lowered(e.term), e.term, e.file, e.anchor); };
  std::sort(out.begin(), out.end(), [&](const HelpIndexEntry& a, const HelpIndexEntry& b) { return key(a) < key(b); });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const HelpIndexEntry& a, const HelpIndexEntry& b) {
                          return a.term == b.term && a.file == b.file && a.anchor == b.anchor;
                        }),
            out.end());
  return out;
}

// Needs entries sorted as HELP_INDEX returns them, since only neighbours are grouped. A term on
// two pages gives three lines: one at level 0 that opens the first page, then one at level 1 for
// each page.
std::vector<HelpIndexLine> HELP_INDEX_LINES(const std::vector<HelpIndexEntry>& index) {
  std::vector<HelpIndexLine> out;
  for (std::size_t i = 0; i < index.size();) {
    const std::string key = lowered(index[i].term);
    std::size_t end = i + 1;
    while (end < index.size() && lowered(index[end].term) == key) ++end;
    // One place per page: the first entry of the term on it.
    std::vector<const HelpIndexEntry*> pages;
    for (std::size_t k = i; k < end; ++k) {
      const bool seen = std::any_of(pages.begin(), pages.end(),
                                    [&](const HelpIndexEntry* p) { return p->file == index[k].file; });
      if (!seen) pages.push_back(&index[k]);
    }
    // The list cannot be empty here: the entry at i always goes in.
    const HelpIndexEntry& first = *pages.front();
    out.push_back({first.term, first.file, first.anchor, 0, first.term});
    if (pages.size() > 1)
      for (const HelpIndexEntry* p : pages) out.push_back({p->place, p->file, p->anchor, 1, first.term});
    i = end;
  }
  return out;
}

std::filesystem::path HELP_TOPIC_PAGE(const HelpBook& book, int context) {
  (void)context;  // every context number of the program opens the contents
  // Empty when no book has been loaded.
  return book.contents;
}

}  // namespace kelvora::ui
